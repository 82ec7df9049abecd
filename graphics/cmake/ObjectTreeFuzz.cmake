# Fuzz builds: instrument the object tree for coverage so that the path fuzz target can steer
# into the joiner's and the walker's branches (the engine library is otherwise built without
# coverage feedback).
if(VANTIR_FUZZ)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/graphics/ObjectTree.cpp
    PROPERTIES COMPILE_OPTIONS "-fsanitize=fuzzer-no-link")
endif()
