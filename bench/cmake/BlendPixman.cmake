# The blend benchmark measures pixman's OVER on the same rows as its peer.
if(VANTIR_BENCH AND TARGET BlendBench)
  pkg_check_modules(VT_PIXMAN_BENCH REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(BlendBench PRIVATE PkgConfig::VT_PIXMAN_BENCH)
endif()
