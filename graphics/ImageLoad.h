// Image loading into graphics objects: the glue between the file sources, the decoders and the
// LayerImage record.
//
// LayerLoadImage resolves a script-given name through the file sources (default extensions tried
// in the game's order when the name has none), reads the whole file, and lets the decoder of its
// type code build the image in a temporary. Only a decode that succeeds replaces the record's
// size, has-alpha and pixels, all together; a failed one leaves the record as it was. A missing
// file is not an error: the object gets the 1x1 blank image. Every load that succeeds (the blank
// image included) ends by resetting the frame pacing's reference time, so the time spent loading
// is not taken as lag.
//
// ImageLoadInstall wires this module into the rest of the engine once at start-up (before the
// command table is loaded): the layer module's load and GIF-release hooks, the vcg decoder's
// pair runner on the pixel workers with its worker job, and the frame-bank command's handler.
// Main thread (or the frame-loop thread), like every graphics command.
#pragma once

#include <cstdint>

struct LayerImage;

// Loads the image file `fileName` into record: 0, or -1 after the resolver's, loader's or
// decoder's report (the record unchanged).
int32_t LayerLoadImage(LayerImage* record, const char* fileName);

// The image of a missing file: 1x1, has-alpha 0, its pixel the transparent-pixel colour; the
// frame pacing is reset. 0, or -1 after a reported allocation failure (the record unchanged).
int32_t LayerLoadBlank(LayerImage* record);

// Runs job(arg0) and job(arg1) on pixel workers 0 and 1 when the pool runs two or more workers,
// else in turn on the calling thread; returns when both have finished. Installed as the vcg
// decoder's pair runner.
void ImageVcgRunPairOnWorkers(void (*job)(void* arg), void* arg0, void* arg1);

// Installs the hooks and handlers above (idempotent).
void ImageLoadInstall();
