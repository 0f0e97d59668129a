# Tests of travin, the masked entry field library. Included from this
# folder's CMakeLists.txt.

# The two languages need no window: their sources (set in
# travin_fuzzers.cmake) are compiled into the test with travin's string table.
vx_test(travin_language_tests
  SOURCES
    format_language_test.cpp
    input_mask_test.cpp
    ${VX_TRAVIN_LANGUAGE_SOURCES}
  DEPENDS ${VX_TRAVIN_LANGUAGE_DEPENDS})
if(VX_TESTS)
  target_include_directories(travin_language_tests PRIVATE ${VX_FIELD_BASE_INCLUDES})
  vx_add_resources(travin_language_tests ${CMAKE_CURRENT_LIST_DIR}/../travin.res.txt)
endif()

# The masked entry field through the runtime's real loader and the
# component test host; travin is found by file name in the output folder.
vx_test(travin_tests
  SOURCES masked_edit_field_test.cpp
  DEPENDS vxcomponenthost tulbmain tulbgui vxplatform)
if(VX_TESTS)
  add_dependencies(travin_tests travin)
  # The catalogue test reads the loader's object tables through the
  # runtime's own headers.
  target_include_directories(travin_tests PRIVATE ${PROJECT_SOURCE_DIR}/core)
  target_compile_options(travin_tests PRIVATE -fno-sanitize=vptr)
endif()
