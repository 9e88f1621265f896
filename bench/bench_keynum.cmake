# The key-number benchmark: the engine beside SQLite.
find_package(SQLite3 REQUIRED)
set_property(TARGET bench_keynum PROPERTY LINK_LIBRARIES dbv_bde SQLite::SQLite3)
