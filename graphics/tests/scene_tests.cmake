# The golden-image test of a composite drawing scene.
vx_test(tulbgui_scene_tests
  SOURCES
    golden_image.cpp
    drawing_scene_test.cpp
  DEPENDS tulbgui vxplatform)
if(TARGET tulbgui_scene_tests)
  target_compile_definitions(tulbgui_scene_tests PRIVATE VX_SCENE_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
endif()
