// Discoveries on their own threads: registration, the result queue and its
// event, the natural end, termination, and a thread that gets no window.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/discv_thread.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/sync.h"

namespace ipxlink {
namespace {

// Queues the given number of results on its first turn, then finishes.
class CountingDiscovery : public Discovery {
 public:
  explicit CountingDiscovery(int results, bool accept_key = true) : results_(results), accept_key_(accept_key) {}
  // End() is called here rather than left to the base destructor, so virtual calls made from it
  // still reach this class's overrides.
  ~CountingDiscovery() override { End(); }
  BOOL ParseKey(const char*) override { return accept_key_; }
  // All results are queued in a single turn, and TRUE then says that the search has finished. With
  // results_ at 0 just the end remains.
  BOOL Turn(int) override {
    for (int i = 0; i < results_; ++i) {
      DiscoveryResult result;
      result.port_or_zero = static_cast<std::uint32_t>(i);
      result.label = "device " + std::to_string(i);
      AddResult(&result);
    }
    return TRUE;
  }
  void Stop() override { ++stops; }
  int stops = 0;

 private:
  int results_;
  bool accept_key_;
};

class Event {
 public:
  // Manual reset and not set at first. A successful wait does not clear the event, so IsSet() can
  // look at it without changing what a later wait sees.
  Event() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }
  bool IsSet() const { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
  bool Wait() const { return WaitForSingleObject(handle_, 5000) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

// The order of the members matters: thread is initialised first because window is read from it. A
// failed launch leaves window null, which the tests check before they go on.
struct Running {
  DiscvThreadPtr thread = DiscvThread::Launch();
  HWND window = thread ? thread->GetWindow() : nullptr;
};

// Reads until the end marker; the labels in order.
std::vector<std::string> ReadAll(std::uint32_t id, const Event& event) {
  // DISCV_EMPTY before the marker means more is to come, so the loop waits for the event and reads
  // again. An unexpected code fails the check and ends the loop, and after 100 reads it gives up.
  std::vector<std::string> labels;
  for (int guard = 0; guard < 100; ++guard) {
    DiscoveryResult result;
    const int code = Discovery::ReadResult(id, &result);
    if (code == DISCV_OK) {
      labels.push_back(result.label);
    } else if (code == DISCV_EMPTY) {
      EXPECT_TRUE(event.Wait());
    } else {
      EXPECT_EQ(code, DISCV_FINISHED);
      break;
    }
  }
  return labels;
}

TEST_F(DiscoveryTest, BaseDiscoveryEndsOnItsFirstTurnAndKeepsTheEventSet) {
  Running running;
  ASSERT_NE(running.window, nullptr);
  Event event;
  // Created with new and not deleted here: the stop request with 1 as its second argument ends it,
  // after which its id is no longer found.
  auto* discovery = new Discovery;
  ASSERT_EQ(discovery->Begin(running.window, "any", 5, event.get(), nullptr), DISCV_OK);
  DiscoveryResult result;
  EXPECT_EQ(Discovery::ReadResult(5, &result), DISCV_EMPTY);
  ASSERT_EQ(Discovery::SendStart(5), DISCV_OK);
  ASSERT_TRUE(event.Wait());
  // The end marker is handed out once, and reading it leaves the event set, so a reader that waits
  // again returns at once instead of blocking for good.
  EXPECT_EQ(Discovery::ReadResult(5, &result), DISCV_FINISHED);
  EXPECT_EQ(Discovery::ReadResult(5, &result), DISCV_EMPTY);
  EXPECT_TRUE(event.IsSet());
  EXPECT_EQ(Discovery::SendStop(5, 1), DISCV_OK);
  EXPECT_EQ(Discovery::Find(5, FALSE), nullptr);
  EXPECT_TRUE(running.thread->Quit(5000));
}

TEST_F(DiscoveryTest, BeginChecksArgumentsIdAndKeyInOrder) {
  Running running;
  ASSERT_NE(running.window, nullptr);
  CountingDiscovery first(0);
  ASSERT_EQ(first.Begin(running.window, "k", 9, nullptr, nullptr), DISCV_OK);
  struct Case {
    const char* key;
    std::uint32_t id;
    bool accept_key;
    int expected;
  };
  // Id 0 and an id already in use give the same code, so a caller cannot tell them apart from the
  // result.
  const Case cases[] = {
      {nullptr, 3, true, DISCV_BAD_ARGUMENT},
      {"k", 0, true, DISCV_UNKNOWN_ID},
      {"k", 9, false, DISCV_KEY_REJECTED},  // a rejected key comes before a taken id
      {"k", 9, true, DISCV_UNKNOWN_ID},
  };
  for (const Case& c : cases) {
    auto second = std::make_unique<CountingDiscovery>(0, c.accept_key);
    EXPECT_EQ(second->Begin(running.window, c.key, c.id, nullptr, nullptr), c.expected) << c.id;
    second.reset();  // never registered: must leave the other's entry alone
    EXPECT_EQ(Discovery::Find(9, FALSE), &first);
  }
  // A second Begin() on the same object fails even with a valid key and a free id.
  EXPECT_EQ(first.Begin(running.window, "k", 10, nullptr, nullptr), DISCV_WRONG_STATE);
  // End() frees the id now and is called again by the destructor, so a second call has to do no
  // harm.
  first.End();
  EXPECT_EQ(Discovery::Find(9, FALSE), nullptr);
}

TEST_F(DiscoveryTest, ResultsComeInOrderThenOneEndMarker) {
  Running running;
  ASSERT_NE(running.window, nullptr);
  Event event;
  auto* discovery = new CountingDiscovery(3);
  ASSERT_EQ(discovery->Begin(running.window, "k", 21, event.get(), nullptr), DISCV_OK);
  ASSERT_EQ(Discovery::SendStart(21), DISCV_OK);
  ASSERT_TRUE(event.Wait());
  EXPECT_EQ(ReadAll(21, event), (std::vector<std::string>{"device 0", "device 1", "device 2"}));
  DiscoveryResult result;
  EXPECT_EQ(Discovery::ReadResult(21, &result), DISCV_EMPTY);
  // The search has halted already; stopping again (end 0) queues nothing more.
  EXPECT_EQ(Discovery::SendStop(21, 0), DISCV_OK);
  EXPECT_EQ(Discovery::SendStop(21, 0), DISCV_OK);
  EXPECT_EQ(Discovery::ReadResult(21, &result), DISCV_EMPTY);
  // The natural end and two stop requests led to one Stop() call. The count is read before the
  // next request, which ends the discovery.
  EXPECT_EQ(discovery->stops, 1);
  EXPECT_EQ(Discovery::SendStop(21, 1), DISCV_OK);
  EXPECT_TRUE(running.thread->Quit(5000));
}

TEST_F(DiscoveryTest, StopWhileRunningQueuesOneEndMarker) {
  // A discovery that never finishes by itself.
  class Endless : public Discovery {
   public:
    ~Endless() override { End(); }
    BOOL Turn(int) override { return FALSE; }
  };
  Running running;
  ASSERT_NE(running.window, nullptr);
  Event event;
  auto* discovery = new Endless;
  ASSERT_EQ(discovery->Begin(running.window, "k", 22, event.get(), nullptr), DISCV_OK);
  ASSERT_EQ(Discovery::SendStart(22), DISCV_OK);
  // Turn() returns FALSE each time, so just the stop request can end this search. The marker is
  // read below without waiting on the event: it is in the queue by the time SendStop() returns.
  EXPECT_EQ(Discovery::SendStop(22, 0), DISCV_OK);
  EXPECT_EQ(Discovery::SendStop(22, 0), DISCV_OK);
  DiscoveryResult result;
  EXPECT_EQ(Discovery::ReadResult(22, &result), DISCV_FINISHED);
  EXPECT_EQ(Discovery::ReadResult(22, &result), DISCV_EMPTY);
  EXPECT_EQ(Discovery::SendStop(22, 1), DISCV_OK);
  EXPECT_TRUE(running.thread->Quit(5000));
}

TEST_F(DiscoveryTest, TerminateDropsUnreadResultsAndEndsTheThread) {
  Running running;
  ASSERT_NE(running.window, nullptr);
  Event event;
  auto* discovery = new CountingDiscovery(4);
  ASSERT_EQ(discovery->Begin(running.window, "k", 30, event.get(), nullptr), DISCV_OK);
  ASSERT_EQ(Discovery::SendStart(30), DISCV_OK);
  ASSERT_TRUE(event.Wait());
  EXPECT_EQ(Discovery::SendStop(30, 1), DISCV_OK);
  DiscoveryResult result;
  // The id goes with the queue: both reading and stopping now answer DISCV_UNKNOWN_ID, where a
  // finished but still registered discovery gives DISCV_EMPTY.
  EXPECT_EQ(Discovery::ReadResult(30, &result), DISCV_UNKNOWN_ID);
  EXPECT_EQ(Discovery::SendStop(30, 1), DISCV_UNKNOWN_ID);
  // The stop handler posted the thread's end itself.
  EXPECT_EQ(WaitForSingleObject(running.thread->m_hThread, 5000), WAIT_OBJECT_0);
}

TEST_F(DiscoveryTest, DeleteAllEndsEveryDiscovery) {
  Running running;
  ASSERT_NE(running.window, nullptr);
  auto* one = new CountingDiscovery(1);
  auto* two = new CountingDiscovery(1);
  ASSERT_EQ(one->Begin(running.window, "k", 41, nullptr, nullptr), DISCV_OK);
  ASSERT_EQ(two->Begin(running.window, "k", 42, nullptr, nullptr), DISCV_OK);
  // Neither was started, and both share one window; registration alone is enough for DeleteAll()
  // to end them.
  Discovery::DeleteAll();
  EXPECT_EQ(Discovery::Find(41, FALSE), nullptr);
  EXPECT_EQ(Discovery::Find(42, FALSE), nullptr);
  EXPECT_TRUE(running.thread->Quit(5000));
}

// A thread whose window cannot be made ends without setting the ready event.
class WindowlessThread : public DiscvThread {
 public:
  BOOL InitInstance() override { return FALSE; }
};

TEST_F(DiscoveryTest, GetWindowOfAThreadThatEndedWithoutAWindowIsNull) {
  WindowlessThread thread;
  ASSERT_TRUE(thread.CreateThread());
  // GetWindow() runs on a second thread so that the wait for it can be limited to 5 seconds. It
  // has to notice the thread's end, since the ready event never comes.
  auto window = std::async(std::launch::async, [&thread] { return thread.GetWindow(); });
  ASSERT_EQ(window.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(window.get(), nullptr);
}

}  // namespace
}  // namespace ipxlink
