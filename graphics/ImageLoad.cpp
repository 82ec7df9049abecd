// Image loading into graphics objects (see ImageLoad.h).
#include "graphics/ImageLoad.h"

#include <cstdlib>

#include "core/EngineState.h"
#include "core/FileSource.h"
#include "core/Workers.h"
#include "graphics/FrameBankCommand.h"
#include "graphics/Gif.h"
#include "graphics/ImageDecode.h"
#include "graphics/Layer.h"
#include "platform/PlatformSystem.h"

namespace {

// Hands a decoded image over to the record (its old pixels freed) and resets the frame pacing.
void LayerImageInstall(LayerImage* record, DecodedImage* decoded) {
  std::free(record->pixels);
  record->pixels = decoded->pixels;
  record->width = static_cast<uint32_t>(decoded->width);
  record->height = static_cast<uint32_t>(decoded->height);
  record->hasAlpha = decoded->hasAlpha;
  *decoded = DecodedImage{};
  EngineRun.PaceLast = PlatformTimeGetTime();
}

int LoadImageHook(ObjectNode*, LayerImage* record, const char* fileName) {
  return LayerLoadImage(record, fileName);
}

void GifFramesFreeHook(LayerImage* record) {
  GifFrameTableFree(static_cast<GifFrameTable*>(record->gifFrames));
  record->gifFrames = nullptr;
}

// The two jobs of a pair dispatch, read by every worker; part p runs on the worker whose index is
// p modulo the pool size, so a pool of one runs both.
struct VcgPair {
  void (*job)(void* arg);
  void* args[2];
};

void VcgPairWorkerJob(const WorkerJob* job) {
  const VcgPair* pair = static_cast<const VcgPair*>(job->params);
  if (pair == nullptr || job->bandCount < 1) return;
  for (int32_t part = 0; part < 2; ++part) {
    if (part % job->bandCount == job->index) pair->job(pair->args[part]);
  }
}

}  // namespace

int32_t LayerLoadBlank(LayerImage* record) {
  DecodedImage blank = {};
  if (ImageDecodeBlank(&blank) != 0) return -1;
  LayerImageInstall(record, &blank);
  return 0;
}

int32_t LayerLoadImage(LayerImage* record, const char* fileName) {
  FileLocator loc = {};
  char resolved[FileNameMax];
  const int32_t found = ResolveResourceName(&loc, resolved, fileName, ResolveModeImage);
  if (found < 0) return -1;
  if (found == 1) return LayerLoadBlank(record);
  if (FileLoad(&loc, resolved) != 0) return -1;
  // The decoder keeps a GIF's frames in the object's table (created on the first GIF load).
  GifFrameTable* gifFrames = static_cast<GifFrameTable*>(record->gifFrames);
  DecodedImage decoded = {};
  const int32_t result = ImageDecodeByType(
      loc.typeCode, loc.data, loc.size, resolved,
      LayerScript.commandName ? LayerScript.commandName(1) : "", &gifFrames, &decoded);
  record->gifFrames = gifFrames;
  if (result != 0) {
    std::free(loc.data);
    return -1;
  }
  LayerImageInstall(record, &decoded);
  // E-mote data: the placeholder is in place; the player library takes the bytes.
  int32_t emote = 0;
  if (loc.typeCode == kImageTypePsb && ImagePsbEmoteLoad)
    emote = ImagePsbEmoteLoad(record, loc.data, loc.size, resolved);
  std::free(loc.data);
  return emote == 0 ? 0 : -1;
}

void ImageVcgRunPairOnWorkers(void (*job)(void* arg), void* arg0, void* arg1) {
  if (PixelWorkerCount() < 2) {
    job(arg0);
    job(arg1);
    return;
  }
  VcgPair pair = {job, {arg0, arg1}};
  WorkerJob proto = {};
  proto.type = kWorkerJobCall;
  proto.params = &pair;
  WorkerRunBands(&proto, 0, 0);
}

void ImageLoadInstall() {
  LayerHooks.loadImage = LoadImageHook;
  LayerHooks.gifFramesFree = GifFramesFreeHook;
  ImageVcgRunPair = ImageVcgRunPairOnWorkers;
  WorkerJobRegister(kWorkerJobCall, VcgPairWorkerJob);
}
