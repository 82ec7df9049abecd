// Screen-saver mode: when the data appended to the executable carries a picture (core/ExeData.h),
// the executable is a screen saver and its command line is read as a screen saver's:
//   "/p <window>" or "-p <window>" (either case)   the picture in a preview window inside that
//                                                   window (X11 only; refused with a message
//                                                   elsewhere); the program then ends
//   "/a ..." (two arguments)                        ends at once (no password to change)
//   "/c..." (one argument), or no argument          the information box; the program ends
//   anything else ("/s")                            runs the game as the saver, over the whole
//                                                   desktop
#pragma once

#include <cstdint>

// "情報" and "スクリーンセーバー\n\nVersion 1.00".
extern const char kScreenSaverInfoTitle[];
extern const char kScreenSaverInfoText[];
// "このウィンドウシステムではプレビューを表示できません。"
extern const char kScreenSaverPreviewRefusedText[];

// Reads EngineProcess.EngineArgc / EngineArgv. -1 when the program is to end (the named mutexes
// are released), 0 when it runs as the screen saver.
int32_t ScreenSaverCommandLine();

// The preview inside the window `parent`: the picture of the executable's block, until that
// window goes away or a quit signal comes. 0, or 1 when the preview cannot be shown (refused
// with a message box).
int32_t ScreenSaverPreviewCreate(uint64_t parent);
