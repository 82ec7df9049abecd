// Commands 23, 24 and 25: a Flash movie in a host area of the main window. There is no Flash
// runtime on this platform: the host that exists answers as a control that could not be made, so
// an opened movie has 0 frames, never plays and has no variables (the commands' failure path).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "core/SysInfo.h"
#include "display/Display.h"
#include "display/Movie.h"
#include "graphics/Layer.h"
#include "platform/PlatformFile.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"

FlashStateRecord FlashState;

namespace {

std::recursive_mutex gFlashLock;
std::atomic<uint8_t> gNoRuntimeLogged;

// "変数 %s が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、
// \r\n確認してください。"
constexpr const char kVariableMissing[] =
    "\x95\xcf\x90\x94 %s \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81"
    "B\r\n\x83\x8b\x81[\x83g\x82\xcc\x95\xcf\x90\x94\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82"
    "\xe9\x82\xa9\x81"
    "A\x82\xdc\x82\xbd\x90\xae\x90\x94\x82\xaa\x8ai\x94[\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9"
    "\x82\xa9\x81"
    "A\r\n\x8am\x94"
    "F\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B";

constexpr const char kRootVariable[] = "vantir";

int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int32_t NoRuntimeCreate(const std::string&, bool* control) {
  *control = false;
  if (!gNoRuntimeLogged.exchange(1))
    DebugLog("Flash movies: no Flash runtime exists on this platform; movies open with no frames");
  return 0;
}
bool NoRuntimePlaying() { return false; }
int32_t NoRuntimeCurrentFrame() { return 0; }
bool NoRuntimeVariable(const char*, std::string*) { return false; }
void NoRuntimeRelease() {}

// Releases the control (one reference, never below 0) and the host area.
void FlashRelease() {
  FlashStateRecord& f = FlashState;
  if (f.references > 0) {
    FlashHostCurrent.release();
    f.references--;
  }
  f.hostWindow = false;
}

// Decimal text (blanks before it allowed) as an integer; saturates beyond int64, 0 for none.
int64_t DecimalValue(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  return static_cast<int64_t>(v);
}

// The host area: the kept rectangle at the centring offsets, its size scaled by the presented
// size over the logical size (unscaled with a zero logical size).
void HostPlace() {
  FlashStateRecord& f = FlashState;
  GameWindow* main = EngineRun.GameWindowTable[0];
  const int32_t lw = main ? main->width : 0, lh = main ? main->height : 0;
  const int64_t dw = EngineRun.PresentedWidth, dh = EngineRun.PresentedHeight;
  int32_t ox = 0, oy = 0;
  WindowCentringOffsets(main, &ox, &oy);
  f.hostX = Wrap32(int64_t{ox} + f.x);
  f.hostY = Wrap32(int64_t{oy} + f.y);
  f.hostWidth = lw > 0 && dw > 0 ? Wrap32(int64_t{f.width} * dw / lw) : f.width;
  f.hostHeight = lh > 0 && dh > 0 ? Wrap32(int64_t{f.height} * dh / lh) : f.height;
}

void Answer(int64_t value) {
  const uint32_t s = CmdArgSlotOf(9);
  if (s && CmdVarSetters.setNumber)
    CmdVarSetters.setNumber(CmdArgSlots[s].refVariable, CmdArgSlots[s].refElement, value);
}

}  // namespace

const FlashHost FlashHostNoRuntime = {NoRuntimeCreate, NoRuntimePlaying, NoRuntimeCurrentFrame,
                                      NoRuntimeVariable, NoRuntimeRelease};
FlashHost FlashHostCurrent = FlashHostNoRuntime;

int64_t FlashGetRootVariable(const char* name) {
  if (FlashState.references <= 0) return 0;
  std::string text;
  if (!FlashHostCurrent.variable(name, &text)) {
    ErrorBox("", kVariableMissing, name);
    return 0;
  }
  return DecimalValue(text);
}

int32_t FlashOpenCommand() {
  if (CmdDecodeArgs(kCmdFlashOpen) != 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(gFlashLock);
  FlashStateRecord& f = FlashState;
  int32_t* kept[4] = {&f.x, &f.y, &f.width, &f.height};
  for (int32_t k = 2; k <= 5; ++k) {
    const uint32_t s = CmdArgSlotOf(k);
    if (s)
      *kept[k - 2] = Wrap32(
          Int64ApplyOp(static_cast<int>(CmdArgSlots[s].op), *kept[k - 2], CmdArgSlots[s].value));
  }
  f.pendingValue = CmdArgInt(6, 0);
  const GameWindow* main = EngineRun.GameWindowTable[0];
  const int32_t lw = main ? main->width : 0, lh = main ? main->height : 0;
  if (CmdArgGiven(0)) {
    const std::string name = MovieNameForm(CmdArgText(0));
    if (!CmdArgGiven(2)) f.x = 0;
    if (!CmdArgGiven(3)) f.y = 0;
    if (!CmdArgGiven(4)) f.width = lw;
    if (!CmdArgGiven(5)) f.height = lh;
    std::string real;
    if (!MovieFileFind(name, &real)) return -1;
    f.name = name;
    f.open = 0;
  }
  if (CmdArgGiven(1) && CmdArgInt(1, 0) == 1) {
    // A second open replaces the first: its control and host area go first.
    FlashRelease();
    HostPlace();
    f.hostWindow = true;
    // The movie's path below the program folder (the file it resolved to while it exists).
    std::string path = EngineProcess.ExeFolderReal + "/" + f.name;
    std::string real;
    if (PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), f.name.c_str(), &real) == 0)
      path = real;
    bool control = false;
    const int32_t frames = FlashHostCurrent.create(path, &control);
    if (control) f.references++;
    f.totalFrames = control ? frames : 0;
    f.open = 1;
    f.value = f.pendingValue;
  }
  return 0;
}

void FlashRelayout() {
  std::lock_guard<std::recursive_mutex> lock(gFlashLock);
  if (FlashState.hostWindow) HostPlace();
}

int32_t FlashCloseCommand() {
  if (CmdDecodeArgs(kCmdFlashClose) != 0) return -1;
  FlashWindowDestroy();
  return 0;
}

void FlashWindowDestroy() {
  std::lock_guard<std::recursive_mutex> lock(gFlashLock);
  FlashRelease();
  FlashStateRecord& f = FlashState;
  f.name.clear();
  f.open = 0;
  f.totalFrames = 0;
  f.value = 0;
}

int32_t FlashQueryCommand() {
  if (CmdDecodeArgs(kCmdFlashQuery) != 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(gFlashLock);
  const FlashStateRecord& f = FlashState;
  const bool control = f.references > 0;
  if (CmdArgGiven(0)) {
    Answer(control && FlashHostCurrent.playing() ? 1 : 0);
  } else if (CmdArgGiven(1)) {
    Answer(FlashGetRootVariable(kRootVariable));
  } else if (CmdArgGiven(2) || CmdArgGiven(3) || CmdArgGiven(4) || CmdArgGiven(5)) {
    const int32_t kept[4] = {f.x, f.y, f.width, f.height};
    int32_t k = 2;
    while (!CmdArgGiven(k)) ++k;
    Answer(kept[k - 2]);
  } else if (CmdArgGiven(6)) {
    Answer(f.open && control ? FlashHostCurrent.currentFrame() : 0);
  } else if (CmdArgGiven(7)) {
    Answer(f.open ? f.value : 0);
  } else if (CmdArgGiven(8)) {
    Answer(f.open ? f.totalFrames : 0);
  }
  return 0;
}

void FlashModuleReset() {
  std::lock_guard<std::recursive_mutex> lock(gFlashLock);
  FlashWindowDestroy();
  FlashState = FlashStateRecord{};
  FlashHostCurrent = FlashHostNoRuntime;
  gNoRuntimeLogged = 0;
}
