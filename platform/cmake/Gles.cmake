# OpenGL ES 3.0 through EGL for the platform's GPU service (Mesa on Debian; its software
# renderer where there is no GPU).
pkg_check_modules(VT_GLES REQUIRED IMPORTED_TARGET egl glesv2)
target_link_libraries(vantir_engine PUBLIC PkgConfig::VT_GLES)
