// The graphics query command's answers stored into the variable element its keyword 30 names.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/Layer.h"
#include "script/CmdArgs.h"
#include "script/ScriptData.h"
#include "script/Var.h"
#include "tests/support/TestSupport.h"

namespace {

// Every test starts and ends with a fresh engine.
class VarLayerAnswer : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};

TEST_F(VarLayerAnswer, GoesIntoTheReferencedElement) {
  // Variable slots: version 481, highest number 1100.
  const uint8_t slots[16] = {'V', 'B', 'N', 0, 0xE1, 0x01, 0, 0, 0x4C, 0x04, 0, 0, 0, 0, 0, 0};
  CmdArgsInit();
  VarModuleInit();
  ASSERT_EQ(0, LoadVariableSlotsBytes(slots, sizeof slots));
  ASSERT_EQ(0, VarAllocInt(1007, 5));
  ASSERT_EQ(0, VarAllocString(1008, "old", 0));
  std::memset(CmdKeywordMap, 0, sizeof CmdKeywordMap);
  CmdKeywordMap[30] = 1;
  auto store = [](int64_t variable, LayerQueryAnswer::Kind kind, int64_t n, const char* t) {
    CmdArgSlots[1].refVariable = variable;
    CmdArgSlots[1].refElement = 0;
    LayerQueryAnswer answer;
    answer.kind = kind;
    answer.number = n;
    answer.text = t;
    LayerScript.storeAnswer(LayerCmdArgs{}, answer);
  };
  store(1007, LayerQueryAnswer::kNumber, 42, "");
  EXPECT_EQ(42, VarIntAt(1007, 0));
  store(1008, LayerQueryAnswer::kText, 0, "layer");
  EXPECT_STREQ("layer", VarStringAt(1008, 0));
  store(1007, LayerQueryAnswer::kNone, 0, "");  // no object: cleared by the variable's type
  store(1008, LayerQueryAnswer::kNone, 0, "");
  EXPECT_EQ(0, VarIntAt(1007, 0));
  EXPECT_STREQ("", VarStringAt(1008, 0));
}

}  // namespace
