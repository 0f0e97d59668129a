# The notation layer: items, paths and their byte and text forms, the root
# and variable groups, form and object items, lists reached through
# notation, and the notation requests.
set(VX_EXEC_notation_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/list_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_notation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_tracked_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notation_text.cpp
)
