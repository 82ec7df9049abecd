// The image-edit command (script command 2): one target object, up to three further objects, a
// rectangle and two values, and exactly one operation chosen by the first operation keyword
// present (effects, resize, rotation, pastes, mixes, difference and common images, trim, canvas
// extension, copies into another object). The pixel work itself lives in LayerEffect.h,
// LayerResize.h and LayerPaste.h; this module decodes nothing (the script engine hands it the
// keywords as LayerCmdArgs) and reports the command's own errors.
//
// Set-up: a missing target ends the command quietly; a folder target is composed first so the
// operation sees its current picture; objects 1..3 that do not exist are created as leaves with a
// 1 x 1 transparent image (never without pixels), a folder named there is an error.
//
// Text drawing (62, 63) and the GPU operations (68, 69) reach the modules above through
// LayerHooks; without a GPU device 68 fails with -1 and 69 captures nothing.
//
// Script thread only.
#pragma once

#include <cstdint>

#include "graphics/Layer.h"

// Keyword ids of the image-edit command.
enum LayerEditKeyword : uint8_t {
  kLeTarget = 0,
  kLeObject1 = 1,
  kLeObject2 = 2,
  kLeObject3 = 3,
  kLeTargetNumber = 4,
  kLeObject1Number = 5,
  kLeObject2Number = 6,
  kLeObject3Number = 7,
  kLeP1 = 9,
  kLeP2 = 10,
  kLeText = 11,
  kLeX0 = 12,
  kLeY0 = 13,
  kLeX1 = 14,
  kLeY1 = 15,
  kLeNewWidth = 16,
  kLeNewHeight = 17,
  kLeSourceX100 = 18,
  kLeNewWidth100 = 22,
  kLeNewHeight100 = 23,
  kLeResizeNearest = 24,
  kLeResize2x = 25,
  kLeResize3x = 26,
  kLeResize4x = 27,
  kLeResize5x = 28,
  kLeRotate = 29,
  kLeSaturation = 31,
  kLeTone = 32,
  kLeSepia = 33,
  kLePaste = 34,
  kLePasteScaled = 35,
  kLeCrossFade = 36,
  kLeRule = 37,
  kLeDifference = 38,
  kLeCommon = 39,
  kLeTrim = 40,
  kLeExtend = 41,
  kLeBrightness = 42,
  kLeThreshold = 43,
  kLeFlip = 44,
  kLeMirror = 45,
  kLeMosaic = 46,
  kLeBlur = 47,
  kLeBlurH = 48,
  kLeBlurV = 49,
  kLeBlurRunning = 50,
  kLeColourShadow = 51,
  kLeShadow = 52,
  kLeScatter = 53,
  kLeWaveH = 54,
  kLeWaveV = 55,
  kLeWaveBoth = 56,
  kLeNegative = 57,
  kLeFill1 = 58,
  kLeFill2 = 59,
  kLeFill3 = 60,
  kLeSwirl = 61,
  kLeFontSlot = 62,
  kLeDrawText = 63,
  kLeCopyAll = 64,
  kLeCopy = 65,
  kLeExchange1 = 66,
  kLeExchange2 = 67,
  kLeSpritePaste = 68,
  kLeCapture = 69,
};

// The command below its decoding: 0, or -1 after a failure (reported as the command's errors).
int LayerCmdEdit(const LayerCmdArgs& args, const LayerCmdContext& ctx);
// Command 2's script handler (decodes through LayerScript, then LayerCmdEdit).
int LayerHandlerEdit();
