// The font list, the face aliases and the text-style slots with their accessors.
#include <cstring>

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

// The first entry named exactly name, or -1.
int32_t FontFindExact(const char* name) {
  for (size_t i = 0; i < FontList.faces.size(); ++i) {
    if (FontList.faces[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

TextStyleSlot& CurrentSlot() { return TextStyleSlots.slots[TextStyleSlots.current & 7]; }

bool FaceValid(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < FontList.faces.size();
}

}  // namespace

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
  PlatformFontListRead(&FontList.faces);
  FontList.listed = true;
  for (int32_t s = 0; s < kTextStyleSlotCount; ++s) {
    TextStyleSlots.current = s;
    TextStyleSlots.slots[s].face = 0;
    for (const char* name : kDefaultFaces) {
      if (FontSelectByName(name)) break;
    }
  }
  TextStyleSlots.current = 0;
  LookupTablesInit();
  return 0;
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
  return FaceValid(f) ? FontList.faces[f].name.c_str() : "";
}

const char* FontGetFaceNameAt(int32_t index) {
  return FaceValid(index) ? FontList.faces[index].name.c_str() : nullptr;
}

int32_t FontGetPitchFlag() {
  const int32_t f = CurrentSlot().face;
  return FaceValid(f) ? FontList.faces[f].pitchFlag : 255;
}

int32_t FontGetScriptFlag(int32_t index) {
  return FaceValid(index) ? FontList.faces[index].scriptFlag : 0;
}

int32_t FontGetFaceIndex() { return CurrentSlot().face; }

int32_t FontGetFaceCount() { return static_cast<int32_t>(FontList.faces.size()); }

int32_t FontSelectByName(const char* name) {
  if (name == nullptr) return 0;
  int32_t found = FontFindExact(name);
  for (size_t a = 0; found < 0 && a < sizeof kFontAliases / sizeof kFontAliases[0]; ++a) {
    if (std::strcmp(kFontAliases[a].name, name) != 0) continue;
    for (const char* target : kFontAliases[a].targets) {
      if (target == nullptr) break;
      found = FontFindExact(target);
      if (found >= 0) break;
    }
  }
  if (found < 0) return 0;
  CurrentSlot().face = found;
  return 1;
}
