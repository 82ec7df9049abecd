// Shared body of the image decoder fuzz targets: decode by type code, drop the result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/Gif.h"
#include "graphics/ImageDecode.h"

inline void ImageFuzzDecode(int32_t type, const uint8_t* data, size_t size) {
  // The GIF frame table lives on between inputs, as an object's table lives between loads.
  static GifFrameTable* frames = nullptr;
  DecodedImage image = {};
  ImageDecodeByType(type, data, size, "fuzz", "LOAD", &frames, &image);
  DecodedImageFree(&image);
}
