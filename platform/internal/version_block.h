// The version resource: a tree of nodes, each
//   u16 length (the whole node with its children), u16 value length (bytes),
//   key (NUL-terminated), padding to 4, value, padding to 4, children,
// with padding counted from the start of the block. The root "VS_VERSION_INFO"
// holds the fixed file information; "StringFileInfo" holds one table per
// language and code page ("040904E4") of NUL-terminated strings;
// "VarFileInfo\Translation" holds (u16 language, u16 code page) pairs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/win_types.h"

namespace platform::internal {

constexpr std::size_t kVersionNodeHeaderSize = 4;
constexpr int kMaximumVersionDepth = 8;

// True when the block holds one well-formed tree that fits within it.
bool ValidateVersionBlock(std::span<const std::uint8_t> block);
// Looks up a path of keys ("\StringFileInfo\040904E4\ProductVersion", "\" for
// the root's value) in a validated block, comparing keys without regard to case.
bool QueryVersionBlock(const std::uint8_t* block, std::string_view path, const void** value, UINT* length);

}  // namespace platform::internal
