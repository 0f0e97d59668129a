vx_test(tulbgui_styled_text_tests
  SOURCES
    styled_text_test.cpp
  DEPENDS tulbgui vxplatform)
