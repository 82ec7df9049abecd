// vtemote: builds an E-mote character file from its text description and PNG parts.
//
//   vtemote DESCRIPTION.json OUT.psb
//
// The description (docs/emote-format.md) names its PNG files relative to its own folder. A bad
// description or part prints what is wrong and where, and nothing is written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "emote/EmoteDescription.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vtemote DESCRIPTION.json OUT.psb\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "vtemote: cannot read %s\n", in.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t slash = in.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : in.substr(0, slash);
  VtEmoteCharacter c;
  std::string error;
  if (!VtEmoteFromJson(text, folder, &c, &error)) {
    std::fprintf(stderr, "vtemote: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = VtEmoteWrite(c);
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!o.good()) {
    std::fprintf(stderr, "vtemote: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
