// Object tree: nodes, path joining, lookup, ordered insertion and freeing. See ObjectTree.h.
#include "core/ObjectTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "base/Hash.h"
#include "base/Sjis.h"

ObjectTreeRecord ObjectTrees[kObjectTreeCount];

// The children by name key: open addressing over a power-of-two table of (key, node) slots,
// probed linearly from the key's low bits (the key is a hash already). A removed child leaves a
// tombstone that insertions reuse; the table doubles (dropping its tombstones) before it is half
// full. Several children may share a key. No allocation per child.
struct ObjectKeyTable {
  struct Slot {
    ObjectNode* node;  // null: empty or removed
    uint32_t key;
    uint8_t removed;
  };
  std::vector<Slot> slots;
  size_t used = 0;    // slots with a node
  size_t filled = 0;  // slots with a node or a tombstone

  size_t Mask() const { return slots.size() - 1; }

  void Insert(uint32_t key, ObjectNode* node) {
    if ((filled + 1) * 2 > slots.size()) Rehash(std::max<size_t>(16, (used + 1) * 4));
    size_t i = key & Mask();
    while (slots[i].node != nullptr) i = (i + 1) & Mask();
    if (!slots[i].removed) ++filled;
    slots[i] = Slot{node, key, 0};
    ++used;
  }
  void Remove(uint32_t key, const ObjectNode* node) {
    if (slots.empty()) return;
    for (size_t i = key & Mask();; i = (i + 1) & Mask()) {
      Slot& s = slots[i];
      if (s.node == nullptr && !s.removed) return;
      if (s.node == node) {
        s = Slot{nullptr, 0, 1};
        --used;
        return;
      }
    }
  }
  // Calls fn for every child with the key.
  template <class Fn>
  void ForEach(uint32_t key, Fn&& fn) const {
    if (slots.empty()) return;
    for (size_t i = key & Mask();; i = (i + 1) & Mask()) {
      const Slot& s = slots[i];
      if (s.node == nullptr && !s.removed) return;
      if (s.node != nullptr && s.key == key) fn(s.node);
    }
  }
  void Rehash(size_t size) {
    size_t n = 16;
    while (n < size) n *= 2;
    std::vector<Slot> old(n, Slot{nullptr, 0, 0});
    old.swap(slots);
    filled = used = 0;
    for (const Slot& s : old)
      if (s.node != nullptr) Insert(s.key, s.node);
  }
};

// byOrder: the children in list order, (order key, insertion stamp) to node, made when a child
// first goes anywhere but the end of the list (children created in ascending order never need
// it); its tree nodes come from a pool the index owns, so an insertion costs no call of the
// general allocator.
struct ObjectChildIndex {
  ObjectKeyTable byKey;
  bool ordered = false;  // byOrder holds every child
  std::pmr::unsynchronized_pool_resource pool;
  std::pmr::map<std::pair<int64_t, uint64_t>, ObjectNode*> byOrder{&pool};
};

namespace {

// Folders reaching this many children get an index.
constexpr uint32_t kIndexThreshold = 8;

// Insertion stamps; only ever grows (main thread).
uint64_t gOrderSeq;

constexpr int kRefHolderCapacity = 16;

// Written by the modules that own a record kind (at their first record); never reset.
ObjectRecordReleaseFn gRecordRelease[kObjectRecordKindCount];
// Written by the modules that keep node pointers; capacity kRefHolderCapacity.
ObjectNodeRefDropFn gRefHolders[kRefHolderCapacity];

// Bytes of the character at s[i]: a lead byte with a trail byte (not the end, not a NUL) is two.
inline size_t CharStep(const char* s, size_t n, size_t i) {
  return (SjisIsLead(s[i]) && i + 1 < n && s[i + 1] != '\0') ? 2 : 1;
}

// Byte offset of the last '/' in s[0..n), or npos. '/' never is a trail byte, but a broken
// pair (lead byte + '/') counts as one character, so walk forward.
size_t LastSlash(const char* s, size_t n) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < n; i += CharStep(s, n, i)) {
    if (s[i] == '/') found = i;
  }
  return found;
}

bool NameEquals(const ObjectNode* node, const char* name, size_t length) {
  return node->nameLength == length && (length == 0 || std::memcmp(node->name, name, length) == 0);
}

// True when a stands before b in their parent's list.
bool OrderBefore(const ObjectNode* a, const ObjectNode* b) {
  return a->orderKey < b->orderKey || (a->orderKey == b->orderKey && a->orderSeq < b->orderSeq);
}

void IndexDrop(ObjectNode* parent) {
  delete parent->index;
  parent->index = nullptr;
}

using OrderIterator = std::pmr::map<std::pair<int64_t, uint64_t>, ObjectNode*>::iterator;

// Adds a linked child to its parent's index; hint is the entry of the child it stands before
// (the end for the last child), so its insertion takes constant time.
void IndexAdd(ObjectNode* parent, ObjectNode* node, OrderIterator hint) {
  try {
    parent->index->byKey.Insert(node->key, node);
    if (parent->index->ordered)
      parent->index->byOrder.emplace_hint(hint, std::make_pair(node->orderKey, node->orderSeq),
                                          node);
  } catch (...) {
    IndexDrop(parent);  // short of memory: lookups walk the list again
  }
}

void IndexRemove(ObjectNode* parent, ObjectNode* node) {
  ObjectChildIndex* index = parent->index;
  if (index->ordered) index->byOrder.erase(std::make_pair(node->orderKey, node->orderSeq));
  index->byKey.Remove(node->key, node);
}

void IndexBuild(ObjectNode* parent) {
  parent->index = new (std::nothrow) ObjectChildIndex();
  if (parent->index == nullptr) return;
  try {
    for (ObjectNode* c = parent->firstChild; c != nullptr; c = c->nextSibling)
      parent->index->byKey.Insert(c->key, c);
  } catch (...) {
    IndexDrop(parent);
  }
}

// Makes byOrder from the list when it is not there. False (the index dropped) when memory runs
// short.
bool IndexOrderBuild(ObjectNode* parent) {
  ObjectChildIndex* index = parent->index;
  if (index->ordered) return true;
  try {
    for (ObjectNode* c = parent->firstChild; c != nullptr; c = c->nextSibling)
      index->byOrder.emplace_hint(index->byOrder.end(), std::make_pair(c->orderKey, c->orderSeq),
                                  c);
    index->ordered = true;
    return true;
  } catch (...) {
    IndexDrop(parent);
    return false;
  }
}

// The first child in order whose key is keyA or keyB and whose name is name.
ObjectNode* ChildFind(ObjectNode* parent, const char* name, size_t length, uint32_t keyA,
                      uint32_t keyB) {
  if (parent->index != nullptr) {
    ObjectNode* best = nullptr;
    for (uint32_t key : {keyA, keyB}) {
      parent->index->byKey.ForEach(key, [&](ObjectNode* c) {
        if (NameEquals(c, name, length) && (best == nullptr || OrderBefore(c, best))) best = c;
      });
      if (keyA == keyB) break;
    }
    return best;
  }
  for (ObjectNode* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
    if ((c->key == keyA || c->key == keyB) && NameEquals(c, name, length)) return c;
  }
  return nullptr;
}

// Walks the '/'-terminated segments of path from root through folder children. Returns the
// folder reached and the offset of the last segment, or null after kErrObjectFolderMissing.
ObjectNode* WalkFolders(ObjectNode* root, const char* path, size_t n, size_t* lastStart) {
  ObjectNode* node = root;
  size_t start = 0;
  for (size_t i = 0; i < n; i += CharStep(path, n, i)) {
    if (path[i] != '/') continue;
    ObjectNode* child = ObjectNodeFindChild(node, path + start, i - start);
    if (child == nullptr) {
      std::string segment(path + start, i - start);
      ReportScriptErrorF(kErrObjectFolderMissing, 1, segment);
      return nullptr;
    }
    node = child;
    start = i + 1;
  }
  *lastStart = start;
  return node;
}

void NodeFreeOne(ObjectNode* node) {
  for (ObjectNodeRefDropFn fn : gRefHolders) {
    if (fn != nullptr) fn(node);
  }
  for (ObjectTreeRecord& tree : ObjectTrees) {
    if (tree.root == node) tree.root = nullptr;
  }
  if (node->parent != nullptr) NodeUnlink(node);
  IndexDrop(node);
  if (node->record != nullptr && node->recordKind < kObjectRecordKindCount &&
      gRecordRelease[node->recordKind] != nullptr) {
    gRecordRelease[node->recordKind](node);
  }
  // A name of its own allocation (none does now but a root's null) is freed apart.
  if (node->name != reinterpret_cast<char*>(node + 1)) std::free(node->name);
  std::free(node);
}

}  // namespace

uint32_t ObjectNameKey(const char* name, size_t length, bool folder) {
  uint32_t key = MurmurHash2(name, length, 0) & 0x7FFFFFFFu;
  return folder ? (key | kObjectKeyFolderBit) : key;
}

int8_t ObjectPathJoin(std::string* out, const char* path, const char* currentPath, bool allowSpace) {
  out->clear();
  if (path == nullptr) path = "";
  if (currentPath == nullptr) currentPath = "";
  const size_t pathLen = std::strlen(path);

  bool complex = false;
  for (size_t i = 0; i < pathLen; i += CharStep(path, pathLen, i)) {
    char c = path[i];
    if (c == '.' || c == '/' || c == ':') {
      complex = true;
      break;
    }
  }
  if (!complex) {
    if (*currentPath != '\0') {
      out->assign(currentPath);
      out->push_back('/');
    }
    out->append(path, pathLen);
    return 0;
  }

  std::string scratch;
  if (path[0] == ':') {
    scratch.assign(path + (path[1] == '/' ? 2 : 1));
  } else {
    scratch.assign(currentPath);
    if (!scratch.empty()) scratch.push_back('/');
    scratch.append(path[0] == '/' ? path + 1 : path);
  }
  if (scratch.empty()) return 0;

  const char* s = scratch.data();
  const size_t n = scratch.size();
  size_t i = 0;
  while (i < n) {
    if (s[i] == '/') {
      size_t j = i;
      while (j < n && s[j] == '/') ++j;
      out->append(s + i, j - i);
      i = j;
      continue;
    }
    size_t j = i;
    bool space = false;
    while (j < n && s[j] != '/') {
      if (s[j] == ' ') space = true;
      j += CharStep(s, n, j);
    }
    if (j < n) ++j;  // the segment keeps its '/'
    if (space && !allowSpace) {
      out->clear();
      ReportScriptErrorF(kErrObjectPathSpace, 1, scratch);
      return -1;
    }
    const size_t len = j - i;
    if (len == 2 && s[i] == '.' && s[i + 1] == '/') {
      // "./" stays where it is
    } else if (len == 3 && s[i] == '.' && s[i + 1] == '.' && s[i + 2] == '/') {
      // "../" drops the output's last component: "a/b/" becomes "a/", "a/" becomes "".
      if (!out->empty()) {
        size_t keep = out->size() - (out->back() == '/' ? 1 : 0);
        size_t slash = LastSlash(out->data(), keep);
        out->resize(slash == std::string::npos ? 0 : slash + 1);
      }
    } else {
      out->append(s + i, len);
    }
    i = j;
  }
  if (!out->empty() && out->back() == '/') {
    out->pop_back();
    return 1;
  }
  return 0;
}

ObjectNode* ObjectNodeFindChild(ObjectNode* parent, const char* name, size_t length) {
  if (parent == nullptr) return nullptr;
  const uint32_t key = ObjectNameKey(name, length, true);
  return ChildFind(parent, name, length, key, key);
}

ObjectNode* NodeFindParent(const std::string& joinedPath, ObjectNode* root) {
  if (root == nullptr) return nullptr;
  size_t lastStart = 0;
  return WalkFolders(root, joinedPath.data(), joinedPath.size(), &lastStart);
}

ObjectNode* ObjectNodeFind(ObjectNode* root, const std::string& joinedPath, int mode) {
  if (root == nullptr) return nullptr;
  size_t lastStart = 0;
  const char* p = joinedPath.data();
  ObjectNode* folder = WalkFolders(root, p, joinedPath.size(), &lastStart);
  if (folder == nullptr) return nullptr;
  const char* name = p + lastStart;
  const size_t length = joinedPath.size() - lastStart;
  const uint32_t hash = ObjectNameKey(name, length, false);
  const uint32_t folderKey = hash | kObjectKeyFolderBit;
  if (mode == kObjectFindLeaf) return ChildFind(folder, name, length, hash, hash);
  if (mode == kObjectFindFolder) return ChildFind(folder, name, length, folderKey, folderKey);
  return ChildFind(folder, name, length, hash, folderKey);
}

void NodeInsertChild(ObjectNode* parent, ObjectNode* node, int64_t orderKey) {
  node->parent = parent;
  node->orderKey = orderKey;
  node->orderSeq = ++gOrderSeq;
  ObjectNode* before = nullptr;
  OrderIterator hint{};
  if (parent->index != nullptr) hint = parent->index->byOrder.end();
  // Appending is the common case (ascending keys, 999999999): no search when the node goes after
  // the last child anyway. Otherwise the first child with a greater key.
  if (parent->lastChild != nullptr && parent->lastChild->orderKey > orderKey) {
    if (parent->index != nullptr && IndexOrderBuild(parent)) {
      hint = parent->index->byOrder.upper_bound(std::make_pair(orderKey, UINT64_MAX));
      before = hint->second;
    } else {
      before = parent->firstChild;
      while (before->orderKey <= orderKey) before = before->nextSibling;
    }
  }
  if (before == nullptr) {
    node->prevSibling = parent->lastChild;
    node->nextSibling = nullptr;
    if (parent->lastChild != nullptr) {
      parent->lastChild->nextSibling = node;
    } else {
      parent->firstChild = node;
    }
    parent->lastChild = node;
  } else {
    node->nextSibling = before;
    node->prevSibling = before->prevSibling;
    if (before->prevSibling != nullptr) {
      before->prevSibling->nextSibling = node;
    } else {
      parent->firstChild = node;
    }
    before->prevSibling = node;
  }
  parent->childCount++;
  if (parent->index != nullptr) {
    IndexAdd(parent, node, hint);
  } else if (parent->childCount >= kIndexThreshold) {
    IndexBuild(parent);
  }
}

ObjectNode* NodeUnlink(ObjectNode* node) {
  ObjectNode* parent = node->parent;
  if (parent == nullptr) return nullptr;
  // A node that is not in the list (unlinked before) is left alone.
  if ((node->prevSibling != nullptr ? node->prevSibling->nextSibling : parent->firstChild) != node) {
    return parent;
  }
  if (parent->index != nullptr) IndexRemove(parent, node);
  if (node->prevSibling != nullptr) {
    node->prevSibling->nextSibling = node->nextSibling;
  } else {
    parent->firstChild = node->nextSibling;
  }
  if (node->nextSibling != nullptr) {
    node->nextSibling->prevSibling = node->prevSibling;
  } else {
    parent->lastChild = node->prevSibling;
  }
  if (parent->childCount > 0) parent->childCount--;
  // The parent stays for the caller; the sibling links go, so that a second unlink of the node
  // never follows a neighbour that may be gone by then.
  node->prevSibling = nullptr;
  node->nextSibling = nullptr;
  return parent;
}

int NodeReorder(ObjectNode* node, int64_t orderKey) {
  if (node == nullptr || node->parent == nullptr) return 0;
  ObjectNode* parent = NodeUnlink(node);
  NodeInsertChild(parent, node, orderKey);
  return 1;
}

ObjectNode* ObjectNodeCreate(ObjectNode* root, const char* joinedPath, bool folder,
                             int64_t orderKey) {
  if (joinedPath == nullptr) {
    ReportScriptError(kErrPathNull, 1);
    return nullptr;
  }
  if (root == nullptr) return nullptr;
  const size_t n = std::strlen(joinedPath);
  size_t lastStart = 0;
  ObjectNode* parent = WalkFolders(root, joinedPath, n, &lastStart);
  if (parent == nullptr) return nullptr;
  const size_t length = n - lastStart;
  // The name lives in the node's own allocation, right after the record.
  auto* node = length > UINT32_MAX
                   ? nullptr
                   : static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode) + length + 1));
  if (node == nullptr) {
    ReportScriptError(kErrMemory, 1);
    return nullptr;
  }
  char* name = reinterpret_cast<char*>(node + 1);
  std::memcpy(name, joinedPath + lastStart, length);
  name[length] = '\0';
  node->name = name;
  node->nameLength = static_cast<uint32_t>(length);
  node->key = ObjectNameKey(name, length, folder);
  node->kind = folder ? 1 : 0;
  NodeInsertChild(parent, node, orderKey);
  return node;
}

ObjectNode* ObjectRootCreate(uint8_t recordKind, void* record) {
  auto* node = static_cast<ObjectNode*>(std::calloc(1, sizeof(ObjectNode)));
  if (node == nullptr) {
    ReportError(kErrMemory, 1);
    return nullptr;
  }
  node->key = kObjectKeyFolderBit | (ObjectNameKey("", 0, false));
  node->kind = 1;
  node->recordKind = recordKind;
  node->record = record;
  return node;
}

void ObjectRecordReleaseSet(uint8_t recordKind, ObjectRecordReleaseFn fn) {
  if (recordKind < kObjectRecordKindCount) gRecordRelease[recordKind] = fn;
}

int ObjectNodeRefHolderAdd(ObjectNodeRefDropFn fn) {
  for (ObjectNodeRefDropFn& slot : gRefHolders) {
    if (slot == fn) return 0;
  }
  for (ObjectNodeRefDropFn& slot : gRefHolders) {
    if (slot == nullptr) {
      slot = fn;
      return 0;
    }
  }
  return -1;
}

void ObjectNodeRefHolderRemove(ObjectNodeRefDropFn fn) {
  for (ObjectNodeRefDropFn& slot : gRefHolders) {
    if (slot == fn) slot = nullptr;
  }
}

void ObjectSubtreeFree(ObjectNode* node) {
  if (node == nullptr) return;
  // Deepest first along first children; no recursion, so deep trees cannot exhaust the stack.
  while (node->firstChild != nullptr) {
    ObjectNode* n = node->firstChild;
    while (n->firstChild != nullptr) n = n->firstChild;
    // Every child of n's parent goes: its index need not follow each removal.
    IndexDrop(n->parent);
    NodeFreeOne(n);
  }
  NodeFreeOne(node);
}

void ObjectTreesReset() {
  for (ObjectTreeRecord& tree : ObjectTrees) {
    if (tree.root != nullptr) ObjectSubtreeFree(tree.root);
    tree.root = nullptr;
    tree.currentPath.clear();
  }
}
