# Test doubles of the E-mote player library: a complete libvtemote.so and one that lacks an
# entry, each in a folder of its own (the engine looks for the library beside the executable).
if(VANTIR_TESTS)
  foreach(kind full partial)
    add_library(vtemote_${kind} SHARED ${CMAKE_SOURCE_DIR}/tests/emote/EmoteDouble.cpp)
    set_target_properties(vtemote_${kind} PROPERTIES OUTPUT_NAME vtemote
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/emote/${kind})
    target_compile_options(vtemote_${kind} PRIVATE ${VANTIR_WARNINGS})
    # Its drawing fills the engine's current render target through OpenGL ES.
    target_link_libraries(vtemote_${kind} PRIVATE PkgConfig::VT_GLES)
  endforeach()
  target_compile_definitions(vtemote_partial PRIVATE VTEMOTE_WITHOUT_ADVANCE=1)
  if(TARGET EmoteTest)
    add_dependencies(EmoteTest vtemote_full vtemote_partial)
  endif()
  foreach(test EmoteCharacterTest GpuFallbackTest GpuXvfbTest SettingsTest)
    if(TARGET ${test})
      add_dependencies(${test} vtemote_full)
    endif()
  endforeach()
endif()
