# The image-operation benchmark measures pixman's separable convolution of the same resize.
if(VANTIR_BENCH AND TARGET LayerEditBench)
  pkg_check_modules(VT_PIXMAN_EDIT_BENCH REQUIRED IMPORTED_TARGET pixman-1)
  target_link_libraries(LayerEditBench PRIVATE PkgConfig::VT_PIXMAN_EDIT_BENCH)
  target_compile_definitions(LayerEditBench PRIVATE VANTIR_LAYEREDIT_PIXMAN)
endif()
