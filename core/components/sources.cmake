# The component side of tulbmain: component libraries and their messages,
# the component host interface (ECO entries), the window-to-object registry
# and keys. Included after tulbmain is declared; the sources reach the
# instance's internal headers through the core folder.
target_sources(tulbmain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/component_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources_clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_window_proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialogs.cpp)
target_include_directories(tulbmain PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
