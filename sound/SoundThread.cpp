// The sound thread, its command ring and the output of sound objects into mixer voices.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "platform/PlatformAudio.h"
#include "platform/PlatformSystem.h"
#include "sound/Sound.h"
#include "sound/SoundScale.h"

namespace {

// 'エラー番号：%d  サウンドバッファがありませんでした。'
constexpr char kTextNoBuffer[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x83o\x83"
    "b\x83t\x83@\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  サウンド再生エラーです。'
constexpr char kTextPlay[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x8d\xc4\x90\xb6\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81"
    "B";
// 'エラー番号：%d  サウンド再生位置取得エラーです。'
constexpr char kTextPosition[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x8d\xc4\x90\xb6\x88\xca\x92u\x8e\xe6\x93\xbe\x83G\x83\x89\x81["
    "\x82\xc5\x82\xb7\x81"
    "B";
// 'エラー番号：%d  ファイルが開けませんでした。'
constexpr char kTextOpen[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83t\x83@\x83"
    "C\x83\x8b\x82\xaa\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  oggファイルとして正しく認識できませんでした。'
constexpr char kTextNotOgg[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0aogg\x83t\x83@\x83"
    "C\x83\x8b\x82\xc6\x82\xb5\x82\xc4\x90\xb3\x82\xb5\x82\xad\x94"
    "F\x8e\xaf\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  シークできないoggファイルでした。'
constexpr char kTextNotSeekable[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83V\x81[\x83N\x82\xc5\x82\xab\x82\xc8\x82\xa2ogg\x83t\x83@\x83"
    "C\x83\x8b\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// '複数曲連結OGGには対応していません。'
constexpr char kTextChained[] =
    "\x95\xa1\x90\x94\x8b\xc8\x98"
    "A\x8c\x8bOGG\x82\xc9\x82\xcd\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1"
    "\x81"
    "B";
// 'エラー番号：%d  oggファイルの詳細を取得できませんでした。'
constexpr char kTextNoInfo[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0aogg\x83t\x83@\x83"
    "C\x83\x8b\x82\xcc\x8f\xda\x8d\xd7\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82"
    "\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  DirectSoundバッファエラーです。'
constexpr char kTextDsBuffer[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a"
    "DirectSound\x83o\x83"
    "b\x83t\x83@\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81"
    "B";
// 'エラー番号：%d  DirectSoundバッファが確保できませんでした。'
constexpr char kTextDsAlloc[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a"
    "DirectSound\x83o\x83"
    "b\x83t\x83@"
    "\x82\xaa\x8am\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  DirectSoundバッファ作成エラーです。'
constexpr char kTextDsCreate[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a"
    "DirectSound\x83o\x83"
    "b\x83t\x83@\x8d\xec\x90\xac\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81"
    "B";
// 'エラー番号：%d  oggファイルをシークできませんでした。'
constexpr char kTextOggSeek[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0aogg\x83t\x83@\x83"
    "C\x83\x8b\x82\xf0\x83V\x81["
    "\x83N\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  oggファイルを正しく開けませんでした。'
constexpr char kTextOggOpen[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0aogg\x83t\x83@\x83"
    "C\x83\x8b\x82\xf0\x90\xb3\x82\xb5\x82\xad\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd\x81"
    "B";
// 'エラー番号：%d  サウンドバッファに書き込みできませんでした。'
constexpr char kTextWrite[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x83o\x83"
    "b\x83t\x83@"
    "\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82"
    "\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  サウンドバッファをロックできませんでした。'
constexpr char kTextLock[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x83o\x83"
    "b\x83t\x83@\x82\xf0\x83\x8d\x83"
    "b\x83N\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  サウンドバッファをアンロックできませんでした。'
constexpr char kTextUnlock[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x83o\x83"
    "b\x83t\x83@\x82\xf0\x83"
    "A\x83\x93\x83\x8d\x83"
    "b\x83N\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// 'エラー番号：%d  oggデコードエラーです。'
constexpr char kTextDecode[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0aogg\x83"
    "f\x83R\x81[\x83h\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81"
    "B";
// 'エラー番号：%d  サウンド関係で内部エラーが発生しました。処理を停止します。
// このエラーが発生した場合、宜しければエラー番号と一緒に
// システム制作者までご報告いただけますと非常に助かります。'
constexpr char kTextInternal[] =
    "\x83G\x83\x89\x81[\x94\xd4\x8d\x86\x81"
    "F%d\x0a\x0a\x83T\x83"
    "E\x83\x93\x83h\x8a\xd6\x8cW\x82\xc5\x93\xe0\x95\x94\x83G\x83\x89\x81["
    "\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B\x8f\x88\x97\x9d\x82\xf0\x92\xe2\x8e~\x82\xb5\x82\xdc\x82\xb7\x81"
    "B\x0a\x0a\x82\xb1\x82\xcc\x83G\x83\x89\x81["
    "\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xbd\x8f\xea\x8d\x87\x81"
    "A\x8bX\x82\xb5\x82\xaf\x82\xea\x82\xce\x83G\x83\x89\x81["
    "\x94\xd4\x8d\x86\x82\xc6\x88\xea\x8f\x8f\x82\xc9\x0a\x83V\x83X\x83"
    "e\x83\x80\x90\xa7\x8d\xec\x8e\xd2\x82\xdc\x82\xc5\x82\xb2\x95\xf1\x8d\x90\x82\xa2\x82\xbd\x82"
    "\xbe\x82\xaf\x82\xdc\x82\xb7\x82\xc6\x94\xf1\x8f\xed\x82\xc9\x8f\x95\x82\xa9\x82\xe8\x82\xdc"
    "\x82\xb7\x81"
    "B";
// 'DEBUG Message'
constexpr char kTitleDebug[] = "DEBUG Message";

// サウンド初期化エラー
constexpr char kTitleInit[] =
    "\x83T\x83"
    "E\x83\x93\x83h\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[";
// 利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。
constexpr char kTextNoDriver[] =
    "\x97\x98\x97p\x89\xc2\x94\x5c\x82\xc8\x83T\x83"
    "E\x83\x93\x83h\x83h\x83\x89\x83"
    "C\x83o\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B\x8bN\x93\xae\x82\xc9\x82\xcd\x83T\x83"
    "E\x83\x93\x83h\x8b@"
    "\x94\x5c\x82\xaa\x90\xb3\x8f\xed\x82\xc9\x93\xae\x8d\xec\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x95K"
    "\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "B";

// One queued command. The sound thread runs it and sets done; serial records which push filled the
// slot, so a load job can be matched to the command that started it.
struct SoundSlot {
  ObjectNode* node;
  uint8_t cmd;
  char text[kSoundNameSize];
  int32_t param;
  // Atomic because the pushing thread polls it without EngineLock.
  std::atomic<uint8_t> done;
  uint64_t serial;  // which push filled the slot
};

// A sound file read from disk or a pack and opened on a thread of its own, so that a large file
// never holds up the sound thread (which keeps every playing sound fed meanwhile). It belongs to
// the command in the slot with its serial; the command is "not yet" until the job is done.
struct SoundLoadJob {
  uint64_t serial = 0;
  FileLocator loc{};
  std::string name;
  uint8_t format = 0;  // as the command set it; 0: by the file's signature
  std::thread thread;
  // Set by the job thread once result, image and stream are final; the sound thread reads them
  // only after it sees the flag.
  std::atomic<bool> done{false};
  int32_t result = 0;
  std::vector<uint8_t> image;
  SoundStream stream;  // open over image
};

// The command ring: pushes write at writeIndex and the thread reads at readIndex, both under
// EngineLock. One slot always stays empty, so equal indices mean an empty ring, and a push that
// would make them equal is refused. At most one load job is held at a time.
struct SoundModule {
  SoundSlot ring[kSoundQueueSize];
  int32_t readIndex = 0, writeIndex = 0;
  uint64_t pushes = 0;
  bool treeMuted = false;
  std::thread thread;
  std::shared_ptr<SoundLoadJob> load;
};

SoundModule* gSound;

SoundModule& S() {
  if (!gSound) gSound = new SoundModule();
  return *gSound;
}

using SoundHandler = int32_t (*)(ObjectNode* node, SoundRecord* r, SoundSlot* slot);

// The tree's root has no parent, so every walk up a chain stops below it.
bool Named(const ObjectNode* n) { return n && n->parent && n->name; }

// True when the node or a named ancestor is paused.
bool PausedChain(ObjectNode* node) {
  for (ObjectNode* n = node; Named(n); n = n->parent) {
    SoundRecord* r = SoundRecordOf(n);
    if (r && r->paused) return true;
  }
  return false;
}

bool EnabledChain(ObjectNode* node) {
  for (ObjectNode* n = node; Named(n); n = n->parent) {
    SoundRecord* r = SoundRecordOf(n);
    if (r && !r->enabled) return false;
  }
  return true;
}

// A stored volume as it is used: 0..256.
int32_t VolumeInUse(int32_t volume) { return std::clamp(volume, 0, 256); }

// Volume scaled by the effective volume of a named parent.
int32_t ScaledByParent(ObjectNode* node, int32_t volume) {
  // A volume of 200 under a parent whose effective volume is 128 gives 200 * 128 >> 8 = 100. The
  // parent's value comes from its own chain in turn.
  volume = VolumeInUse(volume);
  if (Named(node->parent)) return volume * SoundEffectiveVolume(node->parent) >> 8;
  return volume;
}

// The rate of a fade from `from` to `to` in `ms` (at once when ms <= 0).
int64_t FadeRate(int64_t from, int64_t to, int32_t ms) {
  // The rate is volume per millisecond times 1024. Going from 0 to 256 in 500 ms gives 524, and
  // after 250 ms UpdateFades reaches 0 + 250 * 524 / 1024 = 127. A length of 0 or less divides by
  // 1, so the first update at least 1 ms later lands on the target.
  return (to - from) * 1024 / std::max(ms, 1);
}

void VoiceVolume(SoundRecord* r, int32_t volume) {
  if (r->voice) PlatformAudioVoiceSetVolume(r->voice, SoundVolumeToCentibels(volume));
}

// The volume of a node applied to its voice; a group re-applies every object below it.
void ApplyVolume(ObjectNode* node, int32_t volume) {
  SoundRecord* r = SoundRecordOf(node);
  if (!r) return;
  // A group's own volume is never sent to a voice. Its children are re-applied with their own
  // volumes, and ScaledByParent then reads the group's new effective volume. Any disabled node in
  // the chain silences a leaf.
  if (!node->firstChild) {
    VoiceVolume(r, EnabledChain(node) ? ScaledByParent(node, volume) : 0);
    return;
  }
  for (ObjectNode* c = node->firstChild; c; c = c->nextSibling) {
    SoundRecord* cr = SoundRecordOf(c);
    if (cr) ApplyVolume(c, cr->volume);
  }
}

// The silent WAV of "ROOT": 8000 Hz 8-bit mono, 4000 bytes of 128.
std::vector<uint8_t> SilentWave() {
  std::vector<uint8_t> w(4044, 128);
  const uint8_t header[44] = {'R', 'I', 'F',  'F',  0xC4, 0x0F, 0,    0,    'W',  'A', 'V',
                              'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                              1,   0,   0x40, 0x1F, 0,    0,    0x40, 0x1F, 0,    0,   1,
                              0,   8,   0,    'd',  'a',  't',  'a',  0xA0, 0x0F, 0,   0};
  std::memcpy(w.data(), header, sizeof header);
  return w;
}

// What an opened stream sets in its record.
int32_t StreamTaken(SoundRecord* r) {
  r->streamOpen = true;
  if (r->format == kSoundFormatOgg) r->opened = 1;
  // The voice's ring holds both halves.
  r->ringBytes = r->stream.half * 2;
  return 0;
}

// Opens the decoder side over the image. Loop points the object had are kept.
int32_t StreamOpen(SoundRecord* r) {
  // SoundStreamOpen blanks the stream, so the old one is set aside first. Its loop settings come
  // back only when a stream was open before; a newly loaded file keeps the defaults.
  SoundStream keep = std::move(r->stream);
  int32_t res = SoundStreamOpen(&r->stream, r->format, r->image.data(), r->image.size());
  if (res != 0) return res;
  if (r->streamOpen) {
    r->stream.passesLeft = keep.passesLeft;
    r->stream.loopStart = keep.loopStart;
    r->stream.loopEnd = keep.loopEnd;
    r->stream.pendingLoopStart = keep.pendingLoopStart;
    r->stream.pendingLoopEnd = keep.pendingLoopEnd;
  }
  return StreamTaken(r);
}

// The object's voice, made when it starts playing: an object that is only set up holds none.
int32_t VoiceOpen(SoundRecord* r) {
  // Without an open device no voice is made and 0 is returned: the stream is still decoded, but
  // nothing is written.
  if (r->voice || !PlatformAudioIsOpen()) return 0;
  PlatformAudioFormat f{r->stream.pcm.channels, r->stream.pcm.rate, r->stream.pcm.bits};
  r->voice = PlatformAudioVoiceCreate(f, r->ringBytes);
  // A handle of 0 or less counts as failure.
  if (r->voice <= 0) {
    r->voice = 0;
    return -1120;
  }
  return 0;
}

// The format of an image whose command gave none: the signature decides.
uint8_t FormatOf(uint8_t format, const std::vector<uint8_t>& image) {
  if (format) return format;
  // "OggS" at the start means Ogg; anything else, even an image under 4 bytes, is taken as WAV.
  return image.size() >= 4 && std::memcmp(image.data(), "OggS", 4) == 0 ? kSoundFormatOgg
                                                                        : kSoundFormatWave;
}

// The loaded bytes of a locator moved into an image. 0 or -1070.
int32_t ImageTake(FileLocator* loc, std::vector<uint8_t>* image) {
  int32_t res = 0;
  try {
    image->assign(loc->data, loc->data + loc->size);
  } catch (const std::bad_alloc&) {
    res = -1070;
  }
  // The locator's buffer is freed whether the copy worked or not, and its pointer is cleared.
  std::free(loc->data);
  loc->data = nullptr;
  return res;
}

// The work of a load job: the file read and the stream opened over it.
void LoadJobRun(SoundLoadJob* job) {
  if (FileLoad(&job->loc, job->name.c_str()) != 0 || !job->loc.data) {
    std::free(job->loc.data);
    job->result = kSoundErrFileMissing;
  } else {
    job->result = ImageTake(&job->loc, &job->image);
  }
  if (job->result == 0) {
    // The signature can only be read once the bytes are there.
    job->format = FormatOf(job->format, job->image);
    job->result = SoundStreamOpen(&job->stream, job->format, job->image.data(), job->image.size());
  }
  job->done.store(true);
}

// A job that nobody waits for any more ends on its own; its thread is not waited for.
void LoadJobDrop(std::shared_ptr<SoundLoadJob>* job) {
  if (!*job) return;
  // A finished thread is joined. A running one is detached: the lambda's copy of the shared
  // pointer keeps the job alive until LoadJobRun returns.
  if ((*job)->done.load()) {
    (*job)->thread.join();
  } else {
    (*job)->thread.detach();  // the job outlives it through the thread's own reference
  }
  job->reset();
}

// Loads the record's file: 1 loaded and opened, 0 not yet (a job reads it; the command runs
// again in a later cycle), or a failure code. Files in memory (caches, the compiler's list, the
// silent WAV of "ROOT") are taken at once; files on disk or in a pack are read by a job.
int32_t LoadFile(ObjectNode* node, SoundRecord* r, const SoundSlot* slot) {
  // A record that still holds an image gives -1010; CmdSetup releases the image before it calls
  // this.
  if (!r->image.empty()) return -1010;
  SoundModule& m = S();
  if (m.load) {
    // Only one job runs at a time. A job left by a dropped command holds back this load until it
    // finishes, and is then discarded.
    if (m.load->serial != slot->serial) {
      // The job of a command that was dropped (its object deleted): it ends first.
      if (!m.load->done.load()) return 0;
      LoadJobDrop(&m.load);
    } else {
      // Returning 0 leaves the command at the head of the queue; it runs again in the next cycle
      // and finds the job done.
      if (!m.load->done.load()) return 0;
      std::shared_ptr<SoundLoadJob> job = std::move(m.load);
      job->thread.join();
      if (job->result != 0) return job->result;
      r->image = std::move(job->image);
      r->format = job->format;
      // Moving the vector keeps its buffer, so the moved stream still points into r->image.
      r->stream = std::move(job->stream);
      StreamTaken(r);
      return 1;
    }
  }
  // The "ROOT" object with the file name " " plays the silent WAV built in memory.
  if (node->orderKey == kSoundRootKey && std::strcmp(r->fileName, " ") == 0) {
    r->image = SilentWave();
    r->format = kSoundFormatWave;
  } else {
    FileLocator loc{};
    if (r->fileName[0] == 0 || FileLocate(&loc, r->fileName, 1) <= 0) return kSoundErrFileMissing;
    // Files from disk or a pack are read on a new thread, and the lambda holds its own reference
    // to the job.
    if (loc.sourceKind == FileSourceDisk || loc.sourceKind == FileSourcePack) {
      std::shared_ptr<SoundLoadJob> job;
      try {
        job = std::make_shared<SoundLoadJob>();
        job->serial = slot->serial;
        job->loc = loc;
        job->name = r->fileName;
        job->format = r->format;
        job->thread = std::thread([job] { LoadJobRun(job.get()); });
      } catch (...) {
        return -1070;
      }
      m.load = std::move(job);
      return 0;
    }
    if (FileLoad(&loc, r->fileName) != 0 || !loc.data) {
      std::free(loc.data);
      return kSoundErrFileMissing;
    }
    if (int32_t res = ImageTake(&loc, &r->image); res != 0) return res;
    r->format = FormatOf(r->format, r->image);
  }
  // Cleared so that StreamOpen keeps none of the previous file's loop settings.
  r->streamOpen = false;
  int32_t res = StreamOpen(r);
  // StreamOpen returns 0 on success, which becomes 1, loaded.
  return res < 0 ? res : 1;
}

int32_t FillHalf(SoundRecord* r, uint32_t offset) {
  int32_t res = SoundStreamDecodeHalf(&r->stream);
  if (res != 0) return res;
  // offset is 0 or half: the part of the voice's ring that the write cursor has left.
  if (r->voice &&
      PlatformAudioVoiceWrite(r->voice, offset, r->stream.decode.data(), r->stream.half) != 0)
    return -3030;
  return 0;
}

int64_t BytesPerSecond(const SoundRecord* r) { return r->stream.pcm.bytesPerSecond; }

// Starting: from the start position, first half filled, silent, then playing looping.
int32_t StartPlay(ObjectNode* node, SoundRecord* r, int32_t fadeMs, int32_t failCode) {
  if (!r->streamOpen) {
    int32_t res = StreamOpen(r);
    if (res != 0) return res;
  }
  if (int32_t res = VoiceOpen(r); res != 0) return res;
  r->lastPlayCursor = 0;
  r->fadeStartTime = PlatformTimeGetTime();
  r->fadeEndTime = 0;
  // A start of 5000 ms with the loop end at 4000 ms plays from 0.
  if (r->startPos >= r->stream.loopEnd) r->startPos = 0;
  int32_t res = SoundStreamSeekMs(&r->stream, r->startPos);
  if (res != 0) return res;
  // bytesPlayed follows the play cursor in bytes of the sound; it starts negative when the start
  // position is negative.
  r->bytesPlayed = r->stream.streamPos;
  // The first half is filled here, so the next refill is the second half, at offset half.
  r->nextHalf = 1;
  r->fillOffset = 0;
  if (r->voice) PlatformAudioVoiceSetPosition(r->voice, 0);
  if ((res = FillHalf(r, 0)) != 0) return res;
  // A fade of 0 ms or less is at its target from the first sample; a longer one starts silent.
  const bool atOnce = fadeMs <= 0;
  // A group applies its volume through its children. A leaf starts at its target only when the
  // fade is instant and its chain is enabled; otherwise it starts silent.
  if (node->firstChild)
    ApplyVolume(node, r->volume);
  else
    VoiceVolume(r, atOnce && EnabledChain(node) ? ScaledByParent(node, r->targetVolume) : 0);
  if (r->voice) {
    PlatformAudioVoiceSetPan(r->voice, SoundPanToCentibels(r->pan));
    PlatformAudioVoiceSetFrequency(r->voice, SoundSpeedToFrequency(r->stream.pcm.rate, r->speed));
    // failCode tells a start from idle (-110) apart from a start from loaded (-120).
    if (PlatformAudioVoicePlay(r->voice, true) != 0) return failCode;
  }
  // The fade rises from 0; an instant fade starts at the target already.
  r->fadeStartVolume = atOnce ? r->targetVolume : 0;
  r->fadeRate = FadeRate(0, r->targetVolume, fadeMs);
  return 0;
}

void ReleasePlayback(SoundRecord* r) {
  if (r->voice) PlatformAudioVoiceRelease(r->voice);
  r->voice = 0;
  // The image and positions stay, so the object can be resumed or restarted without reloading.
  SoundStreamPlaybackEnd(&r->stream);
}

// Halting a playing object: its position kept, its output released.
void Suspend(SoundRecord* r, uint32_t now) {
  // States below kSoundStarting have no output to halt, and an object already halted keeps its
  // first halt time.
  if (r->state < kSoundStarting || r->suspendTime) return;
  if (r->voice) {
    uint32_t play = 0;
    PlatformAudioVoiceGetPosition(r->voice, &play, nullptr);
    // The cursor has moved since lastPlayCursor and may have wrapped in the ring: last 80000, now
    // 2000, ring 88200 gives 10200 bytes.
    int64_t adv = static_cast<int64_t>(play) - r->lastPlayCursor;
    if (adv < 0) adv += r->ringBytes;
    r->bytesPlayed += adv;
  }
  ReleasePlayback(r);
  // 0 means not suspended, so a clock reading of 0 is stored as 1.
  r->suspendTime = now ? now : 1;
}

int32_t Resume(ObjectNode* node, SoundRecord* r) {
  if (r->state < kSoundStarting || !r->suspendTime) return 0;
  // The object stays halted while any node up its chain is disabled or paused; returning 0 here is
  // not a failure.
  if (!EnabledChain(node) || PausedChain(node)) return 0;
  int32_t res = VoiceOpen(r);
  if (res != 0) return res;
  // The very frame reached: a position in whole milliseconds would play up to one twice.
  if ((res = SoundStreamSeekBytes(&r->stream, r->bytesPlayed)) != 0) return res;
  // The new voice starts from 0, so tracking and refilling begin again at the first half.
  r->lastPlayCursor = 0;
  r->nextHalf = 1;
  if ((res = FillHalf(r, 0)) != 0) return res;
  ApplyVolume(node, r->volume);
  if (r->voice) {
    PlatformAudioVoiceSetPan(r->voice, SoundPanToCentibels(r->pan));
    PlatformAudioVoiceSetFrequency(r->voice, SoundSpeedToFrequency(r->stream.pcm.rate, r->speed));
    if (PlatformAudioVoicePlay(r->voice, true) != 0) return -120;
  }
  // Cleared only when every step has worked, so a failed resume leaves the object halted.
  r->suspendTime = 0;
  return 0;
}

int32_t SuspendTree(ObjectNode* node, bool suspend, uint32_t now) {
  // Children are handled before their parent, and the unnamed root is skipped. A failed resume
  // ends the walk.
  for (ObjectNode* c = node->firstChild; c; c = c->nextSibling) {
    int32_t res = SuspendTree(c, suspend, now);
    if (res < 0) return res;
  }
  SoundRecord* r = SoundRecordOf(node);
  if (!r || !Named(node)) return 0;
  if (suspend) {
    Suspend(r, now);
    return 0;
  }
  return Resume(node, r);
}

// --- The fourteen handlers ---------------------------------------------------------------------

int32_t CmdSetup(ObjectNode* node, SoundRecord* r, SoundSlot* slot) {
  // Each handler returns 1 when done, 0 to run again in the next cycle, or a failure code. A
  // loaded or playing object is first released and set idle; the same command then runs again and
  // takes the idle path.
  if (r->state != kSoundIdle) {
    SoundRecordRelease(r, false);
    r->state = kSoundIdle;
    return 0;  // loaded in the next cycle
  }
  std::memcpy(r->fileName, slot->text, kSoundNameSize);
  // The name is cut to kSoundNameSize - 1 characters and terminated.
  r->fileName[kSoundNameSize - 1] = 0;
  r->stream.passesLeft = 0;
  r->bytesPlayed = 0;
  r->startPos = 0;
  r->pan = r->speed = 256;
  r->nextHalf = 1;
  // The old image is dropped, as LoadFile needs before it loads.
  SoundRecordRelease(r, false);
  int32_t res = LoadFile(node, r, slot);
  // 0 while the file is still being read; the object stays idle until the command runs again.
  if (res <= 0) return res;
  r->state = kSoundLoaded;
  return 1;
}

int32_t CmdPlay(ObjectNode* node, SoundRecord* r, SoundSlot* slot) {
  int32_t ms = slot->param;
  switch (r->state) {
    case kSoundIdle: {
      // An object that was never set up has nothing to play, so the command just completes.
      if (r->fileName[0] == 0) return 1;
      // A stopped object has lost its file image; one halted by a fade-out restart keeps it.
      int32_t res = r->image.empty() ? LoadFile(node, r, slot) : 1;
      if (res <= 0) return res;
      res = StartPlay(node, r, ms, -110);
      if (res < 0) return res;
      r->state = kSoundStarting;
      return 1;
    }
    case kSoundLoaded: {
      int32_t res = StartPlay(node, r, ms, -120);
      if (res < 0) return res;
      r->state = kSoundStarting;
      return 1;
    }
    case kSoundStarting:
      // A fade already under way restarts from the current volume, with its rate taken from the
      // previous target to the new one.
      r->fadeStartVolume = r->volume;
      r->fadeRate = FadeRate(r->prevTargetVolume, r->targetVolume, ms);
      r->fadeStartTime = PlatformTimeGetTime();
      return 1;
    case kSoundPlaying:
      // A playing object fades from its current volume to the target and goes back to starting, so
      // that UpdateFades runs the fade.
      r->fadeStartVolume = r->volume;
      r->fadeRate = FadeRate(r->volume, r->targetVolume, ms);
      r->fadeStartTime = PlatformTimeGetTime();
      r->fadeEndTime = 0;
      r->state = kSoundStarting;
      return 1;
    default:  // fading out: stop, then start again from the start in the next cycle
      // CmdFadeOutStop saved the volume in fadeStartVolume and set the target to 0, so the swap
      // gives the restart that volume as its target. The image is kept, and returning 0 runs the
      // command again from idle, which plays from the start position.
      std::swap(r->fadeStartVolume, r->targetVolume);
      ReleasePlayback(r);
      r->state = kSoundIdle;
      return 0;
  }
}

int32_t CmdPause(ObjectNode* node, SoundRecord* r, SoundSlot* slot) {
  // Pausing halts the whole subtree. Unpausing resumes only objects with no other paused node
  // above them.
  r->paused = slot->param ? 1 : 0;
  int32_t res = SuspendTree(node, r->paused != 0, PlatformTimeGetTime());
  return res < 0 ? res : 1;
}

int32_t CmdFadeOutStop(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  if (r->state < kSoundStarting) return 1;
  // During a fade-in the rate is taken from prevTargetVolume, otherwise from the current volume,
  // and the fade begins at the current volume either way. A volume of 200 over 1000 ms gives a
  // rate of -204, and after 500 ms 200 - 99 = 101.
  int32_t from = r->state == kSoundStarting ? r->prevTargetVolume : r->volume;
  r->fadeLength = slot->param;
  r->fadeStartVolume = r->volume;
  r->targetVolume = 0;
  r->fadeRate = FadeRate(from, 0, slot->param);
  r->fadeStartTime = PlatformTimeGetTime();
  r->fadeEndTime = 0;
  r->state = kSoundStopping;
  return 1;
}

int32_t CmdSetVolume(ObjectNode* node, SoundRecord* r, SoundSlot* slot) {
  // All three are set, so no fade is pending. The value is clamped to 0..256 only when it is
  // applied.
  r->volume = r->targetVolume = r->prevTargetVolume = slot->param;
  ApplyVolume(node, r->volume);
  return 1;
}

int32_t CmdSetTargetVolume(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  r->prevTargetVolume = r->targetVolume;
  // Only the target changes; a later play command fades toward it.
  r->targetVolume = slot->param;
  return 1;
}

int32_t CmdSetLoopCount(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  // Ignored while idle; a negative count becomes 0, endless.
  if (r->state != kSoundIdle) r->stream.passesLeft = std::max(slot->param, 0);
  return 1;
}

int32_t CmdSetLoopEnd(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  if (r->state != kSoundIdle) {
    int64_t length = r->stream.lengthMs;
    // 9000 on a 5000 ms sound becomes 5000, and a negative value becomes 0.
    r->stream.loopEnd = static_cast<int32_t>(std::clamp<int64_t>(slot->param, 0, length));
  }
  return 1;
}

int32_t CmdSetStartPos(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  // A start at or beyond the length becomes 0. A negative start is kept and plays as lead-in
  // silence.
  if (r->state != kSoundIdle) r->startPos = slot->param < r->stream.lengthMs ? slot->param : 0;
  return 1;
}

int32_t CmdSetLoopStart(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  // Outside 0..length the loop start becomes 0.
  if (r->state != kSoundIdle)
    r->stream.loopStart = slot->param >= 0 && slot->param < r->stream.lengthMs ? slot->param : 0;
  return 1;
}

int32_t CmdSetPan(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  if (r->state == kSoundIdle) return 1;
  r->pan = slot->param;
  // Pan and speed are also applied each time a voice starts or resumes.
  if (r->voice) PlatformAudioVoiceSetPan(r->voice, SoundPanToCentibels(r->pan));
  return 1;
}

int32_t CmdSetSpeed(ObjectNode*, SoundRecord* r, SoundSlot* slot) {
  if (r->state == kSoundIdle) return 1;
  r->speed = slot->param;
  if (r->voice)
    PlatformAudioVoiceSetFrequency(r->voice, SoundSpeedToFrequency(r->stream.pcm.rate, r->speed));
  return 1;
}

int32_t CmdNop(ObjectNode*, SoundRecord*, SoundSlot*) { return 1; }

int32_t CmdStop(ObjectNode*, SoundRecord* r, SoundSlot*) {
  // The image and stream go, so a later play loads the file again; suspendTime is cleared so the
  // next start is not taken as halted.
  SoundRecordRelease(r, false);
  r->state = kSoundIdle;
  r->suspendTime = 0;
  return 1;
}

// Indexed by command number. Entry 0 has no handler, and RunQueue only calls 1 to 14.
const SoundHandler kHandlers[15] = {
    nullptr,         CmdSetup,           CmdPlay,         CmdPause,      CmdFadeOutStop,
    CmdSetVolume,    CmdSetTargetVolume, CmdSetLoopCount, CmdSetLoopEnd, CmdSetStartPos,
    CmdSetLoopStart, CmdSetPan,          CmdSetSpeed,     CmdNop,        CmdStop};

int32_t RunQueue() {
  SoundModule& m = S();
  while (m.readIndex != m.writeIndex) {
    SoundSlot& slot = m.ring[m.readIndex];
    // A slot whose node was forgotten, or whose node has no sound record, completes without
    // running.
    SoundRecord* r = slot.node ? SoundRecordOf(slot.node) : nullptr;
    int32_t res = 1;
    if (r && slot.cmd >= 1 && slot.cmd <= 14) res = kHandlers[slot.cmd](slot.node, r, &slot);
    // A failure and a 0 both leave the slot at the head, so later commands wait and their order is
    // kept.
    if (res < 0) return res;
    if (res == 0) return 0;
    slot.done.store(1);
    m.readIndex = (m.readIndex + 1) % kSoundQueueSize;
  }
  return 0;
}

// --- Regular duties over the tree ----------------------------------------------------------------

template <class F>
int32_t ForEachObject(ObjectNode* node, F&& f) {
  // Children are visited before the parent, and the next sibling is read before the child is
  // visited. Unnamed nodes such as the root are skipped.
  for (ObjectNode* c = node->firstChild; c;) {
    ObjectNode* next = c->nextSibling;
    int32_t res = ForEachObject(c, f);
    if (res < 0) return res;
    c = next;
  }
  if (!Named(node)) return 0;
  SoundRecord* r = SoundRecordOf(node);
  return r ? f(node, r) : 0;
}

int32_t UpdateFades(ObjectNode* root, uint32_t now, bool muted) {
  return ForEachObject(root, [&](ObjectNode* node, SoundRecord* r) -> int32_t {
    if (r->state != kSoundStarting && r->state != kSoundStopping) return 0;
    // While the object is held, the halt time moves forward and fadeStartTime moves with it, so
    // the fade resumes where it stopped: halted at 1000 and seen at 1300, the start moves 300 ms
    // later.
    if (muted || PausedChain(node) || r->suspendTime) {
      if (r->suspendTime) {
        r->fadeStartTime += now - r->suspendTime;
        r->suspendTime = now ? now : 1;
      }
      return 0;
    }
    // The unsigned difference read as int32_t is negative while the fade's start lies ahead.
    int32_t t = static_cast<int32_t>(now - r->fadeStartTime);
    if (r->state == kSoundStarting && t < 0) {
      // Until then a starting object is held at volume 2, scaled by its parents.
      VoiceVolume(r, ScaledByParent(node, 2));
      return 0;
    }
    // Volumes as scripts give them can make a product beyond 64 bits: that fade has ended.
    const int64_t limit = INT64_MAX / std::max<int64_t>(t, 1);
    const bool past = r->fadeRate > limit || r->fadeRate < -limit;
    int64_t v = past ? r->targetVolume : r->fadeStartVolume + int64_t{t} * r->fadeRate / 1024;
    // The fade ends once it reaches or passes the target in its direction. A time of 0 is stored
    // as 1, because 0 means not ended.
    if (past || (r->fadeRate >= 0 && v >= r->targetVolume) ||
        (r->fadeRate < 0 && v <= r->targetVolume)) {
      v = r->targetVolume;
      r->fadeEndTime = now ? now : 1;
    }
    r->volume = static_cast<int32_t>(v);
    ApplyVolume(node, r->volume);
    if (r->fadeEndTime) {
      if (r->state == kSoundStarting) {
        r->state = kSoundPlaying;
      } else {
        // A finished fade-out resets the volumes to 256 and releases everything, image included; a
        // later play loads the file again.
        r->volume = r->targetVolume = r->prevTargetVolume = 256;
        r->fadeStartVolume = 0;
        SoundRecordRelease(r, false);
        r->state = kSoundIdle;
      }
    }
    return 0;
  });
}

int32_t TrackPositions(ObjectNode* root, bool muted) {
  if (muted) return 0;
  return ForEachObject(root, [&](ObjectNode* node, SoundRecord* r) -> int32_t {
    if (r->state < kSoundStarting || r->suspendTime || PausedChain(node)) return 0;
    // With a device open, a started object must have a voice (-310 otherwise); without a device
    // there is nothing to track.
    if (!r->voice) return PlatformAudioIsOpen() ? -310 : 0;
    uint32_t play = 0;
    if (PlatformAudioVoiceGetPosition(r->voice, &play, nullptr) != 0) return -320;
    int64_t adv = static_cast<int64_t>(play) - r->lastPlayCursor;
    if (adv < 0) adv += r->ringBytes;
    r->lastPlayCursor = play;
    int64_t candidate = r->bytesPlayed + adv;
    SoundStream& s = r->stream;
    // A nonzero pendingLoopEnd means the decoder has wrapped. The heard position is then measured
    // against the loop points of that pass, not against points changed since.
    int32_t loopEnd = s.pendingLoopEnd ? s.pendingLoopEnd : s.loopEnd;
    int32_t loopStart = s.pendingLoopEnd ? s.pendingLoopStart : s.loopStart;
    int64_t bps = BytesPerSecond(r);
    // At 176400 bytes per second, a candidate of 352800 is 2000 ms; with the loop end at 2000 ms,
    // that counts as crossing it.
    if (bps <= 0 || candidate * 1000 / bps < loopEnd) {
      r->bytesPlayed = candidate;
      return 0;
    }
    s.pendingLoopStart = s.pendingLoopEnd = 0;
    // The object stops when loopsDone + 1 equals loopCount. Otherwise the count rises and the
    // position restarts at the loop start, dropping the bytes heard past the loop end in this
    // cycle.
    if (r->loopsDone + 1 == r->loopCount) {
      r->loopCount = r->loopsDone = 0;
      r->bytesPlayed = 0;
      SoundRecordRelease(r, false);
      r->state = kSoundIdle;
      return 0;
    }
    ++r->loopsDone;
    r->bytesPlayed = SoundStreamMsToBytes(&s, loopStart);
    return 0;
  });
}

int32_t RefillStreams(ObjectNode* root, bool muted) {
  if (muted) return 0;
  return ForEachObject(root, [&](ObjectNode* node, SoundRecord* r) -> int32_t {
    if (r->state < kSoundStarting || r->suspendTime || PausedChain(node)) return 0;
    if (!r->voice) return PlatformAudioIsOpen() ? -330 : 0;
    uint32_t write = 0;
    if (PlatformAudioVoiceGetPosition(r->voice, nullptr, &write) != 0) return -340;
    uint32_t half = r->stream.half;
    // The two halves take turns. While the write cursor is in the first half, the second is filled
    // once; when the cursor moves into the second, the first is filled. With half 88200, a write
    // cursor of 1000 and nextHalf 1 fill from 88200 on.
    if (r->nextHalf == 1 && write < half) {
      r->fillOffset = half;
      r->nextHalf = 2;
      return FillHalf(r, half);
    }
    if (r->nextHalf == 2 && write >= half) {
      r->fillOffset = 0;
      r->nextHalf = 1;
      return FillHalf(r, 0);
    }
    return 0;
  });
}

bool MuteCondition() {
  if (EngineGame.GamePaused.load()) return true;
  // Muted when the game is paused, or when background play is off and no window has focus.
  return EngineRun.BackgroundPlay == 0 && EngineRun.FocusWindowIndex.load() < 0;
}

void ThreadMain() {
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    // 0 marks the thread as running; SoundQueuePush waits for commands only while it is 0.
    EngineRun.SoundThreadState.store(0);
  }
  int32_t failure = 0;
  for (;;) {
    // The wait is shorter while commands are queued.
    PlatformIdleWait(SoundQueuePending() > 0 ? 3 : 20);
    failure = SoundCycle();
    if (failure < 0) break;
    if (EngineRun.QuitRequested.load()) break;
  }
  // A failure is reported and the engine is asked to quit before cleanup.
  if (failure < 0) SoundErrorExit(failure);
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    if (ObjectNode* root = ObjectTrees[kObjectTreeSound].root)
      ForEachObject(root, [](ObjectNode*, SoundRecord* r) -> int32_t {
        SoundRecordRelease(r, false);
        return 0;
      });
    LoadJobDrop(&S().load);
    // 1 marks the thread as ended, which releases any waiting push.
    EngineRun.SoundThreadState.store(1);
  }
}

void ReleaseRecordOfNode(ObjectNode* node) {
  SoundRecord* r = static_cast<SoundRecord*>(node->record);
  if (r) {
    SoundRecordRelease(r, false);
    // The record is released before it is deleted, so its voice and decoder go with it.
    delete r;
  }
  node->record = nullptr;
}

}  // namespace

SoundRecord* SoundRecordOf(ObjectNode* node) {
  // Only nodes of the sound record kind have one; others give nullptr.
  if (!node || node->recordKind != kObjectRecordSound) return nullptr;
  return static_cast<SoundRecord*>(node->record);
}

SoundRecord* SoundRecordNew() {
  SoundRecord* r = new (std::nothrow) SoundRecord{};
  if (!r) return nullptr;
  // The defaults are centre pan, normal speed, full volume and enabled; nextHalf 1 is the state
  // after the first half is filled.
  r->pan = r->speed = 256;
  r->volume = r->targetVolume = r->prevTargetVolume = 256;
  r->enabled = 1;
  r->nextHalf = 1;
  return r;
}

void SoundRecordRelease(SoundRecord* r, bool keepImage) {
  ReleasePlayback(r);
  // With keepImage the image, stream settings and start position stay. Without it, the next play
  // loads the file again.
  if (!keepImage) {
    std::vector<uint8_t>().swap(r->image);
    r->stream = SoundStream{};
    r->streamOpen = false;
    r->startPos = 0;
  }
}

int32_t SoundEffectiveVolume(ObjectNode* node) {
  SoundRecord* r = SoundRecordOf(node);
  // An object at 128 in a group at 128 in "S0" at 256: "S0" gives 256, the group 128 and the
  // object 64.
  if (!r || !EnabledChain(node)) return 0;
  return ScaledByParent(node, r->volume);
}

int32_t SoundQueuePush(ObjectNode* node, uint8_t cmd, const char* text, int32_t param, bool wait) {
  SoundSlot* slot;
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    SoundModule& m = S();
    int32_t next = (m.writeIndex + 1) % kSoundQueueSize;
    // One slot stays empty, so a ring of kSoundQueueSize slots holds kSoundQueueSize - 1 commands.
    if (next == m.readIndex) {
      ReportError(kErrSoundQueueFull, 0);
      return -1;
    }
    slot = &m.ring[m.writeIndex];
    slot->node = node;
    slot->cmd = cmd;
    std::memset(slot->text, 0, sizeof slot->text);
    // The zeroed slot and the limit of kSoundNameSize - 1 keep the text terminated.
    if (text) std::strncpy(slot->text, text, kSoundNameSize - 1);
    slot->param = param;
    slot->serial = ++m.pushes;
    slot->done.store(0);
    m.writeIndex = next;
  }
  // The wait ends when the thread has done the command, or can no longer do it.
  while (wait && !slot->done.load() && EngineRun.SoundThreadState.load() == 0 &&
         !EngineRun.QuitRequested.load())
    PlatformIdleWait(1);
  return 0;
}

bool SoundLoadBusy() {
  std::lock_guard<EngineLockType> lock(EngineLock);
  // True only while a job is still reading or opening its file.
  return gSound && gSound->load && !gSound->load->done.load();
}

int32_t SoundQueuePending() {
  std::lock_guard<EngineLockType> lock(EngineLock);
  SoundModule& m = S();
  // With 64 slots, a writeIndex of 2 and a readIndex of 60 give 6.
  return (m.writeIndex - m.readIndex + kSoundQueueSize) % kSoundQueueSize;
}

int32_t SoundCycle() {
  std::lock_guard<EngineLockType> lock(EngineLock);
  ObjectNode* root = ObjectTrees[kObjectTreeSound].root;
  if (!root) return 0;
  SoundModule& m = S();
  uint32_t now = PlatformTimeGetTime();
  bool mute = MuteCondition();
  // Mute halts the tree once when it begins and resumes it once when it ends; halting cannot fail.
  if (mute && !m.treeMuted) {
    m.treeMuted = true;
    SuspendTree(root, true, now);
  } else if (!mute && m.treeMuted) {
    m.treeMuted = false;
    int32_t res = SuspendTree(root, false, now);
    if (res < 0) return res;
  }
  // A waiting command and an emptied queue both give 0; a failure skips the later steps.
  int32_t res = RunQueue();
  // The commands stamp their fades with the time they ran: the fades are taken at that time or
  // later, never at a time before a fade began (which would count as a start still ahead).
  now = PlatformTimeGetTime();
  if (res >= 0) res = UpdateFades(root, now, m.treeMuted);
  if (res >= 0) res = TrackPositions(root, m.treeMuted);
  if (res >= 0) res = RefillStreams(root, m.treeMuted);
  return res < 0 ? res : 0;
}

const char* SoundErrorText(int32_t code) {
  // Several codes share one text, and any code not listed gets kTextInternal.
  switch (code) {
    case -1:
    case -310:
    case -330:
    case -410:
    case -430:
    case -1010: return kTextNoBuffer;
    case -110:
    case -120:
    case -440: return kTextPlay;
    case -320:
    case -340:
    case -420: return kTextPosition;
    case -1020: return kTextOpen;
    case -1030: return kTextNotOgg;
    case -1040: return kTextNotSeekable;
    case -1045: return kTextChained;
    case -1050: return kTextNoInfo;
    case -1060:
    case -1080: return kTextDsBuffer;
    case -1070:
    case -1090: return kTextDsAlloc;
    case -1120: return kTextDsCreate;
    case -2020:
    case -3020: return kTextOggSeek;
    case -2010:
    case -3010: return kTextOggOpen;
    case -3030: return kTextWrite;
    case -3040: return kTextLock;
    case -3050: return kTextUnlock;
    case -90001:
    case -90002: return kTextDecode;
    default: return kTextInternal;
  }
}

void SoundErrorExit(int32_t code) {
  const char* text = SoundErrorText(code);
  // kTextChained holds no %d, so its code is not passed. The others get the code made positive, so
  // -1120 shows as 1120.
  if (code == -1045)
    ErrorBox(kTitleDebug, text);
  else
    ErrorBox(kTitleDebug, text, static_cast<int64_t>(-code));
  // A failure of the sound thread ends the engine as a fatal report does: with the failure
  // status.
  EngineRun.FatalReported.store(1);
  EngineRun.QuitRequested.store(1);
}

int32_t SoundTreeCreateRoot(bool withRoot) {
  std::unique_lock<EngineLockType> lock(EngineLock);
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeSound];
  // The root is made once; a record that got no root is deleted.
  if (!tree.root) {
    SoundRecord* rootRecord = SoundRecordNew();
    tree.root = rootRecord ? ObjectRootCreate(kObjectRecordSound, rootRecord) : nullptr;
    if (!tree.root) {
      delete rootRecord;
      return -1;
    }
  }
  // The system node "S0": the current sound path from start-up on, a group of its own (volume
  // 256, enabled) above every object a script names relative to it.
  if (tree.currentPath.empty()) tree.currentPath = kSoundSystemNode;
  // "S0" is made only when it is missing, so a second call adds nothing.
  if (!ObjectNodeFindChild(tree.root, kSoundSystemNode, std::strlen(kSoundSystemNode))) {
    SoundRecord* g = SoundRecordNew();
    ObjectNode* node = g ? ObjectNodeCreate(tree.root, kSoundSystemNode, true, 1) : nullptr;
    if (!node) {
      delete g;
      return -1;
    }
    node->recordKind = kObjectRecordSound;
    node->record = g;
  }
  if (!withRoot) return 0;
  SoundRecord* r = SoundRecordNew();
  ObjectNode* node = r ? ObjectNodeCreate(tree.root, "ROOT", false, kSoundRootKey) : nullptr;
  if (!node) {
    delete r;
    return -1;
  }
  node->recordKind = kObjectRecordSound;
  node->record = r;
  std::strcpy(r->fileName, " ");
  r->format = kSoundFormatWave;
  // SoundQueuePush takes EngineLock itself, so the lock is released first.
  lock.unlock();
  // By kHandlers these are volume 2 (CmdSetVolume), setup with the name " " (CmdSetup), then play
  // at once (CmdPlay with 0 ms).
  SoundQueuePush(node, 5, nullptr, 2, false);
  SoundQueuePush(node, 1, " ", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  return 0;
}

namespace {
bool gSoundOn;  // SoundInit found a device
}  // namespace

int32_t SoundInit() {
  // gSoundOn is true only when the device opened.
  gSoundOn = PlatformAudioOpen() == 0;
  return gSoundOn ? 1 : 0;
}

bool SoundIsOn() { return gSoundOn; }

int32_t SoundInitStep() {
  if (SoundInit() == 1) return 0;
  // No device at all is what the system's "no driver" answer meant.
  ErrorBox(kTitleInit, kTextNoDriver);
  return -1;
}

void SoundQueueForget(ObjectNode* node) {
  std::lock_guard<EngineLockType> lock(EngineLock);
  SoundModule& m = S();
  // Queued commands for the node are kept but neutralised: RunQueue marks a slot with no node done
  // without running it.
  for (int32_t i = m.readIndex; i != m.writeIndex; i = (i + 1) % kSoundQueueSize)
    if (m.ring[i].node == node) m.ring[i].node = nullptr;
}

int32_t SoundPeekLevel(SoundRecord* r, bool right) {
  if (!r->voice) return -1;
  int32_t channels = r->stream.pcm.channels, bits = r->stream.pcm.bits;
  // Only mono or stereo at 8 or 16 bits is read. Any other format, no voice, or too few peeked
  // bytes gives -1.
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return -1;
  uint8_t frame[4] = {};
  int32_t align = channels * bits / 8;
  if (PlatformAudioVoicePeek(r->voice, frame, 4) < align) return -1;
  // Asking for the right channel of a mono voice reads its only channel.
  int32_t ch = right && channels == 2 ? 1 : 0;
  if (bits == 16) {
    // Little-endian signed 16-bit: the bytes 0x00 0x80 give -32768, which is returned as 32768.
    int16_t v = static_cast<int16_t>(frame[ch * 2] | (frame[ch * 2 + 1] << 8));
    return v < 0 ? -static_cast<int32_t>(v) : v;
  }
  // 8-bit samples are unsigned around 128, so 20 gives 108.
  int32_t v = static_cast<int32_t>(frame[ch]) - 128;
  return v < 0 ? -v : v;
}

void SoundThreadStart() {
  SoundModule& m = S();
  // A thread that has not been joined is left alone.
  if (m.thread.joinable()) return;
  // The creator marks the thread as started, so that shutdown waits for it even when it has not
  // begun to run yet.
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.SoundThreadState.store(0);
  }
  try {
    m.thread = std::thread(ThreadMain);
  } catch (...) {
    std::lock_guard<EngineLockType> lock(EngineLock);
    // -1 tells waiting pushes that no thread will run their commands.
    EngineRun.SoundThreadState.store(-1);
  }
}

int32_t SoundSystemStart() {
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    SoundModule& m = S();
    // The ring is emptied before the thread starts.
    m.readIndex = m.writeIndex = 0;
    m.treeMuted = false;
  }
  if (SoundTreeCreateRoot(false) != 0) return -1;
  SoundThreadStart();
  // The "ROOT" object is made only when the config byte is set and a device is open.
  if (EngineRun.ConfigSoundByte != 0 && PlatformAudioIsOpen()) return SoundTreeCreateRoot(true);
  return 0;
}

void SoundDeviceRelease() {
  SoundModule& m = S();
  if (m.thread.joinable()) {
    // The thread's loop ends on QuitRequested, and the thread is joined before the device closes.
    EngineRun.QuitRequested.store(1);
    m.thread.join();
  }
  PlatformAudioClose();
}

void SoundModuleReset() {
  if (gSound && gSound->thread.joinable()) {
    EngineRun.QuitRequested.store(1);
    gSound->thread.join();
  }
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    if (ObjectTrees[kObjectTreeSound].root) {
      ObjectSubtreeFree(ObjectTrees[kObjectTreeSound].root);
      ObjectTrees[kObjectTreeSound].root = nullptr;
    }
    if (gSound) {
      LoadJobDrop(&gSound->load);
      // Every slot's node is cleared, so no queued command refers to a node of the freed tree.
      for (SoundSlot& s : gSound->ring) s.node = nullptr;
      gSound->readIndex = gSound->writeIndex = 0;
      gSound->treeMuted = false;
    }
  }
  PlatformAudioClose();
  gSoundOn = false;
}

void SoundModuleInstall() {
  // Sound nodes that are freed release their records through ReleaseRecordOfNode.
  ObjectRecordReleaseSet(kObjectRecordSound, ReleaseRecordOfNode);
  SoundCommandsBind();
}
