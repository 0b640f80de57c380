// Windows of another process: lookup, sends and posts through the message
// endpoints, cycles between processes, time-outs, and a peer killed with
// SIGKILL in the middle of a send.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/sync.h"
#include "platform/testing/memory_lender.h"
#include "platform/tests/ui/ui_fixture.h"

namespace platform::ui::testing {
namespace {

using ::platform::testing::ChildProcess;

constexpr const char* kPeerClass = "PeerWindow";
constexpr UINT kPostedByPeer = 1224;
constexpr UINT kNumberedPost = WM_USER + 20;  // wparam: 0, 1, 2, ... in order
constexpr UINT kNumberedPostsEnd = WM_USER + 21;  // wparam: how many came before

LRESULT CALLBACK peer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_USER + 5:
      return lparam * 6;
    case WM_USER + 6:
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // never answers
    case WM_USER + 7:
      // Sends back to the window named in wparam while the sender waits: a cycle.
      return SendMessageA(reinterpret_cast<HWND>(wparam), WM_USER + 8, 0, 0) + 1;
    case WM_USER + 9:
      // Started by a post: sends to the parent while the parent sends here.
      SendMessageA(reinterpret_cast<HWND>(wparam), WM_USER + 8, 0, 0);
      return 0;
    case WM_USER + 10:
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return static_cast<LRESULT>(wparam);
    case WM_USER + 12:
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      return static_cast<LRESULT>(wparam);
    case WM_USER + 14:
      // Started by a post: two sends in a row to the window named in wparam.
      SendMessageA(reinterpret_cast<HWND>(wparam), WM_USER + 8, 0, 0);
      SendMessageA(reinterpret_cast<HWND>(wparam), WM_USER + 8, 0, 0);
      return 0;
    case kNumberedPost:
    case kNumberedPostsEnd: {
      // Sets "peer-posts-in-order" when every numbered post came once, in order.
      static WPARAM next = 0;
      static bool in_order = true;
      if (message == kNumberedPost) {
        in_order = in_order && wparam == next;
        ++next;
      } else if (in_order && wparam == next) {
        if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "peer-posts-in-order")) {
          SetEvent(event);
          CloseHandle(event);
        }
      }
      return 0;
    }
    case WM_USER + 30:
      ShowWindow(window, wparam ? SW_SHOWNA : SW_HIDE);
      return 1;
    case kPostedByPeer:
      if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "peer-got-post")) {
        SetEvent(event);
        CloseHandle(event);
      }
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// A process with a window of kPeerClass, a second thread with a queue and a
// third without one; it writes "HWND(%08X) queue-thread bare-thread" to the
// file named in args[0] and pumps until killed.
INKHOST_CHILD_MAIN(ui_peer) {
  WNDCLASSA peer{0, peer_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kPeerClass};
  RegisterClassA(&peer);
  HWND window = CreateWindowExA(0, kPeerClass, args.size() > 1 ? args[1].c_str() : "peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  if (!window) return 2;
  std::atomic<DWORD> queue_thread{0}, bare_thread{0};
  std::thread with_queue([&] {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    queue_thread = GetCurrentThreadId();
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    }
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "peer-thread-ended")) SetEvent(event);
  });
  std::thread without_queue([&] {
    bare_thread = GetCurrentThreadId();
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  while (!queue_thread || !bare_thread) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::string temporary = args[0] + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    std::fprintf(file, "%08X %u %u\n", static_cast<unsigned>(HandleValue(window)), static_cast<unsigned>(queue_thread),
                 static_cast<unsigned>(bare_thread));
    std::fclose(file);
    std::rename(temporary.c_str(), args[0].c_str());
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

struct PeerInfo {
  HWND window = nullptr;
  DWORD queue_thread = 0;
  DWORD bare_thread = 0;
};

PeerInfo wait_for_peer(const std::filesystem::path& file) {
  PeerInfo info;
  for (int i = 0; i < 10000 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::ifstream in(file);
  std::string hex;
  in >> hex >> info.queue_thread >> info.bare_thread;
  info.window = WindowHandle(static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
  return info;
}

using CrossProcess = UiTest;

TEST_F(CrossProcess, APeerFindsSendsPostsAndEndsAThreadThenSeesTheKilledProcessGo) {
  auto file = root_.path() / "peer.txt";
  HANDLE got_post = CreateEventA(nullptr, TRUE, FALSE, "peer-got-post");
  HANDLE thread_ended = CreateEventA(nullptr, TRUE, FALSE, "peer-thread-ended");
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);

  EXPECT_EQ(FindWindowA(kPeerClass, nullptr), info.window);
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 5, 0, 7), 42);
  EXPECT_TRUE(PostMessageA(info.window, kPostedByPeer, 0, 0));
  EXPECT_EQ(WaitForSingleObject(got_post, 10000), WAIT_OBJECT_0);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(info.window, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
  char title[16];
  EXPECT_EQ(GetWindowTextA(info.window, title, sizeof title), 4);
  EXPECT_STREQ(title, "peer");
  EXPECT_TRUE(IsWindowVisible(info.window));
  // The foreground window and a thread's windows are known across processes.
  HWND mine = MakeWindow("mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), mine);
  EXPECT_TRUE(SetForegroundWindow(info.window));
  EXPECT_EQ(GetForegroundWindow(), info.window);
  std::vector<HWND> peer_windows;
  EnumThreadWindows(
      GetWindowThreadProcessId(info.window, nullptr),
      [](HWND w, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&peer_windows));
  EXPECT_EQ(peer_windows, std::vector<HWND>{info.window});

  // Messages that carry pointers do not cross.
  EXPECT_EQ(SendMessageA(info.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(PostMessageA(info.window, WM_PAINT, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_FALSE(PostThreadMessageA(info.bare_thread, WM_QUIT, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  EXPECT_TRUE(PostThreadMessageA(info.queue_thread, WM_QUIT, 0, 0));
  EXPECT_EQ(WaitForSingleObject(thread_ended, 10000), WAIT_OBJECT_0);

  // A send in progress when the peer is killed returns 0 within a second.
  std::atomic<bool> returned{false};
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] {
    result = SendMessageA(info.window, WM_USER + 6, 0, 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);
  auto killed_at = std::chrono::steady_clock::now();
  peer.Kill();
  peer.Wait();
  sender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, std::chrono::seconds(1));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(info.window));
  EXPECT_EQ(FindWindowA(kPeerClass, nullptr), nullptr);
  EXPECT_FALSE(PostMessageA(info.window, kPostedByPeer, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(GetForegroundWindow(), nullptr);  // it went with its process
  CloseHandle(got_post);
  CloseHandle(thread_ended);
}

// Posts in a row to another process's window go over the connection already
// open to it, which also stands for the process's life: each arrives once and
// in order, and once the process is killed the next post fails at once (no
// other call has noticed the death before it).
TEST_F(CrossProcess, PostsInARowArriveInOrderAndFailOnceTheirProcessIsKilled) {
  auto file = root_.path() / "peer.txt";
  HANDLE in_order = CreateEventA(nullptr, TRUE, FALSE, "peer-posts-in-order");
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  constexpr WPARAM kPosts = 300;
  for (WPARAM i = 0; i < kPosts; ++i) ASSERT_TRUE(PostMessageA(info.window, kNumberedPost, i, 0)) << i;
  ASSERT_TRUE(PostMessageA(info.window, kNumberedPostsEnd, kPosts, 0));
  EXPECT_EQ(WaitForSingleObject(in_order, 10000), WAIT_OBJECT_0);

  peer.Kill();
  peer.Wait();
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(info.window, kNumberedPost, kPosts, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(IsWindow(info.window));
  CloseHandle(in_order);
}

// Shows a window titled args[1], starts a process that shares its memory,
// writes "HWND(%08X) lender-pid" to the file named in args[0] and pumps
// until killed.
INKHOST_CHILD_MAIN(ui_window_owner_lending_memory) {
  WNDCLASSA peer{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kPeerClass};
  RegisterClassA(&peer);
  HWND window = CreateWindowExA(0, kPeerClass, args.at(1).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  if (!window) return 2;
  const pid_t lender = platform::testing::StartMemoryLender();
  if (lender < 0) return 4;
  {
    std::string temporary = args[0] + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    std::fprintf(file, "%08X %d\n", static_cast<unsigned>(HandleValue(window)), static_cast<int>(lender));
    std::fclose(file);
    std::rename(temporary.c_str(), args[0].c_str());
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// A killed window owner's windows are gone once it is reaped, though another
// process still has its memory (and the directory mapped in it).
TEST_F(CrossProcess, AKilledOwnersWindowsAreGoneOnceReapedThoughAnotherProcessStillHasItsMemory) {
  if (!platform::testing::MemoryLendingWorks()) GTEST_SKIP() << "no process can share memory under this sanitizer";
  auto file = root_.path() / "owner.txt";
  ChildProcess owner("ui_window_owner_lending_memory", {file.string(), "lent owner"});
  for (int i = 0; i < 20000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::ifstream in(file);
  std::string hex;
  pid_t lender = 0;
  in >> hex >> lender;
  platform::testing::KillAtEnd end_lender(lender);
  ASSERT_GT(lender, 0);
  HWND window = WindowHandle(static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
  ASSERT_TRUE(IsWindow(window));
  ASSERT_EQ(FindWindowA(kPeerClass, "lent owner"), window);
  owner.Kill();
  owner.Wait();

  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindowA(kPeerClass, "lent owner"), nullptr);
  // A window made now is found in its place.
  HWND mine = MakeWindow("lent owner", WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(FindWindowA(nullptr, "lent owner"), mine);
}

TEST_F(CrossProcess, SendsBothWaysAndCyclesBetweenProcessesFinishAndLateRepliesAreDropped) {
  auto file = root_.path() / "peer.txt";
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  HWND mine = MakeWindow("mine");
  std::atomic<int> calls{0};
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 8) {
      ++calls;
      return 100;
    }
    return std::nullopt;
  };
  // A to B to A.
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 7, reinterpret_cast<WPARAM>(mine), 0), 101);
  // Both ways at once: the peer starts sending here while this send waits there.
  ASSERT_TRUE(PostMessageA(info.window, WM_USER + 9, reinterpret_cast<WPARAM>(mine), 0));
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 5, 0, 7), 42);
  MSG message;
  for (int i = 0; i < 5000 && calls < 2; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(calls, 2);
  // A reply that comes after its time-out is never taken for the next send.
  DWORD_PTR result = 5;
  EXPECT_EQ(SendMessageTimeoutA(info.window, WM_USER + 10, 1, 0, SMTO_NORMAL, 50, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 5, 0, 2), 12);
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 10, 3, 0), 3);
}

// A sending thread reads its replies itself, nested sends included: the reply
// to an outer send that comes while a send made inside it waits is kept for
// the outer one, and each gets its own answer.
TEST_F(CrossProcess, AnOuterSendsReplyReadWhileANestedSendWaitsIsKeptForIt) {
  auto file = root_.path() / "peer.txt";
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  HWND mine = MakeWindow("mine");
  std::atomic<LRESULT> nested{-1};
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER + 13) return std::nullopt;
    // Queued at the peer behind the outer send: its reply comes second.
    nested = SendMessageA(info.window, WM_USER + 12, 5, 0);
    return 1;
  };
  std::atomic<bool> sent{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));  // while the outer send waits
    SendMessageA(mine, WM_USER + 13, 0, 0);
    sent = true;
  });
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 12, 7, 0), 7);
  // When the outer send was answered first, the send to this thread still
  // needs serving: joining without it would wait for it for ever.
  MSG message;
  for (int i = 0; i < 5000 && !sent; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  other.join();
  EXPECT_EQ(nested.load(), 5);
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 5, 0, 3), 18);
}

// Sends from another process reach a thread that only peeks (never blocks),
// the second one too, which comes on the sending thread's own connection.
TEST_F(CrossProcess, SendsReachAThreadThatOnlyPeeks) {
  auto file = root_.path() / "peer.txt";
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  HWND mine = MakeWindow("mine");
  std::atomic<int> calls{0};
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER + 8) return std::nullopt;
    ++calls;
    return 0;
  };
  ASSERT_TRUE(PostMessageA(info.window, WM_USER + 14, reinterpret_cast<WPARAM>(mine), 0));
  MSG message;
  for (int i = 0; i < 5000 && calls < 2; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(calls.load(), 2);
}

// A window of this process under a parent of another process gets WM_PAINT
// again once that process shows the parent it had hidden.
TEST_F(CrossProcess, AWindowUnderAParentOfAnotherProcessIsPaintedWhenThatProcessShowsIt) {
  auto file = root_.path() / "peer.txt";
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  HWND mine = MakeWindow("mine", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 40, 40});
  ASSERT_NE(SetParent(mine, info.window), nullptr);
  MSG message{};
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  InvalidateRect(mine, nullptr, FALSE);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(message.hwnd, mine);
  ASSERT_EQ(SendMessageA(info.window, WM_USER + 30, 0, 0), 1);  // the peer hides its window
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  ASSERT_EQ(SendMessageA(info.window, WM_USER + 30, 1, 0), 1);  // and shows it again
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(message.hwnd, mine);
}

// A send to another process that times out on a virtual clock needs no real
// waiting, and a later send still gets its own answer.
TEST_F(CrossProcess, ASendTimesOutOnTheVirtualClock) {
  auto file = root_.path() / "peer.txt";
  ChildProcess peer("ui_peer", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 5, 0, 1), 6);  // the connections are made
  platform::VirtualClock clock;
  std::atomic<bool> returned{false};
  std::atomic<LRESULT> sent{-1};
  std::atomic<DWORD> error{0};
  auto real_start = std::chrono::steady_clock::now();
  std::thread sender([&] {
    DWORD_PTR result = 9;
    sent = SendMessageTimeoutA(info.window, WM_USER + 10, 4, 0, SMTO_NORMAL, 2000, &result);
    error = GetLastError();
    returned = true;
  });
  ASSERT_TRUE(clock.WaitForBlockedWaiters(1));
  clock.Advance(1999);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(returned.load());
  clock.Advance(1);
  sender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(250));
  EXPECT_EQ(sent.load(), 0);
  EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(SendMessageA(info.window, WM_USER + 5, 0, 2), 12);
}

LRESULT CALLBACK last_words_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 11) {
    PostQuitMessage(0);  // the process ends right after this reply
    return 42;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A window whose answer to WM_USER+11 is the process's last act; its handle
// goes to the file named in args[0].
INKHOST_CHILD_MAIN(ui_last_words) {
  WNDCLASSA last{0, last_words_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "LastWords"};
  RegisterClassA(&last);
  HWND window = CreateWindowExA(0, "LastWords", "last", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  std::string temporary = args[0] + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  std::fprintf(file, "%08X 0 0\n", static_cast<unsigned>(HandleValue(window)));
  std::fclose(file);
  std::rename(temporary.c_str(), args[0].c_str());
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// A fresh process that sends WM_USER+11 to the window args[0] names and
// exits with the answer (or 100 + the error).
INKHOST_CHILD_MAIN(ui_one_send) {
  HWND window = WindowHandle(static_cast<std::uint32_t>(std::strtoul(args[0].c_str(), nullptr, 16)));
  SetLastError(0);
  LRESULT answer = SendMessageA(window, WM_USER + 11, 0, 0);
  return answer ? static_cast<int>(answer) : 100 + static_cast<int>(GetLastError() % 100);
}

TEST_F(CrossProcess, AReplyWrittenJustBeforeThePeerEndsStillArrives) {
  // The peer's end closing and its reply travel on different connections; the reply must win.
  for (int round = 0; round < 5; ++round) {
    auto file = root_.path() / ("last" + std::to_string(round) + ".txt");
    ChildProcess peer("ui_last_words", {file.string()});
    PeerInfo info = wait_for_peer(file);
    ASSERT_TRUE(info.window);
    char handle[16];
    std::snprintf(handle, sizeof handle, "%08X", static_cast<unsigned>(HandleValue(info.window)));
    ChildProcess sender("ui_one_send", {handle});
    int code = -1;
    EXPECT_TRUE(sender.WaitFor(10000, code));
    EXPECT_EQ(code, 42) << "round " << round;
    EXPECT_TRUE(peer.WaitFor(10000, code));
  }
}

// A window of kPeerClass whose thread takes no message until the event
// "taker-go" is set; its handle goes to the file named in args[0].
INKHOST_CHILD_MAIN(ui_late_taker) {
  WNDCLASSA peer{0, peer_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kPeerClass};
  RegisterClassA(&peer);
  HWND window = CreateWindowExA(0, kPeerClass, "taker", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, "taker-go");
  if (!window || !go) return 2;
  std::string temporary = args[0] + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  std::fprintf(file, "%08X 0 0\n", static_cast<unsigned>(HandleValue(window)));
  std::fclose(file);
  std::rename(temporary.c_str(), args[0].c_str());
  if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 3;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

struct FullQueueCase {
  const char* name;
  bool stopped;  // the whole process stopped (SIGSTOP), not only its thread busy
};
void PrintTo(const FullQueueCase& c, std::ostream* out) { *out << c.name; }
class FullQueue : public UiTest, public ::testing::WithParamInterface<FullQueueCase> {};

// A post never waits for the receiver: its queue holds at most 10,000 posted
// messages, counting those on their way, and a post beyond fails at once with
// ERROR_NOT_ENOUGH_QUOTA. Every post accepted arrives once, in order, when
// the receiver takes its messages again.
TEST_P(FullQueue, PostsBeyondTheQuotaFailAtOnceAndTheAcceptedOnesArrive) {
  constexpr WPARAM kQuota = 10000;
  auto file = root_.path() / "taker.txt";
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "taker-go");
  HANDLE in_order = CreateEventA(nullptr, TRUE, FALSE, "peer-posts-in-order");
  ChildProcess taker("ui_late_taker", {file.string()});
  PeerInfo info = wait_for_peer(file);
  ASSERT_NE(info.window, nullptr);
  if (GetParam().stopped) {
    ASSERT_EQ(kill(taker.pid(), SIGSTOP), 0);
  }
  // Posts until one is refused, on a thread of its own, so that a post that
  // waits for the receiver fails the test instead of hanging it.
  struct Outcome {
    WPARAM accepted = 0;
    DWORD refusal = 0;
    std::int64_t longest_post_ns = 0;
  };
  auto posting = std::async(std::launch::async, [&] {
    Outcome outcome;
    for (WPARAM i = 0; i <= 2 * kQuota && !outcome.refusal; ++i) {
      const auto began = std::chrono::steady_clock::now();
      SetLastError(0);
      if (PostMessageA(info.window, kNumberedPost, i, 0)) ++outcome.accepted;
      else outcome.refusal = GetLastError();
      outcome.longest_post_ns = std::max<std::int64_t>(outcome.longest_post_ns,
                                                        (std::chrono::steady_clock::now() - began).count());
    }
    return outcome;
  });
  const bool returned = posting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) kill(taker.pid(), SIGCONT);  // lets a post waiting for the receiver return
  const Outcome outcome = posting.get();
  ASSERT_TRUE(returned) << "a post waited for the receiver after " << outcome.accepted << " posts";
  EXPECT_EQ(outcome.refusal, ERROR_NOT_ENOUGH_QUOTA) << "after " << outcome.accepted << " posts";
  EXPECT_LT(outcome.longest_post_ns, 1'000'000'000);
  if (GetParam().stopped) {
    EXPECT_GE(outcome.accepted, 1u);
    EXPECT_LE(outcome.accepted, kQuota);
  } else {
    EXPECT_EQ(outcome.accepted, kQuota);
  }
  std::cout << GetParam().name << ": " << outcome.accepted << " posts accepted\n";
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(info.window, kNumberedPost, outcome.accepted, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

  if (GetParam().stopped) {
    ASSERT_EQ(kill(taker.pid(), SIGCONT), 0);
  }
  SetEvent(go);
  // The end mark goes once the receiver has made room.
  bool ended = false;
  for (int i = 0; i < 10000 && !ended; ++i) {
    ended = PostMessageA(info.window, kNumberedPostsEnd, outcome.accepted, 0);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(WaitForSingleObject(in_order, 20000), WAIT_OBJECT_0) << "the accepted posts arrive once, in order";
  // Room taken out of the queue is given back.
  EXPECT_TRUE(PostMessageA(info.window, WM_NULL, 0, 0));
  taker.Kill();
  taker.Wait();
  CloseHandle(in_order);
  CloseHandle(go);
}

INSTANTIATE_TEST_SUITE_P(Receivers, FullQueue,
                         ::testing::Values(FullQueueCase{"thread_taking_no_messages", false},
                                           FullQueueCase{"process_stopped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::ui::testing
