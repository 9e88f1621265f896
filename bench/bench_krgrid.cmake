# The library's grid beside the platform's data grid.
set_property(TARGET bench_krgrid PROPERTY LINK_LIBRARIES vdbv_grid dbv_backend benchmark::benchmark)
