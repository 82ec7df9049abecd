// Sound objects and the sound thread.
//
// Sound objects are nodes of the sound tree (ObjectTrees[kObjectTreeSound]) whose record is a
// SoundRecord. Producers never touch an object's output: they put commands into the SoundQueue,
// a ring of 1024 slots, and the sound thread runs them in order between its regular duties
// (fades, position tracking, refilling the half buffers, muting while the game is inactive).
// EngineLock guards the ring, the tree and every record; the sound thread holds it for a whole
// cycle. Output goes to a voice of the platform's mixer: a looping buffer of one second of PCM
// whose halves are refilled as the play cursor leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "sound/SoundStream.h"

// SoundState
enum : uint8_t {
  kSoundIdle = 0,
  kSoundLoaded = 1,
  kSoundStarting = 2,  // fading towards the target
  kSoundPlaying = 3,
  kSoundStopping = 4,  // fading out, released when the fade ends
};

constexpr int64_t kSoundRootKey = 999999999;  // "ROOT": the silent WAV that always plays
constexpr char kSoundSystemNode[] = "S0";     // the group that start-up makes the current path
constexpr int32_t kSoundQueueSize = 1024;
constexpr size_t kSoundNameSize = 256;

struct SoundRecord {
  char fileName[kSoundNameSize];
  uint8_t format;   // kSoundFormatOgg, kSoundFormatWave, 0 none
  uint8_t enabled;  // 1 by default
  uint8_t opened;
  uint8_t state;  // kSoundIdle..kSoundStopping
  uint8_t paused;
  int32_t loopCount, loopsDone;
  int64_t bytesPlayed;   // PCM bytes past the play cursor since the start of the sound
  int32_t startPos;      // ms
  uint32_t suspendTime;  // when the object was halted; 0 while running
  int32_t pan, speed;
  // Volumes are kept as scripts give them; they count as 0..256 where they are used.
  int32_t volume, fadeStartVolume, targetVolume, prevTargetVolume;
  int32_t fadeLength;
  int64_t fadeRate;  // volume x 1024 per ms
  uint32_t fadeStartTime, fadeEndTime;
  std::vector<uint8_t> image;  // the whole file
  SoundStream stream;          // decoder side: format, length, loop points, passes, buffers
  bool streamOpen;
  uint32_t fillOffset, lastPlayCursor, ringBytes;
  uint8_t nextHalf;  // 1 or 2
  int32_t voice;     // mixer voice, 0 none
  uint8_t suspended;
};

// A fresh record: zeroed, pan 256, volume, target and previous target 256, enabled.
SoundRecord* SoundRecordNew();
// Releases the voice and buffers (and the file image when `keepImage` is false).
void SoundRecordRelease(SoundRecord* r, bool keepImage);

// Producer side. Queues command `cmd` (1..14) for `node`; `wait` polls (PlatformSleep(1), outside
// the lock) until the sound thread marks it done, the thread ends or a quit is requested.
// 0 queued, -1 ring full (error 110200 reported, nothing stored).
int32_t SoundQueuePush(ObjectNode* node, uint8_t cmd, const char* text, int32_t param, bool wait);
// Commands waiting in the ring.
int32_t SoundQueuePending();
// A sound file is being read from disk or a pack for a waiting command (its job runs beside the
// sound thread). Tests that step the thread wait for it before the next cycle.
bool SoundLoadBusy();

// Start-up: opens the audio device. 1 on success, 0 without a device (sound is then off).
int32_t SoundInit();
// The start-up step: SoundInit as 0 (sound on) or -1 after the box titled "サウンド初期化エラー"
// that says no sound driver is there.
int32_t SoundInitStep();
// The ring, the thread and (sound on) the "ROOT" node. 0, or -1 when "ROOT" cannot be made.
int32_t SoundSystemStart();
// Shutdown: sets the quit request, waits for the sound thread to end, closes the device.
void SoundDeviceRelease();
// Starts the sound thread (state byte EngineRun.SoundThreadState).
void SoundThreadStart();
// One cycle of the sound thread without its sleep: under EngineLock, muting, the queue, fades,
// positions and refills. 0, or the first negative code. Tests step the thread with it.
int32_t SoundCycle();
// The error exit of the thread: the box titled "DEBUG Message" with the code's text, then the
// quit request. Call without EngineLock.
void SoundErrorExit(int32_t code);
// The text (Shift-JIS, with "%d" for the negated code where it has one) for a failure code.
const char* SoundErrorText(int32_t code);
// Makes the sound tree's root with the group "S0" as the current path (and, with `withRoot`, the
// "ROOT" object).
int32_t SoundTreeCreateRoot(bool withRoot);

// Effective volume of a node: own volume x enabled chain, scaled by each named ancestor (>> 8).
int32_t SoundEffectiveVolume(ObjectNode* node);
// Frame-by-frame state for tests and command 89 (under EngineLock).
SoundRecord* SoundRecordOf(ObjectNode* node);

// Sound is on after a successful SoundInit.
bool SoundIsOn();
// Clears every waiting slot that names `node` (the node is about to be freed).
void SoundQueueForget(ObjectNode* node);
// The absolute sample value at the play cursor, first channel (left) or second (right; the only
// one of a mono sound); -1 without a voice or with a format the meter does not read.
int32_t SoundPeekLevel(SoundRecord* r, bool right);

// Deletes one object (not its children): command 14 through the ring, waiting until it is idle
// while the thread runs; then, under the lock, slots still naming it are cleared and it is freed.
void SoundObjectDelete(ObjectNode* node);

// Script commands 87 (create or change an object), 88 (delete), 89 (read a property).
int32_t SoundCommand();
int32_t SoundDeleteCommand();
int32_t SoundGetCommand();
void SoundCommandsBind();

// Wiring: the record release of the sound tree's nodes and the binds of commands 87, 88, 89.
void SoundModuleInstall();
// Back to a fresh process: thread stopped, ring emptied, tree freed, device closed.
void SoundModuleReset();
