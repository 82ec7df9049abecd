// Object tree: path joining, lookup by mode, ordered insertion, unlinking, reordering, freeing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "base/Hash.h"
#include "core/ObjectTree.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks every invariant of the subtree below node; returns the first violation or "".
std::string TreeProblem(const ObjectNode* node) {
  if (((node->key & kObjectKeyFolderBit) != 0) != (node->kind == 1)) return "key/kind disagree";
  uint32_t count = 0;
  const ObjectNode* prev = nullptr;
  for (const ObjectNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->parent != node) return "parent link";
    if (c->prevSibling != prev) return "prev link";
    if (prev != nullptr && prev->orderKey > c->orderKey) return "order";
    if (c->name != nullptr &&
        (c->key & 0x7FFFFFFFu) != (MurmurHash2(c->name, c->nameLength) & 0x7FFFFFFFu)) {
      return "name hash";
    }
    std::string sub = TreeProblem(c);
    if (!sub.empty()) return sub;
    prev = c;
    if (++count > node->childCount) return "more children than counted";
  }
  if (node->lastChild != prev) return "last child";
  if (count != node->childCount) return "child count";
  return "";
}

struct JoinCase {
  const char* path;
  const char* current;
  bool allowSpace;
  int expected;
  const char* out;
};

// Every test starts and ends with a fresh engine.
class ObjectPath : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};

TEST_F(ObjectPath, Rules) {
  const JoinCase cases[] = {
      {"a/b/", "", false, 1, "a/b"},
      {"a/b", "", false, 0, "a/b"},
      {":x", "W0", false, 0, "x"},
      {":/x", "W0", false, 0, "x"},
      {"/x", "W0", false, 0, "W0/x"},
      {":/W0/../x", "W0", false, 0, "x"},
      {"a/../x", "W0", false, 0, "W0/x"},
      {"../x", "", false, 0, "x"},
      {"../../../x", "W0", false, 0, "x"},
      {"a/b/../../c", "W0", false, 0, "W0/c"},
      {"./x", "W0", false, 0, "W0/x"},
      {"x", "W0", false, 0, "W0/x"},
      {"x", "", false, 0, "x"},
      {"a b", "W0", false, 0, "W0/a b"},  // a plain name is not checked for spaces
      {"W0/a b", "", false, -1, ""},
      {"a b/c", "", true, 0, "a b/c"},
      {"a//b", "W0", false, 0, "W0/a//b"},
      {"a//../x", "", false, 0, "a/x"},
      {":", "W0", false, 0, ""},
      {":/", "W0", false, 0, ""},
      {"a/..", "", false, 0, "a/.."},  // a final ".." is a name
      {"a/.", "", false, 0, "a/."},
      {".x", "W0", false, 0, "W0/.x"},
      {"f/", "W0", false, 1, "W0/f"},
      // Shift-JIS: the trail byte of 0x81 swallows the '/', so this is one plain name.
      {"\x81/b", "W0", false, 0, "W0/\x81/b"},
      // A kanji whose trail byte is '\' followed by a real separator.
      {"\x95\x5C/a", "W0", false, 0, "W0/\x95\x5C/a"},
      // A lead byte right before the end stands alone.
      {"ab/\x81", "W0", false, 0, "W0/ab/\x81"},
      {"\x82\xA0/..", "", false, 0, "\x82\xA0/.."},
  };
  for (const JoinCase& c : cases) {
    ErrorReportsReset();
    std::string out = "garbage";
    int8_t r = ObjectPathJoin(&out, c.path, c.current, c.allowSpace);
    EXPECT_EQ(r, c.expected) << c.path << " in " << c.current;
    EXPECT_EQ(out, c.out) << c.path << " in " << c.current;
    EXPECT_EQ(ErrorLastReport().code, c.expected < 0 ? 100242u : 0u) << c.path;
  }
}

TEST_F(ObjectPath, LongPathsAreNotBounded) {
  std::string path;
  while (path.size() < 5000) path += "ab/";
  std::string out;
  EXPECT_EQ(ObjectPathJoin(&out, path.c_str(), "W0", false), 1);
  std::string expected("W0/");
  expected.append(path, 0, path.size() - 1);
  EXPECT_EQ(out, expected);
  std::string climb(":");
  climb.append(path);
  climb.append(5000, 'z');
  EXPECT_EQ(ObjectPathJoin(&out, climb.c_str(), "", false), 0);
  EXPECT_EQ(out.size(), climb.size() - 1);
}

class ObjectTreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    root = ObjectRootCreate(kObjectRecordNone, nullptr);
    ObjectTrees[kObjectTreeTasks].root = root;
  }
  void TearDown() override { TestEngineReset(); }
  ObjectNode* Make(const char* path, bool folder, int64_t key) {
    ObjectNode* n = ObjectNodeCreate(root, path, folder, key);
    EXPECT_NE(n, nullptr) << path;
    return n;
  }
  ObjectNode* root = nullptr;
};

TEST_F(ObjectTreeFixture, LookupModesSeparateFolderAndLeafOfOneName) {
  ObjectNode* folder = Make("x", true, 5);
  ObjectNode* leaf = Make("x", false, 1);  // goes first in order
  Make("x/inner", false, 0);
  EXPECT_EQ(ObjectNodeFind(root, "x", kObjectFindLeaf), leaf);
  EXPECT_EQ(ObjectNodeFind(root, "x", kObjectFindFolder), folder);
  EXPECT_EQ(ObjectNodeFind(root, "x", kObjectFindAny), leaf);
  NodeReorder(folder, 0);
  EXPECT_EQ(ObjectNodeFind(root, "x", kObjectFindAny), folder);
  EXPECT_NE(ObjectNodeFind(root, "x/inner", kObjectFindLeaf), nullptr);
  EXPECT_EQ(ObjectNodeFind(root, "x/other", kObjectFindLeaf), nullptr);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(TreeProblem(root), "");

  // A missing folder on the way is reported with its name; so is the empty name of "a//b".
  ErrorTextTable.count = 1;
  ErrorTextTable.codes[0] = 100230;
  ErrorTextTable.texts[0] = "missing folder %s";
  EXPECT_EQ(ObjectNodeFind(root, "nope/inner", kObjectFindLeaf), nullptr);
  EXPECT_EQ(ErrorLastReport().code, 100230u);
  EXPECT_EQ(ErrorLastReport().text, "missing folder nope");
  ErrorTextTable.count = 0;
  ErrorReportsReset();
  EXPECT_EQ(ObjectNodeFind(root, "x//inner", kObjectFindLeaf), nullptr);
  EXPECT_EQ(ErrorLastReport().code, 100230u);
  EXPECT_EQ(ObjectNodeCreate(root, "nope/y", false, 0), nullptr);
  ErrorReportsReset();
  EXPECT_EQ(ObjectNodeCreate(root, nullptr, false, 0), nullptr);
  EXPECT_EQ(ErrorLastReport().code, 900020u);
  EXPECT_EQ(NodeFindParent("x/inner", root), folder);
  EXPECT_EQ(NodeFindParent("top", root), root);
}

TEST_F(ObjectTreeFixture, InsertReorderUnlinkKeepOrderAndLinks) {
  // A model of the child list: (key, insertion number), stable by key.
  struct Entry {
    int64_t key;
    ObjectNode* node;
  };
  std::vector<Entry> model;
  std::mt19937 rng(12345);
  const int64_t keys[] = {-5, -1, 0, 1, 1, 7, 999999999, INT64_MIN, INT64_MAX};
  auto pickKey = [&] { return keys[rng() % (sizeof keys / sizeof keys[0])]; };
  auto placeInModel = [&](ObjectNode* n, int64_t key) {
    auto at = std::upper_bound(model.begin(), model.end(), key,
                               [](int64_t k, const Entry& e) { return k < e.key; });
    model.insert(at, Entry{key, n});
  };
  auto check = [&](int step) {
    ASSERT_EQ(TreeProblem(root), "") << "step " << step;
    ASSERT_EQ(root->childCount, model.size());
    const ObjectNode* c = root->firstChild;
    for (const Entry& e : model) {
      ASSERT_EQ(c, e.node) << "step " << step;
      c = c->nextSibling;
    }
    // Every lookup answers the first match of the model's order.
    for (int i = 0; i < 13; ++i) {
      std::string name("n");
      name += std::to_string(i);
      for (int mode = 0; mode < 3; ++mode) {
        ObjectNode* expected = nullptr;
        for (const Entry& e : model) {
          if (name == e.node->name && (mode == 2 || e.node->kind == mode)) {
            expected = e.node;
            break;
          }
        }
        ASSERT_EQ(ObjectNodeFind(root, name, mode), expected) << "step " << step << " " << name;
      }
    }
  };
  for (int step = 0; step < 400; ++step) {
    unsigned action = rng() % 4;
    if (action <= 1 || model.empty()) {
      int64_t key = pickKey();
      // Names repeat, so lookups must find the first of several in order.
      std::string name("n");
      name += std::to_string(step % 13);
      ObjectNode* n = Make(name.c_str(), step % 3 == 0, key);
      placeInModel(n, key);
    } else if (action == 2) {
      size_t i = rng() % model.size();
      ObjectNode* n = model[i].node;
      int64_t key = pickKey();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_EQ(NodeReorder(n, key), 1);
      placeInModel(n, key);
    } else {
      size_t i = rng() % model.size();
      ObjectNode* n = model[i].node;
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      ObjectSubtreeFree(n);
    }
    check(step);
  }
  // Unlinking a node twice leaves the list as it was.
  ObjectNode* first = root->firstChild;
  ASSERT_NE(first, nullptr);
  NodeUnlink(first);
  uint32_t count = root->childCount;
  NodeUnlink(first);
  EXPECT_EQ(root->childCount, count);
  NodeInsertChild(root, first, 0);
  EXPECT_EQ(TreeProblem(root), "");
  ObjectNode orphan{};
  EXPECT_EQ(NodeReorder(&orphan, 3), 0);
  EXPECT_EQ(NodeReorder(nullptr, 3), 0);
}

// A folder of thousands of children: first filled in ascending order (the index without its
// order part), then random insertions before the end, reorders and frees (the order part made
// from the list, the name table growing, removals leaving tombstones that later insertions
// reuse). Order and every lookup must stay those of the list.
TEST_F(ObjectTreeFixture, LargeFolderIndexAnswersAsTheList) {
  std::mt19937 rng(777);
  std::vector<ObjectNode*> alive;
  auto name = [](int i) {
    std::string n("k");
    n += std::to_string(i % 600);  // names repeat: lookups pick the first in order
    return n;
  };
  auto lookupsAgree = [&](int step) {
    for (int probe = 0; probe < 40; ++probe) {
      const std::string n = name(int(rng() % 700));
      for (int mode = 0; mode < 3; ++mode) {
        const ObjectNode* expected = nullptr;
        for (const ObjectNode* c = root->firstChild; c != nullptr && !expected; c = c->nextSibling)
          if (n == c->name && (mode == 2 || c->kind == mode)) expected = c;
        ASSERT_EQ(ObjectNodeFind(root, n, mode), expected) << "step " << step << " " << n;
      }
    }
  };
  int made = 0;
  for (; made < 2000; ++made) alive.push_back(Make(name(made).c_str(), made % 5 == 0, made));
  ASSERT_EQ(TreeProblem(root), "");
  lookupsAgree(-1);
  for (int step = 0; step < 3000; ++step) {
    const unsigned action = rng() % 3;
    if (action == 0 || alive.empty()) {
      alive.push_back(Make(name(made).c_str(), made % 5 == 0, int64_t(rng() % 3000) - 500));
      ++made;
    } else if (action == 1) {
      EXPECT_EQ(NodeReorder(alive[rng() % alive.size()], int64_t(rng() % 3000) - 500), 1);
    } else {
      const size_t i = rng() % alive.size();
      ObjectSubtreeFree(alive[i]);
      alive.erase(alive.begin() + std::ptrdiff_t(i));
    }
    if (step % 250 == 0) {
      ASSERT_EQ(TreeProblem(root), "") << "step " << step;
      lookupsAgree(step);
    }
  }
  ASSERT_EQ(TreeProblem(root), "");
  EXPECT_EQ(root->childCount, alive.size());
  lookupsAgree(3000);
  // Nearly empty, then full again: whole runs of the order index empty out and refill.
  std::shuffle(alive.begin(), alive.end(), rng);
  while (alive.size() > 5) {
    ObjectSubtreeFree(alive.back());
    alive.pop_back();
  }
  ASSERT_EQ(TreeProblem(root), "");
  for (int i = 0; i < 1500; ++i, ++made)
    alive.push_back(Make(name(made).c_str(), made % 5 == 0, int64_t(rng() % 3000) - 500));
  ASSERT_EQ(TreeProblem(root), "");
  EXPECT_EQ(root->childCount, alive.size());
  lookupsAgree(4500);
}

ObjectNode* gHeld[3];
int gTaskReleases = 0;
void HolderDrop(ObjectNode* node) {
  for (ObjectNode*& p : gHeld) {
    if (p == node) p = nullptr;
  }
}
void TaskRelease(ObjectNode* node) {
  ++gTaskReleases;
  delete static_cast<int*>(node->record);
  node->record = nullptr;
}

TEST_F(ObjectTreeFixture, FreeingTellsHoldersAndReleasesRecordsDeepestFirst) {
  ObjectRecordReleaseSet(kObjectRecordTask, TaskRelease);
  ASSERT_EQ(ObjectNodeRefHolderAdd(HolderDrop), 0);
  ObjectNode* a = Make("a", true, 0);
  ObjectNode* b = Make("a/b", true, 0);
  ObjectNode* c = Make("a/b/c", false, 0);
  ObjectNode* keep = Make("keep", false, 0);
  for (ObjectNode* n : {a, b, c}) {
    n->recordKind = kObjectRecordTask;
    n->record = new int(1);
  }
  gHeld[0] = b;
  gHeld[1] = c;
  gHeld[2] = keep;
  gTaskReleases = 0;
  ObjectSubtreeFree(a);
  EXPECT_EQ(gTaskReleases, 3);
  EXPECT_EQ(gHeld[0], nullptr);
  EXPECT_EQ(gHeld[1], nullptr);
  EXPECT_EQ(gHeld[2], keep);
  EXPECT_EQ(root->childCount, 1u);
  EXPECT_EQ(TreeProblem(root), "");

  // A deep chain frees without recursion.
  std::string path = "d";
  Make(path.c_str(), true, 0);
  for (int i = 0; i < 5000; ++i) {
    path += "/d";
    ObjectNodeCreate(root, path.c_str(), true, 0);
  }
  ObjectSubtreeFree(ObjectNodeFind(root, "d", kObjectFindFolder));
  EXPECT_EQ(root->childCount, 1u);
  ObjectNodeRefHolderRemove(HolderDrop);
  ObjectRecordReleaseSet(kObjectRecordTask, nullptr);
}

}  // namespace
