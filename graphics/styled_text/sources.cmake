set(VX_TULBGUI_STYLED_TEXT_SOURCES
  escape_sequence.cpp
  text_measure.cpp
  text_state.cpp
  styled_text.cpp
  justified_text.cpp)
