// Script commands 87, 88 and 89: sound objects created, changed, deleted and read by path.
#include <cstring>
#include <mutex>
#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "platform/PlatformSystem.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"
#include "sound/Sound.h"

namespace {

// Returns the type byte of variable record v, or 0 when the table is absent or v is out of range,
// so the -1 used for "no output variable" is safe to pass.
uint8_t VarTypeOf(int64_t v) {
  return VarRecords && v >= 0 && v < static_cast<int64_t>(VarRecordCount) ? VarRecords[v].type : 0;
}

// Joins keyword 0's path to the current sound path: 1 folder, 0 leaf, -1 after a report.
int32_t JoinPath(std::string* joined) {
  const char* path = CmdArgText(0);
  if (!path) {
    ReportScriptError(kErrPathNull, 1);
    return -1;
  }
  return ObjectPathJoin(joined, path, ObjectTrees[kObjectTreeSound].currentPath.c_str(), false);
}

// True only while the sound thread's state is 0 and no quit is requested; WaitIdle stops waiting
// once this fails, since then nothing may move the object to idle.
bool ThreadCanAnswer() {
  return EngineRun.SoundThreadState.load() == 0 && !EngineRun.QuitRequested.load();
}

// Waits (outside the lock) until the object is idle, while the sound thread runs.
void WaitIdle(SoundRecord* r) {
  for (;;) {
    {
      std::lock_guard<EngineLockType> lock(EngineLock);
      if (r->state == kSoundIdle) return;
    }
    if (!ThreadCanAnswer()) return;
    PlatformSleep(1);
  }
}

// Callers hold EngineLock; `folder` from JoinPath picks a folder or a leaf lookup, and a tree
// without a root finds nothing.
ObjectNode* FindObject(const std::string& joined, int32_t folder) {
  ObjectNode* root = ObjectTrees[kObjectTreeSound].root;
  if (!root) return nullptr;
  return ObjectNodeFind(root, joined, folder ? kObjectFindFolder : kObjectFindLeaf);
}

// Children go first, one at a time, because each SoundObjectDelete unlinks its node and so moves
// firstChild on; the node itself is deleted last.
void DeleteSubtree(ObjectNode* node) {
  while (node->firstChild) DeleteSubtree(node->firstChild);
  SoundObjectDelete(node);
}

// Unlike AnswerText, no variable type is checked; nothing happens without a setter.
void AnswerNumber(int64_t var, int64_t element, int64_t value) {
  if (CmdVarSetters.setNumber) CmdVarSetters.setNumber(var, element, value);
}

// Only a variable of type 3 takes text; for any other variable the answer is dropped.
void AnswerText(int64_t var, int64_t element, const char* text) {
  if (VarTypeOf(var) == 3 && CmdVarSetters.setString)
    CmdVarSetters.setString(var, element, text, std::strlen(text));
}

}  // namespace

// Deletes one object: stopped through the ring, then unlinked and freed under the lock (slots
// still naming it are cleared, so the thread never meets a freed node).
void SoundObjectDelete(ObjectNode* node) {
  SoundRecord* r = SoundRecordOf(node);
  // The wait happens only when the stop request (14) was queued; if the push fails, the object is
  // freed without waiting.
  if (r && SoundQueuePush(node, 14, nullptr, 0, true) == 0) WaitIdle(r);
  std::lock_guard<EngineLockType> lock(EngineLock);
  SoundQueueForget(node);
  if (r) SoundRecordRelease(r, false);
  ObjectSubtreeFree(node);
}

// Does nothing and returns 0 when sound is off; otherwise finds or creates the object under the
// lock, then turns each given keyword into a request to the sound thread in a fixed order.
int32_t SoundCommand() {
  if (CmdDecodeArgs(kCmdSound) != 0) return -1;
  if (!SoundIsOn()) return 0;
  std::string joined;
  const int32_t folder = JoinPath(&joined);
  if (folder < 0) return -1;
  const bool hasFile = CmdArgGiven(2);
  ObjectNode* node;
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    node = FindObject(joined, folder);
    if (!node) {
      // Folder with file keyword: error. Missing leaf without file: nothing to create, returns 0.
      // A folder without a file, or a leaf with one, is created.
      if (folder && hasFile) {
        ReportScriptErrorF(kErrSoundFolderFile, 1, CommandName(kCmdSound));
        return -1;
      }
      if (!folder && !hasFile) return 0;
      ObjectNode* root = ObjectTrees[kObjectTreeSound].root;
      if (!root) return 0;
      SoundRecord* r = SoundRecordNew();
      if (!r) {
        ReportScriptError(kErrMemory, 1);
        return -1;
      }
      // If the node cannot be made, the record is freed here, as nothing owns it yet.
      node = ObjectNodeCreate(root, joined.c_str(), folder != 0, 1);
      if (!node) {
        delete r;
        return -1;
      }
      node->recordKind = kObjectRecordSound;
      node->record = r;
    }
  }
  SoundRecord* r = SoundRecordOf(node);
  if (!r) return 0;
  if (hasFile) {
    uint8_t state;
    {
      std::lock_guard<EngineLockType> lock(EngineLock);
      state = r->state;
    }
    // State is read under the lock, but the stop is pushed and waited on outside it, because
    // WaitIdle takes the lock itself.
    if (state != kSoundIdle && SoundQueuePush(node, 14, nullptr, 0, true) == 0) WaitIdle(r);
    FileLocator loc{};
    char resolved[FileNameMax] = {};
    // A negative result is a reported failure; 1 means not found and returns 0 without a message.
    const int32_t found = ResolveResourceName(&loc, resolved, CmdArgText(2), ResolveModeSound);
    if (found < 0) return -1;
    // Names that do not fit the object's 256-byte field count as not found.
    if (found == 1 || std::strlen(resolved) >= kSoundNameSize) return 0;
    const char* dot = std::strrchr(resolved, '.');
    uint8_t format = 0;
    // Only these exact spellings match: ".Ogg" or ".Wav" leave format 0 and raise the error.
    if (dot && (std::strcmp(dot, ".ogg") == 0 || std::strcmp(dot, ".OGG") == 0))
      format = kSoundFormatOgg;
    if (dot && (std::strcmp(dot, ".wav") == 0 || std::strcmp(dot, ".WAV") == 0))
      format = kSoundFormatWave;
    if (!format) {
      ReportScriptErrorF(kErrImageType, 1, CommandName(kCmdSound), resolved);
      return -1;
    }
    {
      std::lock_guard<EngineLockType> lock(EngineLock);
      r->format = format;
    }
    // The format is stored before the load request (1) is queued.
    SoundQueuePush(node, 1, resolved, 0, true);
  }
  if (CmdArgGiven(1)) {
    int32_t volume;
    {
      std::lock_guard<EngineLockType> lock(EngineLock);
      // Any nonzero keyword 1 becomes 1; request 5 then carries the record's current volume.
      r->enabled = CmdArgInt(1, 1) ? 1 : 0;
      volume = r->volume;
    }
    SoundQueuePush(node, 5, nullptr, volume, false);
  }
  // Keywords not given read as 0.
  auto param = [](int32_t k) { return static_cast<int32_t>(CmdArgInt(k, 0)); };
  if (CmdArgGiven(6)) SoundQueuePush(node, 9, nullptr, param(6), false);
  if (CmdArgGiven(7)) SoundQueuePush(node, 10, nullptr, param(7), false);
  if (CmdArgGiven(8)) SoundQueuePush(node, 8, nullptr, param(8), false);
  if (CmdArgGiven(9)) {
    {
      std::lock_guard<EngineLockType> lock(EngineLock);
      r->loopCount = param(9);
    }
    SoundQueuePush(node, 7, nullptr, param(9), false);
  }
  if (CmdArgGiven(11)) SoundQueuePush(node, 11, nullptr, param(11), false);
  if (CmdArgGiven(12)) SoundQueuePush(node, 12, nullptr, param(12), false);
  if (CmdArgGiven(13)) SoundQueuePush(node, 13, nullptr, 0, false);
  // Keyword 10 goes as request 6 when keyword 3 is also given, else as 5; it is queued after the
  // other settings and before the keyword 3 and 4 requests.
  if (CmdArgGiven(10)) SoundQueuePush(node, CmdArgGiven(3) ? 6 : 5, nullptr, param(10), false);
  if (CmdArgGiven(3)) {
    // Keyword 3 equal to 1 queues request 2 with keyword 5's value; any other value queues request
    // 4.
    if (param(3) == 1)
      SoundQueuePush(node, 2, nullptr, param(5), true);
    else
      SoundQueuePush(node, 4, nullptr, param(5), false);
  }
  // Keyword 4 is reduced to 1 when it equals 1, else 0.
  if (CmdArgGiven(4)) SoundQueuePush(node, 3, nullptr, param(4) == 1 ? 1 : 0, true);
  return 0;
}

// A missing object is ignored; a folder is deleted with everything under it. Only the lookup holds
// the lock, since deleting waits and locks by itself.
int32_t SoundDeleteCommand() {
  if (CmdDecodeArgs(kCmdSoundDelete) != 0) return -1;
  std::string joined;
  const int32_t folder = JoinPath(&joined);
  if (folder < 0) return -1;
  ObjectNode* node;
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    node = FindObject(joined, folder);
  }
  if (!node) return 0;
  if (folder)
    DeleteSubtree(node);
  else
    SoundObjectDelete(node);
  return 0;
}

int32_t SoundGetCommand() {
  if (CmdDecodeArgs(kCmdSoundGet) != 0) return -1;
  // With no keyword 23 slot, var is -1 and every answer is dropped.
  const uint32_t out = CmdArgSlotOf(23);
  const int64_t var = out ? CmdArgSlots[out].refVariable : -1;
  const int64_t element = out ? CmdArgSlots[out].refElement : 0;
  std::string joined;
  const int32_t folder = JoinPath(&joined);
  if (folder < 0) return -1;
  std::lock_guard<EngineLockType> lock(EngineLock);
  ObjectNode* node = FindObject(joined, folder);
  SoundRecord* r = SoundRecordOf(node);
  // An unknown path answers "" to a text variable, 0 to any other.
  if (!r) {
    if (VarTypeOf(var) == 3)
      AnswerText(var, element, "");
    else
      AnswerNumber(var, element, 0);
    return 0;
  }
  // Index 0 is unused. Only the first given keyword of 1 to 7 answers; for example keyword 3 gives
  // 1 while state lies between kSoundStarting and kSoundStopping.
  const int64_t first[8] = {0,          r->format != 0,
                            r->enabled, r->state >= kSoundStarting && r->state <= kSoundStopping,
                            r->paused,  r->volume,
                            r->pan,     r->speed};
  for (int32_t k = 1; k <= 7; ++k) {
    if (CmdArgGiven(k)) {
      AnswerNumber(var, element, first[k]);
      return 0;
    }
  }
  const SoundStream& s = r->stream;
  const int64_t bps = s.pcm.bytesPerSecond;
  // Keywords 8 to 22 each write the same variable, so when several are given the last one written
  // wins.
  if (CmdArgGiven(9)) AnswerNumber(var, element, r->format);
  if (CmdArgGiven(8)) AnswerText(var, element, r->fileName);
  // Entry 15 is the played time in ms: 88200 bytes at 176400 bytes per second gives 500; 0 when
  // bytes per second is 0.
  const int64_t later[23] = {0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             r->startPos,
                             s.loopStart,
                             s.loopEnd,
                             r->loopCount,
                             r->loopsDone,
                             bps > 0 ? r->bytesPlayed * 1000 / bps : 0,
                             s.lengthMs,
                             s.pcm.channels,
                             s.pcm.bits,
                             s.pcm.rate,
                             SoundPeekLevel(r, false),
                             SoundPeekLevel(r, true),
                             r->opened};
  for (int32_t k = 10; k <= 22; ++k)
    if (CmdArgGiven(k)) AnswerNumber(var, element, later[k]);
  return 0;
}

void SoundCommandsBind() {
  CommandHandlerBind(kCmdSound, SoundCommand);
  CommandHandlerBind(kCmdSoundDelete, SoundDeleteCommand);
  CommandHandlerBind(kCmdSoundGet, SoundGetCommand);
}
