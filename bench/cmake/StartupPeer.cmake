# The start-up benchmark's peer: a C program that opens an SDL window and ends.
if(VANTIR_BENCH AND TARGET StartupBench)
  add_executable(SdlWindowPeer ${CMAKE_SOURCE_DIR}/bench/peer/SdlWindowPeer.c)
  target_link_libraries(SdlWindowPeer PRIVATE PkgConfig::VT_DEPS)
  set_target_properties(SdlWindowPeer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(StartupBench SdlWindowPeer vantir)
endif()
