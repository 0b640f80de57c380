// The queue client against the router stand-in KLRR in another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "common/routerqueue/data_buffer_area.h"
#include "common/tracekit/tracekit.h"
#include "platform/registry.h"
#include "platform/testing/installed_modules.h"
#include "queue_fixture.h"
#include "router_process.h"

namespace wardex {
namespace {

using testing::PutRequest;
using testing::ReplyData;
using testing::RouterProcess;
using testing::TakeReply;
using testing::WaitForRouterLog;
using testing::WriteRouterScript;

// Reads the file anew on each call, so a search sees what has been written by then. A file that
// cannot be opened gives empty text, which makes the search fail instead of the read.
std::string TraceLog() {
  std::ifstream in(platform::StateFolder() / "trace" / "wardex_test.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Registers, sends one request whose data is its own index, checks the
// echoed reply and writes its client id to ids/<index>.
INKHOST_CHILD_MAIN(wardex_register_and_echo) {
  tracekit::TraceBinding trace;
  RouterClient client(trace, nullptr);
  // Each step that fails has its own exit code, 2 to 5, so the code the parent gets from Wait
  // names the step that went wrong.
  if (!client.Register(20000)) return 2;
  // All 40 bytes hold this child's index and the cookie is 1000 plus it, so child 3 sends cookie
  // 1003 and bytes of 0x03. A reply meant for another child would fail the comparison below.
  std::vector<std::uint8_t> data(40, static_cast<std::uint8_t>(std::stoi(args.at(0))));
  if (!PutRequest(client, 18, 1000 + std::stoul(args.at(0)), data)) return 3;
  QueueEntry reply;
  if (!TakeReply(client, reply, 20000)) return 4;
  if (reply.cookie != 1000 + std::stoul(args.at(0)) || ReplyData(reply) != data) return 5;
  std::filesystem::create_directories(platform::StateFolder() / "ids");
  // Reached only after a correct echo and written while the client is still registered. The parent
  // reads the file after this process has ended.
  std::ofstream(platform::StateFolder() / "ids" / args.at(0)) << client.client_id();
  client.Unregister();
  return 0;
}

class RouterTest : public testing::QueueFixture {
 protected:
  static bool Install() {
    platform::testing::InstallBuiltModules();
    return true;
  }
  // The initializer runs Install after the QueueFixture base is built and before trace_ and the
  // test body, since members are initialized in the order of their declaration.
  bool installed_ = Install();
  tracekit::TraceBinding trace_;
};

TEST_F(RouterTest, RegisteredClientGetsItsRepliesAndUnregisters) {
  RouterProcess router;
  ASSERT_TRUE(router.up());
  RouterClient client(trace_, nullptr);
  ASSERT_TRUE(client.Register());
  // The first client of a freshly started router gets id 2, and the log lines checked below name
  // it by that number.
  EXPECT_EQ(client.client_id(), 2u);
  EXPECT_NE(TraceLog().find("128 AgentMan:"), std::string::npos);
  EXPECT_NE(TraceLog().find("Wardex??.exe, DLL回答ｷｭｰ[2]"), std::string::npos);
  // The length also feeds the pattern and the cookie, so each round can be told apart: length 5
  // gives cookie 75 and a reply value of 5. Length 0 checks that a request without data is
  // answered too.
  for (DWORD length : {0u, 5u, 32u, 33u, 3000u}) {
    SCOPED_TRACE(length);
    auto data = Pattern(length, length);
    ASSERT_TRUE(PutRequest(client, 18, 70 + length, data));
    QueueEntry reply;
    ASSERT_TRUE(TakeReply(client, reply));
    EXPECT_EQ(reply.kind, kKindRequestReply);
    EXPECT_EQ(reply.value, static_cast<std::int32_t>(length));
    EXPECT_EQ(reply.cookie, 70 + length);
    EXPECT_EQ(ReplyData(reply), data);
  }
  // This is the second round, with cookie 70 + 5. Its five logged bytes 05 24 43 62 81 rise by
  // 0x1f each.
  EXPECT_TRUE(WaitForRouterLog("requests.log", "client=2 command=18 channel=0 cookie=75 length=5 data=0524436281"));
  client.Unregister();
  EXPECT_TRUE(WaitForRouterLog("requests.log", "unregister client=2"));
  // Checked once the router has logged the unregister, when both sides are done with the exchange;
  // a data block still in use would show here as bytes that are not zero.
  EXPECT_TRUE(AreaIsZero());
  // Stop returns -1 when it has to kill the router, so 0 also shows that the router ended by
  // itself on the exit request.
  EXPECT_EQ(router.Stop(), 0);
}

TEST_F(RouterTest, RepliesFollowTheRoutersScript) {
  // The script is in place before the router starts. Each section sets the answer to the command
  // of its number; the requests below send commands 20 to 24 with cookies 1 to 5.
  WriteRouterScript(
      "[Command20]\nReturn=-3\nData=0a0b\n"
      "[Command21]\nDataLength=40\n"
      "[Command22]\nNotice=1\n"
      "[Command23]\nSilent=1\n"
      "[Command24]\nDelay=200\nReturn=7\n");
  RouterProcess router;
  ASSERT_TRUE(router.up());
  RouterClient client(trace_, nullptr);
  ASSERT_TRUE(client.Register());
  auto data = Pattern(3, 9);
  QueueEntry reply;
  ASSERT_TRUE(PutRequest(client, 20, 1, data));
  ASSERT_TRUE(TakeReply(client, reply));
  EXPECT_EQ(reply.value, -3);
  EXPECT_EQ(ReplyData(reply), (std::vector<std::uint8_t>{0x0a, 0x0b}));
  ASSERT_TRUE(PutRequest(client, 21, 2, data));
  ASSERT_TRUE(TakeReply(client, reply));
  // Without a Return entry the value is still the length of the request, 3, although the reply
  // carries 40 bytes. Those bytes lie in the shared area, so first_block must name a block.
  EXPECT_EQ(reply.value, 3);
  EXPECT_NE(reply.first_block, kNoDataBlock);
  std::vector<std::uint8_t> counted(40);
  for (int i = 0; i < 40; ++i) counted[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(ReplyData(reply), counted);
  ASSERT_TRUE(PutRequest(client, 22, 3, data));
  // One request yields two entries here: first the notice, of kind kKindSendReply, then the real
  // reply with the cookie. Both must be taken, or the notice would be mistaken for the answer to
  // the next request.
  ASSERT_TRUE(TakeReply(client, reply));
  EXPECT_EQ(reply.kind, kKindSendReply);
  EXPECT_EQ(reply.value, 0);
  ASSERT_TRUE(TakeReply(client, reply));
  EXPECT_EQ(reply.kind, kKindRequestReply);
  EXPECT_EQ(reply.cookie, 3u);
  ASSERT_TRUE(PutRequest(client, 23, 4, data));
  // Sent without a TakeReply for command 23, which would spend its whole ten seconds waiting for
  // nothing.
  ASSERT_TRUE(PutRequest(client, 24, 5, data));
  ASSERT_TRUE(TakeReply(client, reply));
  // The silent command's reply never comes: the next one is the delayed reply.
  EXPECT_EQ(reply.cookie, 5u);
  EXPECT_EQ(reply.value, 7);
}

TEST_F(RouterTest, RegistrationFailsWithoutAUsableAnswer) {
  {
    WriteRouterScript("[Router]\nRegistration=zero\n");
    RouterProcess router;
    ASSERT_TRUE(router.up());
    RouterClient client(trace_, nullptr);
    // Here the router does answer, but with an unusable registration. The client must end up
    // unregistered and without a reply reader. Leaving the block destroys the client first and
    // then the router, so the next script meets a new process.
    EXPECT_FALSE(client.Register());
    EXPECT_FALSE(client.registered());
    EXPECT_EQ(client.reply_reader(), nullptr);
  }
  {
    WriteRouterScript("[Router]\nRegistration=none\n");
    RouterProcess router;
    ASSERT_TRUE(router.up());
    RouterClient client(trace_, nullptr);
    DWORD started = GetTickCount();
    EXPECT_FALSE(client.Register(300));
    // The limit is far above the 300 ms asked for, to leave room on a busy machine. The unsigned
    // subtraction stays right even when the tick counter wraps between the two readings.
    EXPECT_LT(GetTickCount() - started, 5000u);
    EXPECT_NE(TraceLog().find("Wardex??.exe, GRpからDLLﾊﾝﾄﾞﾙ取得失敗。"), std::string::npos);
    // The owner's stop ends the wait as well.
    HANDLE stop = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // The stop event is manual-reset and set from the start, so it is already signalled when
    // Register begins to wait.
    RouterClient stopping(trace_, stop);
    started = GetTickCount();
    EXPECT_FALSE(stopping.Register());
    EXPECT_LT(GetTickCount() - started, 5000u);
    CloseHandle(stop);
  }
}

TEST_F(RouterTest, EightProcessesRegisteringAtOnceGetTheirOwnIds) {
  RouterProcess router;
  ASSERT_TRUE(router.up());
  std::vector<std::unique_ptr<platform::testing::ChildProcess>> children;
  // All eight children are started before the first Wait, so that their registrations can overlap.
  for (int i = 0; i < 8; ++i) {
    children.push_back(std::make_unique<platform::testing::ChildProcess>("wardex_register_and_echo",
                                                                        std::vector<std::string>{std::to_string(i)}));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  std::set<DWORD> ids;
  for (int i = 0; i < 8; ++i) {
    // If the child left no file, id stays 0 and fails the check for at least 2. The set drops
    // duplicates, so its size is 8 only when every id differs.
    DWORD id = 0;
    std::ifstream(platform::StateFolder() / "ids" / std::to_string(i)) >> id;
    EXPECT_GE(id, 2u);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 8u);
}

TEST_F(RouterTest, TenThousandRequestsComeBackWholeAndLeakNoBlock) {
  WriteRouterScript("[Router]\nLogData=0\n");
  RouterProcess router;
  ASSERT_TRUE(router.up());
  RouterClient client(trace_, nullptr);
  ASSERT_TRUE(client.Register());
  // The fixed seed gives the same sequence of lengths in each run, so a failure can be repeated.
  std::mt19937 random(40);
  constexpr DWORD kRequests = 10000;
  constexpr DWORD kInFlight = 24;
  std::vector<std::vector<std::uint8_t>> sent(kRequests);
  DWORD next = 0, answered = 0;
  while (answered < kRequests) {
    // Tops the window up to 24 unanswered requests, then one reply is taken per round. answered
    // cannot pass next, so the unsigned difference does not wrap.
    while (next < kRequests && next - answered < kInFlight) {
      // The remainder runs from 0 to 4096, so empty requests occur as well.
      sent[next] = Pattern(random() % 4097, next);
      ASSERT_TRUE(PutRequest(client, 18, next, sent[next])) << next;
      ++next;
    }
    QueueEntry reply;
    ASSERT_TRUE(TakeReply(client, reply)) << answered;
    // The cookie is the index into sent, so it must be checked before it is used. Matching by
    // cookie also leaves the order of the replies open.
    ASSERT_LT(reply.cookie, kRequests);
    ASSERT_EQ(ReplyData(reply), sent[reply.cookie]) << reply.cookie;
    ++answered;
  }
  // The client is still registered here, so the blocks must have been released by the exchanges
  // themselves and not by Unregister.
  EXPECT_TRUE(AreaIsZero());
}

TEST_F(RouterTest, BrokenReplyChainsAreRefusedAndSpareOtherItems) {
  for (const char* mode : {"loop", "used2000", "next", "free"}) {
    SCOPED_TRACE(mode);
    WriteRouterScript(std::string("[Command18]\nDataLength=3000\nBadChain=") + mode + "\n");
    RouterProcess router;
    ASSERT_TRUE(router.up());
    RouterClient client(trace_, nullptr);
    ASSERT_TRUE(client.Register());
    auto other = Pattern(2500, 77);
    // An unrelated item is stored in the area before the request. A reader that followed the
    // broken chain too far, or released foreign blocks, could damage it.
    std::int32_t other_first = DataBufferArea().Store(other.data(), 2500);
    ASSERT_GE(other_first, 0);
    ASSERT_TRUE(PutRequest(client, 18, 1, Pattern(8, 1)));
    QueueEntry reply;
    ASSERT_TRUE(TakeReply(client, reply));
    // The 64 extra bytes are a guard zone. For a reply of 3000 bytes the capacity is 3000 and
    // bytes 3000 to 3063 must keep 0xAA, even though GetData fails.
    std::vector<std::uint8_t> out(reply.data_length + 64, 0xAA);
    DWORD capacity = reply.data_length;
    EXPECT_FALSE(QueueEntry::GetData(reply, out.data(), &capacity));
    for (std::size_t i = reply.data_length; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA);
    std::vector<std::uint8_t> back(2500);
    capacity = 2500;
    EXPECT_EQ(DataBufferArea().Load(other_first, back.data(), &capacity), 2500u);
    EXPECT_EQ(back, other);
    client.Unregister();
    router.Stop();
    // The area is wiped after the client has unregistered and the router has ended, so the broken
    // chain is not carried into the next mode and no running router sees the blocks vanish.
    std::memset(AreaBytes().data(), 0, AreaBytes().size());
  }
}

TEST_F(RouterTest, TheRouterLoadsTheProvidersOfItsRoutesAndLogsThem) {
  auto set_text = [](const char* key_name, const char* name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, key_name, &key), ERROR_SUCCESS);
    // The size counts the terminating zero, as REG_SZ data requires: "IPX" is stored as 4 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
  };
  set_text("Software\\QUARN\\DAReridiv\\KLRequestRouter", "KLP01", "IPX");
  set_text("Software\\QUARN\\DAReridiv\\KLRequestRouter", "KLP03", "SHARE");
  set_text("Software\\QUARN\\DAReridiv\\KLRequestRouter", "KLP04", "LPT");
  // A library without the provider entry, and one that is not there.
  set_text("Software\\QUARN\\DAReridiv\\KLProvider\\IPX", "Path", "tracekit.dll");
  set_text("Software\\QUARN\\DAReridiv\\KLProvider\\SHARE", "Path", "C:\\nowhere\\SHARELINK.DLL");
  RouterProcess router;
  ASSERT_TRUE(router.up());
  // The log is read once, without waiting, so the route lines must be written before the router
  // signals that it is up. The routes are therefore set before it starts.
  std::string log = testing::ReadRouterLog("router.log");
  EXPECT_NE(log.find("route KLP01 IPX tracekit.dll loaded, KLPGetProviderInfo missing"), std::string::npos) << log;
  EXPECT_NE(log.find("route KLP03 SHARE C:\\nowhere\\SHARELINK.DLL not loaded"), std::string::npos) << log;
  EXPECT_NE(log.find("route KLP04 LPT has no Path"), std::string::npos) << log;
  EXPECT_NE(log.find("up QueueMax=64 ShareBuffers=200"), std::string::npos) << log;
}

TEST_F(RouterTest, ARouterThatDiesHoldingTheQueueMutexLeavesItUsable) {
  WriteRouterScript("[Router]\nHold=queue0\nHoldAfter=1\nHoldThenDie=1\n");
  RouterProcess router;
  ASSERT_TRUE(router.up());
  RouterClient client(trace_, nullptr);
  ASSERT_TRUE(client.Register());
  // The router must be gone before the put, since it is its death that leaves the mutex abandoned.
  // No reply can follow, so the test checks just that the put succeeds.
  ASSERT_EQ(WaitForSingleObject(router.process(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitForRouterLog("router.log", "holding 00000000KLRRRequestQueueMutex"));
  // The abandoned mutex is taken by the next put, which goes through.
  EXPECT_TRUE(PutRequest(client, 18, 1, Pattern(100, 1)));
}

}  // namespace
}  // namespace wardex
