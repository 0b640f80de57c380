// The modal loop and injected input.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/tests/ui/ui_fixture.h"

namespace platform::ui::testing {
namespace {

using Modal = UiTest;
using Input = UiTest;

// Empties the calling thread's queue without waiting. TranslateMessage posts a WM_CHAR for a key
// that types, and the same loop takes that out too.
void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The result is in screen coordinates, as InjectClick takes them: a window at 200, 0, 300, 100
// gives (250, 50).
POINT centre_of(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST_F(Modal, TheOwnerIsDisabledWhileTheLoopRunsAndTheResponderEndsIt) {
  HWND owner = MakeWindow("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  bool owner_enabled_inside = true;
  // The responder is called from inside Run, while the owner is disabled. It refers to locals of
  // this test, so it is taken out again before they go.
  auto previous = SetModalResponder([&](ModalLoop& loop) {
    owner_enabled_inside = IsWindowEnabled(loop.owner());
    loop.End(5);
  });
  ModalLoop loop(owner);
  EXPECT_EQ(loop.Run(), 5);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  SetModalResponder(previous);
  // An owner that was disabled before stays disabled after.
  EnableWindow(owner, FALSE);
  // The loop has to remember the owner's state from before it ran; enabling the owner
  // unconditionally at the end would pass the checks above and fail here.
  ModalLoop second(owner);
  SetModalResponder([](ModalLoop& l) { l.End(1); });
  second.Run();
  EXPECT_FALSE(IsWindowEnabled(owner));
  SetModalResponder(nullptr);
}

// A send from another thread runs the handler inside this thread's wait for messages and gives the
// loop no message to return with. The loop therefore has to look at its end state again after
// answering a send, not just after dispatching a message.
TEST_F(Modal, AnEndAskedWhileAnsweringAnotherThreadsSendEndsTheWaitingLoop) {
  HWND window = MakeWindow("modal");
  ModalLoop loop(nullptr);
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER + 3) return std::nullopt;
    loop.End(9);  // nothing is posted: the loop must see the end without another message
    return 1;
  };
  std::atomic<bool> late_post_sent{false}, returned{false};
  std::thread sender;
  SetModalResponder([&](ModalLoop&) {
    sender = std::thread([&] {
      SendMessageA(window, WM_USER + 3, 0, 0);
      // A waiting loop that missed the end would only wake on a later post.
      for (int i = 0; i < 2000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (returned) return;
      // Reached after 2000 sleeps of at least 1 ms each. The post then wakes a stuck loop, which
      // turns a hang into a failed check.
      late_post_sent = true;
      PostMessageA(window, WM_USER + 4, 0, 0);
    });
  });
  EXPECT_EQ(loop.Run(), 9);
  returned = true;
  EXPECT_FALSE(late_post_sent);
  sender.join();
  SetModalResponder(nullptr);
}

// The queue starts as +1, +4. Handling +1 posts +2 and runs the inner loop, which takes +4 first:
// that ends the outer loop while the inner one goes on, and posts +5. Next comes +2, which ends
// the inner loop. Run then returns 2 into the +1 handler, and once that returns the outer Run
// gives 4, with +5 still queued.
TEST_F(Modal, AnEndAskedInANestedHandlerTakesEffectWhenItReturnsAndLoopsNest) {
  HWND window = MakeWindow("modal");
  std::vector<std::string> events;
  ModalLoop outer(nullptr);
  ModalLoop* inner_loop = nullptr;
  MessageLog::Instance().handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    switch (message) {
      case WM_USER + 1: {
        ModalLoop inner(nullptr);
        // Points at a local of this case, so it is valid just while inner.Run is on the stack,
        // which is when the +2 handler uses it.
        inner_loop = &inner;
        PostMessageA(w, WM_USER + 2, 0, 0);
        events.push_back("inner start");
        events.push_back("inner " + std::to_string(inner.Run()));
        inner_loop = nullptr;
        return 0;
      }
      case WM_USER + 2:
        inner_loop->End(2);
        SendMessageA(w, WM_USER + 3, 0, 0);  // still running: the end waits for this handler
        events.push_back(inner_loop->ending() ? "ending" : "running");
        return 0;
      case WM_USER + 3:
        events.push_back("nested handler");
        return 0;
      case WM_USER + 4:
        outer.End(4);
        PostMessageA(w, WM_USER + 5, 0, 0);  // left for whoever pumps next
        return 0;
      case WM_USER + 5:
        events.push_back("after outer");
        return 0;
      default:
        return std::nullopt;
    }
  };
  PostMessageA(window, WM_USER + 1, 0, 0);
  PostMessageA(window, WM_USER + 4, 0, 0);
  EXPECT_EQ(outer.Run(), 4);
  EXPECT_EQ(events, (std::vector<std::string>{"inner start", "nested handler", "ending", "inner 2"}));
  pump();
  EXPECT_EQ(events.back(), "after outer");
}

TEST_F(Modal, QuitEndsTheLoopAndIsPostedAgain) {
  HWND owner = MakeWindow("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PostQuitMessage(9);
  ModalLoop loop(owner);
  // Run gives 0 here, not the quit code; the 9 travels on in the WM_QUIT that is posted again.
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_TRUE(loop.quit_received());
  EXPECT_TRUE(IsWindowEnabled(owner));
  MSG message;
  // GetMessageA returns 0 for WM_QUIT alone. Had the loop swallowed it, this call would wait on an
  // empty queue.
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.wParam, 9u);
}

TEST_F(Input, AClickGoesToTheDeepestVisibleEnabledChildAfterSetCursor) {
  HWND top = MakeWindow("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 500, 400});
  HWND panel = MakeWindow("panel", WS_CHILD | WS_VISIBLE, top, 1, RECT{10, 10, 210, 160});
  HWND button = MakeWindow("button", WS_CHILD | WS_VISIBLE, panel, 2, RECT{20, 20, 80, 50});
  // Taken once for all three cases. It is (30, 15) in the button and (50, 35) in the panel, which
  // takes the click when the button cannot.
  POINT point = centre_of(button);
  struct Case {
    const char* name;
    bool hide;
    bool disable;
    HWND expected;
  };
  for (const Case& c : {Case{"visible and enabled", false, false, button}, Case{"disabled", false, true, panel},
                        Case{"hidden", true, false, panel}}) {
    SCOPED_TRACE(c.name);
    ShowWindow(button, c.hide ? SW_HIDE : SW_SHOWNA);
    EnableWindow(button, !c.disable);
    pump();
    MessageLog::Instance().Clear();
    InjectClick(point);
    pump();
    auto seen = MessageLog::Instance().Of({WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(seen.size(), 4u);  // a WM_SETCURSOR for each button event, sent before the posted input is read
    EXPECT_EQ(seen[0].message, WM_SETCURSOR);
    EXPECT_EQ(seen[0].window, c.expected);
    EXPECT_EQ(seen[0].lparam, MAKELONG(HTCLIENT, WM_LBUTTONDOWN));
    EXPECT_EQ(seen[2].message, WM_LBUTTONDOWN);
    EXPECT_EQ(seen[2].window, c.expected);
    POINT client = point;
    ScreenToClient(c.expected, &client);
    EXPECT_EQ(seen[2].lparam, MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
    EXPECT_EQ(seen[3].message, WM_LBUTTONUP);
  }
}

TEST_F(Input, CaptureRoutesMovesOutsideTheWindowToIt) {
  HWND top = MakeWindow("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 500, 400});
  HWND child = MakeWindow("child", WS_CHILD | WS_VISIBLE, top, 1, RECT{10, 10, 60, 60});
  SetCapture(child);
  pump();
  MessageLog::Instance().Clear();
  // This point is outside the top window, which ends at (500, 400), so only capture can bring the
  // move to the child, with client coordinates beyond its 50 by 50 area.
  InjectMouseMove(POINT{700, 600});
  pump();
  auto moves = MessageLog::Instance().Of({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].window, child);
  POINT client{700, 600};
  ScreenToClient(child, &client);
  EXPECT_EQ(moves[0].lparam, MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
  ReleaseCapture();
  // There is no pump in between: WM_CAPTURECHANGED has to be sent during ReleaseCapture, not
  // posted.
  EXPECT_EQ(MessageLog::Instance().Of({WM_CAPTURECHANGED}).size(), 1u);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, TwoQuickClicksDoubleClickOnlyForClassesThatAskForIt) {
  VirtualClock clock(1000);
  HWND plain = MakeWindow("plain", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 100, 100});
  HWND doubles = MakeWindow("doubles", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{200, 0, 300, 100}, kDoubleClickClass);
  struct Case {
    HWND window;
    DWORD gap_ms;
    bool expect_double;
  };
  // A 100 ms gap falls inside the double-click time and 600 ms outside it. The last case repeats
  // the short gap on the other class, so the class alone makes the difference.
  for (const Case& c : {Case{doubles, 100, true}, Case{doubles, 600, false}, Case{plain, 100, false}}) {
    pump();
    clock.Advance(2000);  // no click before counts
    MessageLog::Instance().Clear();
    InjectClick(centre_of(c.window));
    clock.Advance(c.gap_ms);
    // Both clicks are queued before pump reads either, and the clock stands still from here on, so
    // the gap must come from the times of injection.
    InjectClick(centre_of(c.window));
    pump();
    auto downs = MessageLog::Instance().KindsOf({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1], c.expect_double ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) << c.gap_ms;
  }
}

TEST_F(Input, HeldKeysShowInGetKeyStateAndAltF4Closes) {
  HWND window = MakeWindow("keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  SetFocus(window);
  for (int key : {VK_CONTROL, VK_SHIFT, VK_SPACE, VK_F4}) {
    InjectKey(key, true);
    // The high bit means held, which makes the SHORT negative. The state is checked before a pump,
    // so injection itself must update it.
    EXPECT_LT(GetKeyState(key), 0) << key;
  }
  for (int key : {VK_CONTROL, VK_SHIFT, VK_SPACE, VK_F4}) {
    InjectKey(key, false);
    EXPECT_GE(GetKeyState(key), 0) << key;
  }
  InjectKey(VK_SHIFT, true);
  InjectKeyPress('A');
  InjectKey(VK_SHIFT, false);
  InjectKeyPress('B');
  pump();
  // Four from the first loop, then shift, A and B.
  EXPECT_EQ(MessageLog::Instance().Of({WM_KEYDOWN}).size(), 7u);
  // Each key that types a character is followed by its WM_CHAR.
  auto characters = MessageLog::Instance().Of({WM_CHAR});
  ASSERT_EQ(characters.size(), 3u);
  EXPECT_EQ(characters[0].wparam, static_cast<WPARAM>(' '));
  // Translation happens in pump, when shift is already up, so the capital has to come from the
  // shift state at the time of the key.
  EXPECT_EQ(characters[1].wparam, static_cast<WPARAM>('A'));
  EXPECT_EQ(characters[2].wparam, static_cast<WPARAM>('b'));
  MessageLog::Instance().Clear();
  // With Alt held, F4 arrives as a system key; default handling turns it into SC_CLOSE and then
  // WM_CLOSE, which destroys the window.
  InjectKey(VK_MENU, true);
  InjectKeyPress(VK_F4);
  InjectKey(VK_MENU, false);
  pump();
  auto commands = MessageLog::Instance().Of({WM_SYSCOMMAND});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wparam, SC_CLOSE);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Input, TheCloseBoxGivesScCloseAndTheHandlerMayRefuse) {
  HWND window = MakeWindow("closable", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  // Default handling of WM_CLOSE would destroy the window; answering the message here stops that.
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_CLOSE) return 0;  // refuses to close
    return std::nullopt;
  };
  RECT box = CloseBoxRect(window);
  POINT point{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  pump();
  MessageLog::Instance().Clear();
  InjectClick(point);
  pump();
  auto commands = MessageLog::Instance().Of({WM_SYSCOMMAND});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wparam, SC_CLOSE);
  EXPECT_EQ(MessageLog::Instance().Of({WM_CLOSE}).size(), 1u);
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(Input, AUserDragSendsWmMovingWithARectangleTheHandlerMayChange) {
  HWND window = MakeWindow("dragged", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 300, 200});
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_MOVING) {
      auto* rect = reinterpret_cast<RECT*>(lparam);
      if (rect->left < 0) {  // keeps the window on the screen
        // The right edge moves first, while left still holds the overshoot. The second drag
        // proposes left -370 and right -170; -170 + 370 gives 200, then left becomes 0, so the
        // width of 200 is kept.
        rect->right -= rect->left;
        rect->left = 0;
      }
      return TRUE;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(DragWindow(window, 30, 40));
  RECT rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 130);
  EXPECT_EQ(rect.top, 140);
  ASSERT_TRUE(DragWindow(window, -500, 0));
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 200);
  EXPECT_EQ(MessageLog::Instance().Of({WM_MOVING}).size(), 2u);
}

}  // namespace
}  // namespace platform::ui::testing
