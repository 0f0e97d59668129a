# Tests of travin, the masked entry field library. Included from this
# folder's CMakeLists.txt.

# The two languages need no window: their sources are compiled into the
# test with travin's string table, which holds their error texts.
set(VX_TRAVIN_LANGUAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../format_language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../input_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../component_common.cpp)
set(VX_TRAVIN_LANGUAGE_DEPENDS tulbmain tulbgui vxplatform vxhandle)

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

vx_fuzzer(format_language_fuzzer
  SOURCES format_language_fuzzer.cpp ${VX_TRAVIN_LANGUAGE_SOURCES}
  DEPENDS ${VX_TRAVIN_LANGUAGE_DEPENDS}
  CORPUS corpus/format_language)
target_include_directories(format_language_fuzzer PRIVATE ${VX_FIELD_BASE_INCLUDES})
vx_add_resources(format_language_fuzzer ${CMAKE_CURRENT_LIST_DIR}/../travin.res.txt)

vx_fuzzer(input_mask_fuzzer
  SOURCES input_mask_fuzzer.cpp ${VX_TRAVIN_LANGUAGE_SOURCES}
  DEPENDS ${VX_TRAVIN_LANGUAGE_DEPENDS}
  CORPUS corpus/input_mask)
target_include_directories(input_mask_fuzzer PRIVATE ${VX_FIELD_BASE_INCLUDES})
vx_add_resources(input_mask_fuzzer ${CMAKE_CURRENT_LIST_DIR}/../travin.res.txt)

# The masked entry field through the runtime's real loader and the
# component test host; travin is found by file name in the output folder.
vx_test(travin_tests
  SOURCES masked_edit_field_test.cpp
  DEPENDS vxcomponenthost tulbmain tulbgui vxplatform)
if(VX_TESTS)
  add_dependencies(travin_tests travin)
  # The catalogue test reads the loader's object tables through the
  # runtime's own headers.
  target_include_directories(travin_tests PRIVATE ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/core/instance)
  target_compile_options(travin_tests PRIVATE -fno-sanitize=vptr)
endif()
