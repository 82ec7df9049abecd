// Screen-saver mode's command line and preview (see ScreenSaver.h).
#include "core/ScreenSaver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/EngineState.h"
#include "core/ExeData.h"
#include "core/Instance.h"
#include "platform/PlatformSaverPreview.h"
#include "platform/PlatformVideo.h"

// "情報"
const char kScreenSaverInfoTitle[] = "\x8F\xEE\x95\xF1";
// "スクリーンセーバー\n\nVersion 1.00"
const char kScreenSaverInfoText[] =
    "\x83X\x83N\x83\x8A\x81[\x83\x93\x83Z\x81[\x83o\x81[\n\nVersion 1.00";
// "このウィンドウシステムではプレビューを表示できません。"
const char kScreenSaverPreviewRefusedText[] =
    "\x82\xB1\x82\xCC\x83"
    "E\x83"
    "B\x83\x93\x83h\x83"
    "E\x83V\x83X\x83"
    "e\x83\x80\x82\xC5\x82"
    "\xCD\x83v\x83\x8C\x83r\x83\x85\x81[\x82\xF0\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81"
    "B";

namespace {

// A switch of at least two characters: '/' or '-' and a letter (either case).
bool SwitchIs(const char* arg, char letter) {
  if (!arg || std::strlen(arg) < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  return arg[1] == letter || arg[1] == letter - 'a' + 'A';
}

void InfoBox() { PlatformMessageBox(nullptr, kScreenSaverInfoText, kScreenSaverInfoTitle, MB_OK); }

}  // namespace

int32_t ScreenSaverPreviewCreate(uint64_t parent) {
  ScreenSaverPicture picture;
  // A picture that cannot be read leaves the preview black.
  ScreenSaverBitmapLoad(&picture);
  std::string why;
  if (PlatformSaverPreviewRun(parent, picture.pixels.empty() ? nullptr : picture.pixels.data(),
                              picture.width, picture.height, &why) != 0) {
    std::fprintf(stderr, "vantir: no screen-saver preview: %s\n", why.c_str());
    PlatformMessageBox(nullptr, kScreenSaverPreviewRefusedText, kScreenSaverInfoTitle, MB_OK);
    return 1;
  }
  return 0;
}

int32_t ScreenSaverCommandLine() {
  const int32_t argc = EngineProcess.EngineArgv ? EngineProcess.EngineArgc : 0;
  char** argv = EngineProcess.EngineArgv;
  if (argc == 3 && SwitchIs(argv[1], 'p')) {
    // The window id as a number (decimal, as settings dialogs pass it; 0x... also read).
    const uint64_t parent = std::strtoull(argv[2], nullptr, 0);
    ScreenSaverPreviewCreate(parent);
    MutexesRelease();
    return -1;
  }
  if (argc == 3 && SwitchIs(argv[1], 'a')) {
    MutexesRelease();
    return -1;
  }
  if ((argc == 2 && SwitchIs(argv[1], 'c')) || argc <= 1) {
    InfoBox();
    MutexesRelease();
    return -1;
  }
  return 0;
}
