# What `cmake --install BUILD --prefix DIR` puts in DIR:
#
#   bin/                 the host programs
#   lib/                 the deliverable libraries and the libraries they
#                        load by name (the platform layer, its optional
#                        services, the call-level and mail libraries, the
#                        error texts, the movie engine), and the plug-in's
#                        updater, which works in the plug-in's folder
#   include/             the headers of the desktop external SDK and of the
#                        command interface, with the headers they include
#   share/vimox/         the Java classes the bridge, the JavaBeans
#                        external, the JDBC module and the browser stand-in
#                        load, the demo's run scripts and bean sources, and
#                        the report of the README's printing example
#
# Programs find lib/ through their run path ($ORIGIN/../lib); libraries
# find each other in lib/ ($ORIGIN), and the platform layer finds a library
# named without a folder in its own folder first. Data is found from the
# program's or library's own file (see vxDataFolder), so the tree can be
# moved as a whole and needs no environment variable.
#
# These run paths are also the build's (BUILD_WITH_INSTALL_RPATH), since
# a run path that install rewrites is padded with empty entries in the
# build, each of which is the current folder. A program's run path names
# its own folder after lib/: in the build the libraries lie beside it.

include(GNUInstallDirs)
set(VX_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vimox)

# The deliverables, by their target names.
set(VX_INSTALL_DELIVERABLES
  tulbgui tulbmain np_tulb tulbexec
  wobrel travin pallisk
  fennick vessaly lindorv rondix plintor cabrold VIMOXQT3
  quenrow zimbrel nasset hurlen
  korvane yemmerk ulbrest ovrel
  ketterl
  SockmuseStudio Quillmonger Postwright2)
# What they load or link that is ours.
set(VX_INSTALL_SUPPORT_LIBRARIES
  vxplatform msimg32 uxtheme gdiplus comdlg32 DB2CLI DEDIVOVO mapi32)
if(TARGET QuickTime)
  list(APPEND VX_INSTALL_SUPPORT_LIBRARIES QuickTime)
endif()
# The sample external that the desktop host's README loads by its bare
# name, built with the tests.
if(TARGET vxsample)
  list(APPEND VX_INSTALL_SUPPORT_LIBRARIES vxsample)
endif()
set(VX_INSTALL_PROGRAMS vxappserver_program vxbrowser vxcmdhost vxcomphost vxdesktop vxmethodasm_cmd)
# The SMTP peer the demo's mail step sends to, and the OpenBase server of
# the README's korvane example, are built with the tests.
if(TARGET vxsmtppeer)
  list(APPEND VX_INSTALL_PROGRAMS vxsmtppeer)
endif()
if(TARGET obtestserver)
  list(APPEND VX_INSTALL_PROGRAMS obtestserver)
endif()

foreach(target IN LISTS VX_INSTALL_DELIVERABLES VX_INSTALL_SUPPORT_LIBRARIES)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endforeach()
foreach(target IN LISTS VX_INSTALL_PROGRAMS)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}:$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endforeach()
# The updater works on the plug-in's folder, which is its own folder.
set_target_properties(vxupdate PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS ${VX_INSTALL_DELIVERABLES} ${VX_INSTALL_SUPPORT_LIBRARIES}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${VX_INSTALL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vxupdate RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Java classes: the bridge's package path (java/), the JDBC module's and the
# JavaBeans external's (xcomp/), and the browser's LiveConnect classes.
install(FILES ${VX_BIN_DIR}/java/zimbrel.jar DESTINATION ${VX_INSTALL_DATA_DIR}/java)
install(FILES ${VX_BIN_DIR}/xcomp/jdbcdam.jar DESTINATION ${VX_INSTALL_DATA_DIR}/xcomp)
install(DIRECTORY ${VX_BIN_DIR}/xcomp/java/classes/ DESTINATION ${VX_INSTALL_DATA_DIR}/xcomp/java/classes)
install(FILES ${VX_BIN_DIR}/vxbrowser.jar DESTINATION ${VX_INSTALL_DATA_DIR})

# The demo: the browser's run script through the demo application's forms,
# the desktop part's script and the JavaBean it compiles.
install(FILES ${PROJECT_SOURCE_DIR}/hosts/browser/demo/form_demo.txt DESTINATION ${VX_INSTALL_DATA_DIR}/demo)
install(FILES ${PROJECT_SOURCE_DIR}/hosts/components/examples/orders.report DESTINATION ${VX_INSTALL_DATA_DIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/hosts/browser/demo/demo_settings.sh DESTINATION ${VX_INSTALL_DATA_DIR}/demo)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/hosts/desktop/demo/desktop_demo.sh DESTINATION ${VX_INSTALL_DATA_DIR}/demo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/hosts/desktop/demo/beans DESTINATION ${VX_INSTALL_DATA_DIR}/demo)
# The desktop part's helper for the peers it starts, beside it.
install(FILES ${PROJECT_SOURCE_DIR}/scripts/lib/background_jobs.sh DESTINATION ${VX_INSTALL_DATA_DIR}/demo)

# The SDK headers, and the headers of ours they include, under the paths
# they are included by (the install test compiles each header alone from
# the installed folder, so one left out here is found).
set(VX_INSTALL_HEADERS
  desktop/sdk/include:desktop/chrconv.h
  desktop/sdk/include:desktop/dam_records.h
  desktop/sdk/include:desktop/dam_services.h
  desktop/sdk/include:desktop/desktop_records.h
  desktop/sdk/include:desktop/extfldval.h
  desktop/sdk/include:desktop/host_api.h
  desktop/sdk/include:desktop/library_entry.h
  desktop/sdk/include:desktop/list_cursor.h
  desktop/sdk/include:desktop/object_rows.h
  desktop/sdk/include:desktop/params.h
  desktop/sdk/include:desktop/resources.h
  desktop/sdk/include:desktop/sdk.h
  desktop/sdk/include:desktop/strxxx.h
  desktop/sdk/include:desktop/zimbrel_table.h
  commands/interface/include:command_interface/command_interface.h
  common/include:common/byte_order.h
  common/include:common/component_protocol.h
  common/include:common/guarded.h
  common/include:common/property_reading.h
  common/include:common/qtypes.h
  common/include:common/text_encodings.h
  core/value/include:tulbmain/packed_cells.h
  core/value/include:tulbmain/packed_row_cells.h
  platform/include:vx/export.h
  platform/include:vx/win_gdi.h
  platform/include:vx/win_messages.h
  platform/include:vx/win_resource.h
  platform/include:vx/win_system.h
  platform/include:vx/win_types.h
  platform/include:vx/win_user.h)
foreach(entry IN LISTS VX_INSTALL_HEADERS)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 root)
  list(GET parts 1 header)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${root}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()
