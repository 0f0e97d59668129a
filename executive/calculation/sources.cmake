# The calculation layer: the evaluator and its plain forms, the built-in
# functions by family, named constants, hash variables, text formats and the
# annuity solver, regular expressions.
set(VX_EXEC_calculation_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/calculation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/functions_bits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/functions_dates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/functions_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash_variables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plain_list_cell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_append.cpp
)
