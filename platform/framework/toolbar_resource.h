// The toolbar resource (type 241): version 1, button width and height, the
// number of items and their command ids (0 for a separator), all 16-bit
// little-endian. Read from outside files, so checked against its size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/win_types.h"

#define RT_TOOLBAR MAKEINTRESOURCEA(241)

namespace framework {

struct ToolbarResource {
  int button_width = 0;
  int button_height = 0;
  std::vector<UINT> command_ids;
};

// Nothing when the bytes are not a version-1 toolbar resource of this size.
std::optional<ToolbarResource> ReadToolbarResource(std::span<const std::uint8_t> bytes);

}  // namespace framework
