// The font list, the face aliases and the text-style slots with their accessors.
#include <cstring>
#include <mutex>

#include "text/TextLocal.h"

FontListRecord FontList;
TextStyleSlotsRecord TextStyleSlots;

namespace {

// Windows face names games ask for, and the Linux families that stand in for them, in order of
// preference. All names are Shift-JIS bytes.
struct FontAlias {
  const char* name;
  const char* targets[5];
};
const FontAlias kFontAliases[] = {
    // "ＭＳ ゴシック"
    {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",
     {"IPAGothic", "TakaoGothic", "VL Gothic", "Noto Sans Mono CJK JP", nullptr}},
    // "標準ゴシック"
    {"\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E",
     {"IPAGothic", "TakaoGothic", "VL Gothic", "Noto Sans Mono CJK JP", nullptr}},
    // "ＭＳ Ｐゴシック"
    {"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",
     {"IPAPGothic", "TakaoPGothic", "VL PGothic", "Noto Sans CJK JP", nullptr}},
    // "ＭＳ 明朝"
    {"\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9",
     {"IPAMincho", "TakaoMincho", "Noto Serif CJK JP", nullptr, nullptr}},
    // "標準明朝"
    {"\x95\x57\x8F\x80\x96\xBE\x92\xA9",
     {"IPAMincho", "TakaoMincho", "Noto Serif CJK JP", nullptr, nullptr}},
    // "ＭＳ Ｐ明朝"
    {"\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9",
     {"IPAPMincho", nullptr, nullptr, nullptr, nullptr}},
};

// The default face, searched in this order for every slot.
const char* const kDefaultFaces[] = {
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",          // ＭＳ ゴシック
    "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E",              // 標準ゴシック
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",  // ＭＳ Ｐゴシック
    "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9",                          // ＭＳ 明朝
    "\x95\x57\x8F\x80\x96\xBE\x92\xA9",                              // 標準明朝
};

// The first entry of faces named exactly name, or -1.
int32_t FontFindExact(const std::vector<PlatformFontFace>& faces, const char* name) {
  for (size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The entry a name selects: the first named exactly so, else the first installed target of the
// name's aliases; -1 when none.
int32_t FontResolve(const std::vector<PlatformFontFace>& faces, const char* name) {
  int32_t found = FontFindExact(faces, name);
  for (size_t a = 0; found < 0 && a < sizeof kFontAliases / sizeof kFontAliases[0]; ++a) {
    if (std::strcmp(kFontAliases[a].name, name) != 0) continue;
    for (const char* target : kFontAliases[a].targets) {
      if (target == nullptr) break;
      found = FontFindExact(faces, target);
      if (found >= 0) break;
    }
  }
  return found;
}

TextStyleSlot& CurrentSlot() { return TextStyleSlots.slots[TextStyleSlots.current & 7]; }

bool FaceValid(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < FontListFaces().size();
}

// Menus read the list on the main thread while text is drawn on the script's thread: the first
// reading is made under this lock, and `listed` publishes it.
std::mutex gFontListLock;

// Reads the installed faces and gives every slot the default face, the first of kDefaultFaces
// that resolves (else face 0). The current slot and the slots' styles are kept: a script may have
// set them before the list was first needed. Called with gFontListLock held.
void FontListRead() {
  PlatformFontListRead(&FontList.faces);
  int32_t face = 0;
  for (const char* name : kDefaultFaces) {
    const int32_t found = FontResolve(FontList.faces, name);
    if (found >= 0) {
      face = found;
      break;
    }
  }
  for (TextStyleSlot& slot : TextStyleSlots.slots) slot.face = face;
  FontList.listed.store(true, std::memory_order_release);
}

}  // namespace

const std::vector<PlatformFontFace>& FontListFaces() {
  if (!FontList.listed.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(gFontListLock);
    if (!FontList.listed.load(std::memory_order_relaxed)) FontListRead();
  }
  return FontList.faces;
}

void TextStyleSlotDefaults(TextStyleSlot* slot) {
  slot->size = 20;
  slot->advance = 20;
  slot->bold = 0;
  slot->colour = 0xFFFFFF;
  slot->colour2 = 0xFFFFFF;
  slot->gradientDirection = 1;
  slot->gradientMode = 0;
  slot->antiAlias = 1;
  slot->glyphFlag = 0;
}

int32_t FontListInit() {
  GlyphCanvasesFree();
  {
    std::lock_guard<std::mutex> lock(gFontListLock);
    FontListRead();
  }
  TextStyleSlots.current = 0;
  LookupTablesInit();
  return 0;
}

void FontListDefer() {
  GlyphCanvasesFree();
  FontList.faces.clear();
  FontList.listed = false;
  for (TextStyleSlot& s : TextStyleSlots.slots) s.face = 0;
  TextStyleSlots.current = 0;
  LookupTablesInit();
}

int32_t FontSetCurrentSlot(int32_t slot) {
  if (slot >= 0 && slot < kTextStyleSlotCount) TextStyleSlots.current = slot;
  return 0;
}

int32_t FontSetFaceIndex(int32_t index) {
  if (!FaceValid(index)) return 0;
  CurrentSlot().face = index;
  return 1;
}

const char* FontGetFaceName() {
  const int32_t f = CurrentSlot().face;
  return FaceValid(f) ? FontListFaces()[f].name.c_str() : "";
}

const char* FontGetFaceNameAt(int32_t index) {
  return FaceValid(index) ? FontListFaces()[index].name.c_str() : nullptr;
}

int32_t FontGetPitchFlag() {
  const int32_t f = CurrentSlot().face;
  return FaceValid(f) ? FontListFaces()[f].pitchFlag : 255;
}

int32_t FontGetScriptFlag(int32_t index) {
  return FaceValid(index) ? FontListFaces()[index].scriptFlag : 0;
}

int32_t FontGetFaceIndex() {
  FontListFaces();  // the slot's face is the default one from the listing on
  return CurrentSlot().face;
}

int32_t FontGetFaceCount() { return static_cast<int32_t>(FontListFaces().size()); }

int32_t FontSelectByName(const char* name) {
  if (name == nullptr) return 0;
  const int32_t found = FontResolve(FontListFaces(), name);
  if (found < 0) return 0;
  CurrentSlot().face = found;
  return 1;
}
