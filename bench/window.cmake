# Query window benchmark (bench/window_bench.sh): the minimal query
# service that is the server's floor, and the preloaded library that
# reports each thread's CPU time and context switches.
add_executable(vt_min_server ${CMAKE_CURRENT_LIST_DIR}/min_server.cpp)
target_link_libraries(vt_min_server PRIVATE vt_qsd)

add_library(vt_threadstat MODULE ${CMAKE_CURRENT_LIST_DIR}/threadstat.cpp)
# dlsym is in libc since glibc 2.34.
target_link_libraries(vt_threadstat PRIVATE Threads::Threads)
set_target_properties(vt_threadstat PROPERTIES PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
