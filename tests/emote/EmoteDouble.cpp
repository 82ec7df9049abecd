// A stand-in for the E-mote player library: every entry the engine takes, recording the order of
// the calls ("number" or "number:argument") for the tests, with answers the tests set.
#include <cstdint>
#include <cstdio>
#include <string>

namespace {
std::string gLog;
uint32_t gAnimating, gPlaying;
int gDevice, gPlayer;

void Note(const char* entry) {
  if (!gLog.empty()) gLog += ',';
  gLog += entry;
}
}  // namespace

#define VT_EXPORT extern "C" __attribute__((visibility("default")))

VT_EXPORT const char* vtemote_test_log() { return gLog.c_str(); }
VT_EXPORT void vtemote_test_reset() { gLog.clear(); }
VT_EXPORT void vtemote_test_answers(uint32_t animating, uint32_t playing) {
  gAnimating = animating;
  gPlaying = playing;
}

VT_EXPORT void* vtemote_2(void* const*) { Note("2"); return &gDevice; }
VT_EXPORT void vtemote_3(const uint8_t*, uint32_t, void (*)(uint8_t*, int32_t)) { Note("3"); }
VT_EXPORT void vtemote_102(void*) { Note("102"); }
VT_EXPORT void vtemote_121(void*, int32_t) { Note("121"); }
VT_EXPORT void vtemote_119(void*, const uint8_t*, uint32_t, void** p) { Note("119"); *p = &gPlayer; }
VT_EXPORT void vtemote_202(void*) { Note("202"); }
VT_EXPORT void vtemote_205(void*) { Note("205"); }
VT_EXPORT void vtemote_208(void*, uint8_t) { Note("208"); }
VT_EXPORT void vtemote_212(void*, int32_t) { Note("212"); }
VT_EXPORT void vtemote_214(void*, float) { Note("214"); }
VT_EXPORT void vtemote_216(void*, float) { Note("216"); }
VT_EXPORT void vtemote_218(void*, float) { Note("218"); }
VT_EXPORT void vtemote_220(void*, float, int32_t, int32_t, int32_t) { Note("220"); }
VT_EXPORT void vtemote_222(void*, float, int32_t, int32_t) { Note("222"); }
VT_EXPORT void vtemote_224(void*, float, int32_t, int32_t) { Note("224"); }
VT_EXPORT void vtemote_226(void*, uint32_t, int32_t, int32_t) { Note("226"); }
VT_EXPORT int32_t vtemote_228(void*) { Note("228"); return 0; }
VT_EXPORT const char* vtemote_229(void*, int32_t) { Note("229"); return ""; }
VT_EXPORT void vtemote_233(void*, const char*, float, float, int32_t) { Note("233"); }
VT_EXPORT float vtemote_234(void*, const char*) { Note("234"); return 0.0f; }
VT_EXPORT void vtemote_235(void*, float, float, float, float, float) { Note("235"); }
VT_EXPORT void vtemote_236(void*) { Note("236"); }
VT_EXPORT uint32_t vtemote_244(void*, const char*) { Note("244"); return 0; }
VT_EXPORT void vtemote_245(void*, const char*, int32_t) { Note("245"); }
VT_EXPORT uint32_t vtemote_246(void*, const char* name) {
  Note((std::string("246:") + name).c_str());
  return gPlaying;
}
VT_EXPORT void vtemote_247(void*, const char*) { Note("247"); }
VT_EXPORT void vtemote_248(void*, const char*, float, float, int32_t, uint8_t) { Note("248"); }
VT_EXPORT void vtemote_251(void*, const char*, float, int32_t) { Note("251"); }
VT_EXPORT uint32_t vtemote_252(void*) { Note("252"); return 0; }
VT_EXPORT void vtemote_253(void*) { Note("253"); }
#ifndef VTEMOTE_WITHOUT_ADVANCE
VT_EXPORT void vtemote_254(void*, float frames) {
  char text[32];
  std::snprintf(text, sizeof text, "254:%.2f", static_cast<double>(frames));
  Note(text);
}
#endif
VT_EXPORT uint32_t vtemote_255(void*) { Note("255"); return gAnimating; }
VT_EXPORT void vtemote_256(void*) { Note("256"); }
