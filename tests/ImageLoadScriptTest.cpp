// Image loading and the frame-bank command run from an assembled script by the real runner and
// argument decoder, answered by the graphics query command.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Layer.h"
#include "graphics/ImageLoad.h"
#include "tests/support/ScriptRunFixture.h"
#include "tests/support/VarShape.h"
#include "tools/lib/FrameBankWriter.h"

// graphics/Layer.h names the operator codes as the assembler does; this test needs only the
// graphics tree's creation from it. Keyword ids: create-and-set 0 name, 6 order, 33 file; query 0
// name, 13 width, 14 height, 30 result variable; frame bank 0 name, 2 file, 3 frame.

namespace {

std::vector<int64_t> g_answers;
int32_t RecordAnswer(int64_t variable, int64_t element, int64_t value) {
  g_answers.insert(g_answers.end(), {variable, element, value});
  return 0;
}

}  // namespace

TEST(ImageLoadScript, GraphicsAndFrameBankCommandsFromAScript) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(1).ArgText(0, ExText("pic")).ArgText(33, ExText("Art/Pic")).Arg(6, ExInt(5));
  a.Cmd(4).ArgText(0, ExText("pic")).Arg(13, ExInt(1)).Arg(30, ExVar(1000));
  a.Cmd(107).ArgText(0, ExText("pic")).ArgText(2, ExText("Bank.bnk")).Arg(3, ExInt(99));
  a.Cmd(4).ArgText(0, ExText("pic")).Arg(13, ExInt(1)).Arg(30, ExVar(1000));
  a.Cmd(4).ArgText(0, ExText("pic")).Arg(14, ExInt(1)).Arg(30, ExVar(1000));
  a.Cmd(107).ArgText(0, ExText("nobody")).Arg(3, ExInt(0));
  a.Cmd(4).ArgText(0, ExText("pic")).Arg(13, ExInt(1)).Arg(30, ExVar(1000));
  ScriptRunFixture f(ScriptGame({a}), ImageLoadInstall);

  // art/pic.jpg, 5 x 3; a bank of ten frames, frame i (4 + i) x 3.
  ASSERT_TRUE(VtWriteFile(f.dir.Join("art/pic.jpg"),
                          FrameBankEncodeJpeg(5, 3, 3, std::vector<uint8_t>(45, 90), 90)));
  std::vector<FrameBankWriterFrame> frames(10);
  for (uint32_t i = 0; i < frames.size(); ++i)
    frames[i].colour = FrameBankEncodeJpeg(4 + i, 3, 1, std::vector<uint8_t>((4 + i) * 3, 7), 90);
  const uint32_t values[3] = {};
  ASSERT_TRUE(VtWriteFile(f.dir.Join("bank.bnk"), FrameBankWrite(frames, 0, values)));

  ASSERT_NE(LayerTreeCreate(320, 240), nullptr);
  VarShape(VarRecords[1000], 1, {});
  CmdVarSetters.setNumber = RecordAnswer;
  g_answers.clear();
  f.Frame();
  CmdVarSetters.setNumber = nullptr;
  // The image's width, then frame 9's size; the command on a missing object stops the script.
  EXPECT_EQ(g_answers, (std::vector<int64_t>{1000, 0, 5, 1000, 0, 13, 1000, 0, 3}));
  EXPECT_EQ(ErrorLastReport().code, 101250u);
  EXPECT_TRUE(QuitIsRequested());
}
