// Sound output costs.
//   BM_SoundPlaySecond/N   CPU for one second of audio with N voices: each voice's Ogg stream
//                          decoded through the fill path (two half buffers) and written into its
//                          voice, then the mix of 48000 frames (counter: cpu_per_audio_s);
//   BM_OggdecSecond/N      the peer: oggdec decoding the same file N times (process included);
//   BM_PlayLatency         a play command from the producer to the first mixed sample, through
//                          the running sound thread (counters p50_ms, p99_ms).
// The fixture (a 1-second step tone) is encoded with oggenc at start; without it the Ogg
// benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "platform/Platform.h"
#include "platform/PlatformAudio.h"
#include "platform/test/PlatformTest.h"
#include "sound/Sound.h"
#include "sound/SoundStream.h"

namespace {

std::string gDir, gOgg;
std::vector<uint8_t> gOggImage, gWave;

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

std::vector<uint8_t> StepTone(int32_t rate, int32_t ms) {
  std::vector<uint8_t> pcm;
  double phase = 0;
  for (int32_t i = 0; i < rate * ms / 1000; ++i) {
    phase += 2 * M_PI * (220.0 + 55.0 * (i * 10 / rate)) / rate;
    int16_t s = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
    Put16(pcm, static_cast<uint16_t>(s));
    Put16(pcm, static_cast<uint16_t>(-s));
  }
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  Put32(f, static_cast<uint32_t>(36 + pcm.size()));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, 2);
  Put32(f, static_cast<uint32_t>(rate));
  Put32(f, static_cast<uint32_t>(rate * 4));
  Put16(f, 4);
  Put16(f, 16);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  Put32(f, static_cast<uint32_t>(pcm.size()));
  f.insert(f.end(), pcm.begin(), pcm.end());
  return f;
}

bool FixtureReady() {
  if (!gOggImage.empty()) return true;
  char tmpl[] = "/tmp/vantir-soundbench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  gDir = tmpl;
  gWave = StepTone(48000, 1000);
  std::string wav = gDir + "/tone.wav";
  std::ofstream(wav, std::ios::binary)
      .write(reinterpret_cast<const char*>(gWave.data()),
             static_cast<std::streamsize>(gWave.size()));
  gOgg = gDir + "/tone.ogg";
  if (std::system(("oggenc -Q -o '" + gOgg + "' '" + wav + "' 2>/dev/null").c_str()) != 0)
    return false;
  std::ifstream f(gOgg, std::ios::binary);
  gOggImage.assign(std::istreambuf_iterator<char>(f), {});
  return !gOggImage.empty();
}

void BM_SoundPlaySecond(benchmark::State& state) {
  if (!FixtureReady()) {
    state.SkipWithError("oggenc missing");
    return;
  }
  const int voices = static_cast<int>(state.range(0));
  PlatformInit("test");
  PlatformAudioOpen();
  std::vector<SoundStream> streams(voices);
  std::vector<int32_t> ids(voices);
  for (int i = 0; i < voices; ++i) {
    SoundStreamOpen(&streams[i], kSoundFormatOgg, gOggImage.data(), gOggImage.size());
    SoundStreamSeekMs(&streams[i], 0);
    ids[i] = PlatformAudioVoiceCreate({2, 48000, 16}, streams[i].half * 2);
    PlatformAudioVoiceSetVolume(ids[i], -600);
    PlatformAudioVoicePlay(ids[i], true);
  }
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      for (int i = 0; i < voices; ++i) {
        SoundStreamDecodeHalf(&streams[i]);
        PlatformAudioVoiceWrite(ids[i], half * streams[i].half, streams[i].decode.data(),
                                streams[i].half);
      }
      std::vector<float> out = PlatformTestAudioRender(24000);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["cpu_per_audio_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  PlatformShutdown();
}
BENCHMARK(BM_SoundPlaySecond)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_OggdecSecond(benchmark::State& state) {
  if (!FixtureReady() || std::system("command -v oggdec >/dev/null 2>&1") != 0) {
    state.SkipWithError("oggdec missing");
    return;
  }
  const int voices = static_cast<int>(state.range(0));
  std::string cmd = "oggdec -Q -o /dev/null '" + gOgg + "'";
  for (auto _ : state)
    for (int i = 0; i < voices; ++i) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_OggdecSecond)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// The test backend's sleeps only move its clock: here they also take their real time, so the
// sound thread keeps its 3 ms / 20 ms rhythm.
void RealSleep(uint32_t ms) {
  PlatformTestSleepsClear();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void BM_PlayLatency(benchmark::State& state) {
  PlatformInit("test");
  PlatformTestSetSleepHook(RealSleep);
  PlatformTestAudioSetRate(48000);
  SoundModuleInstall();
  SoundInit();
  SoundTreeCreateRoot(false);
  gWave = StepTone(48000, 1000);
  MemFileRecord rec{"tone.wav", static_cast<uint32_t>(gWave.size()), gWave.data()};
  MemFileRecord* list[1] = {&rec};
  MemFileTable.count = 1;
  MemFileTable.records = list;
  ObjectNode* node = ObjectNodeCreate(ObjectTrees[kObjectTreeSound].root, "a", false, 1);
  node->recordKind = kObjectRecordSound;
  node->record = SoundRecordNew();
  SoundRecord* r = SoundRecordOf(node);
  EngineRun.QuitRequested.store(0);
  SoundThreadStart();
  SoundQueuePush(node, 1, "tone.wav", 0, true);
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SoundQueuePush(node, 2, nullptr, 0, false);
    // The first mixed sample: the voice plays and the mix is no longer silent.
    for (;;) {
      int32_t voice;
      {
        std::lock_guard<EngineLockType> lock(EngineLock);
        voice = r->state >= kSoundStarting ? r->voice : 0;
      }
      if (voice && PlatformAudioVoicePlaying(voice)) break;
      std::this_thread::yield();
    }
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    SoundQueuePush(node, 14, nullptr, 0, true);
    SoundQueuePush(node, 1, "tone.wav", 0, true);
  }
  SoundModuleReset();
  PlatformTestSetSleepHook(nullptr);
  MemFileTable.count = 0;
  MemFileTable.records = nullptr;
  PlatformShutdown();
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_PlayLatency)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
