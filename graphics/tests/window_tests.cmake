# The window layer: component windows, message routing, painting,
# scrolling, capture, caret, cursors and the small window services.
vx_test(tulbgui_window_tests
  SOURCES
    window_test_support.cpp
    window_messages_test.cpp
    window_input_test.cpp
    window_services_test.cpp
    window_drawing_test.cpp
  DEPENDS tulbgui vxplatform)
