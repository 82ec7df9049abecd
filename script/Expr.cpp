// Expression evaluator: the operation handlers over one engine-wide value stack.
#include "script/Expr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "script/ExprLocal.h"
#include "script/ScriptData.h"
#include "script/Var.h"

ExprVarRef ExprLastRef;
int64_t ExprSubscripts[kExprStackSize];
uint32_t ExprSubscriptCount = 0;
uint8_t ExprDeclarationMode = 0;
uint8_t ExprVarSeen = 0;
uint8_t ExprLastFailed = 0;
ExprEvaluatorTableRecord ExprEvaluatorTable;
bool ExprRunMode = false;

namespace {

struct Entry {
  int64_t i;
  double d;
  uint16_t s;  // string buffer number, 0 = a number
};

// One open subscript list: the stack top before its placeholder, the variable, its prefix.
struct Level {
  uint16_t base;
  uint16_t variable;
  uint8_t prefix;
};

using OpFn = int32_t (*)(const uint8_t* payload, uint32_t length);

// The evaluator's state; file-local so that the handlers reach it without indirection.
// The small fields come first, next to the bottom of the stack that every run touches.
struct ExprState {
  uint32_t top;
  uint8_t mode;
  bool floatArith;  // mode even and no subscript list open
  uint32_t level;
  uint32_t nextBuffer;
  Entry stack[kExprStackSize];
  Level levels[kExprStackSize];
  char* buffers[kExprStringBuffers];
  uint32_t lengths[kExprStringBuffers];
};
ExprState gX;
OpFn gOps[256];

void ArithUpdate() { gX.floatArith = (gX.mode & 1) == 0 && gX.level == 0; }

int32_t Fail(uint32_t code) {
  ReportScriptError(code, 1);
  return -1;
}

// A new entry on top, or null after the overflow report.
Entry* Push() {
  if (gX.top + 1 >= static_cast<uint32_t>(kExprStackSize)) {
    Fail(kErrExprMalformed);
    return nullptr;
  }
  return &gX.stack[++gX.top];
}

int32_t PushNumberInt(int64_t v) {
  Entry* e = Push();
  if (!e) return -1;
  e->s = 0;
  if (gX.floatArith)
    e->d = static_cast<double>(v);
  else
    e->i = v;
  return 0;
}

// The next string buffer (allocated on first use), or 0 after a failure: running out of
// buffers is a malformed run, a failed allocation quits without a report.
uint16_t BufferTake() {
  uint32_t b = gX.nextBuffer;
  if (b >= static_cast<uint32_t>(kExprStringBuffers)) {
    Fail(kErrExprMalformed);
    return 0;
  }
  if (!gX.buffers[b]) {
    gX.buffers[b] = static_cast<char*>(std::malloc(kExprTextCapacity));
    if (!gX.buffers[b]) {
      QuitRequestSet();
      return 0;
    }
  }
  gX.nextBuffer = b + 1;
  return static_cast<uint16_t>(b);
}

// Gives a buffer back when it is the last one taken (a join's right text), so that long chains
// of joins never run out of buffers.
inline void BufferRelease(uint16_t b) {
  if (b != 0 && b + 1u == gX.nextBuffer) gX.nextBuffer = b;
}

// Pushes a text (cut to 4095 bytes at a character boundary).
int32_t PushText(const char* text, size_t length) {
  Entry* e = Push();
  if (!e) return -1;
  uint16_t b = BufferTake();
  if (!b) {
    --gX.top;
    return -1;
  }
  if (length >= kExprTextCapacity) {
    size_t cut = 0;
    while (cut < length) {
      size_t step = SjisIsLead(text[cut]) ? 2 : 1;
      if (cut + step >= kExprTextCapacity) break;
      cut += step;
    }
    length = cut;
  }
  std::memcpy(gX.buffers[b], text, length);
  gX.buffers[b][length] = 0;
  gX.lengths[b] = static_cast<uint32_t>(length);
  e->s = b;
  e->i = 0;
  e->d = 0.0;
  return 0;
}

int32_t OpUnknown(const uint8_t*, uint32_t) { return Fail(kErrExprMalformed); }
int32_t OpNothing(const uint8_t*, uint32_t) { return 0; }

// ---- literals ------------------------------------------------------------------------------

int64_t ReadSigned(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= static_cast<uint64_t>(p[k]) << (8 * k);
  int shift = 64 - 8 * bytes;
  if (shift > 0) v = static_cast<uint64_t>(static_cast<int64_t>(v << shift) >> shift);
  return static_cast<int64_t>(v);
}

template <int kBytes>
int32_t OpInt(const uint8_t* p, uint32_t n) {
  if (n < static_cast<uint32_t>(kBytes)) return Fail(kErrExprMalformed);
  return PushNumberInt(ReadSigned(p, kBytes));
}

int32_t OpFloat(const uint8_t* p, uint32_t n) {
  if (n < 8) return Fail(kErrExprMalformed);
  uint64_t bits = static_cast<uint64_t>(ReadSigned(p, 8));
  double d;
  std::memcpy(&d, &bits, sizeof d);
  Entry* e = Push();
  if (!e) return -1;
  e->s = 0;
  if (gX.floatArith)
    e->d = d;
  else
    e->i = ExprDoubleToInt(d);
  return 0;
}

// Text literal: the quote character, then the text up to the next quote. A backslash before
// '\\', 'n' or 't' gives that character; before anything else it is dropped. A double-byte
// character is copied as a pair.
int32_t OpText(const uint8_t* p, uint32_t n) {
  if (n < 1) return Fail(kErrExprMalformed);
  Entry* e = Push();
  if (!e) return -1;
  uint16_t b = BufferTake();
  if (!b) {
    --gX.top;
    return -1;
  }
  char* out = gX.buffers[b];
  uint32_t len = 0;
  const uint8_t quote = p[0];
  uint32_t i = 1;
  while (i < n && p[i] != quote) {
    uint8_t c = p[i];
    uint8_t pair[2];
    uint32_t take = 1;
    if (c == '\\' && i + 1 < n) {
      uint8_t x = p[i + 1];
      if (x == '\\' || x == 'n' || x == 't') {
        pair[0] = x == 'n' ? '\n' : x == 't' ? '\t' : '\\';
        i += 2;
      } else {
        ++i;  // dropped; the next character is read as usual
        continue;
      }
    } else if (SjisIsLead(c) && i + 1 < n) {
      pair[0] = c;
      pair[1] = p[i + 1];
      take = 2;
      i += 2;
    } else {
      pair[0] = c;
      ++i;
    }
    if (len + take >= kExprTextCapacity) break;  // cut on a character boundary
    out[len] = static_cast<char>(pair[0]);
    if (take == 2) out[len + 1] = static_cast<char>(pair[1]);
    len += take;
  }
  out[len] = 0;
  gX.lengths[b] = len;
  e->s = b;
  e->i = 0;
  e->d = 0.0;
  return 0;
}

// ---- variables -----------------------------------------------------------------------------

uint8_t PrefixKind(uint8_t c) { return c == 0x60 ? 1 : c == '#' ? 2 : 0; }

// A number of 1000 or more names a variable only when it is declared.
bool VarMissing(uint32_t n) {
  if (n < 1000) return false;
  return !VarRecords || n >= VarRecordCount || VarRecords[n].type == 0;
}

uint8_t VarType(uint32_t n) { return VarRecords && n < VarRecordCount ? VarRecords[n].type : 0; }

// Pushes element `element` of variable n: its text, its number, or with a prefix a reference
// ((n << 32) + element; 0 for a system value).
int32_t PushVariable(uint32_t n, int64_t element, uint8_t prefix) {
  if (prefix != 0) {
    uint64_t ref = n < 1000 ? 0 : (static_cast<uint64_t>(n) << 32) + static_cast<uint64_t>(element);
    return PushNumberInt(static_cast<int64_t>(ref));
  }
  const uint8_t type = VarType(n);
  if (type == 3) {
    const char* t = VarStringAt(n, element);
    return PushText(t, std::strlen(t));
  }
  Entry* e = Push();
  if (!e) return -1;
  e->s = 0;
  // A game variable's element is read here directly (the readers answer the same); system
  // values and elements outside the variable go through the readers.
  const VarRecord* r = type == 1 && n >= 1000 ? &VarRecords[n] : nullptr;
  if (r && r->ints && element >= 0 && element < r->elementCount) {
    const int64_t x = r->ints[element];
    if (gX.floatArith)
      e->d = static_cast<double>(x);
    else
      e->i = x;
    return 0;
  }
  if (gX.floatArith)
    e->d = VarGetDouble(n, element);
  else
    e->i = VarIntAt(n, element);
  return 0;
}

void RefRecord(uint32_t n, uint8_t prefix) {
  ExprLastRef.variable = n;
  ExprLastRef.element = 0;
  ExprLastRef.prefix = prefix;
  ExprLastRef.through = 0;
}

int32_t OpVar(const uint8_t* p, uint32_t n) {
  if (n < 3) return Fail(kErrExprMalformed);
  uint32_t v = static_cast<uint32_t>(p[1] | p[2] << 8);
  uint8_t prefix = PrefixKind(p[0]);
  RefRecord(v, prefix);
  if (ExprDeclarationMode && gX.level == 0) return 0;
  if (VarMissing(v)) return Fail(kErrVarUndeclared);
  // The common case, a plain read of a game integer variable, is pushed here directly.
  const VarRecord* r = v >= 1000 && prefix == 0 ? &VarRecords[v] : nullptr;
  if (r && r->type == 1 && r->ints && r->elementCount > 0 && !gX.floatArith &&
      gX.top + 1 < static_cast<uint32_t>(kExprStackSize)) {
    Entry& e = gX.stack[++gX.top];
    e.s = 0;
    e.i = r->ints[0];
    return 0;
  }
  return PushVariable(v, 0, prefix);
}

int32_t OpElemOpen(const uint8_t* p, uint32_t n) {
  if (n < 3) return Fail(kErrExprMalformed);
  uint32_t v = static_cast<uint32_t>(p[1] | p[2] << 8);
  uint8_t prefix = PrefixKind(p[0]);
  RefRecord(v, prefix);
  if (!(ExprDeclarationMode && gX.level == 0) && VarMissing(v)) return Fail(kErrVarUndeclared);
  Level& l = gX.levels[gX.level];
  l.base = static_cast<uint16_t>(gX.top);
  l.variable = static_cast<uint16_t>(v);
  l.prefix = prefix;
  Entry* e = Push();
  if (!e) return -1;
  e->s = 0;
  e->i = 0;
  e->d = 0.0;
  ++gX.level;
  ArithUpdate();
  return 0;
}

bool Dimensions(uint32_t v, const int32_t** dims, int* count) {
  if (!VarRecords || v >= VarRecordCount) return false;
  int c = VarRecords[v].dimensionCount;
  *count = c < 0 ? 0 : c > 8 ? 8 : c;
  *dims = VarRecords[v].dimensions;
  return true;
}

// Row-major index of subscripts subs[0..count) into a variable of the given dimensions: 0 or
// the error code.
uint32_t RowMajor(const int64_t* subs, uint32_t count, const int32_t* dims, int dimCount,
                  uint64_t* index) {
  uint64_t idx = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = static_cast<uint32_t>(subs[i]);
    uint32_t d = i < static_cast<uint32_t>(dimCount) ? static_cast<uint32_t>(dims[i]) : 0;
    if (s >= d) return kErrVarSubscriptRange;
    uint64_t product = 1;
    for (int j = static_cast<int>(i) + 1; j < dimCount; ++j)
      product *= static_cast<uint64_t>(static_cast<uint32_t>(dims[j]));
    idx += static_cast<uint64_t>(s) * product;
  }
  *index = idx;
  return 0;
}

// System values 50, 51, 52 and 70 take an element reference.
bool TakesReference(uint32_t v) { return v == 50 || v == 51 || v == 52 || v == 70; }

int32_t OpElemClose(const uint8_t*, uint32_t) {
  if (gX.level == 0) return Fail(kErrExprMalformed);
  --gX.level;
  ArithUpdate();
  const Level l = gX.levels[gX.level];
  uint32_t first = l.base + 2u;  // after the placeholder
  uint32_t count = gX.top + 1 >= first ? gX.top + 1 - first : 0;
  for (uint32_t k = 0; k < count; ++k) {
    const Entry& e = gX.stack[first + k];
    if (e.s != 0) return Fail(kErrTypeMixed);
    ExprSubscripts[k] = e.i;
  }
  ExprSubscriptCount = count;
  if (ExprDeclarationMode && gX.level == 0) return 0;
  const uint32_t v = l.variable;
  const int64_t* subs = ExprSubscripts;
  uint64_t index = 0;
  const int32_t* dims = nullptr;
  int dimCount = 0;
  if (TakesReference(v) && count >= 1) {
    if (count == 1) {
      index = static_cast<uint64_t>(subs[0]);
    } else {
      uint64_t target = static_cast<uint64_t>(subs[0]) >> 32;
      uint32_t low = static_cast<uint32_t>(subs[0]);
      bool known = target < 65536 && Dimensions(static_cast<uint32_t>(target), &dims, &dimCount);
      if (count == 2 && (!known || dimCount != 1 || low >= static_cast<uint32_t>(dims[0]))) {
        index = static_cast<uint64_t>(subs[1]) + (target << 32);
      } else {
        if (!known || static_cast<uint32_t>(dimCount) != count - 1)
          return Fail(kErrVarSubscriptCount);
        uint64_t inner = 0;
        uint32_t code = RowMajor(subs + 1, count - 1, dims, dimCount, &inner);
        if (code) return Fail(code);
        index = inner + (target << 32);
      }
    }
  } else if (Dimensions(v, &dims, &dimCount) && dimCount > 0) {
    uint32_t code = RowMajor(subs, count, dims, dimCount, &index);
    if (code) return Fail(code);
  }
  gX.top = l.base;
  ExprLastRef.variable = v;
  ExprLastRef.element = static_cast<int64_t>(index);
  ExprLastRef.prefix = l.prefix;
  ExprLastRef.through = 0;
  if ((v == 50 || v == 52) && l.prefix == 0) {
    // Reading an element through its reference makes that element the last reference, so a
    // command answering into "50[ref]" or "52[ref]" writes where the reference points.
    const uint64_t target = index >> 32;
    if (target >= 1000 && VarRecords && target < VarRecordCount) {
      ExprLastRef.variable = static_cast<int64_t>(target);
      ExprLastRef.element = static_cast<int64_t>(index & 0xFFFFFFFFu);
      ExprLastRef.through = static_cast<uint16_t>(v);
    }
  }
  return PushVariable(v, static_cast<int64_t>(index), l.prefix);
}

int32_t OpTarget(const uint8_t* p, uint32_t n) {
  if (n < 3) return Fail(kErrExprMalformed);
  uint32_t v = static_cast<uint32_t>(p[1] | p[2] << 8);
  RefRecord(v, PrefixKind(p[0]));
  if (VarMissing(v)) return Fail(kErrVarUndeclared);
  ExprLastRef.target = 1;
  return PushNumberInt(0);
}

int32_t OpVarForbidden(const uint8_t*, uint32_t) {
  ExprVarSeen = 1;
  return -1;
}

// ---- unary ---------------------------------------------------------------------------------

Entry* TopEntry() {
  if (gX.top < 1) {
    Fail(kErrExprMalformed);
    return nullptr;
  }
  return &gX.stack[gX.top];
}

int32_t OpNegate(const uint8_t*, uint32_t) {
  Entry* e = TopEntry();
  if (!e) return -1;
  if (e->s != 0) return Fail(kErrTypeMixed);
  if (gX.floatArith)
    e->d = -e->d;
  else
    e->i = static_cast<int64_t>(0 - static_cast<uint64_t>(e->i));
  return 0;
}

int32_t OpToText(const uint8_t*, uint32_t) {
  Entry* e = TopEntry();
  if (!e) return -1;
  if (e->s != 0) return 0;
  char text[400];
  int n = gX.floatArith ? std::snprintf(text, sizeof text, "%f", e->d)
                        : std::snprintf(text, sizeof text, "%lld", static_cast<long long>(e->i));
  --gX.top;
  return PushText(text, n > 0 ? static_cast<size_t>(n) : 0);
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t OpToNumber(const uint8_t*, uint32_t) {
  Entry* e = TopEntry();
  if (!e) return -1;
  if (e->s == 0) return 0;
  const char* t = gX.buffers[e->s];
  const uint32_t len = gX.lengths[e->s];
  int64_t iv = 0;
  double dv = 0.0;
  bool isDouble = false;
  if (len >= 2 && t[0] == '0' && t[1] == 'x') {
    // Up to 16 hexadecimal digits. A text with none, more, or another character is no number
    // but not an error either (nothing is reported): it converts to 0 and the run goes on, so
    // the command that evaluates it still runs.
    uint32_t digits = len - 2;
    uint64_t v = 0;
    bool valid = digits >= 1 && digits <= 16;
    for (uint32_t k = 2; valid && k < len; ++k) {
      int h = HexDigit(static_cast<uint8_t>(t[k]));
      if (h < 0) valid = false;
      v = v << 4 | static_cast<uint64_t>(h);
    }
    iv = valid ? static_cast<int64_t>(v) : 0;
  } else {
    bool dot = false;
    for (uint32_t k = 0; k < len; ++k) {
      char c = t[k];
      if (c == '.') {
        dot = true;
      } else if (!(c >= '0' && c <= '9') && c != '-') {
        return Fail(kErrVarTextNotNumber);
      }
    }
    if (dot) {
      dv = std::strtod(t, nullptr);
      isDouble = true;
    } else {
      uint32_t k = 0;
      bool negative = false;
      if (k < len && t[k] == '-') {
        negative = true;
        ++k;
      }
      uint64_t v = 0;
      for (; k < len && t[k] >= '0' && t[k] <= '9'; ++k)
        v = v * 10 + static_cast<uint64_t>(t[k] - '0');
      iv = static_cast<int64_t>(negative ? 0 - v : v);
    }
  }
  e->s = 0;
  if (gX.floatArith) {
    e->d = isDouble ? dv : static_cast<double>(iv);
  } else {
    e->i = isDouble ? ExprDoubleToInt(dv) : iv;
  }
  return 0;
}

// ---- binary --------------------------------------------------------------------------------

// The two operands (left, right) with the stack lowered by one, or false after the report.
inline bool Operands(Entry** left, Entry** right) {
  if (gX.top < 2) {
    Fail(kErrExprMalformed);
    return false;
  }
  *right = &gX.stack[gX.top];
  *left = &gX.stack[gX.top - 1];
  --gX.top;
  return true;
}

int32_t OpAdd(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  if (b->s != 0) {
    if (a->s == 0) return Fail(kErrTypeMixed);
    uint32_t la = gX.lengths[a->s], lb = gX.lengths[b->s];
    if (la + lb >= kExprTextCapacity) return Fail(kErrExprTextTooLong);
    std::memcpy(gX.buffers[a->s] + la, gX.buffers[b->s], lb + 1);
    gX.lengths[a->s] = la + lb;
    BufferRelease(b->s);
    return 0;
  }
  if (a->s != 0) return Fail(kErrTypeMixed);
  if (gX.floatArith)
    a->d += b->d;
  else
    a->i = IntBinary<'+'>(a->i, b->i);
  return 0;
}

int32_t OpSub(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  a->s = 0;
  if (gX.floatArith)
    a->d -= b->d;
  else
    a->i = IntBinary<'-'>(a->i, b->i);
  return 0;
}

int32_t OpMul(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  a->s = 0;
  if (gX.floatArith)
    a->d *= b->d;
  else
    a->i = IntBinary<'*'>(a->i, b->i);
  return 0;
}

int32_t OpDiv(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  a->s = 0;
  if (gX.floatArith)
    a->d = b->d == 0.0 ? 0.0 : a->d / b->d;
  else
    a->i = IntBinary<'/'>(a->i, b->i);
  return 0;
}

int32_t OpRem(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  if (gX.floatArith) return 0;
  a->s = 0;
  a->i = IntBinary<'%'>(a->i, b->i);
  return 0;
}

template <int kOp>
int32_t OpBits(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  if (gX.floatArith) return 0;
  a->s = 0;
  a->i = IntBinary<kOp>(a->i, b->i);
  return 0;
}

void SetTruth(Entry* a, bool v) {
  a->s = 0;
  if (gX.floatArith)
    a->d = v ? 1.0 : 0.0;
  else
    a->i = v ? 1 : 0;
}

template <int kOp>
int32_t OpLogic(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  bool x = gX.floatArith ? a->d != 0.0 : a->i != 0;
  bool y = gX.floatArith ? b->d != 0.0 : b->i != 0;
  SetTruth(a, kOp == '&' ? (x && y) : (x || y));
  return 0;
}

template <bool kEqual>
int32_t OpEquality(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  if ((a->s != 0) != (b->s != 0)) return Fail(kErrTypeMixed);
  if (a->s != 0) {
    uint32_t la = gX.lengths[a->s];
    bool same = la == gX.lengths[b->s] && std::memcmp(gX.buffers[a->s], gX.buffers[b->s], la) == 0;
    // Text comparison gives an integer; the double field carries the same truth so that a
    // float-arithmetic reader sees it too.
    BufferRelease(b->s);
    BufferRelease(a->s);
    a->s = 0;
    a->i = same == kEqual ? 1 : 0;
    a->d = static_cast<double>(a->i);
    return 0;
  }
  bool same = gX.floatArith ? a->d == b->d : a->i == b->i;
  SetTruth(a, same == kEqual);
  return 0;
}

template <int kOp>
int32_t OpCompare(const uint8_t*, uint32_t) {
  Entry *a, *b;
  if (!Operands(&a, &b)) return -1;
  bool r;
  if (gX.floatArith) {
    double x = a->d, y = b->d;
    r = kOp == '>' ? x > y : kOp == '<' ? x < y : kOp == 'Z' ? x >= y : x <= y;
  } else {
    r = IntBinary<kOp>(a->i, b->i) != 0;
  }
  SetTruth(a, r);
  return 0;
}

// True while the table holds the run-mode handlers: ExprRun then calls the common operations
// directly (the same functions the table holds), which saves an indirect call per record.

inline int32_t OpDispatch(uint8_t op, const uint8_t* p, uint32_t n) {
  if (!ExprRunMode) return gOps[op](p, n);
  switch (op) {
    case 'H': return OpVar(p, n);
    case 'v': return OpTarget(p, n);
    case 'V': return OpElemOpen(p, n);
    case ')': return OpElemClose(p, n);
    case 'B': return OpInt<1>(p, n);
    case 'W': return OpInt<2>(p, n);
    case 'I': return OpInt<4>(p, n);
    case 'L': return OpInt<8>(p, n);
    case 'M': return OpText(p, n);
    case '+': return OpAdd(p, n);
    case '-': return OpSub(p, n);
    case '*': return OpMul(p, n);
    case '/': return OpDiv(p, n);
    case '=': return OpEquality<true>(p, n);
    case '!': return OpEquality<false>(p, n);
    case '>': return OpCompare<'>'>(p, n);
    case '<': return OpCompare<'<'>(p, n);
    default: return gOps[op](p, n);
  }
}

}  // namespace

void ExprOpTableInit(int mode) {
  ExprRunMode = mode != 0;
  for (OpFn& f : gOps) f = OpUnknown;
  const OpFn var = mode == 0 ? OpVarForbidden : nullptr;
  const struct {
    uint8_t op;
    OpFn fn;
  } kOps[] = {
      {'M', OpText},
      {'H', var ? var : OpVar},
      {'V', var ? var : OpElemOpen},
      {'v', var ? var : OpTarget},
      {')', OpElemClose},
      {'B', OpInt<1>},
      {'W', OpInt<2>},
      {'I', OpInt<4>},
      {'L', OpInt<8>},
      {'F', OpFloat},
      {'R', OpNegate},
      {'s', OpToText},
      {'i', OpToNumber},
      {'+', OpAdd},
      {'-', OpSub},
      {'*', OpMul},
      {'/', OpDiv},
      {'%', OpRem},
      {'=', OpEquality<true>},
      {'!', OpEquality<false>},
      {'>', OpCompare<'>'>},
      {'<', OpCompare<'<'>},
      {'Z', OpCompare<'Z'>},
      {'S', OpCompare<'S'>},
      {'A', OpBits<'A'>},
      {'O', OpBits<'O'>},
      {'^', OpBits<'^'>},
      {'&', OpLogic<'&'>},
      {'|', OpLogic<'|'>},
      {',', OpNothing},
  };
  for (const auto& o : kOps) gOps[o.op] = o.fn;
}

namespace {

// ---- short integer runs ----------------------------------------------------------------------
//
// Most runs that commands evaluate as integers are one operand, or two operands and one binary
// operation, where an operand is an integer literal, a plain read of a game integer variable or
// an element read with one plain subscript (of a one-dimensional integer array, or of a call's
// argument or returned value). Such a run is pre-decoded into a form (at load beside its
// descriptor, or here on the fly) and computed without the stack, with the effects a run has:
// its value, the last variable reference, the last element's subscript and no failure. Any other
// run (other system values, texts, other types, subscripts outside the variable, malformed
// framing, declarations, the load-mode table) takes the full path.

// One operand of a form as FormMake reads it.
struct ShortOperandRead {
  int64_t literal = 0;
  uint16_t var = 0;     // a plain read of a game variable
  uint16_t elem = 0;    // an element read of this variable
  uint16_t subVar = 0;  // its subscript's variable, 0 for the literal sub
  int32_t sub = 0;
  bool Literal() const { return var == 0 && elem == 0; }
};

// Whether an element read of system value v is one a form stands for: the call values but the
// texts, which their readers answer without effects.
inline bool ShortCallValue(uint32_t v) {
  return (v >= 53 && v <= 67 && v != 55 && v != 62);
}

// A literal or plain-read record at p (avail bytes left): its size with its literal or its
// variable (a plain read of a number from 1000), or 0 when the record is not one.
inline uint32_t ShortScalar(const uint8_t* p, uint32_t avail, int64_t* literal, uint16_t* var) {
  if (avail < 3) return 0;
  const uint32_t n = static_cast<uint32_t>(p[1] | p[2] << 8);
  if (n > avail - 3) return 0;
  switch (p[0]) {
    case 'B': if (n < 1) return 0; *literal = ReadSigned(p + 3, 1); break;
    case 'W': if (n < 2) return 0; *literal = ReadSigned(p + 3, 2); break;
    case 'I': if (n < 4) return 0; *literal = ReadSigned(p + 3, 4); break;
    case 'L': if (n < 8) return 0; *literal = ReadSigned(p + 3, 8); break;
    case 'H': {
      if (n < 3 || PrefixKind(p[3]) != 0) return 0;
      const uint32_t v = static_cast<uint32_t>(p[4] | p[5] << 8);
      if (v < 1000) return 0;
      *var = static_cast<uint16_t>(v);
      break;
    }
    default: return 0;
  }
  return 3 + n;
}

// An operand at p: a scalar record, or an element read ('V' without prefix of a game variable or
// a call value, one scalar subscript that is a plain read or a literal of 32 bits, ')'). Its
// size, or 0 when it is neither.
inline uint32_t ShortOperand(const uint8_t* p, uint32_t avail, ShortOperandRead* out) {
  *out = ShortOperandRead{};
  if (avail < 3 || p[0] != 'V') return ShortScalar(p, avail, &out->literal, &out->var);
  const uint32_t n = static_cast<uint32_t>(p[1] | p[2] << 8);
  if (n < 3 || n > avail - 3 || PrefixKind(p[3]) != 0) return 0;
  const uint32_t v = static_cast<uint32_t>(p[4] | p[5] << 8);
  if (v < 1000 && !ShortCallValue(v)) return 0;
  uint32_t at = 3 + n;
  int64_t sub = 0;
  uint16_t subVar = 0;
  const uint32_t s = ShortScalar(p + at, avail - at, &sub, &subVar);
  if (s == 0 || sub < INT32_MIN || sub > INT32_MAX) return 0;
  at += s;
  if (avail - at < 3 || p[at] != ')') return 0;
  const uint32_t close = static_cast<uint32_t>(p[at + 1] | p[at + 2] << 8);
  if (close > avail - at - 3) return 0;
  out->elem = static_cast<uint16_t>(v);
  out->subVar = subVar;
  out->sub = static_cast<int32_t>(sub);
  return at + 3 + close;
}

// The binary operation record at p of a run with `avail` bytes left: its size (3 + payload), or
// 0 when it is not one or does not fit.
inline uint32_t ShortOperation(const uint8_t* p, uint32_t avail) {
  if (avail < 3) return 0;
  const uint32_t n = static_cast<uint32_t>(p[1] | p[2] << 8);
  int64_t check = 0;
  if (n > avail - 3 || !ShortBinary(p[0], 0, 1, &check)) return 0;
  return 3 + n;
}

// Operand a (second false) or b of a form from its reading; the literal is the caller's.
inline void FormOperandSet(ScriptExprForm* f, const ShortOperandRead& r, bool second) {
  (second ? f->varB : f->varA) = r.var;
  (second ? f->elemB : f->elemA) = r.elem;
  (second ? f->subVarB : f->subVarA) = r.subVar;
  (second ? f->subB : f->subA) = r.sub;
}

inline bool FormMake(const uint8_t* expr, uint32_t length, ScriptExprForm* out) {
  *out = ScriptExprForm{};
  ShortOperandRead a, b;
  const uint32_t first = ShortOperand(expr, length, &a);
  if (first == 0) return false;
  ScriptExprForm f{};
  f.kind = 1;
  FormOperandSet(&f, a, false);
  f.literal = a.literal;
  if (first != length) {
    const uint32_t second = ShortOperand(expr + first, length - first, &b);
    if (second == 0) return false;
    uint32_t at = first + second;
    const uint32_t op = ShortOperation(expr + at, length - at);
    if (op == 0) return false;
    if (a.Literal() && b.Literal()) {
      ShortBinary(expr[at], a.literal, b.literal, &f.literal);  // two literals: known now
    } else {
      f.op = expr[at];
      FormOperandSet(&f, b, true);
      if (!a.Literal()) f.literal = b.literal;
    }
    at += op;
    if (at != length) {
      // A literal and a second operation on the result: (a op b) op2 literal2.
      int64_t c = 0;
      uint16_t varC = 0;
      const uint32_t third = ShortScalar(expr + at, length - at, &c, &varC);
      if (third == 0 || varC != 0) return false;
      const uint32_t op2 = ShortOperation(expr + at + third, length - at - third);
      if (op2 == 0 || at + third + op2 != length) return false;
      if (f.op == 0) {
        ShortBinary(expr[at + third], f.literal, c, &f.literal);  // all literals
      } else {
        f.op2 = expr[at + third];
        f.literal2 = c;
      }
    }
  }
  *out = f;
  return true;
}

// A double operand at p: a float literal ('F' and its 8 bytes) or an operand ShortOperand reads
// (an integer literal as its double). Its size, or 0.
inline uint32_t DoubleOperand(const uint8_t* p, uint32_t avail, ShortOperandRead* out,
                              double* literal) {
  if (avail >= 11 && p[0] == 'F' && (p[1] | p[2] << 8) == 8) {
    *out = ShortOperandRead{};
    const uint64_t bits = static_cast<uint64_t>(ReadSigned(p + 3, 8));
    std::memcpy(literal, &bits, sizeof bits);
    return 11;
  }
  const uint32_t size = ShortOperand(p, avail, out);
  *literal = static_cast<double>(out->literal);
  return size;
}

inline bool DoubleFormMake(const uint8_t* expr, uint32_t length, ScriptExprForm* out) {
  *out = ScriptExprForm{};
  ShortOperandRead a, b;
  double la = 0, lb = 0;
  const uint32_t first = DoubleOperand(expr, length, &a, &la);
  if (first == 0) return false;
  ScriptExprForm f{};
  f.kind = 2;
  FormOperandSet(&f, a, false);
  double literal = la;
  if (first != length) {
    const uint32_t second = DoubleOperand(expr + first, length - first, &b, &lb);
    if (second == 0) return false;
    const uint32_t at = first + second;
    const uint32_t op = ShortOperation(expr + at, length - at);
    if (op == 0 || at + op != length) return false;
    const uint8_t o = expr[at];
    if (o != '+' && o != '-' && o != '*' && o != '/') return false;
    if (a.Literal() && b.Literal()) {
      literal = DoubleBinary(o, la, lb);  // two literals: known now
    } else {
      f.op = o;
      FormOperandSet(&f, b, true);
      if (!a.Literal()) literal = lb;
    }
  }
  uint64_t bits;
  std::memcpy(&bits, &literal, sizeof bits);
  f.literal = static_cast<int64_t>(bits);
  *out = f;
  return true;
}

// A short integer run in integer arithmetic: true with its value, false when it is not one.
inline bool ShortIntRun(const uint8_t* expr, uint32_t length, int64_t* out) {
  ScriptExprForm f;
  return FormMake(expr, length, &f) && FormEval(f, out);
}

// The run itself, one copy per mode so that each entry point has its own straight path.
template <int kMode>
inline __attribute__((always_inline)) int32_t RunRecords(const uint8_t* expr, uint32_t length,
                                                         char* dest) {
  constexpr int mode = kMode;
  if (gOps[0] == nullptr) ExprOpTableInit(1);
  gX.top = 0;
  gX.nextBuffer = 1;
  gX.stack[1].s = 0;
  gX.level = 0;
  gX.mode = static_cast<uint8_t>(mode);
  ArithUpdate();
  ExprSubscriptCount = 0;
  ExprLastRef = ExprVarRef{0, 0, 0, 0};
  ExprLastFailed = 0;
  uint32_t pos = 0;
  int32_t result = 0;
  while (pos < length) {
    // Framing is checked here as well as at load: a run never reads outside itself.
    if (length - pos < 3) {
      result = Fail(kErrExprMalformed);
      break;
    }
    const uint8_t* r = expr + pos;
    uint32_t n = static_cast<uint32_t>(r[1] | r[2] << 8);
    if (n > length - pos - 3) {
      result = Fail(kErrExprMalformed);
      break;
    }
    if (OpDispatch(r[0], r + 3, n) != 0) {
      result = -1;
      break;
    }
    pos += 3 + n;
  }
  ExprLastFailed = result != 0;
  if (gX.top == 0) {
    // An empty run yields 0 rather than the previous run's value.
    gX.stack[1].i = 0;
    gX.stack[1].d = 0.0;
  }
  if (mode >= 3 && dest) {
    const Entry& e = gX.stack[1];
    if (gX.top >= 1 && e.s != 0) {
      std::memcpy(dest, gX.buffers[e.s], gX.lengths[e.s] + 1);
    } else {
      dest[0] = 0;
    }
  }
  return result;
}

}  // namespace

int32_t ExprRun(const uint8_t* expr, uint32_t length, int mode, char* dest) {
  switch (mode) {
    case 1: return RunRecords<1>(expr, length, dest);
    case 2: return RunRecords<2>(expr, length, dest);
    case 3: return RunRecords<3>(expr, length, dest);
    case 4: return RunRecords<4>(expr, length, dest);
    default: return RunRecords<0>(expr, length, dest);
  }
}

namespace {

// The full path of the integer entry points, kept out of line so that a short run's path stays
// small.
__attribute__((noinline)) int64_t EvalIntFull(const uint8_t* expr, uint32_t length) {
  RunRecords<1>(expr, length, nullptr);
  return gX.stack[1].i;
}

}  // namespace

int64_t ExprEvalInt(const uint8_t* expr, uint32_t length) {
  int64_t value;
  return ShortIntRun(expr, length, &value) ? value : EvalIntFull(expr, length);
}

int64_t ExprEvalIntFromFloat(const uint8_t* expr, uint32_t length) {
  RunRecords<2>(expr, length, nullptr);
  return ExprDoubleToInt(gX.stack[1].d);
}

double ExprEvalAsDouble(const uint8_t* expr, uint32_t length) {
  int64_t value;
  return static_cast<double>(ShortIntRun(expr, length, &value) ? value
                                                                  : EvalIntFull(expr, length));
}

double ExprEvalDouble(const uint8_t* expr, uint32_t length) {
  RunRecords<2>(expr, length, nullptr);
  return gX.stack[1].d;
}

static int32_t TextResultLength() {
  const Entry& e = gX.stack[1];
  return gX.top >= 1 && e.s != 0 ? static_cast<int32_t>(gX.lengths[e.s]) : 0;
}

int32_t ExprEvalToBuffer(char* dest, const uint8_t* expr, uint32_t length) {
  ExprRun(expr, length, 3, dest);
  return TextResultLength();
}

int32_t ExprEvalToBufferFloat(char* dest, const uint8_t* expr, uint32_t length) {
  ExprRun(expr, length, 4, dest);
  return TextResultLength();
}

void ExprEvaluatorTableInit() {
  ScriptExprFormMake = ExprFormMake;
  ExprEvaluatorTable = ExprEvaluatorTableRecord{};
  ExprEvaluatorTableRecord& t = ExprEvaluatorTable;
  t.ints[1] = t.ints[3] = ExprEvalInt;
  t.ints[2] = t.ints[4] = ExprEvalIntFromFloat;
  t.doubles[1] = t.doubles[3] = ExprEvalAsDouble;
  t.doubles[2] = t.doubles[4] = ExprEvalDouble;
  for (int k = 6; k <= 9; ++k) t.doubles[k] = ExprEvalDouble;
  t.texts[1] = t.texts[2] = t.texts[3] = ExprEvalToBuffer;
  t.texts[4] = ExprEvalToBufferFloat;
}

bool ExprFormMake(const uint8_t* expr, uint32_t length, ScriptExprForm* out) {
  return FormMake(expr, length, out);
}

bool ExprFormEvalInt(const ScriptExprForm& form, int64_t* out) { return FormEval(form, out); }

bool ExprDoubleFormMake(const uint8_t* expr, uint32_t length, ScriptExprForm* out) {
  return DoubleFormMake(expr, length, out);
}

bool ExprPlainGameVariable(const uint8_t* expr, uint32_t length) {
  // Load mode refuses variables, so only run mode may skip the run.
  if (!ExprRunMode || length != 6 || expr[0] != 'H' || expr[1] != 3 || expr[2] != 0) return false;
  const uint8_t prefix = PrefixKind(expr[3]);
  const uint32_t v = static_cast<uint32_t>(expr[4] | expr[5] << 8);
  if (v < 1000 || VarMissing(v)) return false;
  ExprLastRef = ExprVarRef{v, 0, prefix, 0};
  ExprSubscriptCount = 0;
  ExprLastFailed = 0;
  return true;
}

int32_t ExprLabelText(const uint8_t* expr, uint32_t length, char* out, uint32_t capacity) {
  static char text[kExprTextCapacity];
  if (!out || capacity == 0) return -1;
  ExprOpTableInit(0);
  ExprVarSeen = 0;
  int32_t r = ExprRun(expr, length, 3, text);
  ExprOpTableInit(1);
  if (r != 0 || ExprVarSeen || gX.top < 1 || gX.stack[1].s == 0) return -1;
  uint32_t len = gX.lengths[gX.stack[1].s];
  if (len >= capacity) return -1;
  std::memcpy(out, text, len + 1);
  return static_cast<int32_t>(len);
}

void ExprStateReset() {
  ExprLastRef = ExprVarRef{};
  ExprSubscriptCount = 0;
  ExprDeclarationMode = 0;
  ExprVarSeen = 0;
  ExprLastFailed = 0;
}
