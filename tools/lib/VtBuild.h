// Writers of the compiled engine data files ("vtbin\*.vbn") and of a whole game folder.
//
// Each writer turns a description in code into the file's bytes, field by field, little-endian.
// VtGame gathers a game (command table, error texts, variables, configuration and the scripts
// made with ScriptAsm); VtGameFiles yields every file of its vtbin folder, VtGameWriteFolder
// writes them below a folder. Defaults give a working game: the command table with every
// command's keyword list, the system variables' definitions, a 640 x 480 configuration.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/ScriptAsm.h"

using VtBytes = std::vector<uint8_t>;

// ---- error texts ("vte.vbn")
// ----------------------------------------------------------------------
struct VtErrorText {
  uint32_t code;
  std::string text;  // Shift-JIS
};
std::vector<VtErrorText> VtDefaultErrorTexts();
VtBytes VtErrorTableBytes(const std::vector<VtErrorText>& texts);

// ---- command definitions ("vtc.vbn")
// --------------------------------------------------------------
struct VtKeywordDef {
  std::string name;
  uint8_t kind = 0;        // 0 number, 1 text, 2 raw expression
  uint8_t rangeClass = 0;  // 0..28
};
struct VtCommandDef {
  std::string name;
  std::vector<VtKeywordDef> keywords;
};
struct VtCommandTable {
  std::vector<VtCommandDef> commands;   // command number = position
  std::vector<std::string> errnoTexts;  // 37 texts
  uint8_t inputKeyMap[256] = {};
};
// Builds a keyword list from a compact text: tokens separated by spaces, each
// "name[:kind][:class]" with kind n (number, the default), t (text) or r (raw), and
// "name*N[:kind][:class]" for N keywords name1..nameN.
std::vector<VtKeywordDef> VtKeywords(const char* spec);
VtCommandTable VtDefaultCommandTable();
// Declares keyword `keyword` (0..99) of command `command` with `kind` (0 number, 1 text, 2 raw),
// keeping its name and range class; a command or keyword the table does not hold yet is added
// (keywords before it as numbers "kNN"). Tests run a command under the kinds another compiler
// may write.
struct VtKeywordKind {
  int command;
  int keyword;
  uint8_t kind;
};
void VtKeywordKindSet(VtCommandTable* table, int command, int keyword, uint8_t kind);
void VtKeywordKindsSet(VtCommandTable* table, const std::vector<VtKeywordKind>& kinds);
VtBytes VtCommandTableBytes(const VtCommandTable& table);

// ---- variable slots ("vtt.vbn") and the script list ("vtt_list.vbn")
// ------------------------------
VtBytes VtVariableSlotsBytes(uint32_t highest, uint32_t value = 0, uint32_t version = 481);
struct VtScriptListEntry {
  uint32_t number;
  std::string name;
  uint32_t value = 0;
};
VtBytes VtScriptListBytes(const std::vector<VtScriptListEntry>& entries);

// ---- variable definitions ("vtv.vbn")
// ------------------------------------------------------------
struct VtVarDef {
  uint8_t scope = 1;  // 1 or 3 global, 2 local
  uint8_t varClass = 1;
  uint16_t script = 0;  // local definitions: the script
  uint16_t number = 0;
  uint8_t type = 1;  // 1 int64, 2 double, 3 text
  std::vector<int32_t> dims;
  int64_t intValue = 0;
  double doubleValue = 0;
  VtExpr textValue;  // type 3: the compiled text expression
};
// The system values below 1000 that the engine reads, each with its type and subscript range.
std::vector<VtVarDef> VtDefaultVarDefs();
VtBytes VtVarDefsBytes(const std::vector<VtVarDef>& defs);

// ---- labels ("vtl.vbn")
// ---------------------------------------------------------------------------- Sorted by hash
// (stable), with the first-index table of the hashes' top bytes.
VtBytes VtLabelTableBytes(std::vector<VtLabel> labels);

// ---- game configuration ("vtcfg.vbn")
// ------------------------------------------------------------
struct VtGameConfig {
  int32_t width = 640;
  int32_t height = 480;
  uint32_t firstShow = 1;
  uint8_t imageExt[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  uint8_t soundExt[4] = {1, 2, 0, 0};
  uint32_t threaded = 0;
  uint32_t debug = 0;
  uint32_t sound = 1;
  uint32_t displayModeSwitch = 1;
  uint32_t windowFrameFlag = 1;
  uint32_t kept[3] = {0, 0, 0};
  std::string caption = "VANTIR";
  // A caption length field apart from the caption's bytes (malformed tests); -1: the real one.
  int32_t captionLengthField = -1;
};
VtBytes VtGameConfigBytes(const VtGameConfig& config);

// ---- a whole game
// ----------------------------------------------------------------------------------
struct VtGame {
  VtCommandTable commands = VtDefaultCommandTable();
  std::vector<VtErrorText> errors = VtDefaultErrorTexts();
  uint32_t highestVariable = 9999;
  uint32_t slotsValue = 0;
  std::vector<VtVarDef> variables = VtDefaultVarDefs();
  VtGameConfig config;
  std::vector<ScriptAsm> scripts;  // the script list and the labels come from them
  std::vector<VtScriptListEntry> listedWithoutFile;  // list entries after the scripts' own
};
// The 4-byte script scramble key (the engine derives the same).
void VtScriptKey(uint8_t key[4]);
// Every file of the game's vtbin folder, named as the engine asks for them ("vtbin\vtc.vbn").
std::vector<std::pair<std::string, VtBytes>> VtGameFiles(const VtGame& game);
// Writes the files below folder (folder/vtbin/...). False with a message on failure.
bool VtGameWriteFolder(const VtGame& game, const std::string& folder, std::string* error = nullptr);
// Writes the files into one pack archive at path (the packed-data layout of a shipped game).
bool VtGameWritePack(const VtGame& game, const std::string& path, std::string* error = nullptr);
// Writes bytes to a file, creating its folders.
bool VtWriteFile(const std::string& path, const VtBytes& bytes, std::string* error = nullptr);
