# The sources every web component library compiles in: the module handle,
# the default field font, the word scan and the standard entry. A component
# library lists VX_COMPONENT_COMMON_SOURCES among its sources, adds
# VX_COMPONENT_COMMON_INCLUDES to its include folders and links vxhandle
# (the byte fill and move routines) as its own copy.
set(VX_COMPONENT_COMMON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/component_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_entry.cpp)
set(VX_COMPONENT_COMMON_INCLUDES ${CMAKE_CURRENT_LIST_DIR})
