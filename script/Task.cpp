// Task contexts: allocation, level records, per-script pointers and the "SYSTEM" task.
#include "script/Task.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "script/Runner.h"

namespace {

// Allocates one zero-filled record with calloc, so every pointer, depth and count starts as null
// or 0. It returns null on failure, and the callers report kErrMemory themselves.
template <class T>
T* ZeroAlloc() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Frees every text buffer of an argument set and nulls it, but leaves its capacity. TaskArgTextSet
// reallocates whenever the buffer is null, so a stale capacity is never trusted.
void ArgsFree(TaskArgs& a) {
  for (char*& t : a.texts) {
    std::free(t);
    t = nullptr;
  }
}

}  // namespace

TaskContext* TaskContextAttach(ObjectNode* node) {
  if (!node) return nullptr;
  TaskContext* t = ZeroAlloc<TaskContext>();
  if (t) {
    t->ifs[0] = ZeroAlloc<IfRecord>();
    t->calls[0] = ZeroAlloc<CallFrame>();
    t->loops[0] = ZeroAlloc<LoopRecord>();
  }
  // TaskContextFree accepts this half-built context: level records that were never allocated are
  // still null from calloc, and freeing null does nothing.
  if (!t || !t->ifs[0] || !t->calls[0] || !t->loops[0]) {
    TaskContextFree(t);
    ReportError(kErrMemory, 1);
    return nullptr;
  }
  t->active = 1;
  t->enabled = 1;
  // A task created during a pass has its first turn in the next pass (command 93's re-run
  // flag asks for one within the same frame).
  t->lastRunFrame = *RunnerHost.passCounter;
  // The node gets its record only after all three level-0 records exist, so a failed attach leaves
  // the node without a context.
  node->record = t;
  node->recordKind = kObjectRecordTask;
  return t;
}

TaskContext* TaskContextOf(const ObjectNode* node) {
  if (!node || node->recordKind != kObjectRecordTask) return nullptr;
  return static_cast<TaskContext*>(node->record);
}

void TaskContextFree(TaskContext* t) {
  if (!t) return;
  // Walks all kTaskLevels levels, not just the current depths, because level records stay
  // allocated after the depths drop.
  for (int k = 0; k < kTaskLevels; ++k) {
    std::free(t->ifs[k]);
    std::free(t->loops[k]);
    if (t->calls[k]) {
      ArgsFree(t->calls[k]->args);
      ArgsFree(t->calls[k]->results);
      std::free(t->calls[k]);
    }
  }
  ArgsFree(t->taskArgs);
  std::free(t);
}

bool TaskScriptEnter(TaskContext* t, int32_t script) {
  // Only a ScriptFileLoad result of exactly 1 counts as loaded; with any other result the context
  // is not touched.
  if (!t || ScriptFileLoad(script) != 1) return false;
  return TaskScriptSet(t, script);
}

namespace {

template <class T>
bool LevelEnsure(T** records, int level) {
  // A level outside 0..63 fails without a report; only a failed allocation reports kErrMemory.
  if (level < 0 || level >= kTaskLevels) return false;
  if (records[level]) return true;
  records[level] = ZeroAlloc<T>();
  if (records[level]) return true;
  ReportError(kErrMemory, 1);
  return false;
}

}  // namespace

bool TaskIfLevelEnsure(TaskContext* t, int level) { return LevelEnsure(t->ifs, level); }
bool TaskCallLevelEnsure(TaskContext* t, int level) { return LevelEnsure(t->calls, level); }
bool TaskLoopLevelEnsure(TaskContext* t, int level) { return LevelEnsure(t->loops, level); }

bool TaskArgTextSet(char** buffer, uint32_t* capacity, const char* text, size_t length) {
  if (!text) length = 0;
  // The capacity stored is length + 1 as a uint32_t, so a length of UINT32_MAX or more is refused.
  if (length >= UINT32_MAX) return false;
  // The buffer is reused when it is large enough. With capacity 8, a length of 7 fits, while a
  // length of 8 reallocates to 9 bytes. A failed realloc leaves the old buffer and its text in
  // place.
  if (!*buffer || *capacity < length + 1) {
    char* grown = static_cast<char*>(std::realloc(*buffer, length + 1));
    if (!grown) {
      ReportError(kErrMemory, 1);
      return false;
    }
    *buffer = grown;
    *capacity = static_cast<uint32_t>(length + 1);
  }
  if (length) std::memcpy(*buffer, text, length);
  (*buffer)[length] = 0;
  return true;
}

namespace {
// Holds the nodes that TaskEndedAdd queued, from the moment they end until the next TaskEndedFree.
std::vector<ObjectNode*> gEnded;
}  // namespace

void TaskEndedAdd(ObjectNode* node) {
  if (node) gEnded.push_back(node);
}

void TaskEndedFree() {
  for (ObjectNode* n : gEnded) {
    if (TaskIsLinked(n)) continue;  // linked again meanwhile: the tree owns it
    // The current-task pointers are cleared before the subtree is freed, so the runner is never
    // left holding a freed node.
    if (n == TaskCurrentNode) {
      TaskCurrentNode = nullptr;
      TaskCurrent = nullptr;
    }
    ObjectSubtreeFree(n);
  }
  gEnded.clear();
}

bool TaskIsLinked(const ObjectNode* node) {
  if (!node || !node->parent) return false;
  // A node counts as linked only when the pointer that should lead to it still names it. That
  // pointer is the previous sibling's nextSibling, or the parent's firstChild for a first child.
  // The node's own parent pointer alone is not taken as proof.
  return (node->prevSibling ? node->prevSibling->nextSibling : node->parent->firstChild) == node;
}

ObjectNode* TaskSystemStart() {
  // Releases the pending ended tasks first, as the runner does at the start of a pass.
  TaskEndedFree();
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeTasks];
  if (!tree.root) {
    tree.root = ObjectRootCreate(kObjectRecordNone, nullptr);
    if (!tree.root) return nullptr;
    tree.root->kind = 1;
  }
  static const char kName[] = "SYSTEM";
  ObjectNode* node = ObjectNodeFind(tree.root, kName, kObjectFindLeaf);
  // On a repeated start, the existing "SYSTEM" leaf and its context are reused. Only a missing
  // node is created, with ordering key 100.
  if (!node) node = ObjectNodeCreate(tree.root, kName, false, 100);
  if (!node) return nullptr;
  TaskContext* t = TaskContextOf(node);
  if (!t) t = TaskContextAttach(node);
  if (!t) return nullptr;
  t->system = 1;
  // A negative label means no start point was found, and the task keeps its pc. Otherwise the
  // records for levels 0 to depth-1 are ensured: an IF depth of 2 ensures IF levels 0 and 1.
  if (ScriptSystemStart.label >= 0 && TaskScriptSet(t, ScriptSystemStart.script)) {
    t->pc = ScriptSystemStart.pc;
    t->ifDepth = static_cast<int8_t>(ScriptSystemStart.ifDepth);
    t->loopDepth = static_cast<int8_t>(ScriptSystemStart.loopDepth);
    for (int k = 0; k < t->ifDepth; ++k)
      if (!TaskIfLevelEnsure(t, k)) return nullptr;
    for (int k = 0; k < t->loopDepth; ++k)
      if (!TaskLoopLevelEnsure(t, k)) return nullptr;
  }
  return node;
}
