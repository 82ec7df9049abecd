// The GPU service's shared layer: object numbers, the live count, the backend choice and the
// device's own thread.
#include "platform/PlatformGpu.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/Platform.h"
#include "platform/PlatformGpuLocal.h"

namespace {

enum ObjectKind : uint8_t { kTexture, kProgram, kStream };

struct GpuObject {
  ObjectKind kind;
  uint32_t name;   // texture, program or buffer
  uint32_t extra;  // framebuffer or vertex array
  uint32_t format;
  int32_t width, height;
};

struct GpuState {
  const PlatformGpuDevice* device = nullptr;
  bool open = false;
  PlatformGpuCaps caps{};
  std::map<uint32_t, GpuObject> objects;
  uint32_t next = 1;
};

GpuState& G() {
  static GpuState s;
  return s;
}

// Held by every caller for the whole of its call (the device thread's jobs run while their
// caller holds it, so code on the device thread never takes it).
std::recursive_mutex gLock;

// The thread that owns the device's context: the context is made current there when the device
// opens and stays current there until it closes, so no other GL context (a window system's
// presentation) ever shares a thread with it. Callers hand it one job at a time and wait.
struct DeviceThread {
  std::thread thread;
  std::thread::id id;
  std::mutex m;
  std::condition_variable cv;
  void (*job)(void*) = nullptr;
  void* arg = nullptr;
  bool done = false;
  bool quit = false;
};
// Never destroyed: a process that ends without closing the device (exit after a fatal report)
// must not meet a joinable thread's destructor.
DeviceThread& gThread = *new DeviceThread;

bool OnDeviceThread() {
  return gThread.thread.joinable() && std::this_thread::get_id() == gThread.id;
}

void DeviceThreadLoop() {
  std::unique_lock<std::mutex> lock(gThread.m);
  for (;;) {
    gThread.cv.wait(lock, [] { return gThread.job != nullptr || gThread.quit; });
    if (gThread.job) {
      void (*job)(void*) = gThread.job;
      void* arg = gThread.arg;
      lock.unlock();
      job(arg);
      lock.lock();
      gThread.job = nullptr;
      gThread.done = true;
      gThread.cv.notify_all();
      continue;
    }
    return;
  }
}

void DeviceThreadStart() {
  gThread.quit = false;
  gThread.job = nullptr;
  gThread.thread = std::thread(DeviceThreadLoop);
  gThread.id = gThread.thread.get_id();
}

void DeviceThreadStop() {
  if (!gThread.thread.joinable() || OnDeviceThread()) return;
  {
    std::lock_guard<std::mutex> lock(gThread.m);
    gThread.quit = true;
  }
  gThread.cv.notify_all();
  gThread.thread.join();
  gThread.id = std::thread::id();
}

// Runs fn(arg) on the device's thread and waits for it; on the calling thread when there is no
// device thread or the caller is that thread. The caller holds gLock.
void RunOnDevice(void (*fn)(void*), void* arg) {
  if (!gThread.thread.joinable() || OnDeviceThread()) {
    fn(arg);
    return;
  }
  std::unique_lock<std::mutex> lock(gThread.m);
  gThread.job = fn;
  gThread.arg = arg;
  gThread.done = false;
  gThread.cv.notify_all();
  gThread.cv.wait(lock, [] { return gThread.done; });
}

// A callable run on the device's thread; its result comes back.
template <class F>
auto OnDevice(F&& f) -> decltype(f()) {
  using R = decltype(f());
  using Fn = std::remove_reference_t<F>;
  if constexpr (std::is_void_v<R>) {
    RunOnDevice([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
  } else {
    struct Call {
      Fn* f;
      R result;
    } call{&f, R{}};
    RunOnDevice(
        [](void* p) {
          Call* c = static_cast<Call*>(p);
          c->result = (*c->f)();
        },
        &call);
    return call.result;
  }
}

// The lock of a public entry: taken by callers, never by the device thread's own jobs.
struct Guard {
  std::unique_lock<std::recursive_mutex> lock;
  Guard() {
    if (!OnDeviceThread()) lock = std::unique_lock<std::recursive_mutex>(gLock);
  }
};

const PlatformGpuDevice* Choose() {
  return std::strcmp(PlatformBackendName(), "test") == 0 ? &TEST_GpuDevice : &EGL_GpuDevice;
}

// The device made current on this thread, or null when there is none.
const PlatformGpuDevice* Ready() {
  GpuState& g = G();
  if (!g.open || !g.device) return nullptr;
  return g.device->MakeCurrent() ? g.device : nullptr;
}

const GpuObject* Find(uint32_t id, ObjectKind kind) {
  auto it = G().objects.find(id);
  if (it == G().objects.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

uint32_t Add(const GpuObject& o) {
  GpuState& g = G();
  uint32_t id = g.next++;
  if (g.next == 0) g.next = 1;
  g.objects[id] = o;
  return id;
}

void ReleaseObject(const PlatformGpuDevice* d, const GpuObject& o) {
  switch (o.kind) {
    case kTexture: d->TextureRelease(o.name, o.extra); break;
    case kProgram: d->ProgramRelease(o.name); break;
    case kStream: d->StreamRelease(o.name, o.extra); break;
  }
}

}  // namespace

int32_t PlatformGpuProbe() {
  Guard g;
  return Choose()->Probe();
}

int32_t PlatformGpuOpen(int32_t attempt) {
  Guard guard;
  PlatformGpuClose();
  GpuState& g = G();
  g.device = Choose();
  PlatformGpuCaps caps{};
  caps.textureMemoryMb = -1;
  DeviceThreadStart();
  if (OnDevice([&] { return g.device->Open(attempt, &caps); }) != 0) {
    DeviceThreadStop();
    return -1;
  }
  g.caps = caps;
  g.open = true;
  return 0;
}

void PlatformGpuClose() {
  Guard guard;
  GpuState& g = G();
  if (!g.open) {
    g.objects.clear();
    DeviceThreadStop();
    return;
  }
  OnDevice([&] {
    if (g.device->MakeCurrent()) {
      for (auto& [id, o] : g.objects) ReleaseObject(g.device, o);
    }
    g.device->Close();
  });
  g.objects.clear();
  DeviceThreadStop();
  g.open = false;
  g.caps = PlatformGpuCaps{};
}

bool PlatformGpuIsOpen() { return G().open; }

PlatformGpuCaps PlatformGpuCapsGet() { return G().caps; }

int32_t PlatformGpuStatus() {
  Guard guard;
  GpuState& g = G();
  if (!g.open) return 2;
  return OnDevice([&] { return g.device->Status(); });
}

void PlatformGpuRun(void (*fn)(void*), void* arg) {
  Guard guard;
  if (fn) RunOnDevice(fn, arg);
}

int32_t PlatformGpuLiveObjects() {
  Guard guard;
  return static_cast<int32_t>(G().objects.size()) + (G().open ? 1 : 0);
}

uint32_t PlatformGpuTextureCreate(int32_t width, int32_t height, uint32_t format, bool target) {
  Guard guard;
  return OnDevice([&]() -> uint32_t {
    const PlatformGpuDevice* d = Ready();
    if (!d || width < 1 || height < 1 || width > G().caps.maxTextureSize ||
        height > G().caps.maxTextureSize || (format != 21 && format != 26))
      return 0;
    GpuObject o{kTexture, 0, 0, format, width, height};
    if (d->TextureCreate(width, height, format, target, &o.name, &o.extra) != 0) return 0;
    return Add(o);
  });
}

void PlatformGpuTextureRelease(uint32_t texture) {
  Guard guard;
  OnDevice([&] {
    const GpuObject* o = Find(texture, kTexture);
    if (!o) return;
    if (const PlatformGpuDevice* d = Ready()) ReleaseObject(d, *o);
    G().objects.erase(texture);
  });
}

int32_t PlatformGpuTextureUpload(uint32_t texture, const uint8_t* pixels, int32_t width,
                                 int32_t height, int32_t stride, bool dither) {
  Guard guard;
  return OnDevice([&]() -> int32_t {
    const GpuObject* o = Find(texture, kTexture);
    const PlatformGpuDevice* d = Ready();
    if (!o || !d || !pixels || width < 1 || height < 1 || width > o->width || height > o->height ||
        stride < width * 4)
      return -1;
    return d->TextureUpload(o->name, o->format, pixels, width, height, stride, dither);
  });
}

int32_t PlatformGpuTargetSet(uint32_t texture) {
  Guard guard;
  return OnDevice([&]() -> int32_t {
    const GpuObject* o = Find(texture, kTexture);
    const PlatformGpuDevice* d = Ready();
    if (!o || !d || o->extra == 0) return -1;
    return d->TargetSet(o->extra);
  });
}

int32_t PlatformGpuClear(uint32_t argb) {
  Guard guard;
  return OnDevice([&]() -> int32_t {
    const PlatformGpuDevice* d = Ready();
    return d ? d->Clear(argb) : -1;
  });
}

int32_t PlatformGpuReadBack(uint32_t texture, uint8_t* pixels, int32_t width, int32_t height,
                            int32_t stride) {
  Guard guard;
  return OnDevice([&]() -> int32_t {
    const GpuObject* o = Find(texture, kTexture);
    const PlatformGpuDevice* d = Ready();
    if (!o || !d || o->extra == 0 || !pixels || width < 1 || height < 1 || width > o->width ||
        height > o->height || stride < width * 4)
      return -1;
    return d->ReadBack(o->extra, pixels, width, height, stride);
  });
}

uint32_t PlatformGpuProgramCreate(const char* fragmentSource) {
  Guard guard;
  return OnDevice([&]() -> uint32_t {
    const PlatformGpuDevice* d = Ready();
    if (!d || !fragmentSource) return 0;
    uint32_t name = d->ProgramCreate(fragmentSource);
    if (name == 0) return 0;
    return Add(GpuObject{kProgram, name, 0, 0, 0, 0});
  });
}

void PlatformGpuProgramRelease(uint32_t program) {
  Guard guard;
  OnDevice([&] {
    const GpuObject* o = Find(program, kProgram);
    if (!o) return;
    if (const PlatformGpuDevice* d = Ready()) ReleaseObject(d, *o);
    G().objects.erase(program);
  });
}

uint32_t PlatformGpuStreamCreate() {
  Guard guard;
  return OnDevice([&]() -> uint32_t {
    const PlatformGpuDevice* d = Ready();
    if (!d) return 0;
    GpuObject o{kStream, 0, 0, 0, 0, 0};
    if (d->StreamCreate(&o.name, &o.extra) != 0) return 0;
    return Add(o);
  });
}

void PlatformGpuStreamRelease(uint32_t stream) {
  Guard guard;
  OnDevice([&] {
    const GpuObject* o = Find(stream, kStream);
    if (!o) return;
    if (const PlatformGpuDevice* d = Ready()) ReleaseObject(d, *o);
    G().objects.erase(stream);
  });
}

int32_t PlatformGpuDrawQuad(const PlatformGpuQuad& quad) {
  Guard guard;
  return OnDevice([&]() -> int32_t {
    const PlatformGpuDevice* d = Ready();
    const GpuObject* program = Find(quad.program, kProgram);
    const GpuObject* stream = Find(quad.stream, kStream);
    if (!d || !program || !stream || quad.targetWidth < 1 || quad.targetHeight < 1) return -1;
    PlatformGpuQuad q = quad;
    q.program = program->name;
    for (uint32_t& t : q.textures) {
      if (t == 0) continue;
      const GpuObject* o = Find(t, kTexture);
      t = o ? o->name : 0;
    }
    return d->DrawQuad(q, stream->name, stream->extra);
  });
}
