vx_test(tulbgui_drawing_tests
  SOURCES
    geometry_test.cpp
    region_test.cpp
    font_test.cpp
    drawing_test.cpp
    image_effects_test.cpp
  DEPENDS tulbgui vxplatform)
