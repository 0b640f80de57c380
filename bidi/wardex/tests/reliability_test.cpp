// Processes killed while they hold the router's locks or write the
// data-buffer area: the area stays well formed, the locks stay usable, and
// what a dead writer left goes when the router starts afresh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "area_checker.h"
#include "common/routerqueue/area_write_step.h"
#include "common/routerqueue/data_buffer_area.h"
#include "common/tracekit/tracekit.h"
#include "platform/testing/installed_modules.h"
#include "queue_fixture.h"
#include "router_process.h"

namespace {

constexpr char kStepHeldEvent[] = "wardex-test-area-write-step-held";
// Write steps this process lets by before it holds at one until it is killed; -1: none.
int steps_before_hold = -1;

}  // namespace

// The test program's definition, in place of the library's empty one: at the
// chosen step the process says so and waits, inside the write, to be killed.
void wardex::AreaWriteStep() {
  if (steps_before_hold < 0 || steps_before_hold-- > 0) return;
  HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStepHeldEvent);
  if (held) SetEvent(held);
  Sleep(INFINITE);
}

namespace wardex {
namespace {

using testing::CheckArea;
using testing::PutRequest;
using testing::RouterProcess;
using testing::TakeReply;
using testing::WaitForRouterLog;
using testing::WriteRouterScript;

// Stores and frees items of many lengths until it is killed, through an area
// it keeps open, so that it spends its time inside Store and Release.
INKHOST_CHILD_MAIN(wardex_store_forever) {
  std::vector<std::uint8_t> data(5000, 0x3C);
  DataBufferArea area;
  std::vector<QueueEntry> kept;
  for (DWORD round = 0;; ++round) {
    QueueEntry entry;
    QueueEntry::SetData(entry, data.data(), 33 + (round * 977) % 4900, &area);
    if (round % 3) {
      QueueEntry::ReleaseData(entry, &area);
    } else {
      kept.push_back(entry);
    }
    // Leave the area some room, so that stores keep going.
    if (kept.size() == 20) {
      for (const QueueEntry& old : kept) QueueEntry::ReleaseData(old, &area);
      kept.clear();
    }
  }
}

// Stores a 3000-byte item and loads it back, which frees it, holding at the
// write step its argument names.
INKHOST_CHILD_MAIN(wardex_store_and_load_until_step) {
  steps_before_hold = std::stoi(args.at(0));
  std::vector<std::uint8_t> data(3000, 0x5A);
  QueueEntry entry;
  if (!QueueEntry::SetData(entry, data.data(), 3000)) return 1;
  DWORD capacity = 3000;
  return QueueEntry::GetData(entry, data.data(), &capacity) ? 0 : 2;
}

class ReliabilityTest : public testing::QueueFixture {
 protected:
  static bool Install() {
    platform::testing::InstallBuiltModules();
    return true;
  }
  testing::AreaCheck CheckNow() {
    return DataBufferArea().WithArea([](std::span<std::uint8_t> area) { return CheckArea(area, testing::kTestBlocks); });
  }
  bool installed_ = Install();
  tracekit::TraceBinding trace_;
};

TEST_F(ReliabilityTest, ARouterKilledHoldingEachMutexLeavesTheAreaWellFormed) {
  struct Case {
    const char* hold;
    const char* mutex;
  } const cases[] = {{"queue0", "00000000KLRRRequestQueueMutex"},
                     {"area", "DATABUFFER_AREAMUTEX"},
                     {"registration", "INITILAIZEMUTEXKLAPI"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold);
    std::filesystem::remove(testing::RouterFolder() / "router.log");
    WriteRouterScript(std::string("[Router]\nLogData=0\nHoldAfter=4\nHold=") + c.hold + "\n");
    {
      RouterProcess router;
      ASSERT_TRUE(router.up());
      RouterClient client(trace_, nullptr);
      ASSERT_TRUE(client.Register());
      for (DWORD cookie = 1; cookie <= 2; ++cookie) {
        ASSERT_TRUE(PutRequest(client, 18, cookie, Pattern(3000, cookie)));
        QueueEntry reply;
        ASSERT_TRUE(TakeReply(client, reply));
        EXPECT_EQ(testing::ReplyData(reply), Pattern(3000, cookie));
      }
      // The third request's reply is inline, so nothing here waits for the area the router takes after it.
      ASSERT_TRUE(PutRequest(client, 18, 3, Pattern(10, 3)));
      ASSERT_TRUE(WaitForRouterLog("router.log", std::string("holding ") + c.mutex));
      router.Kill();
      EXPECT_TRUE(CheckNow().well_formed);
      // Every lock the dead router held is taken by the next user; the
      // request's chain stays, since nobody reads it now.
      EXPECT_TRUE(PutRequest(client, 18, 4, Pattern(3000, 4)));
      testing::AreaCheck check = CheckNow();
      EXPECT_TRUE(check.well_formed);
      EXPECT_EQ(check.chains, 1);
      {
        CMutex registration(FALSE, kRegistrationMutexName);
        EXPECT_TRUE(CSingleLock(&registration).Lock(5000));
      }
      client.Unregister();
    }
    // With nobody left holding the area, a restarted router starts from free blocks.
    area_.reset();
    {
      RouterProcess router;
      ASSERT_TRUE(router.up());
      area_ = std::make_unique<CommonMemory>(testing::kTestBlocks * kBlockSize, kDataBufferAreaName);
      EXPECT_TRUE(AreaIsZero());
      RouterClient client(trace_, nullptr);
      EXPECT_TRUE(client.Register());
      EXPECT_EQ(router.Stop(), 0);
    }
  }
}

TEST_F(ReliabilityTest, AWriterKilledInsideStoreLeavesFreeBlocksOrWholeChains) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    platform::testing::ChildProcess writer("wardex_store_forever");
    Sleep(20 + (round % 10) * 5);
    writer.Kill();
    writer.Wait();
    testing::AreaCheck check = CheckNow();
    EXPECT_TRUE(check.well_formed);
    // Chains the dead writer stored and never freed stay until the area is made afresh.
    EXPECT_LE(check.chains, static_cast<int>(testing::kTestBlocks));
  }
}

// Killed at each write step of a store and of the release that a load ends
// with, a writer leaves a broken chain or filled free blocks at some of them;
// the next user of the area frees them, so that it meets all-zero free blocks
// and whole chains only, and another item's chain stays as it was.
TEST_F(ReliabilityTest, AWriterKilledAtEachStepOfAStoreOrALoadLeavesFreeBlocksOrWholeChains) {
  constexpr DWORD kItemBlocks = 3;  // the test's item and the writer's both fill three blocks
  auto kept_data = Pattern(2500, 9);
  QueueEntry kept;
  ASSERT_TRUE(QueueEntry::SetData(kept, kept_data.data(), 2500));
  int steps = 0;
  for (bool finished = false; !finished; ++steps) {
    SCOPED_TRACE(steps);
    ASSERT_LT(steps, 100) << "the writer never finished";
    CEvent held(FALSE, TRUE, kStepHeldEvent);
    platform::testing::ChildProcess writer("wardex_store_and_load_until_step", {std::to_string(steps)});
    for (int waited = 0;; waited += 10) {
      ASSERT_LT(waited, 30000) << "the writer neither held nor finished";
      if (WaitForSingleObject(held.m_hObject, 10) == WAIT_OBJECT_0) break;
      int exit_code = -1;
      if (writer.WaitFor(0, exit_code)) {
        ASSERT_EQ(exit_code, 0);
        finished = true;
        break;
      }
    }
    writer.Kill();
    writer.Wait();
    testing::AreaCheck check = CheckNow();
    EXPECT_TRUE(check.well_formed);
    EXPECT_GE(check.chains, 1);
    DWORD blocks_in_use = 0;
    for (DWORD i = 0; i < testing::kTestBlocks; ++i) blocks_in_use += !BlockIsZero(i);
    EXPECT_EQ(blocks_in_use, kItemBlocks * static_cast<DWORD>(check.chains));
  }
  // A fill and a total for each block of the store, and a total and a zeroing for each of the release.
  EXPECT_GE(steps, 13);
  std::vector<std::uint8_t> back(2500);
  DWORD capacity = 2500;
  ASSERT_TRUE(QueueEntry::GetData(kept, back.data(), &capacity));
  EXPECT_EQ(back, kept_data);
}

}  // namespace
}  // namespace wardex
