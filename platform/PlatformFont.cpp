// Font list through fontconfig and the CP932 table through iconv (see PlatformFont.h).
#include "platform/PlatformFont.h"

#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/PlatformFontLibraries.h"
#include "platform/PlatformText.h"

namespace {

// When gConfigFileSet is true, PlatformFontListRead builds its configuration from gConfigFile
// alone. PlatformFontMatch always uses the system configuration.
std::string gConfigFile;
bool gConfigFileSet = false;
// Counts the list and match calls that found the library loadable, incremented before any
// configuration is built.
std::atomic<int32_t> gConfigLoads{0};

// What the patterns of one family give.
struct FamilyInfo {
  std::string file;
  int32_t index = 0;
  // Distance plus slant penalty. It starts far above any real value, so the first face with a file
  // always takes the slot.
  int32_t regularDistance = 1 << 30;  // |weight - regular| of the kept regular face
  std::string boldFile;
  int32_t boldIndex = 0;
  int32_t boldDistance = 1 << 30;
  // These are set when any face of the family covers the language, not only the kept face.
  bool japanese = false;
  bool latin = false;
  bool fixedPitch = false;
};

// The family's English name (the one the other systems' games know), else its first name.
bool FamilyNameOf(FcPattern* p, std::string* out) {
  FcChar8* first = nullptr;
  // FC_FAMILY and FC_FAMILYLANG values are paired by index. The first name tagged "en" wins, else
  // the name at index 0.
  for (int i = 0;; ++i) {
    FcChar8* name = nullptr;
    if (vtfont::FcPatternGetString(p, FC_FAMILY, i, &name) != FcResultMatch) break;
    if (i == 0) first = name;
    FcChar8* lang = nullptr;
    if (vtfont::FcPatternGetString(p, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        std::strcmp(reinterpret_cast<const char*>(lang), "en") == 0) {
      *out = reinterpret_cast<const char*>(name);
      return true;
    }
  }
  if (first == nullptr) return false;
  *out = reinterpret_cast<const char*>(first);
  return true;
}

bool LangCovered(FcPattern* p, const char* lang) {
  FcLangSet* ls = nullptr;
  if (vtfont::FcPatternGetLangSet(p, FC_LANG, 0, &ls) != FcResultMatch || ls == nullptr)
    return false;
  // Only an exact language match counts; a match differing only in territory does not.
  return vtfont::FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual;
}

void FamilyTake(FamilyInfo* f, FcPattern* p) {
  FcChar8* file = nullptr;
  if (vtfont::FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return;
  // These defaults stand in for properties a pattern lacks, so such a face counts as upright,
  // regular and proportional.
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
  vtfont::FcPatternGetInteger(p, FC_INDEX, 0, &index);
  vtfont::FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
  vtfont::FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  vtfont::FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
  const std::string path = reinterpret_cast<const char*>(file);
  // Upright faces first; a slanted one counts only when nothing upright comes.
  const int32_t slantPenalty = slant == FC_SLANT_ROMAN ? 0 : 1000;
  // With fontconfig's weights (regular 80, medium 100, bold 200), an upright bold face scores 120
  // and a medium italic 20 + 1000 = 1020. The bold face then takes the regular slot when nothing
  // nearer comes.
  const int32_t regular = std::abs(weight - FC_WEIGHT_REGULAR) + slantPenalty;
  // Ties go to the smaller path, so the choice does not follow the order fontconfig lists in.
  if (regular < f->regularDistance || (regular == f->regularDistance && path < f->file)) {
    f->regularDistance = regular;
    f->file = path;
    f->index = index;
    // The pitch follows whichever face holds the regular slot.
    f->fixedPitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
  }
  // Only faces at bold weight or heavier compete for the bold slot; a family without one keeps
  // boldFile empty.
  if (weight >= FC_WEIGHT_BOLD) {
    const int32_t bold = std::abs(weight - FC_WEIGHT_BOLD) + slantPenalty;
    if (bold < f->boldDistance || (bold == f->boldDistance && path < f->boldFile)) {
      f->boldDistance = bold;
      f->boldFile = path;
      f->boldIndex = index;
    }
  }
  if (LangCovered(p, "ja")) f->japanese = true;
  if (LangCovered(p, "en")) f->latin = true;
}

// ---- CP932 table
// ----------------------------------------------------------------------------------

uint16_t* gCp932Table = nullptr;  // 65536 entries: code -> BMP code point, 0 = none
std::once_flag gCp932Once;

uint16_t Cp932Convert(iconv_t cd, const unsigned char* bytes, size_t n) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The second byte is padded but srcLeft limits iconv to n bytes.
  char in[2] = {static_cast<char>(bytes[0]), n > 1 ? static_cast<char>(bytes[1]) : '\0'};
  unsigned char out[8];
  char* src = in;
  size_t srcLeft = n;
  char* dst = reinterpret_cast<char*>(out);
  size_t dstLeft = sizeof out;
  // Success requires all input consumed and exactly one 4-byte UTF-32 unit out. A sequence mapping
  // to two code points, or to one beyond the BMP, yields 0.
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
      sizeof out - dstLeft != 4)
    return 0;
  const uint32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (uint32_t{out[3]} << 24);
  return cp <= 0xFFFF ? static_cast<uint16_t>(cp) : 0;
}

void Cp932TableBuild() {
  // Static, so it starts zeroed; every entry the loops skip (byte 0, trail bytes outside
  // 0x40..0xFC, 0x7F) stays "none".
  static uint16_t table[65536];
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    auto lead = [](unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); };
    for (unsigned b = 1; b < 256; ++b) {
      if (lead(b)) continue;
      const unsigned char one[1] = {static_cast<unsigned char>(b)};
      table[b] = Cp932Convert(cd, one, 1);
    }
    for (unsigned l = 0x81; l <= 0xFC; ++l) {
      if (!lead(l)) continue;
      for (unsigned t = 0x40; t <= 0xFC; ++t) {
        if (t == 0x7F) continue;
        const unsigned char two[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(t)};
        // A double-byte code is indexed as lead * 256 + trail, for example 0x81, 0x40 at 0x8140.
        table[l * 256 + t] = Cp932Convert(cd, two, 2);
      }
    }
    iconv_close(cd);
  } else {
    // No converter: ASCII still reads as itself.
    for (unsigned b = 1; b < 0x80; ++b) table[b] = static_cast<uint16_t>(b);
  }
  // Assigned only after the table is full; call_once makes callers of PlatformCp932ToCodepoint see
  // the finished table.
  gCp932Table = table;
}

}  // namespace

// A null path clears the setting, returning the list to the system configuration.
void PlatformFontConfigFileSet(const char* path) {
  gConfigFileSet = path != nullptr;
  gConfigFile = path ? path : "";
}

int32_t PlatformFontConfigLoads() { return gConfigLoads.load(); }

int32_t PlatformFontListRead(std::vector<PlatformFontFace>* out) {
  out->clear();
  if (!vtfont::FontconfigLoad()) return 0;
  ++gConfigLoads;
  FcConfig* config = nullptr;
  // A configuration file that fails to parse or build gives an empty list (0) rather than the
  // system fonts.
  if (gConfigFileSet) {
    config = vtfont::FcConfigCreate();
    if (config != nullptr &&
        (!vtfont::FcConfigParseAndLoad(
             config, reinterpret_cast<const FcChar8*>(gConfigFile.c_str()), FcTrue) ||
         !vtfont::FcConfigBuildFonts(config))) {
      vtfont::FcConfigDestroy(config);
      config = nullptr;
    }
  } else {
    config = vtfont::FcInitLoadConfigAndFonts();
  }
  if (config == nullptr) return 0;

  // Only outline (scalable) fonts are listed.
  FcPattern* pattern = vtfont::FcPatternBuild(nullptr, FC_OUTLINE, FcTypeBool, FcTrue, nullptr);
  FcObjectSet* objects =
      vtfont::FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                               FC_SPACING, FC_LANG, static_cast<char*>(nullptr));
  FcFontSet* set = (pattern && objects) ? vtfont::FcFontList(config, pattern, objects) : nullptr;
  // Keyed by the UTF-8 family name, so all faces of a family merge into one entry, emitted in byte
  // order of those names.
  std::map<std::string, FamilyInfo> families;  // ordered by name
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      std::string family;
      if (!FamilyNameOf(set->fonts[i], &family) || family.empty()) continue;
      FamilyTake(&families[family], set->fonts[i]);
    }
    vtfont::FcFontSetDestroy(set);
  }
  if (objects) vtfont::FcObjectSetDestroy(objects);
  if (pattern) vtfont::FcPatternDestroy(pattern);
  vtfont::FcConfigDestroy(config);

  for (const auto& [utf8, f] : families) {
    // operator[] created an entry even for patterns without a file; such families are skipped.
    if (f.file.empty()) continue;
    PlatformFontFace face;
    face.name = PlatformUtf8ToCp932(utf8);
    face.pitchFlag = f.fixedPitch ? 0 : 1;
    face.file = f.file;
    face.index = f.index;
    face.boldFile = f.boldFile;
    face.boldIndex = f.boldIndex;
    // A family can appear twice. Covering Japanese and English gives entries with scriptFlag 0 and
    // 1, Japanese alone gives one with 0, and a family covering neither gives one with 1.
    if (f.japanese) {
      face.scriptFlag = 0;
      out->push_back(face);
    }
    if (f.latin || !f.japanese) {
      face.scriptFlag = 1;
      out->push_back(face);
    }
  }
  return static_cast<int32_t>(out->size());
}

// Parses the fontconfig pattern string, requires an outline font, applies configuration and
// default substitution, and returns the best match's file and face index. The index is 0 when the
// match lacks one. Outputs stay untouched when false is returned.
bool PlatformFontMatch(const char* pattern, std::string* file, int32_t* index) {
  if (!vtfont::FontconfigLoad()) return false;
  ++gConfigLoads;
  FcConfig* config = vtfont::FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  bool found = false;
  FcPattern* want = vtfont::FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (want != nullptr) {
    vtfont::FcPatternAddBool(want, FC_OUTLINE, FcTrue);
    vtfont::FcConfigSubstitute(config, want, FcMatchPattern);
    vtfont::FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern* match = vtfont::FcFontMatch(config, want, &result);
    FcChar8* path = nullptr;
    int i = 0;
    if (match != nullptr && vtfont::FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      *file = reinterpret_cast<const char*>(path);
      *index = vtfont::FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch ? i : 0;
      found = true;
    }
    if (match != nullptr) vtfont::FcPatternDestroy(match);
    vtfont::FcPatternDestroy(want);
  }
  vtfont::FcConfigDestroy(config);
  return found;
}

uint32_t PlatformCp932ToCodepoint(uint32_t code) {
  std::call_once(gCp932Once, Cp932TableBuild);
  // Codes above 0xFFFF give 0, like codes without a mapping.
  return code < 65536 ? gCp932Table[code] : 0;
}
