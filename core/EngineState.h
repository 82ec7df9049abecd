// Engine-wide state, grouped by how long it lives.
//
// Three records hold the state that several modules share; each has one reset, and every reset
// of a longer lifetime includes the shorter ones:
//
//   EngineProcess  from main() to exit: the program's paths and command line, the system's facts,
//                  the named mutexes, the restart request. Written by the program entry and the
//                  first start-up steps; reset by EngineReset(kLifetimeProcess) (tests only).
//   EngineRun      from EngineStartup to EngineShutdown: the quit flag, the frame and pacing
//                  state, the four windows and their bytes, the input tables, the pads, the
//                  switches the settings files set. Reset by EngineReset(kLifetimeRun).
//   EngineGame     what the game's scripts set and a save keeps: frame rate, input switches,
//                  play-time counters. Reset by EngineReset(kLifetimeGame), when a game starts.
//
// Modules above the core (script engine, graphics, display, sound, text) keep their own records
// next to their code; they take part in the same resets through EngineResetTable, which the
// program's wiring fills with one named reset per module and lifetime. A test starts each case
// with EngineReset(kLifetimeProcess) and never resets state field by field.
//
// Threads: fields written by one thread and read by another are std::atomic (the main thread's
// window procedure, the frame thread, the sound thread, the pixel workers). EngineLock guards the
// sound objects and their command queue, the thread state bytes and the dropped-file list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/PlatformJoystick.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"

// ---- Shared records ----------------------------------------------------------------------------

constexpr int32_t kGameWindowCount = 4;
constexpr size_t kDroppedNameSize = 521;
constexpr uint32_t kDroppedFilesMax = 65536;
constexpr int32_t kKeyCount = 1024;
constexpr uint32_t kPadMax = 16;
constexpr int32_t kPadKeyBase = 384;
constexpr int32_t kPadKeyStride = 36;

// The bitmap header of a window's frame buffer, field by field (40 bytes when written out).
struct GameWindowBitmapHeader {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
};

// One of the four game windows (window 0 is the main window).
struct GameWindow {
  uint32_t index;                 // 0..3 (0 = main window)
  uint32_t unused[2];
  int32_t width, height;          // logical client size: the size scripts draw in
  int32_t drawScale;              // 256, read by the display subsystem
  uint8_t shown;                  // window 0: from the game configuration; sub windows 1
  uint8_t classRegistered;
  std::atomic<uint8_t> closeMode;  // 0 ignore close, 1 confirm, 2 close at once, 3 close, no quit
  uint8_t maximizeAllowed;
  uint8_t reserved;
  int32_t minimizeAllowed;
  char title[260];                // Shift-JIS
  void* rootLayer;                // ObjectNode of the window's root graphics object
  uint8_t menuObjectState[8];
  uint8_t menuBlock[100];         // first dword 100 after GameWindowInit
  int32_t menuField;
  PlatformRect rect;              // (0, 0, width, height)
  std::atomic<PlatformWindow*> hwnd;  // null while the window does not exist
  std::atomic<uint8_t> active;    // has the focus and is not minimised
  std::atomic<int32_t> cursorX, cursorY;  // client coordinates (InputPollWindows)
  std::atomic<uint8_t> cursorOutside, cursorOutsidePicture;
  uint8_t showCursorOnMove, showCursorOnButton, showCursorOnWheel;
  uint8_t autoHideArmed;
  uint32_t autoHideTime;
  GameWindowBitmapHeader bitmapHeader;
};

// A play-time counter: play time = now - start while it runs.
struct PlayTimer {
  uint32_t start;  // PlatformTimeGetTime at start
  uint8_t run;
};

// ---- Process -----------------------------------------------------------------------------------

// The program's paths: the game folder is the folder of the executable as invoked. ExePath and
// ExeFolder are the engine's Shift-JIS forms (ASCII lowered, '\' separators, the folder ending in
// '\'); ExePathReal and ExeFolderReal are the system's own.
struct EngineProcessRecord {
  char ExePath[260] = {}, ExeFolder[260] = {};
  char InstanceMutexName[260] = {}, FolderMutexName[260] = {};
  std::string ExePathReal, ExeFolderReal;
  int32_t EngineArgc = 0;              // the command line as main received it
  char** EngineArgv = nullptr;
  int64_t EngineStartTime = 0;         // seconds since the epoch at start-up
  char EngineVersionText[64] = {};
  // System facts (QuerySystemCaps).
  uint8_t OsCode = 0, CpuCount = 0;
  int32_t DesktopWidth = 0, DesktopHeight = 0, DesktopBits = 0, DesktopRefresh = 0;
  int32_t DxVersion = 0;
  uint8_t FolderNotWritable = 0;
  uint8_t ExeCarriesData = 0;          // the data block appended to the executable is present
  uint8_t ScreenSaverMode = 0;         // running as a screen saver
  std::atomic<uint8_t> RestartRequested{0};  // end-program command with restart
  PlatformMutex* MutexSlots[3] = {};   // the named mutexes (core/Instance.h)
};
extern EngineProcessRecord EngineProcess;

// ---- Engine run --------------------------------------------------------------------------------

struct EngineRunRecord {
  // Set by quit requests, fatal errors, the sound thread and shutdown; never cleared in a run.
  std::atomic<uint8_t> QuitRequested{0};
  // Set by every fatal error report; the program then ends with a failure status.
  std::atomic<uint8_t> FatalReported{0};
  // Start-up ended on purpose, not by a failure: a command-line option ("/vtcfg", "/info") or
  // another engine already running the game. The program then ends with status 0.
  uint8_t StartupEndedOnPurpose = 0;

  // Start-up: the data folder, worker counts, the game configuration's bytes and the renderer
  // switches of the settings files.
  char DataFolder[260] = {};
  uint8_t WorkerCount = 0, WorkerMinimum = 1, WorkerLimit = 4;
  uint8_t ConfigSoundByte = 0;         // game configuration: 0 off, 1 on, 2 required
  char GameCaption[260] = "VANTIR";    // the game configuration's caption (Shift-JIS)
  uint8_t D3dLayerMode = 0, D3dPresentMode = 0, SmoothScaling = 0, FullscreenResolutionChange = 0;
  int32_t RenderMode = 0;              // settings: 0 CPU, otherwise a GPU drawing method
  uint8_t DesktopCompositionOff = 0;   // settings: switch desktop composition off
  uint8_t SaveFolderMode = 0;          // vtsfs.dat
  std::string SaveFolder = "save/";    // the save folder as the settings name it

  // The loop and the frame (engine/MainLoop.h).
  std::atomic<uint8_t> MessageLoopRunning{1};   // 0 after WM_QUIT
  std::atomic<int8_t> GameLoopThreadState{-1};  // -1 never started, 0 running, 1 finished
  std::atomic<int8_t> SoundThreadState{-1};     // likewise, for the sound thread
  uint8_t ThreadedGameLoop = 0;                 // game configuration: frame on its own thread
  std::atomic<uint64_t> FrameCounter{0};
  uint64_t TaskPassCounter = 0;
  uint32_t RerunTasks = 0;
  uint8_t SkipDraw = 0, NextSkipDraw = 0;
  uint8_t FirstShowDone = 0;
  std::atomic<uint8_t> CloseConfirmOpen{0};
  std::atomic<int8_t> DesktopRedrawCountdown{0};
  std::atomic<uint8_t> PopupMenuRequest{0};     // 0 none, 1 script menu, 2 the window's own
  std::atomic<int32_t> PopupMenuPosX{0}, PopupMenuPosY{0};
  std::atomic<uint8_t> SceneDirty{0};
  uint32_t PaceFraction = 0, PaceLast = 0;      // frame pacing (FramePace)
  std::atomic<uint32_t> PaceNow{0};
  std::atomic<int32_t> FocusWindowIndex{-1};
  std::atomic<uint8_t> MovieMciOpen{0}, MoviePlaying{0};  // the movie module writes them
  int32_t MenuStripThresholdY = 20;             // the menu module sets it

  // The four windows (engine/Window.h). GameWindowTable's records are allocated by
  // WindowObjectsCreate; GameWindowSlot is the window's slot index (-1 free).
  GameWindow* GameWindowTable[kGameWindowCount] = {};
  int32_t GameWindowSlot[kGameWindowCount] = {-1, -1, -1, -1};
  std::atomic<int64_t> LastMenuCommand{0};      // last WM_COMMAND id
  std::atomic<uint32_t> LastKeyDown{0};         // wParam of the last WM_KEYDOWN
  std::atomic<uint32_t> LastMouseButton{0};     // 1 left, 2 right, 4 middle
  std::atomic<int16_t> WheelDelta{0};           // consumed by InputUpdate
  std::atomic<uint8_t> MouseMoveByte{0};        // 0x80 when the mouse moved; consumed likewise
  std::atomic<uint8_t> CloseRequestByte{0};     // SC_CLOSE with close mode 0 (scripts read it)
  std::atomic<uint8_t> ModalBoxOpen{0};         // a modal message box of the engine is open
  uint8_t BackgroundPlay = 1;                   // 1: nothing pauses while inactive
  std::atomic<uint8_t> CaptionDragRequest{0};   // window index + 1, 0 none
  std::atomic<intptr_t> CaptionDragLParam{0};
  uint8_t ScreenSaverSuppress = 1;              // SC_SCREENSAVE swallowed
  std::atomic<uint8_t> MinimizeRequest{0}, MaximizeRequest{0};  // window index + 1
  // Repaints asked by the window procedure (expose, activation), served by the thread that
  // runs the frame function, so only that thread drives composition.
  std::atomic<uint8_t> WindowRepaintRequested[kGameWindowCount] = {};
  PlatformWindow* MenuStripWindow = nullptr;
  int32_t MenuStripHeight = 0;
  std::atomic<uint8_t> MenuStripShown{0};
  // Presentation geometry of window 0: the presented size and the picture's offset inside the
  // client area in full screen (letterbox).
  std::atomic<int32_t> PresentedWidth{0}, PresentedHeight{0};
  std::atomic<int32_t> LetterboxX{0}, LetterboxY{0};
  std::atomic<uint8_t> FullscreenActive{0}, WindowMaximized{0};
  // SC_MAXIMIZE keeps the sizes of the moment; SC_RESTORE sets RestorePending and the next
  // WM_WINDOWPOSCHANGED outside full screen puts them back.
  uint8_t RestorePending = 0;
  int32_t SavedLogicalWidth = 0, SavedLogicalHeight = 0;
  int32_t SavedPresentedWidth = 0, SavedPresentedHeight = 0;
  // The screen buffer: 4·W + 4 + 4·W·H bytes for the presented size W x H.
  uint8_t* ScreenBuffer = nullptr;
  size_t ScreenBufferSize = 0;
  // Files dropped on the main window (EngineLock): names of kDroppedNameSize bytes, Shift-JIS.
  uint32_t DroppedFileCount = 0;
  char** DroppedFiles = nullptr;

  // Input (engine/Input.h): the first 256 snapshot bytes are written by the main thread while
  // the frame thread reads them; the other tables belong to the frame thread.
  std::atomic<uint8_t> KeySnapshot[kKeyCount] = {};
  uint8_t KeyState[kKeyCount] = {};
  int64_t KeyHoldCounter[kKeyCount] = {};
  int64_t KeyPressCount[kKeyCount] = {};
  std::atomic<uint8_t> CursorShown{1};          // the engine's view of the cursor
  std::atomic<uint8_t> CursorPendingRequest{0};  // 0 none, 1 show, 2 hide

  // Pads (engine/Joystick.h).
  uint8_t JoystickPresent = 0;                  // from JoystickProbe
  uint32_t PadCount = 0;                        // 0..16
  uint8_t PadConnected[kPadMax] = {};
  PlatformJoyInfo PadRecords[kPadMax] = {};
  uint32_t PadButtonMasks[32] = {};
};
extern EngineRunRecord EngineRun;

// ---- Game --------------------------------------------------------------------------------------

struct EngineGameRecord {
  // Pacing: frames per second and frame skipping (the frame-rate command).
  int32_t FrameRate = 60, FrameSkipAllowed = 1;
  // Input switches and the cursor auto-hide (input commands).
  uint8_t KeyboardInputOn = 1, MouseInputOn = 1, CursorAutoHideOn = 1;
  uint32_t CursorAutoHideDelay = 2500;          // ms
  uint8_t JoystickOn = 1;
  uint8_t CaptionDragEnabled = 0;               // set by the window command
  // Play-time counters.
  PlayTimer PlayTimers[4] = {};
  uint64_t PlayPauseStart = 0;
  std::atomic<uint8_t> GamePaused{0};
};
extern EngineGameRecord EngineGame;

// The engine's one lock (a re-entrant critical section). It lives for the whole process and is
// never reset. Beside the mutex it keeps which thread holds it, so that code about to wait for a
// person (a modal box) can tell whether its own thread would keep the others waiting; another
// thread briefly holding the lock (the sound thread's cycle) is no reason to defer.
class EngineLockType {
 public:
  void lock() {
    Mutex.lock();
    if (Depth++ == 0) Owner.store(std::this_thread::get_id(), std::memory_order_release);
  }
  bool try_lock() {
    if (!Mutex.try_lock()) return false;
    if (Depth++ == 0) Owner.store(std::this_thread::get_id(), std::memory_order_release);
    return true;
  }
  void unlock() {
    if (--Depth == 0) Owner.store(std::thread::id(), std::memory_order_release);
    Mutex.unlock();
  }
  // True only when the calling thread holds the lock. Only the owner writes Owner while it holds
  // the mutex, so a thread never reads its own id there unless it is the owner.
  bool HeldByThisThread() const {
    return Owner.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

 private:
  std::recursive_mutex Mutex;
  std::atomic<std::thread::id> Owner{};
  int32_t Depth = 0;  // touched only by the owner
};
extern EngineLockType EngineLock;

// ---- Resets ------------------------------------------------------------------------------------

enum EngineLifetime : uint8_t { kLifetimeGame = 0, kLifetimeRun = 1, kLifetimeProcess = 2 };
constexpr int32_t kLifetimeCount = 3;
constexpr int32_t kEngineResetMax = 32;

// The resets of the modules above the core, by lifetime, in the order they run. Each entry is a
// named function; the wiring fills the table once (EngineResetAdd), a module at most once.
struct EngineResetEntry {
  const char* name;
  void (*reset)();
};
struct EngineResetTableRecord {
  EngineResetEntry entries[kLifetimeCount][kEngineResetMax];
  int32_t count[kLifetimeCount];
};
extern EngineResetTableRecord EngineResetTable;

// Adds a module's reset to a lifetime (a second add of the same function is ignored). False when
// the table is full.
bool EngineResetAdd(EngineLifetime lifetime, const char* name, void (*reset)());
// Resets one lifetime and every shorter one: first the modules' resets (game, then run, then
// process, each in table order), then the core's records. Call with no engine thread running.
void EngineReset(EngineLifetime lifetime);

// Sets the quit flag (never clears it).
inline void QuitRequestSet() { EngineRun.QuitRequested.store(1, std::memory_order_relaxed); }
inline bool QuitIsRequested() {
  return EngineRun.QuitRequested.load(std::memory_order_relaxed) != 0;
}

// Whether window 0 is in plain windowed mode (neither full screen nor maximised).
inline bool IsPlainWindowed() {
  return EngineRun.FullscreenActive.load() == 0 && EngineRun.WindowMaximized.load() == 0;
}
