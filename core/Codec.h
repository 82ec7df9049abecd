// Companion libraries: the compressors and the WebP codec the engine calls.
//
// The engine once loaded these from DLLs beside the executable; here zlib, snappy and libwebp are
// linked directly, so loading always succeeds and the entry points below are plain functions with
// the same arguments and result codes the callers expect. The text-input helper library is not
// available on this platform: it stays "not loaded" and calls to it do nothing.
//
// CodecLibraries (engine-wide): written by CodecLibrariesLoad / WebpDllLoad / OhcLibraryLoad at
// start-up and by CodecLibrariesUnload at shutdown; read by any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct CodecLibrariesRecord {
  uint8_t zlibLoaded;    // VTZLB: uncompress / compress2
  uint8_t pngLoaded;     // VTPNG: loaded, never called
  uint8_t snappyLoaded;  // VTSNP: required by start-up
  uint8_t ohcLoaded;     // VTOHC: text-input helper, never available here
  uint8_t webpLoaded;    // VTWBP: the WebP-available flag
};
extern CodecLibrariesRecord CodecLibraries;

// Start-up step "load the companion libraries" (zlib, png, snappy). Always 0 here.
int32_t CodecLibrariesLoad();
// Start-up: the text-input helper. Leaves it not loaded; returns 0.
int32_t OhcLibraryLoad();
// The text-input helper's two called entries (script command 114, functions 1001 and 1002).
// They do nothing while the library is not loaded, which is always the case here.
void OhcCallValues(int32_t first, int32_t second);
void OhcCallRun();
// Start-up: the WebP library; sets the WebP-available flag. Returns 0.
int32_t WebpDllLoad();
// Shutdown: clears the flags of the snappy, text-input and WebP libraries.
void CodecLibrariesUnload();

// zlib result codes as the callers test them.
enum : int32_t {
  CodecOk = 0,
  CodecMemError = -4,
  CodecDataError = -3,
  CodecBufError = -5,
};

// uncompress: outLen in = capacity, out = bytes written. 0, -3 data error, -5 output too small,
// -4 out of memory.
int32_t ZlibUncompress(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen);
// compress2 at the given level (0..9): 0, -5 output too small, -4 out of memory.
int32_t ZlibCompress2(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                      int32_t level);
// Largest output of ZlibCompress2 for inLen bytes.
uint32_t ZlibCompressBound(uint32_t inLen);

// The second save-data compressor (snappy raw format).
uint32_t SnpCompressedLength(uint32_t inLen);
// outLen in = capacity, out = bytes written. 0 ok, non-zero failure.
int32_t SnpCompress(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen);
int32_t SnpUncompressedLength(const uint8_t* in, uint32_t inLen, uint32_t* outLen);
int32_t SnpUncompress(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen);

// WebP: the image size of a WebP file (0 ok, -1 not WebP).
int32_t WebpImageSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
// Decodes into a 32-bit pixel buffer (blue, green, red, alpha; stride width * 4) of at least
// width * 4 * height bytes. The width and height must be those WebpImageSize gave. 0 ok, -1 error.
int32_t WebpDecode(const uint8_t* data, uint8_t* pixels, uint32_t length, int32_t width,
                   int32_t height);
// Encodes width x height pixels (blue, green, red, alpha; stride width * 4) at quality 0..100, or
// losslessly for quality 101. The output is allocated by the library and sized by it: free it
// with WebpFree. Returns the encoded length, 0 on failure (*out then null).
size_t WebpEncode(const uint8_t* pixels, int32_t width, int32_t height, int32_t quality,
                  uint8_t** out);
void WebpFree(void* p);
