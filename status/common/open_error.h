// The error box of vigilshow and vigilctl: the program's built-in text, or,
// when the model's language library loads, its strings (caption, then the
// text followed directly by the tail).
#pragma once

#include "platform/win_types.h"

namespace status {

struct OpenErrorTexts {
  LPCSTR program;     // the program's name, for its line on standard error
  LPCSTR no_model;    // shown when the model is unknown
  LPCSTR with_model;  // shown when the model's library cannot be used
};

inline constexpr const char* kStatusProgramCaption = "QUARN Inkvigil 3";

// Shows the box, and says on standard error what it said.
void ShowOpenError(const OpenErrorTexts& texts, LPCSTR model, UINT caption_id, UINT text_id, UINT tail_id);

}  // namespace status
