# OpenGL ES 3.0 through EGL for the platform's GPU service (Mesa on Debian; its software
# renderer where there is no GPU). Only the headers are used: the service loads libEGL and
# libGLESv2 at run time, so the engine starts (and draws with its CPU) without them.
pkg_check_modules(VT_GLES REQUIRED IMPORTED_TARGET egl glesv2)
target_include_directories(vantir_engine SYSTEM PUBLIC ${VT_GLES_INCLUDE_DIRS})
target_compile_options(vantir_engine PUBLIC ${VT_GLES_CFLAGS_OTHER})
