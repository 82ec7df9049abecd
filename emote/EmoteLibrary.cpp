// libvtemote.so: the E-mote player library. The engine takes its entries by number
// ("vtemote_2", "vtemote_119", ...; the table is in display/Emote.h) and calls them in its order:
// 2 once the drawing device exists; per player 3, 119, 205; per frame 254; per drawing of a
// player 226, 220, 222, 224, 121, 256; 102 before the device goes.
//
// Drawing: entry 256 draws with the OpenGL ES context that is current when it is called, into
// the framebuffer bound then (the engine's render target, of the size in the device view). The
// parts are drawn with their alpha multiplied in into a target of the library's own, which is
// then written into the engine's target with the alpha divided out again, so the engine gets
// plain colour and alpha to compose as any texture. GL objects are made on first use and belong
// to the context they were made in; a player deleted while no context is current leaves its
// textures to be deleted at the next drawing, and those of a context that went are forgotten.
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "emote/EmoteCharacter.h"
#include "emote/VtEmote.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mesa keeps caches of its own past a context; what it allocates while it runs is not ours.
struct ForeignAllocations {
#if defined(__SANITIZE_ADDRESS__)
  ForeignAllocations() { __lsan_disable(); }
  ~ForeignAllocations() { __lsan_enable(); }
#else
  ForeignAllocations() {}
  ~ForeignAllocations() {}
#endif
  ForeignAllocations(const ForeignAllocations&) = delete;
  ForeignAllocations& operator=(const ForeignAllocations&) = delete;
};

struct Device;

struct Player {
  VtEmotePlayer state;
  Device* device = nullptr;
  bool released = false;            // entry 236: draws nothing from now on
  EGLContext context = EGL_NO_CONTEXT;  // where its textures were made
  std::vector<GLuint> textures;     // one per image, made at the first drawing
};

struct Device {
  const VtEmoteDeviceView* view = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint partProgram = 0, resolveProgram = 0;
  GLuint vertexArray = 0, buffer = 0, emptyArray = 0;  // the parts' stream; none (resolve)
  GLuint frame = 0, frameTexture = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  std::vector<std::pair<EGLContext, GLuint>> doomed;  // textures of deleted players
  std::vector<Player*> players;
};

// The prepared bytes and row filter of entry 3, used by the next entry 119 with the same bytes.
struct Prepared {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  void (*filter)(uint8_t*, int32_t) = nullptr;
};
Prepared gPrepared;
std::mutex gLock;  // entries come from the frame thread and the script thread

// Every device and player alive: what the engine never deleted goes with the library.
std::vector<Device*> gDevices;
std::vector<Player*> gPlayers;
struct LeftAtUnload {
  ~LeftAtUnload() {
    for (Player* p : gPlayers) delete p;
    for (Device* d : gDevices) delete d;
  }
} gLeftAtUnload;

template <class T>
void Forget(std::vector<T*>* all, T* one) {
  all->erase(std::remove(all->begin(), all->end(), one), all->end());
}

const char kPartVertex[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec2 aUv;\n"
    "uniform vec2 uTarget;\n"
    "out vec2 vUv;\n"
    "void main() {\n"
    "  vUv = aUv;\n"
    "  gl_Position = vec4(aPos.x / uTarget.x * 2.0 - 1.0, aPos.y / uTarget.y * 2.0 - 1.0, 0, 1);\n"
    "}\n";
const char kPartFragment[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "in vec2 vUv;\n"
    "uniform sampler2D uImage;\n"
    "uniform vec4 uColour;\n"
    "out vec4 fragColour;\n"
    "void main() {\n"
    "  vec4 t = texture(uImage, vUv);\n"
    "  fragColour = vec4(t.rgb * uColour.rgb, t.a) * uColour.a;\n"
    "}\n";
const char kResolveVertex[] =
    "#version 300 es\n"
    "void main() {\n"
    "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "  gl_Position = vec4(p, 0, 1);\n"
    "}\n";
const char kResolveFragment[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "uniform sampler2D uFrame;\n"
    "out vec4 fragColour;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(uFrame, ivec2(gl_FragCoord.xy), 0);\n"
    "  fragColour = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);\n"
    "}\n";

GLuint Shader(GLenum type, const char* source) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Program(const char* vertex, const char* fragment) {
  const GLuint vs = Shader(GL_VERTEX_SHADER, vertex), fs = Shader(GL_FRAGMENT_SHADER, fragment);
  GLuint p = 0;
  if (vs && fs) {
    p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(p);
      p = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return p;
}

// The device's GL objects, deleted when their context is current, else forgotten (they went
// with their context).
void DeviceObjectsDrop(Device* d, bool deleteThem) {
  if (deleteThem) {
    if (d->partProgram) glDeleteProgram(d->partProgram);
    if (d->resolveProgram) glDeleteProgram(d->resolveProgram);
    if (d->vertexArray) glDeleteVertexArrays(1, &d->vertexArray);
    if (d->emptyArray) glDeleteVertexArrays(1, &d->emptyArray);
    if (d->buffer) glDeleteBuffers(1, &d->buffer);
    if (d->frame) glDeleteFramebuffers(1, &d->frame);
    if (d->frameTexture) glDeleteTextures(1, &d->frameTexture);
  }
  d->partProgram = d->resolveProgram = d->vertexArray = d->buffer = d->emptyArray = 0;
  d->frame = d->frameTexture = 0;
  d->frameWidth = d->frameHeight = 0;
}

void PlayerTexturesDrop(Player* p) {
  if (p->device)
    for (GLuint t : p->textures)
      if (t) p->device->doomed.emplace_back(p->context, t);
  p->textures.clear();
  p->context = EGL_NO_CONTEXT;
}

// The current context's doomed textures go; other contexts' are forgotten.
void DoomedDelete(Device* d, EGLContext current) {
  for (const auto& [context, texture] : d->doomed)
    if (context == current) glDeleteTextures(1, &texture);
  d->doomed.clear();
}

// The device's objects for the current context and a frame of width x height. false when the
// context cannot give them.
bool DeviceReady(Device* d, EGLContext current, int32_t width, int32_t height) {
  if (d->context != current) {
    DeviceObjectsDrop(d, false);
    d->context = current;
  }
  if (!d->partProgram) {
    d->partProgram = Program(kPartVertex, kPartFragment);
    d->resolveProgram = Program(kResolveVertex, kResolveFragment);
    glGenVertexArrays(1, &d->vertexArray);
    glGenVertexArrays(1, &d->emptyArray);
    glGenBuffers(1, &d->buffer);
    glBindVertexArray(d->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, d->buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VtEmoteVertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VtEmoteVertex),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glBindVertexArray(0);
  }
  if (!d->partProgram || !d->resolveProgram) return false;
  if (d->frameWidth != width || d->frameHeight != height) {
    if (!d->frame) glGenFramebuffers(1, &d->frame);
    if (d->frameTexture) glDeleteTextures(1, &d->frameTexture);
    glGenTextures(1, &d->frameTexture);
    glBindTexture(GL_TEXTURE_2D, d->frameTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, d->frame);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->frameTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    d->frameWidth = width;
    d->frameHeight = height;
  }
  return true;
}

void PlayerTexturesReady(Player* p, EGLContext current) {
  if (p->context != current) {
    PlayerTexturesDrop(p);
    p->context = current;
  }
  const std::vector<VtEmoteImage>& images = p->state.character.images;
  if (p->textures.size() == images.size()) return;
  p->textures.assign(images.size(), 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  for (size_t i = 0; i < images.size(); ++i) {
    const VtEmoteImage& im = images[i];
    glGenTextures(1, &p->textures[i]);
    glBindTexture(GL_TEXTURE_2D, p->textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, im.width, im.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 im.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
}

void Draw(Player* p) {
  Device* d = p->device;
  if (!d || !d->view || d->view->size < sizeof(VtEmoteDeviceView)) return;
  const EGLContext current = eglGetCurrentContext();
  if (current == EGL_NO_CONTEXT) return;
  const VtEmoteDeviceView& view = *d->view;
  const float w = view.width == 0.0f ? 1.0f : view.width;
  const float h = view.width == 0.0f ? 1.0f : view.height;
  if (!(w >= 1.0f && h >= 1.0f && w <= 16384.0f && h <= 16384.0f)) return;
  const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);

  GLint target = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
  DoomedDelete(d, current);
  if (!DeviceReady(d, current, width, height)) {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
    return;
  }
  // The parts, alpha multiplied in, into the library's own frame.
  glBindFramebuffer(GL_FRAMEBUFFER, d->frame);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  VtEmotePlayer& s = p->state;
  if (s.shown && !p->released) {
    PlayerTexturesReady(p, current);
    const VtEmoteAffine place = VtEmotePlacement(s, view.width, view.height, view.angle, view.x,
                                                 view.y);
    std::vector<VtEmoteDrawPart> parts;
    VtEmotePose(s, place, &parts);
    glUseProgram(d->partProgram);
    glUniform2f(glGetUniformLocation(d->partProgram, "uTarget"), static_cast<float>(width),
                static_cast<float>(height));
    glUniform1i(glGetUniformLocation(d->partProgram, "uImage"), 0);
    const GLint colourAt = glGetUniformLocation(d->partProgram, "uColour");
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(d->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, d->buffer);
    const float opacity = std::clamp(s.params[0], 0.0f, 1.0f) * std::clamp(s.tint[3], 0.0f, 1.0f);
    const float bright = std::clamp(s.params[2], 0.0f, 1.0f);
    for (const VtEmoteDrawPart& part : parts) {
      float colour[4];
      for (int k = 0; k < 3; ++k)
        colour[k] = part.colour[k] * s.drawColour[k] * std::max(0.0f, s.tint[k]) * bright;
      colour[3] = part.colour[3] * opacity;
      if (colour[3] <= 0.0f) continue;
      glUniform4fv(colourAt, 1, colour);
      glBindTexture(GL_TEXTURE_2D, p->textures[static_cast<size_t>(part.image)]);
      glBufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(part.triangles.size() * sizeof(VtEmoteVertex)),
                   part.triangles.data(), GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(part.triangles.size()));
    }
    glBindVertexArray(0);
  }
  // Plain colour and alpha into the engine's target, every texel replaced.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  glViewport(0, 0, width, height);
  glDisable(GL_BLEND);
  glUseProgram(d->resolveProgram);
  glUniform1i(glGetUniformLocation(d->resolveProgram, "uFrame"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, d->frameTexture);
  glBindVertexArray(d->emptyArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  glEnable(GL_BLEND);
  // The colour of entry 226 holds for this drawing only.
  for (float& c : s.drawColour) c = 1.0f;
}

Player* P(void* p) { return static_cast<Player*>(p); }
VtEmotePlayer* S(void* p) { return p ? &P(p)->state : nullptr; }

}  // namespace

#define VT_EXPORT extern "C" __attribute__((visibility("default")))

// 2: the device, from {device view, 0, 0}.
VT_EXPORT void* vtemote_2(void* const* info) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = new Device;
  d->view = info ? static_cast<const VtEmoteDeviceView*>(info[0]) : nullptr;
  gDevices.push_back(d);
  return d;
}

// 3: the bytes of the next player and the filter its image rows go through.
VT_EXPORT void vtemote_3(const uint8_t* bytes, uint32_t length, void (*filter)(uint8_t*, int32_t)) {
  std::lock_guard<std::mutex> lock(gLock);
  gPrepared = Prepared{bytes, length, filter};
}

// 102: the device goes, with the GL objects of the current context.
VT_EXPORT void vtemote_102(void* device) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = static_cast<Device*>(device);
  if (!d) return;
  ForeignAllocations foreign;
  const EGLContext current = eglGetCurrentContext();
  const bool own = current != EGL_NO_CONTEXT && current == d->context;
  for (Player* p : d->players) {
    if (own && p->context == current)
      for (GLuint t : p->textures)
        if (t) glDeleteTextures(1, &t);
    p->textures.clear();
    p->context = EGL_NO_CONTEXT;
    p->device = nullptr;
  }
  if (own) DoomedDelete(d, current);
  DeviceObjectsDrop(d, own);
  Forget(&gDevices, d);
  delete d;
}

// 121: the texture the next drawing goes into (the bound framebuffer is what is drawn into).
VT_EXPORT void vtemote_121(void*, int32_t) {}

// 119: a player of a character file; none for anything the reader refuses.
VT_EXPORT void vtemote_119(void* device, const uint8_t* bytes, uint32_t length, void** out) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!out) return;
  *out = nullptr;
  if (!bytes) return;
  const bool prepared = gPrepared.bytes == bytes && gPrepared.length == length;
  Player* p = new Player;
  if (!VtEmoteRead(bytes, length, true, prepared ? gPrepared.filter : nullptr, &p->state.character,
                   nullptr)) {
    delete p;
    return;
  }
  gPrepared = Prepared{};
  VtEmotePlayerStart(&p->state);
  p->device = static_cast<Device*>(device);
  if (p->device) p->device->players.push_back(p);
  gPlayers.push_back(p);
  *out = p;
}

VT_EXPORT void vtemote_202(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  Player* p = P(player);
  if (!p) return;
  PlayerTexturesDrop(p);
  if (p->device) Forget(&p->device->players, p);
  Forget(&gPlayers, p);
  delete p;
}

// 205: the character takes its default pose (the timelines marked to start with it play).
VT_EXPORT void vtemote_205(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmotePlayerStart(S(player));
}
// 208: 0 hides the character, anything else shows it.
VT_EXPORT void vtemote_208(void* player, uint8_t state) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) S(player)->shown = state != 0;
}
// 212: 0 stops the character's time, anything else lets it run.
VT_EXPORT void vtemote_212(void* player, int32_t play) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) S(player)->playing = play != 0;
}
// 214, 218, 216: parameters 1 (opacity), 2 (speed of time) and 3 (brightness), each 0..1.
VT_EXPORT void vtemote_214(void* player, float v) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player && std::isfinite(v)) S(player)->params[0] = v;
}
VT_EXPORT void vtemote_218(void* player, float v) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player && std::isfinite(v)) S(player)->params[1] = v;
}
VT_EXPORT void vtemote_216(void* player, float v) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player && std::isfinite(v)) S(player)->params[2] = v;
}
// 220: the character moves by (x, -y) target pixels.
VT_EXPORT void vtemote_220(void* player, float x, int32_t y, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!player || !std::isfinite(x)) return;
  S(player)->offsetX = x;
  S(player)->offsetY = -static_cast<float>(y);
}
// 222: the character's scale.
VT_EXPORT void vtemote_222(void* player, float v, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player && std::isfinite(v)) S(player)->scale = v;
}
// 224: the character's angle in radians, clockwise as seen.
VT_EXPORT void vtemote_224(void* player, float v, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player && std::isfinite(v)) S(player)->angle = v;
}
// 226: 0xRRGGBBAA colour for the next drawing; each channel / 0x80 multiplies the parts'.
VT_EXPORT void vtemote_226(void* player, uint32_t rgba, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!player) return;
  for (int k = 0; k < 3; ++k)
    S(player)->drawColour[k] = static_cast<float>((rgba >> (24 - 8 * k)) & 0xFF) / 128.0f;
}
VT_EXPORT int32_t vtemote_228(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  return player ? static_cast<int32_t>(S(player)->character.variables.size()) : 0;
}
VT_EXPORT const char* vtemote_229(void* player, int32_t index) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!player || index < 0 || static_cast<size_t>(index) >= S(player)->character.variables.size())
    return "";
  return S(player)->character.variables[static_cast<size_t>(index)].name.c_str();
}
VT_EXPORT void vtemote_233(void* player, const char* name, float value, float frames, int32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmoteVariableSet(S(player), name, value, frames);
}
VT_EXPORT float vtemote_234(void* player, const char* name) {
  std::lock_guard<std::mutex> lock(gLock);
  return player ? VtEmoteVariableGet(*S(player), name) : 0.0f;
}
// 235: (unused, red, green, blue, opacity) multipliers kept until the next call.
VT_EXPORT void vtemote_235(void* player, float, float r, float g, float b, float a) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!player) return;
  const float v[4] = {r, g, b, a};
  for (int k = 0; k < 4; ++k)
    if (std::isfinite(v[k])) S(player)->tint[k] = v[k];
}
// 236: the player lets go of its images; it answers queries but draws nothing.
VT_EXPORT void vtemote_236(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!player) return;
  PlayerTexturesDrop(P(player));
  for (VtEmoteImage& im : S(player)->character.images) std::vector<uint8_t>().swap(im.rgba);
  P(player)->released = true;
}
// 244: 1 while the named variable still moves (easing, or moved by a playing timeline).
VT_EXPORT uint32_t vtemote_244(void* player, const char* name) {
  std::lock_guard<std::mutex> lock(gLock);
  return player && VtEmoteVariableMoving(*S(player), name) ? 1 : 0;
}
VT_EXPORT void vtemote_245(void* player, const char* name, int32_t mode) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmoteTimelineStart(S(player), name, mode);
}
VT_EXPORT uint32_t vtemote_246(void* player, const char* name) {
  std::lock_guard<std::mutex> lock(gLock);
  return player && VtEmoteTimelinePlaying(*S(player), name) ? 1 : 0;
}
VT_EXPORT void vtemote_247(void* player, const char* name) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmoteTimelineStop(S(player), name);
}
// 248: a timed timeline's place, as a ratio of its length, reached over frames.
VT_EXPORT void vtemote_248(void* player, const char* name, float ratio, float frames, int32_t,
                           uint8_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmoteTimelineRatio(S(player), name, ratio, frames);
}
// 251: a timed timeline ends where it is.
VT_EXPORT void vtemote_251(void* player, const char* name, float, int32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmoteTimelineStop(S(player), name);
}
// 252: 1 while the character's time runs (not stopped by entry 212).
VT_EXPORT uint32_t vtemote_252(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  return player && S(player)->playing ? 1 : 0;
}
// 253: back to the default pose.
VT_EXPORT void vtemote_253(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmotePlayerStart(S(player));
}
VT_EXPORT void vtemote_254(void* player, float frames) {
  std::lock_guard<std::mutex> lock(gLock);
  if (player) VtEmoteAdvance(S(player), frames);
}
VT_EXPORT uint32_t vtemote_255(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  return player && VtEmoteAnimating(*S(player)) ? 1 : 0;
}
VT_EXPORT void vtemote_256(void* player) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!player) return;
  ForeignAllocations foreign;
  Draw(P(player));
}
