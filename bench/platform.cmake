# Platform layer: text-mode streams against plain stdio, and the cost of a
# registry and an ini lookup (each reads and parses its file).
add_executable(vt_platform_bench ${CMAKE_CURRENT_LIST_DIR}/platform_bench.cpp)
target_link_libraries(vt_platform_bench PRIVATE vt_platform vt_platform_testing
                      benchmark::benchmark)
