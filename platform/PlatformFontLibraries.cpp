// fontconfig and FreeType loaded at run time (see PlatformFontLibraries.h).
#include "platform/PlatformFontLibraries.h"

#include <mutex>

#include "platform/PlatformSystem.h"

namespace vtfont {

#define VT_FONT_ENTRY_DEFINE(name) decltype(&::name) name = nullptr;
VT_FONTCONFIG_ENTRIES(VT_FONT_ENTRY_DEFINE)
VT_FREETYPE_ENTRIES(VT_FONT_ENTRY_DEFINE)
#undef VT_FONT_ENTRY_DEFINE

namespace {

// Takes entry `name` of the library into its pointer; false when the library lacks it.
template <typename Entry>
bool Take(PlatformLibrary* library, const char* name, Entry* entry) {
  *entry = reinterpret_cast<Entry>(PlatformLibraryEntry(library, name));
  return *entry != nullptr;
}

#define VT_FONT_ENTRY_TAKE(name) ok = Take(library, #name, &name) && ok;
#define VT_FONT_ENTRY_CLEAR(name) name = nullptr;
bool FontconfigTake(PlatformLibrary* library) {
  bool ok = true;
  VT_FONTCONFIG_ENTRIES(VT_FONT_ENTRY_TAKE)
  return ok;
}
void FontconfigClear() { VT_FONTCONFIG_ENTRIES(VT_FONT_ENTRY_CLEAR) }
bool FreetypeTake(PlatformLibrary* library) {
  bool ok = true;
  VT_FREETYPE_ENTRIES(VT_FONT_ENTRY_TAKE)
  return ok;
}
void FreetypeClear() { VT_FREETYPE_ENTRIES(VT_FONT_ENTRY_CLEAR) }
#undef VT_FONT_ENTRY_CLEAR
#undef VT_FONT_ENTRY_TAKE

// The libraries loaded: they stay loaded (each keeps state of its own until exit).
PlatformLibrary* gFontconfig = nullptr;
PlatformLibrary* gFreetype = nullptr;

// Loads a library into *kept and takes its entries. On a missing entry the entries are cleared
// again and the library closed.
bool LibraryLoad(const char* file, bool (*take)(PlatformLibrary*), void (*clear)(),
                 PlatformLibrary** kept) {
  PlatformLibrary* library = PlatformLibraryOpen(file);
  if (library == nullptr) return false;
  if (take(library)) {
    *kept = library;
    return true;
  }
  clear();
  PlatformLibraryClose(library);
  return false;
}

}  // namespace

bool FontconfigLoad() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    loaded = LibraryLoad("libfontconfig.so.1", FontconfigTake, FontconfigClear, &gFontconfig);
  });
  return loaded;
}

bool FreetypeLoad() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    loaded = LibraryLoad("libfreetype.so.6", FreetypeTake, FreetypeClear, &gFreetype);
  });
  return loaded;
}

}  // namespace vtfont
