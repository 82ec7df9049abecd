// Error reporters, message texts, the once-per-run dialog, the editor command and the options.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/CommandLine.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Probe.h"
#include "base/Sjis.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

// The script position that the fake runner reports.
const char* gScriptFile = nullptr;
int32_t gScriptLine = 0;
bool FakePosition(const char** file, int32_t* line) {
  if (!gScriptFile) return false;
  *file = gScriptFile;
  *line = gScriptLine;
  return true;
}

// A presenter that records the requests and answers from a script of buttons.
std::vector<ErrorDialogRequest> gShown;
std::vector<int> gAnswers;
int RecordingPresenter(const ErrorDialogRequest& r) {
  gShown.push_back(r);
  if (gAnswers.empty()) return kErrorDialogExit;
  int b = gAnswers.front();
  gAnswers.erase(gAnswers.begin());
  return b;
}

std::vector<std::vector<std::string>> gStarted;
int RecordingStart(const std::vector<std::string>& argv) {
  gStarted.push_back(argv);
  return 0;
}

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorReportsReset();
    ErrorTextTable = {};
    EngineRun.QuitRequested.store(0);
    gScriptFile = nullptr;
    gShown.clear();
    gAnswers.clear();
    gStarted.clear();
    ErrorSetScriptPositionSource(FakePosition);
    ErrorSetDialogPresenter(RecordingPresenter);
    ProgramStartSetHook(RecordingStart);
    ErrorSetDebugMode(0);
  }
  void TearDown() override {
    ErrorSetDialogPresenter(nullptr);
    ProgramStartSetHook(nullptr);
    ErrorSetScriptPositionSource(nullptr);
    ErrorTextTable = {};
    EngineRun.QuitRequested.store(0);
  }
  void Load(uint32_t code, const char* text) {
    ErrorTextTable.codes[ErrorTextTable.count] = code;
    ErrorTextTable.texts[ErrorTextTable.count] = text;
    ++ErrorTextTable.count;
  }
};

// "[%s]ファイルが\n存在しません。" with a.png.
const std::string k104060APng =
    "[a.png]\x83t\x83@\x83"
    "C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81"
    "B";
// "[対象ファイル]\n<file>\n\n[場所]\n<line> 行目\n\n[内容]\n\n"
std::string Prefix(const std::string& file, int line) {
  return "[\x91\xce\x8f\xdb\x83t\x83@\x83"
         "C\x83\x8b]\n" +
         file + "\n\n[\x8f\xea\x8f\x8a]\n" + std::to_string(line) +
         " \x8ds\x96\xda\n\n[\x93\xe0\x97"
         "e]\n\n";
}
const std::string kInternal =
    "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xb6\x8e\x9a\x97\xf1\x82\xcc"
    "\x8ew\x92\xe8\x83~\x83X\x82\xc5\x82\xb7\x81"
    "B\n\x83V\x83X\x83"
    "e\x83\x80\x8aJ\x94\xad\x8e\xd2\x82\xdc\x82\xc5\x82\xa8\x96\xe2\x82\xa2\x8d\x87\x82\xed\x82"
    "\xb9\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B";

TEST_F(ErrorTest, ReportersComposeTextPositionAndQuitFlag) {
  Load(123456, "%d items in [%s]");
  Load(104010, "loaded text that the built-in text overrides");
  Load(222222, "100%% done");
  struct Case {
    const char* name;
    std::function<void()> report;
    const char* scriptFile;  // the running task's script, or none
    std::string want;
    bool quit;
  } cases[] = {
      {"fatal builtin with argument", [] { ReportErrorF(104060, 1, "a.png"); }, nullptr,
       k104060APng, true},
      {"script position prefixed", [] { ReportScriptErrorF(104060, 0, "a.png"); },
       "scr\\main.txt", Prefix("scr\\main.txt", 42) + k104060APng, false},
      {"no task: no prefix", [] { ReportScriptErrorF(104060, 0, "a.png"); }, nullptr,
       k104060APng, false},
      {"plain reporter ignores the task", [] { ReportErrorF(104060, 0, "a.png"); },
       "scr\\main.txt", k104060APng, false},
      {"loaded text, arguments bound by type", [] { ReportErrorF(123456, 0, "x.png", 3); },
       nullptr, "x.png items in [3]", false},
      {"built-in wins over the loaded table", [] { ReportError(104010, 0); }, nullptr,
       "[]\x83t\x83@\x83"
       "C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
       "\x82\xbd\x81"
       "B",
       false},
      {"unknown code gives the internal-error text", [] { ReportScriptError(999999, 1); },
       "s.txt", Prefix("s.txt", 42) + kInternal, true},
      {"no-argument reporter turns %% into %", [] { ReportError(222222, 0); }, nullptr,
       "100% done", false},
      {"a % in the script name is not a conversion",
       [] { ReportScriptErrorF(123456, 0, "f", 1); }, "%s%n%d.txt",
       Prefix("%s%n%d.txt", 42) + "f items in [1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRun.QuitRequested.store(0);
    gScriptFile = c.scriptFile;
    gScriptLine = 42;
    uint64_t before = ErrorReportCount();
    c.report();
    EXPECT_EQ(ErrorReportCount(), before + 1);
    EXPECT_EQ(ErrorLastReport().text, c.want);
    EXPECT_EQ(EngineRun.QuitRequested.load() != 0, c.quit);
  }
  // A non-fatal report never clears a quit already requested.
  EngineRun.QuitRequested.store(1);
  ReportError(100010, 0);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
}

TEST_F(ErrorTest, OnlyTheFirstReportShowsTheDialog) {
  ErrorSetDebugMode(1);
  gScriptFile = "scr\\a.txt";
  gScriptLine = 7;
  ReportScriptError(100010, 0);
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_EQ(gShown[0].title, "VANTIR Debug Info.");
  EXPECT_EQ(gShown[0].scriptFile, "scr\\a.txt");
  EXPECT_EQ(gShown[0].scriptLine, 7);
  EXPECT_TRUE(gShown[0].editShown);
  EXPECT_TRUE(gShown[0].editEnabled);
  // The second report composes and sets the quit flag, but shows nothing.
  ReportErrorF(104060, 1, "b.png");
  EXPECT_EQ(gShown.size(), 1u);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  EXPECT_NE(ErrorLastReport().text.find("b.png"), std::string::npos);
}

TEST_F(ErrorTest, EditButtonDependsOnDebugModeAndScriptPosition) {
  struct Case {
    uint8_t debug;
    const char* file;
    bool shown, enabled;
  } cases[] = {{0, "a.txt", false, false}, {1, nullptr, true, false}, {1, "a.txt", true, true},
               {2, "a.txt", false, false}};
  for (const Case& c : cases) {
    ErrorReportsReset();
    gShown.clear();
    ErrorSetDebugMode(c.debug);
    gScriptFile = c.file;
    ReportScriptError(100010, 0);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].editShown, c.shown) << int(c.debug);
    EXPECT_EQ(gShown[0].editEnabled, c.enabled) << int(c.debug);
  }
}

TEST_F(ErrorTest, EditKeepsTheDialogOpenAndStartsTheEditor) {
  ErrorSetDebugMode(1);
  EngineProcess.ExeFolderReal = "/games/demo/";
  gScriptFile = "scr\\\x95\x5C.txt";  // 表.txt: its trail byte is a backslash
  gScriptLine = 12;
  gAnswers = {kErrorDialogEdit, kErrorDialogEdit, kErrorDialogExit};
  ReportScriptError(100010, 0);
  EngineProcess.ExeFolderReal.clear();
  EXPECT_EQ(gShown.size(), 3u);
  ASSERT_EQ(gStarted.size(), 2u);
  // Whatever editor this machine has, the file and the line reach it.
  std::string all;
  for (const std::string& a : gStarted[0]) all += a + '\n';
  EXPECT_NE(all.find("/games/demo/scr/\xE8\xA1\xA8.txt"), std::string::npos) << all;
}

TEST_F(ErrorTest, ReportsFromOtherThreadsWaitForTheMainThread) {
  // The sound thread reports while it holds the engine lock: it must return at once.
  std::thread sound([] {
    std::lock_guard<EngineLockType> lock(EngineLock);
    ReportErrorF(104060, 1, "a.png");
  });
  sound.join();
  EXPECT_TRUE(gShown.empty());
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  // Another thread cannot show it; the main thread's pump does, once.
  bool pumpedElsewhere = true;
  std::thread other([&] { pumpedElsewhere = ErrorDialogPump(); });
  other.join();
  EXPECT_FALSE(pumpedElsewhere);
  EXPECT_TRUE(ErrorDialogPump());
  EXPECT_FALSE(ErrorDialogPump());
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_EQ(gShown[0].text, k104060APng);
  // The main thread itself holding the lock leaves the dialog for the pump too.
  ErrorReportsReset();
  gShown.clear();
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    ReportError(100010, 0);
  }
  EXPECT_TRUE(gShown.empty());
  EXPECT_TRUE(ErrorDialogPump());
  EXPECT_EQ(gShown.size(), 1u);
  // Another thread holding the lock (the sound thread's cycle) does not make the main thread's
  // own dialog wait: it is shown at once.
  ErrorReportsReset();
  gShown.clear();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    std::lock_guard<EngineLockType> lock(EngineLock);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  EXPECT_FALSE(EngineLock.HeldByThisThread());
  ReportError(100010, 0);
  release = true;
  holder.join();
  EXPECT_EQ(gShown.size(), 1u);
  EXPECT_FALSE(ErrorDialogPump());
}

TEST_F(ErrorTest, HeadlessDialogAndBoxGoToStandardErrorAsUtf8) {
  ErrorSetDialogPresenter(nullptr);
  testing::internal::CaptureStderr();
  ReportErrorF(104060, 1, "a.png");
  ErrorBox("\x83G\x83\x89\x81[", "X=%d", 9000);
  ErrorBox("", "untitled");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "VANTIR Debug Info.: [a.png]\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\n"
            "\xE5\xAD\x98\xE5\x9C\xA8\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\n"
            "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: X=9000\nuntitled\n");
  EXPECT_EQ(ErrorLastBox().text, "untitled");
}

// A start-up failure without a display: the text reaches standard error and the program ends.
// A report from another thread that no pump shows is still written when the program exits.
TEST(ErrorHeadless, FailureTextReachesStandardErrorBeforeExit) {
  EXPECT_EXIT(
      {
        ErrorReportsReset();
        ErrorSetDialogPresenter(nullptr);
        ReportErrorF(104060, 1, "vtbin\\vtcfg.vbn");
        std::exit(QuitIsRequested() ? 3 : 0);
      },
      testing::ExitedWithCode(3), "VANTIR Debug Info.: \\[vtbin.vtcfg.vbn\\]");
  EXPECT_EXIT(
      {
        ErrorReportsReset();
        ErrorSetDialogPresenter(nullptr);
        std::thread sound([] { ReportErrorF(104060, 1, "late.ogg"); });
        sound.join();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "\\[late.ogg\\]");
}

// The engine itself, without a display, in a game folder without data: the start-up failure
// reaches standard error as UTF-8 and the program ends; "/info" shows the notices and ends.
// Loose data comes through the script compiler: with the compiler's stand-in and an empty
// compiled-data folder the configuration is missing; without a compiler the engine shows the
// library notices (its licence information) and ends.
std::string RunEngine(const TempFolder& dir, const char* args) {
  std::string cmd = "cd '" + dir.path + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                    "VANTIR_HEADLESS=1 VANTIR_SHM_TAG=error-test-$$ timeout 30 ./vantir " + args + " 2>&1";
  std::string out;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(ErrorHeadless, EngineStartFailureAndNoticesReachStandardError) {
  TempFolder dir;
  std::filesystem::create_symlink(VANTIR_BINARY_DIR "/vantir", dir.Join("vantir"));
  std::string out = RunEngine(dir, "");
  EXPECT_NE(out.find("License Information"), std::string::npos) << out;
  std::filesystem::create_directories(dir.Join("vtbin"));
  std::filesystem::create_directories(dir.Join("system/VTCom"));
  std::filesystem::create_symlink(VANTIR_BINARY_DIR "/tools/vtcom", dir.Join("system/VTCom/VTCom"));
  out = RunEngine(dir, "");
  // "[vtbin\vtcfg.vbn]ファイルが\n存在しません。"
  EXPECT_NE(out.find("VANTIR Debug Info.: [vtbin\\vtcfg.vbn]\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
                     "\xE3\x83\xAB\xE3\x81\x8C\n\xE5\xAD\x98\xE5\x9C\xA8"),
            std::string::npos)
      << out;
  out = RunEngine(dir, "/info");
  EXPECT_NE(out.find("FreeType - Portions of this software are copyright"), std::string::npos) << out;
}

TEST_F(ErrorTest, InfoOptionShowsTheLibraryNoticesUncut) {
  LicenseTitleSet();  // what start-up does for "/info"
  ReportError(100000, 1);
  EXPECT_EQ(ErrorLastReport().code, 100000u);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_EQ(gShown[0].title, "License Information");
  const std::string& text = gShown[0].text;
  EXPECT_EQ(text, ErrorMessageText(100000));  // fits the report buffer whole
  for (const char* lib : {"zlib", "libpng", "libjpeg", "libogg", "libvorbis", "snappy", "libwebp",
                          "SDL2", "FreeType", "fontconfig", "Independent JPEG Group"})
    EXPECT_NE(text.find(lib), std::string::npos) << lib;
}

TEST_F(ErrorTest, HostileTablesAndTextsNeverOverread) {
  std::string huge(5000, 'x');
  huge += "%s%s%d";
  std::string sjis;
  for (int i = 0; i < 700; ++i) sjis += "\x83\x41";  // 1400 bytes of double-byte characters
  ErrorTextTable.count = 2;
  ErrorTextTable.codes[0] = 1;
  ErrorTextTable.texts[0] = nullptr;  // a slot without text is skipped
  ErrorTextTable.codes[1] = 2;
  ErrorTextTable.texts[1] = huge.c_str();
  EXPECT_EQ(std::string(ErrorMessageText(1)), kInternal);
  ReportErrorF(2, 0, huge, 5);
  EXPECT_EQ(ErrorLastReport().text.size(), 1023u);
  gScriptFile = sjis.c_str();
  ReportScriptErrorF(104060, 0, sjis);
  const std::string& t = ErrorLastReport().text;
  EXPECT_LE(t.size(), 1023u);
  EXPECT_EQ(SjisCutLength(t.c_str(), t.size()), t.size());  // ends on a character boundary
  for (int32_t count : {-5, 100000}) {
    ErrorTextTable.count = count;
    ErrorTextTable.codes[255] = 7;
    ErrorTextTable.texts[255] = "last slot";
    EXPECT_EQ(std::string(ErrorMessageText(7)), count > 0 ? "last slot" : kInternal);
  }
  for (uint32_t code : {0u, 0xFFFFFFFFu}) EXPECT_EQ(std::string(ErrorMessageText(code)), kInternal);
}

// Through the platform: the dialog is a box with Edit and Exit, Exit the default answer.
TEST_F(ErrorTest, DialogAndBoxGoThroughThePlatform) {
  ASSERT_EQ(PlatformInit("test"), 0);
  ErrorSetDialogPresenter(nullptr);
  ProgramStartSetHook(nullptr);
  ErrorSetDebugMode(1);
  EngineProcess.ExeFolderReal = "/g/";
  gScriptFile = "a.txt";
  gScriptLine = 3;
  PlatformTestBoxAnswer(0);  // Edit, then the default (Exit)
  ReportScriptError(100010, 0);
  const std::vector<PlatformTestBox>& boxes = PlatformTestBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "VANTIR Debug Info.");
  EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"\x95\xd2\x8fW(&E)", "\x8fI\x97\xb9(&X)"}));
  EXPECT_EQ(boxes[0].defaultIndex, 1);
  ASSERT_EQ(PlatformTestSpawns().size(), 1u);
  std::string all;
  for (const std::string& a : PlatformTestSpawns()[0].argv) all += a + ' ';
  EXPECT_NE(all.find("/g/a.txt"), std::string::npos) << all;

  // Without debug mode only Exit; a report from another thread waits for the main thread.
  ErrorReportsReset();
  PlatformTestBoxesClear();
  ErrorSetDebugMode(0);
  std::thread worker([] { ReportError(100010, 1); });
  worker.join();
  EXPECT_TRUE(PlatformTestBoxes().empty());
  EXPECT_TRUE(ErrorDialogPump());
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  EXPECT_EQ(PlatformTestBoxes()[0].buttons.size(), 1u);

  ErrorBox("\x83G\x83\x89\x81[", "X=%d, Y=%d", 9000, 10);
  EXPECT_EQ(PlatformTestBoxes().back().title, "\x83G\x83\x89\x81[");
  EXPECT_EQ(PlatformTestBoxes().back().text, "X=9000, Y=10");
  // A box from the sound thread under the lock waits for the pump; a flood goes to stderr.
  PlatformTestBoxesClear();
  testing::internal::CaptureStderr();
  std::thread sound([] {
    std::lock_guard<EngineLockType> lock(EngineLock);
    for (int i = 0; i < 10; ++i) ErrorBox("DEBUG Message", "%d", i);
  });
  sound.join();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(PlatformTestBoxes().empty());
  EXPECT_EQ(err, "DEBUG Message: 8\nDEBUG Message: 9\n");
  EXPECT_TRUE(ErrorDialogPump());
  ASSERT_EQ(PlatformTestBoxes().size(), 8u);
  EXPECT_EQ(PlatformTestBoxes()[7].text, "7");
  EXPECT_FALSE(ErrorDialogPump());
  EngineProcess.ExeFolderReal.clear();
  PlatformShutdown();
}

// A real backend without a display answers with the default button: the text reaches standard
// error and no editor is started, even in debug mode with a script position.
TEST_F(ErrorTest, HeadlessPlatformBoxNeverStartsTheEditor) {
  ASSERT_EQ(PlatformInit("sdl"), 0);
  ErrorSetDialogPresenter(nullptr);
  ErrorSetDebugMode(1);
  gScriptFile = "a.txt";
  testing::internal::CaptureStderr();
  ReportScriptErrorF(104060, 1, "a.png");
  std::string err = testing::internal::GetCapturedStderr();
  PlatformShutdown();
  EXPECT_NE(err.find("VANTIR Debug Info.: [\xE5\xAF\xBE"), std::string::npos) << err;  // [対象
  EXPECT_TRUE(gStarted.empty());
}

TEST(ErrorFormat, MismatchedConversionsAndWideValues) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {FormatString("%x", int64_t{-1}), "ffffffffffffffff"},
      {FormatString("%I64d|%I32d", INT64_MAX, -3), "9223372036854775807|-3"},
      {FormatString("%lld", UINT64_MAX), "18446744073709551615"},  // unsigned stays unsigned
      {FormatString("%llu", int64_t{-1}), "18446744073709551615"},
      {FormatString("%025d", INT64_MIN), "-000009223372036854775808"},
      {FormatString("%d", 1e300), "-9223372036854775808"},  // a double beyond int64
      {FormatString("%5%|%d", 4), "%|4"},
      {FormatString("%-*d|", -6, 3), "3     |"},
      {FormatString("%.*s", 2, "abcdef"), "ab"},
      {FormatString("%c|%s|%f", "txt", 2.5, "x"), "txt|2.5|x"},
      {FormatString("%s %d", 7u, -7), "7 -7"},
      {FormatString("abc%"), "abc"},
      {FormatString("%s", static_cast<const char*>(nullptr)), "(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(FormatString("%99999d", 1).size(), 4096u);  // widths are capped
}

TEST(ErrorEditor, ArgumentsFollowTheEditorTable) {
  struct Case {
    const char* program;
    std::string want;
  } cases[] = {
      {"C:\\Tools\\TeraPad.exe", " /jl=12 /g/s.txt"},
      {"/opt/win/terapad.EXE", " /jl=12 /g/s.txt"},
      {"sakura.exe", " \"/g/s.txt\" -Y=12"},
      {"MIW.exe", " \"/g/s.txt+12\""},
      {"QXW32.exe", " -J12 \"/g/s.txt\""},
      {"JmEdit2.exe", " \"/g/s.txt\"/12"},
      {"notepad.exe", " /g/s.txt"},
      {"", " /g/s.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorEditorArguments(c.program, "/g/s.txt", 12), c.want);
  EXPECT_EQ(ErrorSplitArguments(" \"/g/a b.txt\"/12  -x"),
            (std::vector<std::string>{"/g/a b.txt/12", "-x"}));
  char name[8];
  PathFileNamePart(name, sizeof name, "a\\\x95\x5C\\bc.exe");  // trail byte 0x5C is no separator
  EXPECT_STREQ(name, "bc.exe");
  PathFileNamePart(name, sizeof name, "dir/\x95\x5Cxyzwvu");
  EXPECT_STREQ(name, "\x95\x5Cxyzwv");
}

const char* gFound = nullptr;  // the one program the fake PATH holds
const char* gVisual = nullptr;
const char* gEditor = nullptr;
bool FakeFind(const char* name, std::string* path) {
  if (!gFound || std::strcmp(name, gFound) != 0) return false;
  *path = std::string("/usr/bin/") + name;
  return true;
}
const char* FakeEnv(const char* name) {
  if (!std::strcmp(name, "VISUAL")) return gVisual;
  if (!std::strcmp(name, "EDITOR")) return gEditor;
  return nullptr;
}

TEST(ErrorEditor, CommandTriesKnownEditorsThenVisualEditorAndXdgOpen) {
  using V = std::vector<std::string>;
  struct Case {
    const char* found;
    const char* visual;
    const char* editor;
    V want;
  } cases[] = {
      {"sakura", "code -w", "vim", {"/usr/bin/sakura", "/g/a b.txt", "-Y=7"}},
      {"TeraPad", nullptr, nullptr, {"/usr/bin/TeraPad", "/jl=7", "/g/a b.txt"}},
      {"hidemaru", nullptr, nullptr, {"/usr/bin/hidemaru", "/j7", "/g/a b.txt"}},
      {nullptr, "code -w", "vim", {"code", "-w", "+7", "/g/a b.txt"}},
      {nullptr, "", "vim", {"vim", "+7", "/g/a b.txt"}},
      {nullptr, nullptr, nullptr, {"xdg-open", "/g/a b.txt"}},
  };
  ErrorEditorEnv env = {FakeFind, FakeEnv};
  for (const Case& c : cases) {
    gFound = c.found;
    gVisual = c.visual;
    gEditor = c.editor;
    EXPECT_EQ(ErrorEditorCommand("/g/a b.txt", 7, env), c.want);
  }
}

}  // namespace
