# The engine operations benchmark: the library's engine part beside the engine module's own
# entry points, on a table the engine's dataset opens.
set_property(TARGET bench_engine PROPERTY LINK_LIBRARIES vdbv_engine dbv_kqm dbv_controls)
add_dependencies(bench_engine KQM32)
