# Fuzz targets that play keys and mouse input through the input queue into
# the fields of each family, loaded by file name through the component
# host. Included from the fields folder's CMakeLists.txt whether or not
# tests are built, so the libFuzzer build (which has no tests) has them too.
foreach(family entry list data_grid)
  set(target ${family}_input_fuzzer)
  vx_fuzzer(${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
    DEPENDS vxcomponenthost vxtestsupport tulbmain tulbgui vxplatform
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
  add_dependencies(${target} wobrel travin pallisk)
  # The value of a field is read through the runtime's own headers.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/core)
  target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  if(VX_TESTS)
    set_property(TEST ${target}.corpus APPEND PROPERTY ENVIRONMENT "VX_BIN_DIR=${VX_BIN_DIR}")
  endif()
endforeach()
