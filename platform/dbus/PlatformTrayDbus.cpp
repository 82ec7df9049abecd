// The tray icon as a StatusNotifierItem with a dbusmenu menu, on the session bus through sd-bus.
//
// The connection is made, the name taken and the item registered on the calling (main) thread;
// from then on only the tray's own thread touches the bus. The engine's changes reach that thread
// as a new state and change flags under the lock; the thread answers the host's calls from the
// state and sends the protocol's signals for the changes.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatformText.h"
#include "platform/PlatformTray.h"
#include "platform/PlatformTrayLocal.h"

namespace {

// Object paths and interfaces the host sees; the item's Menu property points hosts at kMenuPath,
// and EmitPending sends its signals on these same path and interface pairs.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// A menu entry as the bus shows it.
struct BusEntry {
  // Index of the parent entry in the menu vector, or -1 for a top-level entry; AppendNode compares
  // it with a bus id minus one, since bus id 0 is the root and id i+1 is menu[i].
  int32_t parent;
  std::string label;  // UTF-8 with '_' mnemonics
  // Sent as the wParam of WM_COMMAND when Clicked accepts a click on this entry.
  uint32_t commandId;
  // Separator, submenu and disabled entries never produce a command in Clicked; submenu entries
  // also get children-display "submenu" in AppendProps.
  bool separator, enabled, checked, submenu;
};

// The bus, slots and thread are set up by the caller; once the thread starts, only the thread and
// Disconnect (after the join) use them. The fields below the lock are read by the bus callbacks
// and written by Store and MenuSet.
struct DbusTray {
  std::mutex lock;
  std::thread thread;
  // Set by Disconnect to end Run's loop; Run notices it at the latest when sd_bus_wait times out,
  // about 20 ms later.
  std::atomic<bool> stop{false};
  // Cleared by Run when it leaves, so Show can tell a dead connection from a live one without
  // touching the bus.
  std::atomic<bool> running{false};  // the thread serves the bus
  sd_bus* bus = nullptr;
  sd_bus_slot* itemSlot = nullptr;
  sd_bus_slot* menuSlot = nullptr;
  // Kept because the watcher registration passes the same name that was requested.
  std::string busName;
  // Guarded by lock.
  PlatformWindow* window = nullptr;
  std::string tip;  // UTF-8
  int32_t iconWidth = 0, iconHeight = 0;
  // Copied unchanged into the pixmap's byte array; AppendPixmaps sends it only when iconWidth is
  // positive and the vector is not empty.
  std::vector<uint8_t> iconArgb;
  std::vector<BusEntry> menu;
  // Bumped by every Store and MenuSet and sent first in GetLayout replies and with LayoutUpdated,
  // so a host can match a layout to the change it announced.
  uint32_t revision = 1;
  // Set by Store and MenuSet and taken by EmitPending, which sends one signal per set flag;
  // several changes made before the thread wakes collapse into a single signal.
  bool iconChanged = false, tipChanged = false, menuChanged = false;
};
DbusTray gTray;

// Converts a CP932 label with '&' mnemonics to UTF-8 with '_' mnemonics: a literal '_' is doubled,
// "&&" becomes a literal '&' and a lone '&' marks the mnemonic. Example: "&File && _x" becomes
// "_File & __x".
std::string MenuLabel(const std::string& sjis) {
  const std::string utf8 = PlatformCp932ToUtf8(sjis);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '_') {
      out += "__";
    } else if (utf8[i] == '&') {
      // A lone '&' at the very end fails this bounds check and also becomes '_'.
      if (i + 1 < utf8.size() && utf8[i + 1] == '&') {
        out.push_back('&');
        // Skips the second '&' of the pair so it is not read again as a mnemonic marker.
        ++i;
      } else {
        out.push_back('_');
      }
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}

// Converts entries one for one and keeps their order, so index i stays bus id i+1; separators get
// an empty label. Store and MenuSet call it before taking the lock, so the conversion runs outside
// it.
std::vector<BusEntry> BusMenu(const std::vector<PlatformTrayMenuEntry>& menu) {
  std::vector<BusEntry> out;
  for (const PlatformTrayMenuEntry& e : menu)
    out.push_back(BusEntry{e.parent, e.separator ? std::string() : MenuLabel(e.label), e.commandId,
                           e.separator, e.enabled, e.checked, e.submenu});
  return out;
}

// Copies the window pointer under the lock and posts outside it; with no window set, as after
// Disconnect, the message is dropped.
void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PlatformWindow* w = nullptr;
  {
    std::lock_guard<std::mutex> g(gTray.lock);
    w = gTray.window;
  }
  if (w) PlatformPostMessage(w, message, wParam, lParam);
}

// ---- the item ----------------------------------------------------------------------------------

int AppendPixmaps(sd_bus_message* reply) {
  // Writes an a(iiay) array holding one (width, height, bytes) entry, or an empty array when there
  // is no icon. The caller must hold the lock; the first negative sd-bus result is returned.
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (r < 0) return r;
  if (gTray.iconWidth > 0 && !gTray.iconArgb.empty()) {
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", gTray.iconWidth, gTray.iconHeight);
    if (r >= 0)
      r = sd_bus_message_append_array(reply, 'y', gTray.iconArgb.data(), gTray.iconArgb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r < 0) return r;
  }
  return sd_bus_message_close_container(reply);
}

// Answers the constant string properties by name; any other name bound to it, IconName included,
// gets the empty string.
int GetString(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
              sd_bus_error*) {
  const char* value = "";
  if (std::strcmp(property, "Category") == 0)
    value = "ApplicationStatus";
  else if (std::strcmp(property, "Id") == 0)
    value = "vantir";
  else if (std::strcmp(property, "Status") == 0)
    value = "Active";
  else if (std::strcmp(property, "Title") == 0)
    value = "VANTIR";
  return sd_bus_message_append(reply, "s", value);
}

int GetWindowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

int GetFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 0);
}

int GetMenuPath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "o", kMenuPath);
}

int GetIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
  // Locked because Store may be replacing the icon on the engine's thread while the host reads it.
  std::lock_guard<std::mutex> g(gTray.lock);
  return AppendPixmaps(reply);
}

int GetToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  std::lock_guard<std::mutex> g(gTray.lock);
  // The tooltip struct is (icon name, pixmaps, title, description): the name is empty, the item's
  // pixmap is reused, the tip is the title and the description is empty.
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "");
  if (r >= 0) r = AppendPixmaps(reply);
  if (r >= 0) r = sd_bus_message_append(reply, "ss", gTray.tip.c_str(), "");
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int MethodActivate(sd_bus_message* m, void*, sd_bus_error*) {
  // Host calls become tray callback messages with a mouse message in lParam: Activate is a left
  // press, SecondaryActivate a left double click and ContextMenu a right button release.
  Post(kTrayCallbackMessage, kTrayIconId, WM_LBUTTONDOWN);
  return sd_bus_reply_method_return(m, "");
}
int MethodSecondary(sd_bus_message* m, void*, sd_bus_error*) {
  Post(kTrayCallbackMessage, kTrayIconId, WM_LBUTTONDBLCLK);
  return sd_bus_reply_method_return(m, "");
}
int MethodContextMenu(sd_bus_message* m, void*, sd_bus_error*) {
  Post(kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
  return sd_bus_reply_method_return(m, "");
}
int MethodScroll(sd_bus_message* m, void*, sd_bus_error*) {
  // Scroll is acknowledged and otherwise ignored.
  return sd_bus_reply_method_return(m, "");
}

// Properties marked CONST are announced as unchanging, so hosts may cache them. IconPixmap and
// ToolTip can change; EmitPending announces them through NewIcon and NewToolTip.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", GetWindowId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", GetMenuPath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetIconPixmap, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetToolTip, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_METHOD("Activate", "ii", "", MethodActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", MethodSecondary, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", MethodContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", MethodScroll, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// ---- the menu ----------------------------------------------------------------------------------

int AppendProps(sd_bus_message* reply, int32_t id) {
  // Writes the a{sv} map of one bus id. Id 0 is the root and only says its children show as a
  // submenu, ids 1 to size map to menu[id-1], and any other id gets an empty map. The caller must
  // hold the lock.
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  // The helpers do nothing once r is negative, so the first failure stops further appends and is
  // returned below.
  auto str = [&](const char* key, const char* value) {
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", key, "s", value);
  };
  auto boolean = [&](const char* key, bool value) {
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", key, "b", value ? 1 : 0);
  };
  if (id == 0) {
    str("children-display", "submenu");
  } else if (id > 0 && static_cast<size_t>(id) <= gTray.menu.size()) {
    const BusEntry& e = gTray.menu[static_cast<size_t>(id - 1)];
    if (e.separator) {
      str("type", "separator");
    } else {
      str("label", e.label.c_str());
      boolean("enabled", e.enabled);
      // Only checked entries get a toggle type; an unchecked entry is sent as a plain item, not as
      // an unchecked checkmark.
      if (e.checked) {
        str("toggle-type", "checkmark");
        // toggle-state is an int (1 for on), so it is appended directly instead of through the
        // bool helper.
        if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "toggle-state", "i", 1);
      }
      if (e.submenu) str("children-display", "submenu");
    }
    boolean("visible", true);
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

// Writes one (id, props, children) node and recurses, wrapping each child in a variant. depth
// counts the child levels still to include: 0 gives the node alone, and a negative depth means all
// levels and stays -1. Example: the root with depth 1 lists the top-level entries with empty child
// arrays.
int AppendNode(sd_bus_message* reply, int32_t id, int32_t depth) {
  int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(reply, "i", id);
  if (r >= 0) r = AppendProps(reply, id);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
  if (r >= 0 && depth != 0) {
    for (size_t i = 0; i < gTray.menu.size() && r >= 0; ++i) {
      // Children are found by scanning the whole vector for entries whose parent equals this id
      // minus one, so every level costs a full pass and follows the vector's order.
      if (gTray.menu[i].parent != id - 1) continue;
      r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
      // The bus id of menu[i] is i+1.
      if (r >= 0) r = AppendNode(reply, static_cast<int32_t>(i + 1), depth < 0 ? -1 : depth - 1);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
  }
  // The first close ends the av array and the second ends the node struct.
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// Only the parent and depth arguments are read, and every node carries all its properties. The
// reply is built by hand because the tree is appended piece by piece.
int MethodGetLayout(sd_bus_message* m, void*, sd_bus_error* error) {
  int32_t parent = 0, depth = -1;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  {
    std::lock_guard<std::mutex> g(gTray.lock);
    // An unknown or negative parent falls back to the root, so a host holding a stale id still
    // gets a whole layout.
    if (parent < 0 || static_cast<size_t>(parent) > gTray.menu.size()) parent = 0;
    r = sd_bus_message_append(reply, "u", gTray.revision);
    if (r >= 0) r = AppendNode(reply, parent, depth);
  }
  // A null bus makes sd_bus_send use the connection the reply belongs to.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Answers with the full property map of each known id; unknown ids are left out rather than
// failing the call. An empty list means every id from the root to the last entry, and the
// requested property names are not read.
int MethodGetGroupProperties(sd_bus_message* m, void*, sd_bus_error*) {
  std::vector<int32_t> ids;
  int r = sd_bus_message_enter_container(m, 'a', "i");
  if (r < 0) return r;
  int32_t id = 0;
  while ((r = sd_bus_message_read(m, "i", &id)) > 0) ids.push_back(id);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  {
    std::lock_guard<std::mutex> g(gTray.lock);
    if (ids.empty())
      for (size_t i = 0; i <= gTray.menu.size(); ++i) ids.push_back(static_cast<int32_t>(i));
    r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int32_t i : ids) {
      if (r < 0) break;
      if (i < 0 || static_cast<size_t>(i) > gTray.menu.size()) continue;
      r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
      if (r >= 0) r = sd_bus_message_append(reply, "i", i);
      if (r >= 0) r = AppendProps(reply, i);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Answers only the label of a real entry; any other id or name, the root included, ends in a
// dbusmenu error.
int MethodGetProperty(sd_bus_message* m, void*, sd_bus_error* error) {
  int32_t id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  std::lock_guard<std::mutex> g(gTray.lock);
  if (id > 0 && static_cast<size_t>(id) <= gTray.menu.size() && std::strcmp(name, "label") == 0)
    return sd_bus_reply_method_return(m, "v", "s",
                                      gTray.menu[static_cast<size_t>(id - 1)].label.c_str());
  // sd_bus_error_set returns a negative value, so the call ends in this error reply.
  return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "no such property");
}

// A click on an entry: its command id goes to the window as WM_COMMAND.
void Clicked(int32_t id, const char* event) {
  // Only "clicked" events act; other event names are answered but ignored.
  if (std::strcmp(event, "clicked") != 0) return;
  uint32_t command = 0;
  {
    std::lock_guard<std::mutex> g(gTray.lock);
    if (id <= 0 || static_cast<size_t>(id) > gTray.menu.size()) return;
    const BusEntry& e = gTray.menu[static_cast<size_t>(id - 1)];
    // Separators, submenu headers and disabled entries send nothing, even if a host reports a
    // click on them.
    if (e.separator || e.submenu || !e.enabled) return;
    command = e.commandId;
  }
  // Posted after the lock is released, because Post takes the same non-recursive mutex to read the
  // window.
  Post(WM_COMMAND, command, 0);
}

int MethodEvent(sd_bus_message* m, void*, sd_bus_error*) {
  int32_t id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &event);
  if (r < 0) return r;
  Clicked(id, event);
  return sd_bus_reply_method_return(m, "");
}

// Walks the (id, event, data, timestamp) structs, keeps the id and event, skips the rest and hands
// each pair to Clicked; a struct that cannot be read ends the walk. The returned error-id list is
// always empty.
int MethodEventGroup(sd_bus_message* m, void*, sd_bus_error*) {
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int32_t id = 0;
    const char* event = nullptr;
    if (sd_bus_message_read(m, "is", &id, &event) < 0) break;
    const std::string kept = event ? event : "";
    if (sd_bus_message_skip(m, "vu") < 0) break;
    if (sd_bus_message_exit_container(m) < 0) break;
    Clicked(id, kept.c_str());
  }
  return sd_bus_reply_method_return(m, "ai", 0);
}

int MethodAboutToShow(sd_bus_message* m, void*, sd_bus_error*) {
  // Answers false, telling the host that no layout update is needed before the menu is shown.
  return sd_bus_reply_method_return(m, "b", 0);
}
int MethodAboutToShowGroup(sd_bus_message* m, void*, sd_bus_error*) {
  // Both arrays, updates needed and ids not found, are empty.
  return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

int GetVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  // Reports dbusmenu protocol version 3.
  return sd_bus_message_append(reply, "u", 3u);
}
int GetMenuString(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                  void*, sd_bus_error*) {
  // TextDirection answers "ltr"; Status, the only other property bound here, answers "normal".
  return sd_bus_message_append(reply, "s",
                               std::strcmp(property, "TextDirection") == 0 ? "ltr" : "normal");
}
int GetThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  // An empty list of icon theme paths.
  return sd_bus_message_append(reply, "as", 0);
}

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", GetVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", GetMenuString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetMenuString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", GetThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", MethodGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", MethodGetGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", MethodGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", MethodEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", MethodEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", MethodAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", MethodAboutToShowGroup,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

// ---- the thread ---------------------------------------------------------------------------------

void EmitPending() {
  // Takes and clears the flags and reads the revision under the lock, then emits outside it; a
  // change that arrives meanwhile sets its flag again for the next pass.
  bool icon = false, tip = false, menu = false;
  uint32_t revision = 0;
  {
    std::lock_guard<std::mutex> g(gTray.lock);
    std::swap(icon, gTray.iconChanged);
    std::swap(tip, gTray.tipChanged);
    std::swap(menu, gTray.menuChanged);
    revision = gTray.revision;
  }
  if (icon) sd_bus_emit_signal(gTray.bus, kItemPath, kItemInterface, "NewIcon", "");
  if (tip) sd_bus_emit_signal(gTray.bus, kItemPath, kItemInterface, "NewToolTip", "");
  // The second argument is the parent whose layout changed; 0 makes the host fetch again from the
  // root.
  if (menu)
    sd_bus_emit_signal(gTray.bus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision, 0);
}

void Run() {
  // Each pass sends pending signals, drains every queued bus message, then waits up to 20 ms
  // (sd_bus_wait takes microseconds), so changes from Store and MenuSet go out within about that
  // time even without bus traffic.
  while (!gTray.stop.load()) {
    EmitPending();
    int r = 0;
    while ((r = sd_bus_process(gTray.bus, nullptr)) > 0) {
    }
    if (r < 0) break;  // the bus went away: the icon is gone with it
    sd_bus_wait(gTray.bus, 20000);
  }
  gTray.running = false;
}

// Stops and joins the thread before releasing the slots and bus it uses, then clears stop so a
// later Connect can start a fresh thread and clears the window so nothing more is posted. Connect
// also calls it after a failed setup, before any thread exists.
void Disconnect() {
  if (gTray.thread.joinable()) {
    gTray.stop = true;
    gTray.thread.join();
  }
  gTray.stop = false;
  if (gTray.itemSlot) gTray.itemSlot = sd_bus_slot_unref(gTray.itemSlot);
  if (gTray.menuSlot) gTray.menuSlot = sd_bus_slot_unref(gTray.menuSlot);
  // Flushes queued outgoing messages before closing; the unref returns null, which resets the
  // field.
  if (gTray.bus) gTray.bus = sd_bus_flush_close_unref(gTray.bus);
  std::lock_guard<std::mutex> g(gTray.lock);
  gTray.window = nullptr;
}

// Replaces the whole state and marks icon, tip and menu changed, converting text before taking the
// lock. It can run before the thread exists; the flags then stay set and the thread's first
// EmitPending sends all three signals.
void Store(PlatformWindow* window, const PlatformTrayState& state) {
  std::vector<BusEntry> menu = BusMenu(state.menu);
  const std::string tip = PlatformCp932ToUtf8(state.tip);
  std::lock_guard<std::mutex> g(gTray.lock);
  gTray.window = window;
  gTray.iconChanged = true;
  gTray.tipChanged = true;
  gTray.tip = tip;
  gTray.iconWidth = state.iconWidth;
  gTray.iconHeight = state.iconHeight;
  gTray.iconArgb = state.iconArgb;
  gTray.menu = std::move(menu);
  ++gTray.revision;
  gTray.menuChanged = true;
}

bool Connect() {
  if (sd_bus_open_user(&gTray.bus) < 0) {
    gTray.bus = nullptr;
    return false;
  }
  // Outgoing method calls, the watcher registration among them, time out after 2 seconds (the
  // value is in microseconds).
  sd_bus_set_method_call_timeout(gTray.bus, 2000000);
  // Example: process id 4242 gives "org.kde.StatusNotifierItem-4242-1".
  gTray.busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // The name, item and menu are all in place before registering, so the watcher finds the objects
  // as soon as it looks at the name.
  bool ok = sd_bus_request_name(gTray.bus, gTray.busName.c_str(), 0) >= 0 &&
            sd_bus_add_object_vtable(gTray.bus, &gTray.itemSlot, kItemPath, kItemInterface,
                                     kItemVtable, nullptr) >= 0 &&
            sd_bus_add_object_vtable(gTray.bus, &gTray.menuSlot, kMenuPath, kMenuInterface,
                                     kMenuVtable, nullptr) >= 0;
  if (ok) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Blocks the calling thread until the watcher answers or the timeout passes; when the call
    // fails, the whole connection is undone below.
    ok = sd_bus_call_method(gTray.bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", &error,
                            nullptr, "s", gTray.busName.c_str()) >= 0;
    sd_bus_error_free(&error);
  }
  if (!ok) {
    Disconnect();
    return false;
  }
  // Set before the thread starts, so a Show right after Connect does not mistake a live bus for a
  // dead one.
  gTray.running = true;
  gTray.thread = std::thread(Run);
  return true;
}

// With a live connection, this only stores the state and leaves the signalling to the thread. The
// state is stored before Connect, so the new item answers the host's first queries with it.
bool Show(PlatformWindow* window, const PlatformTrayState& state) {
  // A bus that went away since is left and a new connection tried.
  if (gTray.bus && !gTray.running) Disconnect();
  Store(window, state);
  if (gTray.bus) return true;
  return Connect();
}

// Replaces only the menu and bumps the revision; the icon and tip flags are left untouched.
void MenuSet(const std::vector<PlatformTrayMenuEntry>& menu) {
  std::vector<BusEntry> entries = BusMenu(menu);
  std::lock_guard<std::mutex> g(gTray.lock);
  gTray.menu = std::move(entries);
  ++gTray.revision;
  gTray.menuChanged = true;
}

// Drops the whole connection; the next Show finds no bus, then connects and registers again.
void Remove() { Disconnect(); }

}  // namespace

// The backend's entry: this file is built as the module libvttray.so, which the engine loads
// when the tray icon is first shown (platform/dbus/PlatformTrayModule.cpp).
extern "C" __attribute__((visibility("default"))) const PlatformTrayBackend* VtTrayBackendEntry() {
  // A static table, so the returned pointer stays valid for as long as the module is loaded.
  static const PlatformTrayBackend backend = {"dbus", Show, MenuSet, Remove};
  return &backend;
}
