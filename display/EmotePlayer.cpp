// E-mote characters: the players of graphics objects, their table, the PSB path of image
// loading, the drawing steps, the rebuild after a device loss and script commands 12 and 13.
// Nothing reaches the library while it is not loaded; no script error is raised here.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Error.h"
#include "core/ObjectTree.h"
#include "display/Emote.h"
#include "graphics/Blend.h"
#include "graphics/ImageDecode.h"
#include "graphics/Layer.h"
#include "platform/PlatformText.h"
#include "script/CmdArgs.h"
#include "script/ScriptData.h"
#include "script/Var.h"

namespace {

// "EmotePlayerがすでに読み込まれています."
const char kTextAlreadyLoaded[] =
    "EmotePlayer\x82\xaa\x82\xb7\x82\xc5\x82\xc9\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4"
    "\x82\xa2\x82\xdc\x82\xb7.";
// "EmotePlayer読み込みに失敗しました."
const char kTextLoadFailed[] =
    "EmotePlayer\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82"
    "\xbd.";
// "EmotePlayer最大読込数をオーバーしました."
const char kTextTableFull[] =
    "EmotePlayer\x8d\xc5\x91\xe5\x93\xc7\x8d\x9e\x90\x94\x82\xf0\x83I\x81[\x83o\x81[\x82\xb5\x82"
    "\xdc\x82\xb5\x82\xbd.";
// "E-mote 読込に失敗しました. = %s"
const char kTextPsbFailed[] =
    "E-mote \x93\xc7\x8d\x9e\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd. = %s";
// "[Load_PSB] Load Error."
const char kTextPsbLoadError[] = "[Load_PSB] Load Error.";
// The pair separator "￡" in Shift-JIS.
const char kPound[] = "\x81\x92";
constexpr size_t kVariablesBytes = 4096;
constexpr size_t kPairTable = 256;

// Converts milliseconds to the library's frames at 60 per second: 500 ms gives 30 frames, 1000 ms
// gives 60.
float Frames(double milliseconds) { return static_cast<float>(milliseconds * 0.06); }

// A null name becomes the empty string, so the conversion always receives a string and the library
// always gets a name.
std::string Utf8(const char* sjis) { return PlatformCp932ToUtf8(sjis ? sjis : ""); }

// The guard before every library call on an object's player: the library is loaded, the object
// exists and it holds a player handle.
bool Live(const LayerImage* m) { return EmoteAvailable && m && m->emotePlayer; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Index 1 goes to playerParam2 (entry 218) and index 2 to playerParam3 (entry 216); any other
// index calls nothing.
void ParamCall(void* player, int32_t which, float value) {
  if (which == 0) EmoteEntries.playerParam1(player, value);
  if (which == 1) EmoteEntries.playerParam2(player, value);
  if (which == 2) EmoteEntries.playerParam3(player, value);
}

// Returns the first slot showing `m`; a null object never matches, so null or untracked objects
// give null.
EmotePlayerSlot* SlotOf(const LayerImage* m) {
  for (EmotePlayerSlot& s : EmotePlayerTable)
    if (s.layer == m && m) return &s;
  return nullptr;
}

// The timelines and variables kept by a rebuild, applied to the object's new player.
void ReapplyTimelines(LayerImage* m) {
  // The text is swapped into a local first, so the object's buffer is left empty and the parse
  // reads a copy the object no longer owns.
  if (!m->emoteVariables.empty()) {
    std::string text;
    text.swap(m->emoteVariables);
    EmoteVariablesFromString(m, text.c_str());
  }
  if (!m->emoteTimeline.empty()) {
    // Copied because EmoteTimelineStart rewrites m->emoteTimeline from the name it is given.
    const std::string name = m->emoteTimeline;
    EmoteTimelineStart(m, name.c_str());
  }
  if (!m->emoteTimedTimeline.empty()) {
    const std::string name = m->emoteTimedTimeline;
    const float ratio = m->emoteTimedRatio;
    // Ending the timed timeline clears the kept name, so the name and ratio are restored from the
    // locals right after.
    EmoteTimedTimelineEnd(m, name.c_str(), 0.0);
    m->emoteTimedTimeline = name;
    m->emoteTimedRatio = ratio;
    const std::string u = Utf8(name.c_str());
    // Restarted in mode 3 and moved from 0 to the kept ratio over 0 frames, so it jumps straight
    // to where it was instead of easing like EmoteTimedTimelineStart.
    EmoteEntries.timelineStart(m->emotePlayer, u.c_str(), 3);
    EmoteEntries.timeline248(m->emotePlayer, u.c_str(), 0.0f, 0.0f, 0, 0);
    EmoteEntries.timeline248(m->emotePlayer, u.c_str(), ratio, 0.0f, 0, 0);
  }
}

// Fits EmoteRelease to the release hook that EmoteInstall sets on LayerHooks.
void ReleaseHook(LayerImage* m) { EmoteRelease(m); }

}  // namespace

int32_t EmotePlayerRegister(LayerImage* m, const uint8_t* data, uint32_t length) {
  // Every failure returns 1; only a player placed in a slot returns 0.
  if (!EmoteAvailable || !m) return 1;
  if (m->emotePlayer) {
    ErrorBox("", "%s", kTextAlreadyLoaded);
    return 1;
  }
  void* player = nullptr;
  EmoteEntries.playerCreate(EmoteDevice, data, length, &player);
  if (!player) {
    ErrorBox("", "%s", kTextLoadFailed);
    return 1;
  }
  // Stored before the slot search, so with a full table the object keeps its player, but no slot
  // advances it.
  m->emotePlayer = player;
  for (EmotePlayerSlot& s : EmotePlayerTable) {
    if (s.layer) continue;
    // A free slot is one without a layer; its pending time starts at 0.
    s = EmotePlayerSlot{m, player, 0.0f};
    return 0;
  }
  ErrorBox("", "%s", kTextTableFull);
  return 1;
}

int32_t EmotePsbLoad(LayerImage* m, const uint8_t* bytes, size_t size, const char* fileName) {
  // Without the library this counts as success (0), so image loading goes on with the object left
  // plain.
  if (!EmoteAvailable || !m) return 0;
  // Any earlier player goes first; this also returns the object to kind 1 and clears its slots, so
  // the "already loaded" check in registration does not fire.
  EmoteRelease(m);
  // The library takes a 32-bit length, so larger data is refused rather than cut short.
  if (!bytes || size == 0 || size > 0xFFFFFFFFu) {
    ErrorBox("", "%s", kTextPsbLoadError);
    return -1;
  }
  // Drawn by its player only while the device draws the tree; with CPU drawing (no device, or a
  // fallback) the object stays plain and shows its placeholder image.
  m->kind = LayerRenderFlags.d3dLayerMode ? 2 : 0;
  m->dataFileName = fileName ? fileName : "";
  // Saturation is capped at 256 and set before psbPrepare runs with PixelRowSaturation as its row
  // callback.
  SaturationLevel = static_cast<int32_t>(m->saturation > 256 ? 256 : m->saturation);
  EmoteEntries.psbPrepare(bytes, static_cast<uint32_t>(size), PixelRowSaturation);
  if (EmotePlayerRegister(m, bytes, static_cast<uint32_t>(size)) != 0) {
    ErrorBox("", kTextPsbFailed, fileName ? fileName : "");
    return -1;
  }
  // Started only once registration succeeded.
  EmoteEntries.playerStart(m->emotePlayer);
  return 0;
}

void EmotePlayerSetParam(LayerImage* m, int32_t which, float value) {
  if (!Live(m) || which < 0 || which > 2) return;
  // Kept in the object so that EmoteObjectReapply can give the value to a new player after a
  // rebuild; indices outside 0..2 were rejected above.
  m->emoteParams[which] = value;
  ParamCall(m->emotePlayer, which, value);
}

void EmoteLayerSetParam(LayerImage* m, int32_t which, float value) {
  // Only tracked objects take it, with the value clamped: 1.5 becomes 1 and -0.2 becomes 0.
  if (SlotOf(m)) EmotePlayerSetParam(m, which, Clamp01(value));
}

void EmoteAllSetParam(int32_t which, float value) {
  for (EmotePlayerSlot& s : EmotePlayerTable)
    if (s.layer) EmotePlayerSetParam(static_cast<LayerImage*>(s.layer), which, Clamp01(value));
}

void EmoteSetState(LayerImage* m, uint8_t state) {
  if (!Live(m)) return;
  // Kept for EmoteObjectReapply.
  m->emoteState = state;
  EmoteEntries.playerSetState(m->emotePlayer, state);
}

void EmoteReapplyState(LayerImage* m, uint8_t state) {
  if (SlotOf(m)) EmoteSetState(m, state);
}

void EmoteTimelineStart(LayerImage* m, const char* name) {
  if (!Live(m) || !name) return;
  // The Shift-JIS name is kept for a rebuild; the library gets it in UTF-8 with mode 1.
  m->emoteTimeline = name;
  EmoteEntries.timelineStart(m->emotePlayer, Utf8(name).c_str(), 1);
}

void EmoteTimelineEnd(LayerImage* m, const char* name) {
  if (!Live(m) || !name) return;
  EmoteEntries.timelineEnd(m->emotePlayer, Utf8(name).c_str());
  // The kept name is cleared whichever name was ended.
  m->emoteTimeline.clear();
}

void EmoteTimedTimelineStart(LayerImage* m, const char* name, double milliseconds, float ratio) {
  if (!Live(m) || !name) return;
  // Only one timed timeline is kept: a running one is ended at once, over 0 frames.
  if (!m->emoteTimedTimeline.empty()) {
    const std::string old = m->emoteTimedTimeline;
    EmoteTimedTimelineEnd(m, old.c_str(), 0.0);
  }
  m->emoteTimedTimeline = name;
  m->emoteTimedRatio = ratio;
  const std::string u = Utf8(name);
  const float frames = Frames(milliseconds);
  EmoteEntries.timelineStart(m->emotePlayer, u.c_str(), 3);
  // Two moves over the same frames, first to 0 and then to the ratio; with 1000 ms and ratio 0.5
  // both take 60 frames.
  EmoteEntries.timeline248(m->emotePlayer, u.c_str(), 0.0f, frames, 0, 0);
  EmoteEntries.timeline248(m->emotePlayer, u.c_str(), ratio, frames, 0, 0);
}

void EmoteTimedTimelineEnd(LayerImage* m, const char* name, double milliseconds) {
  if (!Live(m) || !name) return;
  EmoteEntries.timelineEndTimed(m->emotePlayer, Utf8(name).c_str(), Frames(milliseconds), 0);
  // Clearing the name keeps a rebuild from restarting it.
  m->emoteTimedTimeline.clear();
}

void EmoteVariablesFromString(LayerImage* m, const char* text) {
  if (!Live(m) || !text) return;
  const char* p = text;
  for (;;) {
    // Each pair is a name, the two-byte separator, digits and the separator again; "abc￡1500￡"
    // sets abc to 1.5 at once. The walk stops at the first pair left incomplete.
    const char* sep = std::strstr(p, kPound);
    if (!sep) return;
    const char* valueStart = sep + 2;
    const char* end = std::strstr(valueStart, kPound);
    if (!end) return;
    const std::string name(p, static_cast<size_t>(sep - p));
    const std::string digits(valueStart, static_cast<size_t>(end - valueStart));
    const double value = std::strtod(digits.c_str(), nullptr);
    // A pair with an empty name is skipped, but the walk goes on; digits strtod cannot read give
    // 0.
    if (!name.empty())
      EmoteEntries.variableSet(m->emotePlayer, Utf8(name.c_str()).c_str(),
                               static_cast<float>(value / 1000.0), 0.0f, 0);
    p = end + 2;
  }
}

void EmoteVariablesToString(LayerImage* m, std::string* out) {
  // Cleared first, so the text is empty when the object has no live player.
  out->clear();
  if (!Live(m)) return;
  const int32_t count = EmoteEntries.variableCount(m->emotePlayer);
  for (int32_t i = 0; i < count; ++i) {
    const char* u = EmoteEntries.variableName(m->emotePlayer, i);
    if (!u) continue;
    const float v = EmoteEntries.variableGet(m->emotePlayer, u);
    // Truncated toward zero: 0.1234 gives 123 and -0.5678 gives -567. Non-finite values and those
    // of magnitude 2e9 or more are written as 0.
    const double scaled = std::trunc(static_cast<double>(v) * 1000.0);
    const long long whole =
        std::isfinite(scaled) && std::fabs(scaled) < 2e9 ? static_cast<long long>(scaled) : 0;
    char number[32];
    std::snprintf(number, sizeof number, "%lld", whole);
    std::string pair = PlatformUtf8ToCp932(u);
    pair.append(kPound).append(number).append(kPound);
    // The first pair that does not fit ends the text, even when later pairs would be shorter.
    if (out->size() + pair.size() >= kVariablesBytes) break;  // the text holds 4095 bytes
    *out += pair;
  }
}

bool EmoteIsTimelinePlaying(LayerImage* m, const char* name) {
  if (!Live(m)) return false;
  // Only the low byte of the answer counts, and it must be 1; a null name is asked for as the
  // empty string.
  return (EmoteEntries.timelinePlaying(m->emotePlayer, Utf8(name).c_str()) & 0xFF) == 1;
}

int32_t EmoteQueryByName(LayerImage* m, const char* name) {
  if (!Live(m) || !name) return 0;
  return (EmoteEntries.query244(m->emotePlayer, Utf8(name).c_str()) & 0xFF) == 1 ? 1 : 0;
}

void EmotePlayerRelease(LayerImage* m) {
  if (Live(m)) EmoteEntries.playerRelease(m->emotePlayer);
}

void EmoteBridgeCall235(LayerImage* m, const float v[5]) {
  if (Live(m)) EmoteEntries.playerSet235(m->emotePlayer, v[0], v[1], v[2], v[3], v[4]);
}

void EmoteBridgeCall253(LayerImage* m) {
  if (Live(m)) EmoteEntries.call253(m->emotePlayer);
}

void EmoteRelease(LayerImage* m) {
  // Works without the library too: the slots are cleared and the handle dropped, and the player is
  // deleted only while the library is loaded.
  if (!m || !m->emotePlayer) return;
  for (EmotePlayerSlot& s : EmotePlayerTable)
    if (s.layer == m) s = EmotePlayerSlot{};
  if (EmoteAvailable) EmoteEntries.playerDelete(m->emotePlayer);
  m->emotePlayer = nullptr;
  m->kind = 1;
}

// Snapshot before a rebuild: each tracked player's variables go into its object's text, and kept
// timeline names that no longer play are dropped, so a reapply restarts only running ones.
void EmoteBuffersRebuild() {
  for (EmotePlayerSlot& s : EmotePlayerTable) {
    auto* m = static_cast<LayerImage*>(s.layer);
    if (!m || !m->emotePlayer) continue;
    EmoteVariablesToString(m, &m->emoteVariables);
    if (!m->emoteTimeline.empty() && !EmoteIsTimelinePlaying(m, m->emoteTimeline.c_str()))
      m->emoteTimeline.clear();
    if (!m->emoteTimedTimeline.empty() && !EmoteIsTimelinePlaying(m, m->emoteTimedTimeline.c_str()))
      m->emoteTimedTimeline.clear();
  }
}

void EmoteDeviceRebuildBegin() {
  if (!EmoteAvailable) return;
  // The snapshot must come first: the releases below delete the players it reads.
  EmoteBuffersRebuild();
  for (EmotePlayerSlot& s : EmotePlayerTable) {
    if (s.layer) EmoteRelease(static_cast<LayerImage*>(s.layer));
    // Every slot is emptied, used or not, before the library's device is released.
    s = EmotePlayerSlot{};
  }
  if (EmoteDevice) EmoteEntries.deviceRelease(EmoteDevice);
  EmoteDevice = nullptr;
}

void EmoteObjectReapply(LayerImage* m) {
  if (!Live(m)) return;
  // The kept parameters and state go to the new player before the timelines and variables are
  // restored.
  for (int32_t i = 0; i < 3; ++i) EmotePlayerSetParam(m, i, m->emoteParams[i]);
  EmoteSetState(m, m->emoteState);
  ReapplyTimelines(m);
}

void EmoteDrawParam1(LayerImage* m, float value, float integer) {
  if (Live(m))
    EmoteEntries.playerDraw220(m->emotePlayer, value, static_cast<int32_t>(integer), 0, 0);
}
void EmoteDrawParam2(LayerImage* m, float value) {
  if (Live(m)) EmoteEntries.playerDraw222(m->emotePlayer, value, 0, 0);
}
void EmoteDrawParam3(LayerImage* m, float value) {
  if (Live(m)) EmoteEntries.playerDraw224(m->emotePlayer, value, 0, 0);
}
void EmoteSlotAdvancePending(LayerImage* m) {
  EmotePlayerSlot* s = SlotOf(m);
  // The pending time is spent once per drawing and then reset; a slot with none is left alone.
  if (!s || s->elapsed == 0.0f) return;
  EmoteLayerAdvance(s, s->elapsed);
  s->elapsed = 0.0f;
}
void EmoteDeviceFrame(uint32_t texture) {
  if (EmoteAvailable && EmoteDevice)
    EmoteEntries.deviceSetValue(EmoteDevice, static_cast<int32_t>(texture));
}
void EmotePlayerDraw(LayerImage* m) {
  if (Live(m)) EmoteEntries.draw(m->emotePlayer);
}

// ---- commands 12 and 13 -------------------------------------------------------------------------

namespace {

// The object of keywords 0 and 1 ("path" or "path.number"), resolved quietly; null when absent.
LayerImage* CommandObject() {
  // Keyword 0 is the path; when keyword 1 is given, its number is appended as ".N".
  const char* path = CmdArgText(0);
  if (!path) return nullptr;
  std::string full = path;
  if (CmdArgGiven(1)) {
    char number[32];
    std::snprintf(number, sizeof number, ".%lld", static_cast<long long>(CmdArgInt(1, 0)));
    full.append(number);
  }
  std::string joined;
  // Joined to the graphics tree's current path; kind 1 looks for a folder, any other non-negative
  // kind for a leaf.
  const int8_t kind = ObjectPathJoin(&joined, full.c_str(),
                                     ObjectTrees[kObjectTreeGraphics].currentPath.c_str(), true);
  if (kind < 0) return nullptr;
  return LayerOf(LayerNodeFindQuiet(joined, kind == 1 ? kObjectFindFolder : kObjectFindLeaf));
}

// The variable an argument names (its last named variable), -1 without one.
int64_t ArgVariable(int32_t keyword) {
  const uint32_t s = CmdArgSlotOf(keyword);
  // A slot number of 0 means the argument was not given.
  return s ? CmdArgSlots[s].refVariable : -1;
}

int64_t ElementCount(int64_t variable, uint8_t type) {
  const VarRecord* v = VarRecordFind(variable);
  // 0 unless the variable exists with the expected type (3 for the names, 2 for the values);
  // negative counts also give 0.
  if (!v || v->type != type) return 0;
  return v->elementCount > 0 ? v->elementCount : 0;
}

}  // namespace

int32_t EmoteCommand() {
  // Returns -1 only when decoding fails; a missing object or library returns 0 with nothing done.
  if (CmdDecodeArgs(12) != 0) return -1;
  LayerImage* m = CommandObject();
  if (!m || !EmoteAvailable) return 0;
  // With keyword 1 the state and parameters go to this object only; without it they go to every
  // tracked player.
  const bool one = CmdArgGiven(1);
  const char* name = CmdArgText(15);
  // Keyword 18's milliseconds serve the timed start, the timed end and the array form alike.
  const double ms = static_cast<double>(CmdArgInt(18, 0));
  if (CmdArgGiven(16) && name) {
    const int64_t k = CmdArgInt(16, 0);
    if (k == 1) EmoteTimelineStart(m, name);
    if (k == 2)
      EmoteTimedTimelineStart(m, name, ms, static_cast<float>(CmdArgInt(19, 100)) / 100.0f);
  }
  if (CmdArgGiven(17) && name) {
    const int64_t k = CmdArgInt(17, 0);
    if (k == 1) EmoteTimelineEnd(m, name);
    if (k == 2) EmoteTimedTimelineEnd(m, name, ms);
  }
  if (CmdArgInt(14, 0) == 1) EmoteBridgeCall253(m);
  if (CmdArgGiven(2)) {
    // Any nonzero state becomes 1.
    const uint8_t state = CmdArgInt(2, 0) == 0 ? 0 : 1;
    if (one) {
      EmoteReapplyState(m, state);
    } else {
      for (EmotePlayerSlot& s : EmotePlayerTable)
        if (s.layer) EmoteSetState(static_cast<LayerImage*>(s.layer), state);
    }
  }
  if (CmdArgGiven(4) && Live(m)) EmoteEntries.playerPlay(m->emotePlayer, CmdArgInt(4, 0) ? 1 : 0);
  for (int32_t k = 5; k <= 7; ++k) {
    if (!CmdArgGiven(k)) continue;
    // Keyword values are in 256ths: 128 gives 0.5, and 512 is clamped to 1.
    const float v = Clamp01(static_cast<float>(static_cast<double>(CmdArgInt(k, 0)) / 256.0));
    if (one) {
      EmoteLayerSetParam(m, k - 5, v);
    } else {
      EmoteAllSetParam(k - 5, v);
    }
  }
  if (CmdArgGiven(8)) {
    // 0 calls entry 236; anything else calls entry 235 with keywords 9 to 13 (defaults 0, 1, 1, 1,
    // 1).
    if (CmdArgInt(8, 0) == 0) {
      EmotePlayerRelease(m);
    } else {
      const float v[5] = {static_cast<float>(CmdArgInt(9, 0)), static_cast<float>(CmdArgInt(10, 1)),
                          static_cast<float>(CmdArgInt(11, 1)),
                          static_cast<float>(CmdArgInt(12, 1)),
                          static_cast<float>(CmdArgInt(13, 1))};
      EmoteBridgeCall235(m, v);
    }
  }
  if (CmdArgGiven(20) && CmdArgGiven(21) && CmdArgGiven(22) && Live(m)) {
    // At most the pair table's 256 entries; the walk stops at the first empty name.
    const int64_t names = ArgVariable(20), values = ArgVariable(21);
    // The count is bounded by both arrays and the table: a count of 300 with 10 names sets 10
    // variables.
    int64_t n = CmdArgInt(22, 0);
    n = std::min<int64_t>(n, ElementCount(names, 3));
    n = std::min<int64_t>(n, ElementCount(values, 2));
    n = std::min<int64_t>(n, static_cast<int64_t>(kPairTable));
    // Every variable in the array eases over the same frames.
    const float frames = Frames(ms);
    for (int64_t i = 0; i < n; ++i) {
      const char* vname = VarStringAt(names, i);
      if (!vname || !vname[0]) break;
      EmoteEntries.variableSet(m->emotePlayer, Utf8(vname).c_str(),
                               static_cast<float>(VarGetDouble(values, i)), frames, 0);
    }
  }
  // Keyword 23's pair text is applied last, over 0 frames.
  if (const char* text = CmdArgText(23)) EmoteVariablesFromString(m, text);
  return 0;
}

int32_t EmoteQueryCommand() {
  if (CmdDecodeArgs(13) != 0) return -1;
  LayerImage* m = CommandObject();
  if (!m) return 0;
  // The answer goes to the variable named by keyword 3; without one, nothing is asked.
  const uint32_t out = CmdArgSlotOf(3);
  if (!out) return 0;
  const int64_t var = CmdArgSlots[out].refVariable, element = CmdArgSlots[out].refElement;
  const char* name = CmdArgText(2);
  auto answer = [&](int64_t v) {
    if (CmdVarSetters.setNumber) CmdVarSetters.setNumber(var, element, v);
  };
  // Only the first of keywords 4 to 7 that was given is answered.
  if (CmdArgGiven(4)) {
    answer(Live(m) && (EmoteEntries.query252(m->emotePlayer) & 0xFF) == 1 ? 1 : 0);
  } else if (CmdArgGiven(5)) {
    answer(EmoteIsTimelinePlaying(m, name ? name : "") ? 1 : 0);
  } else if (CmdArgGiven(6)) {
    answer(name ? EmoteQueryByName(m, name) : 0);
  } else if (CmdArgGiven(7)) {
    std::string text;
    EmoteVariablesToString(m, &text);
    // Keyword 7 answers with the pair text rather than a number.
    if (CmdVarSetters.setString) CmdVarSetters.setString(var, element, text.c_str(), text.size());
  }
  return 0;
}

void EmoteCommandsBind() {
  CommandHandlerBind(12, EmoteCommand);
  CommandHandlerBind(13, EmoteQueryCommand);
}

void EmoteInstall() {
  // Routes PSB images through EmotePsbLoad and object releases through EmoteRelease.
  ImagePsbEmoteLoad = EmotePsbLoad;
  LayerHooks.emotePlayerRelease = ReleaseHook;
}
