/*
 * Checks the payload formats on their own and then drives a whole agent through requests, router
 * answers and acknowledgements. AgentCoreTest starts the router with a script of its own in each
 * test, while AgentPairTest keeps it silent and hands QueueEntry answers straight to
 * ProcessAnKlrrReply, keyed by a record's KlrrPID, so that the test decides their order. The agent
 * is stepped by the tests, directly or through the fixture's helpers. Short sleeps before a check
 * for absence give an unwanted reply time to show up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_fixture.h"
#include "core/router_data.h"
#include "platform/byte_order.h"
#include "platform/path_mapping.h"
#include "queue/common_memory.h"
#include "queue/data_buffer_area.h"
#include "queue/data_chain.h"

namespace wardex::testing {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}

TEST(AgentPayloadCodec, ReadsWhatItWritesAndDropsShortPayloads) {
  AgentPayload payload{7, "prn1", 33, -4, Bytes("abc")};
  auto bytes = *EncodeAgentPayload(payload);
  // 15 fixed bytes, 4 for "prn1" and 3 for "abc" make 22.
  ASSERT_EQ(bytes.size(), 15u + 4 + 3);
  auto back = DecodeAgentPayload(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, 7u);
  EXPECT_EQ(back->target, "prn1");
  EXPECT_EQ(back->param, -4);
  EXPECT_EQ(back->data, Bytes("abc"));
  bytes.pop_back();
  EXPECT_FALSE(DecodeAgentPayload(bytes)) << "declared data longer than the bytes";
  EXPECT_FALSE(EncodeAgentPayload(AgentPayload{1, std::string(256, 'x'), 0, 0, {}}));
}

TEST(RouterDataLayout, TargetAloneOrWithTheClientsDataForCommand33) {
  // In the expected hex, 03 is the target's length and 414243 is "ABC". For command 33 there
  // follow 0200, the data length 2 with its low byte first, and 7879 for "xy".
  const struct {
    DWORD command;
    const char* expected;
  } cases[] = {{18, "03414243"}, {33, "0341424302007879"}, {162, "03414243"}, {5, "03414243"}};
  for (const auto& c : cases)
    EXPECT_EQ(Hex(*BuildRouterData(c.command, "ABC", Bytes("xy"))), c.expected) << c.command;
  // The target's length has one byte, so 255 characters is the longest that fits.
  EXPECT_FALSE(BuildRouterData(18, std::string(256, 'T'), {}));
  EXPECT_TRUE(BuildRouterData(18, std::string(255, 'T'), {}));
}

class AgentCoreTest : public AgentFixture {};

TEST_F(AgentCoreTest, RequestsReachTheRouterWithTheirTargetAndRepliesComeBack) {
  StartAgent("[Command18]\nReturn=-5\nData=0a0b\n[Default]\nReturn=9\nData=0c\n");
  const std::string target = "UFName:Desk Printer";
  // "prn1" sits on LPT2:, so its target takes the "UFName:" form: 7 + 12 = 19 characters, hence
  // the leading 13 in hex. "office" keeps its port name of 11 characters, hence 0b. Of the two
  // requests with "abc", the one with command 33 passes it on to the router.
  const struct {
    DWORD id;
    const char* share;
    DWORD command;
    const char* data;
    std::string router_data;
    std::int32_t param;
    const char* reply_data;
  } cases[] = {
      {11, "prn1", 18, "", "13" + Hex(Bytes(target)), -5, "0a0b"},
      {12, "PRN1", 33, "abc", "13" + Hex(Bytes(target)) + "0300616263", 9, "0c"},
      {13, "prn1", 5, "abc", "13" + Hex(Bytes(target)), 9, "0c"},
      {14, "office", 18, "", "0b" + Hex(Bytes("IP_10.0.0.5")), -5, "0a0b"},
  };
  std::size_t replies = 0;
  for (const auto& c : cases) {
    Request(c.id, c.share, c.command, Bytes(c.data), 3);
    ASSERT_TRUE(WaitForReplies(++replies)) << c.id;
    auto reply = Replies().back();
    EXPECT_EQ(reply.second.id, c.id);
    EXPECT_EQ(reply.second.command, c.command);
    EXPECT_EQ(reply.second.param, c.param);
    EXPECT_EQ(reply.second.target, "");
    EXPECT_EQ(Hex(reply.second.data), c.reply_data);
    // The record must still be there to supply the cookie, so the log is checked before the reply
    // is acknowledged.
    EXPECT_NE(ReadRouterLog("requests.log").find("command=" + std::to_string(c.command) + " channel=3 cookie=" +
                                                 std::to_string(agent_->Records().back().KlrrPID)),
              std::string::npos);
    EXPECT_NE(ReadRouterLog("requests.log").find("data=" + c.router_data), std::string::npos) << c.id;
    Acknowledge(reply.first);
    ASSERT_TRUE(WaitFor([&] {
      agent_->Step();
      return agent_->Records().empty();
    })) << "the record goes with its ACK";
  }
}

TEST_F(AgentCoreTest, UnknownSharesAndShortPayloadsLeaveNothingBehind) {
  StartAgent();
  Request(1, "nosuchshare", 18);
  auto payload = *EncodeAgentPayload(AgentPayload{2, "prn1", 18, 0, Bytes("abcd")});
  // Without its last byte the payload declares four data bytes and holds three, so it cannot be
  // decoded.
  payload.resize(payload.size() - 1);
  MailRaw(payload);
  EXPECT_TRUE(agent_->Records().empty());
  Sleep(200);
  agent_->Step();
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(ReadRouterLog("requests.log").find("command=18"), std::string::npos);
  // The requester handles of the dropped requests were given back: a new
  // request gets a handle after them all the same, and it is the only one.
  Request(3, "prn1", 18);
  ASSERT_EQ(agent_->Records().size(), 1u);
}

// The router stays silent; the test answers in the order it likes.
class AgentPairTest : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    StartAgent("[Default]\nSilent=1\n");
  }
  // Builds the router's answer to the request whose KlrrPID is cookie. Data goes into the agent's
  // shared area only when there is some; an entry without data leaves the area untouched.
  QueueEntry Answer(DWORD cookie, std::int32_t value, const std::vector<std::uint8_t>& data = {},
                    DWORD kind = kKindRequestReply) {
    QueueEntry entry;
    entry.kind = kind;
    entry.value = value;
    entry.cookie = cookie;
    if (!data.empty()) QueueEntry::SetData(entry, data.data(), static_cast<DWORD>(data.size()), agent_->router().area());
    return entry;
  }
  // Stricter than finding no chain: each byte of the 200 blocks must be zero, so freed blocks have
  // to be wiped as well.
  bool AreaIsFree() {
    CommonMemory area(200 * kBlockSize, kDataBufferAreaName);
    CommonMemory::Locked locked(area);
    for (auto b : locked.bytes())
      if (b) return false;
    return true;
  }
};

TEST_F(AgentPairTest, ANewerAnswerFirstDropsTheOlderRequestAndItsLateReply) {
  Request(21, "prn1", 5);
  Request(22, "prn1", 5);
  auto records = agent_->Records();
  ASSERT_EQ(records.size(), 2u);
  const DWORD first = records[0].KlrrPID, second = records[1].KlrrPID;
  // Both requests have the same client, target and command, so answering 22 first makes 21
  // obsolete and its record goes.
  QueueEntry answer = Answer(second, 1);
  agent_->ProcessAnKlrrReply(answer);
  ASSERT_TRUE(WaitForReplies(1));
  ASSERT_EQ(agent_->Records().size(), 1u);
  EXPECT_EQ(agent_->Records()[0].Status, kReplyMailing);
  EXPECT_EQ(Replies()[0].second.id, 22u);
  // Stored before the two area checks, so that they see it go from used to free; at 1024 bytes a
  // block, 3000 bytes take three blocks.
  QueueEntry late = Answer(first, 1, std::vector<std::uint8_t>(3000, 7));
  EXPECT_FALSE(AreaIsFree());
  agent_->ProcessAnKlrrReply(late);
  EXPECT_TRUE(AreaIsFree()) << "the late reply's blocks are freed";
  Sleep(100);
  EXPECT_EQ(Replies().size(), 1u) << "the late reply is not mailed";
}

TEST_F(AgentPairTest, ASecondReplyWaitsUntilTheFirstSendEnds) {
  Request(31, "prn1", 5);
  Request(32, "prn1", 5);
  Request(33, "office", 5);
  auto records = agent_->Records();
  QueueEntry a = Answer(records[0].KlrrPID, 1), b = Answer(records[1].KlrrPID, 2), c = Answer(records[2].KlrrPID, 3);
  // The second answer for "prn1" is held until the first one's packet is acknowledged, while the
  // one for "office" overtakes it: the client sees 31, 33, 32.
  agent_->ProcessAnKlrrReply(a);
  agent_->ProcessAnKlrrReply(b);
  agent_->ProcessAnKlrrReply(c);
  ASSERT_TRUE(WaitForReplies(2));
  Sleep(100);
  auto replies = Replies();
  ASSERT_EQ(replies.size(), 2u) << "another target's reply does not wait";
  EXPECT_EQ(replies[0].second.id, 31u);
  EXPECT_EQ(replies[1].second.id, 33u);
  EXPECT_EQ(agent_->Records()[1].Status, kReplyWaiting);
  Acknowledge(replies[0].first);
  ASSERT_TRUE(WaitForReplies(3));
  EXPECT_EQ(Replies()[2].second.id, 32u);
  EXPECT_EQ(Replies()[2].second.param, 2);
}

TEST_F(AgentPairTest, StatusRequestsAndOthersOfOnePairGoIndependently) {
  Request(41, "prn1", 18);
  Request(42, "prn1", 5);
  auto records = agent_->Records();
  ASSERT_EQ(records.size(), 2u);
  // Command 18 goes to list 1 and command 5 to list 2. Within one list the newer answer would drop
  // the older request, as with 21 and 22; across the lists both replies get through, with no
  // acknowledgement between them.
  EXPECT_EQ(records[0].list, 1);
  EXPECT_EQ(records[1].list, 2);
  QueueEntry second = Answer(records[1].KlrrPID, 0), first = Answer(records[0].KlrrPID, 0);
  agent_->ProcessAnKlrrReply(second);
  agent_->ProcessAnKlrrReply(first);
  ASSERT_TRUE(WaitForReplies(2)) << "neither deletes nor holds back the other";
}

TEST_F(AgentPairTest, NoticesAreTracedUnlessNegative) {
  Request(51, "prn1", 162, Bytes("kept"));
  const DWORD cookie = agent_->Records()[0].KlrrPID;
  // A notice with value 0 ends in the trace: its data is freed and the request stays. The later
  // one with -3 is mailed as the reply, under the request's own command 162.
  QueueEntry notice = Answer(cookie, 0, std::vector<std::uint8_t>(100, 1), kKindSendReply);
  agent_->ProcessAnKlrrReply(notice);
  EXPECT_NE(ReadTraceLog().find("QCMD_SENDREPLY is sent from KLRR. Quitting ProcessAnKlrrReply."), std::string::npos);
  EXPECT_TRUE(AreaIsFree());
  EXPECT_EQ(agent_->Records().size(), 1u);
  QueueEntry failed = Answer(cookie, -3, {}, kKindSendReply);
  agent_->ProcessAnKlrrReply(failed);
  ASSERT_TRUE(WaitForReplies(1));
  EXPECT_EQ(Replies()[0].second.param, -3);
  EXPECT_EQ(Replies()[0].second.command, 162u);
}

// Any process may write the reply queue: an answer to a pending request whose
// length or first block does not fit the 200-block data area is dropped and
// traced before anything is sized by it, and the request still takes a good
// answer after it.
TEST_F(AgentPairTest, AReplyWhoseDataDoesNotFitTheAreaIsDroppedBeforeUse) {
  // The area's blocks are numbered 0 to 199, so block 200 is the first one past it. The length
  // 0xFFFFFFF0 would also wrap if rounded up in 32 bits: adding 1023 gives 1007, less than one
  // block.
  const struct {
    DWORD length;
    std::int32_t first_block;
    const char* what;
  } cases[] = {
      {0xFFFFFFF0u, 0, "a length just under 4 GiB"},
      {200 * kBlockDataSize + 1, 0, "one byte more than the whole area holds"},
      {0x7FFFFFFFu, 5, "a length near 2 GiB"},
      {100, kNoDataBlock, "a chained length without a first block"},
      {100, 200, "a first block past the area"},
      {100, -7, "a negative first block"},
  };
  Request(71, "prn1", 5);
  const DWORD cookie = agent_->Records()[0].KlrrPID;
  for (const auto& c : cases) {
    // Made without data, so the false length and block are set by hand and the area stays zero for
    // the last check.
    QueueEntry entry = Answer(cookie, 4);
    entry.data_length = c.length;
    entry.first_block = c.first_block;
    agent_->ProcessAnKlrrReply(entry);
    char line[160];
    std::snprintf(line, sizeof line, "Reply data does not fit the data area (length=%u, block=%d). Reply is dropped.",
                  c.length, c.first_block);
    EXPECT_NE(ReadTraceLog().find(line), std::string::npos) << c.what;
    ASSERT_EQ(agent_->Records().size(), 1u) << c.what;
    EXPECT_EQ(agent_->Records()[0].Status, kWaitingForRouter) << c.what;
  }
  Sleep(100);
  agent_->Step();
  EXPECT_TRUE(Replies().empty()) << "no dropped answer is mailed";
  QueueEntry good = Answer(cookie, 4, std::vector<std::uint8_t>(100, 5));
  agent_->ProcessAnKlrrReply(good);
  ASSERT_TRUE(WaitForReplies(1));
  EXPECT_EQ(Replies()[0].second.data, std::vector<std::uint8_t>(100, 5));
  EXPECT_TRUE(AreaIsFree());
}

TEST_F(AgentPairTest, WaitingRequestsPerClientAreCappedOldestFirst) {
  // A router killed with requests pending answers none of them: the agent runs on.
  router_->Kill();
  // Odd ids send command 18 and even ids command 5, so the cap has to count both kinds together;
  // four requests more than the cap push out ids 1 to 4.
  for (DWORD id = 1; id <= kWaitingRequestsPerClient + 4; ++id) Request(id, "prn1", id % 2 ? 18 : 5);
  auto records = agent_->Records();
  EXPECT_EQ(records.size(), kWaitingRequestsPerClient);
  // The four oldest went, with their requester entries: their late answers find nothing.
  for (DWORD cookie = 1; cookie <= 4; ++cookie) {
    QueueEntry late = Answer(cookie, 0);
    agent_->ProcessAnKlrrReply(late);
  }
  Sleep(100);
  agent_->Step();
  EXPECT_TRUE(Replies().empty());
  // Handles count up from 1 in a new agent, so request 5 has KlrrPID 5 and is the oldest left.
  EXPECT_EQ(agent_->Records().front().KlrrPID, 5u);
}

TEST_F(AgentPairTest, ARequestWhoseDataCannotBeStoredIsDropped) {
  {
    CommonMemory area(200 * kBlockSize, kDataBufferAreaName);
    CommonMemory::Locked locked(area);
    auto bytes = locked.bytes();
    for (DWORD i = 0; i < 200; ++i) {
      // Each block becomes a whole chain of its own, with total 1, used 1 and no successor, so
      // that none counts as free.
      platform::store_le32(bytes.data() + i * kBlockSize, 1);
      platform::store_le32(bytes.data() + i * kBlockSize + kBlockUsedOffset, 1);
      platform::store_le32(bytes.data() + i * kBlockSize + kBlockNextOffset, static_cast<DWORD>(kLastBlock));
    }
  }
  Request(61, "prn1", 33, std::vector<std::uint8_t>(100, 9));
  EXPECT_TRUE(agent_->Records().empty());
  EXPECT_NE(ReadTraceLog().find("Wardex??.exe, SetQueueData failed."), std::string::npos);
  Sleep(200);
  EXPECT_EQ(ReadRouterLog("requests.log").find("command=33"), std::string::npos) << "nothing reached the router";
}

TEST_F(AgentCoreTest, TheDebugDumpListsTheRecordsAtEveryPoint) {
  {
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, TRUE);
    key.SetDword("Debug", 1);
  }
  std::filesystem::create_directories(*platform::HostPathFromWindowsPath("c:\\agentdbg", true));
  StartAgent("[Default]\nSilent=1\n");
  Request(0x51, "prn1", 18, {}, 2);
  std::ifstream in(*platform::HostPathFromWindowsPath("c:\\agentdbg\\WardexDebug.txt", false), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const DWORD cookie = agent_->Records()[0].KlrrPID;
  char line[128];
  // The numbers print in hexadecimal, so command 18 shows as 12. The 2 is the request's param,
  // listed as the channel, and the 1 is the status; the record stands under List1, where command
  // 18 belongs.
  std::snprintf(line, sizeof line, "\t\t%2x\t\t%4x\t\t%4x\t%8x\t%8x\t\t%2x\t%8x\n", 0, cookie, 18, 2, 0, 1, 0);
  EXPECT_EQ(text.str(),
            "PacketNo.\t\tKlrrPID\t\tCommand\t\tChannel\t\tReturnValue\t\tStatus\t\tMSPID\n"
            "[In: ProcessReceivePacket().]\nList1\nList2\n"
            "[Out: ProcessReceivePacket().]\nList1\n" +
                std::string(line) + "List2\n");
}

}  // namespace
}  // namespace wardex::testing
