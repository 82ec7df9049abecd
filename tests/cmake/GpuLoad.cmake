# A libEGL.so.1 that fails to load, in a folder of its own: the GPU loading test starts the
# engine with that folder first on the library path.
if(VANTIR_TESTS)
  add_library(vt_broken_egl SHARED ${CMAKE_SOURCE_DIR}/tests/egl/BrokenEgl.cpp)
  set_target_properties(vt_broken_egl PROPERTIES OUTPUT_NAME EGL PREFIX "lib" SUFFIX ".so.1"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/egl/broken)
  if(TARGET GpuLoadTest)
    add_dependencies(GpuLoadTest vt_broken_egl vantir)
  endif()
endif()
