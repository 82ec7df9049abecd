# The task-tray icon talks to the session D-Bus through sd-bus of libsystemd
# (platform/dbus/PlatformTrayDbus.cpp). It is built as the module libvttray.so beside the
# engine, which loads it when the icon is first shown (platform/dbus/PlatformTrayModule.cpp).
pkg_check_modules(VT_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
add_library(vttray MODULE ${CMAKE_SOURCE_DIR}/platform/dbus/PlatformTrayDbus.cpp)
target_include_directories(vttray PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(vttray PRIVATE ${VANTIR_WARNINGS})
target_link_libraries(vttray PRIVATE PkgConfig::VT_SYSTEMD Threads::Threads)
vantir_engine_module(vttray)
# The tray test plays the tray host on a bus of its own through sd-bus.
if(TARGET TrayTest)
  target_link_libraries(TrayTest PRIVATE PkgConfig::VT_SYSTEMD)
endif()
