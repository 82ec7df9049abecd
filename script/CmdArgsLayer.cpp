// The graphics commands' decoder: their arguments decoded like every command's, handed to the
// graphics module as plain values, and the query answer stored into the result variable.
#include <cstring>

#include "graphics/FrameBankCommand.h"
#include "graphics/Layer.h"
#include "graphics/LayerEdit.h"
#include "script/CmdArgs.h"
#include "script/CmdArgsLocal.h"
#include "script/Expr.h"
#include "script/ScriptData.h"

bool (*CmdArgsLayerWindowInfo)(int window, int64_t* width, int64_t* height, int64_t* cursorX,
                               int64_t* cursorY) = nullptr;

namespace {

// The command the last graphics decoding was for: the keyword names of its error texts.
int32_t gLayerCommand = 0;

const char* LayerKeywordName(int keyword) {
  const CommandKeyword* kw = CommandKeywordFind(gLayerCommand, keyword);
  return kw && kw->name ? kw->name : "";
}

bool LayerWindowInfo(int window, int64_t* width, int64_t* height, int64_t* cursorX,
                     int64_t* cursorY) {
  return CmdArgsLayerWindowInfo && CmdArgsLayerWindowInfo(window, width, height, cursorX, cursorY);
}

// The edit command's effect values p1 and p2 are expressions the command evaluates as integers
// itself: a table may declare them raw or as numbers.
bool LayerHandlerEvaluates(int command, int keyword) {
  return command == 2 && (keyword == kLeP1 || keyword == kLeP2);
}

// The query's result variable.
constexpr int32_t kLayerQueryVariable = 30;

}  // namespace

int CmdArgsLayerDecode(int command, LayerCmdArgs* args, LayerCmdContext* ctx) {
  if (static_cast<int8_t>(CmdDecodeArgs(command)) != 0) return -1;
  gLayerCommand = command;
  for (int k = 0; k < kLayerCmdKeywords && k < kCmdKeywordMapSize; ++k) {
    const uint32_t s = CmdKeywordMap[k];
    if (!s) continue;
    const CmdArgSlot& slot = CmdArgSlots[s];
    const CommandKeyword* kw = CommandKeywordFind(command, k);
    args->given[k] = 1;
    args->op[k] = static_cast<uint8_t>(slot.op);
    args->num[k] = slot.value;
    if (slot.raw && LayerHandlerEvaluates(command, k)) {
      args->num[k] = CmdSlotInt(s);
      if (ExprLastFailed) return -1;
    }
    args->text[k] = kw && kw->kind == kKeywordText ? slot.text : nullptr;
  }
  ctx->commandName = CommandName(command);
  ctx->keywordName = LayerKeywordName;
  ctx->reportMissingLeaf = CommandOptionBytes[1];
  ctx->windowInfo = LayerWindowInfo;
  return 0;
}

void CmdArgsLayerStoreAnswer(const LayerCmdArgs&, const LayerQueryAnswer& answer) {
  const uint32_t s = CmdArgSlotOf(kLayerQueryVariable);
  if (!s) return;
  const int64_t var = CmdArgSlots[s].refVariable, element = CmdArgSlots[s].refElement;
  const uint8_t type =
      VarRecords && var >= 0 && var < static_cast<int64_t>(VarRecordCount) ? VarRecords[var].type : 0;
  const CmdVarSetterTable& set = CmdVarSetters;
  if (answer.kind == LayerQueryAnswer::kText) {
    if (set.setString) set.setString(var, element, answer.text.c_str(), answer.text.size());
  } else if (answer.kind == LayerQueryAnswer::kNumber) {
    if (set.setNumber) set.setNumber(var, element, answer.number);
  } else if (type == 2) {
    if (set.setFloat) set.setFloat(var, element, 0.0);
  } else if (type == 3) {
    if (set.setString) set.setString(var, element, "", 0);
  } else if (set.setNumber) {
    set.setNumber(var, element, 0);
  }
}

void CmdArgsLayerBind() {
  LayerScript.decode = CmdArgsLayerDecode;
  LayerScript.storeAnswer = CmdArgsLayerStoreAnswer;
  LayerScript.commandName = CommandName;
  CommandHandlerBind(1, LayerHandlerSetObject);
  CommandHandlerBind(2, LayerHandlerEdit);
  CommandHandlerBind(3, LayerHandlerDelete);
  CommandHandlerBind(4, LayerHandlerQuery);
  CommandHandlerBind(108, LayerHandlerAuxDrop);
  CommandHandlerBind(kFrameBankCommand, FrameBankHandler);
}
