set(VX_FONT_SOURCES
  font_configuration.cpp
  font_fallback.cpp
  font_engine.cpp
  font_object.cpp
  text_layout.cpp
  text_metrics.cpp
  text_out.cpp
  font_enumeration.cpp)

# The layer's font configuration is compiled into the library, so that it
# works wherever the library is, from any build or install folder.
set(vx_font_conf ${CMAKE_CURRENT_LIST_DIR}/../../fonts/vimox-fonts.conf)
set(vx_font_generated ${CMAKE_CURRENT_BINARY_DIR}/font_generated)
file(READ ${vx_font_conf} vx_font_conf_text)
set(vx_font_conf_inc "// Generated from platform/fonts/vimox-fonts.conf; do not edit.\nconstexpr char kConfigurationText[] = R\"vxfontconf(${vx_font_conf_text})vxfontconf\";\n")
file(CONFIGURE OUTPUT ${vx_font_generated}/vimox_fonts_conf.inc CONTENT "@vx_font_conf_inc@" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vx_font_conf})
# Where characters the chosen font lacks are looked for.
set(vx_fallback_conf ${CMAKE_CURRENT_LIST_DIR}/../../fonts/vimox-fallback-fonts.conf)
file(READ ${vx_fallback_conf} vx_fallback_conf_text)
set(vx_fallback_conf_inc "// Generated from platform/fonts/vimox-fallback-fonts.conf; do not edit.\nconstexpr char kFallbackConfigurationText[] = R\"vxfontconf(${vx_fallback_conf_text})vxfontconf\";\n")
file(CONFIGURE OUTPUT ${vx_font_generated}/vimox_fallback_fonts_conf.inc CONTENT "@vx_fallback_conf_inc@" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vx_fallback_conf})

# The font sources include the layer's internal headers (gdi/dc.h).
foreach(vx_font_source IN LISTS VX_FONT_SOURCES)
  set_property(SOURCE src/font/${vx_font_source} APPEND PROPERTY INCLUDE_DIRECTORIES
    ${CMAKE_CURRENT_LIST_DIR}/.. ${vx_font_generated})
endforeach()
