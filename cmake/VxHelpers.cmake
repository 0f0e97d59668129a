# Build helpers shared by every library, test, benchmark and fuzz target.
#
#   vx_library(name SOURCES ... [DEPENDS ...] [RESOURCES file] [OBJECTS ...])
#   vx_object_library(name SOURCES ... [DEPENDS ...])
#   vx_library_part(name FOLDER dir SOURCES ... [DEPENDS ...] [PARTS ...])
#   vx_program(name SOURCES ... [DEPENDS ...])   (checked as libraries are)
#   vx_test(name SOURCES ... [DEPENDS ...] [ENVIRONMENT VAR=value ...])
#   vx_benchmark(name SOURCES ... [DEPENDS ...])
#   vx_fuzzer(name SOURCES ... [DEPENDS ...] CORPUS dir)

# Which libraries each library may link. Every library made through
# vx_library or vx_object_library needs an entry here (an empty one when it
# links nothing of ours): a library without one, or a dependency that is not
# listed, stops the configure step, so layering mistakes show up at once.
#
# Platform layer and graphics.
set(VX_ALLOWED_DEPS_vxplatform "dl;pthread;Freetype::Freetype;Fontconfig::Fontconfig;PNG::PNG;ZLIB::ZLIB;PkgConfig::CAIRO")
set(VX_ALLOWED_DEPS_msimg32 "vxplatform")
set(VX_ALLOWED_DEPS_uxtheme "vxplatform")
set(VX_ALLOWED_DEPS_gdiplus "vxplatform")
set(VX_ALLOWED_DEPS_comdlg32 "vxplatform")
set(VX_ALLOWED_DEPS_vxhandle "vxplatform;vxcommon")
set(VX_ALLOWED_DEPS_tulbgui "vxplatform;vxhandle;ZLIB::ZLIB;PNG::PNG")
# Web client: core, executive, plug-in.
set(VX_ALLOWED_DEPS_vxvalue "vxplatform;tulbgui;vxhandle")
set(VX_ALLOWED_DEPS_tulbmain "vxplatform;tulbgui;vxhandle;vxvalue;tulbcomponents;tulbforms;tulbinstance;OpenSSL::Crypto")
# The parts of tulbmain, lowest first: the value library, the components,
# the forms and the instance. A part sees the headers of the parts named
# here and no others (see vx_library_part). The forms reach the instance
# only through the FormHost interface they declare, the components only
# through the ComponentServices interface they declare.
set(VX_ALLOWED_DEPS_tulbcomponents "vxplatform;tulbgui;vxhandle;components")
set(VX_ALLOWED_DEPS_tulbforms "vxplatform;tulbgui;vxhandle;forms;components")
# The instance digests downloaded libraries with OpenSSL's SHA-256.
set(VX_ALLOWED_DEPS_tulbinstance "vxplatform;tulbgui;vxhandle;instance;forms;components;OpenSSL::Crypto")
set(VX_ALLOWED_DEPS_vxexecvalue "vxplatform;tulbgui;vxhandle")
# The layers of the executive, lowest first: each sees the headers of the
# layers named here and no others (see vx_library_part and
# executive/CMakeLists.txt).
set(VX_EXEC_LAYER_DEPS "vxexecvalue;vxplatform;tulbgui;vxhandle")
set(VX_ALLOWED_DEPS_vxexec_values "${VX_EXEC_LAYER_DEPS};values")
set(VX_ALLOWED_DEPS_vxexec_calculation "${VX_EXEC_LAYER_DEPS};values;calculation")
set(VX_ALLOWED_DEPS_vxexec_notation "${VX_EXEC_LAYER_DEPS};values;calculation;notation")
set(VX_ALLOWED_DEPS_vxexec_commands "${VX_EXEC_LAYER_DEPS};values;calculation;notation;commands")
set(VX_ALLOWED_DEPS_vxexec_run "${VX_EXEC_LAYER_DEPS};values;calculation;notation;commands;run")
set(VX_ALLOWED_DEPS_tulbexec "vxexeccore;vxexecvalue;tulbmain;tulbgui;vxplatform;vxhandle")
set(VX_ALLOWED_DEPS_np_tulb "vxplatform;tulbgui;tulbmain;OpenSSL::SSL;OpenSSL::Crypto")
# Component libraries: they reach the core only through tulbmain.
set(VX_COMPONENT_DEPS "tulbmain;tulbgui;vxplatform;vxhandle")
foreach(component wobrel travin pallisk cabrold lindorv plintor rondix vessaly VIMOXQT3)
  set(VX_ALLOWED_DEPS_${component} "${VX_COMPONENT_DEPS}")
endforeach()
set(VX_ALLOWED_DEPS_fennick "${VX_COMPONENT_DEPS};JPEG::JPEG")
set(VX_ALLOWED_DEPS_QuickTime "PkgConfig::VX_GSTREAMER")
# Desktop externals: the SDK compiled in, never the web client's libraries.
set(VX_ALLOWED_DEPS_quenrow "vxdesktopsdk;vxplatform;XercesC::XercesC")
set(VX_ALLOWED_DEPS_nasset "vxdesktopsdk;vxplatform")
set(VX_ALLOWED_DEPS_hurlen "vxdesktopsdk;vxplatform")
set(VX_ALLOWED_DEPS_zimbrel "vxdesktopsdk;vxplatform")
set(VX_ALLOWED_DEPS_ketterl "vxdesktopsdk_tabstrip;vxplatform")
set(VX_ALLOWED_DEPS_ovrel "vxdesktopsdk;vxplatform;vxdamframework")
set(VX_ALLOWED_DEPS_yemmerk "vxdesktopsdk;vxplatform;vxdamframework")
set(VX_ALLOWED_DEPS_korvane "vxdesktopsdk;vxplatform;vxdamframework;vxopenbaseclient")
set(VX_ALLOWED_DEPS_ulbrest "vxdesktopsdk;vxplatform;vxdamframework;vxsybasecalls")
set(VX_ALLOWED_DEPS_DB2CLI "vxplatform;odbc")
set(VX_ALLOWED_DEPS_vxctlib "SQLite::SQLite3")
set(VX_ALLOWED_DEPS_DEDIVOVO "")
# Command externals.
set(VX_ALLOWED_DEPS_Quillmonger "vxplatform;vxquillmonger_core;vxcmdinterface")
set(VX_ALLOWED_DEPS_Postwright2 "vxplatform;vxcmdinterface")
set(VX_ALLOWED_DEPS_mapi32 "vxplatform;vxcmdcodecs;vxmailread;CURL::libcurl")
set(VX_ALLOWED_DEPS_SockmuseStudio "vxplatform;vxsockmuse_core;vxcmdinterface")
# Libraries that only tests load.
set(VX_ALLOWED_DEPS_vxtestlib "vxplatform")
set(VX_ALLOWED_DEPS_vxtestlibkept "vxplatform")
set(VX_ALLOWED_DEPS_vxnptexts "vxplatform")
set(VX_ALLOWED_DEPS_vxcomptest "tulbmain;tulbgui;vxplatform")
set(VX_ALLOWED_DEPS_vxcomprefuse "tulbmain;tulbgui;vxplatform")
set(VX_ALLOWED_DEPS_vxcompnoproc "tulbmain;tulbgui;vxplatform")
set(VX_ALLOWED_DEPS_vxtestplugin "")
set(VX_ALLOWED_DEPS_vxhostilepage "")
set(VX_ALLOWED_DEPS_vxcmdtest "vxcmdinterface;vxplatform")
set(VX_ALLOWED_DEPS_testdam "vxdesktopsdk;vxplatform;vxdamframework")
set(VX_ALLOWED_DEPS_testdam_error_texts "")
set(VX_ALLOWED_DEPS_vxsample "vxdesktopsdk;vxplatform;vxdesktop_host")

# Which libraries each program may link, as for libraries: a program made
# through vx_program needs an entry here, and a dependency that is not
# listed stops the configure step. A program sits in the folder of what it
# serves and links no further up the map than that folder may: the updater
# of the plug-in takes what it shares with the host programs from common/,
# never from hosts/.
set(VX_ALLOWED_DEPS_vxupdate "vxplatform;vxcommon;OpenSSL::Crypto")
set(VX_ALLOWED_DEPS_platform_data_folder_probe "vxplatform")
set(VX_ALLOWED_DEPS_core_library_unload_probe "dl")
set(VX_ALLOWED_DEPS_obtestserver "obtestserver_core;vxcommon")
set(VX_ALLOWED_DEPS_vxsmtppeer "vxcommon;OpenSSL::SSL;OpenSSL::Crypto")
# The host programs, at the top of the map, over their own folders'
# libraries and what the host programs share (hosts/common/).
set(VX_ALLOWED_DEPS_vxbrowser "vxbrowserengine;vxhostcommon")
set(VX_ALLOWED_DEPS_vxappserver_program "vxappserver;vxhostcommon")
set(VX_ALLOWED_DEPS_vxcomphost "vxcomponenthost;vxhostcommon")
set(VX_ALLOWED_DEPS_vxdesktop "vxdesktop_host")
set(VX_ALLOWED_DEPS_vxcmdhost "vxcmdhost_core")
set(VX_ALLOWED_DEPS_vxmethodasm_cmd "vxmethodasm;vxhostcommon")

set(VX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang (the libFuzzer build) also reports private fields and constants it
  # sees no read of, where g++ stays silent: a fixed-size string's storage
  # is reached through its base's pointer, and a table of named constants
  # may leave one unused. Declaring a type "class" that is defined "struct"
  # only matters to another platform's name mangling. The g++ build keeps
  # the same code warning-free.
  list(APPEND VX_WARNINGS -Wno-unused-private-field -Wno-unused-const-variable -Wno-mismatched-tags)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O3 (the Release build that scripts/bench-compare makes) makes
  # known false reports from its access analysis once it inlines the
  # standard containers: overlapping copies inside std::string's insert and
  # replace, copies past the end or reads of an empty region inside
  # std::vector's insert. The -O2 and sanitizer builds keep these warnings
  # as errors.
  list(APPEND VX_WARNINGS
    $<$<CONFIG:Release>:-Wno-restrict> $<$<CONFIG:Release>:-Wno-array-bounds>
    $<$<CONFIG:Release>:-Wno-stringop-overflow> $<$<CONFIG:Release>:-Wno-stringop-overread>)
endif()

set(VX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# In the libFuzzer build every library and program is compiled with the
# fuzzer's coverage too, not only the fuzz target's own file: the fuzzer is
# guided by the edges of the code under test, which lives in the libraries.
# The coverage callbacks are resolved at load time from the fuzz target (and
# have weak stand-ins in the sanitizer runtime for the other programs).
set(VX_FUZZER_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
if(VX_LIBFUZZER AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VX_LIBFUZZER needs clang (CC=clang-14 CXX=clang++-14, see scripts/fuzz)")
endif()

function(vx_common_options target)
  target_compile_options(${target} PRIVATE ${VX_WARNINGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ gives the static data of an inline template (a digit table of
    # std::to_chars, std::piecewise_construct) one copy per process, and the
    # system loader then never unmaps the library that brought that copy in
    # first: freed and loaded again, it would keep the state its detach left
    # and run no static constructor. Each library keeps its own copy instead
    # (clang makes no such symbols).
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
  endif()
  target_compile_definitions(${target} PRIVATE _GNU_SOURCE)
  if(VX_SANITIZE)
    target_compile_options(${target} PRIVATE ${VX_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${VX_SANITIZER_FLAGS})
  endif()
  if(VX_LIBFUZZER)
    target_compile_options(${target} PRIVATE ${VX_FUZZER_COVERAGE_FLAGS})
    # libFuzzer keeps counting into the coverage counters of every
    # instrumented library it has seen, so a library loaded by name must
    # stay mapped after it is freed (see platform/src/module.cpp).
    target_compile_definitions(${target} PRIVATE VX_KEEP_LIBRARIES_MAPPED=1)
  endif()
endfunction()

function(vx_check_deps name)
  if(NOT DEFINED VX_ALLOWED_DEPS_${name})
    message(FATAL_ERROR "${name} has no entry of allowed dependencies (add VX_ALLOWED_DEPS_${name} to cmake/VxHelpers.cmake)")
  endif()
  foreach(dep IN LISTS ARGN)
    list(FIND VX_ALLOWED_DEPS_${name} ${dep} found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${name} may not depend on ${dep} (see cmake/VxHelpers.cmake)")
    endif()
  endforeach()
endfunction()

# Compiles a library's resource text file into an object that places the
# resource blob in the ".vxres" section and exports it as vxResourceBlob.
# An executable exports the symbol too, so that its resources are found
# (HINSTANCE null means the main program).
function(vx_add_resources target resfile)
  get_filename_component(res_abs ${resfile} ABSOLUTE)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${target}.vxres)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_vxres.S)
  add_custom_command(
    OUTPUT ${blob} ${asm}
    COMMAND vxrc ${res_abs} ${blob} ${asm} --depfile ${blob}.d
    DEPENDS vxrc ${res_abs}
    DEPFILE ${blob}.d
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${asm})
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${blob})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=vxResourceBlob)
  endif()
endfunction()

function(vx_library name)
  cmake_parse_arguments(ARG "" "RESOURCES" "SOURCES;DEPENDS;PUBLIC_INCLUDES" ${ARGN})
  vx_check_deps(${name} ${ARG_DEPENDS})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  vx_common_options(${name})
  target_compile_definitions(${name} PRIVATE VX_BUILDING_LIBRARY)
  # A library uses its own copy of code compiled into several libraries.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # clang links the sanitizer runtime into programs only, so its shared
  # libraries keep sanitizer symbols undefined until load time.
  if(NOT ((VX_SANITIZE OR VX_LIBFUZZER) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(ARG_PUBLIC_INCLUDES)
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDES})
  endif()
  if(ARG_DEPENDS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  endif()
  if(ARG_RESOURCES)
    vx_add_resources(${name} ${ARG_RESOURCES})
  endif()
endfunction()

# Code compiled into several libraries: each library links its own copy.
function(vx_object_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;INCLUDES" ${ARGN})
  vx_check_deps(${name} ${ARG_DEPENDS})
  add_library(${name} OBJECT ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vx_common_options(${name})
  target_compile_definitions(${name} PRIVATE VX_BUILDING_LIBRARY)
  if(ARG_INCLUDES)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
  endif()
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()

# One folder of a library built as an object library that sees only the
# headers of the folders it may use: its include root holds a link to each
# folder that PARTS names (its own among them), and nothing else, so that an
# include of another folder's header does not compile. PARTS and DEPENDS
# are checked against VX_ALLOWED_DEPS_<name>. The library that links the
# part gets its objects.
function(vx_library_part name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PARTS;INCLUDES" ${ARGN})
  vx_check_deps(${name} ${ARG_DEPENDS} ${ARG_PARTS})
  vx_object_library(${name} SOURCES ${ARG_SOURCES} DEPENDS ${ARG_DEPENDS} INCLUDES ${ARG_INCLUDES})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/part_roots/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(part IN LISTS ARG_PARTS)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${part} ${root}/${part} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PRIVATE ${root})
endfunction()

function(vx_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  vx_check_deps(${name} ${ARG_DEPENDS})
  add_executable(${name} ${ARG_SOURCES})
  vx_common_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
endfunction()

# Each test program runs with its own writable data folder, so tests never
# touch the user's settings and never see each other's files.
#
# By default a test program is one test, run whole: all its cases in one
# process, as a host runs many forms and libraries in one process, so state
# that one case leaves behind for the next is found; different programs run
# in parallel. One case alone: the program with --gtest_filter=Suite.Case,
# or a build configured with VX_TEST_EACH_CASE=ON, which registers every
# case as a test of its own (one process each; the cases of one program
# share its data folder, so they run one at a time).
function(vx_test name)
  if(NOT VX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:vxtestenvironment>)
  vx_common_options(${name})
  # Every test program sees the shared test-support headers (testsupport/).
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} vxtestsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
  set(data_dir ${CMAKE_BINARY_DIR}/testdata/${name})
  set(environment "VIMOX_DATA_DIR=${data_dir};VX_BIN_DIR=${VX_BIN_DIR}")
  foreach(variable IN LISTS ARG_ENVIRONMENT)
    string(APPEND environment ";${variable}")
  endforeach()
  if(NOT VX_TEST_EACH_CASE)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
      WORKING_DIRECTORY ${VX_BIN_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${VX_BIN_DIR}
    TEST_LIST ${name}_TESTS)
  # The properties go on the discovered tests from a second include file:
  # gtest_discover_tests writes its PROPERTIES as name/value pairs, so a
  # list value (two environment variables) would shift every later pair
  # and the resource lock would be lost.
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT \"${environment}\"\n"
    "    RESOURCE_LOCK ${name})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# Without VX_BENCHMARKS a benchmark is declared only for its compile
# commands (see VX_BENCHMARK_COMMANDS): the default target leaves it out.
function(vx_benchmark name)
  if(NOT VX_BENCHMARK_TARGETS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT VX_BENCHMARKS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  vx_common_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} vxbench benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
endfunction()

# Every fuzz target of the build with its committed corpus, one
# "name<TAB>corpus folder" line each, for scripts/fuzz. Written anew at
# every configure.
set(VX_FUZZ_TARGETS_FILE ${CMAKE_BINARY_DIR}/fuzz_targets.txt)
file(WRITE ${VX_FUZZ_TARGETS_FILE} "")

# A fuzz target defines LLVMFuzzerTestOneInput. Under g++ it links a replay
# main that feeds it every file of its corpus, and that run is a test. Under
# clang with VX_LIBFUZZER it links libFuzzer; the test then runs the corpus
# once (-runs=0) instead of fuzzing.
function(vx_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vx_common_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN")
  if(VX_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/fuzz_replay_main.cpp)
  endif()
  if(ARG_CORPUS)
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
    file(APPEND ${VX_FUZZ_TARGETS_FILE} "${name}\t${corpus}\n")
  endif()
  if(VX_TESTS AND ARG_CORPUS)
    if(VX_LIBFUZZER)
      add_test(NAME ${name}.corpus COMMAND ${name} -runs=0 ${corpus})
    else()
      add_test(NAME ${name}.corpus COMMAND ${name} ${corpus})
    endif()
    set_tests_properties(${name}.corpus PROPERTIES
      ENVIRONMENT "VIMOX_DATA_DIR=${CMAKE_BINARY_DIR}/testdata/${name}")
  endif()
endfunction()
