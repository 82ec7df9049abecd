// Compiled engine data: the files of the "vtbin" folder and the records built from them.
//
// LoadScriptData reads, in order, the error texts, the command definitions, the variable slots,
// the script list, the variable definitions and the labels; then it finds "SYSTEM_START" and
// loads its script. Compiled scripts are loaded on first use by ScriptFileLoad and kept for the
// rest of the run; their file images stay allocated because descriptors, expressions and line
// numbers are read in place.
//
// Every loader reads its file image through ScriptDataReader, which checks each count, length
// and offset against the bytes the file holds. Malformed data ends in a fatal report (kErrFileOpen
// with the file name, or the specific code where one exists) and a non-zero result; nothing is
// read or written out of bounds. What the loaders validate once here, later code may trust:
//  - every expression run named by a descriptor lies inside its script's expression area and is
//    well framed (ScriptExprValidate);
//  - keyword ids of commands that decode through the command table are below the command's
//    keyword count (and below 100), and their value types have evaluators;
//  - IF, ELSE-IF and LOOP carry their position descriptors, and positions lie inside the script
//    (position descriptors are positions whatever their value type and keyword kind);
//  - CALL and RETURN extra-word counts are at most 16;
//  - labels of a script stand at or before its end;
//  - command bytes without a command, and commands the game's command table does not define
//    (except those whose handlers read their own descriptors), resolve to CmdUnavailable.
//
// Engine-wide state below is written by the loaders (start-up, then ScriptFileLoad on first use
// of a script) and read by the runner, the evaluator, the decoder and the commands. It is reset
// only by ScriptDataReset (tests, or a second start of the loaders).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- handlers and the command table ------------------------------------------------------

// A script command handler: takes no arguments (it reads the current task, instruction and
// decoded arguments from engine state); only the low byte of its result counts.
using ScriptHandler = int32_t (*)();

constexpr int kCommandSlots = 119;    // handler slots, indexed by command number
constexpr int kKeywordIdLimit = 100;  // keyword ids are 0..99

// Handler slots filled by LoadCommandTable: CmdUnavailable everywhere, then the bound handler of
// each slot that holds a command.
extern ScriptHandler CommandHandlerTable[kCommandSlots];

// Modules bind their command handlers at start-up (before LoadCommandTable). A slot that holds
// no command, or whose handler is not bound, runs CmdUnavailable.
void CommandHandlerBind(int32_t command, ScriptHandler handler);
// True for the slots that hold a command.
bool CommandSlotHasCommand(int32_t command);

// Reports kErrCommandUnavailable (fatal) and returns -1: the handler of slots without a command.
int32_t CmdUnavailable();
// Does nothing and returns 0.
int32_t CmdNop();

// Keyword kinds of the command definitions.
enum : uint8_t { kKeywordNumber = 0, kKeywordText = 1, kKeywordRaw = 2 };

struct CommandKeyword {
  const char* name;    // NUL-terminated, inside the kept file image
  uint8_t kind;        // kKeywordNumber, kKeywordText, kKeywordRaw
  uint8_t rangeClass;  // 0 (no check) .. 28
};

struct CommandDef {
  const char* name;       // NUL-terminated, inside the kept file image ("" when absent)
  uint32_t keywordCount;  // up to 255
  const CommandKeyword* keywords;
};

// The command definitions file, kept. Commands at and beyond count have no definition.
struct CommandTableRecord {
  uint32_t count;  // commands defined (at most kCommandSlots are kept)
  CommandDef commands[kCommandSlots];
  const char* errnoTexts[37];  // the runtime-library message per errno 0..36
  uint8_t inputKeyMap[256];    // script key number -> input slot
};
extern CommandTableRecord CommandTable;

// Name of a command, or "" for a command without definition.
const char* CommandName(int32_t command);
// The keyword definition, or null when the command or keyword id has none.
const CommandKeyword* CommandKeywordFind(int32_t command, int32_t keyword);

// ---- compiled scripts ----------------------------------------------------------------------

// Argument descriptors stay in the script's file image: 12 bytes each, read in place.
constexpr uint32_t kArgDescriptorSize = 12;
inline uint32_t ArgDescRead32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void ArgDescWrite32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint8_t ArgDescKeyword(const uint8_t* d) { return d[0]; }
inline uint8_t ArgDescValueType(const uint8_t* d) { return d[2]; }
inline uint8_t ArgDescOperator(const uint8_t* d) { return d[3]; }
inline uint16_t ArgDescWord2(const uint8_t* d) { return static_cast<uint16_t>(d[2] | d[3] << 8); }
inline uint32_t ArgDescLength(const uint8_t* d) { return ArgDescRead32(d + 4); }
inline uint32_t ArgDescOffset(const uint8_t* d) { return ArgDescRead32(d + 8); }

// A jump descriptor whose length field is at least this holds a pre-resolved label index.
constexpr uint32_t kJumpLabelResolved = 0x10000000u;

// Whether descriptor `index` (0-based) of an instruction of `command` holds a block position in
// its length field rather than an expression: the IF's false target and end, the ELSE-IF's
// false target, the LOOP's end. Such a descriptor is never evaluated nor checked as a run of the
// expression area, at load or when the command runs.
bool ScriptDescriptorIsPosition(int32_t command, uint32_t index);

// One loaded script. All arrays have instructionCount entries.
// A pre-decoded integer run, made at load beside each argument descriptor: a run that is one
// integer operand, or two and one binary operation, optionally followed by an integer literal
// and a second binary operation ((a op b) op2 literal2), where an operand is an integer literal,
// a plain read of a game variable, or one element of a game variable or of a call value (system
// values 53, 54 and 56-67 but 55 and 62) with one subscript that is a literal or a plain read. The
// expression module makes and evaluates these (ScriptExprFormMake, ExprFormEvalInt); kind 0 stands
// for every other run. The runner's double assignment step keeps a double form (kind 2) of the
// same fields (ExprDoubleFormMake).
struct ScriptExprForm {
  uint8_t kind;      // 0 none, 1 a form (2 a double form: literal holds a double's bits)
  uint8_t op;        // the binary operation byte, 0 for operand a alone
  uint8_t op2;       // the second operation byte, 0 for none
  uint16_t varA;     // operand a's variable, 0 when a is the literal or an element
  uint16_t varB;     // operand b's variable, 0 when b is the literal or an element
  int64_t literal;   // the literal operand (two literals are folded into one)
  int64_t literal2;  // the second operation's literal
  uint16_t elemA;    // operand a's variable when a is one of its elements, else 0
  uint16_t elemB;    // operand b's, the same
  uint16_t subVarA;  // the element's subscript variable, 0 when the subscript is subA
  uint16_t subVarB;
  int32_t subA;  // the element's literal subscript
  int32_t subB;
};
// The expression module installs its form maker here (null: no forms are made). False when the
// run has no form.
using ScriptExprFormFn = bool (*)(const uint8_t* expr, uint32_t length, ScriptExprForm* out);
extern ScriptExprFormFn ScriptExprFormMake;

// One instruction pre-decoded at load for the runner's direct path: the runner executes it
// without its handler when it would call the instruction's handler of array 1 (the one the step
// was made for) and the step's run-time conditions hold; otherwise (kind 0 too) it calls the
// handler. The runner makes and executes these (ScriptStepsMake); the results are those of the
// handler. A step fills one cache line, and the runner finds it by a shift.
// The values of a call or a return as its step takes them, worked out at load.
struct ScriptStepValues {
  uint8_t intCount, doubleCount, textCount;  // the counts of the extra word, capped at 16
  // 1 when the descriptors are exactly, in this order: a call's label, the ints of entries
  // 1..intCount, the doubles of entries 1..doubleCount, the texts of entries 1..textCount (each
  // keyword once); 2 the same with ints alone, each a literal or a plain read; 3 one int alone
  // (any form); 4 doubles alone; 5 texts alone; 0 when the step walks the descriptors.
  uint8_t inOrder;
  uint8_t first;  // the descriptor of entry 1's int (1 after a call's label, else 0)
  // In order: per text entry, 1 for a text literal (its bytes start at textAt[k] in the
  // expression area, textLength[k] long), 2 for a plain read of a game text variable
  // (textAt[k] is the variable).
  uint8_t textKind[4];
  uint16_t textLength[4];
  uint32_t textAt[4];
};

struct alignas(64) ScriptStep {
  uint8_t kind;         // 0: always the handler; else the runner's step kind
  uint8_t assignOp;     // an assignment's operator 0..8
  uint16_t target;      // an assignment's variable
  uint32_t pos1;        // IF and ELSE-IF: the false target; jump: the label index
  uint32_t pos2;        // IF: the block's end
  union {
    ScriptExprForm form;      // the assigned value or the condition
    ScriptStepValues values;  // a call's arguments or a return's values
  };
};
// The runner installs its step maker here (null: no steps are made). It fills one step per
// instruction of a loaded script (out holds instructionCount zeroed steps, and after them one
// more of kind 0 that the maker leaves alone).
using ScriptStepsFn = void (*)(const struct ScriptRecord& script, ScriptStep* out);
extern ScriptStepsFn ScriptStepsMake;

struct ScriptRecord {
  uint32_t instructionCount;
  // handlerArrays[0]: ScriptPauseWhileInactive for every instruction (installed through
  // ScriptPauseHandler); handlerArrays[1]: each instruction's command handler.
  ScriptHandler* handlerArrays[2];
  uint16_t* extraWords;
  uint8_t* argCounts;
  uint8_t** descriptors;  // first descriptor of each instruction (may equal the area end)
  // The pre-decoded forms of each instruction's descriptors, in descriptor order; null when no
  // maker is installed.
  const ScriptExprForm* const* exprForms;
  uint8_t* commands;      // command byte of each instruction
  uint8_t* expressions;   // the expression area
  uint32_t expressionSize;
  uint32_t* lines;  // source line of each instruction
  uint8_t* image;   // the unscrambled file image (owned)
  size_t imageSize;
  const ScriptStep* steps;  // one per instruction and a kind-0 one after them; null: no maker
};

// The table of ScriptRecord pointers, one per script of the list (null until loaded).
extern ScriptRecord** ScriptCache;
extern uint32_t ScriptCount;

// Script names (NUL-terminated; "" for numbers the list does not name) and list values.
const char* ScriptName(int32_t script);
extern uint32_t* ScriptListValues;  // indexed by entry position, ScriptCount entries

// The handler of array 0. The runner installs ScriptPauseWhileInactive here before scripts
// load; until then array 0 holds CmdUnavailable.
extern ScriptHandler ScriptPauseHandler;

// Loads script n unless it is loaded: 1 when loaded (now or before), 0 when its file is missing
// or malformed (malformed data is reported fatally; a missing file is not reported). A failed
// load leaves no record, so a later call tries again.
int32_t ScriptFileLoad(int32_t script);

// XORs byte i of the area with key[i mod 4]; the key is ScriptXorKey (core/Pack.h).
void ScriptUnscramble(uint8_t* area, size_t size, const uint8_t key[4]);

// Checks that a byte run is a sequence of well-framed expression records: each record's payload
// lies inside the run, fixed-size payloads are complete and text literals are closed.
bool ScriptExprValidate(const uint8_t* expr, size_t length);

// ---- labels --------------------------------------------------------------------------------

struct LabelRecord {
  char* name;           // NUL-terminated copy
  uint32_t nameLength;  // bytes before the NUL
  uint32_t hash;
  uint32_t position;  // instruction index in its script
  uint16_t script;
  uint8_t ifDepth;
  uint8_t loopDepth;
};

struct LabelTableRecord {
  uint32_t count;
  uint32_t firstIndex[256];  // first label whose hash has this top byte
  LabelRecord* labels;
};
extern LabelTableRecord LabelTable;

// Index of the label with that name, or -1.
int32_t LabelFind(const char* name, size_t length);
int32_t LabelFind(const char* name);

// Label pre-resolution evaluates each jump and call label expression as text, refusing
// expressions that read variables. The expression module installs its load-mode evaluator
// here; until then a built-in folder handles text literals and their joins. Returns the text's
// length (written NUL-terminated into out), or -1 when the text cannot be known at load.
using ScriptLabelTextFn = int32_t (*)(const uint8_t* expr, uint32_t length, char* out,
                                      uint32_t capacity);
extern ScriptLabelTextFn ScriptLabelTextEval;
int32_t ScriptLabelTextConstant(const uint8_t* expr, uint32_t length, char* out, uint32_t capacity);

// ---- variables -----------------------------------------------------------------------------

// One variable: numbers 0..999 are system values, 1000.. the game's own.
struct VarRecord {
  uint8_t varClass;
  uint8_t type;           // 1 int64, 2 double, 3 text
  int8_t dimensionCount;  // 0..8
  int32_t dimensions[8];
  int64_t elementCount;
  int64_t* ints;
  double* doubles;
  char** texts;              // a null entry reads as fill (the array's initial text)
  uint32_t* textCapacities;  // bytes allocated per text element (0 with a null entry)
  // The initial text that every element without a buffer of its own reads as (one copy for the
  // whole array); null: the empty text.
  char* fill;
  uint64_t heldBytes;  // bytes the variables module holds for this record (its memory budget)
};
extern VarRecord* VarRecords;    // VarRecordCount zero-filled records from the slots file
extern uint32_t VarRecordCount;  // highest variable number + 1
extern uint32_t VarSlotsValue;   // the value kept from the slots file (system value 124)

// The kept variable definitions file: definitionCount definitions from offset 10, each of
// them validated at load (scope 1..3, type 1..3, dimension count 0..8, variable number below
// VarRecordCount, text initial values well framed).
struct VarDefsRecord {
  const uint8_t* image;
  size_t size;
  uint16_t definitionCount;
};
extern VarDefsRecord VarDefs;

// The variables module installs VarDefsApply here; LoadScriptData calls it with -1 (global
// definitions) and ScriptFileLoad with the script number. Unset: nothing is applied.
using VarDefsApplyFn = int32_t (*)(int32_t script);
extern VarDefsApplyFn ScriptVarDefsApply;
// The variables module installs the release of the element arrays here; the loaders call it
// before they drop the records (a new slots file, ScriptDataReset). Unset: nothing is freed.
using VarRecordsReleaseFn = void (*)();
extern VarRecordsReleaseFn ScriptVarRecordsRelease;

// ---- the error texts -----------------------------------------------------------------------
// LoadErrorTable fills ErrorTextTable (core/Error.h); the texts point into the kept image.

// ---- loaders -------------------------------------------------------------------------------

// Each returns 0, or non-zero after a fatal report. The Bytes forms parse a file image handed
// in (tests, fuzzing); the plain forms read "vtbin\<file>" through ScriptDataReadFile.
int32_t LoadErrorTable();
int32_t LoadCommandTable();
int32_t LoadVariableSlots();
int32_t LoadScriptFileList();
int32_t LoadVariableTable();
int32_t LoadLabelTable();
int32_t LoadErrorTableBytes(const uint8_t* data, size_t size);
int32_t LoadCommandTableBytes(const uint8_t* data, size_t size);
int32_t LoadVariableSlotsBytes(const uint8_t* data, size_t size);
int32_t LoadScriptFileListBytes(const uint8_t* data, size_t size);
int32_t LoadVariableTableBytes(const uint8_t* data, size_t size);
int32_t LoadLabelTableBytes(const uint8_t* data, size_t size);
// Parses a script file image as script n (the area bytes are unscrambled in the copy it keeps).
int32_t ScriptFileLoadBytes(int32_t script, const uint8_t* data, size_t size);

// Start-up step: all loaders in order, the global variable definitions, the labels, then the
// "SYSTEM_START" entry point. 0 on success.
int32_t LoadScriptData();

// Where "SYSTEM" begins: filled by LoadScriptData from the label "SYSTEM_START" once its script
// is loaded. The runner points the task here.
struct ScriptEntryPoint {
  int32_t label;  // label index, -1 when not found
  uint16_t script;
  uint32_t pc;
  uint8_t ifDepth;
  uint8_t loopDepth;
};
extern ScriptEntryPoint ScriptSystemStart;
// Finds "SYSTEM_START", loads its script and checks the position: 0, or -1 after reporting
// kErrLabelMissing (missing label) or the load failure.
int32_t ScriptSystemStartFind();

// ---- file access ---------------------------------------------------------------------------

// Reads a data file ("vtbin\name") whole through the file sources (core/FileSource.h) into a
// new heap buffer the caller frees. 1 read, 0 not found, -2 damaged pack data, -3 a failure the
// source's loader has reported.
int32_t ScriptDataReadFile(const char* name, uint8_t** data, size_t* size);

// Frees everything the loaders keep and clears the tables (tests; a restart of the loaders).
void ScriptDataReset();
