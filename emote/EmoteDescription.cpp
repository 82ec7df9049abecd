// The text description of an E-mote character (JSON, docs/emote-format.md) turned into its
// records: names resolved to indices, PNG parts read from files beside the description, every
// mistake reported with where it is.
#include "emote/EmoteDescription.h"

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

// Carries a message from the nested readers out to VtEmoteFromJson, the only place it is caught;
// the message starts with the JSON location, such as "parts[2].mesh".
struct Failure {
  std::string what;
};

// Never returns, so callers can test and throw on one line, and IndexOf needs no return after its
// loop.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw Failure{where + ": " + what};
}

float Number(const json& j, const std::string& where) {
  if (!j.is_number()) Fail(where, "expected a number");
  const double v = j.get<double>();
  // The range is written negated so that NaN, for which both comparisons are false, is refused
  // along with huge values; the check runs in double before narrowing, so no accepted value
  // becomes an infinite float.
  if (!(v > -1e30 && v < 1e30)) Fail(where, "a number out of range");
  return static_cast<float>(v);
}

// A missing key gives the fallback, but a key that is present and not a number fails instead of
// falling back.
float NumberOr(const json& obj, const char* key, float fallback, const std::string& where) {
  return obj.contains(key) ? Number(obj[key], where + "." + key) : fallback;
}

std::string Text(const json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected a text");
  const std::string s = j.get<std::string>();
  // This also keeps the file[0] test in Images within a non-empty string.
  if (s.empty() || s.size() > 255) Fail(where, "a name of 1 to 255 bytes is needed");
  return s;
}

// [a, b] of two numbers, or one number for both.
void Pair(const json& obj, const char* key, float* a, float* b, const std::string& where) {
  // An absent key leaves *a and *b as they were, so the struct defaults stand (pivot 0, 0 and
  // scale 1, 1).
  if (!obj.contains(key)) return;
  const json& j = obj[key];
  const std::string at = where + "." + key;
  // A lone number fills both; for example, "scale": 2 gives scaleX = scaleY = 2.
  if (j.is_number()) {
    *a = *b = Number(j, at);
    return;
  }
  if (!j.is_array() || j.size() != 2) Fail(at, "expected [x, y]");
  *a = Number(j[0], at + "[0]");
  *b = Number(j[1], at + "[1]");
}

const json& ArrayOf(const json& root, const char* key) {
  // A missing section reads as zero records through this shared empty array, whose reference stays
  // valid after return.
  static const json empty = json::array();
  if (!root.contains(key)) return empty;
  if (!root[key].is_array()) Fail(key, "expected an array");
  return root[key];
}

// A linear search by name over the records read so far, where the first match wins; because only
// earlier records are in the list, it also enforces order.
template <class Records>
uint32_t IndexOf(const Records& records, const std::string& name, const std::string& where,
                 const char* kind) {
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].name == name) return static_cast<uint32_t>(i);
  Fail(where, std::string("no ") + kind + " named \"" + name + "\"");
}

// Maps the description's property words to the enum values stored in bindings; any other word
// fails in Bindings.
const std::map<std::string, uint8_t> kProperties = {
    {"x", kVtEmoteX},           {"y", kVtEmoteY},           {"rotation", kVtEmoteRotation},
    {"scaleX", kVtEmoteScaleX}, {"scaleY", kVtEmoteScaleY}, {"opacity", kVtEmoteOpacity},
    {"red", kVtEmoteRed},       {"green", kVtEmoteGreen},   {"blue", kVtEmoteBlue},
    {"mesh", kVtEmoteMesh}};

// Each image is decoded only to check it and learn its width and height; the decoded pixels are
// dropped, and the character keeps only the PNG bytes.
void Images(const json& root, const std::string& folder, VtEmoteCharacter* c) {
  const json& list = ArrayOf(root, "images");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "images[" + std::to_string(i) + "]";
    const json& j = list[i];
    if (!j.is_object()) Fail(where, "expected {\"name\": ..., \"file\": ...}");
    VtEmoteImage im;
    im.name = Text(j.value("name", json()), where + ".name");
    const std::string file = Text(j.value("file", json()), where + ".file");
    // An absolute path is used as it is; any other is taken from the description's folder, so
    // "eye.png" with folder "chars/a" becomes "chars/a/eye.png".
    const std::string path = file[0] == '/' ? file : folder + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(where + ".file", "cannot read " + path);
    im.png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::vector<uint8_t> rgba;
    std::string why;
    if (!VtEmotePngDecode(im.png.data(), im.png.size(), &im.width, &im.height, &rgba, &why))
      Fail(where + ".file", path + ": " + why);
    c->images.push_back(std::move(im));
  }
}

void Parts(const json& root, VtEmoteCharacter* c) {
  const json& list = ArrayOf(root, "parts");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "parts[" + std::to_string(i) + "]";
    const json& j = list[i];
    if (!j.is_object()) Fail(where, "expected an object");
    VtEmotePart p;
    p.name = Text(j.value("name", json()), where + ".name");
    // The parent is looked up among parts already pushed, so it must come earlier in the list and
    // a part can never name itself; this is the file's rule that a parent precedes its part.
    if (j.contains("parent"))
      p.parent = static_cast<int32_t>(
          IndexOf(c->parts, Text(j["parent"], where + ".parent"), where + ".parent",
                  "earlier part"));
    // All images are read before any part, so any image in the list can be named here.
    if (j.contains("image"))
      p.image = static_cast<int32_t>(
          IndexOf(c->images, Text(j["image"], where + ".image"), where + ".image", "image"));
    Pair(j, "pivot", &p.pivotX, &p.pivotY, where);
    p.values[kVtEmoteX] = NumberOr(j, "x", 0, where);
    p.values[kVtEmoteY] = NumberOr(j, "y", 0, where);
    p.values[kVtEmoteRotation] = NumberOr(j, "rotation", 0, where);
    Pair(j, "scale", &p.values[kVtEmoteScaleX], &p.values[kVtEmoteScaleY], where);
    p.values[kVtEmoteOpacity] = NumberOr(j, "opacity", 1, where);
    // The colour is all three multipliers or none; when it is missing, red, green and blue stay at
    // 1.
    if (j.contains("colour")) {
      const json& col = j["colour"];
      if (!col.is_array() || col.size() != 3) Fail(where + ".colour", "expected [red, green, blue]");
      for (int k = 0; k < 3; ++k)
        p.values[kVtEmoteRed + k] = Number(col[k], where + ".colour[" + std::to_string(k) + "]");
    }
    if (j.contains("mesh")) {
      float cols = 0, rows = 0;
      // Pair also accepts a single number, so "mesh": 4 means 4 columns by 4 rows.
      Pair(j, "mesh", &cols, &rows, where);
      // For example, [4, 3] passes and gives 5 x 4 = 20 mesh points, while [0.5, 2] or [17, 1]
      // fail.
      if (cols < 1 || cols > 16 || rows < 1 || rows > 16 || cols != static_cast<int>(cols) ||
          rows != static_cast<int>(rows))
        Fail(where + ".mesh", "columns and rows are whole numbers 1..16");
      p.meshColumns = static_cast<uint8_t>(cols);
      p.meshRows = static_cast<uint8_t>(rows);
    }
    // Duplicate names are tested only after every other field of the part has passed.
    for (const VtEmotePart& q : c->parts)
      if (q.name == p.name) Fail(where + ".name", "a second part named \"" + p.name + "\"");
    c->parts.push_back(p);
  }
}

void Variables(const json& root, VtEmoteCharacter* c) {
  const json& list = ArrayOf(root, "variables");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "variables[" + std::to_string(i) + "]";
    const json& j = list[i];
    if (!j.is_object()) Fail(where, "expected an object");
    VtEmoteVariable v;
    v.name = Text(j.value("name", json()), where + ".name");
    v.minimum = NumberOr(j, "min", 0, where);
    v.maximum = NumberOr(j, "max", 1, where);
    // The initial value falls back to the minimum rather than 0, so a range of -1..1 with no
    // default starts at -1.
    v.initial = NumberOr(j, "default", v.minimum, where);
    // A minimum equal to the maximum is accepted and pins the variable to one value.
    if (v.minimum > v.maximum) Fail(where, "min is above max");
    if (v.initial < v.minimum || v.initial > v.maximum) Fail(where + ".default", "outside min..max");
    c->variables.push_back(v);
  }
}

// Bindings name variables and parts, and the mesh size comes from the part, so Variables and Parts
// must already have run.
void Bindings(const json& root, VtEmoteCharacter* c) {
  const json& list = ArrayOf(root, "bindings");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "bindings[" + std::to_string(i) + "]";
    const json& j = list[i];
    if (!j.is_object()) Fail(where, "expected an object");
    VtEmoteBinding b;
    b.variable = IndexOf(c->variables, Text(j.value("variable", json()), where + ".variable"),
                         where + ".variable", "variable");
    b.part = IndexOf(c->parts, Text(j.value("part", json()), where + ".part"), where + ".part",
                     "part");
    const std::string property = Text(j.value("property", json()), where + ".property");
    const auto it = kProperties.find(property);
    if (it == kProperties.end())
      Fail(where + ".property", "\"" + property +
                                    "\" is none of x, y, rotation, scaleX, scaleY, opacity, red, "
                                    "green, blue, mesh");
    b.property = it->second;
    // This is the number of outputs per key. A 4 x 3 mesh gives 2 x 20 = 40 numbers per key. For a
    // part with no grid, MeshPoints counts the quad's 4 corners, so a mesh binding needs 8.
    const size_t width = b.property == kVtEmoteMesh ? 2 * c->parts[b.part].MeshPoints() : 1;
    const json& keys = j.value("keys", json());
    // A missing "keys" reads as null, which is not an array, so it fails here.
    if (!keys.is_array() || keys.empty() || keys.size() > kVtEmoteMaxBindingKeys)
      Fail(where + ".keys", "expected 1 to 64 keys [value, output]");
    for (size_t k = 0; k < keys.size(); ++k) {
      const std::string at = where + ".keys[" + std::to_string(k) + "]";
      if (!keys[k].is_array() || keys[k].size() != 2) Fail(at, "expected [value, output]");
      b.inputs.push_back(Number(keys[k][0], at + "[0]"));
      // Equal inputs are allowed; only a decrease fails.
      if (k > 0 && b.inputs[k] < b.inputs[k - 1]) Fail(at, "keys must be in order of value");
      const json& o = keys[k][1];
      if (width == 1) {
        b.outputs.push_back(Number(o, at + "[1]"));
        continue;
      }
      if (!o.is_array() || o.size() != width)
        Fail(at + "[1]", "a mesh key needs " + std::to_string(width) +
                             " offsets (x, y for each mesh point, row by row)");
      for (size_t n = 0; n < width; ++n)
        b.outputs.push_back(Number(o[n], at + "[1][" + std::to_string(n) + "]"));
    }
    c->bindings.push_back(std::move(b));
  }
}

void Timelines(const json& root, VtEmoteCharacter* c) {
  const json& list = ArrayOf(root, "timelines");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "timelines[" + std::to_string(i) + "]";
    const json& j = list[i];
    if (!j.is_object()) Fail(where, "expected an object");
    VtEmoteTimeline t;
    t.name = Text(j.value("name", json()), where + ".name");
    // The length has no fallback: a missing length is null and fails in Number, which also refuses
    // NaN before the range test.
    t.length = Number(j.value("length", json()), where + ".length");
    if (!(t.length > 0) || t.length > kVtEmoteMaxFrames)
      Fail(where + ".length", "a length of more than 0 and at most 1000000 frames");
    // If "loop" is present but not a boolean, value() throws a json type error, which the caller
    // reports as "not JSON: ...".
    if (j.value("loop", false)) t.flags |= kVtEmoteLoop;
    if (j.value("autostart", false)) t.flags |= kVtEmoteAutoStart;
    // A missing "tracks" gives a timeline with no tracks.
    const json& tracks = j.value("tracks", json::array());
    if (!tracks.is_array()) Fail(where + ".tracks", "expected an array");
    for (size_t n = 0; n < tracks.size(); ++n) {
      const std::string at = where + ".tracks[" + std::to_string(n) + "]";
      const json& tj = tracks[n];
      if (!tj.is_object()) Fail(at, "expected an object");
      VtEmoteTrack track;
      track.variable = IndexOf(c->variables, Text(tj.value("variable", json()), at + ".variable"),
                               at + ".variable", "variable");
      const json& keys = tj.value("keys", json());
      if (!keys.is_array() || keys.empty() || keys.size() > kVtEmoteMaxTrackKeys)
        Fail(at + ".keys", "expected 1 to 1024 keys [frame, value]");
      for (size_t k = 0; k < keys.size(); ++k) {
        const std::string kat = at + ".keys[" + std::to_string(k) + "]";
        if (!keys[k].is_array() || keys[k].size() != 2) Fail(kat, "expected [frame, value]");
        const VtEmoteKey key{Number(keys[k][0], kat + "[0]"), Number(keys[k][1], kat + "[1]")};
        // Both ends are included, so keys at frame 0 and at exactly the length are accepted.
        if (key.frame < 0 || key.frame > t.length) Fail(kat, "a frame outside 0..length");
        // Keys on the same frame are allowed; only a step back in frame fails.
        if (!track.keys.empty() && key.frame < track.keys.back().frame)
          Fail(kat, "keys must be in order of frame");
        track.keys.push_back(key);
      }
      t.tracks.push_back(std::move(track));
    }
    c->timelines.push_back(std::move(t));
  }
}

}  // namespace

// The sections are read in a fixed order because each may name records of the ones before it.
// VtEmoteCheck then applies the binary reader's limits to the result. Any failure is returned as
// false with one message.
bool VtEmoteFromJson(const std::string& text, const std::string& folder, VtEmoteCharacter* out,
                     std::string* error) {
  try {
    const json root = json::parse(text);
    if (!root.is_object()) Fail("the description", "expected an object");
    // The character is built in a local, so *out is written only after every check passes and
    // stays untouched on failure.
    VtEmoteCharacter c;
    // An empty folder means the current directory.
    Images(root, folder.empty() ? "." : folder, &c);
    Parts(root, &c);
    Variables(root, &c);
    Bindings(root, &c);
    Timelines(root, &c);
    std::string why;
    // VtEmoteCheck's message is reported with the prefix "the character: ".
    if (!VtEmoteCheck(c, &why)) Fail("the character", why);
    *out = std::move(c);
    return true;
  } catch (const Failure& f) {
    *error = f.what;
  } catch (const nlohmann::json::exception& e) {
    *error = std::string("not JSON: ") + e.what();
  }
  return false;
}
