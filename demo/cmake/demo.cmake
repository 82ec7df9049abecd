# The bundled demo game: ${CMAKE_BINARY_DIR}/demo/ holds a link to the engine, the game's pack
# (compiled data and resources, built from demo/DemoGame.cpp by the fixture writers) and the
# files of demo/game/, so that the game folder is the folder of the executable as invoked.
set(VANTIR_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
file(GLOB VANTIR_DEMO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/game/*)
add_executable(vtdemo ${CMAKE_SOURCE_DIR}/demo/DemoGame.cpp)
target_compile_options(vtdemo PRIVATE ${VANTIR_WARNINGS})
target_link_libraries(vtdemo PRIVATE vantir_tools)
set_target_properties(vtdemo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(OUTPUT ${VANTIR_DEMO_DIR}/demo.vpf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTIR_DEMO_DIR}
  COMMAND $<TARGET_FILE:vtdemo> ${VANTIR_DEMO_DIR}/demo.vpf
  DEPENDS vtdemo
  COMMENT "Demo game pack"
  VERBATIM)
add_custom_target(demo_game ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTIR_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vantir> ${VANTIR_DEMO_DIR}/vantir
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTIR_DEMO_FILES} ${VANTIR_DEMO_DIR}/
  DEPENDS vantir ${VANTIR_DEMO_FILES} ${VANTIR_DEMO_DIR}/demo.vpf
  COMMENT "Demo game in ${VANTIR_DEMO_DIR}"
  VERBATIM)
foreach(test_target EngineTest DemoGameTest)
  if(TARGET ${test_target})
    add_dependencies(${test_target} demo_game)
  endif()
endforeach()
