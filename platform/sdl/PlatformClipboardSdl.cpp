// SDL's clipboard and text input.
#include <SDL.h>

#include <string>

#include "platform/PlatformClipboard.h"
#include "platform/PlatformClipboardLocal.h"

bool PlatformClipboardSdlSet(const std::string& utf8) {
  return SDL_SetClipboardText(utf8.c_str()) == 0;
}

// Returns false when SDL reports no clipboard text or hands back null; *utf8 is left untouched
// then.
bool PlatformClipboardSdlGet(std::string* utf8) {
  if (!SDL_HasClipboardText()) return false;
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  *utf8 = text;
  // SDL allocates the returned text, so it is freed once copied.
  SDL_free(text);
  return true;
}

void PlatformTextInputSdlSet(bool on, const PlatformRect& near) {
  if (!on) {
    SDL_StopTextInput();
    return;
  }
  // SDL_Rect takes a size, not edges: left 10 and right 110 give width 100.
  SDL_Rect r{near.left, near.top, near.right - near.left, near.bottom - near.top};
  SDL_SetTextInputRect(&r);
  SDL_StartTextInput();
}
