# Per-node benchmark (bench/pernode_bench.sh): a listener that drops every
# trace datagram, for the runs with an open trace service.
add_executable(vt_dgram_sink ${CMAKE_CURRENT_LIST_DIR}/dgram_sink.cpp)
