// E-mote characters: reader, writer, player state and pose (see EmoteCharacter.h).
#include "emote/EmoteCharacter.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The first four bytes of every character file; VtEmoteRead rejects any file that starts
// otherwise, and VtEmoteWrite writes them first.
const char kMagic[4] = {'V', 'T', 'E', 'M'};
// The only version VtEmoteRead accepts, and the one VtEmoteWrite stamps after the magic.
constexpr uint16_t kVersion = 1;

// ---- reading -----------------------------------------------------------------------------------

struct Reader {
  // Cursor into the input; it moves only on a successful Take, so after a failure it stays where
  // the failing read began.
  const uint8_t* p;
  size_t left;
  // Gets the message of the first failure only; later failures leave it as it is.
  std::string* error;
  // Once set, every read returns zeros or empty text, so callers can read a whole record and check
  // this once at the end.
  bool failed = false;

  // Always returns false, so a caller can write "return r.Fail(...)".
  bool Fail(const std::string& what) {
    if (!failed && error) *error = what;
    failed = true;
    return false;
  }
  // Copies n bytes or none: a request longer than what remains fails without consuming anything.
  bool Take(void* out, size_t n, const char* what) {
    if (failed) return false;
    if (n > left) return Fail(std::string("the file ends inside ") + what);
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  uint8_t U8(const char* what) {
    uint8_t b[1] = {};
    Take(b, 1, what);
    return b[0];
  }
  // Little-endian: bytes 0x34 0x12 give 0x1234.
  uint16_t U16(const char* what) {
    uint8_t b[2] = {};
    Take(b, 2, what);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t U32(const char* what) {
    uint8_t b[4] = {};
    Take(b, 4, what);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  int32_t I32(const char* what) { return static_cast<int32_t>(U32(what)); }
  // Reinterprets the 32 bits as an IEEE float; NaN or infinity fails the read and yields 0 so no
  // non-finite value reaches the character.
  float F32(const char* what) {
    const uint32_t bits = U32(what);
    float v;
    std::memcpy(&v, &bits, 4);
    if (!failed && !std::isfinite(v)) Fail(std::string("a value of ") + what + " is not a number");
    return std::isfinite(v) ? v : 0.0f;
  }
  // A 16-bit length followed by that many bytes; the string is sized only when the bytes are
  // there, so a false length never allocates up to 64 KiB.
  std::string Text(const char* what) {
    const uint16_t n = U16(what);
    std::string s(n <= left && !failed ? n : 0, '\0');
    if (n > left) {
      Fail(std::string("the file ends inside ") + what);
      return s;
    }
    Take(s.data(), n, what);
    // Embedded NUL would make the name compare differently from the C strings the lookup functions
    // take.
    if (s.find('\0') != std::string::npos) Fail(std::string("a name of ") + what + " holds NUL");
    return s;
  }
  // A count of records, each at least `minBytes` long, that must fit what remains.
  uint32_t Count(const char* what, uint32_t limit, size_t minBytes) {
    // Checking n times the smallest record size against the bytes left refuses counts that cannot
    // be real before anything is resized. For example 1000 parts of at least 56 bytes need 56000
    // bytes.
    const uint32_t n = U32(what);
    if (failed) return 0;
    if (n > limit) {
      Fail(std::string("too many ") + what + " (" + std::to_string(n) + ", at most " +
           std::to_string(limit) + ")");
      return 0;
    }
    if (static_cast<uint64_t>(n) * minBytes > left) {
      Fail(std::string("the file ends inside ") + what);
      return 0;
    }
    return n;
  }
};

// An image is its name, a 32-bit byte count and that many PNG bytes, kept undecoded here.
void ReadImage(Reader& r, VtEmoteImage* im) {
  im->name = r.Text("images");
  const uint32_t n = r.U32("images");
  if (r.failed) return;
  if (n > r.left) {
    r.Fail("the file ends inside image " + im->name);
    return;
  }
  im->png.assign(r.p, r.p + n);
  r.p += n;
  r.left -= n;
}

// Reads a part's fixed fields, then checks them against the parts read so far and the image count.
void ReadPart(Reader& r, uint32_t index, uint32_t images, VtEmotePart* part) {
  part->name = r.Text("parts");
  part->parent = r.I32("parts");
  part->image = r.I32("parts");
  part->pivotX = r.F32("parts");
  part->pivotY = r.F32("parts");
  for (float& v : part->values) v = r.F32("parts");
  part->meshColumns = r.U8("parts");
  part->meshRows = r.U8("parts");
  if (r.failed) return;
  // A parent must have a smaller index, so parts form a forest in which each parent comes first;
  // VtEmotePose depends on this to use world[parent] before it computes world[i]. -1 means no
  // parent, and for image it means nothing to draw.
  if (part->parent < -1 || part->parent >= static_cast<int32_t>(index))
    r.Fail("part " + part->name + " names a parent that does not come before it");
  else if (part->image < -1 || part->image >= static_cast<int32_t>(images))
    r.Fail("part " + part->name + " names an image that does not exist");
  else if ((part->meshColumns == 0) != (part->meshRows == 0) || part->meshColumns > kVtEmoteMaxMesh ||
           part->meshRows > kVtEmoteMaxMesh)
    r.Fail("part " + part->name + " has a mesh of another size than 1..16 x 1..16");
}

// Variables and parts must already be read, because a binding's indices are checked against them
// and its key width depends on its part's mesh.
void ReadBinding(Reader& r, const VtEmoteCharacter& c, VtEmoteBinding* b) {
  b->variable = r.U32("bindings");
  b->part = r.U32("bindings");
  b->property = r.U8("bindings");
  const uint16_t keys = r.U16("bindings");
  if (r.failed) return;
  if (b->variable >= c.variables.size() || b->part >= c.parts.size() ||
      b->property >= kVtEmotePropertyCount) {
    r.Fail("a binding names a variable, part or property that does not exist");
    return;
  }
  if (keys < 1 || keys > kVtEmoteMaxBindingKeys) {
    r.Fail("a binding has no keys or more than 64");
    return;
  }
  // A mesh binding carries an x and a y offset for each mesh point at every key; any other
  // property carries one value.
  const size_t width = b->property == kVtEmoteMesh ? 2 * c.parts[b->part].MeshPoints() : 1;
  // Each key takes 4 bytes of input plus 4 per output, checked before resizing so a large key
  // count cannot allocate beyond the file.
  if (static_cast<uint64_t>(keys) * (1 + width) * 4 > r.left) {
    r.Fail("the file ends inside bindings");
    return;
  }
  b->inputs.resize(keys);
  b->outputs.resize(keys * width);
  for (uint16_t k = 0; k < keys; ++k) {
    b->inputs[k] = r.F32("bindings");
    for (size_t i = 0; i < width; ++i) b->outputs[k * width + i] = r.F32("bindings");
    // Equal inputs are allowed; at such a pair Interpolate jumps to the later key's outputs.
    if (k > 0 && b->inputs[k] < b->inputs[k - 1]) r.Fail("a binding's keys are out of order");
  }
}

// A timeline is a name, flags, a positive length in frames and tracks, each holding keys for one
// variable.
void ReadTimeline(Reader& r, const VtEmoteCharacter& c, VtEmoteTimeline* t) {
  t->name = r.Text("timelines");
  t->flags = r.U8("timelines");
  t->length = r.F32("timelines");
  if (r.failed) return;
  // The negated comparison also rejects a NaN length; a positive length matters because
  // VtEmoteTimelineRatio divides by it.
  if (!(t->length > 0.0f) || t->length > kVtEmoteMaxFrames) {
    r.Fail("timeline " + t->name + " has a length outside 0..1000000 frames");
    return;
  }
  const uint16_t tracks = r.U16("timelines");
  // Six bytes is the smallest track: a variable index and a key count, even when no key followed.
  if (tracks > kVtEmoteMaxTracks || static_cast<uint64_t>(tracks) * 6 > r.left) {
    r.Fail("timeline " + t->name + " has too many tracks");
    return;
  }
  t->tracks.resize(tracks);
  for (VtEmoteTrack& track : t->tracks) {
    track.variable = r.U32("timelines");
    const uint16_t keys = r.U16("timelines");
    if (r.failed) return;
    if (track.variable >= c.variables.size() || keys < 1 || keys > kVtEmoteMaxTrackKeys ||
        static_cast<uint64_t>(keys) * 8 > r.left) {
      r.Fail("timeline " + t->name + " has a track of a missing variable or a bad key count");
      return;
    }
    track.keys.resize(keys);
    for (uint16_t k = 0; k < keys; ++k) {
      track.keys[k].frame = r.F32("timelines");
      track.keys[k].value = r.F32("timelines");
      const float f = track.keys[k].frame;
      if (r.failed) return;
      // Frames must rise or stay equal and lie in 0..length, which TrackValue's search depends on.
      if (f < 0.0f || f > t->length || (k > 0 && f < track.keys[k - 1].frame)) {
        r.Fail("timeline " + t->name + " has keys out of order or beyond its length");
        return;
      }
    }
  }
}

// ---- writing -----------------------------------------------------------------------------------

struct Writer {
  // The whole file built in memory, in the same little-endian layout Reader expects.
  std::vector<uint8_t> out;
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  // Names longer than 0xFFFF bytes are cut to fit the 16-bit length field.
  void Text(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 0xFFFF);
    U16(static_cast<uint16_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

// ---- pose ----------------------------------------------------------------------------------------

VtEmoteAffine Multiply(const VtEmoteAffine& m, const VtEmoteAffine& n) {
  VtEmoteAffine r;
  r.a = m.a * n.a + m.b * n.d;
  r.b = m.a * n.b + m.b * n.e;
  r.c = m.a * n.c + m.b * n.f + m.c;
  r.d = m.d * n.a + m.e * n.d;
  r.e = m.d * n.b + m.e * n.e;
  r.f = m.d * n.c + m.e * n.f + m.f;
  return r;
}

// Translation, then rotation (radians, clockwise as seen on a target whose y grows downwards),
// then scale: T R S.
VtEmoteAffine Trs(double x, double y, double radians, double sx, double sy) {
  const double cs = std::cos(radians), sn = std::sin(radians);
  VtEmoteAffine m;
  m.a = cs * sx;
  m.b = -sn * sy;
  m.c = x;
  m.d = sn * sx;
  m.e = cs * sy;
  m.f = y;
  return m;
}

// Linear between keys, held outside them; `width` outputs per key, added to out[0..width).
void Interpolate(const VtEmoteBinding& b, float value, size_t width, float* out) {
  const size_t n = b.inputs.size();
  size_t k1 = 0;
  while (k1 < n && b.inputs[k1] <= value) ++k1;
  if (k1 == 0 || k1 == n) {
    const size_t k = k1 == 0 ? 0 : n - 1;
    for (size_t i = 0; i < width; ++i) out[i] += b.outputs[k * width + i];
    return;
  }
  const size_t k0 = k1 - 1;
  const float span = b.inputs[k1] - b.inputs[k0];
  const float t = span > 0.0f ? (value - b.inputs[k0]) / span : 1.0f;
  for (size_t i = 0; i < width; ++i) {
    const float a = b.outputs[k0 * width + i], c = b.outputs[k1 * width + i];
    out[i] += a + (c - a) * t;
  }
}

// Held at the first key's value before it and at the last's from its frame on, linear between.
float TrackValue(const VtEmoteTrack& track, float time) {
  const std::vector<VtEmoteKey>& keys = track.keys;
  if (time <= keys.front().frame) return keys.front().value;
  for (size_t k = 1; k < keys.size(); ++k) {
    // The loop gets here only when time is at least keys[k - 1].frame, so time < keys[k].frame
    // makes b.frame larger than a.frame and the division is never by zero.
    if (time < keys[k].frame) {
      const VtEmoteKey& a = keys[k - 1];
      const VtEmoteKey& b = keys[k];
      const float t = (time - a.frame) / (b.frame - a.frame);
      return a.value + (b.value - a.value) * t;
    }
  }
  return keys.back().value;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Writes each track's value at the timeline's current time into its variable, clamped to the
// variable's range. It stops any easing of that variable and marks it as driven; when several
// timelines drive one variable, the one applied last wins.
void ApplyTimeline(VtEmotePlayer* p, size_t index) {
  const VtEmoteTimeline& t = p->character.timelines[index];
  const float time = p->timelines[index].time;
  for (const VtEmoteTrack& track : t.tracks) {
    VtEmoteVariableState& s = p->variables[track.variable];
    const VtEmoteVariable& v = p->character.variables[track.variable];
    s.value = Clamp(TrackValue(track, time), v.minimum, v.maximum);
    s.easing = false;
    s.driven = true;
  }
}

}  // namespace

// Uses libpng's simplified API: the header read yields the size, which is checked before any pixel
// memory is taken, and the finish call writes 8-bit RGBA rows with the row stride worked out by
// libpng (stride 0).
bool VtEmotePngDecode(const uint8_t* png, size_t size, int32_t* width, int32_t* height,
                      std::vector<uint8_t>* rgba, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, size)) {
    if (error) *error = std::string("not a PNG image: ") + image.message;
    png_image_free(&image);
    return false;
  }
  if (image.width < 1 || image.height < 1 || image.width > kVtEmoteMaxImageSide ||
      image.height > kVtEmoteMaxImageSide) {
    if (error) *error = "an image is larger than 2048 x 2048";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  rgba->assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    if (error) *error = std::string("a PNG image is damaged: ") + image.message;
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int32_t>(image.width);
  *height = static_cast<int32_t>(image.height);
  return true;
}

// The first write call with no buffer only reports the needed size; the second fills the vector.
// An empty result means libpng could not encode.
std::vector<uint8_t> VtEmotePngEncode(const uint8_t* rgba, int32_t width, int32_t height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Builds the character in a local and moves it into out only on success, so out is left untouched
// by any failure. Without an error string, messages go to a scratch string so Reader always has a
// place to write.
bool VtEmoteRead(const uint8_t* bytes, size_t size, bool decodeImages, VtEmoteRowFilter rowFilter,
                 VtEmoteCharacter* out, std::string* error) {
  std::string scratch;
  Reader r{bytes, bytes ? size : 0, error ? error : &scratch};
  VtEmoteCharacter c;
  char magic[4] = {};
  r.Take(magic, 4, "the header");
  if (!r.failed && std::memcmp(magic, kMagic, 4) != 0) return r.Fail("not an E-mote character");
  const uint16_t version = r.U16("the header");
  // A 16-bit field after the version that is read and not checked; VtEmoteWrite writes 0 there.
  r.U16("the header");
  if (!r.failed && version != kVersion) return r.Fail("an E-mote character of another version");

  // The order of sections is fixed, because each one is checked against those read before it:
  // images, parts, variables, bindings, then timelines.
  c.images.resize(r.Count("images", kVtEmoteMaxImages, 6));
  for (VtEmoteImage& im : c.images) ReadImage(r, &im);
  c.parts.resize(r.Count("parts", kVtEmoteMaxParts, 56));
  for (uint32_t i = 0; i < c.parts.size() && !r.failed; ++i)
    ReadPart(r, i, static_cast<uint32_t>(c.images.size()), &c.parts[i]);
  c.variables.resize(r.Count("variables", kVtEmoteMaxVariables, 14));
  for (VtEmoteVariable& v : c.variables) {
    v.name = r.Text("variables");
    v.minimum = r.F32("variables");
    v.maximum = r.F32("variables");
    v.initial = r.F32("variables");
    // The negated test also catches a NaN bound, and initial is clamped into the range even when
    // the file gives it outside.
    if (!r.failed && !(v.minimum <= v.maximum)) r.Fail("variable " + v.name + " has min > max");
    v.initial = Clamp(v.initial, v.minimum, v.maximum);
  }
  c.bindings.resize(r.Count("bindings", kVtEmoteMaxBindings, 15));
  for (VtEmoteBinding& b : c.bindings) {
    if (r.failed) break;
    ReadBinding(r, c, &b);
  }
  c.timelines.resize(r.Count("timelines", kVtEmoteMaxTimelines, 9));
  for (VtEmoteTimeline& t : c.timelines) {
    if (r.failed) break;
    ReadTimeline(r, c, &t);
  }
  if (r.failed) return false;
  // A file must end exactly after its last timeline.
  if (r.left != 0) return r.Fail("bytes follow the last record");

  // The pixel total is summed across every image and checked after each one is decoded; the PNG
  // bytes are released once their pixels exist.
  if (decodeImages) {
    int64_t pixels = 0;
    for (VtEmoteImage& im : c.images) {
      std::string why;
      if (!VtEmotePngDecode(im.png.data(), im.png.size(), &im.width, &im.height, &im.rgba, &why))
        return r.Fail("image " + im.name + ": " + why);
      pixels += static_cast<int64_t>(im.width) * im.height;
      if (pixels > kVtEmoteMaxPixels) return r.Fail("the images hold more than 16 M pixels");
      std::vector<uint8_t>().swap(im.png);
      const size_t rowBytes = static_cast<size_t>(im.width) * 4;
      for (int32_t y = 0; y < im.height; ++y) {
        uint8_t* row = im.rgba.data() + static_cast<size_t>(y) * rowBytes;
        // The filter sees each row with red and blue swapped, in B G R A order, and the swap is
        // undone after it.
        if (rowFilter) {
          for (size_t x = 0; x < rowBytes; x += 4) std::swap(row[x], row[x + 2]);
          rowFilter(row, static_cast<int32_t>(rowBytes));
          for (size_t x = 0; x < rowBytes; x += 4) std::swap(row[x], row[x + 2]);
        }
        // Colours become premultiplied by alpha, rounded to nearest: colour 200 at alpha 128 gives
        // (25600 + 127) / 255 = 100.
        for (size_t x = 0; x < rowBytes; x += 4) {
          const uint32_t a = row[x + 3];
          for (int ch = 0; ch < 3; ++ch)
            row[x + ch] = static_cast<uint8_t>((row[x + ch] * a + 127) / 255);
        }
      }
    }
  }
  *out = std::move(c);
  return true;
}

// Checks a character built in memory by writing it and reading the bytes back with the images
// decoded, so it applies every rule of VtEmoteRead, PNG validity included.
bool VtEmoteCheck(const VtEmoteCharacter& c, std::string* error) {
  std::vector<uint8_t> bytes = VtEmoteWrite(c);
  VtEmoteCharacter back;
  return VtEmoteRead(bytes.data(), bytes.size(), true, nullptr, &back, error);
}

// Writes fields in the order and sizes VtEmoteRead reads them; the counts are not limited here, so
// VtEmoteCheck is where an out-of-range character is refused.
std::vector<uint8_t> VtEmoteWrite(const VtEmoteCharacter& c) {
  Writer w;
  w.out.insert(w.out.end(), kMagic, kMagic + 4);
  w.U16(kVersion);
  w.U16(0);
  w.U32(static_cast<uint32_t>(c.images.size()));
  for (const VtEmoteImage& im : c.images) {
    w.Text(im.name);
    w.U32(static_cast<uint32_t>(im.png.size()));
    w.out.insert(w.out.end(), im.png.begin(), im.png.end());
  }
  w.U32(static_cast<uint32_t>(c.parts.size()));
  for (const VtEmotePart& p : c.parts) {
    w.Text(p.name);
    w.U32(static_cast<uint32_t>(p.parent));
    w.U32(static_cast<uint32_t>(p.image));
    w.F32(p.pivotX);
    w.F32(p.pivotY);
    for (float v : p.values) w.F32(v);
    w.U8(p.meshColumns);
    w.U8(p.meshRows);
  }
  w.U32(static_cast<uint32_t>(c.variables.size()));
  for (const VtEmoteVariable& v : c.variables) {
    w.Text(v.name);
    w.F32(v.minimum);
    w.F32(v.maximum);
    w.F32(v.initial);
  }
  w.U32(static_cast<uint32_t>(c.bindings.size()));
  for (const VtEmoteBinding& b : c.bindings) {
    w.U32(b.variable);
    w.U32(b.part);
    w.U8(b.property);
    w.U16(static_cast<uint16_t>(b.inputs.size()));
    // The key width is derived from the vectors: for 3 inputs and 24 outputs each key writes 8
    // outputs.
    const size_t width = b.inputs.empty() ? 0 : b.outputs.size() / b.inputs.size();
    for (size_t k = 0; k < b.inputs.size(); ++k) {
      w.F32(b.inputs[k]);
      for (size_t i = 0; i < width; ++i) w.F32(b.outputs[k * width + i]);
    }
  }
  w.U32(static_cast<uint32_t>(c.timelines.size()));
  for (const VtEmoteTimeline& t : c.timelines) {
    w.Text(t.name);
    w.U8(t.flags);
    w.F32(t.length);
    w.U16(static_cast<uint16_t>(t.tracks.size()));
    for (const VtEmoteTrack& track : t.tracks) {
      w.U32(track.variable);
      w.U16(static_cast<uint16_t>(track.keys.size()));
      for (const VtEmoteKey& k : track.keys) {
        w.F32(k.frame);
        w.F32(k.value);
      }
    }
  }
  return std::move(w.out);
}

// ---- player --------------------------------------------------------------------------------------

void VtEmotePlayerStart(VtEmotePlayer* p) {
  // Resets every variable to its initial value and every timeline state to its default, then
  // starts each timeline flagged to start on its own and applies it at time 0 at once.
  const VtEmoteCharacter& c = p->character;
  p->variables.assign(c.variables.size(), VtEmoteVariableState{});
  for (size_t i = 0; i < c.variables.size(); ++i) p->variables[i].value = c.variables[i].initial;
  p->timelines.assign(c.timelines.size(), VtEmoteTimelineState{});
  for (size_t i = 0; i < c.timelines.size(); ++i) {
    if (!(c.timelines[i].flags & kVtEmoteAutoStart)) continue;
    p->timelines[i].playing = true;
    ApplyTimeline(p, i);
  }
}

int32_t VtEmoteVariableIndex(const VtEmotePlayer& p, const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < p.character.variables.size(); ++i)
    if (p.character.variables[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t VtEmoteTimelineIndex(const VtEmotePlayer& p, const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < p.character.timelines.size(); ++i)
    if (p.character.timelines[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// An unknown name or a non-finite value does nothing, and the value is clamped to the variable's
// range.
void VtEmoteVariableSet(VtEmotePlayer* p, const char* name, float value, float frames) {
  const int32_t i = VtEmoteVariableIndex(*p, name);
  if (i < 0 || !std::isfinite(value)) return;
  const VtEmoteVariable& v = p->character.variables[static_cast<size_t>(i)];
  VtEmoteVariableState& s = p->variables[static_cast<size_t>(i)];
  value = Clamp(value, v.minimum, v.maximum);
  // Zero, negative, NaN or infinite frames set the value at once; otherwise VtEmoteAdvance eases
  // linearly from the current value to the target over that many frames.
  if (!(frames > 0.0f) || !std::isfinite(frames)) {
    s.value = value;
    s.easing = false;
    return;
  }
  s.from = s.value;
  s.target = value;
  s.frames = frames;
  s.elapsed = 0;
  s.easing = true;
}

float VtEmoteVariableGet(const VtEmotePlayer& p, const char* name) {
  const int32_t i = VtEmoteVariableIndex(p, name);
  return i < 0 ? 0.0f : p.variables[static_cast<size_t>(i)].value;
}

// Restarts the timeline from time 0; with mode 3 its time follows ratio changes only (see
// VtEmoteAdvance) and it does not run on its own.
void VtEmoteTimelineStart(VtEmotePlayer* p, const char* name, int32_t mode) {
  const int32_t i = VtEmoteTimelineIndex(*p, name);
  if (i < 0) return;
  VtEmoteTimelineState& s = p->timelines[static_cast<size_t>(i)];
  s = VtEmoteTimelineState{};
  s.playing = true;
  s.timed = mode == 3;
  ApplyTimeline(p, static_cast<size_t>(i));
}

void VtEmoteTimelineStop(VtEmotePlayer* p, const char* name) {
  const int32_t i = VtEmoteTimelineIndex(*p, name);
  if (i >= 0) p->timelines[static_cast<size_t>(i)].playing = false;
}

// Sets a timeline's position as a fraction of its length, clamped to 0..1. With no positive finite
// frames the time jumps at once; otherwise the move is stored, and VtEmoteAdvance carries it out
// only for a timeline started with mode 3.
void VtEmoteTimelineRatio(VtEmotePlayer* p, const char* name, float ratio, float frames) {
  const int32_t i = VtEmoteTimelineIndex(*p, name);
  if (i < 0 || !std::isfinite(ratio)) return;
  VtEmoteTimelineState& s = p->timelines[static_cast<size_t>(i)];
  const float length = p->character.timelines[static_cast<size_t>(i)].length;
  ratio = Clamp(ratio, 0.0f, 1.0f);
  // Length is always above 0 for a character that VtEmoteRead accepted, so this division is
  // defined.
  s.ratioFrom = s.time / length;
  s.ratioTarget = ratio;
  s.ratioElapsed = 0;
  s.ratioFrames = frames > 0.0f && std::isfinite(frames) ? frames : 0.0f;
  if (s.ratioFrames == 0.0f) s.time = ratio * length;
  if (s.playing) ApplyTimeline(p, static_cast<size_t>(i));
}

// A null or empty name asks whether any timeline is playing.
bool VtEmoteTimelinePlaying(const VtEmotePlayer& p, const char* name) {
  if (!name || !name[0]) {
    for (const VtEmoteTimelineState& s : p.timelines)
      if (s.playing) return true;
    return false;
  }
  const int32_t i = VtEmoteTimelineIndex(p, name);
  return i >= 0 && p.timelines[static_cast<size_t>(i)].playing;
}

// A variable counts as moving while it eases or while any playing timeline has a track for it.
bool VtEmoteVariableMoving(const VtEmotePlayer& p, const char* name) {
  const int32_t i = VtEmoteVariableIndex(p, name);
  if (i < 0) return false;
  const VtEmoteVariableState& s = p.variables[static_cast<size_t>(i)];
  if (s.easing) return true;
  for (size_t t = 0; t < p.timelines.size(); ++t) {
    if (!p.timelines[t].playing) continue;
    for (const VtEmoteTrack& track : p.character.timelines[t].tracks)
      if (track.variable == static_cast<uint32_t>(i)) return true;
  }
  return false;
}

bool VtEmoteAnimating(const VtEmotePlayer& p) {
  if (!p.playing) return false;
  for (const VtEmoteVariableState& s : p.variables)
    if (s.easing) return true;
  return VtEmoteTimelinePlaying(p, "");
}

// Does nothing unless the player is playing and frames is a positive finite number; the frame step
// is scaled by params[1] clamped to 0..1, so a value of 0 there freezes everything.
void VtEmoteAdvance(VtEmotePlayer* p, float frames) {
  if (!p->playing || !std::isfinite(frames) || frames <= 0.0f) return;
  frames *= Clamp(p->params[1], 0.0f, 1.0f);
  if (frames <= 0.0f) return;
  for (VtEmoteVariableState& s : p->variables) {
    // Cleared here for every variable and set again by ApplyTimeline, so after an advance it marks
    // exactly the variables a playing timeline wrote.
    s.driven = false;
    if (!s.easing) continue;
    s.elapsed += frames;
    if (s.elapsed >= s.frames) {
      s.value = s.target;
      s.easing = false;
    } else {
      // Linear easing: from 0 to 10 over 4 frames, 1 frame after the start gives 2.5.
      s.value = s.from + (s.target - s.from) * (s.elapsed / s.frames);
    }
  }
  // Timelines run after easing, so a playing track overrides and stops an easing of the same
  // variable.
  for (size_t i = 0; i < p->timelines.size(); ++i) {
    VtEmoteTimelineState& s = p->timelines[i];
    if (!s.playing) continue;
    const VtEmoteTimeline& t = p->character.timelines[i];
    // A mode 3 timeline's time moves only through a pending ratio change; the ratio is eased by
    // the elapsed frames and the change ends once it is reached.
    if (s.timed) {
      if (s.ratioFrames > 0.0f) {
        s.ratioElapsed = std::min(s.ratioElapsed + frames, s.ratioFrames);
        const float r = s.ratioFrom + (s.ratioTarget - s.ratioFrom) * (s.ratioElapsed / s.ratioFrames);
        s.time = r * t.length;
        if (s.ratioElapsed >= s.ratioFrames) s.ratioFrames = 0;
      }
      ApplyTimeline(p, i);
      continue;
    }
    s.time += frames;
    if (s.time >= t.length) {
      if (t.flags & kVtEmoteLoop) {
        // A looping timeline wraps around: length 60, time 58 plus 5 frames gives 63, then 3.
        s.time = std::fmod(s.time, t.length);
      } else {
        // A one-shot timeline is applied at its exact end before it stops, so its variables keep
        // their final keys.
        s.time = t.length;
        ApplyTimeline(p, i);
        s.playing = false;
        continue;
      }
    }
    ApplyTimeline(p, i);
  }
}

// ---- pose ----------------------------------------------------------------------------------------

VtEmoteAffine VtEmotePlacement(const VtEmotePlayer& p, float width, float height, float angle,
                               float viewX, float viewY) {
  // A zero width makes both sides 1, so the centre falls at (0.5, 0.5) plus the view offset.
  if (width == 0.0f) width = height = 1.0f;
  const double view = -static_cast<double>(angle) * M_PI / 180.0;
  const VtEmoteAffine centre = Trs(width / 2.0 + viewX, height / 2.0 + viewY, view, 1, 1);
  const VtEmoteAffine own = Trs(p.offsetX, p.offsetY, p.angle, p.scale, p.scale);
  return Multiply(centre, own);
}

// Walks the parts in order, which puts every parent before its children. Each part's nine base
// values get the interpolated outputs of its bindings added to them, and its transform and colour
// are combined with its parent's. A part is emitted as a triangle list in target coordinates only
// when it has an image and positive opacity.
void VtEmotePose(const VtEmotePlayer& p, const VtEmoteAffine& place,
                 std::vector<VtEmoteDrawPart>* out) {
  out->clear();
  const VtEmoteCharacter& c = p.character;
  const size_t n = c.parts.size();
  std::vector<VtEmoteAffine> world(n);
  std::vector<float> colour(n * 4);
  std::vector<float> values(9), mesh;
  for (size_t i = 0; i < n; ++i) {
    const VtEmotePart& part = c.parts[i];
    std::copy(part.values, part.values + 9, values.begin());
    mesh.assign(part.MeshPoints() * 2, 0.0f);
    for (const VtEmoteBinding& b : c.bindings) {
      if (b.part != i) continue;
      const float v = p.variables[b.variable].value;
      // Bindings add to the base values, so several bindings on one property sum their outputs.
      if (b.property == kVtEmoteMesh)
        Interpolate(b, v, mesh.size(), mesh.data());
      else
        Interpolate(b, v, 1, &values[b.property]);
    }
    const VtEmoteAffine local = Trs(values[kVtEmoteX], values[kVtEmoteY],
                                    values[kVtEmoteRotation] * M_PI / 180.0, values[kVtEmoteScaleX],
                                    values[kVtEmoteScaleY]);
    float* col = &colour[i * 4];
    // Red, green and blue are kept at or above 0 with no upper limit, opacity within 0..1, and all
    // four are multiplied by the parent's, so a hidden parent also hides its children.
    for (int k = 0; k < 3; ++k) col[k] = std::max(0.0f, values[kVtEmoteRed + k]);
    col[3] = Clamp(values[kVtEmoteOpacity], 0.0f, 1.0f);
    if (part.parent >= 0) {
      const size_t parent = static_cast<size_t>(part.parent);
      world[i] = Multiply(world[parent], local);
      for (int k = 0; k < 4; ++k) col[k] *= colour[parent * 4 + k];
    } else {
      world[i] = Multiply(place, local);
    }
    // The world transform and colour of a part without an image are still computed above, because
    // its children use them.
    if (part.image < 0) continue;
    const VtEmoteImage& im = c.images[static_cast<size_t>(part.image)];
    VtEmoteDrawPart d;
    d.image = part.image;
    for (int k = 0; k < 4; ++k) d.colour[k] = col[k];
    if (d.colour[3] <= 0.0f) continue;
    // A part without a mesh is drawn as one cell, the image's four corners.
    const size_t cols = part.meshColumns ? part.meshColumns : 1;
    const size_t rows = part.meshRows ? part.meshRows : 1;
    std::vector<VtEmoteVertex> points((cols + 1) * (rows + 1));
    for (size_t r = 0; r <= rows; ++r) {
      for (size_t q = 0; q <= cols; ++q) {
        const size_t k = r * (cols + 1) + q;
        const double u = static_cast<double>(q) / cols, v = static_cast<double>(r) / rows;
        // Grid point (q, r) sits at the fraction (u, v) of the image, moved by its mesh offset and
        // taken relative to the pivot, then mapped by the world transform; u and v go out as
        // texture coordinates.
        const double ix = u * im.width + mesh[k * 2] - part.pivotX;
        const double iy = v * im.height + mesh[k * 2 + 1] - part.pivotY;
        const VtEmoteAffine& m = world[i];
        points[k] = VtEmoteVertex{static_cast<float>(m.a * ix + m.b * iy + m.c),
                                  static_cast<float>(m.d * ix + m.e * iy + m.f),
                                  static_cast<float>(u), static_cast<float>(v)};
      }
    }
    d.triangles.reserve(cols * rows * 6);
    for (size_t r = 0; r < rows; ++r) {
      for (size_t q = 0; q < cols; ++q) {
        const size_t k = r * (cols + 1) + q;
        const VtEmoteVertex& a = points[k];
        const VtEmoteVertex& b = points[k + 1];
        // a and b are a cell's top corners and e and f its bottom ones; each cell gives the
        // triangles a b e and b f e.
        const VtEmoteVertex& e = points[k + cols + 1];
        const VtEmoteVertex& f = points[k + cols + 2];
        d.triangles.insert(d.triangles.end(), {a, b, e, b, f, e});
      }
    }
    out->push_back(std::move(d));
  }
}
