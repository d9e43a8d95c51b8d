# End-to-end benchmark helpers (driven by bench/e2e_bench.sh): the bare
# omniORB client vtroster is measured against, and a wall-time / peak-RSS
# runner.
add_executable(vt_bare_client ${CMAKE_CURRENT_LIST_DIR}/bare_client.cpp)
target_link_libraries(vt_bare_client PRIVATE vt_fwidl)

add_executable(vt_runstat ${CMAKE_CURRENT_LIST_DIR}/runstat.cpp)
