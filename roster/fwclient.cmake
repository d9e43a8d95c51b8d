# The framework client CVtRosterFw.
add_library(vt_rosterfw STATIC ${CMAKE_CURRENT_LIST_DIR}/vtrosterfw.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/vtrosterfwwindow.cpp)
target_include_directories(vt_rosterfw PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vt_rosterfw PUBLIC vt_fwlib vt_mx vt_trace Threads::Threads)

# Its tests trace into the recording sink.
vt_test(vtrosterfw_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vtrosterfw_test.cpp
  LIBS vt_trace_recorder vt_rosterfw vt_fwlib_testing)
target_compile_definitions(vtrosterfw_test PRIVATE
  VT_TESTQSD="$<TARGET_FILE:vt_fwlib_testqsd>")
add_dependencies(vtrosterfw_test vt_fwlib_testqsd)

# The window on its own, against the scripted service.
vt_test(vtrosterfwwindow_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vtrosterfwwindow_test.cpp
  LIBS vt_rosterfw vt_fwlib_testing)
