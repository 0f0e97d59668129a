set(VX_TULBMAIN_INSTANCE_SOURCES
  runtime_lock.cpp
  tulb_inst.cpp
  request_list.cpp
  request_protocol.cpp
  instance_seams.cpp
  instance_interface.cpp
  library_entry.cpp)
