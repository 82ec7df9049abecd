# The bundled demo game: ${CMAKE_BINARY_DIR}/demo/ holds a link to the engine and the game's
# files, so that the game folder is the folder of the executable as invoked.
set(VANTIR_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
file(GLOB VANTIR_DEMO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/game/*)
add_custom_target(demo_game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTIR_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vantir> ${VANTIR_DEMO_DIR}/vantir
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTIR_DEMO_FILES} ${VANTIR_DEMO_DIR}/
  DEPENDS vantir ${VANTIR_DEMO_FILES}
  COMMENT "Demo game in ${VANTIR_DEMO_DIR}"
  VERBATIM)
if(TARGET EngineTest)
  add_dependencies(EngineTest demo_game)
endif()
