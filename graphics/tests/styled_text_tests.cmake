vx_test(tulbgui_styled_text_tests
  SOURCES
    styled_text_test.cpp
  DEPENDS tulbgui vxplatform)

vx_fuzzer(tulbgui_styled_text_fuzzer
  SOURCES styled_text_fuzzer.cpp
  DEPENDS tulbgui vxplatform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/styled_text_corpus)
