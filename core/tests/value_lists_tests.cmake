# Lists, rows, row definitions and their flattened forms.
#
# The component interface (EXTqlist, the CRB functions, list cells of
# EXTfldval) is tested through tulbmain's exports.
vx_test(core_list_tests
  SOURCES list_test.cpp
  DEPENDS tulbmain tulbgui vxhandle vxplatform)
if(TARGET core_list_tests)
  add_dependencies(core_list_tests tulbmain)
endif()

# The byte formats, the list classes and change tracking are not exported:
# these tests link the value library's objects, and the program carries
# tulbmain's string table so that the library finds its resources in it.
vx_test(core_list_internal_tests
  SOURCES
    flattened_list_test.cpp
    list_round_trip_test.cpp
    tracked_list_test.cpp
    list_behaviour_test.cpp
    list_faults_test.cpp
    list_cursor_test.cpp
    list_cell_handout_test.cpp
    row_store_test.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform)
if(TARGET core_list_internal_tests)
  vx_add_resources(core_list_internal_tests ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)
endif()

# The readers of flattened lists, definitions and row records take bytes of
# any content; under g++ the committed seed corpus runs as a test.
vx_fuzzer(core_list_fuzzer
  SOURCES list_reader_fuzzer.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform
  CORPUS corpus/list_reader)
vx_add_resources(core_list_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)

# Building, flattening and reading back lists of mixed column types, side
# by side with msgpack-c in the same run.
if(VX_BENCHMARK_TARGETS)
  find_package(msgpack REQUIRED)
endif()
vx_benchmark(core_list_bench
  SOURCES list_bench.cpp
  DEPENDS vxvalue tulbgui vxhandle vxplatform msgpackc)
if(TARGET core_list_bench)
  vx_add_resources(core_list_bench ${CMAKE_CURRENT_SOURCE_DIR}/../tulbmain.res.txt)
endif()
