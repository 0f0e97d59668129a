# Notation items: byte forms, resolution, form and object items, variable
# groups. Forms and objects are stand-ins behind the items' table of
# tulbmain calls, so that each test sees exactly what the items ask of
# tulbmain.
vx_test(executive_notation_tests
  SOURCES notation_test.cpp list_notation_test.cpp list_rows_test.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle)
if(TARGET executive_notation_tests)
  target_include_directories(executive_notation_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  vx_add_resources(executive_notation_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()

# Path bytes read by fromBytes and resolved on a small form; the corpus
# runs as a test.
vx_fuzzer(executive_notation_fuzzer
  SOURCES notation_fuzzer.cpp
  DEPENDS vxexeccore vxexecvalue tulbmain tulbgui vxplatform vxhandle
  CORPUS corpus/notation)
if(TARGET executive_notation_fuzzer)
  target_include_directories(executive_notation_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  vx_add_resources(executive_notation_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()

# Form and object items on real remote forms of tulbmain, with the forms
# tests' fixture (fields from the test component library).
vx_test(executive_notation_form_tests
  SOURCES notation_form_test.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle ZLIB::ZLIB)
if(TARGET executive_notation_form_tests)
  add_dependencies(executive_notation_form_tests vxcomptest)
  target_include_directories(executive_notation_form_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${PROJECT_SOURCE_DIR}/core
    ${PROJECT_SOURCE_DIR}/core/tests)
  target_compile_options(executive_notation_form_tests PRIVATE -fno-sanitize=vptr)
  vx_add_resources(executive_notation_form_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()

# Notation end to end: vxbrowser with the real plug-in against the
# application server peer over loopback HTTP.
# vxbrowser is run through the browser host's test support (browser_run.h).
vx_test(executive_notation_end_to_end_tests
  SOURCES notation_end_to_end_test.cpp
  DEPENDS vxappserver vxmethodasm PNG::PNG)
if(TARGET executive_notation_end_to_end_tests)
  add_dependencies(executive_notation_end_to_end_tests vxbrowser np_tulb wobrel tulbexec)
  target_include_directories(executive_notation_end_to_end_tests PRIVATE ${PROJECT_SOURCE_DIR}/hosts/browser/tests)
endif()

# Item references between tulbmain and the executive loaded beside the
# test: an item variable in the changed data (its text path) and item
# values through tulbmain's flattened lists.
vx_test(executive_notation_bridge_tests
  SOURCES notation_bridge_test.cpp
  DEPENDS tulbmain tulbgui vxplatform vxmethodasm ZLIB::ZLIB)
if(TARGET executive_notation_bridge_tests)
  add_dependencies(executive_notation_bridge_tests vxcomptest tulbexec)
  target_include_directories(executive_notation_bridge_tests PRIVATE ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/core/tests)
  target_compile_options(executive_notation_bridge_tests PRIVATE -fno-sanitize=vptr)
endif()

# Notation written as text (concatenateItem) on the stand-in form: texts
# into path bytes, items named by joined texts read and assigned.
vx_test(executive_notation_text_tests
  SOURCES notation_text_test.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle)
if(TARGET executive_notation_text_tests)
  target_include_directories(executive_notation_text_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  vx_add_resources(executive_notation_text_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()

# concatenateItem on real remote forms of tulbmain (fields from the test
# component library): a field's property and list cells by joined texts.
vx_test(executive_notation_text_form_tests
  SOURCES notation_text_form_test.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle ZLIB::ZLIB)
if(TARGET executive_notation_text_form_tests)
  add_dependencies(executive_notation_text_form_tests vxcomptest)
  target_include_directories(executive_notation_text_form_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${PROJECT_SOURCE_DIR}/core
    ${PROJECT_SOURCE_DIR}/core/tests)
  target_compile_options(executive_notation_text_form_tests PRIVATE -fno-sanitize=vptr)
  vx_add_resources(executive_notation_text_form_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()
