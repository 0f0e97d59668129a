# The calculations: the built-in functions by family, the constant table,
# text formats and the annuity solver, and regular expressions.
list(APPEND VX_EXEC_AREA_SOURCES
  constants.cpp
  formats.cpp
  functions.cpp
  functions_bits.cpp
  functions_dates.cpp
  functions_text.cpp
  fused_loop.cpp
  hash_variables.cpp
  plain_list_cell.cpp
  regex.cpp
  text_append.cpp
  typed_rounds.cpp)
