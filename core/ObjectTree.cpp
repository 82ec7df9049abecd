// Object tree: nodes, path joining, lookup, ordered insertion and freeing. See ObjectTree.h.
#include "core/ObjectTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "base/Hash.h"
#include "base/Sjis.h"

ObjectTreeRecord ObjectTrees[kObjectTreeCount];

// The children by name key: open addressing over a power-of-two table of 8-byte slots, probed
// linearly from the key's low bits (the key is a hash already). A slot holds the node's address
// (user-space addresses fit in 48 bits) with the key's high 16 bits above it, so that a probe
// reads the table only and touches a node only when those bits match. 0 is an empty slot,
// kRemoved a removed child's tombstone, which insertions reuse; the table doubles (dropping its
// tombstones) before it is half full. Several children may share a key. No allocation per child.
struct ObjectKeyTable {
  static constexpr uint64_t kRemoved = 1;
  static constexpr int kTagShift = 48;
  static constexpr uint64_t kAddressMask = (uint64_t{1} << kTagShift) - 1;
  uint64_t* slots = nullptr;
  size_t size = 0;    // a power of two, or 0
  size_t used = 0;    // slots with a node
  size_t filled = 0;  // slots with a node or a tombstone

  ObjectKeyTable() = default;
  ObjectKeyTable(const ObjectKeyTable&) = delete;
  ObjectKeyTable& operator=(const ObjectKeyTable&) = delete;
  ~ObjectKeyTable() { std::free(slots); }

  static uint64_t Tag(uint32_t key) { return uint64_t{key >> 16} << kTagShift; }
  static ObjectNode* NodeOf(uint64_t slot) {
    return reinterpret_cast<ObjectNode*>(static_cast<uintptr_t>(slot & kAddressMask));
  }
  // Whether the table can hold this node (its address fits below the tag bits).
  static bool Holds(const ObjectNode* node) {
    return (reinterpret_cast<uintptr_t>(node) & ~kAddressMask) == 0;
  }

  // Throws bad_alloc when the table cannot grow or the node cannot be held.
  void Insert(uint32_t key, ObjectNode* node) {
    if (!Holds(node)) throw std::bad_alloc();
    if ((filled + 1) * 2 > size) Rehash(std::max<size_t>(16, (used + 1) * 4));
    const size_t mask = size - 1;
    size_t i = key & mask;
    while (slots[i] > kRemoved) i = (i + 1) & mask;
    if (slots[i] == 0) ++filled;
    slots[i] = Tag(key) | reinterpret_cast<uintptr_t>(node);
    ++used;
  }
  void Remove(uint32_t key, const ObjectNode* node) {
    if (size == 0) return;
    const uint64_t want = Tag(key) | reinterpret_cast<uintptr_t>(node);
    for (size_t i = key & (size - 1);; i = (i + 1) & (size - 1)) {
      if (slots[i] == 0) return;
      if (slots[i] == want) {
        slots[i] = kRemoved;
        --used;
        return;
      }
    }
  }
  // Calls fn for every child with the key.
  template <class Fn>
  void ForEach(uint32_t key, Fn&& fn) const {
    if (size == 0) return;
    const uint64_t tag = Tag(key);
    for (size_t i = key & (size - 1);; i = (i + 1) & (size - 1)) {
      const uint64_t s = slots[i];
      if (s == 0) return;
      if (s > kRemoved && (s & ~kAddressMask) == tag && NodeOf(s)->key == key) fn(NodeOf(s));
    }
  }
  void Rehash(size_t want) {
    size_t n = 16;
    while (n < want) n *= 2;
    auto* fresh = static_cast<uint64_t*>(std::calloc(n, sizeof(uint64_t)));
    if (fresh == nullptr) throw std::bad_alloc();
    for (size_t j = 0; j < size; ++j) {
      const uint64_t s = slots[j];
      if (s <= kRemoved) continue;
      size_t i = NodeOf(s)->key & (n - 1);
      while (fresh[i] != 0) i = (i + 1) & (n - 1);
      fresh[i] = s;
    }
    std::free(slots);
    slots = fresh;
    size = n;
    filled = used;
  }
};

// The children in list order as sorted blocks: each block holds up to kOrderBlockMax children
// ascending by (order key, insertion stamp), keys and nodes in arrays of their own so that a
// search reads keys only; the blocks follow each other in list order and lastKeys repeats each
// block's last key, so that a search bisects the blocks, then one block, without branches to
// mispredict. An insertion moves at most one block's entries; a full block splits in two.
// Removal finds a node by its key, then its stamp among equal keys.
struct ObjectOrderBlocks {
  static constexpr uint32_t kOrderBlockMax = 128;
  struct Block {
    uint32_t count;
    int64_t keys[kOrderBlockMax];
    ObjectNode* nodes[kOrderBlockMax];
  };
  struct Position {
    size_t block;
    size_t entry;
  };
  std::vector<Block*> blocks;
  std::vector<int64_t> lastKeys;

  ObjectOrderBlocks() = default;
  ObjectOrderBlocks(const ObjectOrderBlocks&) = delete;
  ObjectOrderBlocks& operator=(const ObjectOrderBlocks&) = delete;
  ~ObjectOrderBlocks() {
    for (Block* b : blocks) delete b;
  }

  // Index of the first of keys[0..n) greater than key (n when none).
  static size_t UpperIndex(const int64_t* keys, size_t n, int64_t key) {
    if (n == 0) return 0;
    const int64_t* base = keys;
    while (n > 1) {
      const size_t half = n / 2;
      base = base[half] <= key ? base + half : base;
      n -= half;
    }
    return static_cast<size_t>(base - keys) + (*base <= key ? 1 : 0);
  }
  // The first child after every child whose key is not greater than key (past the last block
  // when none).
  Position UpperBound(int64_t key) const {
    const size_t b = UpperIndex(lastKeys.data(), lastKeys.size(), key);
    if (b == blocks.size()) return {b, 0};
    return {b, UpperIndex(blocks[b]->keys, blocks[b]->count, key)};
  }
  ObjectNode* At(Position p) const {
    return p.block < blocks.size() ? blocks[p.block]->nodes[p.entry] : nullptr;
  }
  // Puts the node at p (past the last block: at the end). May throw bad_alloc.
  void Insert(Position p, ObjectNode* node) {
    if (p.block == blocks.size()) {
      if (blocks.empty() || blocks.back()->count >= kOrderBlockMax) {
        // Room in both arrays first, so that the new block is never lost to a failed push.
        lastKeys.reserve(blocks.size() + 1);
        blocks.reserve(blocks.size() + 1);
        blocks.push_back(new Block);
        blocks.back()->count = 0;
        lastKeys.push_back(node->orderKey);
      }
      p = {blocks.size() - 1, blocks.back()->count};
    }
    if (blocks[p.block]->count >= kOrderBlockMax) {
      // Split the full block in two halves, then insert into the half that holds p.
      Block* lower = blocks[p.block];
      lastKeys.reserve(blocks.size() + 1);
      blocks.reserve(blocks.size() + 1);
      auto* upper = new Block;
      const uint32_t half = lower->count / 2;
      upper->count = lower->count - half;
      std::memcpy(upper->keys, lower->keys + half, upper->count * sizeof(int64_t));
      std::memcpy(upper->nodes, lower->nodes + half, upper->count * sizeof(ObjectNode*));
      lower->count = half;
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(p.block) + 1, upper);
      lastKeys.insert(lastKeys.begin() + static_cast<std::ptrdiff_t>(p.block),
                      lower->keys[half - 1]);
      if (p.entry > half) p = {p.block + 1, p.entry - half};
    }
    Block* b = blocks[p.block];
    const size_t tail = b->count - p.entry;
    std::memmove(b->keys + p.entry + 1, b->keys + p.entry, tail * sizeof(int64_t));
    std::memmove(b->nodes + p.entry + 1, b->nodes + p.entry, tail * sizeof(ObjectNode*));
    b->keys[p.entry] = node->orderKey;
    b->nodes[p.entry] = node;
    b->count++;
    lastKeys[p.block] = b->keys[b->count - 1];
  }
  void Remove(const ObjectNode* node) {
    const int64_t key = node->orderKey;
    const uint64_t seq = node->orderSeq;
    // The first of count entries (at(m) gives an entry's key and node) that does not stand
    // before the node; a stamp is read only where the keys tie.
    auto firstNotBefore = [key, seq](size_t count, auto at) {
      size_t lo = 0, hi = count;
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const auto [k, n] = at(mid);
        if (k < key || (k == key && n->orderSeq < seq))
          lo = mid + 1;
        else
          hi = mid;
      }
      return lo;
    };
    using Entry = std::pair<int64_t, const ObjectNode*>;
    const size_t lo = firstNotBefore(blocks.size(), [this](size_t m) {
      return Entry{lastKeys[m], blocks[m]->nodes[blocks[m]->count - 1]};
    });
    if (lo == blocks.size()) return;
    Block* b = blocks[lo];
    const size_t i =
        firstNotBefore(b->count, [b](size_t m) { return Entry{b->keys[m], b->nodes[m]}; });
    if (i == b->count || b->nodes[i] != node) return;
    const size_t tail = b->count - i - 1;
    std::memmove(b->keys + i, b->keys + i + 1, tail * sizeof(int64_t));
    std::memmove(b->nodes + i, b->nodes + i + 1, tail * sizeof(ObjectNode*));
    if (--b->count == 0) {
      delete b;
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(lo));
      lastKeys.erase(lastKeys.begin() + static_cast<std::ptrdiff_t>(lo));
    } else {
      lastKeys[lo] = b->keys[b->count - 1];
    }
  }
};

// byOrder is made when a child first goes anywhere but the end of the list (children created in
// ascending order never need it).
struct ObjectChildIndex {
  ObjectKeyTable byKey;
  bool ordered = false;  // byOrder holds every child
  ObjectOrderBlocks byOrder;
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

using OrderPosition = ObjectOrderBlocks::Position;

// Adds a linked child to its parent's index; at is the position of the child it stands before
// (past the last block for the last child).
void IndexAdd(ObjectNode* parent, ObjectNode* node, OrderPosition at) {
  try {
    parent->index->byKey.Insert(node->key, node);
    if (parent->index->ordered) parent->index->byOrder.Insert(at, node);
  } catch (...) {
    IndexDrop(parent);  // short of memory: lookups walk the list again
  }
}

void IndexRemove(ObjectNode* parent, ObjectNode* node) {
  ObjectChildIndex* index = parent->index;
  if (index->ordered) index->byOrder.Remove(node);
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
      index->byOrder.Insert({index->byOrder.blocks.size(), 0}, c);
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
  OrderPosition at{};
  if (parent->index != nullptr) at = {parent->index->byOrder.blocks.size(), 0};
  // Appending is the common case (ascending keys, 999999999): no search when the node goes after
  // the last child anyway. Otherwise the first child with a greater key.
  if (parent->lastChild != nullptr && parent->lastChild->orderKey > orderKey) {
    if (parent->index != nullptr && IndexOrderBuild(parent)) {
      at = parent->index->byOrder.UpperBound(orderKey);
      before = parent->index->byOrder.At(at);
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
    IndexAdd(parent, node, at);
  } else if (parent->childCount >= kIndexThreshold) {
    IndexBuild(parent);
  }
}

void ObjectNodeChildrenAppend(const ObjectNode* node, std::vector<ObjectNode*>* out) {
  if (node == nullptr) return;
  const ObjectChildIndex* index = node->index;
  if (index != nullptr && index->byKey.used == node->childCount) {
    const ObjectKeyTable& t = index->byKey;
    out->reserve(out->size() + t.used);
    for (size_t i = 0; i < t.size; ++i)
      if (t.slots[i] > ObjectKeyTable::kRemoved) out->push_back(ObjectKeyTable::NodeOf(t.slots[i]));
    return;
  }
  for (ObjectNode* c = node->firstChild; c != nullptr; c = c->nextSibling) out->push_back(c);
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
