# The instance interface and the request and response protocol, driven
# through tulbmain's exports by a fake host. The tests also read a few
# fields of the instance record (its state, the response it kept) through
# the runtime's own header.
vx_test(core_instance_tests
  SOURCES instance_test.cpp
  DEPENDS tulbmain tulbgui vxplatform)
if(TARGET core_instance_tests)
  target_include_directories(core_instance_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  # The instance class is not exported, so its type information is not
  # visible here for the sanitizer's dynamic-type check.
  target_compile_options(core_instance_tests PRIVATE -fno-sanitize=vptr)
  # The connect requests carry row 27 when the executive sits beside the
  # program, as it does in every build: build it first.
  add_dependencies(core_instance_tests tulbexec)
endif()
