# vt_test(NAME SOURCES a_test.cpp ... LIBS lib ...)
# Registers one GoogleTest executable; each test case becomes a CTest test.
# Its main (platform/testmain.cpp) gives each test program a registry file
# and trace socket in a scratch directory of its own, so no test sees the
# machine's installation or trace service.
function(vt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vt_test_main
                        vt_platform_testing GTest::gtest GTest::gmock
                        Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/tests)
  # A parameterised case is named by its generated name or index: the
  # printed value of a parameter holds addresses, which differ run to run
  # and build to build.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    # Two single-valued properties: a list value would be split apart on
    # its way through test discovery.
    PROPERTIES TIMEOUT 300
               ENVIRONMENT "VT_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "VT_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()
