# The debugger: assembled methods run by the run loop under a fake
# debugger's orders, with the reports caught before they reach tulbmain.
vx_test(executive_debugger_tests
  SOURCES
    debugger_test.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle)
if(TARGET executive_debugger_tests)
  target_include_directories(executive_debugger_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  vx_add_resources(executive_debugger_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()

# The debugger end to end: the browser stand-in and the real plug-in with
# tulbexec beside it, against the application server peer playing the
# debugger over loopback HTTP.
vx_test(executive_debugger_end_to_end_tests
  SOURCES debugger_end_to_end_test.cpp
  DEPENDS vxbrowserengine vxappserver vxmethodasm vxplatform)
if(TARGET executive_debugger_end_to_end_tests)
  add_dependencies(executive_debugger_end_to_end_tests np_tulb tulbexec wobrel)
endif()
