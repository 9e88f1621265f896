# The engine module benchmark: the module's entry points and dataset beside the table engine's
# own cursor and dataset on the same files.
set_property(TARGET bench_kqm PROPERTY LINK_LIBRARIES dbv_kqm)
add_dependencies(bench_kqm KQM32)
