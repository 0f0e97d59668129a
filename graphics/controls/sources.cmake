set(VX_TULBGUI_CONTROL_SOURCES
  theme.cpp
  theme_states.cpp
  button_colors.cpp
  push_button.cpp
  heading_button.cpp
  combo_button.cpp
  popup_field.cpp)
