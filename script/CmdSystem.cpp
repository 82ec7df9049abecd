/*
 * Implements four script command handlers: clipboard set and get, a registry read, and a query of
 * a graphics object's frame bank. Each handler first decodes its own arguments through
 * CmdDecodeArgs, then reads keyword slots from CmdArgSlots. CmdSystemBind registers the handlers
 * by command number, so it must run before any of them can be dispatched. Clipboard text passes
 * through ClipboardTextFilter before it reaches a script variable. Registry paths are checked
 * against seven root-key prefixes by RegistryRootOf.
 */
#include "script/CmdSystem.h"

#include <cstring>
#include <string>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "graphics/FrameBank.h"
#include "graphics/Layer.h"
#include "platform/PlatformClipboard.h"
#include "script/CmdArgs.h"
#include "script/ScriptData.h"
#include "script/Var.h"

namespace {

// Command numbers: each selects its command's argument layout for CmdDecodeArgs and serves as its
// binding key in CmdSystemBind.
constexpr int32_t kCmdClipSet = 5, kCmdClipGet = 6, kCmdRegistry = 76, kCmdAuxGet = 109;
constexpr size_t kClipboardTake = 1024;

// RegistryRootOf returns indices in this order. Each prefix ends in a backslash, so a root name
// only matches when a separator follows it.
const char* const kRegistryPrefixes[] = {
    "HKEY_CLASSES_ROOT\\",     "HKEY_CURRENT_USER\\",   "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};

// Type byte of a script variable's record, or 0 when the variable has no record; it picks which
// setter receives a default value.
uint8_t TypeOf(int64_t variable) {
  const VarRecord* v = VarRecordFind(variable);
  return v ? v->type : 0;
}

}  // namespace

std::string ClipboardTextFilter(const std::string& text) {
  std::string out;
  const size_t n = text.size();
  // The bound only limits where a character may start: in a text of 1025 bytes or more, a lead
  // byte at 1023 still copies its trail byte at 1024.
  for (size_t i = 0; i < n && i < kClipboardTake; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (SjisIsLead(c)) {
      // A lead byte with nothing after it is not a character.
      if (i + 1 >= n || text[i + 1] == '\0') break;
      out.push_back(text[i]);
      out.push_back(text[i + 1]);
      ++i;
      continue;
    }
    // A NUL ends the text even inside the std::string. Other bytes below 32, such as tab or
    // newline, are dropped, so a, tab, b becomes ab.
    if (c == 0) break;
    if (c < 32) continue;
    out.push_back(text[i]);
  }
  return out;
}

// Prefix match by strncmp over each prefix's full length: HKEY_USERS followed by a backslash gives
// 3, while HKEY_USERS alone gives -1.
int32_t RegistryRootOf(const char* path) {
  for (int32_t i = 0; i < 7; ++i)
    if (std::strncmp(path, kRegistryPrefixes[i], std::strlen(kRegistryPrefixes[i])) == 0) return i;
  return -1;
}

int32_t CmdClipboardSet() {
  if (CmdDecodeArgs(kCmdClipSet) != 0) return -1;
  const uint32_t s = CmdArgSlotOf(1);
  // When keyword 0 is absent, or keyword 1 has no slot or no text, nothing is set and 0 is
  // returned.
  if (!CmdArgGiven(0) || !s || !CmdArgSlots[s].text) return 0;
  PlatformClipboardSetText(CmdArgSlots[s].text, CmdArgSlots[s].textLength);
  return 0;
}

int32_t CmdClipboardGet() {
  if (CmdDecodeArgs(kCmdClipGet) != 0) return -1;
  const uint32_t s = CmdArgSlotOf(1);
  if (!CmdArgGiven(0) || !s) return 0;
  std::string text;
  // Only a failed platform read returns -1. Any text it does return, even an empty one, is
  // filtered and stored.
  if (!PlatformClipboardGetText(&text)) return -1;
  const std::string kept = ClipboardTextFilter(text);
  VarSetString(CmdArgSlots[s].refVariable, CmdArgSlots[s].refElement, kept.c_str());
  return 0;
}

int32_t RegistryReadCommand() {
  if (CmdDecodeArgs(kCmdRegistry) != 0) return -1;
  const char* key = CmdArgText(0);
  const uint32_t out = CmdArgSlotOf(2);
  if (!key || !out) return 0;
  std::string path(key);
  // The conversion runs on a copy, so the argument text itself is not modified before the prefix
  // check.
  SjisSlashToBackslash(path.data());
  // A path without a known root returns 0 and leaves the output variable as it was.
  if (RegistryRootOf(path.c_str()) < 0) return 0;
  // There is no registry here: the read fails as a missing key does.
  const int64_t var = CmdArgSlots[out].refVariable, element = CmdArgSlots[out].refElement;
  // Type 1 gets 0, type 2 gets 0.0 and type 3 an empty string; any other type is left unchanged.
  switch (TypeOf(var)) {
    case 1: VarSetNumber(var, element, 0); break;
    case 2: VarSetFloat(var, element, 0.0); break;
    case 3: VarSetString(var, element, ""); break;
    default: break;
  }
  return 0;
}

int32_t CmdGraphicsAuxGet() {
  if (CmdDecodeArgs(kCmdAuxGet) != 0) return -1;
  // Keyword 1 appends a dot and the number, so name bg with 3 looks up bg.3.
  std::string name = CmdArgText(0) ? CmdArgText(0) : "";
  if (CmdArgGiven(1)) {
    const std::string number = std::to_string(CmdArgInt(1, 0));
    name.push_back('.');
    name.append(number);
  }
  std::string joined;
  // A negative result means the join failed. Otherwise a nonzero result makes the lookup want a
  // folder, and zero a leaf.
  const int8_t folder = ObjectPathJoin(&joined, name.c_str(),
                                       ObjectTrees[kObjectTreeGraphics].currentPath.c_str(), false);
  if (folder < 0) return -1;
  // The count taken before the lookup shows whether ObjectNodeFind already reported. The
  // missing-object error is raised only if it did not, so one failure yields one report.
  const uint64_t before = ErrorReportCount();
  ObjectNode* node = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, joined,
                                    folder ? kObjectFindFolder : kObjectFindLeaf);
  if (!node) {
    if (ErrorReportCount() == before)
      ReportScriptErrorF(kErrArgObjectMissing, 1, CommandName(kCmdAuxGet), joined);
    return -1;
  }
  const uint32_t out = CmdArgSlotOf(2);
  const int64_t var = out ? CmdArgSlots[out].refVariable : -1;
  const int64_t element = out ? CmdArgSlots[out].refElement : 0;
  const LayerImage* image = LayerOf(node);
  const FrameBank* aux = image ? image->frameBank : nullptr;
  // An object without a layer image or frame bank answers zero, as a float when the variable is of
  // type 2.
  if (!aux) {
    if (TypeOf(var) == 2)
      VarSetFloat(var, element, 0.0);
    else
      VarSetNumber(var, element, 0);
    return 0;
  }
  // Keywords 3 to 6 map to the frame count and the three values in order. The lowest-numbered
  // given keyword answers, and with none given nothing is written.
  const uint32_t fields[4] = {aux->frameCount, aux->values[0], aux->values[1], aux->values[2]};
  for (int32_t k = 3; k <= 6; ++k) {
    if (!CmdArgGiven(k)) continue;
    VarSetNumber(var, element, static_cast<int32_t>(fields[k - 3]));
    break;
  }
  return 0;
}

void CmdSystemBind() {
  CommandHandlerBind(kCmdClipSet, CmdClipboardSet);
  CommandHandlerBind(kCmdClipGet, CmdClipboardGet);
  CommandHandlerBind(kCmdRegistry, RegistryReadCommand);
  CommandHandlerBind(kCmdAuxGet, CmdGraphicsAuxGet);
}
