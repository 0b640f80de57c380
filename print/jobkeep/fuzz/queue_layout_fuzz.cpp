// Stored "REPLAY COORDINATES" values of 0 to 200 arbitrary bytes through
// restore and relayout: a value is taken only within its bounds, and the
// relayout of any taken layout stays within integer range.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "window/queue_layout.h"

namespace {

// The template's layout as the window captures it before any restore.
jobkeep::QueueLayout TemplateLayout() {
  jobkeep::QueueLayout layout;
  layout.window = RECT{100, 100, 496, 350};
  layout.buttons = {RECT{78, 197, 150, 220}, RECT{156, 197, 243, 220}, RECT{249, 197, 315, 220},
                    RECT{321, 197, 387, 220}};
  layout.columns = {120, 120, 80, 75, 105};
  return layout;
}

void Check(const jobkeep::QueueLayout& base, LONG client_width, LONG strip_left, LONG window_height) {
  const jobkeep::RelayoutResult result = jobkeep::ComputeRelayout({&base, client_width, strip_left, window_height});
  if (result.kind != jobkeep::RelayoutResult::kMoveButtons && result.grow <= 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200) return 0;
  const auto restored = jobkeep::LayoutFromBytes(data, size);
  if (restored) {
    const jobkeep::QueueLayout round = *jobkeep::LayoutFromBytes(jobkeep::LayoutToBytes(*restored).data(), 100);
    if (std::memcmp(&round, &*restored, sizeof round) != 0) std::abort();
    for (DWORD width : restored->columns) {
      if (width > jobkeep::kLayoutColumnLimit) std::abort();
    }
  }
  // The first 100 bytes as a stored value, and the rest as the window's size now.
  if (size < jobkeep::kLayoutBytes) return 0;
  const auto stored = jobkeep::LayoutFromBytes(data, jobkeep::kLayoutBytes);
  std::int16_t now[3] = {};
  std::memcpy(now, data + jobkeep::kLayoutBytes, std::min<std::size_t>(sizeof now, size - jobkeep::kLayoutBytes));
  const jobkeep::QueueLayout base = TemplateLayout();
  if (stored) {
    Check(base, stored->window.right - stored->window.left, now[1], stored->window.bottom - stored->window.top);
    Check(*stored, now[0], now[1], now[2]);
  }
  Check(base, now[0], now[1], now[2]);
  return 0;
}
