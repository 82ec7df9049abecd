# The message-box tests answer boxes on an X server of their own through the XTest extension.
if(VANTIR_TESTS AND TARGET BoxXvfbTest)
  pkg_check_modules(VT_XTST_TEST REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(BoxXvfbTest PRIVATE PkgConfig::VT_XTST_TEST)
  add_dependencies(BoxXvfbTest vantir demo_game)
endif()
# The box tests press keys and click as a person would, on windows other processes map and place;
# they run on their own (RUN_SERIAL), not beside dozens of other test programs, so that a box
# shown late on a loaded machine is not taken for a box that never came.
if(VANTIR_TESTS AND TARGET BoxXvfbTest)
  set(box_serial_script ${CMAKE_BINARY_DIR}/tests/BoxXvfbSerial.cmake)
  file(WRITE ${box_serial_script}
    "if(BoxXvfbTest_TESTS)\n"
    "  set_tests_properties(\${BoxXvfbTest_TESTS} PROPERTIES RUN_SERIAL TRUE)\n"
    "endif()\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${box_serial_script})
endif()
