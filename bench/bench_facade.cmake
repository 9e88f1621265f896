# The facade benchmark: a timing harness over the engine alone.
set_property(TARGET bench_facade PROPERTY LINK_LIBRARIES dbv_bde)
