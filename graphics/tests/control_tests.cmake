# Control drawing in the classic look and in the visual style, with a
# golden scene of each look (VX_UPDATE_GOLDEN=1 rewrites them).
vx_test(tulbgui_control_tests
  SOURCES
    control_drawing_test.cpp
    golden_image.cpp
    ../controls/theme_states.cpp
  DEPENDS tulbgui vxplatform)
if(TARGET tulbgui_control_tests)
  target_compile_definitions(tulbgui_control_tests PRIVATE VX_CONTROL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
endif()
