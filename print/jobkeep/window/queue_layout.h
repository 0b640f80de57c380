// The queue window's layout record, kept as "REPLAY COORDINATES" in the
// printer's driver data (REG_BINARY, 25 DWORDs): the window's and the four
// buttons' normal-position rectangles and the five column widths; and the
// relayout that keeps the button row usable when the window is resized.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/records.h"
#include "platform/win_types.h"

namespace jobkeep {

inline constexpr char kLayoutValueName[] = "REPLAY COORDINATES";
inline constexpr std::size_t kLayoutBytes = 100;
inline constexpr int kLayoutButtons = 4;
inline constexpr int kLayoutColumns = 5;
// Bounds of a stored layout that is taken as it stands.
inline constexpr LONG kLayoutCoordinateLimit = 16384;
inline constexpr DWORD kLayoutColumnLimit = 4096;

struct QueueLayout {
  RECT window{};
  std::array<RECT, kLayoutButtons> buttons{};  // 30021 to 30024
  std::array<DWORD, kLayoutColumns> columns{};
};

std::array<BYTE, kLayoutBytes> LayoutToBytes(const QueueLayout& layout);
// The stored layout, or nothing when it is not exactly 100 bytes, a rectangle
// is empty or beyond the coordinate limit, or a column is wider than the
// limit: a damaged value must not place the window off screen or make it vanish.
std::optional<QueueLayout> LayoutFromBytes(const BYTE* bytes, std::size_t size);

// What the window looks like now, against its default layout.
struct RelayoutInput {
  const QueueLayout* default_layout = nullptr;
  LONG client_width = 0;
  LONG strip_left = 0;  // the bitmap strip's current left edge
  LONG window_height = 0;
};

struct RelayoutResult {
  enum Kind { kWiden, kHeighten, kMoveButtons } kind = kMoveButtons;
  LONG grow = 0;  // kWiden, kHeighten: how much the window grows
  LONG vertical_shift = 0;  // kMoveButtons: H, the height change
  std::array<RECT, kLayoutButtons> buttons{};  // kMoveButtons
};

RelayoutResult ComputeRelayout(const RelayoutInput& input);

}  // namespace jobkeep
