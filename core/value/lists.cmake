# Lists, rows, row definitions, their flattened forms and change tracking.
set(VX_VALUE_LIST_SOURCES
  flattened_list.cpp
  crbtype.cpp
  row_packing.cpp
  rdeftype.cpp
  lsttype.cpp
  list_flattening.cpp
  tracked_list.cpp
  extqlist.cpp
  crb_exports.cpp
  list_value_hooks.cpp
  executive_values.cpp
  list_cursor.cpp
  packed_cells.cpp
  packed_row_cells.cpp)
