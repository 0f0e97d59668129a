# Dates and times of the value library. The tests link the library's
# objects for its internal operations and carry tulbmain's string table, so
# that the library finds its resources in the test program; one test loads
# tulbmain.so itself by file name.
vx_test(core_date_tests
  SOURCES
    date_calendar_test.cpp
    date_text_test.cpp
    date_load_test.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform)
if(TARGET core_date_tests)
  vx_add_resources(core_date_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)
  add_dependencies(core_date_tests tulbmain)
endif()

# Formats and texts of any content: parsing, formatting and compiling never
# crash. Under g++ the corpus runs as a test.
vx_fuzzer(core_date_parse_fuzzer
  SOURCES date_parse_fuzzer.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform
  CORPUS corpus/date_parse)
vx_add_resources(core_date_parse_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)
