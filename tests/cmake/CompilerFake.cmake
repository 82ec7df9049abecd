# The tests' script compiler: speaks the compiler bridge's protocol in the ways a broken tool
# would (tests/compiler/FakeCompiler.cpp); built as tests/compiler/VTCom. The bridge and appended
# data tests also run the engine, the compiler stand-in and the append tool.
if(VANTIR_TESTS)
  add_executable(vtcom_fake ${CMAKE_SOURCE_DIR}/tests/compiler/FakeCompiler.cpp)
  target_compile_options(vtcom_fake PRIVATE ${VANTIR_WARNINGS})
  target_link_libraries(vtcom_fake PRIVATE vantir_tools)
  set_target_properties(vtcom_fake PROPERTIES OUTPUT_NAME VTCom
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/compiler)
  foreach(test_target CompilerBridgeTest ExeAppendedTest ScreenSaverTest)
    if(TARGET ${test_target})
      add_dependencies(${test_target} vtcom_fake vtcom vtappend vantir demo_game)
    endif()
  endforeach()
endif()
