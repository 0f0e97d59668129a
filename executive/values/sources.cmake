# The values layer of the executive: command records, variable references
# and the scopes they reach, frames, threads and the event being handled,
# the instance's state.
set(VX_EXEC_values_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_bindings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variables.cpp
)
