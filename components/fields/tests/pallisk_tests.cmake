# Tests of pallisk, the data grid library, through the runtime's real
# loader and the component test host; pallisk is found by file name in the
# output folder. Included from this folder's CMakeLists.txt.
vx_test(pallisk_tests
  SOURCES data_grid_test.cpp
  DEPENDS vxcomponenthost tulbmain tulbgui vxplatform)
if(VX_TESTS)
  add_dependencies(pallisk_tests pallisk)
  # The loader test reads the loader's object tables through the runtime's
  # own headers.
  target_include_directories(pallisk_tests PRIVATE ${PROJECT_SOURCE_DIR}/core)
  target_compile_options(pallisk_tests PRIVATE -fno-sanitize=vptr)
endif()

# Scrolling the grid against the same frame drawn with Pango and Cairo.
if(VX_BENCHMARK_TARGETS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PALLISK_BENCH_PANGO REQUIRED IMPORTED_TARGET pangocairo)
  vx_benchmark(pallisk_grid_bench
    SOURCES data_grid_bench.cpp
    DEPENDS vxcomponenthost tulbmain tulbgui vxplatform PkgConfig::PALLISK_BENCH_PANGO)
  add_dependencies(pallisk_grid_bench pallisk)
endif()
