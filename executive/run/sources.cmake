# The run loop: threads run frame by frame and command by command, server
# method calls, nested runs through notation, the library's lifecycle and
# the executive's side of the value library's seams.
set(VX_EXEC_run_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/executive_lifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nested_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_seams.cpp
)
