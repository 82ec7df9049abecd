# The E-mote player library: libvtemote.so beside the engine (the engine opens it from its own
# folder), built from the character code (a static library the tool, the tests and the fuzz
# target share) and the library's entries. Only OpenGL ES, EGL and libpng: no engine code.
pkg_check_modules(VT_EMOTE_DEPS REQUIRED IMPORTED_TARGET libpng egl glesv2)
add_library(vtemote_character STATIC ${CMAKE_SOURCE_DIR}/emote/EmoteCharacter.cpp
  ${CMAKE_SOURCE_DIR}/emote/EmoteDescription.cpp)
target_include_directories(vtemote_character PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(vtemote_character PRIVATE ${VANTIR_WARNINGS})
target_link_libraries(vtemote_character PUBLIC PkgConfig::VT_EMOTE_DEPS)

add_library(vtemote_player SHARED ${CMAKE_SOURCE_DIR}/emote/EmoteLibrary.cpp)
set_target_properties(vtemote_player PROPERTIES OUTPUT_NAME vtemote
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)
target_compile_options(vtemote_player PRIVATE ${VANTIR_WARNINGS})
target_link_libraries(vtemote_player PRIVATE vtemote_character)
add_dependencies(vantir vtemote_player)

# The JSON description of the `vtemote` tool (header-only nlohmann-json).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(vtemote_character PRIVATE nlohmann_json::nlohmann_json)
foreach(target vtemote EmotePlayerTest EmoteXvfbTest EmoteLoadFuzz)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE vtemote_character)
  endif()
endforeach()
foreach(target EmotePlayerTest EmoteXvfbTest)
  if(TARGET ${target})
    add_dependencies(${target} vtemote_player vtemote)
  endif()
endforeach()
if(VANTIR_FUZZ)
  target_compile_options(vtemote_character PRIVATE -fsanitize=fuzzer-no-link)
endif()
