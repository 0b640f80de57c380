// The queue window's stored layout and its relayout table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "window/queue_layout.h"

namespace jobkeep {
namespace {

// Baseline for the tests below: the expected rectangles and growths are worked out from these
// numbers, so changing one means recalculating them.
QueueLayout Template() {
  QueueLayout layout;
  layout.window = RECT{100, 100, 500, 350};  // 250 high
  // L = 80, T = 200, R = 380: the row is D = 300 wide.
  layout.buttons = {RECT{80, 200, 150, 220}, RECT{160, 200, 230, 220}, RECT{240, 200, 310, 220},
                    RECT{320, 200, 380, 220}};
  layout.columns = {120, 120, 80, 75, 105};
  return layout;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(QueueLayoutRecord, RoundTripsAsTwentyFiveDwords) {
  const QueueLayout layout = Template();
  const auto bytes = LayoutToBytes(layout);
  LONG first[4];
  // The window leads the record as left, top, right, bottom, so index 2 is its right edge.
  std::memcpy(first, bytes.data(), sizeof first);
  EXPECT_EQ(first[2], 500);
  DWORD column4 = 0;
  // Four window values, sixteen button edges and four earlier columns make 24 dwords, which puts
  // the last column at byte 96 of 100.
  std::memcpy(&column4, bytes.data() + 96, 4);
  EXPECT_EQ(column4, 105u);
  const auto back = LayoutFromBytes(bytes.data(), bytes.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(SameRect(back->window, layout.window));
  EXPECT_TRUE(SameRect(back->buttons[3], layout.buttons[3]));
  EXPECT_EQ(back->columns, layout.columns);
}

TEST(QueueLayoutRecord, ADamagedValueIsNotUsed) {
  const struct {
    const char* what;
    void (*damage)(QueueLayout&);
    std::size_t size;
  } cases[] = {
      {"short value", [](QueueLayout&) {}, 96},
      {"empty window", [](QueueLayout& l) { l.window.right = l.window.left; }, 100},
      {"inverted button", [](QueueLayout& l) { l.buttons[2].bottom = l.buttons[2].top - 1; }, 100},
      {"negative coordinate", [](QueueLayout& l) { l.window.left = -5; }, 100},
      {"beyond 16384", [](QueueLayout& l) { l.buttons[0].right = 16385; }, 100},
      {"column beyond 4096", [](QueueLayout& l) { l.columns[4] = 4097; }, 100},
      {"column of -1", [](QueueLayout& l) { l.columns[0] = 0xFFFFFFFFu; }, 100},
  };
  for (const auto& c : cases) {
    QueueLayout layout = Template();
    c.damage(layout);
    // The damage is done before serialising, so the bytes carry the bad value; the short case
    // keeps good fields and is refused for its size alone.
    const auto bytes = LayoutToBytes(layout);
    EXPECT_FALSE(LayoutFromBytes(bytes.data(), c.size).has_value()) << c.what;
  }
  QueueLayout edge = Template();
  edge.window = RECT{0, 0, 16384, 16384};
  edge.columns = {0, 4096, 0, 0, 0};
  const auto bytes = LayoutToBytes(edge);
  EXPECT_TRUE(LayoutFromBytes(bytes.data(), bytes.size()).has_value()) << "the bounds themselves are allowed";
}

// D is 300, T is 200 and H is the window height minus 250. The widening row has B = 100, below
// 150, so it grows by 53. The heightening row has H = -230, so H + T is -30 and it grows by 40.
// The squeezing row sits exactly on B = 150 and halves each distance from 80: left 160 becomes 80
// + 80 / 2 = 120, while H = 10 lowers the buttons. The last row has B = 340, so the buttons shift
// by 40 across and -10 down.
TEST(QueueRelayout, FollowsTheTable) {
  const QueueLayout base = Template();
  // strip_left 0: B = client width - 80.
  const struct {
    const char* what;
    LONG client_width;
    LONG window_height;
    RelayoutResult::Kind kind;
    LONG grow;
    std::vector<RECT> buttons;
  } cases[] = {
      {"B < D/2 widens by D/2 - B + 3", 80 + 100, 250, RelayoutResult::kWiden, 150 - 100 + 3, {}},
      {"H + T < 0 heightens by 10 - H - T", 80 + 300, 250 - 230, RelayoutResult::kHeighten, 10 + 230 - 200, {}},
      {"D/2 <= B < D squeezes",
       80 + 150,
       260,
       RelayoutResult::kMoveButtons,
       0,
       {RECT{80, 210, 115, 230}, RECT{120, 210, 155, 230}, RECT{160, 210, 195, 230}, RECT{200, 210, 230, 230}}},
      {"B >= D offsets by (B - D, H)",
       80 + 340,
       240,
       RelayoutResult::kMoveButtons,
       0,
       {RECT{120, 190, 190, 210}, RECT{200, 190, 270, 210}, RECT{280, 190, 350, 210}, RECT{360, 190, 420, 210}}},
  };
  for (const auto& c : cases) {
    const RelayoutResult result = ComputeRelayout({&base, c.client_width, 0, c.window_height});
    EXPECT_EQ(result.kind, c.kind) << c.what;
    // Growth is compared just for the widen and heighten rows, which list no rectangles.
    if (c.kind != RelayoutResult::kMoveButtons) {
      EXPECT_EQ(result.grow, c.grow) << c.what;
      continue;
    }
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_TRUE(SameRect(result.buttons[i], c.buttons[i]))
          << c.what << " button " << i << ": " << result.buttons[i].left << "," << result.buttons[i].top << ","
          << result.buttons[i].right << "," << result.buttons[i].bottom;
    }
  }
}

}  // namespace
}  // namespace jobkeep
