// Screen-saver mode: the command-line table, the picture's BMP cases (padded rows, top-down,
// malformed headers), the picture read from the appended block, the saver program as a player's
// system starts it, and the preview inside another program's window on an X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/ExeData.h"
#include "core/Instance.h"
#include "core/ScreenSaver.h"
#include "platform/Platform.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineProcessRun.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/ExeImage.h"
#include "tools/lib/VtBuild.h"
#include "tools/lib/WriterBytes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

const std::string kEngine = VANTIR_BINARY_DIR "/vantir";
const std::string kDemoPack = VANTIR_BINARY_DIR "/demo/demo.vpf";

// A 24-bit BMP: rows given top row first as 0xRRGGBB values; stored bottom-up unless topDown.
std::vector<uint8_t> Bmp(int32_t width, const std::vector<std::vector<uint32_t>>& rows,
                         bool topDown = false) {
  const int32_t height = static_cast<int32_t>(rows.size());
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  WriterAppendU32(&out, 54 + stride * static_cast<uint32_t>(height));
  WriterAppendU32(&out, 0);
  WriterAppendU32(&out, 54);
  WriterAppendU32(&out, 40);
  WriterAppendU32(&out, static_cast<uint32_t>(width));
  WriterAppendU32(&out, static_cast<uint32_t>(topDown ? -height : height));
  WriterAppendU16(&out, 1);
  WriterAppendU16(&out, 24);
  for (int i = 0; i < 6; ++i) WriterAppendU32(&out, 0);
  for (int32_t r = 0; r < height; ++r) {
    const std::vector<uint32_t>& row = rows[static_cast<size_t>(topDown ? r : height - 1 - r)];
    for (uint32_t rgb : row) {
      out.push_back(static_cast<uint8_t>(rgb));
      out.push_back(static_cast<uint8_t>(rgb >> 8));
      out.push_back(static_cast<uint8_t>(rgb >> 16));
    }
    // Padding bytes that must never show.
    for (uint32_t p = static_cast<uint32_t>(width) * 3; p < stride; ++p) out.push_back(0xAB);
  }
  return out;
}

const std::vector<std::vector<uint32_t>> kRows = {{0x112233, 0x445566, 0x778899},
                                                  {0xAABBCC, 0xDDEEFF, 0x102030}};

uint32_t PixelRgb(const ScreenSaverPicture& p, int x, int y) {
  const uint8_t* px = p.pixels.data() + (static_cast<size_t>(y) * p.width + x) * 4;
  return uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0];
}

// An executable-like file: `built` bytes, then a block carrying the picture and a few pack bytes.
std::vector<uint8_t> ExeWithPicture(uint32_t built, const std::vector<uint8_t>& picture,
                                    uint32_t claimed) {
  std::vector<uint8_t> out(built, 0x5A);
  const char magic[] = "VTER";
  WriterAppend(&out, reinterpret_cast<const uint8_t*>(magic), 4);
  WriterAppendU32(&out, static_cast<uint32_t>(16 + picture.size()));
  WriterAppendU32(&out, claimed);
  WriterAppendU32(&out, 0);
  WriterAppend(&out, picture.data(), picture.size());
  out.resize(out.size() + 32, 0);
  return out;
}

TEST(ScreenSaverPictureDecode, PaddedRowsAndBothRowOrders) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const std::vector<uint8_t> bmp = Bmp(3, kRows, topDown);
    EXPECT_EQ(bmp.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
    ScreenSaverPicture p;
    ASSERT_EQ(ScreenSaverBitmapDecode(bmp.data(), bmp.size(), &p), 0);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelRgb(p, x, y), kRows[y][x]) << x << "," << y;
    EXPECT_EQ(p.pixels[3], 255);
  }
}

TEST(ScreenSaverPictureDecode, MalformedPicturesAreRefused) {
  const std::vector<uint8_t> good = Bmp(3, kRows);
  struct Case {
    const char* what;
    size_t at;  // field changed (4 bytes, or 2 for the 16-bit fields)
    uint32_t value;
    int bytes;
    size_t length;  // the file cut to this length (0: whole)
  };
  const Case cases[] = {
      {"not BM", 0, 'X', 1, 0},
      {"32 bits per pixel", 28, 32, 2, 0},
      {"8 bits per pixel", 28, 8, 2, 0},
      {"compressed", 30, 1, 4, 0},
      {"two planes", 26, 2, 2, 0},
      {"width 0", 18, 0, 4, 0},
      {"negative width", 18, 0xFFFFFFFDu, 4, 0},
      {"width above 8192", 18, 8193, 4, 0},
      {"height 0", 22, 0, 4, 0},
      {"height of 8192 rows in a tiny file", 22, 8192, 4, 0},
      {"top-down beyond 8192", 22, static_cast<uint32_t>(-8193), 4, 0},
      {"information header of 12 bytes", 14, 12, 4, 0},
      {"information header past the file", 14, 0x7FFFFFFF, 4, 0},
      {"pixels offset past the file", 10, 5000, 4, 0},
      {"pixels offset inside the headers", 10, 20, 4, 0},
      {"last row cut", 0, 0, 0, good.size() - 1},
      {"headers cut", 0, 0, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    for (int i = 0; i < c.bytes; ++i)
      bad[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    if (c.length) bad.resize(c.length);
    ScreenSaverPicture p;
    EXPECT_EQ(ScreenSaverBitmapDecode(bad.data(), bad.size(), &p), -1);
    EXPECT_TRUE(p.pixels.empty());
  }
  ScreenSaverPicture p;
  EXPECT_EQ(ScreenSaverBitmapDecode(nullptr, 0, &p), -1);
}

class ScreenSaver : public ::testing::Test {
 protected:
  TempFolder t;
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
  }
  void TearDown() override {
    MutexesRelease();
    TestEngineReset();
    PlatformShutdown();
  }
  void Appended(const std::vector<uint8_t>& picture, uint32_t claimed) {
    ASSERT_TRUE(VtWriteFile(t.Join("exe"), ExeWithPicture(2000, picture, claimed)));
    ASSERT_EQ(ExeAppendedDataCheckFile(t.Join("exe").c_str(), 2000), 1);
  }
};

TEST_F(ScreenSaver, ThePictureComesFromTheAppendedBlock) {
  Appended(Bmp(3, kRows), static_cast<uint32_t>(Bmp(3, kRows).size()));
  EXPECT_EQ(EngineProcess.ScreenSaverMode, 1);
  ScreenSaverPicture p;
  ASSERT_EQ(ScreenSaverBitmapLoad(&p), 0);
  EXPECT_EQ(PixelRgb(p, 2, 1), 0x102030u);
}

TEST_F(ScreenSaver, APictureSizeThatLiesReadsNothing) {
  // B claims more than the file holds after the header: the block is not used at all.
  ASSERT_TRUE(VtWriteFile(t.Join("exe"), ExeWithPicture(2000, Bmp(3, kRows), 100000)));
  EXPECT_EQ(ExeAppendedDataCheckFile(t.Join("exe").c_str(), 2000), 0);
  ScreenSaverPicture p;
  EXPECT_EQ(ScreenSaverBitmapLoad(&p), -1);
  // B within the file but not a picture.
  Appended(std::vector<uint8_t>(60, 0x42), 60);
  EXPECT_EQ(ScreenSaverBitmapLoad(&p), -1);
}

// The command-line table: what ends the program, which box comes, and what runs the saver.
TEST_F(ScreenSaver, TheCommandLineTable) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    int32_t result;
    bool infoBox;
  };
  const Case cases[] = {
      {{}, -1, true},           {{"/c"}, -1, true},
      {{"-C:1234"}, -1, true},  {{"/a", "123"}, -1, false},
      {{"-A", "0"}, -1, false}, {{"/s"}, 0, false},
      {{"/S"}, 0, false},       {{"/c", "1"}, 0, false},
      {{"/"}, 0, false},        {{"c"}, 0, false},
      {{"/p"}, 0, false},       {{"/a"}, 0, false},
      {{"/x", "1"}, 0, false},  {{"/s", "1", "2"}, 0, false},
  };
  for (const Case& c : cases) {
    std::string shown = "vantir";
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    PlatformTestBoxesClear();
    ASSERT_EQ(MutexTake(kMutexInstance, "saver-instance"), 0);
    std::vector<std::string> args = {"vantir"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EngineProcess.EngineArgc = static_cast<int32_t>(args.size());
    EngineProcess.EngineArgv = argv.data();
    EXPECT_EQ(ScreenSaverCommandLine(), c.result);
    if (c.infoBox) {
      ASSERT_EQ(PlatformTestBoxes().size(), 1u);
      EXPECT_EQ(PlatformTestBoxes()[0].title, kScreenSaverInfoTitle);
      EXPECT_EQ(PlatformTestBoxes()[0].text, kScreenSaverInfoText);
    } else {
      EXPECT_TRUE(PlatformTestBoxes().empty());
    }
    // Ending releases the named mutexes; running keeps them.
    EXPECT_EQ(PlatformTestMutexesHeld().empty(), c.result == -1);
    MutexesRelease();
  }
  EngineProcess.EngineArgv = nullptr;
}

// Without an X server the preview is refused with a message, and the program ends.
TEST_F(ScreenSaver, APreviewWithoutX11IsRefused) {
  EnvKeep keep{"DISPLAY"};
  unsetenv("DISPLAY");
  Appended(Bmp(3, kRows), static_cast<uint32_t>(Bmp(3, kRows).size()));
  std::string a0 = "vantir", a1 = "/p", a2 = "4194305";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  EngineProcess.EngineArgc = 3;
  EngineProcess.EngineArgv = argv;
  EXPECT_EQ(ScreenSaverCommandLine(), -1);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  EXPECT_EQ(PlatformTestBoxes()[0].text, kScreenSaverPreviewRefusedText);
  EngineProcess.EngineArgv = nullptr;
}

// The saver as a system starts it: a copy of the engine with the demo and a picture appended.
// Without arguments it shows its information box and ends; "/s" runs the game.
TEST(ScreenSaverProgram, TheSaverShowsItsBoxOrRuns) {
  TempFolder t;
  const std::string locks = t.Join("run");
  fs::create_directories(locks);
  ASSERT_TRUE(VtWriteFile(t.Join("picture.bmp"), Bmp(3, kRows)));
  const std::string saver = t.Join("saver");
  std::string why;
  ASSERT_TRUE(ExeAppendWrite(kEngine, kDemoPack, t.Join("picture.bmp"), saver, &why)) << why;
  {
    EngineProcessRun r;
    r.Start(saver, {}, t.path, locks, t.Join("info.err"));
    EXPECT_EQ(r.WaitEnd(), 0) << r.Errors();
    EXPECT_NE(r.Errors().find("情報: スクリーンセーバー"), std::string::npos) << r.Errors();
  }
  {
    EngineProcessRun r;
    r.Start(saver, {"/a", "1"}, t.path, locks, t.Join("password.err"));
    EXPECT_EQ(r.WaitEnd(), 0) << r.Errors();
    EXPECT_EQ(r.Errors(), "");
  }
  {
    EngineProcessRun r;
    r.Start(saver, {"/s"}, t.path, locks, t.Join("saver.err"));
    ASSERT_TRUE(r.WaitForWindow(locks)) << r.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(r.Running()) << r.Errors();
    kill(r.pid, SIGTERM);
    EXPECT_EQ(r.WaitEnd(), 0) << r.Errors();
  }
  // A picture that is not a 24-bit BMP is refused by the tool.
  ASSERT_TRUE(VtWriteFile(t.Join("bad.bmp"), std::vector<uint8_t>(100, 1)));
  EXPECT_FALSE(ExeAppendWrite(kEngine, kDemoPack, t.Join("bad.bmp"), t.Join("bad"), &why));
}

// ---- the preview on an X server ------------------------------------------------------------

constexpr const char* kInnerVariable = "VANTIR_SAVER_XVFB";

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs under the X server that the outer test starts: another program's window (made here),
// the preview inside it, its picture read back from the screen, then the window goes and the
// preview ends.
TEST(ScreenSaverX11, PreviewInsideAForeignWindow) {
  if (std::getenv(kInnerVariable) == nullptr) GTEST_SKIP() << "runs under ScreenSaverX11.OnXvfb";
  ASSERT_EQ(PlatformInit("test"), 0);
  TestEngineReset();
  TempFolder t;
  const std::vector<uint8_t> bmp = Bmp(3, kRows);
  ASSERT_TRUE(
      VtWriteFile(t.Join("exe"), ExeWithPicture(2000, bmp, static_cast<uint32_t>(bmp.size()))));
  ASSERT_EQ(ExeAppendedDataCheckFile(t.Join("exe").c_str(), 2000), 1);

  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const int screen = DefaultScreen(dpy);
  const Window foreign = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 10, 10, 200, 150, 0,
                                             WhitePixel(dpy, screen), WhitePixel(dpy, screen));
  XMapWindow(dpy, foreign);
  XSync(dpy, False);

  int32_t result = -2;
  std::thread preview([&] { result = ScreenSaverPreviewCreate(static_cast<uint64_t>(foreign)); });
  // The preview's window appears inside, as large as the foreign window, with the picture at its
  // top-left corner on black.
  bool seen = false;
  unsigned childWidth = 0, childHeight = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!seen && std::chrono::steady_clock::now() < end) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, foreign, &root, &parent, &children, &n) && n == 1) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, children[0], &a) && a.map_state == IsViewable) {
        childWidth = static_cast<unsigned>(a.width);
        childHeight = static_cast<unsigned>(a.height);
        XImage* img = XGetImage(dpy, children[0], 0, 0, 4, 3, AllPlanes, ZPixmap);
        if (img) {
          seen = (XGetPixel(img, 0, 0) & 0xFFFFFF) == 0x112233 &&
                 (XGetPixel(img, 2, 1) & 0xFFFFFF) == 0x102030 &&
                 (XGetPixel(img, 3, 0) & 0xFFFFFF) == 0 && (XGetPixel(img, 0, 2) & 0xFFFFFF) == 0;
          XDestroyImage(img);
        }
      }
    }
    if (children) XFree(children);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(childWidth, 200u);
  EXPECT_EQ(childHeight, 150u);
  XDestroyWindow(dpy, foreign);
  XSync(dpy, False);
  preview.join();
  EXPECT_EQ(result, 0);
  // A window id that names no window is refused.
  EXPECT_EQ(ScreenSaverPreviewCreate(0x3FFFFFF), 1);
  EXPECT_EQ(PlatformTestBoxes().size(), 1u);
  XCloseDisplay(dpy);
  TestEngineReset();
  PlatformShutdown();
}

TEST(ScreenSaverX11, OnXvfb) {
  if (std::getenv(kInnerVariable) != nullptr) GTEST_SKIP();
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  TempFolder dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // Runs under an X server of its own.
  const std::string cmd =
      kXvfbRun + "-s '-screen 0 640x480x24' env ASAN_OPTIONS=detect_leaks=0 " +
      std::string(kInnerVariable) + "=1 " + self +
      " --gtest_filter=ScreenSaverX11.PreviewInsideAForeignWindow > " + dir.Join("log.txt") +
      " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir.Join("log.txt"));
  EXPECT_NE(
      ReadText(dir.Join("log.txt")).find("[       OK ] ScreenSaverX11.PreviewInsideAForeignWindow"),
      std::string::npos)
      << ReadText(dir.Join("log.txt"));
}

}  // namespace
