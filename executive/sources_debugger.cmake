# The debugger: its state per instance, the stop check of the run loop,
# the variable snapshot and the debugger's orders.
list(APPEND VX_EXEC_AREA_SOURCES debugger.cpp)
