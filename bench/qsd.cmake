# vtqsd: store cost per answer against the ORB round trip.
add_executable(vt_qsd_bench ${CMAKE_SOURCE_DIR}/qsd/store_bench.cpp)
target_link_libraries(vt_qsd_bench PRIVATE vt_qsd benchmark::benchmark)
target_compile_definitions(vt_qsd_bench PRIVATE VT_QSD_BIN="$<TARGET_FILE:vtqsd>")
add_dependencies(vt_qsd_bench vtqsd)
