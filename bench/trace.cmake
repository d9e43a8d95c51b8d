# Tracing: cost of one file-mode and one service-mode record against the
# bare system calls they make.
add_executable(vt_trace_bench ${CMAKE_CURRENT_LIST_DIR}/trace_bench.cpp)
target_link_libraries(vt_trace_bench PRIVATE vt_trace_test_util vt_trace
                      vt_tracesvc_testing benchmark::benchmark Threads::Threads)
