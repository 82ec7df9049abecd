# Fuzz builds: instrument the engine and the tools for coverage too, so that the fuzz targets are
# guided by what happens inside the readers rather than only inside the targets' own code.
if(VANTIR_FUZZ)
  target_compile_options(vantir_engine PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(vantir_tools PRIVATE -fsanitize=fuzzer-no-link)
endif()
