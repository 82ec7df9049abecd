// The text description (JSON) of an E-mote character, as the `vtemote` tool reads it: images
// by name and PNG file (relative to `folder`), parts, variables, bindings and timelines by name
// (docs/emote-format.md). false with a message that says where the mistake is.
#pragma once

#include <string>

#include "emote/EmoteCharacter.h"

bool VtEmoteFromJson(const std::string& text, const std::string& folder, VtEmoteCharacter* out,
                     std::string* error);
