vx_test(tulbgui_control_tests
  SOURCES
    control_drawing_test.cpp
    ../controls/theme_states.cpp
  DEPENDS tulbgui vxplatform)
