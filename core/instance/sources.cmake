# The instance part of tulbmain: the session and its services.
set(VX_TULBMAIN_INSTANCE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/runtime_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tulb_inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debugger_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executive_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executive_interface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executive_notation_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_interface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_entry.cpp)
