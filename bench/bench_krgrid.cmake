# The library's grid beside the platform's data grid, on dBase tables and on engine tables of
# the stand-in engine (loaded by the benchmark itself).
set_property(TARGET bench_krgrid PROPERTY LINK_LIBRARIES vdbv_grid dbv_kqm dbv_backend)
add_dependencies(bench_krgrid KQM32)
