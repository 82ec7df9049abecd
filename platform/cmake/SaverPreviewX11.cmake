# The screen-saver preview places its window inside another program's X11 window (Xlib).
pkg_check_modules(VT_X11_SAVER REQUIRED IMPORTED_TARGET x11)
target_link_libraries(vantir_engine PUBLIC PkgConfig::VT_X11_SAVER)
