# tulbmain set up and unloaded by the loader alone, as when the plug-in that
# links it is unloaded: under the sanitizers' leak checker nothing that the
# set-up made may be left behind.
if(VX_TESTS)
  vx_program(core_library_unload_probe SOURCES library_unload_probe.cpp DEPENDS dl)
  add_dependencies(core_library_unload_probe tulbmain)
  add_test(NAME core_library_unload_probe COMMAND core_library_unload_probe $<TARGET_FILE:tulbmain>)
  set_tests_properties(core_library_unload_probe PROPERTIES
    ENVIRONMENT "VIMOX_DATA_DIR=${CMAKE_BINARY_DIR}/testdata/core_library_unload_probe")
endif()
