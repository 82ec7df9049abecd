// Shared by the save fuzz targets: the graphics object records are saved from and loaded into,
// the fresh start of each input (the variables and the object the loads change), and the load
// target of a record.
#pragma once

#include <cstdint>

#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "script/SaveData.h"
#include "script/Var.h"

constexpr char kSaveFuzzObjectPath[] = "W0/obj";

inline ObjectNode* SaveFuzzObject() {
  return ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, kSaveFuzzObjectPath, 0);
}

inline void SaveFuzzObjectMake() {
  ObjectNode* n =
      ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, kSaveFuzzObjectPath, false, 0);
  if (!n) return;
  LayerImage* m = LayerImageAttach(n);
  if (!m) return;
  m->width = 4;
  m->height = 3;
  m->pixels = PixelBufferAlloc(4, 3);
  for (int i = 0; m->pixels && i < 48; ++i) m->pixels[i] = static_cast<uint8_t>(i * 5);
}

// The same start for every input: variables 1000..1004 as the set-up made them, a fresh object.
inline void SaveFuzzInputReset() {
  EngineRun.QuitRequested.store(0);
  VarAllocInt(1000, 0);
  VarAllocInt(1001, 0);
  VarAllocInt(1002, 0);
  VarAllocString(1003, "t", 0);
  VarAllocFloat(1004, 0);
  if (ObjectNode* old = SaveFuzzObject()) LayerNodeFree(old);
  SaveFuzzObjectMake();
}

// Where a record is loaded to: a variable (whole, or one element), the object, or neither (a
// group, the area pack). False when the object is missing.
inline bool SaveFuzzTarget(SaveLoadTarget* t, const char* fileName, int64_t variable,
                           int64_t element, bool whole, bool object) {
  t->fileName = fileName;
  t->variable = variable;
  t->element = element;
  t->whole = whole;
  if (object) {
    t->node = SaveFuzzObject();
    t->objectPath = kSaveFuzzObjectPath;
    if (!t->node) return false;
  }
  return true;
}
