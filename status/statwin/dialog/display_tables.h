// What the status window shows for a status number: its text and picture,
// the picture's frames, the help it offers, and the media-type names of the
// progress view.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace statwin {

// The channel types whose replies are the text form.
inline bool IsTextStatusChannelType(std::int32_t type) {
  return type == 4 || type == 0x10000003 || type == 0x10010003;
}

struct StatusLook {
  UINT text;  // a string id; 3024 and 3018 are followed by ink names
  int picture;
};
StatusLook LookOfStatus(int status);

// The bitmap ids of a picture; the ink pictures (2, 8, 10) add ink frames.
std::vector<UINT> FramesOfPicture(int picture, WORD ink_flags);
bool IsInkPicture(int picture);

// 1 ink replacement, 2 paper, 0 none.
int HelpKindOfStatus(int status);
// The ink kind handed to the utility library; -1 for statuses without one.
int InkKindOfStatus(int status);

// The string naming a media type (only its low 16 bits count).
UINT MediaTypeString(unsigned media_type);

}  // namespace statwin
