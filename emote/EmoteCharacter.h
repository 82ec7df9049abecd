// E-mote characters of our own format (docs/emote-format.md): the file's records, its reader and
// writer, and a player's state: variables eased over frames, timelines of keyframes, and the
// pose that places every part's triangles on the render target. Nothing here draws; the player
// library (EmoteLibrary.cpp) turns the pose into OpenGL ES drawing, and the `vtemote` tool
// writes files with VtEmoteWrite.
//
// The reader trusts nothing: every count is checked against the bytes that remain before
// anything is allocated, every float must be finite, every index must point at a record that
// exists (a part's parent before the part), and images are limited in size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Properties of a part that values and bindings address.
enum VtEmoteProperty : uint8_t {
  kVtEmoteX = 0,
  kVtEmoteY = 1,
  kVtEmoteRotation = 2,  // degrees, clockwise as seen
  kVtEmoteScaleX = 3,
  kVtEmoteScaleY = 4,
  kVtEmoteOpacity = 5,  // 0..1
  kVtEmoteRed = 6,      // colour multipliers, 1 = as drawn
  kVtEmoteGreen = 7,
  kVtEmoteBlue = 8,
  kVtEmoteMesh = 9,  // bindings only: offsets of the mesh points
  kVtEmotePropertyCount = 10,
};

// Limits of the reader (a file beyond them is refused).
constexpr uint32_t kVtEmoteMaxImages = 256;
constexpr uint32_t kVtEmoteMaxParts = 256;
constexpr uint32_t kVtEmoteMaxVariables = 256;
constexpr uint32_t kVtEmoteMaxBindings = 1024;
constexpr uint32_t kVtEmoteMaxBindingKeys = 64;
constexpr uint32_t kVtEmoteMaxTimelines = 64;
constexpr uint32_t kVtEmoteMaxTracks = 64;
constexpr uint32_t kVtEmoteMaxTrackKeys = 1024;
constexpr uint32_t kVtEmoteMaxMesh = 16;          // columns and rows of a mesh grid
constexpr int32_t kVtEmoteMaxImageSide = 2048;    // pixels
constexpr int64_t kVtEmoteMaxPixels = 16 << 20;  // all images of a character together
constexpr float kVtEmoteMaxFrames = 1.0e6f;       // a timeline's length

struct VtEmoteImage {
  std::string name;
  std::vector<uint8_t> png;  // the file's bytes
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // decoded: red, green, blue, alpha, colour multiplied by alpha
};

struct VtEmotePart {
  std::string name;
  int32_t parent = -1;  // an earlier part, or -1
  int32_t image = -1;   // -1: a group that draws nothing
  float pivotX = 0, pivotY = 0;  // the image's point (pixels) that sits on the part's origin
  // x, y, rotation, scale x, scale y, opacity, red, green, blue
  float values[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
  uint8_t meshColumns = 0, meshRows = 0;  // 0, 0: a plain quad
  size_t MeshPoints() const {
    const size_t c = meshColumns ? meshColumns : 1, r = meshRows ? meshRows : 1;
    return (c + 1) * (r + 1);
  }
};

struct VtEmoteVariable {
  std::string name;
  float minimum = 0, maximum = 1, initial = 0;
};

// A variable driving one property of one part: keys of (variable value, output); the output
// is one value added to the property, or for the mesh two offsets (x, y in image pixels) per
// mesh point, row by row. Between keys the output is linear; outside them it holds.
struct VtEmoteBinding {
  uint32_t variable = 0, part = 0;
  uint8_t property = 0;
  std::vector<float> inputs;
  std::vector<float> outputs;  // inputs.size() x (1, or 2 x mesh points)
};

struct VtEmoteKey {
  float frame, value;
};
struct VtEmoteTrack {
  uint32_t variable = 0;
  std::vector<VtEmoteKey> keys;  // frames in order, within the timeline's length
};
constexpr uint8_t kVtEmoteLoop = 1;       // timeline flag: starts again at its end
constexpr uint8_t kVtEmoteAutoStart = 2;  // timeline flag: plays from the character's start
struct VtEmoteTimeline {
  std::string name;
  uint8_t flags = 0;
  float length = 60;  // frames
  std::vector<VtEmoteTrack> tracks;
};

struct VtEmoteCharacter {
  std::vector<VtEmoteImage> images;
  std::vector<VtEmotePart> parts;
  std::vector<VtEmoteVariable> variables;
  std::vector<VtEmoteBinding> bindings;
  std::vector<VtEmoteTimeline> timelines;
};

// Reads a character file. With decodeImages the PNG parts are decoded (rows handed to
// `rowFilter` first, when given: blue, green, red, alpha bytes, length in bytes). false with a
// message in *error for anything malformed or beyond the limits.
using VtEmoteRowFilter = void (*)(uint8_t* row, int32_t bytes);
bool VtEmoteRead(const uint8_t* bytes, size_t size, bool decodeImages, VtEmoteRowFilter rowFilter,
                 VtEmoteCharacter* out, std::string* error);
// The file of a character (images written as their PNG bytes). Records are expected to be
// within the reader's limits; VtEmoteCheck says whether they are.
std::vector<uint8_t> VtEmoteWrite(const VtEmoteCharacter& c);
bool VtEmoteCheck(const VtEmoteCharacter& c, std::string* error);
// A PNG decoded to straight RGBA (alpha not multiplied in); false with a message.
bool VtEmotePngDecode(const uint8_t* png, size_t size, int32_t* width, int32_t* height,
                      std::vector<uint8_t>* rgba, std::string* error);

// Straight RGBA pixels (rows of width x 4 bytes) as a PNG file; empty on failure.
std::vector<uint8_t> VtEmotePngEncode(const uint8_t* rgba, int32_t width, int32_t height);

// ---- a player --------------------------------------------------------------------------------

struct VtEmoteVariableState {
  float value = 0;
  float from = 0, target = 0, frames = 0, elapsed = 0;  // easing towards target
  bool easing = false;
  bool driven = false;  // a playing timeline set it during the last advance
};
struct VtEmoteTimelineState {
  bool playing = false;
  bool timed = false;  // its place is the ratio set with VtEmoteTimelineRatio, not its clock
  float time = 0;      // frames
  float ratioFrom = 0, ratioTarget = 0, ratioFrames = 0, ratioElapsed = 0;
};

struct VtEmotePlayer {
  VtEmoteCharacter character;
  std::vector<VtEmoteVariableState> variables;
  std::vector<VtEmoteTimelineState> timelines;
  bool playing = true;          // entry 212
  bool shown = true;            // entry 208
  float params[3] = {1, 1, 1};  // entries 214, 218, 216: opacity, speed, brightness
  float tint[4] = {1, 1, 1, 1};  // entry 235: red, green, blue, opacity
  float drawColour[3] = {1, 1, 1};  // entry 226, for the next drawing only
  float offsetX = 0, offsetY = 0;   // entry 220 (target pixels)
  float scale = 1, angle = 0;       // entries 222 and 224 (radians)
};

// The default pose: every variable at its initial value, timelines stopped, then the timelines
// marked to start with the character playing.
void VtEmotePlayerStart(VtEmotePlayer* p);
int32_t VtEmoteVariableIndex(const VtEmotePlayer& p, const char* name);
int32_t VtEmoteTimelineIndex(const VtEmotePlayer& p, const char* name);
// Sets a variable (clamped to its range): at once when frames <= 0, else eased linearly over
// that many frames of play. Unknown names are ignored.
void VtEmoteVariableSet(VtEmotePlayer* p, const char* name, float value, float frames);
float VtEmoteVariableGet(const VtEmotePlayer& p, const char* name);
// Starts a timeline from its beginning: mode 3 = timed (held at the ratio set by
// VtEmoteTimelineRatio), anything else = on its own clock.
void VtEmoteTimelineStart(VtEmotePlayer* p, const char* name, int32_t mode);
void VtEmoteTimelineStop(VtEmotePlayer* p, const char* name);
// A timed timeline's place as a ratio of its length (0..1), reached over frames.
void VtEmoteTimelineRatio(VtEmotePlayer* p, const char* name, float ratio, float frames);
// "" = any timeline.
bool VtEmoteTimelinePlaying(const VtEmotePlayer& p, const char* name);
// The variable is still easing, or a playing timeline moves it.
bool VtEmoteVariableMoving(const VtEmotePlayer& p, const char* name);
bool VtEmoteAnimating(const VtEmotePlayer& p);
// Frames of play (scaled by the speed parameter; nothing while stopped).
void VtEmoteAdvance(VtEmotePlayer* p, float frames);

// ---- the pose -----------------------------------------------------------------------------------

struct VtEmoteVertex {
  float x, y;  // target pixels
  float u, v;  // 0..1 over the image
};
struct VtEmoteDrawPart {
  int32_t image;
  float colour[4];  // red, green, blue multipliers and opacity
  std::vector<VtEmoteVertex> triangles;
};
// An affine map from the character's space to target pixels: x' = a x + b y + c,
// y' = d x + e y + f.
struct VtEmoteAffine {
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};
// The map of a drawing: the view of the device (target size, angle, offsets) and the player's
// own offset, scale and angle.
VtEmoteAffine VtEmotePlacement(const VtEmotePlayer& p, float width, float height, float angle,
                               float viewX, float viewY);
// Every drawn part, in the file's order, with its triangles placed by `place` and its colour.
void VtEmotePose(const VtEmotePlayer& p, const VtEmoteAffine& place,
                 std::vector<VtEmoteDrawPart>* out);
