# The scaler benchmark measures pixman's bilinear scaling of the same picture as its peer.
if(VANTIR_BENCH AND TARGET ScaleBench)
  pkg_check_modules(VT_PIXMAN_SCALE_BENCH REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(ScaleBench PRIVATE PkgConfig::VT_PIXMAN_SCALE_BENCH)
endif()
