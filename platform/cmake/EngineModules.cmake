# Back ends built as modules (libvt*.so) that the engine loads from its own folder on first use
# (PlatformModuleOpen). A module calls back into the program that loads it: every program that
# links the engine exports the platform layer's functions (Modules.list) to the modules, and
# builds the modules with it. A module lies beside the engine and the tests, and beside the
# benchmarks in bench/.
function(vantir_engine_module name)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    PREFIX "lib" OUTPUT_NAME ${name})
  add_dependencies(vantir_engine ${name})
  if(VANTIR_BENCH)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bench
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/bench/)
  endif()
endfunction()
target_link_options(vantir_engine INTERFACE
  "LINKER:--dynamic-list=${CMAKE_SOURCE_DIR}/platform/cmake/Modules.list")
