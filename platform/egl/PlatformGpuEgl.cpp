// The GPU service over EGL and OpenGL ES 3.0 (see PlatformGpu.h). Off screen only: the context
// has no window surface; drawing goes into framebuffers of textures. Both libraries are loaded
// at run time (the headers give the types only), so a system without them, or with one that
// does not load, still starts and draws with the CPU.
#define EGL_EGL_PROTOTYPES 0
// With prototypes switched off, the headers declare only the PFN... pointer types, so the
// variables made from the entry lists below can carry the functions' own names.
#define GL_GLES_PROTOTYPES 0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/PlatformGpuLocal.h"
#include "platform/PlatformSystem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The entries the service calls, by name and type.
#define VT_EGL_ENTRIES(X)                                    \
  X(eglGetProcAddress, PFNEGLGETPROCADDRESSPROC)             \
  X(eglQueryString, PFNEGLQUERYSTRINGPROC)                   \
  X(eglGetDisplay, PFNEGLGETDISPLAYPROC)                     \
  X(eglInitialize, PFNEGLINITIALIZEPROC)                     \
  X(eglBindAPI, PFNEGLBINDAPIPROC)                           \
  X(eglChooseConfig, PFNEGLCHOOSECONFIGPROC)                 \
  X(eglCreateContext, PFNEGLCREATECONTEXTPROC)               \
  X(eglCreatePbufferSurface, PFNEGLCREATEPBUFFERSURFACEPROC) \
  X(eglMakeCurrent, PFNEGLMAKECURRENTPROC)                   \
  X(eglDestroyContext, PFNEGLDESTROYCONTEXTPROC)             \
  X(eglDestroySurface, PFNEGLDESTROYSURFACEPROC)             \
  X(eglTerminate, PFNEGLTERMINATEPROC)                       \
  X(eglGetCurrentContext, PFNEGLGETCURRENTCONTEXTPROC)       \
  X(eglReleaseThread, PFNEGLRELEASETHREADPROC)

// Each GL entry must resolve, from the GLES library or through eglGetProcAddress, or EntriesLoad
// fails and the whole service is refused. A call added to the code needs its line here.
#define VT_GLES_ENTRIES(X)                                       \
  X(glGetIntegerv, PFNGLGETINTEGERVPROC)                         \
  X(glGetString, PFNGLGETSTRINGPROC)                             \
  X(glPixelStorei, PFNGLPIXELSTOREIPROC)                         \
  X(glDisable, PFNGLDISABLEPROC)                                 \
  X(glEnable, PFNGLENABLEPROC)                                   \
  X(glGetError, PFNGLGETERRORPROC)                               \
  X(glGenTextures, PFNGLGENTEXTURESPROC)                         \
  X(glBindTexture, PFNGLBINDTEXTUREPROC)                         \
  X(glTexStorage2D, PFNGLTEXSTORAGE2DPROC)                       \
  X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                     \
  X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                   \
  X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                 \
  X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                 \
  X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)       \
  X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)   \
  X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)           \
  X(glClearColor, PFNGLCLEARCOLORPROC)                           \
  X(glClear, PFNGLCLEARPROC)                                     \
  X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                     \
  X(glBindBuffer, PFNGLBINDBUFFERPROC)                           \
  X(glColorMask, PFNGLCOLORMASKPROC)                             \
  X(glReadPixels, PFNGLREADPIXELSPROC)                           \
  X(glCreateShader, PFNGLCREATESHADERPROC)                       \
  X(glShaderSource, PFNGLSHADERSOURCEPROC)                       \
  X(glCompileShader, PFNGLCOMPILESHADERPROC)                     \
  X(glGetShaderiv, PFNGLGETSHADERIVPROC)                         \
  X(glDeleteShader, PFNGLDELETESHADERPROC)                       \
  X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                     \
  X(glAttachShader, PFNGLATTACHSHADERPROC)                       \
  X(glLinkProgram, PFNGLLINKPROGRAMPROC)                         \
  X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                       \
  X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                     \
  X(glUseProgram, PFNGLUSEPROGRAMPROC)                           \
  X(glUniform1i, PFNGLUNIFORM1IPROC)                             \
  X(glUniform2f, PFNGLUNIFORM2FPROC)                             \
  X(glUniform4fv, PFNGLUNIFORM4FVPROC)                           \
  X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)           \
  X(glGenBuffers, PFNGLGENBUFFERSPROC)                           \
  X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                     \
  X(glBufferData, PFNGLBUFFERDATAPROC)                           \
  X(glBufferSubData, PFNGLBUFFERSUBDATAPROC)                     \
  X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                 \
  X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                 \
  X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)           \
  X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
  X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)         \
  X(glViewport, PFNGLVIEWPORTPROC)                               \
  X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                     \
  X(glBlendEquation, PFNGLBLENDEQUATIONPROC)                     \
  X(glBlendFunc, PFNGLBLENDFUNCPROC)                             \
  X(glDrawArrays, PFNGLDRAWARRAYSPROC)

// One null function pointer per listed entry, named as the function. They are only set by
// EntriesLoad, and all of them go back to null when any one is missing, so a partly filled set
// never stays.
#define VT_ENTRY_DEFINE(name, type) type name = nullptr;
VT_EGL_ENTRIES(VT_ENTRY_DEFINE)
VT_GLES_ENTRIES(VT_ENTRY_DEFINE)
#undef VT_ENTRY_DEFINE

// Loads both libraries once per process (they stay loaded: the drivers behind them keep state
// of their own until exit). False when either is missing, does not load, or lacks an entry.
bool EntriesLoad() {
  // The once flag makes the first caller do the loading. Every later call returns that first
  // result, a failure included, with no second try.
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // Without the EGL library nothing is taken and loaded stays false.
    PlatformLibrary* egl = PlatformLibraryOpen("libEGL.so.1");
    if (!egl) return;
    // gles is not checked: the GL loop falls back to eglGetProcAddress for each entry the library
    // lookup does not give.
    PlatformLibrary* gles = PlatformLibraryOpen("libGLESv2.so.2");
    bool ok = true;
#define VT_ENTRY_TAKE(name, type)                                  \
  name = reinterpret_cast<type>(PlatformLibraryEntry(egl, #name)); \
  ok = ok && name != nullptr;
    // eglGetProcAddress heads the EGL list, so it is already taken when the GL loop needs it as a
    // fallback.
    VT_EGL_ENTRIES(VT_ENTRY_TAKE)
#undef VT_ENTRY_TAKE
    // The GL entries from the GLES library, else from EGL (which offers the core ones too).
#define VT_ENTRY_TAKE(name, type)                                                          \
  name = reinterpret_cast<type>(PlatformLibraryEntry(gles, #name));                        \
  if (!name && eglGetProcAddress) name = reinterpret_cast<type>(eglGetProcAddress(#name)); \
  ok = ok && name != nullptr;
    VT_GLES_ENTRIES(VT_ENTRY_TAKE)
#undef VT_ENTRY_TAKE
    if (!ok) {
// Any missing entry clears every pointer, so later code can never call through a stale one.
#define VT_ENTRY_CLEAR(name, type) name = nullptr;
      VT_EGL_ENTRIES(VT_ENTRY_CLEAR)
      VT_GLES_ENTRIES(VT_ENTRY_CLEAR)
#undef VT_ENTRY_CLEAR
      PlatformLibraryClose(gles);
      PlatformLibraryClose(egl);
      return;
    }
    // Written only inside the once call. std::call_once makes that write visible to every caller
    // that returns from it.
    loaded = true;
  });
  return loaded;
}

// Mesa keeps caches of its own (compiled shader variants, LLVM state) past eglTerminate; they
// are the driver's, not the engine's, so the leak checker does not count what is allocated while
// the driver runs.
struct ForeignAllocations {
#if defined(__SANITIZE_ADDRESS__)
  // In address-sanitizer builds each scope disables leak detection on entry and enables it on
  // exit. EglOpen's scope encloses the one in EglClose, so the pairs nest.
  ForeignAllocations() { __lsan_disable(); }
  ~ForeignAllocations() { __lsan_enable(); }
#else
  // Without the sanitizer the scope does nothing.
  ForeignAllocations() {}
  ~ForeignAllocations() {}
#endif
  // Not copyable, so one scope makes exactly one disable and one enable.
  ForeignAllocations(const ForeignAllocations&) = delete;
  ForeignAllocations& operator=(const ForeignAllocations&) = delete;
};

// The one display, context and surface of the process. The surface stays EGL_NO_SURFACE unless the
// pbuffer attempt made one.
struct EglState {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
};
// Reset to its defaults by EglClose and by a failed open. EglMakeCurrent takes a null context to
// mean nothing is open.
EglState gEgl;

// Maps pixel positions to clip space: x / width * 2 - 1. With an 800-wide target, x 0 gives -1, x
// 400 gives 0 and x 800 gives 1; y works the same way on the height. Locations 0 and 1 match the
// attributes set up by EglStreamCreate.
const char kVertexSource[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec2 aUv;\n"
    "uniform vec2 uTarget;\n"
    "uniform vec4 uColourIn;\n"
    "out vec2 vUv;\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos.x / uTarget.x * 2.0 - 1.0, aPos.y / uTarget.y * 2.0 - 1.0, 0.0,"
    " 1.0);\n"
    "  vUv = aUv;\n"
    "  vColour = uColourIn;\n"
    "}\n";

// Compile puts this ahead of every fragment body. Because it has no main, each body must supply
// one that writes fragColour. uTex0 and uTex1 are tied to units 0 and 1 once at link time;
// uParams, uMode and vColour change on each quad.
const char kFragmentPrefix[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "in vec2 vUv;\n"
    "in vec4 vColour;\n"
    "uniform sampler2D uTex0;\n"
    "uniform sampler2D uTex1;\n"
    "uniform vec4 uParams;\n"
    "uniform int uMode;\n"
    "out vec4 fragColour;\n";

// Gives only a display handle for the attempt, with no eglInitialize, or EGL_NO_DISPLAY when the
// needed extension or entry is absent.
EGLDisplay DisplayFor(int32_t attempt) {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Client extensions are asked for with no display; the string can be null, and has() then
  // reports nothing as present.
  const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto has = [&](const char* name) { return ext && std::strstr(ext, name) != nullptr; };
  switch (attempt) {
    case kGpuAttemptDevice: {
      auto queryDevices =
          reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
      if (!getPlatformDisplay || !queryDevices || !has("EGL_EXT_platform_device"))
        return EGL_NO_DISPLAY;
      // At most eight devices are asked for, and only the first is used.
      EGLDeviceEXT devices[8];
      EGLint count = 0;
      if (!queryDevices(8, devices, &count) || count < 1) return EGL_NO_DISPLAY;
      return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
    }
    case kGpuAttemptSurfaceless:
      if (!getPlatformDisplay || !has("EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
      return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Any other attempt, the pbuffer one included, takes the default display.
    default: return eglGetDisplay(EGL_DEFAULT_DISPLAY);
  }
}

// Returns 0 when both libraries load and EGL answers either the client-extension query or a
// default-display request. No display is initialised here.
int32_t EglProbe() {
  ForeignAllocations foreign;
  if (!EntriesLoad()) return -1;
  if (eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) != nullptr) return 0;
  return eglGetDisplay(EGL_DEFAULT_DISPLAY) != EGL_NO_DISPLAY ? 0 : -1;
}

// With no display open only gEgl is reset, so EglOpen can call this first whatever state it finds.
void EglClose() {
  ForeignAllocations foreign;
  if (gEgl.display != EGL_NO_DISPLAY) {
    // The context is unbound before it is destroyed, so eglDestroyContext does not have to wait
    // for it to stop being current.
    eglMakeCurrent(gEgl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gEgl.context != EGL_NO_CONTEXT) eglDestroyContext(gEgl.display, gEgl.context);
    if (gEgl.surface != EGL_NO_SURFACE) eglDestroySurface(gEgl.display, gEgl.surface);
    eglTerminate(gEgl.display);
    // The device's thread ends after a close: EGL's state for it goes with it.
    eglReleaseThread();
  }
  gEgl = EglState{};
}

// Steps run in order: entries, close any earlier device, display, initialise, bind the ES API,
// check the surface route, config, context, pbuffer, make current, then caps. Every failure after
// initialisation goes back through EglClose and returns -1, leaving nothing open.
int32_t EglOpen(int32_t attempt, PlatformGpuCaps* caps) {
  ForeignAllocations foreign;
  if (!EntriesLoad()) return -1;
  EglClose();
  gEgl.display = DisplayFor(attempt);
  EGLint major = 0, minor = 0;
  bool ready = gEgl.display != EGL_NO_DISPLAY && eglInitialize(gEgl.display, &major, &minor);
  // Without a window system the default display does not start; the pbuffer then lives on
  // the surfaceless platform's display.
  if (!ready && attempt == kGpuAttemptPbuffer) {
    // The surfaceless display replaces the failed default one here, so the pbuffer is then made on
    // it.
    gEgl.display = DisplayFor(kGpuAttemptSurfaceless);
    ready = gEgl.display != EGL_NO_DISPLAY && eglInitialize(gEgl.display, &major, &minor);
  }
  if (!ready) {
    // The display never initialised, so the state is only reset, with no eglTerminate.
    gEgl = EglState{};
    return -1;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    EglClose();
    return -1;
  }
  const bool pbuffer = attempt == kGpuAttemptPbuffer;
  const char* ext = eglQueryString(gEgl.display, EGL_EXTENSIONS);
  // A context with no pbuffer is made current with EGL_NO_SURFACE below, which needs
  // EGL_KHR_surfaceless_context.
  const bool surfaceless = ext && std::strstr(ext, "EGL_KHR_surfaceless_context");
  if (!pbuffer && !surfaceless) {
    EglClose();
    return -1;
  }
  EGLConfig config = nullptr;
  EGLint count = 0;
  // An ES 3 configuration first, else an ES 2 one (the caller refuses a context below 3.0).
  for (EGLint bit : {EGL_OPENGL_ES3_BIT, EGL_OPENGL_ES2_BIT}) {
    // A surface type of 0 for the surfaceless route asks for no surface kind at all. EGL_RED_SIZE
    // 8 is a minimum, not an exact match.
    const EGLint attrs[] = {
        EGL_RENDERABLE_TYPE, bit, EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : 0,
        EGL_RED_SIZE,        8,   EGL_NONE};
    // count keeps the last try's result, so it is below 1 only when both the ES 3 and the ES 2
    // query found nothing.
    if (eglChooseConfig(gEgl.display, attrs, &config, 1, &count) && count > 0) break;
  }
  if (count < 1) {
    EglClose();
    return -1;
  }
  // Major version 3 is tried first and 2 second. A 2.x context is still returned, with esMajor
  // telling the caller what it got.
  for (EGLint version : {3, 2}) {
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, version, EGL_NONE};
    gEgl.context = eglCreateContext(gEgl.display, config, EGL_NO_CONTEXT, attrs);
    if (gEgl.context != EGL_NO_CONTEXT) break;
  }
  if (gEgl.context == EGL_NO_CONTEXT) {
    EglClose();
    return -1;
  }
  if (pbuffer) {
    // A 1x1 pbuffer gives the context something to be current on; all drawing goes into texture
    // framebuffers.
    const EGLint attrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    gEgl.surface = eglCreatePbufferSurface(gEgl.display, config, attrs);
    if (gEgl.surface == EGL_NO_SURFACE) {
      EglClose();
      return -1;
    }
  }
  // gEgl.surface is EGL_NO_SURFACE on the surfaceless route, which the extension checked above
  // allows.
  if (!eglMakeCurrent(gEgl.display, gEgl.surface, gEgl.surface, gEgl.context)) {
    EglClose();
    return -1;
  }
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  caps->maxTextureSize = value;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int esMajor = 0, esMinor = 0;
  // A string such as "OpenGL ES 3.2 ..." gives 3 and 2. Any other form leaves 0 and 0, and
  // shaderModel then becomes 0.
  if (version) std::sscanf(version, "OpenGL ES %d.%d", &esMajor, &esMinor);
  caps->esMajor = esMajor;
  caps->esMinor = esMinor;
  caps->shaderModel = esMajor >= 3 ? 30 : 0;
  // -1: no texture memory figure is taken here.
  caps->textureMemoryMb = -1;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // snprintf cuts the name to the field's size and always ends it with a terminator; a null
  // renderer string gives an empty name.
  std::snprintf(caps->renderer, sizeof caps->renderer, "%s", renderer ? renderer : "");
  // An alignment of 1 reads and writes rows of any width tightly packed. Upload and read-back set
  // it again because another library shares the context.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  return 0;
}

// Returns false when nothing is open, and skips eglMakeCurrent when the context is already current
// on this thread.
bool EglMakeCurrent() {
  ForeignAllocations foreign;
  if (gEgl.context == EGL_NO_CONTEXT) return false;
  if (eglGetCurrentContext() == gEgl.context) return true;
  return eglMakeCurrent(gEgl.display, gEgl.surface, gEgl.surface, gEgl.context) == EGL_TRUE;
}

// Contexts made here are not robust ones: a device reset is never reported.
int32_t EglStatus() {
  ForeignAllocations foreign;
  return 0;
}

// Pending errors are drained first, so the check after the texture setup sees only errors from
// these calls.
int32_t EglTextureCreate(int32_t width, int32_t height, uint32_t format, bool target,
                         uint32_t* texture, uint32_t* framebuffer) {
  ForeignAllocations foreign;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // Immutable storage with a single level. Format 26 is stored as RGBA4 and any other value as
  // RGBA8.
  glTexStorage2D(GL_TEXTURE_2D, 1, format == 26 ? GL_RGBA4 : GL_RGBA8, width, height);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Linear filtering is only the default; EglDrawQuad sets the filter again on each draw.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t);
    return -1;
  }
  GLuint fb = 0;
  // Only targets get a framebuffer. Others return 0, which EglTextureRelease skips.
  if (target) {
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fb);
      glDeleteTextures(1, &t);
      return -1;
    }
    // A new target starts transparent black, like a fresh texture.
    glClearColor(0, 0, 0, 0);
    // The new framebuffer stays bound after the call.
    glClear(GL_COLOR_BUFFER_BIT);
  }
  *texture = t;
  *framebuffer = fb;
  return 0;
}

// A name of 0 is skipped, so a texture made without a framebuffer releases cleanly.
void EglTextureRelease(uint32_t texture, uint32_t framebuffer) {
  ForeignAllocations foreign;
  GLuint fb = framebuffer, t = texture;
  if (fb) glDeleteFramebuffers(1, &fb);
  if (t) glDeleteTextures(1, &t);
}

// 4-bit channels from 8-bit ones, the rounding error carried to the right and below (Floyd and
// Steinberg) when dithering.
void Pack4444(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool dither,
              std::vector<uint16_t>* out) {
  // One 16-bit value per pixel, rows packed tightly whatever the source stride.
  out->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // Two rows of error cells, width + 2 cells each, with four channels per cell. Pixel x uses cell
  // x + 1, so the spread to x - 1 and x + 1 stays inside the row.
  std::vector<int32_t> err(static_cast<size_t>(width + 2) * 2 * 4, 0);
  for (int32_t y = 0; y < height; ++y) {
    // The rows swap by parity of y: one holds errors for this row, the other gathers them for the
    // next.
    int32_t* cur = &err[static_cast<size_t>(y & 1) * static_cast<size_t>(width + 2) * 4];
    int32_t* nxt = &err[static_cast<size_t>((y + 1) & 1) * static_cast<size_t>(width + 2) * 4];
    // The next row is cleared before this row spreads into it, so it holds only errors from this
    // row.
    std::memset(nxt, 0, static_cast<size_t>(width + 2) * 4 * sizeof(int32_t));
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < width; ++x) {
      // Channels in the texture's order: red, green, blue, alpha.
      const int32_t src[4] = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]};
      uint16_t packed = 0;
      for (int c = 0; c < 4; ++c) {
        // Errors are kept in sixteenths and divided by 16 on the way back to channel units.
        int32_t v = src[c] + (dither ? cur[(x + 1) * 4 + c] / 16 : 0);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        // Rounds 0..255 to 0..15: v 100 gives (1500 + 127) / 255 = 6.
        int32_t q = (v * 15 + 127) / 255;
        if (dither) {
          // q * 17 maps the 4-bit value back to 8 bits (15 * 17 = 255). For v 100 the error is 100
          // - 102 = -2, stored as -32 sixteenths.
          const int32_t e = (v - q * 17) * 16;
          // The error is split 7/16 to the right, 3/16 below left, 5/16 below and 1/16 below
          // right. -32 * 7 / 16 adds -14 to the next pixel.
          cur[(x + 2) * 4 + c] += e * 7 / 16;
          nxt[x * 4 + c] += e * 3 / 16;
          nxt[(x + 1) * 4 + c] += e * 5 / 16;
          nxt[(x + 2) * 4 + c] += e / 16;
        }
        // Red goes in the highest nibble and alpha in the lowest, the order
        // GL_UNSIGNED_SHORT_4_4_4_4 reads.
        packed = static_cast<uint16_t>(packed | (q << (12 - 4 * c)));
      }
      (*out)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = packed;
    }
  }
}

// Writes width by height pixels from the texture's corner. The source rows are stride bytes apart,
// with four bytes per pixel in blue, green, red, alpha order.
int32_t EglTextureUpload(uint32_t texture, uint32_t format, const uint8_t* pixels, int32_t width,
                         int32_t height, int32_t stride, bool dither) {
  ForeignAllocations foreign;
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // Unpack state and the pixel buffer binding are set again, so state left by the shared context
  // cannot make the pointer be read as a buffer offset or with other row lengths.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (format == 26) {
    std::vector<uint16_t> packed;
    Pack4444(pixels, width, height, stride, dither, &packed);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
                    packed.data());
  } else {
    // Swaps blue and red into the RGBA order that GL_RGBA with GL_UNSIGNED_BYTE expects.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* s = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
      uint8_t* d = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
      for (int32_t x = 0; x < width; ++x) {
        d[x * 4] = s[x * 4 + 2];
        d[x * 4 + 1] = s[x * 4 + 1];
        d[x * 4 + 2] = s[x * 4];
        d[x * 4 + 3] = s[x * 4 + 3];
      }
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  return glGetError() == GL_NO_ERROR ? 0 : -1;
}

// Binds the framebuffer for both drawing and reading; 0 selects the context's default one.
int32_t EglTargetSet(uint32_t framebuffer) {
  ForeignAllocations foreign;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  return glGetError() == GL_NO_ERROR ? 0 : -1;
}

// Clears the framebuffer last bound by EglTargetSet. Scissor and colour mask are reset first, so
// the whole target is cleared.
int32_t EglClear(uint32_t argb) {
  ForeignAllocations foreign;
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255, about 0.5.
  glClearColor(static_cast<float>((argb >> 16) & 255) / 255.0f,
               static_cast<float>((argb >> 8) & 255) / 255.0f,
               static_cast<float>(argb & 255) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return glGetError() == GL_NO_ERROR ? 0 : -1;
}

// Rows come out in GL's order: row 0 of pixels receives the framebuffer's bottom row, with no
// flip. Each row is written stride bytes after the last.
int32_t EglReadBack(uint32_t framebuffer, uint8_t* pixels, int32_t width, int32_t height,
                    int32_t stride) {
  ForeignAllocations foreign;
  while (glGetError() != GL_NO_ERROR) {
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // The read binding goes back to 0 before the error check, so a failed read leaves no binding
  // behind.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return -1;
  // Swaps red and blue back into the blue, green, red, alpha layout the caller uses.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    uint8_t* d = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < width; ++x) {
      d[x * 4] = s[x * 4 + 2];
      d[x * 4 + 1] = s[x * 4 + 1];
      d[x * 4 + 2] = s[x * 4];
      d[x * 4 + 3] = s[x * 4 + 3];
    }
  }
  return 0;
}

// A null body compiles the prefix alone, as the vertex shader does. Returns 0 on failure; no log
// is read.
GLuint Compile(GLenum type, const char* prefix, const char* body) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {prefix, body};
  glShaderSource(s, body ? 2 : 1, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

uint32_t EglProgramCreate(const char* fragmentSource) {
  ForeignAllocations foreign;
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSource, nullptr);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentPrefix, fragmentSource);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Shaders attached to a program are only marked for deletion here; they go when the program is
  // deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    return 0;
  }
  // The program is left in use, and the sampler units set here stay with it for every later draw.
  glUseProgram(p);
  glUniform1i(glGetUniformLocation(p, "uTex0"), 0);
  glUniform1i(glGetUniformLocation(p, "uTex1"), 1);
  return p;
}

void EglProgramRelease(uint32_t program) {
  ForeignAllocations foreign;
  glDeleteProgram(program);
}

// The buffer holds four vertices, one quad, refilled by each draw. Attribute 0 takes a vertex's
// first two floats and attribute 1 the next two.
int32_t EglStreamCreate(uint32_t* buffer, uint32_t* vertexArray) {
  ForeignAllocations foreign;
  GLuint b = 0, va = 0;
  glGenBuffers(1, &b);
  glGenVertexArrays(1, &va);
  glBindVertexArray(va);
  glBindBuffer(GL_ARRAY_BUFFER, b);
  glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(PlatformGpuVertex), nullptr, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(PlatformGpuVertex), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(PlatformGpuVertex),
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  // The vertex array is unbound, so later buffer and attribute calls cannot change it.
  glBindVertexArray(0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteVertexArrays(1, &va);
    glDeleteBuffers(1, &b);
    return -1;
  }
  *buffer = b;
  *vertexArray = va;
  return 0;
}

void EglStreamRelease(uint32_t buffer, uint32_t vertexArray) {
  ForeignAllocations foreign;
  GLuint b = buffer, va = vertexArray;
  glDeleteVertexArrays(1, &va);
  glDeleteBuffers(1, &b);
}

// Any value not listed, including one out of range, maps to GL_ONE.
GLenum BlendFactor(uint32_t f) {
  switch (f) {
    case kGpuBlendZero: return GL_ZERO;
    case kGpuBlendSrcColour: return GL_SRC_COLOR;
    case kGpuBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case kGpuBlendSrcAlpha: return GL_SRC_ALPHA;
    case kGpuBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kGpuBlendDestAlpha: return GL_DST_ALPHA;
    case kGpuBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kGpuBlendDestColour: return GL_DST_COLOR;
    case kGpuBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

// Any other value maps to addition.
GLenum BlendOp(uint32_t op) {
  switch (op) {
    case kGpuOpSubtract: return GL_FUNC_SUBTRACT;
    case kGpuOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kGpuOpMin: return GL_MIN;
    case kGpuOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// Every piece of state this draw depends on is set here, because another library may have changed
// it since the last call.
int32_t EglDrawQuad(const PlatformGpuQuad& q, uint32_t buffer, uint32_t vertexArray) {
  ForeignAllocations foreign;
  while (glGetError() != GL_NO_ERROR) {
  }
  // A player library draws with the same context: every state a quad needs is set again.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, q.targetWidth, q.targetHeight);
  glUseProgram(q.program);
  // A uniform missing from the fragment body gets location -1, and GL ignores uniform calls made
  // with it.
  glUniform2f(glGetUniformLocation(q.program, "uTarget"), static_cast<float>(q.targetWidth),
              static_cast<float>(q.targetHeight));
  glUniform4fv(glGetUniformLocation(q.program, "uColourIn"), 1, q.colour);
  glUniform4fv(glGetUniformLocation(q.program, "uParams"), 1, q.params);
  glUniform1i(glGetUniformLocation(q.program, "uMode"), q.mode);
  const GLint filter = q.pointSampling ? GL_NEAREST : GL_LINEAR;
  // Units are bound from 1 down to 0, so unit 0 is the active one when the loop ends.
  for (int unit = 1; unit >= 0; --unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, q.textures[unit]);
    // A texture name of 0 leaves the unit empty, and no filter is set on it.
    if (q.textures[unit] == 0) continue;
    // The filter is stored on the texture object and stays in force after the draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  glEnable(GL_BLEND);
  glBlendEquation(BlendOp(q.blendOp));
  glBlendFunc(BlendFactor(q.blendSource), BlendFactor(q.blendDest));
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Rewrites the whole stream buffer with the quad's vertex array.
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof q.vertices, q.vertices);
  // Four vertices in a strip make two triangles covering the quad.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  return glGetError() == GL_NO_ERROR ? 0 : -1;
}

}  // namespace

// Fields are filled by position, so this order must follow the PlatformGpuDevice declaration.
extern const PlatformGpuDevice EGL_GpuDevice = {
    "egl",
    EglProbe,
    EglOpen,
    EglClose,
    EglMakeCurrent,
    EglStatus,
    EglTextureCreate,
    EglTextureRelease,
    EglTextureUpload,
    EglTargetSet,
    EglClear,
    EglReadBack,
    EglProgramCreate,
    EglProgramRelease,
    EglStreamCreate,
    EglStreamRelease,
    EglDrawQuad,
};
