// The cursor command and the cursor's placement (see Cursor.h).
#include "engine/Cursor.h"

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "engine/Input.h"
#include "graphics/Layer.h"
#include "platform/Platform.h"
#include "platform/PlatformVideo.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"

// Zero-initialised, so the run starts with mode 0, no made cursor (made 0) and position (0, 0).
CursorStateRecord CursorState{};

namespace {

// clang-format off
// "CURSOR ERR.\nレイヤサイズが %dx%d ではありません。"
const char kCursorSizeText[] =
    "CURSOR ERR.\n\x83\x8C\x83" "C\x83\x84\x83T\x83" "C\x83Y\x82\xAA %dx%d \x82\xC5\x82\xCD\x82\xA0"
    "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "CURSOR CreateIconIndirect エラー"
const char kCursorCreateText[] = "CURSOR CreateIconIndirect \x83G\x83\x89\x81[";
// clang-format on

// The largest cursor image taken (window systems show far smaller ones).
constexpr int32_t kCursorSideMax = 256;

// Keyword 10: a cursor from the object's pixels; the old one stays until the new one exists.
void CursorFromObject(const char* path, int32_t hotX, int32_t hotY) {
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeGraphics];
  std::string joined;
  // The path is resolved against the graphics tree's current path; with no tree root or a failed
  // join the command does nothing and shows no error.
  if (!tree.root || ObjectPathJoin(&joined, path, tree.currentPath.c_str(), false) < 0) return;
  const ObjectNode* node = LayerNodeFindQuiet(joined, kObjectFindAny);
  const LayerImage* m = node ? LayerOf(node) : nullptr;
  if (!m) return;
  const int32_t w = static_cast<int32_t>(m->width), h = static_cast<int32_t>(m->height);
  // A layer with no pixels or a side outside 1..256 is refused with the size error, which shows
  // its width and height; the existing cursor is kept.
  if (!m->pixels || w < 1 || h < 1 || w > kCursorSideMax || h > kCursorSideMax) {
    ErrorBox("", kCursorSizeText, w, h);
    return;
  }
  // The row stride of w * 4 bytes means the pixels are taken as tightly packed 4-byte texels.
  const uintptr_t made = PlatformCursorCreate(m->pixels, w, h, w * 4, hotX, hotY);
  if (!made) {
    ErrorBox("", kCursorCreateText);
    return;
  }
  // The new cursor is set before the old handle is destroyed, so the handle being destroyed is
  // never the one set.
  PlatformCursorSetMade(made);
  if (CursorState.made) PlatformCursorDestroy(CursorState.made);
  CursorState.made = made;
  CursorState.madeWidth = w;
  CursorState.madeHeight = h;
}

}  // namespace

void CursorStateReset() {
  if (CursorState.made && PlatformBackendName()[0]) PlatformCursorDestroy(CursorState.made);
  // The record is cleared whether or not the handle was destroyed.
  CursorState = CursorStateRecord{};
}

int32_t CursorSystemShapeOf(int64_t value) {
  // Values 1..13 pass through unchanged; for example 7 stays 7, while 0, 14 or -3 give the arrow.
  return value >= 1 && value <= 13 ? static_cast<int32_t>(value) : PLATFORM_CURSOR_ARROW;
}

int64_t CursorClientFromGame(int64_t g, int64_t offset, int64_t logical, int64_t presented) {
  // The input update: game = (client - offset) * logical / presented, truncated toward zero.
  if (presented == 0) return g + offset;
  // With a logical size of 0 every client point maps to game 0, so only the offset is returned.
  if (logical == 0) return offset;
  // Points of the same image lie away from zero (truncation): search outward from the nearest.
  const int64_t c0 = g * presented / logical;
  // Truncation toward zero moves points away from zero, so negative g searches downward. Example:
  // logical 2, presented 3, g 1: c0 = 1 maps to 0, c = 2 maps to 1, giving 2 + offset.
  const int64_t step = g < 0 ? -1 : 1;
  for (int64_t d = 0; d <= 2; ++d) {
    const int64_t c = c0 + d * step;
    if (c * logical / presented == g) return c + offset;
  }
  // Example: logical 1280, presented 640, g 5: candidates 2, 3 and 4 map to 4, 6 and 8, so c0 = 2
  // is used.
  return c0 + offset;
}

void CursorPlaceAt(GameWindow* w, int32_t x, int32_t y) {
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  if (!h) return;
  int64_t cx = x, cy = y;
  // Only the main window goes through the letterbox and scaling; other windows take the game
  // position as client coordinates.
  if (w->index == 0) {
    cx = CursorClientFromGame(x, EngineRun.LetterboxX, w->width, EngineRun.PresentedWidth);
    cy = CursorClientFromGame(y, EngineRun.LetterboxY, w->height, EngineRun.PresentedHeight);
  }
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN / 2   ? INT32_MIN / 2
                                : v > INT32_MAX / 2 ? INT32_MAX / 2
                                                    : v);
  };
  PlatformCursorWarp(h, clamp(cx), clamp(cy));
}

void CursorForceShowFull() {
  CursorForceShowBasic();
  if (GameWindow* main = EngineRun.GameWindowTable[0]) main->autoHideArmed = 0;
}

int32_t CursorCommand() {
  // A failed decode returns -1 before any state changes.
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdCursor)) != 0) return -1;
  GameWindow* main = EngineRun.GameWindowTable[0];
  if (CmdArgGiven(0)) {
    const int64_t mode = CmdArgInt(0, 0);
    if (mode == 0) {
      if (EngineRun.CursorShown) {
        // Request 2 is queued only if the cursor is currently shown; idle hiding is switched off
        // in either case.
        EngineRun.CursorPendingRequest = 2;
        EngineRun.CursorShown = 0;
      }
      if (main) main->autoHideArmed = 0;
      EngineGame.CursorAutoHideOn = 0;
      CursorState.mode = 0;
    } else if (mode == 1) {
      // Mode 1 shows the cursor only if it is neither shown nor armed for auto-hide; modes other
      // than 0..2 change nothing here.
      if (!EngineRun.CursorShown && !(main && main->autoHideArmed)) CursorForceShow();
      EngineGame.CursorAutoHideOn = 1;
      CursorState.mode = 1;
    } else if (mode == 2) {
      CursorForceShow();
      if (main) main->autoHideArmed = 0;
      EngineGame.CursorAutoHideOn = 0;
      CursorState.mode = 2;
    }
  }
  if (CmdArgGiven(1)) EngineGame.CursorAutoHideDelay = static_cast<uint32_t>(CmdArgInt(1, 0));
  if (main) {
    if (CmdArgGiven(2)) main->showCursorOnMove = static_cast<uint8_t>(CmdArgInt(2, 0));
    if (CmdArgGiven(3)) main->showCursorOnButton = static_cast<uint8_t>(CmdArgInt(3, 0));
    if (CmdArgGiven(4)) main->showCursorOnWheel = static_cast<uint8_t>(CmdArgInt(4, 0));
  }
  // Either coordinate alone moves the cursor; the other keeps its last value.
  if (CmdArgGiven(5) || CmdArgGiven(6)) {
    if (CmdArgGiven(5)) CursorState.lastX = static_cast<int32_t>(CmdArgInt(5, 0));
    if (CmdArgGiven(6)) CursorState.lastY = static_cast<int32_t>(CmdArgInt(6, 0));
    CursorPlaceAt(main, CursorState.lastX, CursorState.lastY);
  }
  if (CmdArgGiven(7)) {
    CursorState.systemShape = CursorSystemShapeOf(CmdArgInt(7, 0));
    PlatformCursorSetSystem(CursorState.systemShape);
  }
  if (const char* path = CmdArgText(10)) {
    // The hot spot keeps only the low 16 bits, so -1 becomes 65535.
    const int32_t hotX = static_cast<int32_t>(CmdArgInt(8, 0) & 0xFFFF);
    const int32_t hotY = static_cast<int32_t>(CmdArgInt(9, 0) & 0xFFFF);
    CursorFromObject(path, hotX, hotY);
  }
  return 0;
}

void CursorCommandBind() { CommandHandlerBind(kCmdCursor, CursorCommand); }
