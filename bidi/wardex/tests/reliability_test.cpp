// Processes killed while they hold the router's locks or write the
// data-buffer area: the area stays well formed, the locks stay usable, and
// what a dead writer left goes when the router starts afresh.
#include <gtest/gtest.h>

#include <memory>

#include "area_checker.h"
#include "outside/tracekit/tracekit.h"
#include "platform/testing/installed_modules.h"
#include "queue/data_buffer_area.h"
#include "queue_fixture.h"
#include "router_process.h"

namespace wardex {
namespace {

using testing::CheckArea;
using testing::PutRequest;
using testing::RouterProcess;
using testing::TakeReply;
using testing::WaitForRouterLog;
using testing::WriteRouterScript;

// Stores and frees items of many lengths until it is killed.
INKHOST_CHILD_MAIN(wardex_store_forever) {
  std::vector<std::uint8_t> data(5000, 0x3C);
  for (DWORD round = 0;; ++round) {
    QueueEntry entry;
    QueueEntry::SetData(entry, data.data(), 33 + (round * 977) % 4900);
    if (round % 3) QueueEntry::ReleaseData(entry);
  }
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
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    platform::testing::ChildProcess writer("wardex_store_forever");
    Sleep(30 + round * 11);
    writer.Kill();
    writer.Wait();
    testing::AreaCheck check = CheckNow();
    EXPECT_TRUE(check.well_formed);
    // Chains the dead writer stored and never freed stay until the area is made afresh.
    EXPECT_LE(check.chains, static_cast<int>(testing::kTestBlocks));
  }
}

}  // namespace
}  // namespace wardex
