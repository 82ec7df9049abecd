// The GPU service's shared layer: object numbers, the live count and the backend choice.
#include "platform/PlatformGpu.h"

#include <cstring>
#include <map>
#include <mutex>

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

std::recursive_mutex gLock;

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
  std::lock_guard<std::recursive_mutex> lock(gLock);
  return Choose()->Probe();
}

int32_t PlatformGpuOpen(int32_t attempt) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  PlatformGpuClose();
  GpuState& g = G();
  g.device = Choose();
  PlatformGpuCaps caps{};
  caps.textureMemoryMb = -1;
  if (g.device->Open(attempt, &caps) != 0) return -1;
  g.caps = caps;
  g.open = true;
  return 0;
}

void PlatformGpuClose() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  GpuState& g = G();
  if (!g.open) {
    g.objects.clear();
    return;
  }
  if (g.device->MakeCurrent()) {
    for (auto& [id, o] : g.objects) ReleaseObject(g.device, o);
  }
  g.objects.clear();
  g.device->Close();
  g.open = false;
  g.caps = PlatformGpuCaps{};
}

bool PlatformGpuIsOpen() { return G().open; }

PlatformGpuCaps PlatformGpuCapsGet() { return G().caps; }

int32_t PlatformGpuStatus() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  GpuState& g = G();
  if (!g.open) return 2;
  return g.device->Status();
}

void PlatformGpuYield() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (G().open) G().device->Yield();
}

int32_t PlatformGpuLiveObjects() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  return static_cast<int32_t>(G().objects.size()) + (G().open ? 1 : 0);
}

uint32_t PlatformGpuTextureCreate(int32_t width, int32_t height, uint32_t format, bool target) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const PlatformGpuDevice* d = Ready();
  if (!d || width < 1 || height < 1 || width > G().caps.maxTextureSize ||
      height > G().caps.maxTextureSize || (format != 21 && format != 26))
    return 0;
  GpuObject o{kTexture, 0, 0, format, width, height};
  if (d->TextureCreate(width, height, format, target, &o.name, &o.extra) != 0) return 0;
  return Add(o);
}

void PlatformGpuTextureRelease(uint32_t texture) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const GpuObject* o = Find(texture, kTexture);
  if (!o) return;
  if (const PlatformGpuDevice* d = Ready()) ReleaseObject(d, *o);
  G().objects.erase(texture);
}

int32_t PlatformGpuTextureUpload(uint32_t texture, const uint8_t* pixels, int32_t width,
                                 int32_t height, int32_t stride, bool dither) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const GpuObject* o = Find(texture, kTexture);
  const PlatformGpuDevice* d = Ready();
  if (!o || !d || !pixels || width < 1 || height < 1 || width > o->width || height > o->height ||
      stride < width * 4)
    return -1;
  return d->TextureUpload(o->name, o->format, pixels, width, height, stride, dither);
}

int32_t PlatformGpuTargetSet(uint32_t texture) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const GpuObject* o = Find(texture, kTexture);
  const PlatformGpuDevice* d = Ready();
  if (!o || !d || o->extra == 0) return -1;
  return d->TargetSet(o->extra);
}

int32_t PlatformGpuClear(uint32_t argb) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const PlatformGpuDevice* d = Ready();
  return d ? d->Clear(argb) : -1;
}

int32_t PlatformGpuReadBack(uint32_t texture, uint8_t* pixels, int32_t width, int32_t height,
                            int32_t stride) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const GpuObject* o = Find(texture, kTexture);
  const PlatformGpuDevice* d = Ready();
  if (!o || !d || o->extra == 0 || !pixels || width < 1 || height < 1 || width > o->width ||
      height > o->height || stride < width * 4)
    return -1;
  return d->ReadBack(o->extra, pixels, width, height, stride);
}

uint32_t PlatformGpuProgramCreate(const char* fragmentSource) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const PlatformGpuDevice* d = Ready();
  if (!d || !fragmentSource) return 0;
  uint32_t name = d->ProgramCreate(fragmentSource);
  if (name == 0) return 0;
  return Add(GpuObject{kProgram, name, 0, 0, 0, 0});
}

void PlatformGpuProgramRelease(uint32_t program) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const GpuObject* o = Find(program, kProgram);
  if (!o) return;
  if (const PlatformGpuDevice* d = Ready()) ReleaseObject(d, *o);
  G().objects.erase(program);
}

uint32_t PlatformGpuStreamCreate() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const PlatformGpuDevice* d = Ready();
  if (!d) return 0;
  GpuObject o{kStream, 0, 0, 0, 0, 0};
  if (d->StreamCreate(&o.name, &o.extra) != 0) return 0;
  return Add(o);
}

void PlatformGpuStreamRelease(uint32_t stream) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  const GpuObject* o = Find(stream, kStream);
  if (!o) return;
  if (const PlatformGpuDevice* d = Ready()) ReleaseObject(d, *o);
  G().objects.erase(stream);
}

int32_t PlatformGpuDrawQuad(const PlatformGpuQuad& quad) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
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
}
