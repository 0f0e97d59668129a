# Remote forms: instance variables (and, as they come, forms, form objects
# and the event path). Included after tulbmain is declared.
set(VX_TULBMAIN_FORMS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/instance_variables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_path.cpp)
target_sources(tulbmain PRIVATE ${VX_TULBMAIN_FORMS_SOURCES})
