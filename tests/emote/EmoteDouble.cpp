// A stand-in for the E-mote player library: every entry the engine takes, recording the order of
// the calls ("number" or "number:arguments") for the tests, with answers the tests set. Each
// player keeps its parameters, state, variables and timelines; drawing (256) fills the current
// render target with the parameters as colour (red, green, blue = parameters 1, 2, 3), so a
// test can see which player drew where and with what.
#include <GLES3/gl3.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One record per handle that 119 gives out. The parameters start at 1.0, so a player drawn before
// 214, 216 or 218 is called clears to white.
struct Player {
  float params[3] = {1.0f, 1.0f, 1.0f};
  int state = 1;
  std::map<std::string, float> variables;
  // 228 and 229 report this list, so index i is the i-th distinct name passed to 233. Setting a
  // name again changes its value but neither moves nor repeats it here.
  std::vector<std::string> order;  // variable names in the order they were first set
  std::set<std::string> timelines;
};

// Comma-joined call entries. Only vtemote_test_reset empties it.
std::string gLog;
// The answers of 255, and the fallback answer of 246, as last given to vtemote_test_answers. Being
// globals, both are zero until then.
uint32_t gAnimating, gPlaying;
// Only its address is used: 2 returns it, which gives a non-null device handle.
int gDevice;
int gCreateFailures;
// Holds every player created. A player deleted through 202 leaves a null slot rather than being
// erased.
std::vector<Player*> gPlayers;
// Creations that gave a handle, minus deletions of non-null handles.
int gLive;

// Players the engine never deleted go with the library.
struct PlayersAtUnload {
  // Deleting the null slots left by 202 does nothing, so no player is freed twice.
  ~PlayersAtUnload() {
    for (Player* p : gPlayers) delete p;
    gPlayers.clear();
  }
} gPlayersAtUnload;

// The comma goes only between entries: logging "2" and then "119" gives "2,119".
void Note(const std::string& entry) {
  if (!gLog.empty()) gLog += ',';
  gLog += entry;
}

// Formats one double into at most 63 characters. For example, F("214:%.3f", 0.5) gives
// "214:0.500".
std::string F(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// There is no check. Entries that take a player dereference it, except 202 and 246, which test for
// null first.
Player* P(void* p) { return static_cast<Player*>(p); }

}  // namespace

#define VT_EXPORT extern "C" __attribute__((visibility("default")))

VT_EXPORT const char* vtemote_test_log() { return gLog.c_str(); }
VT_EXPORT void vtemote_test_reset() { gLog.clear(); }
VT_EXPORT void vtemote_test_answers(uint32_t animating, uint32_t playing) {
  gAnimating = animating;
  gPlaying = playing;
}
// The next `count` player creations give no handle.
VT_EXPORT void vtemote_test_fail_create(int count) { gCreateFailures = count; }
// Players created and not yet deleted.
VT_EXPORT int vtemote_test_live_players() { return gLive; }
// A player's variable (NaN-free: -1000 when it has none).
VT_EXPORT float vtemote_test_variable(void* player, const char* name) {
  auto it = P(player)->variables.find(name);
  return it == P(player)->variables.end() ? -1000.0f : it->second;
}
VT_EXPORT float vtemote_test_param(void* player, int which) { return P(player)->params[which]; }
VT_EXPORT int vtemote_test_timeline(void* player, const char* name) {
  return P(player)->timelines.count(name) ? 1 : 0;
}

VT_EXPORT void* vtemote_2(void* const*) {
  Note("2");
  return &gDevice;
}
VT_EXPORT void vtemote_3(const uint8_t*, uint32_t, void (*)(uint8_t*, int32_t)) { Note("3"); }
VT_EXPORT void vtemote_102(void*) { Note("102"); }
VT_EXPORT void vtemote_121(void*, int32_t) { Note("121"); }
// A refused creation still logs "119" and hands back null, and gLive does not count it.
VT_EXPORT void vtemote_119(void*, const uint8_t*, uint32_t, void** p) {
  Note("119");
  if (gCreateFailures > 0) {
    --gCreateFailures;
    *p = nullptr;
    return;
  }
  Player* player = new Player;
  gPlayers.push_back(player);
  ++gLive;
  *p = player;
}
// A null handle is logged and nothing more, so gLive drops only for real players.
VT_EXPORT void vtemote_202(void* p) {
  Note("202");
  if (!p) return;
  for (Player*& q : gPlayers)
    if (q == p) q = nullptr;
  delete P(p);
  --gLive;
}
VT_EXPORT void vtemote_205(void*) { Note("205"); }
// The byte is widened before it is logged, so state 2 logs "208:2".
VT_EXPORT void vtemote_208(void* p, uint8_t state) {
  Note("208:" + std::to_string(state));
  P(p)->state = state;
}
VT_EXPORT void vtemote_212(void*, int32_t play) { Note("212:" + std::to_string(play)); }
// 214 sets red (params[0]), 218 sets green (params[1]) and 216 sets blue (params[2]). The channel
// order therefore differs from the number order.
VT_EXPORT void vtemote_214(void* p, float v) {
  Note(F("214:%.3f", v));
  P(p)->params[0] = v;
}
VT_EXPORT void vtemote_216(void* p, float v) {
  Note(F("216:%.3f", v));
  P(p)->params[2] = v;
}
VT_EXPORT void vtemote_218(void* p, float v) {
  Note(F("218:%.3f", v));
  P(p)->params[1] = v;
}
VT_EXPORT void vtemote_220(void*, float, int32_t, int32_t, int32_t) { Note("220"); }
VT_EXPORT void vtemote_222(void*, float, int32_t, int32_t) { Note("222"); }
VT_EXPORT void vtemote_224(void*, float, int32_t, int32_t) { Note("224"); }
// The colour is written as eight hex digits, so 0xFF0000 logs "226:00ff0000".
VT_EXPORT void vtemote_226(void*, uint32_t rgba, int32_t, int32_t) {
  char text[32];
  std::snprintf(text, sizeof text, "226:%08x", rgba);
  Note(text);
}
VT_EXPORT int32_t vtemote_228(void* p) {
  Note("228");
  return static_cast<int32_t>(P(p)->order.size());
}
// An index outside the list gives an empty string instead of failing.
VT_EXPORT const char* vtemote_229(void* p, int32_t index) {
  Note("229");
  if (index < 0 || index >= static_cast<int32_t>(P(p)->order.size())) return "";
  return P(p)->order[static_cast<size_t>(index)].c_str();
}
VT_EXPORT void vtemote_233(void* p, const char* name, float value, float frames, int32_t) {
  Note(std::string("233:") + name + F("=%.3f", value) + F("@%.2f", frames));
  if (!P(p)->variables.count(name)) P(p)->order.push_back(name);
  P(p)->variables[name] = value;
}
// A name never set reads 0 here, whereas vtemote_test_variable gives -1000.
VT_EXPORT float vtemote_234(void* p, const char* name) {
  Note("234");
  auto it = P(p)->variables.find(name);
  return it == P(p)->variables.end() ? 0.0f : it->second;
}
VT_EXPORT void vtemote_235(void*, float, float, float, float, float) { Note("235"); }
VT_EXPORT void vtemote_236(void*) { Note("236"); }
VT_EXPORT uint32_t vtemote_244(void*, const char* name) {
  Note(std::string("244:") + name);
  return 0;
}
VT_EXPORT void vtemote_245(void* p, const char* name, int32_t flag) {
  Note(std::string("245:") + name + ":" + std::to_string(flag));
  P(p)->timelines.insert(name);
}
// A timeline added by 245 and not removed by 247 or 251 answers 1. An empty name, a null player or
// an unknown timeline falls back to the answer set by vtemote_test_answers.
VT_EXPORT uint32_t vtemote_246(void* p, const char* name) {
  Note(std::string("246:") + name);
  if (name[0] && p && P(p)->timelines.count(name)) return 1;
  return gPlaying;
}
VT_EXPORT void vtemote_247(void* p, const char* name) {
  Note(std::string("247:") + name);
  P(p)->timelines.erase(name);
}
VT_EXPORT void vtemote_248(void*, const char* name, float v, float frames, int32_t, uint8_t) {
  Note(std::string("248:") + name + F(":%.2f", v) + F("@%.2f", frames));
}
VT_EXPORT void vtemote_251(void* p, const char* name, float frames, int32_t) {
  Note(std::string("251:") + name + F("@%.2f", frames));
  P(p)->timelines.erase(name);
}
VT_EXPORT uint32_t vtemote_252(void*) {
  Note("252");
  return 0;
}
VT_EXPORT void vtemote_253(void*) { Note("253"); }
#ifndef VTEMOTE_WITHOUT_ADVANCE
// When VTEMOTE_WITHOUT_ADVANCE is defined, the library exports no 254.
VT_EXPORT void vtemote_254(void*, float frames) { Note(F("254:%.2f", frames)); }
#endif
VT_EXPORT uint32_t vtemote_255(void*) {
  Note("255");
  return gAnimating;
}
// Clears whatever colour buffer is bound to the player's red, green and blue parameters at full
// alpha.
VT_EXPORT void vtemote_256(void* p) {
  Note("256");
  const Player* player = P(p);
  glClearColor(player->params[0], player->params[1], player->params[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}
