# The components part of tulbmain: component libraries and their messages,
# component links, the window-to-object registry, keys, icons, resources and
# the clipboard, the default window procedure and file dialogs.
set(VX_TULBMAIN_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/component_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources_clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_window_proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialogs.cpp)
