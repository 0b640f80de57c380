// Message queues: ordering, filters, quit, quota and posting rules.
#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/internal/ui_state.h"

namespace platform::ui::testing {
namespace {

using Queues = UiTest;

// Waits until the thread's queue holds a send from another thread.
bool wait_for_incoming_send(DWORD thread_id) {
  // The tries are bounded at 5000 sleeps of a millisecond, so a send that never arrives fails the
  // caller's assertion instead of hanging the run.
  for (int i = 0; i < 5000; ++i) {
    {
      // Another thread fills the queue, so it is read under the lock; the inner block ends before
      // the sleep, so the lock is not held while waiting.
      std::lock_guard guard(State().lock);
      auto it = State().queues.find(thread_id);
      if (it != State().queues.end() && !it->second->sends.empty()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Retrieves with PM_REMOVE and dispatches until nothing is left; the kinds seen.
std::vector<UINT> drain(std::vector<UINT>& order, HWND filter = nullptr, UINT first = 0, UINT last = 0) {
  MSG message;
  // Sent messages are delivered inside PeekMessageA and never returned by it, so they reach the
  // order only if a window handler records them.
  while (PeekMessageA(&message, filter, first, last, PM_REMOVE)) {
    order.push_back(message.message);
    // Stopping at WM_QUIT leaves lower-ranked messages, such as paint and timer, for a later
    // drain.
    if (message.message == WM_QUIT) break;
    // Dispatching must validate the window on WM_PAINT, or PeekMessageA would return it again and
    // the loop would not end.
    DispatchMessageA(&message);
  }
  return order;
}

// The sources are made ready in nearly the reverse of the expected order (timer, paint, key,
// posts, send), so arrival order cannot explain the result. Only the two posts keep their own
// sequence.
TEST_F(Queues, SendsPostsInputQuitPaintAndTimersComeInTheirOrder) {
  VirtualClock clock(1000);
  HWND window = MakeWindow("order", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);  // the first paint
  std::vector<UINT> order;
  MessageLog::Instance().handler = [&](HWND, UINT kind, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (kind == WM_USER + 9) order.push_back(kind);
    return std::nullopt;
  };
  ASSERT_EQ(SetTimer(window, 1, 100, nullptr), 1u);
  // The missed periods still give a single WM_TIMER in the expected order.
  clock.Advance(500);  // five periods overdue
  ASSERT_TRUE(InvalidateRect(window, nullptr, TRUE));
  SetFocus(window);
  InjectKey(VK_F1, true);
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 0, 0));
  // SendMessageA blocks until this thread handles the message, so it needs a thread of its own,
  // and the join must come after the drain or both would wait forever.
  std::thread sender([&] { SendMessageA(window, WM_USER + 9, 0, 0); });
  ASSERT_TRUE(wait_for_incoming_send(GetCurrentThreadId()));
  drain(order);
  sender.join();
  InjectKey(VK_F1, false);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
  KillTimer(window, 1);
}

TEST_F(Queues, QuitComesOnceNoPostsRemainBeforePaintAndTimerWhateverTheFilter) {
  VirtualClock clock(1000);
  HWND window = MakeWindow("quit", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  SetTimer(window, 1, 10, nullptr);
  clock.Advance(50);
  InvalidateRect(window, nullptr, FALSE);
  PostMessageA(window, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  // This is posted after the quit request yet is retrieved before it, because quit is held as a
  // state of the queue rather than as an entry in line.
  PostMessageA(window, WM_USER + 2, 0, 0);
  std::vector<UINT> order;
  // The range leaves out WM_QUIT, WM_PAINT and WM_TIMER; quit comes through regardless, while the
  // other two stay pending for the unfiltered drain.
  drain(order, nullptr, WM_USER, WM_USER + 100);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
  order.clear();
  drain(order);
  EXPECT_EQ(order, (std::vector<UINT>{WM_PAINT, WM_TIMER}));
  PostQuitMessage(4);
  // GetMessageA returns zero for WM_QUIT, and wParam carries the exit code given to
  // PostQuitMessage.
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.wParam, 4u);
}

TEST_F(Queues, FiltersSelectWindowsAndRanges) {
  HWND parent = MakeWindow("parent");
  HWND child = MakeWindow("child", WS_CHILD, parent, 1);
  HWND other = MakeWindow("other");
  PostMessageA(other, WM_USER + 1, 0, 0);
  PostMessageA(child, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);
  PostMessageA(parent, WM_USER + 4, 0, 0);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, parent, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 2u);  // the parent's filter takes its children's messages
  // A window filter of -1 takes only messages posted without a window, so the older post to the
  // other window is passed over.
  ASSERT_TRUE(PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 3u);
  // PM_NOREMOVE leaves this message in its place, so it appears again below, after the older
  // WM_USER + 1.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_USER + 4, WM_USER + 4, PM_NOREMOVE));
  EXPECT_EQ(message.hwnd, parent);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 4u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  HWND stale = MakeWindow("stale");
  DestroyWindow(stale);
  // The error result is -1, not zero, so a loop that tests only for nonzero would keep running on
  // it.
  EXPECT_EQ(GetMessageA(&message, stale, 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Queues, APostToAWindowDestroyedBeforeItWasReadIsDropped) {
  HWND window = MakeWindow("short-lived");
  HWND keeper = MakeWindow("keeper");
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
  // The second window's post shows that only the destroyed window's messages are dropped, not the
  // whole queue.
  ASSERT_TRUE(PostMessageA(keeper, WM_USER + 2, 0, 0));
  DestroyWindow(window);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, keeper);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(window, WM_USER + 1, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Queues, AQueueTakesAtMostTenThousandPosts) {
  HWND window = MakeWindow("flooded");
  int accepted = 0;
  while (accepted < 20000 && PostMessageA(window, WM_USER, static_cast<WPARAM>(accepted), 0)) ++accepted;
  EXPECT_EQ(accepted, 10000);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_TRUE(PostMessageA(window, WM_USER, 0, 0));  // room again after one was read
}

TEST_F(Queues, ThreadPostsNeedAThreadWithAQueue) {
  std::atomic<DWORD> bare_id{0};
  // Keeps the bare thread alive during the post, so the failure comes from its having no queue and
  // not from its having ended.
  std::atomic<bool> release{false};
  std::thread bare([&] {
    bare_id = GetCurrentThreadId();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!bare_id) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(PostThreadMessageA(bare_id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  release = true;
  bare.join();

  std::atomic<DWORD> pumping_id{0};
  std::atomic<int> got{0};
  std::thread pumping([&] {
    MSG message;
    // The queue must exist before the id is published, since the main thread posts as soon as it
    // sees a nonzero id.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    pumping_id = GetCurrentThreadId();
    while (GetMessageA(&message, nullptr, 0, 0) > 0) got = static_cast<int>(message.wParam);
  });
  while (!pumping_id) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(PostThreadMessageA(pumping_id, WM_USER, 42, 0));
  // The quit ends the pumping loop after 42 has been stored, which lets the join return.
  EXPECT_TRUE(PostThreadMessageA(pumping_id, WM_QUIT, 0, 0));
  pumping.join();
  EXPECT_EQ(got, 42);
}

TEST_F(Queues, EachMessageKeepsItsTimeAndCursorPosition) {
  VirtualClock clock(5000);
  HWND window = MakeWindow("stamped");
  SetCursorPos(12, 34);
  PostMessageA(window, WM_USER, 0, 0);
  // The cursor and the clock both move between post and retrieval, so the values checked below can
  // only be those of the moment of posting.
  SetCursorPos(100, 100);
  clock.Advance(70);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.time, 5000u);
  EXPECT_EQ(GetMessageTime(), 5000);
  EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(12, 34)));
}

TEST_F(Queues, ATimerProcedureIsCalledFromDispatchAndForgedOnesAreNot) {
  VirtualClock clock(0);
  // The procedure must be a plain function pointer, so its lambda cannot capture and counts in a
  // static, reset for repeated runs in one process.
  static int calls = 0;
  calls = 0;
  TIMERPROC procedure = [](HWND, UINT, UINT_PTR, DWORD) { ++calls; };
  UINT_PTR id = SetTimer(nullptr, 0, 20, procedure);
  ASSERT_NE(id, 0u);
  UINT_PTR second = SetTimer(nullptr, 0, 20, procedure);
  EXPECT_NE(second, id);  // thread timers get ids of their own
  KillTimer(nullptr, second);
  clock.Advance(20);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_TIMER);
  EXPECT_EQ(message.wParam, id);
  DispatchMessageA(&message);
  EXPECT_EQ(calls, 1);
  // The procedure pointer is genuine but no timer has id 999, so dispatch must check for a live
  // timer before calling through lParam.
  MSG forged{nullptr, WM_TIMER, 999, reinterpret_cast<LPARAM>(procedure), 0, {}};
  DispatchMessageA(&forged);
  EXPECT_EQ(calls, 1);
  KillTimer(nullptr, id);
}

}  // namespace
}  // namespace platform::ui::testing
