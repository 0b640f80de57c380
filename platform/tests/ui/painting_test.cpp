// Update regions, WM_PAINT and window device contexts.
#include "platform/tests/ui/ui_fixture.h"

namespace platform::ui::testing {
namespace {

using Painting = UiTest;

// While a visible window has an update area, PeekMessageA keeps producing WM_PAINT for it, so the
// loop ends because default handling validates the area. Tests call this after MakeWindow to get
// the first paint out of the way.
void dispatch_pending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Records what windows asked for.
class RecordingFactory final : public DeviceContextFactory {
 public:
  // Handles are counted up from 1, so none is null and no number is given out twice. They stand
  // for no real device context.
  HDC Open(const DeviceContextRequest& request) override {
    requests.push_back(request);
    open.push_back(++next);
    return reinterpret_cast<HDC>(static_cast<std::uintptr_t>(next));
  }
  // Refuses a handle that is not open, which is how a second release of the same one comes back as
  // 0.
  bool Close(HDC dc) override {
    auto value = static_cast<int>(reinterpret_cast<std::uintptr_t>(dc));
    auto it = std::find(open.begin(), open.end(), value);
    if (it == open.end()) return false;
    open.erase(it);
    return true;
  }
  std::vector<DeviceContextRequest> requests;
  std::vector<int> open;
  int next = 0;
};

TEST_F(Painting, UpdateAreasGrowShrinkAndClearAsTheyAreInvalidatedAndValidated) {
  HWND window = MakeWindow("paint", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 200, 100});
  dispatch_pending();
  RECT update;
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
  RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
  InvalidateRect(window, &a, FALSE);
  InvalidateRect(window, &b, FALSE);
  EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
  // The smallest rectangle around a and b: left 10 and bottom 20 from a, top 5 and right 60 from
  // b.
  EXPECT_TRUE(SameRect(update, RECT{10, 5, 60, 20}));
  RECT left_strip{0, 0, 30, 100};
  ValidateRect(window, &left_strip);
  GetUpdateRect(window, &update, FALSE);
  // The strip covers all of a, yet the result is larger than b. The update area is kept as one
  // rectangle, so cutting x below 30 off 10, 5, 60, 20 leaves 30, 5, 60, 20.
  EXPECT_TRUE(SameRect(update, RECT{30, 5, 60, 20}));
  RECT outside{500, 500, 600, 600};
  InvalidateRect(window, &outside, FALSE);  // clipped to the client area: nothing
  GetUpdateRect(window, &update, FALSE);
  EXPECT_TRUE(SameRect(update, RECT{30, 5, 60, 20}));
  ValidateRect(window, nullptr);
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
}

TEST_F(Painting, BeginPaintValidatesErasesAndTakesItsContextFromTheFactory) {
  RecordingFactory factory;
  // The factory is a local, so the previous one is put back before it goes.
  DeviceContextFactory* previous = SetDeviceContextFactory(&factory);
  HWND window = MakeWindow("paint", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 50, 300, 150});
  dispatch_pending();
  factory.requests.clear();
  MessageLog::Instance().Clear();
  RECT area{5, 6, 50, 60};
  InvalidateRect(window, &area, TRUE);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(SameRect(paint.rcPaint, area));
  EXPECT_FALSE(paint.fErase);  // WM_ERASEBKGND was sent and the default erased
  EXPECT_EQ(MessageLog::Instance().Of({WM_ERASEBKGND}).size(), 1u);
  // There is just one request although the background was erased too: erasing uses the context
  // that BeginPaint hands out.
  ASSERT_EQ(factory.requests.size(), 1u);
  EXPECT_TRUE(factory.requests[0].for_painting);
  EXPECT_TRUE(SameRect(factory.requests[0].area, RECT{100, 50, 300, 150}));
  // Area and clip are in screen coordinates: the update area 5, 6, 50, 60 is moved by the window's
  // origin (100, 50).
  EXPECT_TRUE(SameRect(factory.requests[0].clip, RECT{105, 56, 150, 110}));
  RECT update;
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
  EndPaint(window, &paint);
  EXPECT_TRUE(factory.open.empty());

  HDC window_dc = GetDC(window);
  EXPECT_EQ(ReleaseDC(window, window_dc), 1);
  EXPECT_EQ(ReleaseDC(window, window_dc), 0);  // not open any more
  SetDeviceContextFactory(previous);
}

TEST_F(Painting, OnlyVisibleWindowsGetWmPaintAndUpdateWindowPaintsAtOnce) {
  HWND hidden = MakeWindow("hidden", WS_POPUP, nullptr, 0, RECT{0, 0, 50, 50});
  HWND shown = MakeWindow("shown", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 50, 50});
  dispatch_pending();
  MessageLog::Instance().Clear();
  InvalidateRect(hidden, nullptr, FALSE);
  InvalidateRect(shown, nullptr, FALSE);
  EXPECT_TRUE(UpdateWindow(shown));  // sent, not posted
  auto paints = MessageLog::Instance().Of({WM_PAINT});
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_EQ(paints[0].window, shown);
  dispatch_pending();
  // Still one: UpdateWindow left shown with nothing to paint, and hidden keeps its area unpainted
  // until it is shown.
  EXPECT_EQ(MessageLog::Instance().Of({WM_PAINT}).size(), 1u);
  ShowWindow(hidden, SW_SHOWNA);
  dispatch_pending();
  paints = MessageLog::Instance().Of({WM_PAINT});
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[1].window, hidden);
}

TEST_F(Painting, WmPaintGoesToVisibleWindowsInTheOrderTheyWereInvalidated) {
  HWND parent = MakeWindow("hidden parent", WS_POPUP, nullptr, 0, RECT{0, 0, 80, 80});
  HWND child = MakeWindow("child", WS_CHILD | WS_VISIBLE, parent, 1, RECT{0, 0, 20, 20});
  HWND hidden = MakeWindow("hidden", WS_POPUP, nullptr, 0, RECT{0, 0, 50, 50});
  HWND first = MakeWindow("first", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 50, 50});
  HWND second = MakeWindow("second", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 50, 50});
  dispatch_pending();
  MessageLog::Instance().Clear();
  // Child and hidden come first in the order and still must not be picked: child has WS_VISIBLE,
  // but its parent is hidden.
  for (HWND window : {child, hidden, first, second}) InvalidateRect(window, nullptr, FALSE);
  struct Case {
    HWND filter;
    HWND expected;  // nullptr: no WM_PAINT
  } cases[] = {{nullptr, first}, {second, second}, {child, nullptr}, {hidden, nullptr}, {parent, nullptr}};
  for (const Case& c : cases) {
    MSG message{};
    // PM_NOREMOVE and no dispatch leave the update areas as they are, so each case starts from the
    // same state.
    const BOOL found = PeekMessageA(&message, c.filter, WM_PAINT, WM_PAINT, PM_NOREMOVE);
    EXPECT_EQ(found != FALSE, c.expected != nullptr) << "filter " << c.filter;
    if (found) {
      EXPECT_EQ(message.hwnd, c.expected) << "filter " << c.filter;
    }
  }
  dispatch_pending();
  auto paints = MessageLog::Instance().Of({WM_PAINT});
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].window, first);
  EXPECT_EQ(paints[1].window, second);
  // The child kept its update area while its parent was hidden.
  ShowWindow(parent, SW_SHOWNA);
  dispatch_pending();
  paints = MessageLog::Instance().Of({WM_PAINT});
  // Two from before plus two new ones. The child was invalidated before the parent, which got its
  // update area from being shown, so the child is painted first.
  ASSERT_EQ(paints.size(), 4u);
  EXPECT_EQ(paints[2].window, child);
  EXPECT_EQ(paints[3].window, parent);
}

}  // namespace
}  // namespace platform::ui::testing
