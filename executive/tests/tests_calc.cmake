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
    calc_harness.cpp
  DEPENDS vxexeccore vxexecvalue vxmethodasm tulbmain tulbgui vxplatform vxhandle)
if(TARGET executive_calc_tests)
  target_include_directories(executive_calc_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR}/core)
  vx_add_resources(executive_calc_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbexec.res.txt)
  if(VX_PCRE2_32_FOUND)
    target_sources(executive_calc_tests PRIVATE calc_regex_test.cpp)
    target_link_libraries(executive_calc_tests PRIVATE PkgConfig::VX_PCRE2_32)
  endif()
endif()
