# Notation: items, paths and their byte form, the root and variable
# groups, form and object items.
list(APPEND VX_EXEC_AREA_SOURCES
  notation_item.cpp
  notation_bytes.cpp
  notation_steps.cpp
  notation_root.cpp
  notation_form.cpp
  notation_requests.cpp
  list_notation.cpp
  list_access.cpp
  list_attributes.cpp
  list_items.cpp
  list_tracked_rows.cpp
  notation_calls.cpp
  notation_reference.cpp
  list_rows.cpp
  notation_functions.cpp)
# Notation written as text (concatenateItem).
list(APPEND VX_EXEC_AREA_SOURCES notation_text.cpp)
