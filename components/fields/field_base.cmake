# The field base every web component library with form fields compiles in,
# over the common code of every component library (components/common). A
# library with fields lists VX_FIELD_BASE_SOURCES among its sources, adds
# VX_FIELD_BASE_INCLUDES to its include folders and links vxhandle (the
# byte fill and move routines) as its own copy.
include(${CMAKE_CURRENT_LIST_DIR}/../common/component_common.cmake)
set(VX_FIELD_BASE_SOURCES
  ${VX_COMPONENT_COMMON_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/field_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_formats.cpp)
set(VX_FIELD_BASE_INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${VX_COMPONENT_COMMON_INCLUDES})
