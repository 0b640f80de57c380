/*
 * Converts a queue window layout to and from its fixed binary record, and works out how the button
 * row follows a resized window. Both conversions walk the same order of window, buttons and
 * columns, 16 + 4 * 16 + 5 * 4 = 100 bytes, so a change to one needs the same change in the other.
 * The relayout starts from the default layout and not from the buttons' present places, so
 * rounding does not add up over repeated resizes.
 */
#include "window/queue_layout.h"

#include <cstdint>
#include <cstring>

namespace jobkeep {

namespace {

void PutRect(BYTE*& at, const RECT& rect) {
  const LONG values[4] = {rect.left, rect.top, rect.right, rect.bottom};
  std::memcpy(at, values, sizeof values);
  at += sizeof values;
}

RECT TakeRect(const BYTE*& at) {
  LONG values[4];
  std::memcpy(values, at, sizeof values);
  at += sizeof values;
  return RECT{values[0], values[1], values[2], values[3]};
}

// Both ends of the range 0 to the limit pass, while a rectangle of zero width or height fails.
bool UsableRect(const RECT& rect) {
  const auto within = [](LONG value) { return value >= 0 && value <= kLayoutCoordinateLimit; };
  return within(rect.left) && within(rect.top) && within(rect.right) && within(rect.bottom) &&
         rect.right > rect.left && rect.bottom > rect.top;
}

}  // namespace

std::array<BYTE, kLayoutBytes> LayoutToBytes(const QueueLayout& layout) {
  std::array<BYTE, kLayoutBytes> bytes{};
  BYTE* at = bytes.data();
  PutRect(at, layout.window);
  for (const RECT& button : layout.buttons) PutRect(at, button);
  std::memcpy(at, layout.columns.data(), sizeof layout.columns);
  return bytes;
}

std::optional<QueueLayout> LayoutFromBytes(const BYTE* bytes, std::size_t size) {
  if (bytes == nullptr || size != kLayoutBytes) return std::nullopt;
  QueueLayout layout;
  const BYTE* at = bytes;
  layout.window = TakeRect(at);
  for (RECT& button : layout.buttons) button = TakeRect(at);
  std::memcpy(layout.columns.data(), at, sizeof layout.columns);
  if (!UsableRect(layout.window)) return std::nullopt;
  for (const RECT& button : layout.buttons) {
    if (!UsableRect(button)) return std::nullopt;
  }
  for (DWORD width : layout.columns) {
    if (width > kLayoutColumnLimit) return std::nullopt;
  }
  return layout;
}

// The default layout must not be null. Width is tested before height, so a window that is both too
// narrow and too low gets only the widening answer.
RelayoutResult ComputeRelayout(const RelayoutInput& input) {
  // Wide arithmetic: the window's own figures are small, but nothing here may overflow.
  using Wide = std::int64_t;
  const QueueLayout& base = *input.default_layout;
  const Wide left = base.buttons[0].left;
  const Wide top = base.buttons[0].top;
  const Wide row_width = Wide{base.buttons[kLayoutButtons - 1].right} - left;
  // The strip's left edge serves as the margin on the right: the row may reach client_width -
  // strip_left.
  const Wide available = Wide{input.client_width} - input.strip_left - left;
  const Wide height_change = Wide{input.window_height} - (Wide{base.window.bottom} - base.window.top);
  const auto narrow = [](Wide value) { return static_cast<LONG>(value); };
  RelayoutResult result;
  if (available < row_width / 2) {
    result.kind = RelayoutResult::kWiden;
    // With a row 400 wide and 150 available, the window grows by 200 - 150 + 3 = 53, which puts
    // the room just above the half-width threshold.
    result.grow = narrow(row_width / 2 - available + 3);
    return result;
  }
  if (height_change + top < 0) {
    result.kind = RelayoutResult::kHeighten;
    // With a top of 300 and a height change of -320 the window grows by 30; the change is then
    // -290 and the buttons' top is 10.
    result.grow = narrow(10 - height_change - top);
    return result;
  }
  result.kind = RelayoutResult::kMoveButtons;
  result.vertical_shift = narrow(height_change);
  for (int i = 0; i < kLayoutButtons; ++i) {
    const RECT& was = base.buttons[static_cast<std::size_t>(i)];
    RECT& now = result.buttons[static_cast<std::size_t>(i)];
    const Wide was_top = Wide{was.top} + height_change;
    const Wide height = Wide{was.bottom} - was.top;
    if (available < row_width) {
      // Squeezed: the row shrinks in proportion to the room there is
      // (row_width > 0 here, as available >= row_width / 2 >= 0 > available - row_width).
      const Wide new_left = left + available * (Wide{was.left} - left) / row_width;
      // For a row 400 wide with 300 available, a button 80 wide becomes 60.
      const Wide width = (Wide{was.right} - was.left) * available / row_width;
      now = RECT{narrow(new_left), narrow(was_top), narrow(new_left + width), narrow(was_top + height)};
    } else {
      // Room enough: the row keeps to the right and bottom edges.
      const Wide dx = available - row_width;
      now = RECT{narrow(was.left + dx), narrow(was_top), narrow(was.right + dx), narrow(was_top + height)};
    }
  }
  return result;
}

}  // namespace jobkeep
