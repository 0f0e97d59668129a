# The calculations: the evaluator's operands and operators, the built-in
# functions by family, the constant table, regular expressions (against
# PCRE2 as an independent matcher), formats and the annuity solver, driven
# through calcValue and methods from the method assembler.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VX_PCRE2_32 QUIET IMPORTED_TARGET libpcre2-32)
endif()

vx_test(executive_calc_tests
  SOURCES
    calc_evaluator_test.cpp
    calc_functions_test.cpp
    calc_fused_loop_test.cpp
    calc_harness.cpp
    calc_line_bindings_test.cpp
    calc_run.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle)
if(TARGET executive_calc_tests)
  target_include_directories(executive_calc_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR}/core)
  vx_add_resources(executive_calc_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
  if(VX_PCRE2_32_FOUND)
    target_sources(executive_calc_tests PRIVATE calc_regex_test.cpp)
    target_link_libraries(executive_calc_tests PRIVATE PkgConfig::VX_PCRE2_32)
  endif()
endif()

# Calls of client methods in fused loops, on real remote forms of tulbmain
# (the forms tests' fixture, fields from the test component library).
vx_test(executive_fused_call_tests
  SOURCES calc_fused_call_test.cpp calc_harness.cpp calc_run.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle ZLIB::ZLIB)
if(TARGET executive_fused_call_tests)
  add_dependencies(executive_fused_call_tests vxcomptest tulbexec)
  target_include_directories(executive_fused_call_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..
    ${PROJECT_SOURCE_DIR}/core
    ${PROJECT_SOURCE_DIR}/core/tests)
  target_compile_options(executive_fused_call_tests PRIVATE -fno-sanitize=vptr)
  vx_add_resources(executive_fused_call_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
endif()

# Calculations end to end: vxbrowser with the real plug-in against the
# application server peer over loopback HTTP.
# vxbrowser is run through the browser host's test support (browser_run.h).
vx_test(executive_calc_end_to_end_tests
  SOURCES calc_end_to_end_test.cpp
  DEPENDS vxappserver vxmethodasm PNG::PNG)
if(TARGET executive_calc_end_to_end_tests)
  add_dependencies(executive_calc_end_to_end_tests vxbrowser np_tulb wobrel tulbexec)
  target_include_directories(executive_calc_end_to_end_tests PRIVATE ${PROJECT_SOURCE_DIR}/hosts/browser/tests)
endif()

# The speed of calculations beside Lua 5.4 and CPython 3.11 (embedded), and
# of patternMatch beside PCRE2; built only with VX_BENCHMARKS.
if(VX_BENCHMARK_TARGETS AND PkgConfig_FOUND)
  pkg_check_modules(VX_LUA54 QUIET IMPORTED_TARGET lua5.4)
  pkg_check_modules(VX_PYTHON_EMBED QUIET IMPORTED_TARGET python3-embed)
  if(VX_LUA54_FOUND AND VX_PYTHON_EMBED_FOUND AND VX_PCRE2_32_FOUND)
    # calc_form_bench.cpp runs the loop as a client method of a form that
    # tulbmain opens (the forms tests' support, the test component library
    # and tulbexec.so beside the program).
    vx_benchmark(executive_calc_bench
      SOURCES calc_bench.cpp
      DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle vxtestsupport
        PkgConfig::VX_LUA54 PkgConfig::VX_PYTHON_EMBED PkgConfig::VX_PCRE2_32)
    target_include_directories(executive_calc_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR}/core)
    if(TARGET GTest::gtest AND TARGET vxcomptest)
      target_sources(executive_calc_bench PRIVATE calc_form_bench.cpp)
      target_link_libraries(executive_calc_bench PRIVATE ZLIB::ZLIB GTest::gtest)
      add_dependencies(executive_calc_bench vxcomptest tulbexec)
      target_include_directories(executive_calc_bench PRIVATE ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/core/tests)
    endif()
    vx_add_resources(executive_calc_bench ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
  else()
    message(STATUS "executive_calc_bench needs liblua5.4-dev, libpython3-dev and libpcre2-dev")
  endif()
endif()
