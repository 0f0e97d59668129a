# The form cache end to end through tulbmain's exports with a fake host,
# and a fuzz target over the cache files it reads (index and entry), whose
# corpus runs as a test.
vx_test(core_form_cache_tests
  SOURCES form_cache_test.cpp
  DEPENDS tulbmain tulbgui vxplatform ZLIB::ZLIB)
if(TARGET core_form_cache_tests)
  target_include_directories(core_form_cache_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${CMAKE_CURRENT_SOURCE_DIR})
  # The instance class is not exported: no dynamic-type check on it here.
  target_compile_options(core_form_cache_tests PRIVATE -fno-sanitize=vptr)
endif()

vx_fuzzer(core_form_cache_fuzzer
  SOURCES form_cache_fuzzer.cpp
  DEPENDS tulbmain tulbgui vxplatform
  CORPUS corpus/form_cache)
if(TARGET core_form_cache_fuzzer)
  target_include_directories(core_form_cache_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(core_form_cache_fuzzer PRIVATE -fno-sanitize=vptr)
endif()

# Control download's check through the exports with a fake host.
vx_test(core_control_download_tests
  SOURCES control_download_test.cpp
  DEPENDS tulbmain tulbgui vxplatform ZLIB::ZLIB)
if(TARGET core_control_download_tests)
  target_include_directories(core_control_download_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_control_download_tests PRIVATE -fno-sanitize=vptr)
endif()

# Record and playback through the exports, with real component fields from
# the test component library.
vx_test(core_record_playback_tests
  SOURCES record_playback_test.cpp
  DEPENDS tulbmain tulbgui vxplatform ZLIB::ZLIB)
if(TARGET core_record_playback_tests)
  add_dependencies(core_record_playback_tests vxcomptest)
  target_include_directories(core_record_playback_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_record_playback_tests PRIVATE -fno-sanitize=vptr)
endif()
