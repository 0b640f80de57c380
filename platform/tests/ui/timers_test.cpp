// Timers in virtual time.
#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/tests/ui/ui_fixture.h"

namespace platform::ui::testing {
namespace {

using Timers = UiTest;

// Takes a due tick off the queue as it looks, so a second call right after the first shows whether
// another one was waiting.
bool timer_pending(HWND window) {
  MSG message;
  return PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE) != FALSE;
}

TEST_F(Timers, ZeroMillisecondsFiresAfterTenAndResettingRestarts) {
  VirtualClock clock(100);
  HWND window = MakeWindow("timed");
  ASSERT_EQ(SetTimer(window, 7, 0, nullptr), 7u);
  clock.Advance(9);
  EXPECT_FALSE(timer_pending(window));
  clock.Advance(1);
  EXPECT_TRUE(timer_pending(window));
  EXPECT_FALSE(timer_pending(window));

  SetTimer(window, 7, 100, nullptr);
  clock.Advance(60);
  // Restarting at 60 ms moves the tick from 100 to 160, counted from the first SetTimer. At 120
  // nothing is due yet, and the last 40 ms reach it.
  SetTimer(window, 7, 100, nullptr);  // the same id starts again
  clock.Advance(60);
  EXPECT_FALSE(timer_pending(window));
  clock.Advance(40);
  EXPECT_TRUE(timer_pending(window));

  clock.Advance(100);
  ASSERT_TRUE(KillTimer(window, 7));  // a tick already due goes with the timer
  EXPECT_FALSE(timer_pending(window));
  EXPECT_FALSE(KillTimer(window, 7));
}

TEST_F(Timers, APumpingThreadRunsTimerSequencesInVirtualTimeWithoutSleeping) {
  VirtualClock clock(0);
  std::vector<std::uint64_t> ticks;
  std::mutex ticks_lock;
  std::atomic<HWND> window{nullptr};
  // Runs on the pumping thread while the test thread reads `ticks`, hence the lock. Each of the
  // first two timers kills itself and starts the next; timer 3 keeps repeating until the sixth
  // tick ends the loop.
  MessageLog::Instance().handler = [&](HWND w, UINT message, WPARAM id, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_TIMER) return std::nullopt;
    std::lock_guard guard(ticks_lock);
    ticks.push_back(ClockMilliseconds());
    if (id == 1) {
      KillTimer(w, 1);  // 0 ms, then 2000 ms
      SetTimer(w, 2, 2000, nullptr);
    } else if (id == 2) {
      KillTimer(w, 2);
      SetTimer(w, 3, 500, nullptr);
    } else if (ticks.size() == 6) {
      PostQuitMessage(0);
    }
    return 0;
  };
  auto started = std::chrono::steady_clock::now();
  std::thread pump([&] {
    HWND made = CreateWindowExA(0, kLoggingClass, "pump", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTimer(made, 1, 0, nullptr);
    window = made;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    DestroyWindow(made);
  });
  for (int step = 0; step < 6; ++step) {
    ASSERT_TRUE(clock.WaitForBlockedWaiters(1));
    // The thread may be between ticks: wait for it to block again first.
    std::uint64_t due = 0;
    while (!NextTimerDue(due)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(AdvanceToNextTimer(clock));
    // Waits for the tick of this step to be recorded before the clock moves again; step 0 needs
    // one entry, step 5 needs six.
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard guard(ticks_lock);
        if (ticks.size() > static_cast<std::size_t>(step)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  pump.join();
  // The zero timer fires at 10, the next at 10 + 2000, and the repeating one every 500 from there.
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{10, 2010, 2510, 3010, 3510, 4010}));
  // About four virtual seconds in under three real ones shows that the waits were not slept
  // through.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

}  // namespace
}  // namespace platform::ui::testing
