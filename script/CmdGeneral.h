// Script commands that compute values into variables: maths, random numbers and CRC-32 (61), the
// array formula (62), text and array editing (100) and variable information (101); and the
// Shift-JIS width and case conversions they use.
//
// Every handler decodes its own arguments first and returns -1 when that fails, else 0 (or -1
// after a report or a message box). Answers are written through the element setters of
// script/Var.h; a setter's refusal of an element outside its variable is silent.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t CmdMath();           // 61
int32_t CmdArrayCalc();      // 62
// 100: a substring, removal or case/width conversion stores into B (keyword 1; for substring
// and removal A when B is absent); a lead byte at the end of a text counts as one character.
// Resize, insert and delete work on one-dimensional arrays only (a message box otherwise); an
// insert or delete index outside the array changes nothing. Number to text conversion saturates
// a decimal text beyond int64.
int32_t VarStringCommand();  // 100
// 101: the search (keyword 14) looks at the elements 0 .. first dimension - 1 in storage order
// from keyword 18's index (for a one-dimensional array: the whole array); keyword 3 on a
// variable that is not a text variable is kErrVarNotText.
int32_t VarInfoCommand();  // 101

// Binds the handlers above (start-up, before the command table loads).
void CmdGeneralBind();

// Shift-JIS conversions of a NUL-terminated text into out (capacity bytes, at least 1; the
// result is cut at a character boundary to fit, NUL included); each returns the length written.
// A lead byte at the end of the text counts as a single byte.
//   Full width: half-width katakana 0xA1..0xDF become their JIS X 0208 katakana one byte for
//   one character (the voiced marks become the separate marks), printable ASCII its full-width
//   form as code page 932 encodes it; double-byte characters are copied.
//   Half width: double-byte characters with a single-byte form become that byte.
//   Case: ASCII letters and the code page 932 letters with a case (full-width Latin, Greek,
//   Cyrillic, Roman numerals) to upper or lower case.
size_t SjisToFullWidth(const char* text, char* out, size_t capacity);
size_t SjisToHalfWidth(const char* text, char* out, size_t capacity);
size_t SjisUpper932(const char* text, char* out, size_t capacity);
size_t SjisLower932(const char* text, char* out, size_t capacity);
// ASCII a-z to upper case in place, stepping over double-byte characters.
void StrUpperSjis(char* text);

// The random range of command 61: lo + r mod (hi - lo + 1) over the smaller and larger of x and
// y, with r the next MT19937 output; the full 64-bit span takes r itself.
int64_t CmdMathRandomRange(int64_t x, int64_t y, uint32_t r);
