# Window shapes on X11 go through the X shape extension (platform/sdl/PlatformShapeX11.cpp).
pkg_check_modules(VT_X11 REQUIRED IMPORTED_TARGET x11 xext)
target_link_libraries(vantir_engine PUBLIC PkgConfig::VT_X11)
