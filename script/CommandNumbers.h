// The script commands the engine and the fixture writers refer to by name: one list, so the
// loader, the handlers and the assembler can never disagree about a number.
#pragma once

#include <cstdint>

enum CommandNumber : int32_t {
  kCmdLayer = 1,
  kCmdElseIf = 11,
  kCmdProgramEnd = 14,
  kCmdDeclareFloat = 26,
  kCmdFrameRate = 29,
  kCmdJump = 43,
  kCmdCall = 44,
  kCmdIf = 45,
  kCmdElse = 46,
  kCmdIfLeave = 47,
  kCmdIfRepeat = 48,
  kCmdIfEnd = 49,
  kCmdInputSet = 50,
  kCmdDeclareInt = 51,
  kCmdLabelExists = 53,
  kCmdAssign = 54,
  kCmdLoop = 56,
  kCmdBreak = 57,
  kCmdContinue = 58,
  kCmdLoopEnd = 59,
  kCmdReturn = 77,
  kCmdDeclareText = 90,
  kCmdTaskStart = 93,
  kCmdTaskEnd = 94,
  kCmdTaskGet = 95,
  kCmdWait = 102,
  kCmdMessageText = 106,
};
