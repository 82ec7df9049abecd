// The script assembler: expression records, instructions with descriptors, blocks and labels.
#include "tools/lib/ScriptAsm.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/Sjis.h"
#include "script/CommandNumbers.h"

namespace {

// Appends the low `bytes` bytes of v, least significant first; higher bits are dropped, so
// Put(out, 0x1234, 1) writes only 0x34.
void Put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Concatenates the operands' records and then the operator record, which is how every unary and
// binary builder below produces postfix code: a + b becomes a's records, then b's records, then
// the '+' record.
VtExpr Join(std::initializer_list<const VtExpr*> parts, const VtExpr& tail) {
  VtExpr e;
  for (const VtExpr* p : parts) e.code.insert(e.code.end(), p->code.begin(), p->code.end());
  e.code.insert(e.code.end(), tail.code.begin(), tail.code.end());
  return e;
}

}  // namespace

// ---- expressions -------------------------------------------------------------------------------

VtExpr ExRecord(uint8_t op, const std::vector<uint8_t>& payload) {
  // The length is stored in two bytes, so a payload over 65535 bytes cannot be encoded and throws
  // instead of wrapping.
  if (payload.size() > 0xFFFF) throw std::length_error("expression payload too long");
  VtExpr e;
  // A record is the op byte, the payload length as two bytes (low byte first), then the payload;
  // ExRecord(')') yields the three bytes ')', 0, 0.
  e.code.push_back(op);
  Put(e.code, payload.size(), 2);
  e.code.insert(e.code.end(), payload.begin(), payload.end());
  return e;
}

VtExpr ExInt64(int64_t v) {
  std::vector<uint8_t> p;
  // The value's two's-complement bits are written in full, so -1 becomes eight 0xFF bytes.
  Put(p, static_cast<uint64_t>(v), 8);
  return ExRecord('L', p);
}

VtExpr ExInt(int64_t v) {
  std::vector<uint8_t> p;
  // Picks the narrowest signed width: 100 fits int8 and gives 'B' with one byte; 200 exceeds 127
  // and gives 'W' with bytes 0xC8 0x00; -40000 gives 'I'; only values outside the 32-bit range
  // reach the 64-bit literal.
  if (v >= INT8_MIN && v <= INT8_MAX) {
    Put(p, static_cast<uint64_t>(v), 1);
    return ExRecord('B', p);
  }
  if (v >= INT16_MIN && v <= INT16_MAX) {
    Put(p, static_cast<uint64_t>(v), 2);
    return ExRecord('W', p);
  }
  if (v >= INT32_MIN && v <= INT32_MAX) {
    Put(p, static_cast<uint64_t>(v), 4);
    return ExRecord('I', p);
  }
  return ExInt64(v);
}

VtExpr ExFloat(double v) {
  uint64_t bits;
  // Copies the double's bit pattern as the host stores it, then writes those 64 bits least
  // significant byte first.
  std::memcpy(&bits, &v, 8);
  std::vector<uint8_t> p;
  Put(p, bits, 8);
  return ExRecord('F', p);
}

VtExpr ExText(std::string_view text) {
  // A backslash, line feed and tab are escaped; the quote is a character the text lacks (there
  // is no escape for the quote itself).
  std::vector<uint8_t> body;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // A lead byte with a following byte is copied as a pair without escaping, so a trail byte
    // equal to a backslash is not doubled; a lead byte at the very end is handled as a single
    // byte.
    if (SjisIsLead(c) && i + 1 < text.size()) {
      body.push_back(c);
      body.push_back(static_cast<uint8_t>(text[++i]));
    } else if (c == '\\' || c == '\n' || c == '\t') {
      body.push_back('\\');
      body.push_back(c == '\n' ? 'n' : c == '\t' ? 't' : '\\');
    } else {
      body.push_back(c);
    }
  }
  // Candidates are tried in this order and the first that appears nowhere in the body as a single
  // byte wins; a text containing a double quote, such as say "hi", is therefore wrapped in single
  // quotes.
  static const char kQuotes[] = "\"'`|~^$#@!";
  for (const char* q = kQuotes; *q; ++q) {
    bool used = false;
    // Only single bytes can close the text, so only they must differ from the quote.
    for (size_t i = 0; i < body.size(); ++i) {
      if (SjisIsLead(body[i]) && i + 1 < body.size()) {
        ++i;
        continue;
      }
      if (body[i] == static_cast<uint8_t>(*q)) used = true;
    }
    if (used) continue;
    // The payload is the quote, the escaped body, then the quote again: the vector is filled with
    // the quote and the body is copied over all but its first and last byte.
    std::vector<uint8_t> p(body.size() + 2, static_cast<uint8_t>(*q));
    std::copy(body.begin(), body.end(), p.begin() + 1);
    return ExRecord('M', p);
  }
  throw std::invalid_argument("text literal uses every quote character");
}

// The payload is the prefix byte followed by the variable number, low byte first; prefix 0 gives a
// plain variable.
static std::vector<uint8_t> VarPayload(uint16_t number, char prefix) {
  return {static_cast<uint8_t>(prefix), static_cast<uint8_t>(number),
          static_cast<uint8_t>(number >> 8)};
}

VtExpr ExVar(uint16_t number, char prefix) { return ExRecord('H', VarPayload(number, prefix)); }

VtExpr ExElem(uint16_t number, std::initializer_list<VtExpr> subscripts, char prefix) {
  // Subscripts follow the 'V' record as complete postfix expressions and the empty ')' record
  // closes the list, so ExElem(5, {ExInt(1), ExInt(2)}) holds four records.
  VtExpr e = ExRecord('V', VarPayload(number, prefix));
  for (const VtExpr& s : subscripts) e.code.insert(e.code.end(), s.code.begin(), s.code.end());
  VtExpr close = ExRecord(')');
  e.code.insert(e.code.end(), close.code.begin(), close.code.end());
  return e;
}

VtExpr ExTarget(uint16_t number) { return ExRecord('v', VarPayload(number, 0)); }
VtExpr ExNeg(const VtExpr& a) { return Join({&a}, ExRecord('R')); }
VtExpr ExToText(const VtExpr& a) { return Join({&a}, ExRecord('s')); }
VtExpr ExToNumber(const VtExpr& a) { return Join({&a}, ExRecord('i')); }
VtExpr ExBinary(const VtExpr& a, const VtExpr& b, uint8_t op) {
  return Join({&a, &b}, ExRecord(op));
}
VtExpr ExAnd(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '&'); }
VtExpr ExOr(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '|'); }
VtExpr ExGe(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, 'Z'); }
VtExpr ExLe(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, 'S'); }
VtExpr ExBitAnd(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, 'A'); }
VtExpr ExBitOr(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, 'O'); }
VtExpr ExBitXor(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '^'); }
VtExpr operator+(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '+'); }
VtExpr operator-(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '-'); }
VtExpr operator*(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '*'); }
VtExpr operator/(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '/'); }
VtExpr operator%(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '%'); }
VtExpr operator==(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '='); }
VtExpr operator!=(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '!'); }
VtExpr operator<(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '<'); }
VtExpr operator>(const VtExpr& a, const VtExpr& b) { return ExBinary(a, b, '>'); }

// ---- instructions ------------------------------------------------------------------------------

uint16_t ScriptAsmCallWord(int ints, int doubles, int texts) {
  // Packs the counts into 16 bits: doubles divided by 4 in bits 0-2, ints in bits 3-7, texts in
  // bits 9-13, and doubles modulo 4 in bits 14-15. For 2 ints, 5 doubles and 1 text: 1 | 16 | 512
  // | 16384 = 0x4211.
  return static_cast<uint16_t>((doubles / 4) | (ints << 3) | (texts << 9) | ((doubles % 4) << 14));
}

ScriptAsm::ScriptAsm(uint16_t n, std::string nm, uint32_t value)
    : number(n), name(std::move(nm)), listValue(value) {}

ScriptAsm& ScriptAsm::Line(uint32_t line) {
  nextLine_ = line;
  return *this;
}

uint8_t ScriptAsm::Depth(bool loop) const {
  uint8_t d = 0;
  // Counts only the open blocks of the requested kind, so an IF inside a LOOP inside an IF gives
  // if depth 2 and loop depth 1.
  for (const Block& b : blocks_) d = static_cast<uint8_t>(d + (b.loop == loop));
  return d;
}

ScriptAsm& ScriptAsm::Label(const std::string& label) {
  VtLabel l;
  l.name = label;
  // The label's position is the index the next instruction will get, so a jump to it lands on
  // whatever instruction is emitted after the label.
  l.position = Here();
  l.script = number;
  l.ifDepth = Depth(false);
  l.loopDepth = Depth(true);
  labels.push_back(l);
  return *this;
}

ScriptAsm& ScriptAsm::Cmd(uint8_t command, uint16_t extra) {
  VtInstruction in;
  in.command = command;
  in.extra = extra;
  in.line = nextLine_++;
  code.push_back(in);
  return *this;
}

ScriptAsm& ScriptAsm::ArgRaw(uint8_t keyword, uint8_t type, uint8_t op, uint32_t length,
                             uint32_t offset) {
  // Descriptors attach to the last emitted instruction, so an argument needs a preceding Cmd.
  if (code.empty()) throw std::logic_error("argument before any instruction");
  VtInstruction& in = code.back();
  std::vector<uint8_t>& d = in.descriptors;
  // Each descriptor is 12 bytes: keyword, a zero byte, value type, operator, then length and
  // offset as little-endian 32-bit words.
  d.push_back(keyword);
  d.push_back(0);
  d.push_back(type);
  d.push_back(op);
  Put(d, length, 4);
  Put(d, offset, 4);
  // The count is recomputed from the descriptor bytes on every call, so it matches the descriptors
  // written so far; being a byte, it wraps past 255.
  in.argCount = static_cast<uint8_t>(d.size() / 12);
  return *this;
}

ScriptAsm& ScriptAsm::Arg(uint8_t keyword, const VtExpr& e, uint8_t op, uint8_t type) {
  // The expression goes into the script-wide pool shared by all instructions; the descriptor
  // refers to it by its byte offset in that pool and its length.
  uint32_t offset = static_cast<uint32_t>(expressions.size());
  expressions.insert(expressions.end(), e.code.begin(), e.code.end());
  return ArgRaw(keyword, type, op, static_cast<uint32_t>(e.code.size()), offset);
}

ScriptAsm& ScriptAsm::ArgText(uint8_t keyword, const VtExpr& e) {
  return Arg(keyword, e, kOpSet, kValueText);
}

ScriptAsm& ScriptAsm::ArgPos(uint8_t keyword, uint32_t position) {
  // A position travels in the length field with offset 0 and adds no pool bytes.
  return ArgRaw(keyword, kValueInt, kOpSet, position, 0);
}

void ScriptAsm::PatchPos(uint32_t instruction, int descriptor, uint32_t position) {
  // Byte 4 of the 12-byte descriptor is the length field, which holds positions; code.at throws
  // for an instruction index out of range.
  uint8_t* d = code.at(instruction).descriptors.data() + 12 * descriptor + 4;
  for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(position >> (8 * i));
}

ScriptAsm& ScriptAsm::If(const VtExpr& condition) {
  uint32_t at = Here();
  // The false target (descriptor 1) and the end (descriptor 2) start at 0 and are patched later;
  // the IF itself is recorded as falsePatch so the next ELSE-IF or ELSE fills its false target.
  Cmd(kCmdIf).Arg(0, condition).ArgPos(1, 0).ArgPos(2, 0);
  blocks_.push_back(Block{false, at, at});
  return *this;
}

ScriptAsm& ScriptAsm::ElseIf(const VtExpr& condition) {
  if (blocks_.empty() || blocks_.back().loop) throw std::logic_error("ELSE-IF outside IF");
  // The branch before it ends at the ELSE; the false path enters at the ELSE-IF itself.
  Cmd(kCmdElse);
  uint32_t at = Here();
  Block& b = blocks_.back();
  // The previous condition, the IF or an earlier ELSE-IF, gets this ELSE-IF's index as its false
  // target; this ELSE-IF then becomes the one whose false target is still open.
  if (b.falsePatch >= 0) PatchPos(static_cast<uint32_t>(b.falsePatch), 1, at);
  Cmd(kCmdElseIf).Arg(0, condition).ArgPos(1, 0);
  b.falsePatch = at;
  return *this;
}

ScriptAsm& ScriptAsm::Else() {
  if (blocks_.empty() || blocks_.back().loop) throw std::logic_error("ELSE outside IF");
  Cmd(kCmdElse);
  Block& b = blocks_.back();
  // After ELSE, the last condition's false target is the instruction that follows the ELSE;
  // falsePatch -1 means nothing later in this block patches a false target.
  if (b.falsePatch >= 0) PatchPos(static_cast<uint32_t>(b.falsePatch), 1, Here());
  b.falsePatch = -1;
  return *this;
}

ScriptAsm& ScriptAsm::Loop(const VtExpr& count) {
  uint32_t at = Here();
  Cmd(kCmdLoop).Arg(0, count).ArgPos(1, 0);
  // A loop has no false target, so falsePatch is -1 from the start.
  blocks_.push_back(Block{true, at, -1});
  return *this;
}

ScriptAsm& ScriptAsm::End() {
  if (blocks_.empty()) throw std::logic_error("END without a block");
  // The block is copied before pop_back so that its fields stay valid after removal.
  Block b = blocks_.back();
  blocks_.pop_back();
  // IF: descriptor 3 holds the block end; an unpatched false target stays 0 (= the end).
  // LOOP: descriptor 2 holds the loop end.
  PatchPos(b.at, b.loop ? 1 : 2, Here());
  // The position patched above is this closing instruction's index, because Here() was read before
  // the instruction was emitted.
  return Cmd(b.loop ? kCmdLoopEnd : kCmdIfEnd);
}

ScriptAsm& ScriptAsm::Levels(uint8_t command, int64_t levels) {
  // The level count is a single integer argument on keyword 0, encoded by ExInt at its narrowest
  // width.
  return Cmd(command).Arg(0, ExInt(levels));
}
ScriptAsm& ScriptAsm::Break(int64_t levels) { return Levels(kCmdBreak, levels); }
ScriptAsm& ScriptAsm::Continue(int64_t levels) { return Levels(kCmdContinue, levels); }
ScriptAsm& ScriptAsm::IfLeave(int64_t levels) { return Levels(kCmdIfLeave, levels); }
ScriptAsm& ScriptAsm::IfRepeat(int64_t levels) { return Levels(kCmdIfRepeat, levels); }

// The label name becomes a text literal expression, the same form JumpExpr accepts for computed
// labels.
ScriptAsm& ScriptAsm::Jump(const std::string& label) { return JumpExpr(ExText(label)); }

ScriptAsm& ScriptAsm::JumpExpr(const VtExpr& label) {
  return Cmd(kCmdJump).Arg(0, label, kOpSet, kValueText);
}

ScriptAsm& ScriptAsm::CallLike(uint8_t command, const VtExpr* label, const VtCallArgs& args) {
  int ni = static_cast<int>(args.ints.size()), nd = static_cast<int>(args.doubles.size()),
      nt = static_cast<int>(args.texts.size());
  // The counts go into five-bit fields of the extra word, so more than 31 of any kind throws.
  if (ni > 31 || nd > 31 || nt > 31) throw std::length_error("too many call arguments");
  Cmd(command, ScriptAsmCallWord(ni, nd, nt));
  // CALL: keyword 0 the label, 1..16 ints, 17..32 doubles, 33..48 texts.
  // RETURN: 0..15 ints, 16..31 doubles, 32..47 texts.
  int base = label ? 1 : 0;
  if (label) Arg(0, *label, kOpSet, kValueText);
  for (int k = 0; k < ni; ++k)
    if (args.ints[k]) Arg(static_cast<uint8_t>(base + k), *args.ints[k]);
  for (int k = 0; k < nd; ++k)
    if (args.doubles[k])
      Arg(static_cast<uint8_t>(base + 16 + k), *args.doubles[k], kOpSet, kValueFloat);
  for (int k = 0; k < nt; ++k)
    if (args.texts[k]) Arg(static_cast<uint8_t>(base + 32 + k), *args.texts[k], kOpSet, kValueText);
  return *this;
}

ScriptAsm& ScriptAsm::Call(const std::string& label, const VtCallArgs& args) {
  VtExpr e = ExText(label);
  return CallLike(kCmdCall, &e, args);
}

ScriptAsm& ScriptAsm::CallExpr(const VtExpr& label, const VtCallArgs& args) {
  return CallLike(kCmdCall, &label, args);
}

ScriptAsm& ScriptAsm::Return(const VtCallArgs& values) {
  return CallLike(kCmdReturn, nullptr, values);
}

ScriptAsm& ScriptAsm::Assign(const VtExpr& target, const VtExpr& value, uint8_t op,
                             uint8_t valueType) {
  // The operator goes on the target descriptor while the value descriptor always uses kOpSet; both
  // carry valueType.
  return Cmd(kCmdAssign).Arg(0, target, op, valueType).Arg(1, value, kOpSet, valueType);
}

// ---- the script file ---------------------------------------------------------------------------

std::vector<uint8_t> ScriptAsm::Bytes(const uint8_t key[4]) const {
  // Open blocks would leave unpatched positions, so the script cannot be written until every If
  // and Loop has its End.
  if (!blocks_.empty()) throw std::logic_error("script ends inside a block");
  // Four areas: command, argument count and extra word per instruction (4 bytes each); all
  // descriptors in order; the expression pool; the 32-bit line of each instruction.
  std::vector<uint8_t> area[4];
  for (const VtInstruction& in : code) {
    area[0].push_back(in.command);
    area[0].push_back(in.argCount);
    Put(area[0], in.extra, 2);
    area[1].insert(area[1].end(), in.descriptors.begin(), in.descriptors.end());
    Put(area[3], in.line, 4);
  }
  area[2] = expressions;
  std::vector<uint8_t> out;
  // The 32-byte header (magic, version 481, instruction count, the four area sizes and a zero
  // word) is written unscrambled.
  Put(out, 0x004E4256u, 4);  // "VBN"
  Put(out, 481, 4);
  Put(out, code.size(), 4);
  for (const auto& a : area) Put(out, a.size(), 4);
  Put(out, 0, 4);
  for (auto& a : area) {
    // Each area is XORed with the 4-byte key starting again at key[0], so the key phase does not
    // depend on where the area sits in the file.
    for (size_t i = 0; i < a.size(); ++i) a[i] ^= key[i & 3];
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}
