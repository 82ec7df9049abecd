# The movie player decodes through FFmpeg's libraries (platform/sdl/PlatformMovieFfmpeg.cpp). It
# is built as the module libvtmovie.so beside the engine, which loads it when a movie first
# opens (platform/sdl/PlatformMovieModule.cpp): a game without movies never loads FFmpeg.
pkg_check_modules(VT_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale
  libswresample)
add_library(vtmovie MODULE ${CMAKE_SOURCE_DIR}/platform/sdl/PlatformMovieFfmpeg.cpp)
target_include_directories(vtmovie PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(vtmovie PRIVATE ${VANTIR_WARNINGS})
target_link_libraries(vtmovie PRIVATE PkgConfig::VT_FFMPEG Threads::Threads)
vantir_engine_module(vtmovie)
