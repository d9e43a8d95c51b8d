# GetNodeInfo over loopback against a bare omniORB client making the same
# GetMo_Moid calls, both against the scripted test service.
add_executable(fwlib_bench ${CMAKE_CURRENT_LIST_DIR}/fwlib_bench.cpp)
target_link_libraries(fwlib_bench PRIVATE vt_trace_recorder vt_rosterfw
                      vt_fwlib_testing benchmark::benchmark)
target_compile_definitions(fwlib_bench PRIVATE
  VT_QSD="$<TARGET_FILE:vtqsd>")
add_dependencies(fwlib_bench vtqsd)
