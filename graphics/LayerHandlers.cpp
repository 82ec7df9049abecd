// Script handlers of the graphics commands: decode through the script engine's seam, then act.
#include "graphics/Layer.h"

LayerScriptSeamTable LayerScript;

namespace {

// Decodes command into args and ctx; false when there is no decoder or decoding failed.
bool Decode(int command, LayerCmdArgs* args, LayerCmdContext* ctx) {
  *args = LayerCmdArgs{};
  return LayerScript.decode != nullptr && LayerScript.decode(command, args, ctx) == 0;
}

}  // namespace

int LayerHandlerSetObject() {
  LayerCmdArgs args;
  LayerCmdContext ctx;
  if (!Decode(1, &args, &ctx)) return -1;
  return LayerCmdSetObject(args, ctx);
}

int LayerHandlerDelete() {
  LayerCmdArgs args;
  LayerCmdContext ctx;
  if (!Decode(3, &args, &ctx)) return -1;
  return LayerCmdDelete(args, ctx);
}

int LayerHandlerQuery() {
  LayerCmdArgs args;
  LayerCmdContext ctx;
  if (!Decode(4, &args, &ctx)) return -1;
  LayerQueryAnswer answer;
  const int r = LayerCmdQuery(args, ctx, &answer);
  if (r == 0 && LayerScript.storeAnswer != nullptr) LayerScript.storeAnswer(args, answer);
  return r;
}

int LayerHandlerAuxDrop() {
  LayerCmdArgs args;
  LayerCmdContext ctx;
  if (!Decode(108, &args, &ctx)) return -1;
  return LayerCmdAuxDrop(args, ctx);
}
