// A "libEGL.so.1" that cannot be loaded: it needs a symbol that nothing defines, so the dynamic
// loader refuses it (at start for a program linked against it, at dlopen otherwise).
extern "C" int vantir_test_symbol_nobody_defines;
extern "C" __attribute__((visibility("default"))) int* eglGetProcAddress() {
  return &vantir_test_symbol_nobody_defines;
}
