# The commands layer: the command handlers (Calculate, flow, message boxes,
# method calls), the event handlers, the debugger, the found methods and
# the fused loops.
set(VX_EXEC_commands_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debugger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fused_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typed_rounds.cpp
)
