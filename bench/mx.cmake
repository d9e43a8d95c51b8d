# Foundation classes: string copy, Format and list append against the
# standard library doing the same work.
add_executable(vt_mx_bench ${CMAKE_CURRENT_LIST_DIR}/mx_bench.cpp)
target_link_libraries(vt_mx_bench PRIVATE vt_mx benchmark::benchmark)
