# Fuzz builds: the image decoders carry coverage instrumentation, so that libFuzzer's mutations
# are guided by the decoder code they reach (the targets themselves are built with -fsanitize=fuzzer).
if(VANTIR_FUZZ)
  file(GLOB VANTIR_IMAGE_FUZZED CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/graphics/Image*.cpp ${CMAKE_SOURCE_DIR}/graphics/Gif*.cpp
    ${CMAKE_SOURCE_DIR}/graphics/FrameBank*.cpp)
  set_property(SOURCE ${VANTIR_IMAGE_FUZZED} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()
