// The menu tree's records, commands 63..66 and the menu sets built from the tree.
#include "text/Menu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "display/Display.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"
#include "script/Var.h"

MenuSetRecord MenuSets[kMenuSetCount];
// The menu bar starts with no menu, which MenuSetDestroy(0) restores.
MenuBarRecord MenuBar{-1, false};

namespace {

constexpr int32_t kCmdMenuItem = 63, kCmdMenuPopup = 64, kCmdMenuDelete = 65, kCmdMenuGet = 66;

// Registered as the release callback for menu records, so freeing a node also frees its MenuItem.
void MenuItemRelease(ObjectNode* node) {
  delete static_cast<MenuItem*>(node->record);
  node->record = nullptr;
  node->recordKind = kObjectRecordNone;
}

uint8_t VarTypeOf(int64_t v) {
  const VarRecord* r = VarRecordFind(v);
  // 0 when the variable has no record; type 3 is handled as a text variable throughout this file.
  return r ? r->type : 0;
}

ObjectNode* MenuRoot() { return ObjectTrees[kObjectTreeMenus].root; }

// Joins keyword k's path with the menu tree's current path: 1 folder, 0 leaf, -1 after a report.
int32_t JoinMenuPath(int32_t k, std::string* joined) {
  const char* path = CmdArgText(k);
  return ObjectPathJoin(joined, path ? path : "", ObjectTrees[kObjectTreeMenus].currentPath.c_str(),
                        false);
}

// The node a joined path names (folder or leaf as the path says); null when there is none.
// *failed tells a missing folder on the way (reported by the lookup, fatal) from a missing node.
ObjectNode* FindMenuNode(const std::string& joined, int32_t folder, bool* failed) {
  *failed = false;
  ObjectNode* root = MenuRoot();
  if (!root) return nullptr;
  // A report made during the lookup is how a missing folder on the way is told from a node that
  // simply is not there.
  const uint64_t before = ErrorReportCount();
  ObjectNode* node = ObjectNodeFind(root, joined, folder ? kObjectFindFolder : kObjectFindLeaf);
  *failed = node == nullptr && ErrorReportCount() != before;
  return node;
}

// A menu of the set for the next build step: the counter's next index, or -1 at the limit.
int32_t MenuNext(int32_t set) {
  MenuSetRecord& s = MenuSets[set];
  // Indices are handed out in order and never reused until MenuSetDestroy resets the counter.
  if (s.counter >= kMenuSetMenus) return -1;
  const int32_t index = s.counter++;
  s.menus[index].used = true;
  s.menus[index].entries.clear();
  return index;
}

// Fills menu index from the node's children, depth first: a folder child gets the next free index
// before its own children are built, so with the root at 0, folder A gets 1 and a folder B inside
// A gets 2; returns -1 when the set runs out.
int32_t BuildInto(int32_t set, int32_t index, const ObjectNode* node) {
  for (const ObjectNode* c = node->firstChild; c; c = c->nextSibling) {
    const MenuItem* item = MenuItemOf(c);
    // A hidden item is skipped with its whole subtree.
    if (!item || item->shown == 0) continue;
    MenuEntry e;
    e.id = static_cast<uint32_t>(item->commandId);
    // Any nonzero enabled value, the default 256 included, leaves the entry usable.
    e.greyed = item->enabled == 0;
    e.checked = item->check == 1;
    e.separator = item->text[0] == '\0';
    e.submenu = -1;
    if (!e.separator) e.text = item->text;
    // Only a folder with at least one child opens a submenu; an empty folder is a plain entry.
    const bool opens = !e.separator && c->kind == 1 && c->firstChild != nullptr;
    if (opens) {
      e.submenu = MenuNext(set);
      if (e.submenu < 0) return -1;
    }
    MenuSets[set].menus[index].entries.push_back(e);
    if (opens && BuildInto(set, e.submenu, c) != 0) return -1;
  }
  return 0;
}

void DescribeInto(int32_t set, int32_t menu, std::string* out, int32_t depth) {
  out->push_back('[');
  // The depth guard and the range check end the text for a submenu index that is out of range,
  // unused or too deep.
  if (depth > kMenuSetMenus || menu < 0 || menu >= kMenuSetMenus ||
      !MenuSets[set].menus[menu].used) {
    out->push_back(']');
    return;
  }
  bool first = true;
  for (const MenuEntry& e : MenuSets[set].menus[menu].entries) {
    if (!first) out->push_back(' ');
    first = false;
    // The text reads like "[File(0)[~Open(5) -]]": '-' a separator, '~' greyed, '*' checked, the
    // id in parentheses, then any submenu nested.
    if (e.separator) {
      out->push_back('-');
      continue;
    }
    if (e.greyed) out->push_back('~');
    if (e.checked) out->push_back('*');
    out->append(e.text);
    out->push_back('(');
    out->append(std::to_string(e.id));
    out->push_back(')');
    if (e.submenu >= 0) DescribeInto(set, e.submenu, out, depth + 1);
  }
  out->push_back(']');
}

// Command 66's answer of a number into the variable (a text variable is kErrArgVarMismatch).
void AnswerNumber(int64_t var, int64_t element, int64_t value) {
  if (VarTypeOf(var) == 3) {
    ReportScriptErrorF(kErrArgVarMismatch, 1, CommandName(kCmdMenuGet));
    return;
  }
  VarSetNumber(var, element, value);
}

}  // namespace

// ---- the menu tree ------------------------------------------------------------------------------

MenuItem* MenuItemOf(const ObjectNode* node) {
  if (!node || node->recordKind != kObjectRecordMenu) return nullptr;
  return static_cast<MenuItem*>(node->record);
}

MenuItem* MenuItemAttach(ObjectNode* node, const char* text) {
  if (!node) return nullptr;
  // New items are shown and enabled, unchecked, with command id 0.
  auto* item = new (std::nothrow) MenuItem{};
  if (!item) {
    ReportErrorF(kErrMemory, 1);
    return nullptr;
  }
  SjisCopy(item->text, sizeof item->text, text ? text : "");
  item->shown = 1;
  item->enabled = 256;
  // An existing menu record is replaced and freed, so each node holds at most one.
  if (node->record && node->recordKind == kObjectRecordMenu)
    delete static_cast<MenuItem*>(node->record);
  node->record = item;
  node->recordKind = kObjectRecordMenu;
  return item;
}

int32_t MenuTreeCreate() {
  ObjectRecordReleaseSet(kObjectRecordMenu, MenuItemRelease);
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeMenus];
  // The current path defaults to "M0" before the tree is built, and is kept when it is already
  // set.
  if (tree.currentPath.empty()) tree.currentPath = "M0";
  // Calling again once the root exists changes nothing.
  if (tree.root) return 0;
  tree.root = ObjectRootCreate(kObjectRecordNone, nullptr);
  if (!tree.root) return -1;
  if (!MenuItemAttach(tree.root, "")) return -1;
  // "M0" is created as a folder with order key 1 under a root whose item has empty text.
  ObjectNode* m0 = ObjectNodeCreate(tree.root, "M0", true, 1);
  if (!m0) return -1;
  return MenuItemAttach(m0, "M0") ? 0 : -1;
}

// ---- commands -----------------------------------------------------------------------------------

int32_t MenuItemCreate() {
  if (CmdDecodeArgs(kCmdMenuItem) != 0) return -1;
  if (MenuTreeCreate() != 0) return -1;
  std::string joined;
  const int32_t folder = JoinMenuPath(0, &joined);
  if (folder < 0) return -1;
  bool failed = false;
  ObjectNode* node = FindMenuNode(joined, folder, &failed);
  if (failed) return -1;
  const uint32_t keySlot = CmdArgSlotOf(2);
  const char* text = CmdArgText(1);
  // Applies the key argument's operator to the current key; a result below 1 becomes 1, e.g. -2
  // gives 1.
  auto keyFor = [&](int64_t current) {
    const int64_t k = VarOpInt(static_cast<uint8_t>(CmdArgSlots[keySlot].op), current,
                               CmdArgSlots[keySlot].value);
    return k < 1 ? int64_t{1} : k;
  };
  if (node) {
    // An existing node is only reordered when a key was given, and only retitled when text was
    // given.
    if (keySlot) NodeReorder(node, keyFor(node->orderKey));
    if (text) {
      MenuItem* item = MenuItemOf(node);
      if (!item) item = MenuItemAttach(node, text);
      if (!item) return -1;
      SjisCopy(item->text, sizeof item->text, text);
    }
  } else {
    // A new node needs both its text and its order key; its key is derived from 1.
    if (!text) {
      ReportScriptErrorF(kErrMenuTextMissing, 1, CommandName(kCmdMenuItem), joined);
      return -1;
    }
    if (!keySlot) {
      ReportScriptErrorF(kErrObjectNumberMissing, 1, CommandName(kCmdMenuItem));
      return -1;
    }
    node = ObjectNodeCreate(MenuRoot(), joined.c_str(), folder == 1, keyFor(1));
    if (!node) return -1;
    if (!MenuItemAttach(node, text)) {
      // The node is freed again when its item cannot be attached, so no node is left without a
      // record.
      ObjectSubtreeFree(node);
      return -1;
    }
  }
  MenuItem* item = MenuItemOf(node);
  // An existing node without an item, given no text, keeps nothing to update.
  if (!item) return 0;
  if (CmdArgGiven(3)) item->shown = static_cast<uint8_t>(CmdArgInt(3, 1));
  if (CmdArgGiven(4)) item->enabled = static_cast<uint16_t>(CmdArgInt(4, 256));
  if (CmdArgGiven(5)) item->check = static_cast<uint8_t>(CmdArgInt(5, 0));
  if (CmdArgGiven(6)) item->commandId = CmdArgInt(6, 0);
  return 0;
}

int32_t MenuPopup() {
  if (CmdDecodeArgs(kCmdMenuPopup) != 0) return -1;
  // Only a first keyword of exactly 1 opens the popup; any other value does nothing.
  if (CmdArgInt(1, 0) != 1) return 0;
  std::string joined;
  const int32_t folder = JoinMenuPath(0, &joined);
  if (folder < 0) return -1;
  // A path without a trailing '/' may name a folder as well.
  const uint64_t before = ErrorReportCount();
  const ObjectNode* node =
      MenuRoot() ? ObjectNodeFind(MenuRoot(), joined, folder ? kObjectFindFolder : kObjectFindAny)
                 : nullptr;
  // A node that is missing without a report is no error: nothing is shown.
  if (!node) return ErrorReportCount() != before ? -1 : 0;
  // Popups always use set 1; a failed build shows nothing but still counts as success.
  if (MenuSetBuildRooted(1, node) != 0) return 0;
  MenuPopupRequestAtCursor(1);
  return 0;
}

void MenuPopupRequestAtCursor(uint8_t set) {
  int32_t x = 0, y = 0;
  PlatformCursorGetPos(&x, &y);
  // Stores the cursor relative to the letterboxed picture: cursor x 500 with a letterbox offset of
  // 40 gives 460.
  EngineRun.PopupMenuPosX = x - EngineRun.LetterboxX;
  EngineRun.PopupMenuPosY = y - EngineRun.LetterboxY;
  EngineRun.PopupMenuRequest = set;
}

int32_t MenuItemDelete() {
  if (CmdDecodeArgs(kCmdMenuDelete) != 0) return -1;
  std::string joined;
  const int32_t folder = JoinMenuPath(0, &joined);
  if (folder < 0) return -1;
  bool failed = false;
  ObjectNode* node = FindMenuNode(joined, folder, &failed);
  if (failed) return -1;
  // The root and "M0" are the tree's own; a path never names the root itself.
  if (!node || node == MenuRoot()) return 0;
  ObjectSubtreeFree(node);
  return 0;
}

int32_t MenuItemGet() {
  if (CmdDecodeArgs(kCmdMenuGet) != 0) return -1;
  const uint32_t vs = CmdArgSlotOf(0);
  const int64_t var = vs ? CmdArgSlots[vs].refVariable : -1;
  const int64_t element = vs ? CmdArgSlots[vs].refElement : 0;
  std::string joined;
  const int32_t folder = JoinMenuPath(1, &joined);
  if (folder < 0) return -1;
  bool failed = false;
  const ObjectNode* node = FindMenuNode(joined, folder, &failed);
  if (failed) return -1;
  const MenuItem* item = MenuItemOf(node);
  // A missing node or item answers an empty text or 0, according to the variable's type.
  if (!node || !item) {
    if (VarTypeOf(var) == 3)
      VarSetString(var, element, "");
    else
      VarSetNumber(var, element, 0);
    return 0;
  }
  // Only the first given selector is answered, in this order; keyword 3 answers 1 because the item
  // exists.
  if (CmdArgGiven(3))
    AnswerNumber(var, element, 1);
  else if (CmdArgGiven(5))
    AnswerNumber(var, element, item->shown);
  else if (CmdArgGiven(6))
    AnswerNumber(var, element, item->enabled);
  else if (CmdArgGiven(4))
    AnswerNumber(var, element, node->orderKey);
  else if (CmdArgGiven(7))
    AnswerNumber(var, element, item->check);
  else if (CmdArgGiven(8))
    AnswerNumber(var, element, item->commandId);
  else if (CmdArgGiven(2) && VarTypeOf(var) == 3)
    VarSetString(var, element, item->text);
  return 0;
}

// ---- the menu sets ------------------------------------------------------------------------------

int32_t MenuBuildLevel(int32_t set, const ObjectNode* node) {
  // Returns the index of the new menu, or -1 for a bad set, a null node, or a full set.
  if (set < 0 || set >= kMenuSetCount || !node) return -1;
  const int32_t index = MenuNext(set);
  if (index < 0) return -1;
  return BuildInto(set, index, node) == 0 ? index : -1;
}

void MenuSetDestroy(int32_t set) {
  if (set < 0 || set >= kMenuSetCount) return;
  for (MenuList& m : MenuSets[set].menus) {
    m.used = false;
    m.entries.clear();
    // Frees the entries' storage as well, not just their contents.
    m.entries.shrink_to_fit();
  }
  MenuSets[set].counter = 0;
  // Set 0 is the menu bar's, so clearing it also detaches MenuBar's record.
  if (set == 0) MenuBar = MenuBarRecord{-1, false};
}

void MenusDestroyAll() {
  for (int32_t s = 0; s < kMenuSetCount; ++s) MenuSetDestroy(s);
}

bool MenuSetHasMenu(int32_t set) {
  // Menu 0 is the first one built, so its use shows the set holds a menu at all.
  return set >= 0 && set < kMenuSetCount && MenuSets[set].menus[0].used;
}

int32_t MenuSetBuildRooted(int32_t set, const ObjectNode* node) {
  MenuSetDestroy(set);
  // The root is taken first so it gets index 0 and the node's level index 1; a failure of either
  // clears the whole set.
  const int32_t root = MenuNext(set);
  // The root holds a single entry whose submenu is the node's level.
  MenuEntry e{"MENUSET", 0, false, false, false, -1};
  const int32_t sub = MenuBuildLevel(set, node);
  if (root < 0 || sub < 0) {
    MenuSetDestroy(set);
    return -1;
  }
  e.submenu = sub;
  MenuSets[set].menus[root].entries.push_back(e);
  return 0;
}

int32_t MenuBuildFromObjects(const char* path, int32_t window) {
  MenuSetDestroy(0);
  // An empty or absent path removes the window's menu instead of building one.
  if (!path || !*path) {
    MenuAttach(window, false);
    return 0;
  }
  if (MenuTreeCreate() != 0) return -1;
  std::string joined;
  const int8_t folder =
      ObjectPathJoin(&joined, path, ObjectTrees[kObjectTreeMenus].currentPath.c_str(), false);
  if (folder < 0) return -1;
  const uint64_t before = ErrorReportCount();
  const ObjectNode* node = ObjectNodeFind(MenuRoot(), joined, kObjectFindAny);
  // A missing node is reported here under the window command's name unless the lookup already
  // reported it.
  if (!node && ErrorReportCount() != before) return -1;  // a folder on the way was reported
  if (!node) {
    ReportScriptErrorF(kErrArgObjectMissing, 1, CommandName(kCmdWindow), path);
    return -1;
  }
  // Set 0 is built straight from the node, with no wrapping root entry as MenuSetBuildRooted adds.
  const int32_t root = MenuNext(0);
  if (root < 0 || BuildInto(0, root, node) != 0) {
    MenuSetDestroy(0);
    return -1;
  }
  MenuAttach(window, true);
  return 0;
}

std::string MenuSetDescribe(int32_t set, int32_t menu) {
  std::string out;
  if (set < 0 || set >= kMenuSetCount) return out;
  DescribeInto(set, menu, &out, 0);
  return out;
}

void MenuModuleInstall() {
  // Registering the release callback first lets freed menu nodes release their items.
  ObjectRecordReleaseSet(kObjectRecordMenu, MenuItemRelease);
  CommandHandlerBind(kCmdMenuItem, MenuItemCreate);
  CommandHandlerBind(kCmdMenuPopup, MenuPopup);
  CommandHandlerBind(kCmdMenuDelete, MenuItemDelete);
  CommandHandlerBind(kCmdMenuGet, MenuItemGet);
  DisplayWindowOverlay = DisplayOverlayHooks{MenuOverlayActive, MenuOverlayDraw};
  // The menu tree's root and "M0" exist from start-up on, with the current path "M0".
  MenuTreeCreate();
}
