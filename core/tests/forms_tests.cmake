# The result interpreter (and, as they come, remote forms, form objects and
# the event path), end to end through tulbmain's exports with a fake host.
vx_test(core_forms_tests
  SOURCES
    forms/result_interpreter_test.cpp
    forms/remote_form_test.cpp
    forms/form_objects_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/tests/golden_image.cpp
  DEPENDS tulbmain tulbgui vxplatform PNG::PNG ZLIB::ZLIB)
if(TARGET core_forms_tests)
  target_compile_definitions(core_forms_tests PRIVATE VX_FORMS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/forms/golden")
  target_include_directories(core_forms_tests PRIVATE ${PROJECT_SOURCE_DIR}/graphics/tests)
  # The forms' fields come from the test component library.
  add_dependencies(core_forms_tests vxcomptest)
  target_include_directories(core_forms_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  # The instance class is not exported: no dynamic-type check on it here.
  target_compile_options(core_forms_tests PRIVATE -fno-sanitize=vptr)
endif()

# A form closed inside its field's loop, swept over allocation failures of
# operator new (failing_new.cpp replaces the program's operator new).
vx_test(core_forms_fault_tests
  SOURCES
    forms/close_in_call_faults_test.cpp
    ${PROJECT_SOURCE_DIR}/platform/tests/failing_new.cpp
  DEPENDS tulbmain tulbgui vxplatform)
if(TARGET core_forms_fault_tests)
  add_dependencies(core_forms_fault_tests vxcomptest)
  target_include_directories(core_forms_fault_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/platform/tests)
  target_compile_options(core_forms_fault_tests PRIVATE -fno-sanitize=vptr)
endif()

# Instance variables over the value library itself (the runtime exports
# neither the forms' classes nor the value library's own).
vx_test(core_forms_internal_tests
  SOURCES
    forms/instance_variables_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../forms/instance_variables.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform)
if(TARGET core_forms_internal_tests)
  vx_add_resources(core_forms_internal_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)
  target_include_directories(core_forms_internal_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${CMAKE_CURRENT_SOURCE_DIR})
endif()

# Response bytes of any content as the event result of an open form; under
# g++ the committed seed corpus runs as a test.
vx_fuzzer(core_form_result_fuzzer
  SOURCES forms/form_result_fuzzer.cpp
  DEPENDS tulbmain tulbgui vxplatform
  CORPUS corpus/form_results)
if(TARGET core_form_result_fuzzer)
  target_include_directories(core_form_result_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(core_form_result_fuzzer PRIVATE -fno-sanitize=vptr)
  # Its forms' fields come from the test component library, where there is one.
  if(TARGET vxcomptest)
    add_dependencies(core_form_result_fuzzer vxcomptest)
  endif()
endif()

# Keys, borders, icon pages, drag and drop, tooltips and styles on open
# forms, with fields of the test component library and of wobrel.
vx_test(core_form_interaction_tests
  SOURCES
    forms/key_messages_test.cpp
    forms/object_border_test.cpp
    forms/drag_and_drop_test.cpp
    forms/tooltip_test.cpp
    forms/styles_test.cpp
  DEPENDS tulbmain tulbgui vxplatform ZLIB::ZLIB)
if(TARGET core_form_interaction_tests)
  add_dependencies(core_form_interaction_tests vxcomptest wobrel)
  target_include_directories(core_form_interaction_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_form_interaction_tests PRIVATE -fno-sanitize=vptr)
endif()

# Client methods of open forms: the definition's method table (methods from
# the method assembler) searched through TULB_FindMethod while tulbexec is
# loaded, the session's calculation-error option, and a click held back by
# a server call of the leaving field's method.
vx_test(core_form_methods_tests
  SOURCES
    forms/form_methods_test.cpp
    forms/event_path_methods_test.cpp
  DEPENDS tulbmain tulbgui vxplatform vxmethodasm ZLIB::ZLIB)
if(TARGET core_form_methods_tests)
  add_dependencies(core_form_methods_tests vxcomptest tulbexec)
  target_include_directories(core_form_methods_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_form_methods_tests PRIVATE -fno-sanitize=vptr)
endif()

# Drag events answered by client methods (tulbexec loaded, methods from the
# method assembler) and the warning for drag methods that run only on the
# server, with scripted mouse input over fields of wobrel.
vx_test(core_drag_methods_tests
  SOURCES forms/drag_methods_test.cpp
  DEPENDS tulbmain tulbgui vxplatform vxmethodasm ZLIB::ZLIB)
if(TARGET core_drag_methods_tests)
  add_dependencies(core_drag_methods_tests vxcomptest wobrel tulbexec)
  target_include_directories(core_drag_methods_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_drag_methods_tests PRIVATE -fno-sanitize=vptr)
endif()

# The container's methods -937 and -936 with item references that tulbexec
# makes and resolves, also from a client method through notation.
vx_test(core_container_methods_tests
  SOURCES forms/container_methods_test.cpp
  DEPENDS tulbmain tulbgui vxplatform vxmethodasm ZLIB::ZLIB)
if(TARGET core_container_methods_tests)
  add_dependencies(core_container_methods_tests vxcomptest tulbexec)
  target_include_directories(core_container_methods_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_container_methods_tests PRIVATE -fno-sanitize=vptr)
  target_link_libraries(core_container_methods_tests PRIVATE ${CMAKE_DL_LIBS})
endif()

# Opening a form of many entry fields at three sizes, with the growth
# between them.
if(TARGET GTest::gtest AND TARGET vxcomptest)
  vx_benchmark(core_form_open_bench
    SOURCES forms/form_open_bench.cpp
    DEPENDS tulbmain tulbgui vxplatform vxtestsupport GTest::gtest ZLIB::ZLIB)
  if(TARGET core_form_open_bench)
    add_dependencies(core_form_open_bench vxcomptest wobrel)
    target_include_directories(core_form_open_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endif()
