# The task-tray icon talks to the session D-Bus through sd-bus of libsystemd.
pkg_check_modules(VT_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(vantir_engine PUBLIC PkgConfig::VT_SYSTEMD)
