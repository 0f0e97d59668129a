# Strings, numbers and typed values of the value library, through the
# entries that tulbmain exports.
vx_test(core_value_tests
  SOURCES
    strxxx_test.cpp
    string_utilities_test.cpp
    numbers_test.cpp
    extfldval_test.cpp
    extfldval_behaviour_test.cpp
  DEPENDS tulbmain tulbgui vxhandle vxplatform)

# The value library's internal layer (character sets, locale-dependent
# separators), linked from its objects; the program carries tulbmain's
# string table so that the library finds its resources in it.
vx_test(core_value_internal_tests
  SOURCES
    cset_test.cpp
    value_locale_test.cpp
    fldval_test.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform)
if(TARGET core_value_internal_tests)
  vx_add_resources(core_value_internal_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)
endif()

# Number texts of any content through valx, strx and the typed value's
# conversion; the corpus runs as a test.
vx_fuzzer(core_number_text_fuzzer
  SOURCES number_text_fuzzer.cpp
  DEPENDS tulbmain tulbgui vxhandle vxplatform
  CORPUS corpus/number_text)
