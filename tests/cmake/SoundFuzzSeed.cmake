# The sound-file fuzz target encodes its own Ogg Vorbis seed with libvorbisenc at start.
if(VANTIR_FUZZ AND TARGET SoundFileFuzz)
  pkg_check_modules(VT_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
  target_link_libraries(SoundFileFuzz PRIVATE PkgConfig::VT_VORBISENC)
endif()
