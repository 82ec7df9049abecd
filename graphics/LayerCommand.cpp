// The graphics commands below their argument decoding: create-and-set, delete, query and
// frame-bank drop. Each takes the decoded keywords as plain values (LayerCmdArgs), so the script
// handlers only decode and call.
//
// Create-and-set acts in a fixed order: name and lookup, order key, creation, then the
// properties; a change that the compositor must see (reorder, load, position, drawn values)
// ends with the scene-changed flag and the object's area marked dirty.
#include <cstdlib>
#include <string>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageLoad.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"

namespace {

bool Given(const LayerCmdArgs& a, int k) { return a.given[k] != 0; }

// name + "." + the number in decimal.
void AppendNumber(std::string* name, int64_t number) {
  name->push_back('.');
  name->append(std::to_string(number));
}
const char* Text(const LayerCmdArgs& a, int k) {
  return (Given(a, k) && a.text[k] != nullptr) ? a.text[k] : "";
}

// Keyword 0's text, with keyword 1's number appended as "." and its decimal digits, joined with
// the graphics current path. The answer is the join result (keyword 1 makes the path a leaf).
int JoinObjectName(const LayerCmdArgs& a, int nameKeyword, int numberKeyword, std::string* out) {
  std::string name = Text(a, nameKeyword);
  const bool numbered = numberKeyword >= 0 && Given(a, numberKeyword);
  if (numbered) AppendNumber(&name, a.num[numberKeyword]);
  int r = ObjectPathJoin(out, name.c_str(), ObjectTrees[kObjectTreeGraphics].currentPath.c_str(),
                         false);
  if (r >= 0 && numbered) r = kObjectFindLeaf;
  return r;
}

// The object a joined path names in the graphics tree, or null (kErrObjectFolderMissing when a
// folder on the way is missing; *pathBroken tells that case apart).
ObjectNode* FindObject(const std::string& joined, int mode, bool* pathBroken) {
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  *pathBroken = false;
  if (root == nullptr) return nullptr;
  if (NodeFindParent(joined, root) == nullptr) {
    *pathBroken = true;
    return nullptr;
  }
  return ObjectNodeFind(root, joined, mode);
}

// The object keywords 0 and 1 name: joined path, lookup mode (forced when forceMode >= 0) and
// the node. False after a join error; broken after a missing folder on the way.
struct CmdTarget {
  std::string joined;
  int mode = 0;
  bool broken = false;
  ObjectNode* node = nullptr;
};
bool ResolveTarget(const LayerCmdArgs& a, int forceMode, CmdTarget* t) {
  t->mode = JoinObjectName(a, kLsName, kLsNumber, &t->joined);
  if (t->mode < 0) return false;
  if (forceMode >= 0) t->mode = forceMode;
  t->node = FindObject(t->joined, t->mode, &t->broken);
  return true;
}

// A text keyword naming another object, looked up as a leaf.
ObjectNode* FindOtherLeaf(const char* path, std::string* joined) {
  if (ObjectPathJoin(joined, path, ObjectTrees[kObjectTreeGraphics].currentPath.c_str(), false) <
      0) {
    return nullptr;
  }
  bool broken = false;
  return FindObject(*joined, kObjectFindLeaf, &broken);
}

// Loads the file of keyword 33 into the record: an empty name gives the 1x1 blank image.
int LoadFile(ObjectNode* node, LayerImage* m, const char* fileName) {
  LayerDirtyRectPropagate(node);
  m->dataFileName.clear();
  if (*fileName == '\0') return LayerLoadBlank(m);
  std::string name = fileName;
  StrLowerSjis(name.data());
  SjisSlashToBackslash(name.data());
  if (LayerHooks.loadImage == nullptr || LayerHooks.loadImage(node, m, name.c_str()) != 0) {
    QuitRequestSet();
    return -1;
  }
  return 0;
}

// Create-and-set, steps after the object exists: every property keyword in its order.
int ApplyProperties(const LayerCmdArgs& a, const LayerCmdContext& ctx, ObjectNode* node,
                    bool created, bool changed) {
  LayerImage* m = LayerOf(node);
  const bool folder = node->kind == 1;
  auto set = [&](int k) -> int {
    if (!Given(a, k)) return 0;
    int r = LayerPropSet(node, k, a.op[k], a.num[k]);
    if (r > 0) changed = true;
    return r;
  };

  if (set(kLsSaturation) < 0) return -1;
  if (Given(a, kLsFile)) {
    if (folder) {
      ReportScriptErrorF(kErrArgFolderSource, 1, ctx.commandName);
      return -1;
    }
    if (m == nullptr) return 0;
    if (LoadFile(node, m, Text(a, kLsFile)) != 0) return -1;
    changed = true;
  }
  if (Given(a, kLsMask) && *Text(a, kLsMask) != '\0') {
    std::string joined;
    ObjectNode* maskNode = FindOtherLeaf(Text(a, kLsMask), &joined);
    if (maskNode != nullptr && LayerOf(maskNode) != nullptr &&
        LayerMaskApply(node, LayerOf(maskNode)) != 0) {
      return -1;
    }
  }
  if (Given(a, kLsRuleMask)) {
    std::string path = Text(a, kLsRuleMask);
    if (Given(a, kLsRuleMaskNumber)) AppendNumber(&path, a.num[kLsRuleMaskNumber]);
    LayerPropSetText(node, kLsRuleMask, path.c_str());
  }
  set(kLsShown);
  set(kLsOpacity);
  for (int k : {kLsX, kLsXHundredths, kLsY, kLsYHundredths}) set(k);

  const bool sized = Given(a, kLsWidth) || Given(a, kLsHeight);
  if (sized && m != nullptr && folder && !created) {
    int64_t w = Given(a, kLsWidth) ? a.num[kLsWidth] : m->width;
    int64_t h = Given(a, kLsHeight) ? a.num[kLsHeight] : m->height;
    if (LayerFolderResize(node, w, h) != 0) return -1;
  } else if (sized && m != nullptr && !folder) {
    if (!Given(a, kLsFile)) {
      ReportScriptErrorF(kErrObjectSizeNoFile, 1, ctx.commandName);
      return -1;
    }
    if (!Given(a, kLsWidth) || !Given(a, kLsHeight)) {
      ReportScriptErrorF(kErrObjectSizePair, 1, ctx.commandName);
      return -1;
    }
    if (LayerLeafResize(node, a.num[kLsWidth], a.num[kLsHeight]) != 0) return -1;
  }

  for (int k : {kLsRuleProgress, kLsRuleSoftness, kLsBlendMode, kLsTextures, kLsCapture,
                kLsScaleX, kLsScaleY, kLsRotation1, kLsRotation2, kLsRotation3, kLsCentreX,
                kLsCentreY, kLsEmote1, kLsEmote2, kLsEmote3, kLsEmoteColour, kLsByteValue}) {
    if (set(k) < 0) return -1;
  }
  if (Given(a, kLsCrossFadePath) && LayerPropSetText(node, kLsCrossFadePath,
                                                     Text(a, kLsCrossFadePath)) > 0) {
    changed = true;
  }
  for (int k : {kLsCrossFadeLevel, kLsFlag, kLsD3dDraw, kLsUserA, kLsUserB}) set(k);

  if (changed) {
    LayerRenderFlags.sceneChanged = 1;
    LayerDirtyRectPropagate(node);
  }
  return 0;
}

}  // namespace

int LayerCmdSetObject(const LayerCmdArgs& a, const LayerCmdContext& ctx) {
  CmdTarget t;
  if (!ResolveTarget(a, -1, &t) || t.broken) return -1;
  const std::string& joined = t.joined;
  const int mode = t.mode;
  ObjectNode* node = t.node;
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  if (root == nullptr) return -1;

  bool changed = false;
  int64_t key = Given(a, kLsNumber) ? a.num[kLsNumber] : -1;
  if (Given(a, kLsOrder)) {
    key = Int64ApplyOpMin(a.op[kLsOrder], node != nullptr ? node->orderKey : 1, a.num[kLsOrder], 1);
    if (node != nullptr) {
      NodeReorder(node, key);
      changed = true;
    }
  }

  bool created = false;
  if (node == nullptr && mode == kObjectFindFolder) {
    if (Given(a, kLsFile) || Given(a, kLsShareFrom)) {
      ReportScriptErrorF(kErrArgFolderSource, 1, ctx.commandName);
      return -1;
    }
    if (!Given(a, kLsWidth) || !Given(a, kLsHeight) || key == -1) return 0;
    node = LayerFolderCreate(joined.c_str(), a.num[kLsWidth], a.num[kLsHeight], key);
    if (node == nullptr) return -1;
    created = true;
  } else if (node == nullptr) {
    const bool share = Given(a, kLsShareFrom) && *Text(a, kLsShareFrom) != '\0';
    if (!Given(a, kLsFile) && !Given(a, kLsShareFrom)) {
      if (!ctx.reportMissingLeaf) return 0;
      ReportScriptErrorF(kErrArgObjectNoSource, 1, ctx.commandName, joined);
      return -1;
    }
    if (key == -1) {
      ReportScriptErrorF(kErrObjectNumberMissing, 1, ctx.commandName);
      return -1;
    }
    // The object to share from is found before anything is created.
    LayerImage* source = nullptr;
    if (!Given(a, kLsFile) && share) {
      std::string otherPath;
      ObjectNode* other = FindOtherLeaf(Text(a, kLsShareFrom), &otherPath);
      if (other == nullptr) {
        ReportScriptErrorF(kErrArgObjectMissing, 1, ctx.commandName, otherPath);
        return -1;
      }
      source = LayerOf(other);
    }
    node = ObjectNodeCreate(root, joined.c_str(), false, key);
    if (node == nullptr) return -1;
    if (Given(a, kLsFile)) {
      if (LayerImageAttach(node) == nullptr) return -1;
    } else if (source != nullptr) {
      // The new node shows an image at once: its area is drawn like a load's.
      LayerImageShare(node, source);
      changed = true;
    }
    created = true;
  }
  return ApplyProperties(a, ctx, node, created, changed);
}

int LayerCmdDelete(const LayerCmdArgs& a, const LayerCmdContext& ctx) {
  CmdTarget t;
  if (!ResolveTarget(a, -1, &t)) return -1;
  ObjectNode* node = t.node;
  if (node == nullptr || LayerOf(node) == nullptr) return 0;
  LayerDirtyRectPropagate(node);
  if (node->kind == 1) {
    LayerSubtreeFree(node);
  } else {
    LayerNodeFree(node);
  }
  return 0;
}

int LayerCmdQuery(const LayerCmdArgs& a, const LayerCmdContext& ctx, LayerQueryAnswer* answer) {
  *answer = LayerQueryAnswer{};
  CmdTarget t;
  if (!ResolveTarget(a, -1, &t)) return -1;
  ObjectNode* node = t.node;
  const LayerImage* m = LayerOf(node);
  if (m == nullptr) return 0;
  answer->kind = LayerQueryAnswer::kNumber;
  static const int kOrder[] = {kLgExists, kLgShown, kLgOpacity, kLgProgress, kLgRuleMask,
                               kLgSoftness, kLgX, kLgY, kLgOrder, kLgBlendMode, kLgWidth,
                               kLgHeight, kLgXHundredths, kLgYHundredths, kLgScaleX, kLgScaleY,
                               kLgEmote1, kLgEmote2, kLgEmote3, kLgKind, kLgWindowColour,
                               kLgWindowAlpha, kLgWindowPixel, kLgOwnColour, kLgAlphaBounds,
                               kLgUserA, kLgUserB};
  for (int k : kOrder) {
    if (!Given(a, k)) continue;
    switch (k) {
      case kLgRuleMask:
        answer->kind = LayerQueryAnswer::kText;
        answer->text = m->ruleMaskPath;
        return 0;
      case kLgWindowColour:
      case kLgWindowAlpha:
      case kLgWindowPixel: {
        const int window = static_cast<int>(a.num[k] < 0 ? 0 : (a.num[k] > 3 ? 3 : a.num[k]));
        int64_t w = 0, h = 0, cx = 0, cy = 0;
        int64_t pixel = -1;
        if (ctx.windowInfo != nullptr && ctx.windowInfo(window, &w, &h, &cx, &cy)) {
          if (Given(a, kLgPointX)) cx = a.num[kLgPointX];
          if (Given(a, kLgPointY)) cy = a.num[kLgPointY];
          pixel = LayerPixelAtWindowPoint(node, w, h, cx, cy);
        }
        if (pixel >= 0 && k == kLgWindowColour) pixel &= 0xFFFFFF;
        if (pixel >= 0 && k == kLgWindowAlpha) pixel >>= 24;
        answer->number = pixel;
        return 0;
      }
      case kLgOwnColour: {
        if (!Given(a, kLgPointX) || !Given(a, kLgPointY)) {
          const int missing = Given(a, kLgPointX) ? kLgPointY : kLgPointX;
          ReportScriptErrorF(kErrArgPointMissing, 1, ctx.commandName,
                             ctx.keywordName != nullptr ? ctx.keywordName(missing) : "");
          answer->kind = LayerQueryAnswer::kNone;
          return -1;
        }
        int64_t pixel = LayerPixelAt(m, a.num[kLgPointX], a.num[kLgPointY]);
        answer->number = pixel >= 0 ? (pixel & 0xFFFFFF) : -1;
        return 0;
      }
      case kLgAlphaBounds:
        answer->number = LayerAlphaBounds(m, Given(a, kLgPointX) ? a.num[kLgPointX] : 0);
        return 0;
      default:
        answer->number = LayerPropGet(node, k);
        return 0;
    }
  }
  answer->number = 0;
  return 0;
}

int LayerCmdAuxDrop(const LayerCmdArgs& a, const LayerCmdContext& ctx) {
  if (!Given(a, kLsName)) return 0;  // no object named: nothing to drop
  ObjectNode* node = LayerCmdNamedLeaf(a, ctx);
  if (node == nullptr) return -1;
  LayerAuxFree(LayerOf(node));
  return 0;
}

ObjectNode* LayerCmdNamedLeaf(const LayerCmdArgs& a, const LayerCmdContext& ctx) {
  CmdTarget t;
  if (!ResolveTarget(a, kObjectFindLeaf, &t) || t.broken) return nullptr;
  if (t.node == nullptr) ReportScriptErrorF(kErrArgObjectMissing, 1, ctx.commandName, t.joined);
  return t.node;
}
