# The forms part of tulbmain: remote forms, their objects, the event path
# and the form chain.
set(VX_TULBMAIN_FORMS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/instance_variables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_definition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_object_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowless_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_scrolling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tab_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_debug_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_erase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_border.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_extras.cpp
  ${CMAKE_CURRENT_LIST_DIR}/styles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tooltip.cpp)
