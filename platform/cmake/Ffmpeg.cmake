# The movie player decodes through FFmpeg's libraries (platform/sdl/PlatformMovieFfmpeg.cpp).
pkg_check_modules(VT_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale
  libswresample)
target_link_libraries(vantir_engine PUBLIC PkgConfig::VT_FFMPEG)
