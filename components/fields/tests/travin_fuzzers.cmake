# Fuzz targets of travin's two languages. Included from the fields folder's
# CMakeLists.txt whether or not tests are built, so the libFuzzer build (which
# has no tests) has them too. The languages need no window: their sources are
# compiled in with travin's string table, which holds their error texts.
set(VX_TRAVIN_LANGUAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../format_language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../input_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../common/component_common.cpp)
set(VX_TRAVIN_LANGUAGE_DEPENDS tulbmain tulbgui vxplatform vxhandle)

vx_fuzzer(format_language_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_language_fuzzer.cpp ${VX_TRAVIN_LANGUAGE_SOURCES}
  DEPENDS ${VX_TRAVIN_LANGUAGE_DEPENDS}
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/format_language)
target_include_directories(format_language_fuzzer PRIVATE ${VX_FIELD_BASE_INCLUDES})
vx_add_resources(format_language_fuzzer ${CMAKE_CURRENT_LIST_DIR}/../travin.res.txt)

vx_fuzzer(input_mask_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_mask_fuzzer.cpp ${VX_TRAVIN_LANGUAGE_SOURCES}
  DEPENDS ${VX_TRAVIN_LANGUAGE_DEPENDS}
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/input_mask)
target_include_directories(input_mask_fuzzer PRIVATE ${VX_FIELD_BASE_INCLUDES})
vx_add_resources(input_mask_fuzzer ${CMAKE_CURRENT_LIST_DIR}/../travin.res.txt)
