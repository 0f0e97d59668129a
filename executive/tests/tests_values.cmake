# The executive's value library: reference columns and initial values of
# rows and lists, long integer columns, row data copied and exchanged, and
# the further value operations, on the notation tests' stand-in form.
vx_test(executive_value_tests
  SOURCES value_references_test.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle)
if(TARGET executive_value_tests)
  target_include_directories(executive_value_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR}/core)
  vx_add_resources(executive_value_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()
