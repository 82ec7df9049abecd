// The E-mote character reader of the player library (what entry 119 runs on a game's file): any
// bytes as a file, and a small valid character with the bytes written over it at a place they
// choose or cut short where they say, so that the fuzzer reaches the records behind the header.
// Whatever is accepted is then played and posed (variables, timelines, the mesh).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emote/EmoteCharacter.h"

namespace {

std::vector<uint8_t> ValidCharacter() {
  VtEmoteCharacter c;
  const uint8_t pixels[4 * 4 * 4] = {255, 0, 0, 255, 0, 255, 0, 128};
  VtEmoteImage im;
  im.name = "i";
  im.png = VtEmotePngEncode(pixels, 4, 4);
  c.images = {im};
  VtEmotePart root;
  root.name = "root";
  root.image = 0;
  root.meshColumns = root.meshRows = 2;
  VtEmotePart child = root;
  child.name = "child";
  child.parent = 0;
  child.meshColumns = child.meshRows = 0;
  c.parts = {root, child};
  c.variables = {{"v", -1, 1, 0}};
  VtEmoteBinding mesh;
  mesh.property = kVtEmoteMesh;
  mesh.inputs = {-1, 1};
  mesh.outputs.assign(2 * 18, 1.5f);
  VtEmoteBinding turn;
  turn.part = 1;
  turn.property = kVtEmoteRotation;
  turn.inputs = {0};
  turn.outputs = {10};
  c.bindings = {mesh, turn};
  VtEmoteTimeline t;
  t.name = "t";
  t.flags = kVtEmoteLoop | kVtEmoteAutoStart;
  t.length = 10;
  t.tracks = {{0, {{0, -1}, {5, 1}, {10, -1}}}};
  c.timelines = {t};
  return VtEmoteWrite(c);
}

void Play(const uint8_t* bytes, size_t size) {
  VtEmotePlayer p;
  if (!VtEmoteRead(bytes, size, true, nullptr, &p.character, nullptr)) return;
  VtEmotePlayerStart(&p);
  for (const VtEmoteVariable& v : p.character.variables)
    VtEmoteVariableSet(&p, v.name.c_str(), v.maximum, 3.0f);
  for (const VtEmoteTimeline& t : p.character.timelines)
    VtEmoteTimelineStart(&p, t.name.c_str(), 1);
  std::vector<VtEmoteDrawPart> parts;
  const VtEmoteAffine place = VtEmotePlacement(p, 64, 48, 10, 1, 2);
  for (int i = 0; i < 4; ++i) {
    VtEmoteAdvance(&p, 2.5f);
    VtEmotePose(p, place, &parts);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Play(data, size);
  static const std::vector<uint8_t> valid = ValidCharacter();
  if (size < 3) return 0;
  // Written over the valid file at an offset the first two bytes give.
  std::vector<uint8_t> file = valid;
  const size_t at = (data[0] | data[1] << 8) % file.size();
  const size_t n = std::min(size - 2, file.size() - at);
  std::copy(data + 2, data + 2 + n, file.begin() + static_cast<std::ptrdiff_t>(at));
  Play(file.data(), file.size());
  // Cut short.
  Play(valid.data(), (data[0] | data[1] << 8 | data[2] << 16) % (valid.size() + 1));
  return 0;
}
