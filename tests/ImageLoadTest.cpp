// Image loading into graphics objects: names resolved through the extension order on disk and in
// packs, decoded and installed by the graphics command; the blank image of a missing file;
// damaged files that leave the object as it was; the release of GIF frames and frame banks; the
// vcg halves on two pixel workers; the frame-bank command.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "core/FileSource.h"
#include "engine/MainLoop.h"
#include "core/Pack.h"
#include "core/Workers.h"
#include "graphics/FrameBankCommand.h"
#include "graphics/Gif.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageLoad.h"
#include "graphics/Layer.h"
#include "platform/PlatformSystem.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/FrameBankWriter.h"
#include "tools/lib/PackWriter.h"
#include "tools/lib/VcgWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// RGBA pixels (red, green, blue, alpha per pixel) as a PNG written by libpng.
Bytes Png(uint32_t width, uint32_t height, const Bytes& rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
  Bytes out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr), 0);
  out.resize(size);
  return out;
}

// A 24-bit BMP whose pixel (x, y) from the top has red x, green y, blue `blue`.
Bytes Bmp(uint32_t width, uint32_t height, uint8_t blue) {
  const uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  Put(&b, 54 + stride * height, 4);
  Put(&b, 0, 4);
  Put(&b, 54, 4);
  for (uint32_t v : {40u, width, height}) Put(&b, v, 4);
  Put(&b, 1, 2);
  Put(&b, 24, 2);
  for (int i = 0; i < 6; ++i) Put(&b, 0, 4);
  for (uint32_t row = height; row-- > 0;) {
    for (uint32_t x = 0; x < width; ++x) {
      b.push_back(blue);
      b.push_back(static_cast<uint8_t>(row));
      b.push_back(static_cast<uint8_t>(x));
    }
    b.resize(b.size() + stride - width * 3, 0);
  }
  return b;
}

// A GIF of width x 1 pixels over a 4-colour table (colour i = red 40 i, green 0, blue 1), index 3
// transparent, every index coded as a literal behind a clear code (3-bit codes).
Bytes Gif(const Bytes& indices) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put(&b, static_cast<uint32_t>(indices.size()), 2);
  Put(&b, 1, 2);
  b.insert(b.end(), {0x81, 0, 0});
  for (uint8_t i = 0; i < 4; ++i) b.insert(b.end(), {static_cast<uint8_t>(40 * i), 0, 1});
  b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, 3, 0});
  b.push_back(0x2C);
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(indices.size()), 1u}) Put(&b, v, 2);
  b.insert(b.end(), {0, 2});
  Bytes codes;
  uint32_t bits = 0, held = 0;
  auto code = [&](uint32_t c) {
    bits |= c << held;
    for (held += 3; held >= 8; held -= 8, bits >>= 8) codes.push_back(static_cast<uint8_t>(bits));
  };
  for (uint8_t i : indices) {
    code(4);
    code(i);
  }
  code(5);
  if (held) codes.push_back(static_cast<uint8_t>(bits));
  b.push_back(static_cast<uint8_t>(codes.size()));
  b.insert(b.end(), codes.begin(), codes.end());
  b.insert(b.end(), {0, 0x3B});
  return b;
}

uint32_t PixelOf(const LayerImage* m, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, m->pixels + (static_cast<size_t>(y) * m->width + x) * 4, 4);
  return v;
}

}  // namespace

class ImageLoadTest : public ::testing::Test {
 protected:
  TempFolder game;
  LayerCmdContext ctx;

  void SetUp() override {
    TestEngineReset();
    ScrambleTablesInit();
    FileSourceConfig.gameFolder = game.path;
    ImageLoadInstall();
    ASSERT_NE(LayerTreeCreate(64, 64), nullptr);
    ctx.commandName = "CG";
  }
  void TearDown() override { TestEngineReset(); }
  void Disk(const std::string& name, const Bytes& bytes) {
    std::filesystem::path path = game.Join(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Graphics command: leaf "img.<number>" loaded from `file`.
  int Load(int64_t number, const char* file) {
    LayerCmdArgs a = {};
    a.given[kLsName] = a.given[kLsNumber] = a.given[kLsFile] = 1;
    a.text[kLsName] = "img";
    a.num[kLsNumber] = number;
    a.text[kLsFile] = file;
    return LayerCmdSetObject(a, ctx);
  }
  LayerImage* Object(int64_t number) {
    std::string path = "W0/img." + std::to_string(number);
    return LayerOf(ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, path, kObjectFindLeaf));
  }
};

TEST_F(ImageLoadTest, FilesFoundThroughTheExtensionOrderOnDiskAndInPacks) {
  Bytes rgba = {0, 0, 0, 0, 10, 20, 30, 255, 1, 2, 3, 128, 4, 5, 6, 255, 7, 8, 9, 255, 0, 0, 0, 0};
  Disk("pic.png", Png(3, 2, rgba));
  Disk("both.bmp", Bmp(5, 1, 77));
  PackWriter w;
  auto add = [&](const char* name, const Bytes& bytes) {
    PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  };
  add("dir/box.bmp", Bmp(2, 2, 9));
  add("anim.gif", Gif({0, 1, 2, 3}));
  add("both.png", Png(1, 1, {50, 60, 70, 255}));
  ASSERT_TRUE(PackWriterWrite(&w, game.Join("data.vpf")));
  ASSERT_EQ(PackMountAll(), 0);

  struct Case {
    const char* name;
    uint8_t order[8];  // image extension order; first entry 0 keeps the default
    uint32_t width, height;
    uint8_t hasAlpha;
    uint32_t x, y, pixel;
  };
  const Case cases[] = {
      {"Pic", {}, 3, 2, 1, 0, 0, kImageTransparentPixel},    // png on disk, alpha 0 -> grey
      {"pic", {}, 3, 2, 1, 1, 0, 0xFF0A141E},
      {"pic.png", {}, 3, 2, 1, 2, 0, 0x80010203},            // a given extension is kept
      {"Dir/BOX", {}, 2, 2, 0, 1, 1, 0xFF010109},            // bmp in the pack
      {"anim", {}, 4, 1, 1, 1, 0, 0xFF280001},               // gif in the pack
      {"anim", {}, 4, 1, 1, 3, 0, kImageTransparentPixel},   // its transparent index
      {"both", {}, 1, 1, 1, 0, 0, 0xFF323C46},               // png (pack) before bmp (disk)
      {"both", {2, 1}, 5, 1, 0, 4, 0, 0xFF04004D},           // bmp first in the game's order
  };
  int64_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceExtOrderReset();
    if (c.order[0]) std::memcpy(ResourceExtOrder.image, c.order, sizeof c.order);
    ErrorReportsReset();
    ASSERT_EQ(Load(++number, c.name), 0) << ErrorLastReport().text;
    const LayerImage* m = Object(number);
    EXPECT_EQ(m->width, c.width);
    EXPECT_EQ(m->height, c.height);
    EXPECT_EQ(m->hasAlpha, c.hasAlpha);
    EXPECT_EQ(PixelOf(m, c.x, c.y), c.pixel);
  }
  // The GIF's frames are kept in the object (released with it at the tree's reset).
  const auto* frames = static_cast<const GifFrameTable*>(Object(5)->gifFrames);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->count, 1);
  EXPECT_EQ(frames->frames[0]->width, 4u);
}

TEST_F(ImageLoadTest, MissingFilesGiveTheBlankImageAndDamagedOnesChangeNothing) {
  Disk("good.bmp", Bmp(3, 3, 1));
  Bytes png = Png(2, 2, Bytes(16, 200));
  Disk("cut.png", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) - 30));
  Bytes gif = Gif({0, 1});
  gif[gif.size() - 1] = 0x99;  // an unknown block where the trailer stands
  Disk("odd.gif", gif);
  Bytes bmp = Bmp(2, 2, 1);
  bmp[0] = 'X';
  Disk("sig.bmp", bmp);
  Disk("zero.jpg", {});

  ASSERT_EQ(Load(1, "good"), 0);
  LayerImage* m = Object(1);
  m->hasAlpha = 1;  // as a previous image might have left it
  const uint8_t* pixels = m->pixels;
  Bytes before(pixels, pixels + 3 * 3 * 4);
  struct Case {
    const char* name;
    uint32_t code;
  };
  for (Case c : {Case{"cut", 0}, Case{"odd", 100215}, Case{"sig", 100070}, Case{"zero", 100210}}) {
    SCOPED_TRACE(c.name);
    ErrorReportsReset();
    EXPECT_EQ(LayerLoadImage(m, c.name), -1);
    EXPECT_GE(ErrorReportCount(), 1u);
    if (c.code) {
      EXPECT_EQ(ErrorLastReport().code, c.code);
    }
    ASSERT_EQ(m->pixels, pixels);
    EXPECT_EQ(m->width, 3u);
    EXPECT_EQ(m->height, 3u);
    EXPECT_EQ(m->hasAlpha, 1);
    EXPECT_EQ(std::memcmp(m->pixels, before.data(), before.size()), 0);
  }

  // No such file under any extension: the blank image, no report, and the pacing's reference
  // time restarts from now.
  ErrorReportsReset();
  EngineRun.PaceLast = PlatformTimeGetTime() - 100000;
  ASSERT_EQ(Load(1, "nowhere"), 0);
  EXPECT_LT(PlatformTimeGetTime() - EngineRun.PaceLast, 1000u);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(m->width, 1u);
  EXPECT_EQ(m->height, 1u);
  EXPECT_EQ(m->hasAlpha, 0);
  EXPECT_EQ(PixelOf(m, 0, 0), kImageTransparentPixel);
}

TEST_F(ImageLoadTest, FreeingAnObjectReleasesItsGifFramesAndFrameBank) {
  // Leak checking (the sanitizer build) shows that both are released.
  Disk("a.gif", Gif({1, 2, 0}));
  ASSERT_EQ(Load(1, "a"), 0);
  ASSERT_EQ(Load(2, "a"), 0);
  LayerImage* m = Object(1);
  ASSERT_NE(m->gifFrames, nullptr);
  m->frameBank = static_cast<FrameBank*>(std::calloc(1, sizeof(FrameBank)));
  m->frameBank->bytes = static_cast<uint8_t*>(std::malloc(64));
  m->frameBank->tables = static_cast<uint32_t*>(std::malloc(12));
  LayerCmdArgs del = {};
  del.given[kLsName] = del.given[kLsNumber] = 1;
  del.text[kLsName] = "img";
  del.num[kLsNumber] = 1;
  ASSERT_EQ(LayerCmdDelete(del, ctx), 0);
  EXPECT_EQ(Object(1), nullptr);
  // A second GIF load into the same object keeps one table.
  LayerImage* other = Object(2);
  void* table = other->gifFrames;
  ASSERT_EQ(Load(2, "a"), 0);
  EXPECT_EQ(other->gifFrames, table);
}

// Every test starts and ends with a fresh engine.
class ImageVcgWorkers : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};

TEST_F(ImageVcgWorkers, TwoWorkersGiveTheOneWorkerResult) {
  ImageLoadInstall();
  Bytes pixels(257 * 131 * 4);
  uint32_t seed = 7;
  for (uint8_t& b : pixels) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] |= 1;
  Bytes file = VcgWrite(257, 131, pixels, 1);

  auto decode = [&](DecodedImage* out) {
    ErrorReportsReset();
    ASSERT_EQ(ImageDecodeByType(kImageTypeVcg, file.data(), file.size(), "a.vcg", "CG", nullptr,
                                out), 0);
  };
  ImageVcgRunPairFn installed = ImageVcgRunPair;
  ImageVcgRunPair = nullptr;
  DecodedImage alone = {};
  decode(&alone);
  ImageVcgRunPair = installed;
  ASSERT_EQ(std::memcmp(alone.pixels, pixels.data(), pixels.size()), 0);

  // Which threads run the two halves: workers 0 and 1 of a pool of three, the caller itself
  // with a pool of one.
  static std::mutex lock;
  static std::set<std::thread::id> threads;
  auto note = [](void*) {
    std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  };
  for (int workers : {3, 1}) {
    SCOPED_TRACE(workers);
    ASSERT_EQ(PixelWorkersStart(workers), workers);
    threads.clear();
    ImageVcgRunPair(note, nullptr, nullptr);
    EXPECT_EQ(threads.size(), workers > 1 ? 2u : 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), workers > 1 ? 0u : 1u);
    DecodedImage paired = {};
    decode(&paired);
    EXPECT_EQ(std::memcmp(paired.pixels, alone.pixels, pixels.size()), 0);
    DecodedImageFree(&paired);
    PixelWorkersStop();
  }
  DecodedImageFree(&alone);

  // A damaged second half is reported by its number on the worker path too.
  PixelWorkersStart(2);
  file[file.size() - 3] ^= 0x55;
  DecodedImage broken = {};
  EXPECT_EQ(ImageDecodeByType(kImageTypeVcg, file.data(), file.size(), "a.vcg", "CG", nullptr,
                              &broken), -1);
  EXPECT_EQ(ErrorLastBox().text, "Uncompress Status Error 2.");
  EXPECT_EQ(broken.pixels, nullptr);
  PixelWorkersStop();
}

// ---------------------------------------------------------------- the frame-bank command

namespace {

// A bank of `count` frames; frame i is (4 + i) x 3 pixels; with alpha, every alpha image is
// zero (quality 100 keeps a flat image exact).
Bytes Bank(uint32_t count, bool alpha) {
  std::vector<FrameBankWriterFrame> frames(count);
  for (uint32_t i = 0; i < count; ++i) {
    frames[i].colour = FrameBankEncodeJpeg(4 + i, 3, 3, Bytes((4 + i) * 9, static_cast<uint8_t>(i)), 90);
    if (alpha) frames[i].alpha = FrameBankEncodeJpeg(4 + i, 3, 1, Bytes((4 + i) * 3, 0), 100);
  }
  const uint32_t values[3] = {11, 22, 33};
  return FrameBankWrite(frames, alpha ? 1 : 0, values);
}

LayerCmdArgs BankArgs(int64_t number, const char* file, bool frameGiven, int64_t frame) {
  LayerCmdArgs a = {};
  a.given[kFbName] = a.given[kFbNumber] = 1;
  a.text[kFbName] = "img";
  a.num[kFbNumber] = number;
  a.given[kFbFile] = file != nullptr;
  a.text[kFbFile] = file;
  a.given[kFbFrame] = frameGiven;
  a.num[kFbFrame] = frame;
  return a;
}

}  // namespace

TEST_F(ImageLoadTest, FrameBankCommandLoadsAndShowsFrames) {
  Disk("banks/anim.bnk", Bank(10, false));
  PackWriter w;
  Bytes alphaBank = Bank(2, true);
  PackWriterAddBytes(&w, "alpha.bnk", alphaBank.data(), alphaBank.size());
  ASSERT_TRUE(PackWriterWrite(&w, game.Join("data.vpf")));
  ASSERT_EQ(PackMountAll(), 0);
  Disk("big.bmp", Bmp(30, 20, 0));
  ASSERT_EQ(Load(1, "big"), 0);
  LayerImage* m = Object(1);
  m->x = 5;
  m->y = 5;
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  const LayerImage* w0 = LayerOf(ObjectNodeFind(root, "W0", kObjectFindFolder));

  // Load and show at once: frame 99 of 10 is frame 9; the parent is marked where the old, larger
  // image was as well as where the new one is.
  LayerTreeResetDirty(root);
  ASSERT_EQ(FrameBankCmdRun(BankArgs(1, "Banks/ANIM.bnk", true, 99), ctx), 0);
  ASSERT_NE(m->frameBank, nullptr);
  EXPECT_EQ(m->frameBank->frameCount, 10u);
  EXPECT_EQ(m->frameBank->values[1], 22u);
  EXPECT_EQ(m->width, 13u);
  EXPECT_EQ(m->height, 3u);
  EXPECT_EQ(m->hasAlpha, 0);
  EXPECT_EQ(m->pixels[3], 255);
  const int64_t marked[4] = {5, 5, 34, 24};
  EXPECT_EQ(std::memcmp(w0->frameRect, marked, sizeof marked), 0);
  ASSERT_EQ(FrameBankCmdRun(BankArgs(1, nullptr, true, -4), ctx), 0);
  EXPECT_EQ(m->width, 4u);

  // A bank with alpha images (from the pack) replaces the first one.
  ASSERT_EQ(FrameBankCmdRun(BankArgs(1, "alpha.bnk", true, 1), ctx), 0);
  EXPECT_EQ(m->frameBank->frameCount, 2u);
  EXPECT_EQ(m->width, 5u);
  EXPECT_EQ(m->hasAlpha, 1);
  for (uint32_t i = 0; i < 5 * 3; ++i) EXPECT_EQ(m->pixels[i * 4 + 3], 0) << i;

  // Without a bank a frame number changes nothing.
  ASSERT_EQ(Load(2, "big"), 0);
  ASSERT_EQ(FrameBankCmdRun(BankArgs(2, nullptr, true, 0), ctx), 0);
  EXPECT_EQ(Object(2)->width, 30u);
  EXPECT_EQ(Object(2)->frameBank, nullptr);
}

TEST_F(ImageLoadTest, FrameBankCommandErrors) {
  Disk("good.bnk", Bank(1, false));
  Disk("empty.bnk", Bytes(32, 0));
  std::vector<FrameBankWriterFrame> junk(1);
  junk[0].colour = Bytes(40, 0x5A);
  const uint32_t values[3] = {};
  Disk("junk.bnk", FrameBankWrite(junk, 0, values));
  Disk("big.bmp", Bmp(30, 20, 0));
  ASSERT_EQ(Load(1, "big"), 0);
  LayerImage* m = Object(1);
  ASSERT_EQ(FrameBankCmdRun(BankArgs(1, "good.bnk", false, 0), ctx), 0);
  const FrameBank* bank = m->frameBank;
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(m->width, 30u);  // loading alone shows nothing

  struct Case {
    int64_t number;
    const char* file;
    bool frame;
    uint32_t code;
    const char* text;  // the start of the report: the name as it was looked up
  };
  for (Case c : {Case{9, "good.bnk", true, 101250, nullptr},
                 Case{1, "Sub/None.BNK", false, 104060, "[sub\\none.bnk]"},
                 Case{1, "empty.bnk", true, 901040, nullptr},
                 Case{1, "junk.bnk", true, 100210, nullptr}}) {
    SCOPED_TRACE(c.file);
    ErrorReportsReset();
    EXPECT_EQ(FrameBankCmdRun(BankArgs(c.number, c.file, c.frame, 0), ctx), -1);
    EXPECT_EQ(ErrorLastReport().code, c.code);
    if (c.text) {
      EXPECT_EQ(ErrorLastReport().text.rfind(c.text, 0), 0u) << ErrorLastReport().text;
    }
    EXPECT_EQ(m->width, 30u);
  }
  // Only a bank that opened replaced the old one: the junk bank did, the empty one did not.
  EXPECT_NE(m->frameBank, bank);
  EXPECT_EQ(m->frameBank->size, FrameBankWrite(junk, 0, values).size());
}

TEST_F(ImageLoadTest, FrameBankHandlerActsOnWhatTheDecoderGives) {
  Disk("a.bnk", Bank(3, false));
  ASSERT_EQ(Load(1, "nothing"), 0);  // a blank object to show frames in
  LayerScript.decode = nullptr;
  EXPECT_EQ(FrameBankHandler(), -1);
  LayerScript.decode = [](int command, LayerCmdArgs* args, LayerCmdContext* context) {
    if (command != kFrameBankCommand) return -1;
    *args = BankArgs(1, "a.bnk", true, 2);
    context->commandName = "CG_JPG";
    return 0;
  };
  EXPECT_EQ(FrameBankHandler(), 0);
  LayerScript.decode = nullptr;
  EXPECT_EQ(Object(1)->width, 6u);
}
