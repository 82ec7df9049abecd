// A small assembler for compiled scripts, so that tests and the demo game read like scripts:
//
//   ScriptAsm a(0, "main.txt");
//   a.Label("SYSTEM_START");
//   a.Assign(ExVar(1000), ExInt(5));                 // x = 5
//   a.If(ExVar(1000) > 3).Cmd(54).Arg(...).Else()...End();
//   a.Loop(10); ... a.Break(); ... a.End();
//   a.Call("sub", {.ints = {ExInt(1), std::nullopt, ExInt(3)}});
//   a.Cmd(87).Arg(0, ExText("bgm")).Arg(3, ExInt(128), kOpAdd);
//
// Expressions are postfix records built from small values with C++ operators. Block positions
// (IF false targets and ends, LOOP ends) are filled in when the block closes; labels record the
// IF and loop depths of the blocks open around them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/PropertyOp.h"

// ---- expressions -------------------------------------------------------------------------------

struct VtExpr {
  std::vector<uint8_t> code;  // expression records: op byte, u16 payload length, payload
};

VtExpr ExRecord(uint8_t op, const std::vector<uint8_t>& payload = {});
VtExpr ExInt(int64_t v);    // the smallest of the 8/16/32/64-bit literals that holds v
VtExpr ExInt64(int64_t v);  // always the 64-bit literal
VtExpr ExFloat(double v);
VtExpr ExText(std::string_view text);  // a text literal (escapes and the quote chosen here)
// Variable value ('H'); prefix '`' or '#' makes it a reference.
VtExpr ExVar(uint16_t number, char prefix = 0);
// Array element: 'V', the subscripts, ')'.
VtExpr ExElem(uint16_t number, std::initializer_list<VtExpr> subscripts, char prefix = 0);
VtExpr ExTarget(uint16_t number);    // assignment target ('v')
VtExpr ExNeg(const VtExpr& a);       // 'R'
VtExpr ExToText(const VtExpr& a);    // 's'
VtExpr ExToNumber(const VtExpr& a);  // 'i'
VtExpr ExBinary(const VtExpr& a, const VtExpr& b, uint8_t op);
VtExpr ExAnd(const VtExpr& a, const VtExpr& b);     // '&' logical
VtExpr ExOr(const VtExpr& a, const VtExpr& b);      // '|' logical
VtExpr ExGe(const VtExpr& a, const VtExpr& b);      // 'Z'
VtExpr ExLe(const VtExpr& a, const VtExpr& b);      // 'S'
VtExpr ExBitAnd(const VtExpr& a, const VtExpr& b);  // 'A'
VtExpr ExBitOr(const VtExpr& a, const VtExpr& b);   // 'O'
VtExpr ExBitXor(const VtExpr& a, const VtExpr& b);  // '^'
VtExpr operator+(const VtExpr& a, const VtExpr& b);
VtExpr operator-(const VtExpr& a, const VtExpr& b);
VtExpr operator*(const VtExpr& a, const VtExpr& b);
VtExpr operator/(const VtExpr& a, const VtExpr& b);
VtExpr operator%(const VtExpr& a, const VtExpr& b);
VtExpr operator==(const VtExpr& a, const VtExpr& b);
VtExpr operator!=(const VtExpr& a, const VtExpr& b);
VtExpr operator<(const VtExpr& a, const VtExpr& b);
VtExpr operator>(const VtExpr& a, const VtExpr& b);

// ---- descriptor fields
// ---------------------------------------------------------------------------

enum : uint8_t { kValueInt = 1, kValueFloat = 2, kValueText = 3, kValueTextFloat = 4 };

// A label as the label file stores it. hash 0 with hashSet false: computed from the name.
struct VtLabel {
  std::string name;
  uint32_t position = 0;
  uint16_t script = 0;
  uint8_t ifDepth = 0;
  uint8_t loopDepth = 0;
  uint32_t hash = 0;
  bool hashSet = false;
};

// Arguments of CALL and RETURN; a missing entry (nullopt) is counted but not written.
struct VtCallArgs {
  std::vector<std::optional<VtExpr>> ints, doubles, texts;
};

// ---- the assembler
// -------------------------------------------------------------------------------

struct VtInstruction {
  uint8_t command = 0;
  uint8_t argCount = 0;  // normally the descriptor count; may be set apart for malformed tests
  uint16_t extra = 0;
  uint32_t line = 0;
  std::vector<uint8_t> descriptors;  // 12 bytes each
};

struct ScriptAsm {
  ScriptAsm(uint16_t number, std::string name, uint32_t listValue = 0);

  uint16_t number;
  std::string name;
  uint32_t listValue;
  std::vector<VtInstruction> code;
  std::vector<uint8_t> expressions;
  std::vector<VtLabel> labels;

  // The index the next instruction gets.
  uint32_t Here() const { return static_cast<uint32_t>(code.size()); }
  // Source line of the next instruction (later ones count up from it).
  ScriptAsm& Line(uint32_t line);
  ScriptAsm& Label(const std::string& name);

  // One instruction, then its arguments.
  ScriptAsm& Cmd(uint8_t command, uint16_t extra = 0);
  ScriptAsm& Arg(uint8_t keyword, const VtExpr& e, uint8_t op = kOpSet, uint8_t type = kValueInt);
  ScriptAsm& ArgText(uint8_t keyword, const VtExpr& e);   // value type 3
  ScriptAsm& ArgPos(uint8_t keyword, uint32_t position);  // a position in the length field
  // A descriptor with every field given (malformed data in tests).
  ScriptAsm& ArgRaw(uint8_t keyword, uint8_t type, uint8_t op, uint32_t length, uint32_t offset);

  // Blocks: If/ElseIf/Else/End and Loop/End (End closes the innermost block of either kind).
  ScriptAsm& If(const VtExpr& condition);
  ScriptAsm& ElseIf(const VtExpr& condition);
  ScriptAsm& Else();
  ScriptAsm& Loop(const VtExpr& count);
  ScriptAsm& End();
  ScriptAsm& Break(int64_t levels = 1);
  ScriptAsm& Continue(int64_t levels = 1);
  ScriptAsm& IfLeave(int64_t levels = 1);
  ScriptAsm& IfRepeat(int64_t levels = 1);

  ScriptAsm& Jump(const std::string& label);
  ScriptAsm& JumpExpr(const VtExpr& label);  // e.g. ExText("L") + ExToText(ExVar(1000))
  ScriptAsm& Call(const std::string& label, const VtCallArgs& args = {});
  ScriptAsm& CallExpr(const VtExpr& label, const VtCallArgs& args = {});
  ScriptAsm& Return(const VtCallArgs& values = {});
  // target op= value (op 0..8: = += -= *= /= %= &= |= ^=); the value's type is valueType.
  ScriptAsm& Assign(const VtExpr& target, const VtExpr& value, uint8_t op = 0,
                    uint8_t valueType = kValueInt);

  // The script file, its areas scrambled with key.
  std::vector<uint8_t> Bytes(const uint8_t key[4]) const;

 private:
  struct Block {
    bool loop;
    uint32_t at;         // the IF or LOOP instruction
    int64_t falsePatch;  // instruction whose descriptor 2 takes the next false target, or -1
  };
  std::vector<Block> blocks_;
  uint32_t nextLine_ = 1;
  uint8_t Depth(bool loop) const;
  void PatchPos(uint32_t instruction, int descriptor, uint32_t position);
  ScriptAsm& Levels(uint8_t command, int64_t levels);
  ScriptAsm& CallLike(uint8_t command, const VtExpr* label, const VtCallArgs& args);
};

// The extra word of CALL and RETURN for the given counts (each 0..31).
uint16_t ScriptAsmCallWord(int ints, int doubles, int texts);
