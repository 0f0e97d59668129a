# Window borders and non-client painting, window components with docking,
# floating and edge sizing, backgrounds, skins and theme fallbacks, and one
# golden scene of the window layer (VX_UPDATE_GOLDEN=1 rewrites it).
vx_test(tulbgui_frame_tests
  SOURCES
    window_test_support.cpp
    golden_image.cpp
    border_test.cpp
    component_test.cpp
    background_test.cpp
    system_version_test.cpp
    window_scene_test.cpp
  DEPENDS tulbgui vxplatform)
# vx_test makes no target when the tests are off.
if(TARGET tulbgui_frame_tests)
  target_compile_definitions(tulbgui_frame_tests PRIVATE VX_FRAME_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
endif()
