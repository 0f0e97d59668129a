# Component libraries and the component host interface. Three builds of a
# test component library land in the output folder, where the loader finds
# them beside the test program (the host module of the tests' instances).
# The fuzz build (no tests) needs the first one too: the form result fuzzer's
# forms get their fields from it.
if(VX_TESTS OR VX_LIBFUZZER)
  vx_library(vxcomptest
    SOURCES components/vxcomptest.cpp
    DEPENDS tulbmain tulbgui vxplatform
    RESOURCES components/vxcomptest.res.txt)
endif()
if(VX_TESTS)
  set(components_dir ${CMAKE_CURRENT_SOURCE_DIR}/components)
  vx_library(vxcomprefuse
    SOURCES components/vxcomptest.cpp
    DEPENDS tulbmain tulbgui vxplatform
    RESOURCES components/vxcomptest.res.txt)
  target_compile_definitions(vxcomprefuse PRIVATE VXCOMP_REFUSE_UNICODE)
  vx_library(vxcompnoproc
    SOURCES components/vxcomptest.cpp
    DEPENDS tulbmain tulbgui vxplatform
    RESOURCES components/vxcompnoproc.res.txt)

  vx_test(core_component_tests
    SOURCES
      components/component_loader_test.cpp
      components/component_host_test.cpp
      components/keys_test.cpp
      components/icons_test.cpp
      components/services_test.cpp
      components/edit_menu_test.cpp
      components/file_dialogs_test.cpp
    DEPENDS tulbmain tulbgui vxplatform)
  # The file dialogs load the platform's dialog library by name.
  add_dependencies(core_component_tests vxcomptest vxcomprefuse vxcompnoproc comdlg32)
  # The tests set up instances through the runtime's own headers.
  target_include_directories(core_component_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(core_component_tests PRIVATE -fno-sanitize=vptr)

  # The count of calls in progress, compiled in, with operator new failing
  # (failing_new.cpp replaces the program's operator new).
  vx_test(core_call_count_faults_tests
    SOURCES
      components/call_count_faults_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/../components/component_calls.cpp
      ${PROJECT_SOURCE_DIR}/platform/tests/failing_new.cpp
    DEPENDS tulbgui vxplatform)
  target_include_directories(core_call_count_faults_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${CMAKE_CURRENT_SOURCE_DIR}/../include ${CMAKE_CURRENT_SOURCE_DIR}/../value/include
    ${PROJECT_SOURCE_DIR}/handles/include ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
