# The blend outside check composes the same images with pixman.
if(VANTIR_TESTS AND TARGET BlendPixmanTest)
  pkg_check_modules(VT_PIXMAN_TEST REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(BlendPixmanTest PRIVATE PkgConfig::VT_PIXMAN_TEST)
endif()
