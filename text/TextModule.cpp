// Wiring of the message-text module: handlers, the runner's step, the node reference holder, the
// module's reset, and its start-up work.
#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "script/CommandNumbers.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "text/TextLocal.h"

namespace {

void TextHandlersBind() {
  CommandHandlerBind(kCmdTextStyleSet, TextStyleSetCommand);
  CommandHandlerBind(kCmdTextStyleGet, TextStyleGetCommand);
  CommandHandlerBind(kCmdMessageBlockEnd, MessageBlockEnd);
  CommandHandlerBind(kCmdMessageWindow, MessageWindowSet);
  CommandHandlerBind(kCmdMessageWindowGet, MessageWindowGet);
  CommandHandlerBind(kCmdMessageText, MessageOutText);
  CommandHandlerBind(kCmdMessageValue, MessageOutValue);
}

}  // namespace

int32_t TextStartupStep() {
  FontListDefer();
  return MessageWindowCreate() == 0 ? 0 : -1;
}

void TextModuleInstall() {
  TextHandlersBind();
  RunnerHost.messageWindowStep = MessageWindowStep;
  ObjectNodeRefHolderAdd(MessageWindowNodeDrop);
  LayerHooks.fontSlotSelect = FontSetCurrentSlot;
  LayerHooks.textDraw = TextDrawIntoObject;
  EngineResetAdd(kLifetimeRun, "text", TextModuleReset);
  // The slots and the message window record exist from start-up on (the font list is read when
  // first needed); a record that cannot be allocated has been reported (fatal) and every command
  // then does nothing.
  TextStartupStep();
}

void TextModuleReset() {
  MessageWindowFree();
  GlyphCanvasesFree();
  FontList.faces.clear();
  FontList.listed = false;
  TextStyleSlots = TextStyleSlotsRecord{};
  for (TextStyleSlot& s : TextStyleSlots.slots) TextStyleSlotDefaults(&s);
  MessageTyping = MessageTypingRecord{0, 0, {1, 13, 1023, 1023, 17, 1023, 1023, 1023}};
  GlyphCanvasDrawHook = nullptr;
  GlyphNoFaceReported = false;
}
