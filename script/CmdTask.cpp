// The task commands (93 start or change a task, 94 end one, 95 query one) and the task state
// text.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"

namespace {


// Creates the task tree's root on first use and marks it kind 1. Later calls return the stored
// root, or nullptr only when creation failed.
ObjectNode* TaskRoot() {
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeTasks];
  if (!tree.root) {
    tree.root = ObjectRootCreate(kObjectRecordNone, nullptr);
    if (tree.root) tree.root->kind = 1;
  }
  return tree.root;
}

// Joins keyword 0's path to the task tree's current path: 1 when a path was given (joined holds
// it), 0 when the current task is meant, -1 after a report.
int32_t TaskPathArg(int32_t command, std::string* joined) {
  const char* path = CmdArgText(0);
  if (!path || !path[0]) return 0;
  int8_t j = ObjectPathJoin(joined, path, ObjectTrees[kObjectTreeTasks].currentPath.c_str(), false);
  if (j < 0) return -1;
  // A join result of 1 means the path names a folder, which cannot be a task, so it is reported
  // here.
  if (j == 1) {
    ReportScriptErrorF(kErrArgTaskFolder, 1, CommandName(command), *joined);
    return -1;
  }
  return 1;
}

ObjectNode* TaskFind(const std::string& joined) {
  ObjectNode* root = TaskRoot();
  return root ? ObjectNodeFind(root, joined, kObjectFindLeaf) : nullptr;
}

// The ordering key that keyword 3 asks for, against the node's key (1 without a task).
int64_t OrderKeyApply(const ObjectNode* node) {
  // Keyword 3's slot holds an operator and an operand. Op 0 sets the key to the operand; ops 1 to
  // 3 add, subtract and multiply; op 4 divides.
  const CmdArgSlot& s = CmdArgSlots[CmdArgSlotOf(3)];
  const uint64_t base =
      static_cast<uint64_t>(node && TaskContextOf(node) ? node->orderKey : int64_t{1});
  const int64_t v = s.value;
  int64_t key = static_cast<int64_t>(base);
  switch (s.op) {
    case 0: key = v; break;
    // The arithmetic runs on unsigned values, so overflow wraps instead of being undefined, and
    // the result is then read back as signed.
    case 1: key = static_cast<int64_t>(base + static_cast<uint64_t>(v)); break;
    case 2: key = static_cast<int64_t>(base - static_cast<uint64_t>(v)); break;
    case 3: key = static_cast<int64_t>(base * static_cast<uint64_t>(v)); break;
    // Division by -1 is done as negation, which avoids the overflow of the minimum value divided
    // by -1. Division by 0 keeps the base unchanged.
    case 4:
      if (v == -1)
        key = static_cast<int64_t>(0 - base);
      else if (v != 0)
        key = static_cast<int64_t>(base) / v;
      break;
    default: break;
  }
  // Subtract, multiply and divide never leave a key below 1: base 10 minus 15 gives -5, stored as
  // 1. Set and add are not clamped.
  if (s.op >= 2 && s.op <= 4 && key < 1) key = 1;
  return key;
}

int32_t ScriptMissing(int32_t script) {
  char name[32];
  // The missing file's name is built from the script number padded to five digits. The function
  // always returns -1, so callers can return its result directly.
  std::snprintf(name, sizeof name, "vtbin\\vtt%05d.vbn", static_cast<int>(script));
  ReportScriptErrorF(kErrFileMissing, 1, name);
  return -1;
}

// ---- the state text ------------------------------------------------------------------------

struct LetterWriter {
  // Writes values into out as letters a to p, one letter per 4-bit digit, most significant first.
  // len counts the bytes written, and ok stays false once any write would not fit.
  char* out;
  size_t cap;
  size_t len;
  bool ok;
  void Put(uint64_t v, int letters) {
    // Using >= keeps one byte free for the terminator TaskStateEncode adds. A write that does not
    // fit writes nothing at all.
    if (len + static_cast<size_t>(letters) >= cap) {
      ok = false;
      return;
    }
    // For example, 0x1F written with two letters becomes b then p.
    for (int k = letters - 1; k >= 0; --k) out[len++] = static_cast<char>('a' + ((v >> (4 * k)) & 15));
  }
  void Bytes(const char* p, size_t n) {
    if (len + n >= cap) {
      ok = false;
      return;
    }
    std::memcpy(out + len, p, n);
    len += n;
  }
};

// Reads back what Put writes. The first byte outside a to p, a terminator included, clears ok, and
// every later Get then returns 0 without advancing.
struct LetterReader {
  const char* p;
  bool ok;
  uint64_t Get(int letters) {
    uint64_t v = 0;
    for (int k = 0; k < letters && ok; ++k) {
      char c = *p;
      if (c < 'a' || c > 'p') {
        ok = false;
        return 0;
      }
      ++p;
      v = v << 4 | static_cast<uint64_t>(c - 'a');
    }
    return ok ? v : 0;
  }
};

// Every state text starts with these eight bytes. Since none of them is zero, StateParse stops at
// a short text's terminator instead of reading past it.
const char kStateMarker[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Clamps a depth into 0..kTaskLevels so the encoder's record loops stay inside the arrays.
int Levels(int8_t depth) { return depth < 0 ? 0 : depth > kTaskLevels ? kTaskLevels : depth; }

// The state as read from a text, before it is applied.
struct ParsedState {
  // StateParse keeps every depth below kTaskLevels, and only the first depth entries of each array
  // are filled.
  uint8_t ifDepth, callDepth, loopDepth;
  IfRecord ifs[kTaskLevels];
  struct {
    uint8_t ifDepth, loopDepth;
    uint32_t returnPc;
    uint16_t script;
  } calls[kTaskLevels];
  LoopRecord loops[kTaskLevels];
  uint32_t blockValue1, pc;
  // One byte longer than the longest name, to hold the terminator StateParse adds.
  char name[kTaskStateNameMax + 1];
  size_t nameLength;
};

// Parses a whole state text; false when it is malformed in any way.
bool StateParse(const char* text, ParsedState* s) {
  // Field order matches TaskStateEncode: marker, IF depth and records, call depth and frames, loop
  // depth and records, two 8-letter values, then the name length in eight letters followed by the
  // raw name bytes.
  for (int k = 0; k < 8; ++k)
    if (text[k] != kStateMarker[k]) return false;
  LetterReader r{text + 8, true};
  s->ifDepth = static_cast<uint8_t>(r.Get(2));
  if (s->ifDepth >= kTaskLevels) return false;
  for (int k = 0; k < s->ifDepth; ++k) {
    // A bad letter inside these records is caught by the ok check made after the call depth is
    // read.
    s->ifs[k].loopDepth = static_cast<uint8_t>(r.Get(2));
    s->ifs[k].ifPc = static_cast<uint32_t>(r.Get(8));
    s->ifs[k].endPc = static_cast<uint32_t>(r.Get(8));
  }
  s->callDepth = static_cast<uint8_t>(r.Get(2));
  if (!r.ok || s->callDepth >= kTaskLevels) return false;
  for (int k = 0; k < s->callDepth; ++k) {
    s->calls[k].ifDepth = static_cast<uint8_t>(r.Get(2));
    s->calls[k].loopDepth = static_cast<uint8_t>(r.Get(2));
    s->calls[k].returnPc = static_cast<uint32_t>(r.Get(8));
    // Four letters, written as zeros by the encoder, are skipped unread.
    r.Get(4);
    s->calls[k].script = static_cast<uint16_t>(r.Get(4));
  }
  s->loopDepth = static_cast<uint8_t>(r.Get(2));
  if (!r.ok || s->loopDepth >= kTaskLevels) return false;
  for (int k = 0; k < s->loopDepth; ++k) {
    LoopRecord& l = s->loops[k];
    l.ifDepth = static_cast<uint8_t>(r.Get(2));
    l.startPc = static_cast<uint32_t>(r.Get(8));
    l.endPc = static_cast<uint32_t>(r.Get(8));
    l.counter = static_cast<int32_t>(r.Get(8));
    l.limit = static_cast<int32_t>(r.Get(8));
  }
  s->blockValue1 = static_cast<uint32_t>(r.Get(8));
  s->pc = static_cast<uint32_t>(r.Get(8));
  uint64_t nameLength = r.Get(8);
  if (!r.ok) return false;
  // A longer stated length is cut to the maximum. Every name byte must be nonzero, so a text that
  // ends early fails instead of being read past.
  s->nameLength = nameLength > kTaskStateNameMax ? kTaskStateNameMax : static_cast<size_t>(nameLength);
  for (size_t k = 0; k < s->nameLength; ++k) {
    if (r.p[k] == 0) return false;
    s->name[k] = r.p[k];
  }
  s->name[s->nameLength] = 0;
  return true;
}

// Returns the first script whose name matches case-insensitively, or -1 when none does.
int32_t ScriptFindByName(const char* name, size_t length) {
  for (uint32_t i = 0; i < ScriptCount; ++i) {
    const char* n = ScriptName(static_cast<int32_t>(i));
    if (SjisEqualsNoCase(n, std::strlen(n), name, length)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

// Returns the text's length without its terminator, or -1 for a null argument or a buffer too
// small. The script is stored by name rather than by number.
int32_t TaskStateEncode(char* buffer, size_t capacity, const TaskContext* t) {
  if (!buffer || !t || capacity == 0) return -1;
  LetterWriter w{buffer, capacity, 0, true};
  w.Bytes(kStateMarker, 8);
  // The depth byte is written as stored, while records are written only for the clamped count. A
  // level whose record is absent is written as zeros.
  w.Put(static_cast<uint8_t>(t->ifDepth), 2);
  for (int k = 0; k < Levels(t->ifDepth); ++k) {
    const IfRecord r = t->ifs[k] ? *t->ifs[k] : IfRecord{};
    w.Put(r.loopDepth, 2);
    w.Put(r.ifPc, 8);
    w.Put(r.endPc, 8);
  }
  w.Put(static_cast<uint8_t>(t->callDepth), 2);
  for (int k = 0; k < Levels(t->callDepth); ++k) {
    const CallFrame* f = t->calls[k];
    w.Put(f ? f->ifDepth : 0, 2);
    w.Put(f ? f->loopDepth : 0, 2);
    w.Put(f ? f->returnPc : 0, 8);
    // Four zero letters that StateParse skips. The caller's line is not kept, so a restored
    // frame's line is 0.
    w.Put(0, 4);
    w.Put(f ? f->callerScript : 0, 4);
  }
  w.Put(static_cast<uint8_t>(t->loopDepth), 2);
  for (int k = 0; k < Levels(t->loopDepth); ++k) {
    const LoopRecord r = t->loops[k] ? *t->loops[k] : LoopRecord{};
    w.Put(r.ifDepth, 2);
    w.Put(r.startPc, 8);
    w.Put(r.endPc, 8);
    w.Put(static_cast<uint32_t>(r.counter), 8);
    w.Put(static_cast<uint32_t>(r.limit), 8);
  }
  w.Put(t->blockValue1, 8);
  w.Put(t->pc, 8);
  const char* name = ScriptName(t->script);
  size_t n = std::strlen(name);
  // Names are cut at kTaskStateNameMax bytes, the same limit StateParse applies.
  if (n > kTaskStateNameMax) n = kTaskStateNameMax;
  w.Put(n, 8);
  w.Bytes(name, n);
  if (!w.ok) return -1;
  buffer[w.len] = 0;
  return static_cast<int32_t>(w.len);
}

namespace {

// Whether the depth bytes inside the records agree with the three depths: a level opened at an
// IF, a loop or a call never records a depth beyond the one the text gives for its kind, so each
// depth a later command restores from a record (block leave and repeat, loop end, break,
// continue, a jump inside a routine) has its records allocated once the text is applied.
bool StateDepthsAgree(const ParsedState& s) {
  for (int k = 0; k < s.ifDepth; ++k)
    if (s.ifs[k].loopDepth > s.loopDepth) return false;
  for (int k = 0; k < s.loopDepth; ++k)
    if (s.loops[k].ifDepth > s.ifDepth) return false;
  for (int k = 0; k < s.callDepth; ++k) {
    if (s.calls[k].ifDepth > s.ifDepth || s.calls[k].loopDepth > s.loopDepth) return false;
    // Each caller script must also be an existing script index.
    if (s.calls[k].script >= ScriptCount) return false;
  }
  return true;
}

// Parses and checks a whole state text: 0 with the state and its script (loaded), or -1 after
// the report. Nothing is changed.
int32_t StateCheck(const char* text, ParsedState* s, int32_t* script) {
  if (!text || !StateParse(text, s) || !StateDepthsAgree(*s)) {
    ReportScriptError(kErrTaskStateMalformed, 1);
    return -1;
  }
  *script = ScriptFindByName(s->name, s->nameLength);
  if (*script < 0) {
    ReportScriptErrorF(kErrSaveScriptUnknown, 1, CommandName(kCmdTaskStart));
    return -1;
  }
  // The script must load before anything is applied; if it does not, ScriptMissing reports and the
  // check fails.
  if (ScriptFileLoad(*script) != 1) return ScriptMissing(*script);
  return 0;
}

// Applies a checked state: the records of every level below the depths first (a failed
// allocation changes nothing else), then the state itself.
int32_t StateCommit(const ParsedState& s, int32_t script, TaskContext* t) {
  for (int k = 0; k < s.ifDepth; ++k)
    if (!TaskIfLevelEnsure(t, k)) return -1;
  for (int k = 0; k < s.callDepth; ++k)
    if (!TaskCallLevelEnsure(t, k)) return -1;
  for (int k = 0; k < s.loopDepth; ++k)
    if (!TaskLoopLevelEnsure(t, k)) return -1;
  t->ifDepth = static_cast<int8_t>(s.ifDepth);
  // Copying whole records works here because the loops above ensured every level below each depth.
  for (int k = 0; k < s.ifDepth; ++k) *t->ifs[k] = s.ifs[k];
  t->callDepth = static_cast<int8_t>(s.callDepth);
  for (int k = 0; k < s.callDepth; ++k) {
    CallFrame& f = *t->calls[k];
    f.ifDepth = s.calls[k].ifDepth;
    f.loopDepth = s.calls[k].loopDepth;
    f.returnPc = s.calls[k].returnPc;
    f.callerScript = s.calls[k].script;
    // The text carries no caller line, so the line is reset to 0.
    f.callerLine = 0;
  }
  t->loopDepth = static_cast<int8_t>(s.loopDepth);
  for (int k = 0; k < s.loopDepth; ++k) *t->loops[k] = s.loops[k];
  t->blockValue1 = s.blockValue1;
  t->pc = s.pc;
  TaskScriptSet(t, script);
  // Returns 1 on success; callers treat only a negative result as failure.
  return 1;
}

// The state text command 93 restores (kept apart: it is checked before the command changes
// anything, applied after).
ParsedState gStartState;

}  // namespace

// Checks, then applies. The task is untouched whenever StateCheck fails; a failed allocation in
// StateCommit returns -1 after only records were ensured.
int32_t TaskStateRestore(const char* text, TaskContext* t) {
  if (!text || !t) return -1;
  int32_t script = -1;
  if (StateCheck(text, &gStartState, &script) != 0) return -1;
  return StateCommit(gStartState, script, t);
}

// ---- command 93 ----------------------------------------------------------------------------

int32_t TaskStartCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdTaskStart)) != 0) return -1;
  const char* cmd = CommandName(kCmdTaskStart);
  // A state text is checked whole before anything changes: a bad one leaves every task as it
  // was (no task created, no key, label or argument applied).
  const bool hasState = CmdArgGiven(35);
  int32_t stateScript = -1;
  // gStartState holds the parsed text until StateCommit runs near the end of the command.
  if (hasState && StateCheck(CmdArgText(35), &gStartState, &stateScript) != 0) return -1;
  std::string joined;
  const int32_t named = TaskPathArg(kCmdTaskStart, &joined);
  if (named < 0) return -1;
  // Without a path the current task is used, and its name is kept for error reports.
  ObjectNode* node = named ? TaskFind(joined) : TaskCurrentNode;
  if (!named && node) joined = node->name ? node->name : "";
  if (node && (!TaskContextOf(node) || !TaskIsLinked(node))) {
    // A node without a task (a folder of the tree's own) is not a task, nor is a task that
    // has ended.
    ReportScriptErrorF(kErrTaskMissing, 1, cmd, joined);
    return -1;
  }
  const bool hasKey = CmdArgGiven(3);
  int64_t key = -1;
  if (hasKey) {
    // A key given for an existing task reorders it now; a new task receives the key at creation
    // instead.
    key = OrderKeyApply(node);
    if (node) NodeReorder(node, key);
  }
  const bool hasLabel = CmdArgGiven(34);
  // With no task found and no label given there is nothing to start.
  if (!node && !hasLabel) {
    ReportScriptErrorF(kErrTaskMissing, 1, cmd, joined);
    return -1;
  }
  int32_t label = -1;
  if (hasLabel) {
    const CmdArgSlot& ls = CmdArgSlots[CmdArgSlotOf(34)];
    label = LabelFind(ls.text, ls.textLength);
    if (label < 0) {
      ReportScriptErrorF(kErrLabelMissing, 1, ls.text);
      return -1;
    }
  }
  if (!node) {
    // Creating a task needs a name, so the current-task form cannot create one and returns -1
    // without a report.
    if (!named) return -1;
    ObjectNode* root = TaskRoot();
    if (!root) return -1;
    // A new task takes the computed key, or 1 when keyword 3 was absent.
    node = ObjectNodeCreate(root, joined.c_str(), false, key == -1 ? 1 : key);
    if (!node) return -1;
    if (!TaskContextAttach(node)) {
      // If the task cannot be attached, the node is freed so no taskless node stays in the tree.
      ObjectSubtreeFree(node);
      return -1;
    }
  }
  TaskContext* t = TaskContextOf(node);
  if (label >= 0) {
    const LabelRecord& l = LabelTable.labels[label];
    // Entering the label's script loads it; a failure is reported as a missing file.
    if (!TaskScriptEnter(t, l.script)) return ScriptMissing(l.script);
    t->pc = l.position;
    // The task starts afresh at the label: outside every call (a return there would otherwise
    // go back into a caller of the old run), in the label's own block depths.
    for (int k = 0; k < l.ifDepth; ++k)
      if (!TaskIfLevelEnsure(t, k)) return -1;
    for (int k = 0; k < l.loopDepth; ++k)
      if (!TaskLoopLevelEnsure(t, k)) return -1;
    t->callDepth = 0;
    t->ifDepth = static_cast<int8_t>(l.ifDepth);
    t->loopDepth = static_cast<int8_t>(l.loopDepth);
    TaskArgs& a = t->taskArgs;
    // Indices 0 to kTaskArgCount are cleared, and text arguments are emptied in place rather than
    // freed.
    for (int k = 0; k <= kTaskArgCount; ++k) {
      a.ints[k] = 0;
      a.doubles[k] = 0.0;
      if (a.texts[k]) a.texts[k][0] = 0;
    }
  }
  // Keywords 4 to 13 fill integer arguments 1 to 10, and keywords 14 to 23 fill double arguments 1
  // to 10 with integer values. Index 0 is never set here.
  for (int k = 4; k <= 13; ++k)
    if (CmdArgGiven(k)) t->taskArgs.ints[k - 3] = CmdArgInt(k, 0);
  for (int k = 14; k <= 23; ++k)
    if (CmdArgGiven(k)) t->taskArgs.doubles[k - 13] = static_cast<double>(CmdArgInt(k, 0));
  if (CmdArgGiven(1)) t->active = static_cast<uint8_t>(CmdArgInt(1, 0));
  if (CmdArgGiven(2)) t->enabled = static_cast<uint8_t>(CmdArgInt(2, 0));
  // The state text is applied last, so its pc, depths and script replace whatever the label set.
  if (hasState && StateCommit(gStartState, stateScript, t) < 0) return -1;
  if (CmdArgGiven(37)) {
    *RunnerHost.rerun = 1;
    if (hasKey) NodeReorder(node, OrderKeyApply(node));
  }
  return 0;
}

// ---- command 94 ----------------------------------------------------------------------------

int32_t TaskEndCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdTaskEnd)) != 0) return -1;
  const char* cmd = CommandName(kCmdTaskEnd);
  std::string joined;
  const int32_t named = TaskPathArg(kCmdTaskEnd, &joined);
  if (named < 0) return -1;
  ObjectNode* node = TaskCurrentNode;
  if (named) {
    // A task named SYSTEM is refused by its name before any lookup.
    if (joined == "SYSTEM") {
      ReportScriptErrorF(kErrTaskSystemEnd, 1, cmd);
      return -1;
    }
    node = TaskFind(joined);
    if (!node || !TaskContextOf(node)) {
      ReportScriptErrorF(kErrTaskMissing, 1, cmd, joined);
      return -1;
    }
  }
  const TaskContext* t = TaskContextOf(node);
  // A task that has already ended fails without a report.
  if (!t || !TaskIsLinked(node)) return -1;
  if (t->system) {
    ReportScriptErrorF(kErrTaskSystemEnd, 1, cmd);
    return -1;
  }
  // Unlinked now, freed when the next pass begins: pointers to it stay valid meanwhile.
  NodeUnlink(node);
  TaskEndedAdd(node);
  // The no-path form, which ends the current task, returns -1. Naming a task returns -1 only when
  // it is the current one, and 0 otherwise.
  if (!named) return -1;
  const ObjectNode* cur = TaskCurrentNode;
  // Sameness is judged by name, so another node bearing the current task's name also counts.
  const bool self = cur && cur->name && node->name && std::strcmp(cur->name, node->name) == 0;
  return self ? -1 : 0;
}

// ---- command 95 ----------------------------------------------------------------------------

namespace {

uint8_t VarTypeOf(int64_t v) {
  // Variables out of range, including the -1 used when keyword 1 is absent, read as type 0.
  return VarRecords && v >= 0 && v < static_cast<int64_t>(VarRecordCount) ? VarRecords[v].type : 0;
}

void AnswerNumber(int64_t var, int64_t element, int64_t value) {
  // Numbers are written whatever the variable's type; only AnswerText checks for a string
  // variable.
  if (CmdVarSetters.setNumber) CmdVarSetters.setNumber(var, element, value);
}

void AnswerText(int64_t var, int64_t element, const char* text, size_t length) {
  if (VarTypeOf(var) == 3 && CmdVarSetters.setString)
    CmdVarSetters.setString(var, element, text, length);
}

uint32_t LineAt(const TaskContext* t, uint32_t i) {
  // Returns 0 when the task has no line table or the index lies past its instructions.
  return t->lines && i < t->instructionCount ? t->lines[i] : 0;
}

}  // namespace

int32_t TaskGetCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdTaskGet)) != 0) return -1;
  const CmdArgSlot& rs = CmdArgSlots[CmdArgSlotOf(1)];
  const int64_t var = CmdArgGiven(1) ? rs.refVariable : -1;
  const int64_t element = CmdArgGiven(1) ? rs.refElement : 0;
  std::string joined;
  const int32_t named = TaskPathArg(kCmdTaskGet, &joined);
  if (named < 0) return -1;
  ObjectNode* node = named ? TaskFind(joined) : TaskCurrentNode;
  const TaskContext* t = TaskContextOf(node);
  if (!t) {
    // A missing task answers zero or an empty text by variable type. Any other type, including the
    // absent variable, is reported as a mismatch.
    switch (VarTypeOf(var)) {
      case 1: AnswerNumber(var, element, 0); break;
      case 2:
        if (CmdVarSetters.setFloat) CmdVarSetters.setFloat(var, element, 0.0);
        break;
      case 3: AnswerText(var, element, "", 0); break;
      default: ReportScriptError(kErrArgVarMismatch, 1); break;
    }
    return 0;
  }
  const bool current = node == TaskCurrentNode;
  const uint32_t line =
      current ? LineAt(t, TaskCurrentInstruction) : LineAt(t, t->pc > 0 ? t->pc - 1 : 0);
  // calls[0] is the bottom call frame, so keywords 9, 10 and 11 describe where the first call was
  // made. Without a call they fall back to the task's own script and line.
  const CallFrame* caller = t->callDepth > 0 ? t->calls[0] : nullptr;
  // Only the first given keyword in this chain answers, so 9 wins over 8 and 7 is checked after
  // 18. Keyword 2 answers 1 because the task exists.
  if (CmdArgGiven(2)) {
    AnswerNumber(var, element, 1);
  } else if (CmdArgGiven(3)) {
    AnswerNumber(var, element, t->active);
  } else if (CmdArgGiven(4)) {
    AnswerNumber(var, element, t->enabled);
  } else if (CmdArgGiven(5)) {
    AnswerNumber(var, element, node->orderKey);
  } else if (CmdArgGiven(6)) {
    const char* n = ScriptName(t->script);
    AnswerText(var, element, n, std::strlen(n));
  } else if (CmdArgGiven(9)) {
    const char* n = ScriptName(caller ? caller->callerScript : t->script);
    AnswerText(var, element, n, std::strlen(n));
  } else if (CmdArgGiven(8)) {
    AnswerNumber(var, element, line);
  } else if (CmdArgGiven(11)) {
    AnswerNumber(var, element, caller ? caller->callerLine : line);
  } else if (CmdArgGiven(12)) {
    AnswerNumber(var, element, t->blockValue1);
  } else if (CmdArgGiven(13)) {
    AnswerNumber(var, element, t->blockValue2);
  } else if (CmdArgGiven(16)) {
    AnswerNumber(var, element, t->ifDepth);
  } else if (CmdArgGiven(17)) {
    AnswerNumber(var, element, t->callDepth);
  } else if (CmdArgGiven(18)) {
    AnswerNumber(var, element, t->loopDepth);
  } else if (CmdArgGiven(7)) {
    AnswerNumber(var, element, t->script);
  } else if (CmdArgGiven(10)) {
    AnswerNumber(var, element, caller ? caller->callerScript : t->script);
  }
  // Keyword 19 also writes the state text, but only into a string variable. The static buffer is
  // reused between calls, and an encoding that does not fit writes nothing.
  if (CmdArgGiven(19) && VarTypeOf(var) == 3) {
    static char text[kTaskStateTextMax];
    int32_t n = TaskStateEncode(text, sizeof text, t);
    if (n >= 0) AnswerText(var, element, text, static_cast<size_t>(n));
  }
  return 0;
}
