# Fixed-capacity strings, string utilities, numbers, the character-set layer
# and typed values of the value library.
set(VX_VALUE_STRING_SOURCES
  strxxx.cpp
  string_utilities.cpp
  cset.cpp
  numbers.cpp
  fldval.cpp
  fldval_conversion.cpp
  extfldval.cpp
  binval.cpp
  value_object_hooks.cpp)
