# The vtroster command: its logic as a library (tests drive a run
# in-process) and the executable whose main forwards to it.
include(GNUInstallDirs)

add_library(vt_roster STATIC
  ${CMAKE_CURRENT_LIST_DIR}/vtroster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vtrosterrec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vtrosterfileinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vtrosterprogress.cpp)
target_include_directories(vt_roster PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vt_roster PUBLIC vt_rosterfw vt_linefile vt_nmreg
                      vt_trace vt_mx)
target_compile_definitions(vt_roster PRIVATE
                           VT_VERSION="${PROJECT_VERSION}")

add_executable(vtroster ${CMAKE_CURRENT_LIST_DIR}/vtroster_main.cpp)
target_link_libraries(vtroster PRIVATE vt_roster)

# Unit tests trace into the recording sink.
vt_test(vtroster_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vtroster_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/vtrosterrec_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/vtrosterfileinfo_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/vtrosterprogress_test.cpp
  LIBS vt_trace_recorder vt_roster vt_fwlib_testing
       vt_platform_testing)

install(TARGETS vtroster RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/vtroster.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/nmutil/samples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vtroster)
