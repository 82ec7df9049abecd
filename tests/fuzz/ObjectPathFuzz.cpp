// Fuzzes path joining and resolution: any bytes as a path and a current path, with and without
// spaces allowed, then a lookup and a creation of the joined path in a small tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Error.h"
#include "core/ObjectTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: flags; then the current path up to the first NUL, then the path.
  const uint8_t flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = rest.find('\0');
  std::string current = cut == std::string::npos ? std::string() : rest.substr(0, cut);
  std::string path = cut == std::string::npos ? rest : rest.substr(cut + 1);
  std::string out;
  int8_t r = ObjectPathJoin(&out, path.c_str(), current.c_str(), (flags & 1) != 0);
  if (r < -1 || r > 1) __builtin_trap();
  if (r < 0 && !out.empty()) __builtin_trap();

  static ObjectNode* root = nullptr;
  if (root == nullptr) {
    root = ObjectRootCreate(kObjectRecordNone, nullptr);
    ObjectNodeCreate(root, "W0", true, 0);
    ObjectNodeCreate(root, "W0/a", true, 1);
    ObjectNodeCreate(root, "W0/a", false, 1);
  }
  if (r >= 0) {
    ObjectNodeFind(root, out, (flags >> 1) % 3);
    if (flags & 8) {
      ObjectNode* n = ObjectNodeCreate(root, out.c_str(), r == 1, static_cast<int8_t>(flags));
      if (n != nullptr && n->parent != root) ObjectSubtreeFree(n);
      else if (n != nullptr && root->childCount > 64) ObjectSubtreeFree(n);
    }
  }
  ErrorReportsReset();
  return 0;
}
