// The E-mote player bridge: the player library is a shared object, `libvtemote.so` beside the
// executable, opened with dlopen. Its entries are named by their numbers ("vtemote_2",
// "vtemote_119", ...). Either every entry the engine calls is found and the library is
// available, or it is closed again and the engine runs its "library not present" paths (a
// library missing an entry would otherwise fail in the middle of a game).
//
// Handles: D = the device (EmoteDevice), P = a player kept with its layer. Times are frames at 60
// per second (milliseconds x 0.06); names are UTF-8 (converted from Shift-JIS by the callers).
// Order of calls: 2 once after the drawing device exists; per player 3, 119, 205; per frame 254;
// per drawing of a player 226, 220, 222, 224, 121, 256; 102 before the device goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "emote/VtEmote.h"

constexpr int32_t kEmotePlayerSlots = 128;

// Entry points of the library, by number.
struct EmoteApi {
  void* (*deviceCreate)(void* const* deviceInfo);  // 2
  void (*psbPrepare)(const uint8_t* psb, uint32_t length,
                     void (*rowCallback)(uint8_t* row, int32_t pixels));                      // 3
  void (*deviceRelease)(void* device);                                                        // 102
  void (*deviceSetValue)(void* device, int32_t value);                                        // 121
  void (*playerCreate)(void* device, const uint8_t* psb, uint32_t length, void** player);     // 119
  void (*playerDelete)(void* player);                                                         // 202
  void (*playerStart)(void* player);                                                          // 205
  void (*playerSetState)(void* player, uint8_t state);                                        // 208
  void (*playerPlay)(void* player, int32_t play);                                             // 212
  void (*playerParam1)(void* player, float v);                                                // 214
  void (*playerParam3)(void* player, float v);                                                // 216
  void (*playerParam2)(void* player, float v);                                                // 218
  void (*playerDraw220)(void* player, float v, int32_t i, int32_t a, int32_t b);              // 220
  void (*playerDraw222)(void* player, float v, int32_t a, int32_t b);                         // 222
  void (*playerDraw224)(void* player, float v, int32_t a, int32_t b);                         // 224
  void (*playerColour)(void* player, uint32_t rgba, int32_t a, int32_t b);                    // 226
  int32_t (*variableCount)(void* player);                                                     // 228
  const char* (*variableName)(void* player, int32_t index);                                   // 229
  void (*variableSet)(void* player, const char* name, float value, float frames, int32_t z);  // 233
  float (*variableGet)(void* player, const char* name);                                       // 234
  void (*playerSet235)(void* player, float a, float b, float c, float d, float e);            // 235
  void (*playerRelease)(void* player);                                                        // 236
  uint32_t (*query244)(void* player, const char* name);                                       // 244
  void (*timelineStart)(void* player, const char* name, int32_t mode);                        // 245
  uint32_t (*timelinePlaying)(void* player, const char* name);                                // 246
  void (*timelineEnd)(void* player, const char* name);                                        // 247
  void (*timeline248)(void* player, const char* name, float v, float frames, int32_t z,
                      uint8_t b);                                                     // 248
  void (*timelineEndTimed)(void* player, const char* name, float frames, int32_t z);  // 251
  uint32_t (*query252)(void* player);                                                 // 252
  void (*call253)(void* player);                                                      // 253
  void (*advance)(void* player, float frames);                                        // 254
  uint32_t (*animating)(void* player);                                                // 255
  void (*draw)(void* player);                                                         // 256
};

extern EmoteApi EmoteEntries;
extern bool EmoteAvailable;  // every entry found
extern void* EmoteDevice;

// A slot of the player table: the layer that shows the player, its handle, and the time that
// passed since its last advance (set by the frame pacing).
struct EmotePlayerSlot {
  void* layer;
  void* player;
  float elapsed;
};
extern EmotePlayerSlot EmotePlayerTable[kEmotePlayerSlots];

// Opens the library in `folder` (the executable's real folder, with or without a trailing '/').
// Returns whether it is available.
bool EmoteDllLoad(const char* folder);
void EmoteDllFree();
// Advances a slot's player by milliseconds of play.
void EmoteLayerAdvance(EmotePlayerSlot* slot, float milliseconds);
// 1 as soon as one player animates or plays any timeline.
int32_t EmoteAnyAnimating();
// Shutdown: releases every player and the device.
void EmoteReleaseAll();
// The frame's advance of every player by the milliseconds the frame before took (frame pacing).
void EmotePlayersAdvance(uint32_t elapsed);
// Whether any player is animating (then the scene is redrawn every frame).
bool EmoteScenesAnimating();

// ---- the players of graphics objects -------------------------------------------------------
struct LayerImage;

// The transforms of the next drawing (width x height target, angle in degrees, offsets in
// pixels): the record is the device the library is given (entry 2), and it reads them from
// there when it draws.
extern VtEmoteDeviceView EmoteTransforms;
void EmoteSetTransforms(float width, float height, float angle, float x, float y);
void EmoteTransformsInit();
// Once the drawing device exists: the library's device (ordinal 2). 0, or 1 without a handle.
int32_t EmoteDeviceCreate(void* device);
// Before a device rebuild: the variables and timelines kept, every player released, the
// library's device deleted.
void EmoteDeviceRebuildBegin();
// After an object's data file was loaded again: its parameters, state, variables and timelines.
void EmoteObjectReapply(LayerImage* m);
// The drawing steps of one player (D3dDrawLayerTree).
void EmoteDrawParam1(LayerImage* m, float value, float integer);
void EmoteDrawParam2(LayerImage* m, float value);
void EmoteDrawParam3(LayerImage* m, float value);
void EmoteSlotAdvancePending(LayerImage* m);
void EmoteDeviceFrame(uint32_t texture);
void EmotePlayerDraw(LayerImage* m);

// Registers a loaded player in the first free slot: 0, or 1 after its box (already has one, the
// library gave none, or the table is full: the player then stays with the object, untracked).
int32_t EmotePlayerRegister(LayerImage* m, const uint8_t* data, uint32_t length);
// The PSB path of image loading (ImagePsbEmoteLoad): kind 2, the data file name, the saturation
// filter, the player made, registered and started. 0 (also without the library), or -1.
int32_t EmotePsbLoad(LayerImage* m, const uint8_t* bytes, size_t size, const char* fileName);
// Parameters 1..3 (which = 0..2): of the object's player; of the object when it is in the table
// (clamped to 0..1); of every player in the table (clamped).
void EmotePlayerSetParam(LayerImage* m, int32_t which, float value);
void EmoteLayerSetParam(LayerImage* m, int32_t which, float value);
void EmoteAllSetParam(int32_t which, float value);
void EmoteSetState(LayerImage* m, uint8_t state);
void EmoteReapplyState(LayerImage* m, uint8_t state);
void EmoteTimelineStart(LayerImage* m, const char* name);
void EmoteTimelineEnd(LayerImage* m, const char* name);
void EmoteTimedTimelineStart(LayerImage* m, const char* name, double milliseconds, float ratio);
void EmoteTimedTimelineEnd(LayerImage* m, const char* name, double milliseconds);
// Pairs "name￡value x 1000￡" (Shift-JIS; the sign is two bytes): read, and written (at most
// 4095 bytes; a pair that would not fit ends the text).
void EmoteVariablesFromString(LayerImage* m, const char* text);
void EmoteVariablesToString(LayerImage* m, std::string* out);
bool EmoteIsTimelinePlaying(LayerImage* m, const char* name);
int32_t EmoteQueryByName(LayerImage* m, const char* name);
void EmotePlayerRelease(LayerImage* m);
void EmoteBridgeCall235(LayerImage* m, const float values[5]);
void EmoteBridgeCall253(LayerImage* m);
// The object's player deleted, its slots cleared, the object back to kind 1.
void EmoteRelease(LayerImage* m);
// The variables and the still playing timelines of every tracked player kept in its object.
void EmoteBuffersRebuild();
// Script commands 12 (E-mote control) and 13 (E-mote query), bound by EmoteCommandsBind.
int32_t EmoteCommand();
int32_t EmoteQueryCommand();
void EmoteCommandsBind();
// The hooks of image loading and object release (once at start-up).
void EmoteInstall();
