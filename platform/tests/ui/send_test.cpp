// Sending between threads: both ways at once, cycles, receivers that are busy
// sending, targets that go away, and time-outs whose replies come late.
#include <atomic>
#include <thread>

#include "platform/last_error.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/internal/ui_state.h"

namespace platform::ui::testing {
namespace {

// A thread with one window that pumps messages until it is told to quit.
class WindowThread {
 public:
  // The window is created inside the new thread because a window belongs to the thread that
  // creates it. The constructor returns only after ready_ is set, so window() and thread_id() hold
  // their values from then on. With pump false the thread stops before its message loop, and sends
  // to it stay waiting until Release or the destructor sets go_.
  explicit WindowThread(const char* title, bool pump = true) {
    thread_ = std::thread([this, title, pump] {
      window_ = CreateWindowExA(0, kLoggingClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
      thread_id_ = GetCurrentThreadId();
      // Set after window_ and thread_id_, since the constructor stops waiting as soon as it sees
      // this.
      ready_ = true;
      if (!pump) {
        while (!go_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (destroy_first_) DestroyWindow(window_);
        // Leaves the window undestroyed, so it is the end of the thread that has to release
        // waiting senders. Without this flag the thread goes on to the loop below, even after
        // destroying its window.
        if (end_without_pumping_) return;
      }
      MSG message;
      while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~WindowThread() {
    // Frees a thread that was never released; otherwise the join below would wait forever. A
    // WM_QUIT posted before the loop starts stays queued until the loop reads it.
    go_ = true;
    PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  DWORD thread_id() const { return thread_id_; }
  // For a thread made without pumping: what it does once released.
  void Release(bool destroy_first, bool end_without_pumping) {
    // Both choices are stored before go_, because the thread reads them as soon as it sees go_.
    destroy_first_ = destroy_first;
    end_without_pumping_ = end_without_pumping;
    go_ = true;
  }
  void Join() { thread_.join(); }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> ready_{false};
  std::atomic<bool> go_{false};
  std::atomic<bool> destroy_first_{false};
  std::atomic<bool> end_without_pumping_{false};
};

using Sends = UiTest;

TEST_F(Sends, OnTheWindowsOwnThreadASendIsADirectCall) {
  HWND window = MakeWindow("direct");
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_USER + 5) return static_cast<LRESULT>(wparam) + lparam;
    return std::nullopt;
  };
  EXPECT_EQ(SendMessageA(window, WM_USER + 5, 3, 4), 7);
  EXPECT_FALSE(InSendMessage());
}

TEST_F(Sends, SendsBothWaysAtOnceAndCyclesFinish) {
  WindowThread a("a"), b("b");
  // One handler serves every logging window and runs on the thread of the window that receives the
  // message.
  MessageLog::Instance().handler = [&](HWND window, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 1) {
      // Each side sends to the other from inside the handler: a cycle.
      HWND other = window == a.window() ? b.window() : a.window();
      // For wparam 1 the other side answers 1 * 10 and this adds 1, giving 11; for wparam 2 the
      // result is 21. The other thread may itself be waiting in a send to this one, so each must
      // handle incoming sends while it waits.
      return SendMessageA(other, WM_USER + 2, wparam, 0) + 1;
    }
    if (message == WM_USER + 2) return static_cast<LRESULT>(wparam) * 10;
    return std::nullopt;
  };
  std::atomic<LRESULT> from_a{0}, from_b{0};
  std::atomic<int> started{0};
  std::thread one([&] {
    ++started;
    // Both threads spin until the other has started, so that their sends overlap.
    while (started < 2) {
    }
    from_a = SendMessageA(b.window(), WM_USER + 1, 1, 0);  // b sends to a inside
  });
  std::thread two([&] {
    ++started;
    while (started < 2) {
    }
    from_b = SendMessageA(a.window(), WM_USER + 1, 2, 0);
  });
  one.join();
  two.join();
  EXPECT_EQ(from_a, 11);
  EXPECT_EQ(from_b, 21);
  // A cycle back to the sender's own window: the waiting sender handles it.
  HWND mine = MakeWindow("mine");
  MessageLog::Instance().handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 3 && window == a.window()) return SendMessageA(mine, WM_USER + 4, 0, 0) + 1;
    // InSendMessage is true only for a send from another thread. Here a's thread sends to the
    // test's thread, so 40 goes back and the outer send returns 41; a direct call would give -1
    // and end as 0.
    if (message == WM_USER + 4) return InSendMessage() ? 40 : -1;
    return std::nullopt;
  };
  EXPECT_EQ(SendMessageA(a.window(), WM_USER + 3, 0, 0), 41);
}

TEST_F(Sends, AReceiverBusySendingToAThirdThreadStillHandlesIncomingSends) {
  WindowThread b("b"), c("c");
  std::atomic<bool> release_c{false};
  MessageLog::Instance().handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // b's own answer depends on c, which holds back until release_c is set.
    if (window == b.window() && message == WM_USER + 1) return SendMessageA(c.window(), WM_USER + 1, 0, 0);
    if (window == c.window() && message == WM_USER + 1) {
      while (!release_c) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 5;
    }
    if (window == b.window() && message == WM_USER + 2) return 22;
    return std::nullopt;
  };
  PostMessageA(b.window(), WM_USER + 10, 0, 0);
  std::atomic<LRESULT> chained{0};
  std::thread first([&] { chained = SendMessageA(b.window(), WM_USER + 1, 0, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // b now waits for c
  // This returns while b is still inside its handler for WM_USER + 1, so b took it during its wait
  // for c. release_c must be set only afterwards, or the test would no longer show that.
  EXPECT_EQ(SendMessageA(b.window(), WM_USER + 2, 0, 0), 22);
  release_c = true;
  first.join();
  EXPECT_EQ(chained, 5);
}

TEST_F(Sends, TheTargetsDestructionOrThreadEndReleasesTheSenderWithZero) {
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The 9 must never arrive: a sender that gets 0 was released without the handler's answer.
    if (message == WM_USER + 1) return 9;
    return std::nullopt;
  };
  for (bool destroy_first : {true, false}) {
    SCOPED_TRACE(destroy_first ? "window destroyed" : "thread ended");
    // Made without pumping, so that the send is still waiting when the window or the thread goes.
    WindowThread target("target", false);
    std::atomic<LRESULT> result{-1};
    std::atomic<DWORD> error{0};
    std::thread sender([&] {
      result = SendMessageA(target.window(), WM_USER + 1, 0, 0);
      // The last error belongs to each thread, so it is read on the sender's thread and carried
      // out in an atomic.
      error = GetLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    target.Release(destroy_first, !destroy_first);
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
}

TEST_F(Sends, ATimedOutSendGivesZeroAndItsLateReplyIsNeverTakenForALaterSend) {
  WindowThread target("slow", false);
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 1) return static_cast<LRESULT>(wparam);
    return std::nullopt;
  };
  // Starts at a value that neither outcome gives, so the 0 checked below must have been written by
  // the timed-out call.
  DWORD_PTR result = 77;
  EXPECT_EQ(SendMessageTimeoutA(target.window(), WM_USER + 1, 1, 0, SMTO_NORMAL, 30, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  target.Release(false, false);  // now it pumps and answers the first send late
  // Each answer repeats its wparam. The first send's late reply would show up here as 1, so the 2
  // proves that this reply belongs to this send.
  EXPECT_EQ(SendMessageTimeoutA(target.window(), WM_USER + 1, 2, 0, SMTO_NORMAL, 5000, &result), 1);
  EXPECT_EQ(result, 2u);
}

TEST_F(Sends, ReplyMessageAnswersBeforeTheHandlerEnds) {
  // The handler goes on after its reply: its flag outlives the window's
  // thread, which the target joins as it goes.
  std::atomic<bool> handler_done{false};
  WindowThread target("replier");
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 1) {
      // Releases the sender with 31 at once; the later return 0 no longer reaches it. The sleep
      // keeps the handler running while the test checks handler_done.
      ReplyMessage(31);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      handler_done = true;
      return 0;
    }
    return std::nullopt;
  };
  EXPECT_EQ(SendMessageA(target.window(), WM_USER + 1, 0, 0), 31);
  EXPECT_FALSE(handler_done);
}

}  // namespace
}  // namespace platform::ui::testing

namespace platform::ui::testing {
namespace {

TEST_F(Sends, SendsWaitingAtOnceAreBoundedLikePosts) {
  // What a peer process can do without waiting for replies: queue sends.
  HWND window = MakeWindow("flooded");
  // The window was made on this thread, so its sends go to this thread's queue. Nothing handles
  // them until HandleIncomingSends, which lets them pile up.
  ThreadQueue& queue = CurrentQueue();
  int refused = 0;
  DWORD refusal = 0;
  // The <= queues one send more than kPostQuota, so exactly one must be refused.
  for (std::size_t i = 0; i <= kPostQuota; ++i) {
    auto send = std::make_shared<IncomingSend>();
    send->hwnd = HandleValue(window);
    send->message = WM_USER;
    // Captures the counters by reference, so every send must be answered before the test returns.
    // Replies without the quota error are not counted.
    send->reply = [&](LRESULT, DWORD error) {
      if (error == ERROR_NOT_ENOUGH_QUOTA) {
        ++refused;
        refusal = error;
      }
    };
    QueueSend(queue, send);
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(refusal, static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  HandleIncomingSends(queue);
  // The refused send never reached the window, and none of the accepted ones was lost.
  EXPECT_EQ(MessageLog::Instance().Of({WM_USER}).size(), kPostQuota);
}

}  // namespace
}  // namespace platform::ui::testing
