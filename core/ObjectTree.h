// Object tree: the four named trees that hold everything scripts create.
//
// Graphics objects, script tasks, sound objects and menu items each live below a root of their
// own. A node is a plain record with sibling links, a parent, a name and a 64-bit order key;
// children are kept in ascending order of that key, a new node going after the nodes with an
// equal key. Scripts name a node by a '/'-separated path relative to the tree's current path;
// ObjectPathJoin turns such a path into an absolute one (without the root), ObjectNodeFind walks
// it. Names are compared by a 31-bit MurmurHash2 key first, with bit 31 marking folders, then byte
// for byte; names are unique only by convention, a lookup returns the first match in order.
//
// The node only knows its kind's record as a pointer and a record kind; the module that owns
// the kind registers a release function (ObjectRecordReleaseSet), so freeing a node frees its
// record whatever tree it lives in. Modules that keep pointers to nodes (window roots, the
// message-window binding, the capture object) register a reference holder that is told about
// every node before it is freed and drops its pointer.
//
// A folder with many children keeps an index beside its child list: a hash of the name keys and,
// once a child goes anywhere but the end, the children in order as sorted blocks, so that lookups
// and insertions stay fast in folders of thousands of objects. The list stays the truth (the
// compositor walks it); the index always answers what the walk of the list would answer, and is
// dropped if memory runs short.
//
// Paths and current paths are std::string, unbounded. All scanning is Shift-JIS aware: a lead
// byte and its trail byte are one character and never count as '/', '.', ':' or a space, and a
// NUL after a lead byte ends the text. Main thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kObjectKeyFolderBit = 0x80000000u;
constexpr int64_t kObjectOrderAppend = 999999999;  // callers without an order key of their own

// What the record pointer of a node points at.
enum ObjectRecordKind : uint8_t {
  kObjectRecordNone = 0,
  kObjectRecordLayer = 1,  // LayerImage (graphics tree)
  kObjectRecordTask = 2,   // task context (task tree)
  kObjectRecordSound = 3,  // sound record (sound tree)
  kObjectRecordMenu = 4,   // menu item (menu tree)
  kObjectRecordKindCount = 5,
};

struct ObjectChildIndex;  // lookup accelerator of a folder with many children (ObjectTree.cpp)

struct ObjectNode {
  ObjectNode* firstChild;
  ObjectNode* lastChild;
  ObjectNode* prevSibling;
  ObjectNode* nextSibling;
  ObjectNode* parent;        // null only for a root
  char* name;                // last path component, NUL-terminated, heap; null for a root
  uint32_t nameLength;       // bytes of the name without the NUL
  uint32_t key;              // bit 31 = folder, bits 0..30 = name hash
  uint32_t childCount;
  int64_t orderKey;
  uint8_t kind;              // 1 = folder, 0 = leaf
  uint8_t recordKind;        // ObjectRecordKind of record
  void* record;
  // Not part of the stored record: the insertion stamp that orders nodes of equal order key
  // (list order is ascending (orderKey, orderSeq)), and the folder's child index.
  uint64_t orderSeq;
  ObjectChildIndex* index;
};

// Tree indices. Each tree has a root without a name and a current path.
enum ObjectTreeId : uint8_t {
  kObjectTreeGraphics = 0,  // current path "W0"
  kObjectTreeTasks = 1,     // current path empty
  kObjectTreeSound = 2,     // current path "S0"
  kObjectTreeMenus = 3,     // current path "M0"
  kObjectTreeCount = 4,
};

struct ObjectTreeRecord {
  ObjectNode* root;
  std::string currentPath;
};
// The four trees. Written by start-up (roots) and by scripts (current paths); reset only by
// ObjectTreesReset (shutdown and tests). Capacity: four.
extern ObjectTreeRecord ObjectTrees[kObjectTreeCount];

// The name key: the low 31 bits of MurmurHash2 (seed 0) with bit 31 set for a folder.
uint32_t ObjectNameKey(const char* name, size_t length, bool folder);

// Joins a script path with a current path into out (cleared first). Returns 1 when the path
// names a folder (trailing '/'), 0 for a leaf, -1 after error kErrObjectPathSpace (a space in a
// segment of a path that holds '.', '/' or ':' while allowSpace is false).
int8_t ObjectPathJoin(std::string* out, const char* path, const char* currentPath, bool allowSpace);

// Lookup modes of ObjectNodeFind.
enum ObjectFindMode : int8_t { kObjectFindLeaf = 0, kObjectFindFolder = 1, kObjectFindAny = 2 };

// The node that a joined path names below root, or null (error kErrObjectFolderMissing when a
// folder on the way is missing; nothing reported when only the last segment is not there).
ObjectNode* ObjectNodeFind(ObjectNode* root, const std::string& joinedPath, int mode);
// The first folder child of parent with that name, or null.
ObjectNode* ObjectNodeFindChild(ObjectNode* parent, const char* name, size_t length);
// The folder that is to hold the path's last segment (root when the path has no '/'), or null
// after error kErrObjectFolderMissing.
ObjectNode* NodeFindParent(const std::string& joinedPath, ObjectNode* root);

// Appends node's children to out in no particular order: from the folder's child index when it
// has one (an array read in sequence, so a caller visiting thousands of children can fetch the
// nodes ahead instead of following the sibling list one node after the other), else from the
// list.
void ObjectNodeChildrenAppend(const ObjectNode* node, std::vector<ObjectNode*>* out);

// Links node below parent by orderKey (stored into the node) after every child whose key is not
// greater.
void NodeInsertChild(ObjectNode* parent, ObjectNode* node, int64_t orderKey);
// Removes node from its parent's children; returns the parent. The node keeps its parent
// pointer; a node that is not in the list is left alone.
ObjectNode* NodeUnlink(ObjectNode* node);
// Moves node to its place for a new key: 1, or 0 when node or its parent is null.
int NodeReorder(ObjectNode* node, int64_t orderKey);

// A new bare node (no record) at the joined path: parent by NodeFindParent, name = the last
// segment, key and kind from folder. Null after kErrPathNull, kErrMemory or
// kErrObjectFolderMissing.
ObjectNode* ObjectNodeCreate(ObjectNode* root, const char* joinedPath, bool folder,
                             int64_t orderKey);
// A new root (no name, no parent) with the given record; null after kErrMemory.
ObjectNode* ObjectRootCreate(uint8_t recordKind, void* record);

// Release functions by record kind: called with the node whose record is to be dropped; the
// function releases (or dereferences) node->record. Set by the module that owns the kind.
using ObjectRecordReleaseFn = void (*)(ObjectNode* node);
void ObjectRecordReleaseSet(uint8_t recordKind, ObjectRecordReleaseFn fn);

// Reference holders: modules that keep node pointers register a function that drops every
// pointer it holds to the given node. Called for each node before it is freed. Capacity 16.
using ObjectNodeRefDropFn = void (*)(ObjectNode* node);
int ObjectNodeRefHolderAdd(ObjectNodeRefDropFn fn);     // 0, or -1 when the table is full
void ObjectNodeRefHolderRemove(ObjectNodeRefDropFn fn);

// Frees a node: its descendants first (deepest first), then for each node the reference
// holders are told, the node unlinked, its record released, its name and the node freed.
void ObjectSubtreeFree(ObjectNode* node);

// Frees every tree and clears the current paths (shutdown, tests).
void ObjectTreesReset();
