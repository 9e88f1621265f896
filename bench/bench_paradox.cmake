# The Paradox benchmark times the engine's Paradox tables beside its dBase tables.
set_property(TARGET bench_paradox PROPERTY LINK_LIBRARIES dbv_bde)
