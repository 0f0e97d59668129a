# Events and method calls: event contexts, event parameters, On blocks,
# method calls on the client and the server.
list(APPEND VX_EXEC_AREA_SOURCES event_context.cpp method_calls.cpp method_cache.cpp)
