# Dates and times of the value library.
set(VX_VALUE_DATE_SOURCES
  datestamp.cpp
  date_format.cpp
  date_names.cpp
  date_parse.cpp
  date_statics.cpp)
