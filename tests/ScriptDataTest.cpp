// Compiled engine data: every file written by the builder loads back; labels, scrambling,
// pre-resolution, the game configuration and the "SYSTEM_START" entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FileSource.h"
#include "base/Hash.h"
#include "core/Pack.h"
#include "script/GameConfig.h"
#include "script/ScriptData.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/VtBuild.h"

namespace {

// Writes the game below a temporary folder and points a fresh engine's loaders at it.
struct GameFolder {
  TempFolder dir;
  // The constructor uses EXPECT rather than ASSERT because gtest's fatal assertions can only be
  // used in functions returning void. The folder is set after TestEngineReset, so every loader in
  // the test reads this game.
  explicit GameFolder(const VtGame& game) {
    std::string error;
    EXPECT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
    TestEngineReset();
    FileSourceConfig.gameFolder = dir.path;
  }
  // Builder files live under vtbin/, so tests that remove, rename or overwrite a file go through
  // this.
  std::string File(const std::string& name) const { return dir.Join("vtbin/" + name); }
};

// Each call is recorded with its script number: -1 for the global definitions, otherwise the
// script being loaded.
std::vector<int32_t> g_applied;  // the scripts VarDefsApply was called with
int32_t RecordApply(int32_t script) {
  g_applied.push_back(script);
  return 0;
}

// Counted so the configuration test can check that the desktop size is asked for only once across
// all its cases, which is the single case with width and height both zero.
int32_t g_desktopCalls = 0;
void FakeDesktop(int32_t* w, int32_t* h) {
  ++g_desktopCalls;
  *w = 1920;
  *h = 1080;
}

// Every test starts and ends with a fresh engine.
class ScriptData : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};
class GameConfigFile : public ScriptData {};

}  // namespace

TEST_F(ScriptData, KeyIsCrcOfTheNameMostSignificantByteFirst) {
  uint8_t key[4];
  VtScriptKey(key);
  const uint8_t want[4] = {0xCA, 0x05, 0x03, 0xE1};
  EXPECT_EQ(0, std::memcmp(key, want, 4));
}

// One game exercises every builder output: errors, the command table, the script list with a
// script listed without a file, variables, labels and the configuration.
TEST_F(ScriptData, EveryBuiltFileLoadsBack) {
  VtGame game;
  game.slotsValue = 77;
  game.errors.push_back({123456, "custom %s"});
  ScriptAsm boot(0, "boot.txt", 5);
  // Cmd(0) is instruction 0, so the label placed after it marks position 1, which becomes
  // ScriptSystemStart.pc below.
  boot.Line(10).Cmd(0).Arg(3, ExInt(7)).Label("SYSTEM_START");
  boot.Assign(ExTarget(1000), ExInt(1) + ExVar(1000));
  boot.Cmd(87).ArgText(0, ExText("bgm")).Arg(3, ExInt(200), kOpAdd);
  boot.Call("sub",
            {.ints = {ExInt(1), std::nullopt, ExInt(3)}, .doubles = {}, .texts = {ExText("t")}});
  // Script number 2 with list value 9; the list's entries are boot, sub and then the fileless
  // ghost, so ScriptListValues[1] is this 9 and not ghost's 3.
  ScriptAsm sub(2, "sub.txt", 9);
  sub.Label("sub").Return();
  game.scripts = {boot, sub};
  game.listedWithoutFile = {{1, "ghost.txt", 3}};
  VtVarDef local;
  local.scope = 2;
  local.script = 2;
  local.number = 1001;
  local.type = 3;
  local.textValue = ExText("x");
  game.variables.push_back(local);
  game.config.caption = "Demo";
  GameFolder folder(game);

  g_applied.clear();
  // The hook is replaced to record calls and restored at the end, so other tests do not see it.
  ScriptVarDefsApply = RecordApply;
  ASSERT_EQ(0, LoadScriptData()) << ErrorLastReport().code;
  ASSERT_EQ(0, LoadGameConfig());
  EXPECT_STREQ("Demo", GameConfig.caption);
  EXPECT_STREQ("custom %s", ErrorMessageText(123456));
  EXPECT_STREQ("call", CommandName(44));
  const CommandKeyword* kw = CommandKeywordFind(44, 0);
  ASSERT_NE(nullptr, kw);
  EXPECT_EQ(kKeywordText, kw->kind);
  EXPECT_EQ(kKeywordRaw, CommandKeywordFind(56, 1)->kind);
  EXPECT_EQ(10000u, VarRecordCount);
  EXPECT_EQ(77u, VarSlotsValue);
  ASSERT_EQ(3u, ScriptCount);
  EXPECT_STREQ("boot.txt", ScriptName(0));
  EXPECT_STREQ("ghost.txt", ScriptName(1));
  EXPECT_STREQ("sub.txt", ScriptName(2));
  EXPECT_EQ(9u, ScriptListValues[1]);  // values follow the list's entry order
  EXPECT_EQ(game.variables.size(), VarDefs.definitionCount);
  // Two labels: SYSTEM_START and sub.
  EXPECT_EQ(2u, LabelTable.count);

  EXPECT_EQ(0u, ScriptSystemStart.script);
  EXPECT_EQ(1u, ScriptSystemStart.pc);
  const ScriptRecord* s = ScriptCache[0];
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(4u, s->instructionCount);
  EXPECT_EQ(54, s->commands[1]);
  EXPECT_EQ(11u, s->lines[1]);
  EXPECT_EQ(2, s->argCounts[2]);
  // The two descriptors of instruction 2 are contiguous, 12 bytes each, so instruction 3's start
  // right after.
  EXPECT_EQ(s->descriptors[2] + 24, s->descriptors[3]);
  const uint8_t* d = s->descriptors[2] + 12;
  EXPECT_EQ(3, ArgDescKeyword(d));
  EXPECT_EQ(kOpAdd, ArgDescOperator(d));
  VtExpr v = ExInt(200);
  ASSERT_EQ(v.code.size(), ArgDescLength(d));
  EXPECT_EQ(0, std::memcmp(v.code.data(), s->expressions + ArgDescOffset(d), v.code.size()));
  // The call's counts: 3 ints (the second missing), no doubles, 1 text; 3 descriptors + label.
  EXPECT_EQ(ScriptAsmCallWord(3, 0, 1), s->extraWords[3]);
  EXPECT_EQ(4, s->argCounts[3]);
  EXPECT_EQ(nullptr, ScriptCache[2]);  // loaded on first use
  // ScriptFileLoad returns 1 when the script is loaded, and 0 for a listed script that has no
  // file.
  EXPECT_EQ(1, ScriptFileLoad(2));
  EXPECT_EQ(0, ScriptFileLoad(1));  // listed but without a file: not reported
  EXPECT_EQ(0u, ErrorReportCount());
  // Global definitions once after loading, then each script's own as it loads.
  EXPECT_EQ((std::vector<int32_t>{-1, 0, 2}), g_applied);
  ScriptVarDefsApply = nullptr;
}

TEST_F(ScriptData, AGameInAPackLoadsWithoutLooseFiles) {
  VtGame game;
  ScriptAsm a(0, "a.txt");
  a.Cmd(9).Label("SYSTEM_START").Cmd(9);
  game.scripts = {a};
  game.config.caption = "Packed";
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(VtGameWritePack(game, dir.Join("data.vpf"), &error)) << error;
  FileSourceConfig.gameFolder = dir.path;
  ASSERT_EQ(0, PackMountAll());
  // The pack is the only source: no vtbin folder exists, yet the configuration and scripts load.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("vtbin")));
  ASSERT_EQ(0, LoadGameConfig());
  EXPECT_STREQ("Packed", GameConfig.caption);
  ASSERT_EQ(0, LoadScriptData()) << ErrorLastReport().code;
  EXPECT_EQ(1u, ScriptSystemStart.pc);
}

// The file layout puts the expression area at bytes 48 to 53 and the line table at 54. Within each
// area the key index restarts at 0 and then cycles, so the fifth expression byte uses key[0]
// again; if the cycle carried across areas, byte 54 would use key[2].
TEST_F(ScriptData, ScrambleRestartsTheKeyInEachArea) {
  uint8_t key[4];
  VtScriptKey(key);
  ScriptAsm a(0, "a.txt");
  a.Cmd(43).Arg(0, ExRecord('M', {'"', 'a', '"'}), kOpSet, kValueText);  // 6-byte expression area
  VtBytes file = a.Bytes(key);
  // Header, instruction area (4), descriptor area (12), expression area (6), line table (4).
  ASSERT_EQ(32u + 4 + 12 + 6 + 4, file.size());
  const uint8_t plain[6] = {'M', 3, 0, '"', 'a', '"'};
  const int keyIndex[6] = {0, 1, 2, 3, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plain[i] ^ key[keyIndex[i]], file[48 + i]) << i;
  EXPECT_EQ(1 ^ key[0], file[54]);  // the line table starts again at key byte 0
  // Unscrambling repeats the same XOR, so applying it once restores the plain bytes.
  ScriptUnscramble(file.data() + 48, 6, key);
  EXPECT_EQ(0, std::memcmp(plain, file.data() + 48, 6));
}

TEST_F(ScriptData, LabelFindWalksBucketsByTopHashByte) {
  // Two names whose hashes share the top byte, and a name in bucket 255 that is no label.
  std::string first, second, miss255;
  uint32_t seen[256] = {};
  std::string owner[256];
  // Names L0, L1 and so on are tried until two of them share a top hash byte and one has top byte
  // 255. Names in bucket 255 are skipped, so that bucket holds no label.
  for (int i = 0; first.empty() || miss255.empty(); ++i) {
    std::string n = std::to_string(i);
    n.insert(n.begin(), 'L');
    uint32_t top = MurmurHash2(n.data(), n.size()) >> 24;
    if (top == 255) {
      if (miss255.empty()) miss255 = n;
      continue;
    }
    // The post-increment returns the earlier count, so it is nonzero only when the bucket was
    // already taken; owner still holds the earlier name at that point.
    if (seen[top]++ && first.empty()) {
      first = owner[top];
      second = n;
    }
    owner[top] = n;
  }
  VtGame game;
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START").Cmd(9).Label(first).Cmd(9).Label(second).Cmd(9).Label("other").Cmd(9);
  game.scripts = {a};
  GameFolder folder(game);
  // A label whose stored hash is not its name's is never found by that name.
  VtLabel forged{"forged", 0, 0, 0, 0, MurmurHash2(first.data(), first.size()), true};
  std::vector<VtLabel> labels = a.labels;
  labels.push_back(forged);
  VtWriteFile(folder.File("vtl.vbn"), VtLabelTableBytes(labels));
  ASSERT_EQ(0, LoadScriptData());

  int32_t i1 = LabelFind(first.c_str()), i2 = LabelFind(second.c_str());
  ASSERT_GE(i1, 0);
  ASSERT_GE(i2, 0);
  // Position 1 shows the lookup for first returns first's own label, not the forged one that
  // carries the same hash.
  EXPECT_EQ(1u, LabelTable.labels[i1].position);
  EXPECT_EQ(2u, LabelTable.labels[i2].position);
  EXPECT_EQ(-1, LabelFind(miss255.c_str()));
  EXPECT_EQ(-1, LabelFind("forged"));
  // With a length one short of the name, the prefix matches no label.
  EXPECT_EQ(-1, LabelFind(first.c_str(), first.size() - 1));
  EXPECT_EQ(3u, LabelTable.labels[LabelFind("other")].position);
}

TEST_F(ScriptData, ConstantJumpAndCallLabelsArePreResolved) {
  VtGame game;
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START");
  a.Label("a1").Label("target").Label("a3");
  // Labels are indexed SYSTEM_START, a1, target, a3, so target's index is not 0.
  a.Jump("target");                                                    // 0: literal
  a.JumpExpr(ExText("tar") + ExText("get"));                           // 1: joined literals
  a.JumpExpr(ExText("tar") + ExToText(ExVar(1000)));                   // 2: built from a variable
  a.Jump("nowhere");                                                   // 3: unknown label
  a.Call("target", {.ints = {ExInt(4)}, .doubles = {}, .texts = {}});  // 4
  a.CallExpr(ExText("t") + ExToText(ExVar(1000)));                     // 5
  a.Cmd(43);                                                           // 6: a jump without argument
  a.Cmd(9);
  game.scripts = {a};
  GameFolder folder(game);
  ASSERT_EQ(0, LoadScriptData());
  int32_t target = LabelFind("target");
  // Index 0 would be indistinguishable from the cleared word2 tested on instruction 5, hence at
  // least 1.
  ASSERT_GE(target, 1);
  const ScriptRecord* s = ScriptCache[0];
  // A constant jump has its label index stored as kJumpLabelResolved plus the index in the length
  // field, whether it is one literal or joined literals.
  EXPECT_EQ(kJumpLabelResolved + static_cast<uint32_t>(target), ArgDescLength(s->descriptors[0]));
  EXPECT_EQ(kJumpLabelResolved + static_cast<uint32_t>(target), ArgDescLength(s->descriptors[1]));
  EXPECT_LT(ArgDescLength(s->descriptors[2]), kJumpLabelResolved);
  // An unknown label stays unresolved without failing the load.
  EXPECT_LT(ArgDescLength(s->descriptors[3]), kJumpLabelResolved);
  EXPECT_EQ(target, ArgDescWord2(s->descriptors[4]));
  EXPECT_EQ(kValueInt, ArgDescValueType(s->descriptors[4] + 12));  // other arguments untouched
  EXPECT_EQ(0, ArgDescWord2(s->descriptors[5]));                   // cleared, resolved when it runs
  EXPECT_EQ(s->descriptors[6], s->descriptors[7]);  // no descriptor of the next one was touched
}

TEST_F(ScriptData, SecondLoadReadsNoFileAndFailedLoadsRetry) {
  VtGame game;
  ScriptAsm a(0, "a.txt"), b(1, "b.txt");
  a.Label("SYSTEM_START").Cmd(9);
  b.Cmd(9);
  game.scripts = {a, b};
  GameFolder folder(game);
  ASSERT_EQ(0, LoadScriptData());
  // With the file moved away, the load returns 0 and leaves no cache entry, so a later call tries
  // again.
  std::filesystem::rename(folder.File("vtt00001.vbn"), folder.File("moved"));
  EXPECT_EQ(0, ScriptFileLoad(1));
  EXPECT_EQ(nullptr, ScriptCache[1]);
  std::filesystem::rename(folder.File("moved"), folder.File("vtt00001.vbn"));
  EXPECT_EQ(1, ScriptFileLoad(1));
  const ScriptRecord* loaded = ScriptCache[1];
  // Once cached, the record is reused: removing the file changes neither the result nor the
  // pointer.
  std::filesystem::remove(folder.File("vtt00001.vbn"));
  EXPECT_EQ(1, ScriptFileLoad(1));
  EXPECT_EQ(loaded, ScriptCache[1]);
  EXPECT_EQ(0, ScriptFileLoad(2));  // beyond the list
  EXPECT_EQ(0, ScriptFileLoad(-1));
}

TEST_F(ScriptData, StartUpFailuresAreReported) {
  struct Case {
    const char* what;
    const char* label;    // the script's only label
    const char* removed;  // a file taken away, or null
    uint32_t position;    // the label's position as stored
    uint32_t other;       // the position of a second label in the same script
    uint32_t code;
  } cases[] = {
      {"no SYSTEM_START", "START", nullptr, 0, 0, 108180},
      {"its script has no file", "SYSTEM_START", "vtt00000.vbn", 0, 0, 104060},
      {"a data file is missing", "SYSTEM_START", "vtc.vbn", 0, 0, 104060},
      {"its position is the script's end", "SYSTEM_START", nullptr, 1, 0, 104010},
      {"another label beyond the script", "SYSTEM_START", nullptr, 0, 2, 104010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtGame game;
    ScriptAsm a(0, "a.txt");
    // The script has one instruction, so position 1 is its end and position 2 lies beyond it.
    a.Label(c.label).Label("other").Cmd(9);
    a.labels[0].position = c.position;
    a.labels[1].position = c.other;
    game.scripts = {a};
    GameFolder folder(game);
    if (c.removed) std::filesystem::remove(folder.File(c.removed));
    EXPECT_NE(0, LoadScriptData());
    EXPECT_EQ(c.code, ErrorLastReport().code);
    EXPECT_EQ(1, ErrorLastReport().fatal);
    // Every failure leaves no start label.
    EXPECT_EQ(-1, ScriptSystemStart.label);
  }
}

TEST_F(ScriptData, DefaultCommandTableKeepsTheHandlersKeywordIds) {
  struct Case {
    int command, keyword;
    const char* name;
    uint8_t kind, rangeClass;
  } cases[] = {
      {1, 33, "file", kKeywordText, 0},        {1, 46, "userb", kKeywordNumber, 0},
      {2, 11, "text", kKeywordText, 0},        {2, 69, "capture", kKeywordNumber, 0},
      {12, 23, "vars", kKeywordText, 0},       {21, 17, "preloadsound", kKeywordNumber, 7},
      {27, 4, "color", kKeywordNumber, 25},    {44, 48, "text16", kKeywordText, 0},
      {44, 17, "float1", kKeywordRaw, 0},      {61, 21, "crc", kKeywordNumber, 0},
      {77, 47, "text16", kKeywordText, 0},     {84, 17, "group12", kKeywordNumber, 0},
      {87, 12, "speed", kKeywordNumber, 14},   {93, 34, "label", kKeywordText, 0},
      {93, 37, "rerun", kKeywordNumber, 0},    {95, 19, "state", kKeywordNumber, 0},
      {96, 19, "endclick", kKeywordNumber, 0}, {100, 28, "str4", kKeywordNumber, 0},
      {101, 17, "text", kKeywordText, 0},      {103, 25, "thick", kKeywordNumber, 0},
      {106, 0, "text", kKeywordRaw, 0},        {3, 99, "k99", kKeywordNumber, 0},
  };
  VtBytes c = VtCommandTableBytes(VtDefaultCommandTable());
  ASSERT_EQ(0, LoadCommandTableBytes(c.data(), c.size()));
  for (const Case& k : cases) {
    const CommandKeyword* kw = CommandKeywordFind(k.command, k.keyword);
    ASSERT_NE(nullptr, kw) << k.command << "/" << k.keyword;
    EXPECT_STREQ(k.name, kw->name) << k.command << "/" << k.keyword;
    EXPECT_EQ(k.kind, kw->kind) << k.command << "/" << k.keyword;
    EXPECT_EQ(k.rangeClass, kw->rangeClass) << k.command << "/" << k.keyword;
  }
  // Command 3 has keywords up to 99 only, and command 46 has none.
  EXPECT_EQ(nullptr, CommandKeywordFind(3, 100));
  EXPECT_EQ(nullptr, CommandKeywordFind(46, 0));
  // A slot without a named command gets a generated "cmd" name.
  EXPECT_STREQ("cmd17", CommandName(17));

  // Any keyword of any command with any kind: an existing keyword keeps its name and class, a
  // command without keywords gets numeric ones up to the one declared.
  VtCommandTable t = VtDefaultCommandTable();
  // Keyword 4 of command 27 exists and only changes kind; command 46 has no keywords and gains 0
  // to 3; keyword 1 of command 61 changes while its others stay.
  VtKeywordKindsSet(&t, {{27, 4, kKeywordRaw}, {46, 3, kKeywordText}, {61, 1, kKeywordRaw}});
  c = VtCommandTableBytes(t);
  ASSERT_EQ(0, LoadCommandTableBytes(c.data(), c.size()));
  const CommandKeyword* color = CommandKeywordFind(27, 4);
  ASSERT_NE(nullptr, color);
  EXPECT_STREQ("color", color->name);
  EXPECT_EQ(kKeywordRaw, color->kind);
  EXPECT_EQ(25, color->rangeClass);
  ASSERT_NE(nullptr, CommandKeywordFind(46, 3));
  EXPECT_EQ(kKeywordText, CommandKeywordFind(46, 3)->kind);
  // The keywords filled in below the declared one are numbers named k with their index.
  EXPECT_EQ(kKeywordNumber, CommandKeywordFind(46, 2)->kind);
  EXPECT_STREQ("k2", CommandKeywordFind(46, 2)->name);
  EXPECT_EQ(nullptr, CommandKeywordFind(46, 4));
  EXPECT_EQ(kKeywordRaw, CommandKeywordFind(61, 1)->kind);
  EXPECT_EQ(kKeywordNumber, CommandKeywordFind(61, 2)->kind);
}

TEST_F(ScriptData, CommandSlotsWithoutCommandRunCmdUnavailable) {
  // Static, so the capture-free lambda can reach it.
  static int ran = 0;
  VtGame game;
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START").Cmd(87).ArgText(0, ExText("s")).Cmd(17).Cmd(200).Cmd(118).Cmd(9);
  game.scripts = {a};
  GameFolder folder(game);
  CommandHandlerBind(87, [] { return ++ran; });
  // Binding a handler to 17 does not give that slot one, because no command 17 exists in the
  // table.
  CommandHandlerBind(17, [] { return 5; });  // a slot without command keeps CmdUnavailable
  ASSERT_EQ(0, LoadScriptData());
  ScriptHandler* h = ScriptCache[0]->handlerArrays[1];
  EXPECT_EQ(1, h[0]());
  EXPECT_EQ(CmdUnavailable, h[1]);
  EXPECT_EQ(CmdUnavailable, h[2]);
  EXPECT_EQ(CmdUnavailable, h[3]);
  EXPECT_EQ(CmdNop, h[4]);
  // Running an unavailable slot returns -1 and reports an error.
  EXPECT_EQ(-1, h[2]());
  EXPECT_EQ(900050u, ErrorLastReport().code);
  // The bindings are cleared so later tests start without them.
  CommandHandlerBind(87, nullptr);
  CommandHandlerBind(17, nullptr);
}

TEST_F(GameConfigFile, SizesCaptionsAndSwitches) {
  struct Case {
    const char* what;
    int32_t width, height;
    size_t caption;
    uint32_t threaded;
    uint32_t wantCode;  // 0: loads
  } cases[] = {
      {"desktop", 0, 0, 5, 0, 0},
      {"smallest", 128, 16, 5, 1, 0},
      {"largest", 8192, 8192, 5, 0, 0},
      {"narrow", 127, 480, 5, 0, 901020},
      {"tall", 640, 8193, 5, 0, 901020},
      {"width only zero", 0, 480, 5, 0, 901020},
      {"caption 128", 640, 480, 128, 0, 0},
      {"caption 129", 640, 480, 129, 0, 901000},
      {"thread byte 2", 640, 480, 5, 2, 104010},
  };
  GameConfigDesktopSize = FakeDesktop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtGameConfig cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.caption.assign(c.caption, 'c');
    cfg.threaded = c.threaded;
    cfg.sound = 2;
    cfg.debug = 0x101;
    VtBytes bytes = VtGameConfigBytes(cfg);
    // The record and the error reports are reset on each case, so one case's result cannot satisfy
    // the next.
    GameConfig = GameConfigRecord{};
    ErrorReportsReset();
    int32_t r = LoadGameConfigBytes(bytes.data(), bytes.size());
    if (c.wantCode) {
      EXPECT_NE(0, r);
      EXPECT_EQ(c.wantCode, ErrorLastReport().code);
      EXPECT_EQ(1, ErrorLastReport().fatal);
      continue;
    }
    ASSERT_EQ(0, r);
    EXPECT_EQ(c.width ? c.width : 1920, GameConfig.width);
    EXPECT_EQ(c.height ? c.height : 1080, GameConfig.height);
    EXPECT_EQ(c.caption, std::strlen(GameConfig.caption));
    EXPECT_EQ(c.threaded, GameConfig.threadedGameLoop);
    EXPECT_EQ(2, GameConfig.sound);
    // The debug value 0x101 reads back as 1.
    EXPECT_EQ(1, GameConfig.debugMode);
    EXPECT_EQ(GameConfigTextureSize(GameConfig.width), GameConfig.textureWidth);
  }
  EXPECT_EQ(1, g_desktopCalls);
  GameConfigDesktopSize = nullptr;
}

TEST_F(GameConfigFile, FieldsAndTextureSizes) {
  VtGameConfig cfg;
  cfg.width = 800;
  cfg.height = 600;
  cfg.firstShow = 0x100;
  cfg.caption = "";
  cfg.soundExt[0] = 2;
  cfg.kept[2] = 9;
  VtBytes bytes = VtGameConfigBytes(cfg);
  GameConfig.textureHeight = 77;  // set before: kept
  ASSERT_EQ(0, LoadGameConfigBytes(bytes.data(), bytes.size()));
  // An empty caption loads as a single space.
  EXPECT_STREQ(" ", GameConfig.caption);
  // 0x100 reads as 0, as 0x101 read as 1 for debug above.
  EXPECT_EQ(0, GameConfig.firstShow);
  EXPECT_EQ(1024, GameConfig.textureWidth);
  // The loader does not write textureHeight, so the value set beforehand survives.
  EXPECT_EQ(77, GameConfig.textureHeight);
  EXPECT_EQ(2, GameConfig.soundExtOrder[0]);
  EXPECT_EQ(6, GameConfig.imageExtOrder[5]);
  EXPECT_EQ(9, GameConfig.keptOptions[2]);
  EXPECT_EQ(2, ResourceExtOrder.sound[0]);  // the resource resolution follows the game's order
  EXPECT_EQ(6, ResourceExtOrder.image[5]);
  // The expected sizes match the smallest power of two not below the input, with 256 as the
  // minimum: 1 gives 256, 257 gives 512 and 2049 gives 4096.
  const int32_t sizes[][2] = {{1, 256}, {256, 256}, {257, 512}, {2048, 2048}, {2049, 4096}};
  for (const auto& s : sizes) EXPECT_EQ(s[1], GameConfigTextureSize(s[0])) << s[0];
}
