# Event methods and method calls through tulbmain's instances and forms:
# the forms' fields come from the test component library, the methods from
# the method assembler, and tulbexec lies beside the test.
vx_test(executive_event_tests
  SOURCES client_events_test.cpp library_constants_test.cpp
  DEPENDS tulbmain tulbgui vxplatform vxmethodasm ZLIB::ZLIB)
if(TARGET executive_event_tests)
  add_dependencies(executive_event_tests vxcomptest tulbexec)
  target_include_directories(executive_event_tests PRIVATE ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/core/tests)
  # The instance class is not exported: no dynamic-type check on it here.
  target_compile_options(executive_event_tests PRIVATE -fno-sanitize=vptr)
endif()

# A client method end to end: vxbrowser with the real plug-in against the
# application server peer over loopback HTTP.
# vxbrowser is run through the browser host's test support (browser_run.h).
vx_test(executive_end_to_end_tests
  SOURCES client_method_end_to_end_test.cpp
  DEPENDS vxappserver vxmethodasm PNG::PNG)
if(TARGET executive_end_to_end_tests)
  add_dependencies(executive_end_to_end_tests vxbrowser np_tulb wobrel tulbexec)
  target_include_directories(executive_end_to_end_tests PRIVATE ${PROJECT_SOURCE_DIR}/hosts/browser/tests)
endif()
