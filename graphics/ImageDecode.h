// Image decoders: BMP, PNG, JPEG, GIF (graphics/Gif.h), vcg, WebP, the PSD refusal and the PSB
// placeholder.
//
// Every decoder reads a whole file that is already in memory (the caller owns and frees the
// bytes) and builds a fresh 32-bit pixel buffer (blue, green, red, alpha; see
// graphics/PixelBuffer.h) in a temporary. Only when the decode succeeds are width, height,
// has-alpha and the buffer handed over together through the DecodedImage record; on failure the
// record is left exactly as it was given and the temporary is freed. Each decoder reports its own
// errors (fatal six-digit codes with the file name, or the plain message box) and returns 0 on
// success (the record's old pixels freed and replaced), non-zero on failure. ImageDecodeByType adds the reports that the image loader makes for
// JPEG and GIF failures and for unknown type codes, and turns fully transparent pixels into the
// transparent-pixel colour.
//
// Every length, count and offset read from a file is checked against the bytes that are there;
// sizes are computed in 64 bits and buffers are capped by the pixel-buffer limits.
#pragma once

#include <cstddef>
#include <cstdint>

struct GifFrameTable;

// A decoded image. pixels is a pixel buffer (PixelBufferAlloc, release with free or
// DecodedImageFree), stride width x 4.
struct DecodedImage {
  int32_t width;
  int32_t height;
  uint8_t hasAlpha;
  uint8_t* pixels;
};

// Type codes of the resource resolver.
enum ImageType : int32_t {
  kImageTypeBmp = 1,
  kImageTypePng = 2,
  kImageTypeJpeg = 3,
  kImageTypeGif = 4,
  kImageTypePsd = 7,
  kImageTypeVcg = 8,
  kImageTypePsb = 9,
  kImageTypeWebp = 10,
};

// The colour every pixel with alpha 0 gets after a load: blue, green, red 0x80, alpha 0.
constexpr uint32_t kImageTransparentPixel = 0x00808080u;

// Frees the pixels and clears the record.
void DecodedImageFree(DecodedImage* image);

// A new zeroed pixel buffer for a decoder. A width above 8192 shows the box
// "ＣＧサイズが大きすぎます。X=%d, Y=%d" and reports kErrMemory (fatal); a size the buffer cap
// refuses or a failed allocation reports kErrFileMemory (fatal) with the file name (kErrMemory
// without one). Null then.
uint8_t* ImageDecodeAllocPixels(int64_t width, int64_t height, const char* fileName);

// The image of a missing file: 1x1, has-alpha 0, its one pixel the transparent-pixel colour (a zero
// pixel after the transparent fill). Returns 0, or 1 after a reported allocation failure.
int32_t ImageDecodeBlank(DecodedImage* image);

// Every pixel whose alpha byte is 0 becomes kImageTransparentPixel (all four bytes).
void ImageFillTransparent(uint8_t* pixels, int32_t width, int32_t height);

// The decoders. Results: 0 success; BMP, PNG, vcg, WebP, PSD: -1 (or 1 after a failed buffer
// allocation) with their own report; JPEG: -2 after a library error (not reported here), -3 after a
// reported one.
int32_t BmpDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image);
int32_t PngDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image);
int32_t JpegDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image);
int32_t WebpDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image);
int32_t VcgDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image);
// PSD files are recognised and refused: kErrPsdRefused (fatal) with the file name, -1.
int32_t PsdReject(const char* fileName);
// E-mote data: the object gets a placeholder (kImagePsbPlaceholderSide pixels square: a dark
// half-transparent square, a light frame and a cross) with has-alpha 1 and the load succeeds,
// so a character the engine cannot play still shows where it is. With the library the hook
// below takes over.
constexpr int32_t kImagePsbPlaceholderSide = 64;
int32_t Load_PSB(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image);

// Set by the E-mote module (null without it): called by LayerLoadImage once a PSB file's
// placeholder is in the record, with the record and the file's bytes. It returns at once (0)
// while the library is not loaded; otherwise it makes the record's player: 0, or -1 after its
// own message box.
struct LayerImage;
using ImagePsbEmoteLoadFn = int32_t (*)(LayerImage* record, const uint8_t* bytes, size_t size,
                                        const char* fileName);
extern ImagePsbEmoteLoadFn ImagePsbEmoteLoad;

// JPEG decoding from a byte range (the colour image of a frame bank) and the alpha pass that writes
// a one-component JPEG's grey values into the alpha bytes of an image already decoded (clipped to
// the smaller of the two sizes). Same results as JpegDecode.
int32_t JpegDecodeMemory(const uint8_t* bytes, size_t size, const char* fileName,
                         DecodedImage* image);
int32_t JpegDecodeAlphaMemory(const uint8_t* bytes, size_t size, const char* fileName,
                              DecodedImage* image);

// The decoder of a type code, with the loader's reports on top for failures the decoder has not
// reported itself: JPEG kErrJpegRead (fatal), GIF kErrGifRead (fatal), PSD always -1, an unknown
// code kErrImageType (fatal) with commandName and the file name. On success the transparent fill
// has been applied and 0 returned, else -1. gifFrames is the object's GIF frame table slot (see
// graphics/Gif.h).
int32_t ImageDecodeByType(int32_t type, const uint8_t* bytes, size_t size, const char* fileName,
                          const char* commandName, GifFrameTable** gifFrames, DecodedImage* image);

// The vcg decoder's two compressed halves are independent: this hook runs job(arg0) and job(arg1),
// at the same time on two pixel workers once the worker pool provides it, and returns when both
// have finished. Null (the default) runs them in turn on the calling thread.
using ImageVcgRunPairFn = void (*)(void (*job)(void* arg), void* arg0, void* arg1);
extern ImageVcgRunPairFn ImageVcgRunPair;
