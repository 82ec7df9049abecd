// Writers of the compiled engine data files and of a game folder.
#include "tools/lib/VtBuild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/Hash.h"
#include "core/ErrorCodes.h"
#include "core/Pack.h"
#include "script/ScriptData.h"
#include "tools/lib/PackWriter.h"

namespace {

// Writes v as `bytes` little-endian bytes, dropping any higher bits.
void Put(VtBytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Each string is written followed by one zero byte, with no length prefix.
void PutText(VtBytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}
// The 16-byte header every file begins with: magic, version, count, reserved.
VtBytes Header(uint32_t count, uint32_t version = 481) {
  VtBytes out;
  Put(out, 0x004E4256u, 4);  // "VBN"
  Put(out, version, 4);
  Put(out, count, 4);
  Put(out, 0, 4);
  return out;
}

}  // namespace

// ---- error texts
// -------------------------------------------------------------------------------------

std::vector<VtErrorText> VtDefaultErrorTexts() {
  // The game's own texts for the codes the script engine reports (the fifteen built-in codes
  // need none). Arguments are bound by position.
  return {
      {kErrArgRange, "[%s] %s: value %d is outside %d..%d."},
      {kErrArgBelow, "[%s] %s: value %d is below %d."},
      {kErrArgColourOrNone, "[%s] %s: %d is not a colour or -1."},
      {kErrArgColour, "[%s] %s: %d is not a colour."},
      {kErrArgArrayTooLarge, "Too many array elements."},
      {kErrArgArrayEmpty, "An array needs at least one element."},
      {kErrArgVarMismatch, "Wrong variable type or operator."},
      {kErrArgSysValueReadOnly, "This system value cannot be assigned."},
      {kErrArgAbove, "[%s] %s: %d is above %d."},
      {kErrArgNegative, "[%s] %s: %d is negative."},
      {kErrFlowLevelMissing, "[%s] without an open level ([%s] ... [%s])."},
      {kErrTaskMissing, "[%s] task [%s] does not exist."},
      {kErrTaskSystemEnd, "[%s] the SYSTEM task cannot end."},
      {kErrFlowNestTooDeep, "[%s] nests 64 levels deep."},
      {kErrDataVersion, "The compiled data is of another version."},
      {kErrVarSubscriptRange, "Subscript beyond the array."},
      {kErrVarSubscriptCount, "Wrong number of subscripts."},
      {kErrVarUndeclared, "Variable is not declared."},
      {kErrLoopEndUnmatched, "Loop end without a loop."},
      {kErrLabelMissing, "Label [%s] not found."},
      {kErrVarTextNotNumber, "Text is not a number."},
      {kErrTypeMixed, "Text and number mixed."},
      {kErrExprMalformed, "Unknown expression operation."},
      {kErrCommandUnavailable, "Unknown command."},
      {kErrVarDefSlot, "Variable definition for a missing variable."},
      {kErrConfigCaption, "The window caption is too long."},
      {kErrConfigWindowSize, "The window size is outside 128x16 .. 8192x8192."},
      {kErrScriptListNumber, "The script list is damaged."},
  };
}

VtBytes VtErrorTableBytes(const std::vector<VtErrorText>& texts) {
  // Header with the entry count, then per entry the 32-bit code and its zero-terminated text, in
  // the order given.
  VtBytes out = Header(static_cast<uint32_t>(texts.size()));
  for (const VtErrorText& t : texts) {
    Put(out, t.code, 4);
    PutText(out, t.text);
  }
  return out;
}

// ---- command definitions
// -----------------------------------------------------------------------------

std::vector<VtKeywordDef> VtKeywords(const char* spec) {
  std::vector<VtKeywordDef> out;
  const char* p = spec;
  // Tokens are separated by one or more spaces; each is a name, optionally followed by :kind and
  // then :rangeClass.
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    std::string token(p, end);
    p = end;
    std::string name = token, kind, cls;
    // "file:t" gives name file and kind t; "preload:n:7" gives kind n and class 7; without a
    // colon, kind and class stay empty.
    size_t colon = token.find(':');
    if (colon != std::string::npos) {
      name = token.substr(0, colon);
      std::string rest = token.substr(colon + 1);
      size_t c2 = rest.find(':');
      kind = rest.substr(0, c2);
      if (c2 != std::string::npos) cls = rest.substr(c2 + 1);
    }
    VtKeywordDef k;
    // Only "t" and "r" have codes (1 and 2); any other kind, "n" included, becomes 0.
    k.kind = kind == "t" ? 1 : kind == "r" ? 2 : 0;
    // atoi gives 0 for a missing or non-numeric class.
    k.rangeClass = static_cast<uint8_t>(cls.empty() ? 0 : std::atoi(cls.c_str()));
    size_t star = name.find('*');
    if (star == std::string::npos) {
      k.name = name;
      out.push_back(k);
      continue;
    }
    // A star expands the name into numbered copies 1..n that share kind and class: "int*16" yields
    // int1..int16, while a count of 0 or a non-numeric one yields no keyword at all.
    int n = std::atoi(name.c_str() + star + 1);
    for (int i = 1; i <= n; ++i) {
      k.name = name.substr(0, star);
      k.name.append(std::to_string(i));
      out.push_back(k);
    }
  }
  return out;
}

VtCommandTable VtDefaultCommandTable() {
  // Every command's keyword list; keyword ids are positions in these lists. Lists that name only
  // their first keywords are filled up with numeric keywords "kNN" to id 99, so that every id a
  // handler may test exists; "k*100" gives 100 numeric keywords. Range classes are given where a
  // handler relies on them (colours, 0..256 and 0..512 scales, data numbers, cache numbers).
  // Slots without a command get the name "cmdNN" and no keywords.
  struct Def {
    int number;
    const char* name;
    const char* keywords;
  };
  static const Def kDefs[] = {
      {0, "decode0", "k*100"},
      {1, "lay",
       "path:t num shown opacity x y order width height k9 k10 k11 texture capture draw "
       "xh yh scalex scaley rotx roty rotz centerx centery e1 e2 e3 saturation ecolor "
       "ebyte fadepath:t fadelevel flag file:t image:t mask:t k36 progress rulepath:t "
       "rulenum softness blend k42 k43 k44 usera userb"},
      {2, "layedit",
       "path:t obj1:t obj2:t obj3:t num num1 num2 num3 k8 p1 p2 text:t x0 y0 x1 y1 "
       "width height xh k19 k20 k21 widthh heighth resize resize20 resize30 "
       "resize40 resize50 rotate k30 e29 e12 e38 paste pastescaled crossfade rule "
       "diff common trim extend e1 e19 e37 e11 e20 e2 e3 e4 e5 e6 e7 e10 e21 e22 "
       "e23 e27 fill1 fill2 fill3 e39 font drawtext e8 e9 swap1 swap2 sprite capture"},
      {3, "laydel", "path:t num"},
      {4, "layget",
       "path:t num exists shown opacity x y order k8 progress rulepath softness blend "
       "width height"},
      {5, "clipset", "set text:t"},
      {6, "clipget", "get var"},
      {7, "decode7", "k*100"},
      {8, "csv", "file:t count split var"},
      {9, "nop9", ""},
      {10, "msgbox",
       "title:t msg:t k2 k3 k4 k5 k6 k7 k8 init:t strvar numvar k12 okcancel yesno "
       "yesnocancel input maxlen defbutton icon nothing acc1:t acc2:t"},
      {11, "elseif", "cond false"},
      {12, "emote",
       "path:t num state k3 play p1 p2 p3 release f*5 k14 name:t start end ms speed "
       "names values count vars:t"},
      {13, "emoteget", "path:t num name:t var"},
      {14, "end", "restart"},
      {15, "option", "k*100"},
      {16, "decode16", "k*100"},
      {21, "file",
       "a:t b:t folder:t mkdir copy delete start startwait param:t quality obj:t "
       "objnum bmp png jpg webp preload:n:7 preloadsound:n:7"},
      {22, "fileget", "folder:t file:t image:t sound:t exists size program var"},
      {23, "flash", "file:t open x y width height value"},
      {24, "flashclose", ""},
      {25, "flashget", "playing root x y width height frame value frames var"},
      {26, "float", "var:r value:r"},
      {27, "style",
       "slot face facename:t antialias color:n:25 color2:n:25 graddir:n:8 "
       "gradmode:n:8 glyph:n:3 size:n:12 advance:n:12 bold:n:3"},
      {28, "styleget",
       "slot k1 antialias color color2 graddir gradmode glyph size advance bold "
       "k11 k12 k13 k14 k15 k16 text:t var"},
      {29, "fps", "rate skip"},
      {43, "jump", "label:t"},
      {44, "call", "label:t int*16 float*16:r text*16:t"},
      {45, "if", "cond false end"},
      {46, "else", ""},
      {47, "ifleave", "levels"},
      {48, "ifrepeat", "levels"},
      {49, "ifend", ""},
      {50, "input", "keyboard joystick cursor"},
      {51, "int", "var:r value:r"},
      {52, "nop52", ""},
      {53, "labelexists", "label:t var test"},
      {54, "let", "target value"},
      {55, "load", "file:t area data:n:16 var obj:t objnum"},
      {56, "loop", "count end:r"},
      {57, "break", "levels"},
      {58, "continue", "levels"},
      {59, "loopend", ""},
      {61, "math",
       "var x y text:t sin asin sinh cos acos cosh tan atan atan2 tanh copyf copy exp "
       "log log10 pow rand crc"},
      {62, "arraycalc", "ints floats"},
      {63, "menu", "path:t text:t order shown enabled check id"},
      {64, "menupopup", "path:t show"},
      {65, "menudel", "path:t"},
      {66, "menuget", "var path:t text exists order shown enabled check id"},
      {67, "decode67", "k*100"},
      {68, "decode68", "k*100"},
      {69, "decode69", "k*100"},
      {70, "cursor", "mode idle hide1 hide2 hide3 x y system hotx hoty image:t"},
      {71, "movie", "file:t play x y width height volume"},
      {72, "moviestop", ""},
      {73, "movieget", "playing x y width height volume file:t var"},
      {74, "decode74", "k*100"},
      {75, "nop75", ""},
      {76, "regread", "key:t value:t var"},
      {77, "return", "int*16 float*16:r text*16:t"},
      {78, "nop78", ""},
      {79, "msgend", "k*100"},
      {80, "nop80", ""},
      {81, "nop81", ""},
      {82, "nop82", ""},
      {84, "save", "file:t area data:n:16 var obj:t objnum group*12"},
      {85, "saveclear", ""},
      {86, "decode86", "k*100"},
      {87, "sound",
       "path:t enabled:n:3 file:t play pause fade start loopstart loopend loops "
       "volume:n:12 pan:n:14 speed:n:14 k13"},
      {88, "sounddel", "path:t"},
      {89, "soundget", "path:t"},
      {90, "str", "var:r value:r"},
      {91, "screen", "nosaver background width height timer*4"},
      {92, "scriptlist", "name count number emote entry var"},
      {93, "task",
       "path:t active enabled order int*10 float*10 k24 k25 k26 k27 k28 k29 k30 k31 "
       "k32 k33 label:t state:t k36 rerun"},
      {94, "taskend", "path:t"},
      {95, "taskget",
       "path:t var exists active enabled order file number line callerfile "
       "callernumber callerline value1 value2 k14 k15 ifdepth calldepth loopdepth "
       "state"},
      {96, "msgwin",
       "object:t mode key*8 delay newline page newline2 page2 click reset endline "
       "endpage endclick"},
      {97, "msgget", "k0 mode penx peny clickwait endline endpage endclick var"},
      {98, "tray", "show tip:t icon:t menu:t"},
      {99, "decode99", "k*100"},
      {100, "strcalc",
       "a b remove sub start count convert upper upper932 lower lower932 wide "
       "narrow resize insert delete reset int*4 float*4 str*4"},
      {101, "varinfo", "var result type charlen dims size*8 chars search int float text:t from"},
      {102, "wait", "frames ms"},
      {103, "window",
       "window title:t opacity shown x y zorder width height fitwidth fitheight "
       "foreground maxbox mode minimize maximize allowmax closeok closemode flash "
       "k20 root:t menu:t shape:t drag:t thick"},
      {104, "showwindow", "window"},
      {105, "windowget", "window var exists opacity shown focus title"},
      {106, "text", "text:r"},
      {107, "jpgbank", "path:t num file:t frame"},
      {108, "auxfree", "path:t num"},
      {109, "auxget", "path:t num var"},
      {110, "value", "value:r"},
      {114, "textinput", "function result v*4"},
  };
  VtCommandTable t;
  // Every slot first gets a placeholder name from its number, zero-padded to two digits (cmd05),
  // and no keywords; the definitions below overwrite the slots they name.
  t.commands.resize(kCommandSlots);
  for (int c = 0; c < kCommandSlots; ++c) {
    char name[16];
    std::snprintf(name, sizeof name, "cmd%02d", c);
    t.commands[static_cast<size_t>(c)].name = name;
  }
  for (const Def& d : kDefs) {
    VtCommandDef& c = t.commands[static_cast<size_t>(d.number)];
    c.name = d.name;
    c.keywords = VtKeywords(d.keywords);
    // Lists written as a prefix of names get numeric keywords up to id 99 after them, so that
    // every id a handler may test exists.
    if (!c.keywords.empty() && c.keywords.size() < 100 &&
        std::strstr(d.keywords, "k*") == nullptr) {
      // Example: "path:t num" parses to 2 keywords, so k2 through k99 are appended and ids 0..99
      // all exist; empty lists and lists using "k*" are left as parsed.
      for (size_t k = c.keywords.size(); k < 100; ++k) {
        VtKeywordDef kw;
        kw.name = std::to_string(k);
        kw.name.insert(kw.name.begin(), 'k');
        c.keywords.push_back(kw);
      }
    }
  }
  // Exactly 37 texts come from the C library's strerror for 0..36, so their wording depends on the
  // platform's runtime.
  t.errnoTexts.resize(37);
  for (int i = 0; i < 37; ++i) t.errnoTexts[static_cast<size_t>(i)] = std::strerror(i);
  // The input key map is the identity: every byte maps to itself.
  for (int i = 0; i < 256; ++i) t.inputKeyMap[i] = static_cast<uint8_t>(i);
  return t;
}

void VtKeywordKindSet(VtCommandTable* table, int command, int keyword, uint8_t kind) {
  // Negative numbers and keyword ids of 100 or more are ignored without any report.
  if (command < 0 || keyword < 0 || keyword >= 100) return;
  if (table->commands.size() <= static_cast<size_t>(command))
    table->commands.resize(static_cast<size_t>(command) + 1);
  VtCommandDef& c = table->commands[static_cast<size_t>(command)];
  if (c.name.empty()) c.name = "cmd" + std::to_string(command);
  // Missing keywords up to the id are filled with "k<index>" names of kind 0, so setting keyword 5
  // on a command with two keywords adds k2..k5 and then marks k5.
  while (c.keywords.size() <= static_cast<size_t>(keyword)) {
    VtKeywordDef kw;
    kw.name = "k" + std::to_string(c.keywords.size());
    c.keywords.push_back(kw);
  }
  c.keywords[static_cast<size_t>(keyword)].kind = kind;
}

void VtKeywordKindsSet(VtCommandTable* table, const std::vector<VtKeywordKind>& kinds) {
  // Entries are applied in order, so a later entry for the same keyword wins.
  for (const VtKeywordKind& k : kinds) VtKeywordKindSet(table, k.command, k.keyword, k.kind);
}

VtBytes VtCommandTableBytes(const VtCommandTable& table) {
  // Header with the slot count; per command its name, a keyword count byte and each keyword's
  // name, kind and range class; then the 37 errno texts and the 256-byte key map.
  VtBytes out = Header(static_cast<uint32_t>(table.commands.size()));
  for (const VtCommandDef& c : table.commands) {
    PutText(out, c.name);
    // The count is a single byte, so more than 255 keywords throws rather than wrapping.
    if (c.keywords.size() > 255) throw std::length_error("more than 255 keywords");
    out.push_back(static_cast<uint8_t>(c.keywords.size()));
    for (const VtKeywordDef& k : c.keywords) {
      PutText(out, k.name);
      out.push_back(k.kind);
      out.push_back(k.rangeClass);
    }
  }
  // Exactly 37 texts are always written: missing ones as empty strings, any beyond 37 dropped.
  for (size_t i = 0; i < 37; ++i)
    PutText(out, i < table.errnoTexts.size() ? table.errnoTexts[i] : "");
  out.insert(out.end(), table.inputKeyMap, table.inputKeyMap + 256);
  return out;
}

// ---- variable slots and the script list
// ----------------------------------------------------------------

VtBytes VtVariableSlotsBytes(uint32_t highest, uint32_t value, uint32_t version) {
  // The same 16 bytes as Header, except that the fourth word carries value instead of zero.
  VtBytes out;
  Put(out, 0x004E4256u, 4);
  Put(out, version, 4);
  Put(out, highest, 4);
  Put(out, value, 4);
  return out;
}

VtBytes VtScriptListBytes(const std::vector<VtScriptListEntry>& entries) {
  VtBytes out;
  Put(out, 0x004E4256u, 4);
  Put(out, 481, 4);
  // No reserved word follows the count here, unlike Header.
  Put(out, entries.size(), 4);
  for (const VtScriptListEntry& e : entries) {
    Put(out, e.number, 4);
    // Each entry is number, name length, the name bytes with no terminator, 16 zero bytes and the
    // value: 28 bytes plus the name, so "main.txt" takes 36.
    Put(out, e.name.size(), 4);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), 16, 0);
    Put(out, e.value, 4);
  }
  return out;
}

// ---- variable definitions
// ------------------------------------------------------------------------------

std::vector<VtVarDef> VtDefaultVarDefs() {
  // System values: the type chooses the reader; a subscripted value gets the dimension its
  // subscript ranges over.
  std::vector<VtVarDef> defs;
  // A dimension of 0 or less means a scalar with no dims entry; text-typed entries start with an
  // empty text literal as their value.
  auto add = [&](int number, uint8_t type, int32_t dim) {
    VtVarDef d;
    d.number = static_cast<uint16_t>(number);
    d.type = type;
    if (dim > 0) d.dims.push_back(dim);
    if (type == 3) d.textValue = ExText("");
    defs.push_back(d);
  };
  // Of 0..15, number 10 is a double, 12 and 14 are text arrays of 8 and 4096, 0 and 1 are int
  // arrays of 16 and 5, and the rest are plain ints.
  for (int n = 0; n <= 15; ++n) {
    if (n == 10)
      add(n, 2, 0);
    else if (n == 12)
      add(n, 3, 8);
    else if (n == 14)
      add(n, 3, 4096);
    else
      add(n, 1, n == 0 ? 16 : n == 1 ? 5 : 0);
  }
  add(48, 1, 0);
  add(49, 1, 0);
  add(50, 1, 0);  // element references take their subscripts apart
  add(51, 2, 0);
  add(52, 3, 0);
  for (int n : {53, 56, 57, 58, 59, 60, 63, 64, 65, 66, 67}) add(n, 1, 17);
  for (int n : {54, 61, 68}) add(n, 2, 17);
  for (int n : {55, 62, 69}) add(n, 3, 17);
  add(70, 1, 0);
  for (int n = 108; n <= 121; ++n) add(n, 1, 0);
  add(122, 3, 0);
  add(123, 3, 0);
  add(124, 1, 0);
  add(125, 3, 0);
  add(126, 1, 0);
  add(127, 3, 256);
  for (int n = 128; n <= 131; ++n) add(n, 3, 0);
  for (int n = 132; n <= 143; ++n) add(n, 1, 0);
  add(144, 1, 1024);
  for (int n = 145; n <= 547; ++n) {
    // Three five-number runs are arrays: the last number of each run (280, 414, 547) gets 512
    // elements and the other four 16; every other number from 145 to 547 is a scalar int.
    bool device = (n >= 276 && n <= 280) || (n >= 410 && n <= 414) || (n >= 543 && n <= 547);
    add(n, 1, device ? (n == 280 || n == 414 || n == 547 ? 512 : 16) : 0);
  }
  // The same numbers read back as doubles or texts where the readers answer them so.
  add(103, 3, 0);
  add(104, 3, 0);
  add(105, 3, 0);
  add(106, 3, 0);
  add(107, 3, 0);
  // The list keeps insertion order, so 103..107 come after 547 and VtVarDefsBytes writes them
  // there.
  return defs;
}

VtBytes VtVarDefsBytes(const std::vector<VtVarDef>& defs) {
  VtBytes out;
  Put(out, 0x004E4256u, 4);
  Put(out, 481, 4);
  // The count is 16-bit here, so more than 65535 definitions throws.
  if (defs.size() > 0xFFFF) throw std::length_error("too many variable definitions");
  // This header is 10 bytes: magic, version and a 16-bit count, with no reserved word.
  Put(out, defs.size(), 2);
  for (const VtVarDef& d : defs) {
    out.push_back(d.scope);
    out.push_back(d.varClass);
    Put(out, d.script, 2);
    Put(out, d.number, 2);
    out.push_back(d.type);
    // Per definition: scope, class, script, number, type, a dimension count byte and each
    // dimension as 32 bits, then the initial value.
    out.push_back(static_cast<uint8_t>(d.dims.size()));
    for (int32_t v : d.dims) Put(out, static_cast<uint32_t>(v), 4);
    // Type 1 stores 8 integer bytes and type 2 the double's bits; every other type, not only 3,
    // stores a 16-bit length followed by the text expression record.
    if (d.type == 1) {
      Put(out, static_cast<uint64_t>(d.intValue), 8);
    } else if (d.type == 2) {
      uint64_t bits;
      std::memcpy(&bits, &d.doubleValue, 8);
      Put(out, bits, 8);
    } else {
      Put(out, d.textValue.code.size(), 2);
      out.insert(out.end(), d.textValue.code.begin(), d.textValue.code.end());
    }
  }
  return out;
}

// ---- labels
// --------------------------------------------------------------------------------------------

VtBytes VtLabelTableBytes(std::vector<VtLabel> labels) {
  // labels is taken by value, so filling hashes and sorting leave the caller's list untouched;
  // MurmurHash2 with seed 0 over the name bytes is used unless hashSet.
  for (VtLabel& l : labels)
    if (!l.hashSet) l.hash = MurmurHash2(l.name.data(), l.name.size(), 0);
  // The stable sort keeps labels with equal hashes, duplicates included, in the order they were
  // gathered.
  std::stable_sort(labels.begin(), labels.end(),
                   [](const VtLabel& a, const VtLabel& b) { return a.hash < b.hash; });
  VtBytes out;
  Put(out, 0x004E4256u, 4);
  Put(out, 481, 4);
  Put(out, labels.size(), 4);
  // first[b]: the first label whose hash's top byte is b, or the count when none is.
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t first = 0;
    while (first < labels.size() && (labels[first].hash >> 24) < b) ++first;
    Put(out, first, 4);
  }
  for (const VtLabel& l : labels) {
    // The length byte limits names to 255 bytes; a longer name throws.
    if (l.name.size() > 255) throw std::length_error("label name longer than 255 bytes");
    out.push_back(static_cast<uint8_t>(l.name.size()));
    out.insert(out.end(), l.name.begin(), l.name.end());
    // Each record holds the length byte, name, hash, position, 16-bit script number, if depth and
    // loop depth.
    Put(out, l.hash, 4);
    Put(out, l.position, 4);
    Put(out, l.script, 2);
    out.push_back(l.ifDepth);
    out.push_back(l.loopDepth);
  }
  return out;
}

// ---- game configuration
// --------------------------------------------------------------------------------

VtBytes VtGameConfigBytes(const VtGameConfig& c) {
  // A header with count 0, then width, height and firstShow as 32-bit words.
  VtBytes out = Header(0);
  Put(out, static_cast<uint32_t>(c.width), 4);
  Put(out, static_cast<uint32_t>(c.height), 4);
  Put(out, c.firstShow, 4);
  // The extension fields are copied as fixed 8- and 4-byte arrays, whatever they contain.
  out.insert(out.end(), c.imageExt, c.imageExt + 8);
  out.insert(out.end(), c.soundExt, c.soundExt + 4);
  // Nine words: five flags, the three kept values and a zero word.
  for (uint32_t v : {c.threaded, c.debug, c.sound, c.displayModeSwitch, c.windowFrameFlag,
                     c.kept[0], c.kept[1], c.kept[2], 0u})
    Put(out, v, 4);
  // A non-negative captionLengthField is written in place of the real caption length, so the field
  // can differ from the bytes that follow; either way only its low 16 bits are stored.
  uint32_t length = c.captionLengthField >= 0 ? static_cast<uint32_t>(c.captionLengthField)
                                              : static_cast<uint32_t>(c.caption.size());
  Put(out, length, 2);
  out.insert(out.end(), c.caption.begin(), c.caption.end());
  return out;
}

// ---- a whole game
// --------------------------------------------------------------------------------------

void VtScriptKey(uint8_t key[4]) {
  // The tables must be initialised before ScriptXorKey is read; its first four bytes become the
  // key.
  ScrambleTablesInit();
  std::memcpy(key, ScriptXorKey, 4);
}

std::vector<std::pair<std::string, VtBytes>> VtGameFiles(const VtGame& game) {
  std::vector<std::pair<std::string, VtBytes>> files;
  uint8_t key[4];
  VtScriptKey(key);
  std::vector<VtScriptListEntry> list;
  std::vector<VtLabel> labels;
  for (const ScriptAsm& s : game.scripts) {
    list.push_back(VtScriptListEntry{s.number, s.name, s.listValue});
    labels.insert(labels.end(), s.labels.begin(), s.labels.end());
    char name[32];
    // Script files are named by number with five digits: script 7 becomes vtbin\vtt00007.vbn.
    std::snprintf(name, sizeof name, "vtbin\\vtt%05u.vbn", static_cast<unsigned>(s.number));
    // Every script's areas are scrambled with the same key.
    files.emplace_back(name, s.Bytes(key));
  }
  // The list holds the scripts first, in game order, then the entries that have no script file.
  list.insert(list.end(), game.listedWithoutFile.begin(), game.listedWithoutFile.end());
  files.emplace_back("vtbin\\vte.vbn", VtErrorTableBytes(game.errors));
  files.emplace_back("vtbin\\vtc.vbn", VtCommandTableBytes(game.commands));
  files.emplace_back("vtbin\\vtt.vbn", VtVariableSlotsBytes(game.highestVariable, game.slotsValue));
  files.emplace_back("vtbin\\vtt_list.vbn", VtScriptListBytes(list));
  files.emplace_back("vtbin\\vtv.vbn", VtVarDefsBytes(game.variables));
  // The labels of all scripts are merged into one table.
  files.emplace_back("vtbin\\vtl.vbn", VtLabelTableBytes(labels));
  files.emplace_back("vtbin\\vtcfg.vbn", VtGameConfigBytes(game.config));
  return files;
}

bool VtWriteFile(const std::string& path, const VtBytes& bytes, std::string* error) {
  std::error_code ec;
  std::filesystem::path p(path);
  // A failure to create the directories is not reported here; it surfaces as the open failing
  // below.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // The stream state after close covers a failure to open, write or flush.
  if (!f) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool VtGameWriteFolder(const VtGame& game, const std::string& folder, std::string* error) {
  for (const auto& [name, bytes] : VtGameFiles(game)) {
    std::string rel = name;
    // Archive names use backslashes; on disk they become slash-separated paths under folder.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // Writing stops at the first failed file; files already written stay in place.
    if (!VtWriteFile(folder + "/" + rel, bytes, error)) return false;
  }
  return true;
}

bool VtGameWritePack(const VtGame& game, const std::string& path, std::string* error) {
  PackWriter w;
  for (const auto& [name, bytes] : VtGameFiles(game))
    PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  // PackWriterWrite reports only success or failure, so the message names just the path.
  if (PackWriterWrite(&w, path)) return true;
  if (error) *error = "cannot write " + path;
  return false;
}
