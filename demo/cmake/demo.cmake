# The bundled demo game: ${CMAKE_BINARY_DIR}/demo/ holds links to the engine and to the E-mote
# player library (looked for beside the engine as invoked), the game's pack (compiled data and
# resources, built from demo/DemoGame.cpp by the fixture writers) and the files of demo/game/,
# so that the game folder is the folder of the executable as invoked.
set(VANTIR_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
file(GLOB VANTIR_DEMO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/game/*)
add_executable(vtdemo ${CMAKE_SOURCE_DIR}/demo/DemoGame.cpp)
target_compile_options(vtdemo PRIVATE ${VANTIR_WARNINGS})
target_link_libraries(vtdemo PRIVATE vantir_tools)
set_target_properties(vtdemo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
# The demo's E-mote character: its parts drawn by vtdemo, the file made by the vtemote tool from
# demo/character/character.json.
set(VANTIR_DEMO_CHARACTER ${CMAKE_BINARY_DIR}/demo-character)
add_custom_command(OUTPUT ${VANTIR_DEMO_CHARACTER}/chara.psb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTIR_DEMO_CHARACTER}
  COMMAND $<TARGET_FILE:vtdemo> --parts ${VANTIR_DEMO_CHARACTER}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/demo/character/character.json
    ${VANTIR_DEMO_CHARACTER}/
  COMMAND $<TARGET_FILE:vtemote> ${VANTIR_DEMO_CHARACTER}/character.json
    ${VANTIR_DEMO_CHARACTER}/chara.psb
  DEPENDS vtdemo vtemote ${CMAKE_SOURCE_DIR}/demo/character/character.json
  COMMENT "Demo game character"
  VERBATIM)
add_custom_command(OUTPUT ${VANTIR_DEMO_DIR}/demo.vpf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTIR_DEMO_DIR}
  COMMAND $<TARGET_FILE:vtdemo> ${VANTIR_DEMO_DIR}/demo.vpf ${VANTIR_DEMO_CHARACTER}/chara.psb
  DEPENDS vtdemo ${VANTIR_DEMO_CHARACTER}/chara.psb
  COMMENT "Demo game pack"
  VERBATIM)
add_custom_target(demo_game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTIR_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vantir> ${VANTIR_DEMO_DIR}/vantir
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vtemote_player>
    ${VANTIR_DEMO_DIR}/libvtemote.so
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTIR_DEMO_FILES} ${VANTIR_DEMO_DIR}/
  DEPENDS vantir vtemote_player ${VANTIR_DEMO_FILES} ${VANTIR_DEMO_DIR}/demo.vpf
  COMMENT "Demo game in ${VANTIR_DEMO_DIR}"
  VERBATIM)
foreach(test_target EngineTest DemoGameTest EmoteXvfbTest)
  if(TARGET ${test_target})
    add_dependencies(${test_target} demo_game)
  endif()
endforeach()
