# Pictures, pixel maps, bitmaps, palettes and cursors. The PackBits codec
# is internal to the library, so its boundary test compiles it in.
vx_test(tulbgui_picture_tests
  SOURCES
    shared_picture_test.cpp
    metafile_picture_test.cpp
    pixel_map_test.cpp
    bitmap_test.cpp
    packbits_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/pictures/packbits.cpp
  DEPENDS tulbgui vxplatform vxhandle PNG::PNG ZLIB::ZLIB)

vx_fuzzer(tulbgui_picture_fuzzer
  SOURCES picture_fuzzer.cpp
  DEPENDS tulbgui vxplatform vxhandle
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/picture_corpus)
