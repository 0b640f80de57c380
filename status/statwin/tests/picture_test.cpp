// The picture control: bitmaps read in place and checked against their
// resource, the animation on the platform clock, the corner icon, the
// palette on 8-bit displays, and the control taking the bitmap's size.
#include <gtest/gtest.h>

#include <vector>

#include "picture/bmp256_ctrl.h"
#include "picture/packed_dib.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "statwin_fixture.h"

namespace statwin::testing {
namespace {

// The bytes of a bitmap resource of the test module.
std::vector<std::uint8_t> ResourceBytes(HMODULE module, UINT id) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(id)), RT_BITMAP);
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(module, found));
}

// The SetDIBitsToDevice calls that painted `window`.
std::vector<platform::ui::RecordedCall> PictureCalls(HWND window) {
  std::vector<platform::ui::RecordedCall> found;
  for (const auto& call : platform::ui::RecordedCalls())
    if (call.window == window && call.call == "SetDIBitsToDevice") found.push_back(call);
  return found;
}

// True when something was drawn from (x, 0) of the control after its bitmap:
// the corner icon.
bool IconDrawnAt(HWND window, int x) {
  bool after_bitmap = false;
  for (const auto& call : platform::ui::RecordedCalls()) {
    if (call.window != window) continue;
    if (call.call == "SetDIBitsToDevice") after_bitmap = true;
    else if (after_bitmap && call.args.size() >= 2 && call.args[0] == x && call.args[1] == 0) return true;
  }
  return false;
}

class Picture : public StatwinTest {
 protected:
  void SetUp() override {
    StatwinTest::SetUp();
    pictures_ = Load("swpictures.dll");
    model_ = Load("modelbmp.DLL");
    HostWindow(200, 150);
    control_window_ = Child("static", 210, 5, 5, 40, 40);
    ASSERT_TRUE(control_.SubclassWindow(control_window_));
    control_.SetSize(109, 86);
    platform::ui::ClearRecordedCalls();
  }
  void TearDown() override {
    control_.StopAnimation();
    control_.UnsubclassWindow();
    platform::ui::SetDisplayDepth(24);
    StatwinTest::TearDown();
  }
  // Shows one bitmap of `module` and paints it now.
  void Paint(HMODULE module, UINT id) {
    control_.SetModule(module);
    UINT ids[] = {id};
    control_.SetFrames(1, ids);
    UpdateWindow(control_window_);
  }

  HMODULE pictures_ = nullptr;
  HMODULE model_ = nullptr;
  HWND control_window_ = nullptr;
  CBmp256Ctrl control_;
};

// Every form of header and every way of running past the resource: a bitmap
// that does not fit its resource is refused whole.
TEST_F(Picture, ReadsBothHeaderFormsAndRefusesWhatRunsPastTheResource) {
  struct Case {
    UINT id;
    bool read;
    int width, height, colours;
    bool own_palette;
  } const cases[] = {
      {9001, true, 2, 2, 2, false},     // the 12-byte header
      {9002, true, 2, 2, 2, false},     // the 40-byte header
      {9003, false, 0, 0, 0, false},    // rows cut short
      {9004, false, 0, 0, 0, false},    // colour table past the end
      {9005, false, 0, 0, 0, false},    // header past the end
      {9006, true, 2, 2, 256, true},    // 256 colours: a palette of its own
      {9007, true, 2, 2, 16, false},    // 16 colours: none
      {9008, true, 2, 2, 2, false},     // run lengths of 8 bits
      {9009, true, 2, 2, 2, false},     // run lengths of 4 bits
      {9010, true, 2, 2, 0, false},     // 32 bits with masks
      {9011, false, 0, 0, 0, false},    // run lengths that claim more than the resource holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto bytes = ResourceBytes(pictures_, c.id);
    ASSERT_FALSE(bytes.empty());
    auto dib = ReadPackedDib(bytes.data(), bytes.size());
    ASSERT_EQ(dib.has_value(), c.read);
    if (!dib) continue;
    EXPECT_EQ(dib->width, c.width);
    EXPECT_EQ(dib->height, c.height);
    EXPECT_EQ(dib->colour_count, c.colours);
    EXPECT_EQ(dib->HasOwnPalette(), c.own_palette);
    EXPECT_EQ(dib->bits + dib->bits_size, bytes.data() + bytes.size());
  }
  // Every shorter prefix of a good bitmap is refused.
  auto good = ResourceBytes(pictures_, 9006);
  for (std::size_t size = 0; size < good.size(); ++size) EXPECT_FALSE(ReadPackedDib(good.data(), size)) << size;
}

// Every form of the rows draws the same pixels: both header forms and both
// run-length forms the black and white diagonals; the masks of a bit-field
// bitmap the same colours as its 8-bit twin.
TEST_F(Picture, EveryFormOfTheRowsDrawsItsPixels) {
  control_.SetSize(2, 2);
  // Top row, then bottom row.
  const std::vector<COLORREF> diagonals{RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)};
  const std::vector<COLORREF> colours{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
  struct Case {
    UINT id;
    const std::vector<COLORREF>* expected;
  } const cases[] = {
      {9001, &diagonals}, {9002, &diagonals}, {9008, &diagonals},
      {9009, &diagonals}, {9006, &colours},   {9010, &colours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Paint(pictures_, c.id);
    auto picture = Shoot(host_);
    RECT place{};
    GetWindowRect(control_window_, &place);
    POINT origin{place.left - 10, place.top - 10};  // the host sits at (10, 10)
    std::vector<COLORREF> seen;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) seen.push_back(picture.At(origin.x + x, origin.y + y));
    EXPECT_EQ(seen, *c.expected);
  }
}

// A bitmap that is missing or does not fit its resource paints nothing.
TEST_F(Picture, MissingOrBadBitmapsPaintNothing) {
  for (UINT id : {10000u, 9003u, 9004u, 9005u, 9011u}) {
    SCOPED_TRACE(id);
    platform::ui::ClearRecordedCalls();
    Paint(id == 10000 ? model_ : pictures_, id);
    EXPECT_TRUE(PictureCalls(control_window_).empty());
  }
  platform::ui::ClearRecordedCalls();
  Paint(model_, 526);
  EXPECT_EQ(PictureCalls(control_window_).size(), 1u);
}

TEST_F(Picture, TheControlTakesTheBitmapsSize) {
  Paint(model_, 526);
  RECT client{};
  GetClientRect(control_window_, &client);
  EXPECT_EQ(client.right, 109);
  EXPECT_EQ(client.bottom, 86);
  Paint(model_, 590);
  GetClientRect(control_window_, &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 85);
}

TEST_F(Picture, FramesAlternateEveryHalfSecondAndTheIconBlinksWithThem) {
  platform::VirtualClock clock;
  control_.SetModule(model_);
  UseResources(Load("modelres.DLL"));
  ASSERT_TRUE(control_.SetIcon(MAKEINTRESOURCEA(640), 32));
  const UINT frames[] = {526, 527};
  ASSERT_EQ(control_.SetFrames(2, frames), 1);
  EXPECT_EQ(control_.CurrentBitmap(), 526u);
  EXPECT_TRUE(control_.Animating());
  std::vector<UINT> shown;
  std::vector<int> icon;
  for (int step = 0; step < 4; ++step) {
    const std::uint64_t before = platform::ClockMilliseconds();
    ASSERT_TRUE(platform::ui::AdvanceToNextTimer(clock));
    EXPECT_EQ(platform::ClockMilliseconds() - before, 500u);
    PumpMessages();
    shown.push_back(control_.CurrentBitmap());
    icon.push_back(control_.IconVisible());
  }
  EXPECT_EQ(shown, (std::vector<UINT>{527, 526, 527, 526}));
  EXPECT_EQ(icon, (std::vector<int>{1, 0, 1, 0}));
  // The icon is drawn at the top right while it is visible.
  platform::ui::ClearRecordedCalls();
  ASSERT_TRUE(platform::ui::AdvanceToNextTimer(clock));
  PumpMessages();
  UpdateWindow(control_window_);
  EXPECT_EQ(control_.IconVisible(), 1);
  EXPECT_TRUE(IconDrawnAt(control_window_, 109 - 32)) << "at the top right";

  control_.StopAnimation();
  EXPECT_FALSE(control_.Animating());
  EXPECT_EQ(control_.CurrentBitmap(), 527u) << "the current bitmap stays";
}

TEST_F(Picture, AnIconOnASingleFrameIsNeverDrawn) {
  UseResources(Load("modelres.DLL"));
  control_.SetIcon(MAKEINTRESOURCEA(640), 32);
  Paint(model_, 526);
  EXPECT_EQ(PictureCalls(control_window_).size(), 1u);
  EXPECT_FALSE(IconDrawnAt(control_window_, 109 - 32));
  const UINT none[] = {526};
  EXPECT_EQ(control_.SetFrames(0, none), 0);
  EXPECT_EQ(control_.SetFrames(1, nullptr), 0);
}

// A 256-colour picture realises its own palette on an 8-bit palette display
// only; a true-colour display draws it directly.
TEST_F(Picture, OwnPaletteOnPaletteDisplaysOnly) {
  struct Case {
    int depth;
    UINT id;
    bool palette;
  } const cases[] = {{8, 526, true}, {24, 526, false}, {8, 9007, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    ASSERT_TRUE(platform::ui::SetDisplayDepth(c.depth));
    platform::ui::ClearRecordedCalls();
    Paint(c.id == 526 ? model_ : pictures_, c.id);
    auto calls = PictureCalls(control_window_);
    ASSERT_EQ(calls.size(), 1u);
    const bool own = calls[0].palette != nullptr && calls[0].palette != GetStockObject(DEFAULT_PALETTE);
    EXPECT_EQ(own, c.palette);
  }
  // Not realised while switched off.
  platform::ui::SetDisplayDepth(8);
  control_.SetRealizePalette(0);
  platform::ui::ClearRecordedCalls();
  Paint(model_, 526);
  auto calls = PictureCalls(control_window_);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].palette == nullptr || calls[0].palette == GetStockObject(DEFAULT_PALETTE));
}

}  // namespace
}  // namespace statwin::testing
