# The include-layer check over the source tree, and its own test against planted includes.
if(VANTIR_TESTS)
  add_test(NAME LayerCheck.IncludesPointDown
           COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/layer-check-test ${CMAKE_SOURCE_DIR})
endif()
