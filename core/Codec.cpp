/*
 * Puts zlib, snappy and libwebp behind the engine's codec entry points, called directly. The load
 * functions only set flags in CodecLibraries, and the text-input helper's entries are empty. The
 * compression wrappers convert the engine's uint32_t lengths to and from the libraries' size
 * types. They turn zlib results into Codec codes and pass snappy statuses through unchanged. The
 * WebP wrappers check sizes before decoding into a caller's BGRA buffer and hand back encoder
 * output that the caller frees with WebpFree.
 */
#include "core/Codec.h"

#include <snappy-c.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

CodecLibrariesRecord CodecLibraries;

int32_t CodecLibrariesLoad() {
  CodecLibraries.zlibLoaded = 1;
  CodecLibraries.pngLoaded = 1;
  CodecLibraries.snappyLoaded = 1;
  return 0;
}

int32_t OhcLibraryLoad() {
  CodecLibraries.ohcLoaded = 0;
  return 0;
}

void OhcCallValues(int32_t, int32_t) {}
void OhcCallRun() {}

int32_t WebpDllLoad() {
  CodecLibraries.webpLoaded = 1;
  return 0;
}

void CodecLibrariesUnload() {
  CodecLibraries.snappyLoaded = 0;
  CodecLibraries.ohcLoaded = 0;
  CodecLibraries.webpLoaded = 0;
}

// Only Z_OK, Z_MEM_ERROR and Z_BUF_ERROR keep their own codes; any other zlib result, such as
// Z_DATA_ERROR, becomes CodecDataError.
static int32_t ZlibResult(int r) {
  switch (r) {
    case Z_OK: return CodecOk;
    case Z_MEM_ERROR: return CodecMemError;
    case Z_BUF_ERROR: return CodecBufError;
    default: return CodecDataError;
  }
}

// *outLen always receives the length zlib left in n, on failure as well as on success.
int32_t ZlibUncompress(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen) {
  uLongf n = *outLen;
  // zlib rejects a null output even for an empty result; give it a byte to point at.
  Bytef dummy = 0;
  int r = uncompress(out ? out : &dummy, &n, in, inLen);
  *outLen = static_cast<uint32_t>(n);
  return ZlibResult(r);
}

int32_t ZlibCompress2(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                      int32_t level) {
  uLongf n = *outLen;
  int r = compress2(out, &n, in, inLen, level);
  *outLen = static_cast<uint32_t>(n);
  return ZlibResult(r);
}

uint32_t ZlibCompressBound(uint32_t inLen) {
  uLong b = compressBound(inLen);
  // For inLen near 4 GiB, compressBound exceeds 2^32 on a 64-bit uLong. The value is then clamped
  // to UINT32_MAX instead of wrapping to a small number.
  return b > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(b);
}

uint32_t SnpCompressedLength(uint32_t inLen) {
  size_t n = snappy_max_compressed_length(inLen);
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

int32_t SnpCompress(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) {
  size_t n = *outLen;
  // A capacity below snappy's worst case is refused before any compression, even when the real
  // output would have fitted.
  if (n < snappy_max_compressed_length(inLen)) return SNAPPY_BUFFER_TOO_SMALL;
  snappy_status s = snappy_compress(reinterpret_cast<const char*>(in), inLen,
                                    reinterpret_cast<char*>(out), &n);
  *outLen = static_cast<uint32_t>(n);
  // The snappy_status is returned as it is: SNAPPY_OK is 0 and every failure is non-zero.
  return s;
}

int32_t SnpUncompressedLength(const uint8_t* in, uint32_t inLen, uint32_t* outLen) {
  size_t n = 0;
  snappy_status s = snappy_uncompressed_length(reinterpret_cast<const char*>(in), inLen, &n);
  if (s != SNAPPY_OK) return s;
  // A length that fits size_t but not uint32_t is reported as invalid input, and *outLen is left
  // untouched.
  if (n > UINT32_MAX) return SNAPPY_INVALID_INPUT;
  *outLen = static_cast<uint32_t>(n);
  return SNAPPY_OK;
}

int32_t SnpUncompress(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) {
  size_t n = *outLen;
  snappy_status s = snappy_uncompress(reinterpret_cast<const char*>(in), inLen,
                                      reinterpret_cast<char*>(out), &n);
  // On failure *outLen keeps the capacity the caller passed in.
  if (s == SNAPPY_OK) *outLen = static_cast<uint32_t>(n);
  return s;
}

int32_t WebpImageSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  // On failure *width and *height are not written.
  if (!data || !WebPGetInfo(data, length, &w, &h)) return -1;
  *width = w;
  *height = h;
  return 0;
}

int32_t WebpDecode(const uint8_t* data, uint8_t* pixels, uint32_t length, int32_t width,
                   int32_t height) {
  int w = 0, h = 0;
  if (!data || !pixels || width <= 0 || height <= 0) return -1;
  // The image must have exactly the size the caller gives, so the buffer length computed below
  // matches the image.
  if (!WebPGetInfo(data, length, &w, &h) || w != width || h != height) return -1;
  // For example, a 100x50 image has a stride of 400 and a total of 20000 bytes, which is the
  // buffer size libwebp may fill.
  size_t stride = static_cast<size_t>(width) * 4;
  size_t total = stride * static_cast<size_t>(height);
  if (!WebPDecodeBGRAInto(data, length, pixels, total, static_cast<int>(stride))) return -1;
  return 0;
}

size_t WebpEncode(const uint8_t* pixels, int32_t width, int32_t height, int32_t quality,
                  uint8_t** out) {
  *out = nullptr;
  // 16383 is WebP's largest dimension, and the limit also keeps width * 4 within int.
  if (!pixels || width <= 0 || height <= 0 || width > 16383 || height > 16383) return 0;
  int stride = width * 4;
  size_t n;
  // Every quality of 101 or more encodes losslessly. A negative quality is clamped to 0, while
  // 1..100 pass through unchanged.
  if (quality >= 101) {
    n = WebPEncodeLosslessBGRA(pixels, width, height, stride, out);
  } else {
    float q = static_cast<float>(quality < 0 ? 0 : quality);
    n = WebPEncodeBGRA(pixels, width, height, stride, q, out);
  }
  // Any buffer the encoder left behind a zero length is freed, so a failure always leaves *out
  // null.
  if (n == 0 && *out) {
    WebPFree(*out);
    *out = nullptr;
  }
  return n;
}

void WebpFree(void* p) { WebPFree(p); }
