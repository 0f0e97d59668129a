# The sources every web component library with form fields compiles in:
# the common code (module handle, static fonts, word scan) and the field
# base. A component library lists VX_FIELD_BASE_SOURCES among its sources
# and links vxhandle (the byte fill and move routines) as its own copy.
set(VX_FIELD_BASE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/component_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_formats.cpp)
set(VX_FIELD_BASE_INCLUDES ${CMAKE_CURRENT_LIST_DIR})
