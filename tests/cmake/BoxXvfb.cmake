# The message-box tests answer boxes on an X server of their own through the XTest extension.
if(VANTIR_TESTS AND TARGET BoxXvfbTest)
  pkg_check_modules(VT_XTST_TEST REQUIRED IMPORTED_TARGET x11 xtst)
  target_link_libraries(BoxXvfbTest PRIVATE PkgConfig::VT_XTST_TEST)
  add_dependencies(BoxXvfbTest vantir demo_game)
endif()
