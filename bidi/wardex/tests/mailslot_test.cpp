/*
 * Tests the mailslot transport from both of its ends: the codec and the name check directly, and a
 * running MailslotConnect through real messages. The fixture writes pieces into the agent's slot,
 * where the transport's read thread picks them up, and reads what the transport wrote from the
 * peer's slot. Since that thread works on its own, tests wait for an ACK, a trace line or a record
 * count before they check anything. Tests on time-outs keep the read thread from waking by itself
 * and pass the time to CheckTimeouts, so that each deadline can be met to the millisecond. Packets
 * are addressed to HOSA, the fixture's own machine name, which brings them back to the local peer
 * slot.
 */
#include <gtest/gtest.h>

#include "mailslot/computer_name.h"
#include "mailslot_fixture.h"
#include "platform/clock.h"
#include "platform/byte_order.h"

namespace wardex::testing {
namespace {

// A message is a header of 17 bytes, then the name, then the data, so this one has 17 + 4 + 3 = 24
// bytes. The decoder demands that exact length, and the encoder refuses a name of 256 characters
// or 0x8000 bytes of data.
TEST(SubPacketCodec, LengthMustBeExactlyHeaderNameAndData) {
  auto good = *EncodeSubPacket(Piece(0x11223344, 1, 3, "HOSB", Bytes("xyz")));
  ASSERT_EQ(good.size(), 17u + 4 + 3);
  // The packet id sits at offset 2, low byte first.
  EXPECT_EQ(platform::load_le32(good.data() + 2), 0x11223344u);
  auto decoded = DecodeSubPacket(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->computer, "HOSB");
  EXPECT_EQ(decoded->data, Bytes("xyz"));
  auto longer = good;
  longer.push_back(0);
  auto shorter = good;
  shorter.pop_back();
  EXPECT_FALSE(DecodeSubPacket(longer)) << "a byte too many";
  EXPECT_FALSE(DecodeSubPacket(shorter)) << "a byte too few";
  // 16 bytes are one short of the header, so the decoder must refuse before it reads the lengths
  // as if the header were complete.
  EXPECT_FALSE(DecodeSubPacket(std::span<const std::uint8_t>(good.data(), 16)));
  EXPECT_FALSE(EncodeSubPacket(Piece(1, 0, 1, std::string(256, 'A'), {})));
  EXPECT_FALSE(EncodeSubPacket(Piece(1, 0, 1, "A", std::vector<std::uint8_t>(0x8000))));
}

// The limits are met from both sides: 15 characters pass and 16 do not. Path separators, dots, a
// line break and the DEL character are refused wherever they stand.
TEST(ComputerNames, OnlyPlainNamesOfOneToFifteenCharacters) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"HOSB", true},       {"A", true},         {"ABCDEFGHIJKLMNO", true}, {"", false},
               {"ABCDEFGHIJKLMNOP", false}, {"A\\B", false}, {"A/B", false},         {"A.B", false},
               {"..", false},        {"A\nB", false},     {"A\x7f", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAcceptableComputerName(c.name), c.accepted) << c.name;
}

class MailslotConnectTest : public MailslotFixture {};

TEST_F(MailslotConnectTest, PacketsAreCutAtTheLargestMessage) {
  SetParameter("MailslotMaxLen", 400);
  Start();
  const struct {
    std::size_t length;
    // With messages of at most 400 bytes, 17 go to the header and 4 to the name HOSA, which leaves
    // 379 for data. So 380 bytes become 379 + 1, and 1000 become 379 + 379 + 242.
    std::vector<std::size_t> pieces;
  } cases[] = {{1, {1}}, {379, {379}}, {380, {379, 1}}, {1000, {379, 379, 242}}};
  for (const auto& c : cases) {
    // The history would otherwise still hold the previous case's pieces, and the exact count below
    // would fail.
    written_.clear();
    std::vector<std::uint8_t> data(c.length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    DWORD id = 0;
    ASSERT_TRUE(connect_->Send(data, "HOSA", id));
    ASSERT_TRUE(WaitForPeer(kSubPacketData, c.pieces.size()));
    auto pieces = PeerPackets(kSubPacketData);
    // The wait above ends as soon as enough pieces are there; this catches a piece too many.
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.length;
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].data.size(), c.pieces[i]);
      EXPECT_EQ(pieces[i].index, i);
      EXPECT_EQ(pieces[i].count, c.pieces.size());
      EXPECT_EQ(pieces[i].packet_id, id);
      EXPECT_EQ(pieces[i].computer, "HOSA");
      joined.insert(joined.end(), pieces[i].data.begin(), pieces[i].data.end());
    }
    EXPECT_EQ(joined, data);
    for (const auto& message : PeerMessages()) EXPECT_LE(message.size(), 400u);
  }
}

TEST_F(MailslotConnectTest, PiecesOutOfOrderAreAssembledAndAcknowledgedOnceWhenComplete) {
  Start();
  Inject(Piece(0x77, 2, 3, "HOSA", Bytes("C")));
  Inject(Piece(0x77, 0, 3, "HOSA", Bytes("AA")));
  // Both pieces must have been read before the absence of an ACK means anything, and the trace is
  // what shows that they were.
  ASSERT_TRUE(WaitFor([&] { return CountOf(ReadTraceLog(), "ReadFile succeed.") >= 2; }));
  EXPECT_TRUE(PeerPackets(kSubPacketAck).empty()) << "no ACK before the last piece";
  std::vector<ReceivedPacket> received;
  EXPECT_FALSE(connect_->TakeReceived(received));
  // The missing middle piece arrives last. The three pieces differ in length, so placing them by
  // arrival or at a fixed stride would not give AABBBC.
  Inject(Piece(0x77, 1, 3, "HOSA", Bytes("BBB")));
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 1));
  auto acks = PeerPackets(kSubPacketAck);
  EXPECT_EQ(acks[0].packet_id, 0x77u);
  EXPECT_EQ(acks[0].computer, "HOSA") << "the ACK names its receiver";
  EXPECT_EQ(acks[0].count, 0u);
  // Seeing the ACK does not prove that the packet can already be taken, so the test keeps asking.
  ASSERT_TRUE(WaitFor([&] { return connect_->TakeReceived(received) == TRUE; }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].computer, "HOSA");
  EXPECT_EQ(received[0].data, Bytes("AABBBC"));
  std::vector<ReceivedPacket> again;
  EXPECT_FALSE(connect_->TakeReceived(again)) << "a packet is handed over once";
}

TEST_F(MailslotConnectTest, PacketsTakenTogetherComeInTheOrderOfTheirFirstPieces) {
  Start();
  Inject(Piece(0x31, 0, 2, "HOSA", Bytes("first-")));
  Inject(Piece(0x32, 0, 1, "HOSA", Bytes("second")));
  // This ACK can only be for 0x32, as 0x31 still lacks a piece. Waiting for it fixes the order of
  // completion as 0x32 before 0x31.
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 1));
  Inject(Piece(0x31, 1, 2, "HOSA", Bytes("done")));
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 2));
  std::vector<ReceivedPacket> received;
  // Nothing is taken before both ACKs are seen, since an earlier take could hand over 0x32 alone
  // and hide the order. The vector is kept across calls because TakeReceived adds to it.
  ASSERT_TRUE(WaitFor([&] {
    connect_->TakeReceived(received);
    return received.size() >= 2;
  }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].data, Bytes("first-done")) << "begun first, though completed last";
  EXPECT_EQ(received[1].data, Bytes("second"));
}

TEST_F(MailslotConnectTest, DuplicatesAreStoredOnceAndARepeatAfterCompletionIsAcknowledgedAgain) {
  Start();
  Inject(Piece(0x99, 0, 2, "HOSA", Bytes("one")));
  Inject(Piece(0x99, 0, 2, "HOSA", Bytes("XXX")));
  // The trace writes packet ids in hexadecimal, so 0x99 appears as 99. The wait makes sure that
  // the second copy was handled while the packet was still incomplete.
  ASSERT_TRUE(WaitFor([&] { return ReadTraceLog().find("Duplicated SubPacket received. PID=99.") != std::string::npos; }));
  Inject(Piece(0x99, 1, 2, "HOSA", Bytes("two")));
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 1));
  std::vector<ReceivedPacket> received;
  ASSERT_TRUE(WaitFor([&] { return connect_->TakeReceived(received) == TRUE; }));
  EXPECT_EQ(received[0].data, Bytes("onetwo")) << "the first copy is kept";
  // The sender repeats the packet when our ACK was lost: it must hear it again,
  // while the owner does not get the packet twice.
  Inject(Piece(0x99, 1, 2, "HOSA", Bytes("two")));
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 2));
  EXPECT_EQ(PeerPackets(kSubPacketAck).size(), 2u);
  std::vector<ReceivedPacket> again;
  EXPECT_FALSE(connect_->TakeReceived(again));
}

TEST_F(MailslotConnectTest, TwoSendersWithTheSamePacketIdStayApart) {
  Start();
  Inject(Piece(5, 0, 2, "HOSB", Bytes("b0")));
  Inject(Piece(5, 0, 2, "HOSC", Bytes("c0")));
  // The lower-case name must find the record begun by HOSB, and the packet is reported under the
  // spelling of its first piece. If records were kept by id alone, the pieces of both senders
  // would land in one packet.
  Inject(Piece(5, 1, 2, "hosb", Bytes("b1")));
  Inject(Piece(5, 1, 2, "HOSC", Bytes("c1")));
  std::vector<ReceivedPacket> received;
  ASSERT_TRUE(WaitFor([&] {
    connect_->TakeReceived(received);
    return received.size() == 2;
  }));
  EXPECT_EQ(received[0].computer, "HOSB");
  EXPECT_EQ(received[0].data, Bytes("b0b1"));
  EXPECT_EQ(received[1].computer, "HOSC");
  EXPECT_EQ(received[1].data, Bytes("c0c1"));
}

// Each message goes in twice: straight into ProcessRead, to see that it does not answer kStop, and
// through the mailslot, to see that the read thread survives it.
TEST_F(MailslotConnectTest, MalformedAndForeignMessagesChangeNothing) {
  Start();
  auto wrong_length = *EncodeSubPacket(Piece(1, 0, 1, "HOSA", Bytes("x")));
  wrong_length.push_back(0);
  SubPacket foreign_stop;
  foreign_stop.kind = kSubPacketStop;
  // The stop message carries an id of 0 here. A transport that obeyed any stop message would let
  // every writer to its slot end its read thread.
  foreign_stop.packet_id = 0;
  SubPacket odd_kind = Piece(2, 0, 1, "HOSA", Bytes("x"));
  odd_kind.kind = 7;
  const struct {
    const char* what;
    std::vector<std::uint8_t> message;
  } cases[] = {
      {"a length other than 17 + n + m", wrong_length},
      {"count 0", *EncodeSubPacket(Piece(3, 0, 0, "HOSA", Bytes("x")))},
      {"index not below count", *EncodeSubPacket(Piece(4, 2, 2, "HOSA", Bytes("x")))},
      {"a count over 1024", *EncodeSubPacket(Piece(5, 0, 1025, "HOSA", Bytes("x")))},
      {"a stop from anyone else", *EncodeSubPacket(foreign_stop)},
      {"an unknown kind", *EncodeSubPacket(odd_kind)},
      {"a name with a backslash", *EncodeSubPacket(Piece(6, 0, 1, "A\\B", Bytes("x")))},
      {"a name with a dot", *EncodeSubPacket(Piece(7, 0, 1, "..", Bytes("x")))},
      {"an empty name", *EncodeSubPacket(Piece(8, 0, 1, "", Bytes("x")))},
      {"a name of 16 characters", *EncodeSubPacket(Piece(9, 0, 1, "ABCDEFGHIJKLMNOP", Bytes("x")))},
  };
  for (const auto& c : cases) {
    EXPECT_NE(connect_->ProcessRead(c.message.data(), static_cast<DWORD>(c.message.size())), MailslotConnect::kStop)
        << c.what;
    WriteMessage(kAgentSlot, c.message);
  }
  // A good packet after them still arrives: the read thread is alive.
  Inject(Piece(10, 0, 1, "HOSA", Bytes("alive")));
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 1));
  EXPECT_EQ(PeerPackets(kSubPacketAck).size(), 1u) << "only the good packet is acknowledged";
  // The one record belongs to the good packet, so none of the refused messages left a record
  // behind.
  EXPECT_EQ(connect_->ReceiveRecordCount(), 1u);
}

TEST_F(MailslotConnectTest, UnknownAcksAreTracedAndAMatchingOneCompletesTheSend) {
  Start();
  SubPacket ack;
  ack.kind = kSubPacketAck;
  ack.packet_id = 0xABC;
  ack.computer = "HOSA";
  // No send is pending yet, so the trace names the empty list. The same ACK sent again after Send
  // takes the other path, where the list has an entry but no match.
  Inject(ack);
  ASSERT_TRUE(WaitFor([&] {
    return ReadTraceLog().find("Unknown ACK is received. ( Send List is Empty. ) PID=abc.") != std::string::npos;
  }));
  DWORD id = 0;
  ASSERT_TRUE(connect_->Send(Bytes("hello"), "HOSA", id));
  Inject(ack);
  ASSERT_TRUE(WaitFor([&] { return ReadTraceLog().find("Unknown ACK is received. PID=abc.") != std::string::npos; }));
  // The baseline is taken after both unknown ACKs were traced, so that the comparison below covers
  // just the matching one.
  const std::size_t unknown_before = CountOf(ReadTraceLog(), "Unknown ACK");
  ack.packet_id = id;
  Inject(ack);
  std::vector<SendResult> results;
  ASSERT_TRUE(WaitFor([&] { return connect_->TakeSendResults(results) == TRUE; }));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].packet_id, id);
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(CountOf(ReadTraceLog(), "Unknown ACK"), unknown_before) << "a matching ACK traces nothing";
  EXPECT_EQ(connect_->PendingSendCount(), 0u);
}

// A send that fails at once returns FALSE and leaves no pending entry, so neither a retry nor a
// later result follows from it.
TEST_F(MailslotConnectTest, SendRefusesAnEmptyComputerName) {
  Start();
  DWORD id = 0;
  EXPECT_FALSE(connect_->Send(Bytes("x"), "", id));
  EXPECT_NE(ReadTraceLog().find("MailslotConnect::Send : Bad TargetCName."), std::string::npos);
  EXPECT_FALSE(connect_->Send(Bytes("x"), "NOSUCHHOST", id)) << "a first transmission that fails";
  EXPECT_EQ(connect_->PendingSendCount(), 0u);
}

// The read thread waits forever here, so the test alone decides when the
// time-outs are checked, on a clock about to wrap.
class MailslotTimeoutTest : public MailslotFixture {
 protected:
  void SetUp() override {
    MailslotFixture::SetUp();
    // Set before Start, so that the transport is built with the endless wait already in the
    // registry.
    SetParameter("MailslotReadTimeout", MAILSLOT_WAIT_FOREVER);
    Start();
  }
  // As a member of the test it exists before SetUp starts the transport. It begins 10000 ms below
  // the largest tick value, so start + 14999 has wrapped round to 4998, and ages come out right
  // only as unsigned differences.
  platform::VirtualClock clock_{0xFFFFFFFFull - 10000};
};

TEST_F(MailslotTimeoutTest, WithoutAnAckThePacketIsWrittenThreeTimesThenFails) {
  DWORD id = 0;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(connect_->Send(Bytes("ping"), "HOSA", id));
  const struct {
    DWORD at;
    std::size_t copies;
    // Copies go out at 0, 7500 and 15000 ms, and the failure is reported one more interval later,
    // at 22500. Each deadline is also checked one millisecond early, where nothing may change yet.
    bool finished;
  } steps[] = {{7499, 1, false}, {7500, 2, false}, {14999, 2, false},
               {15000, 3, false}, {22499, 3, false}, {22500, 3, true}};
  for (const auto& step : steps) {
    connect_->CheckTimeouts(start + step.at);
    EXPECT_EQ(PeerPackets(kSubPacketData).size(), step.copies) << "at " << step.at;
    std::vector<SendResult> results;
    // TakeSendResults has to stay FALSE through the repeats: the owner hears of the packet once,
    // when it is given up.
    EXPECT_EQ(connect_->TakeSendResults(results), step.finished ? TRUE : FALSE) << "at " << step.at;
    if (step.finished) {
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].packet_id, id);
      EXPECT_FALSE(results[0].success);
    }
  }
  EXPECT_NE(ReadTraceLog().find("Ack timeout occured."), std::string::npos);
}

TEST_F(MailslotTimeoutTest, DeliveredAndIncompletePacketsAgeOutAfterTheReadDataTimeout) {
  const DWORD start = GetTickCount();
  Inject(Piece(1, 0, 1, "HOSB", Bytes("whole")));
  Inject(Piece(2, 0, 2, "HOSB", Bytes("half")));
  Inject(Piece(3, 0, 1, "HOSB", Bytes("untaken")));
  ASSERT_TRUE(WaitFor([&] { return connect_->ReceiveRecordCount() == 3; }));
  std::vector<ReceivedPacket> received;
  // Packets 1 and 3 are complete and both are handed over here. Their records stay, because they
  // are what lets a repeat be recognised; packet 2 stays as incomplete.
  ASSERT_TRUE(connect_->TakeReceived(received));
  ASSERT_EQ(received.size(), 2u);
  Inject(Piece(4, 0, 1, "HOSB", Bytes("late")));  // complete but not yet taken
  ASSERT_TRUE(WaitFor([&] { return connect_->ReceiveRecordCount() == 4; }));
  connect_->CheckTimeouts(start + 120000);
  EXPECT_EQ(connect_->ReceiveRecordCount(), 4u) << "not older than the time-out yet";
  // The limit is 120000 ms and a record must be older than that, so one more millisecond removes
  // packets 1, 2 and 3. Packet 4 survives, since dropping it would lose data already received in
  // full.
  connect_->CheckTimeouts(start + 120001);
  EXPECT_EQ(connect_->ReceiveRecordCount(), 1u) << "only the packet the owner has not taken stays";
  // A delivered packet that is forgotten would be taken as new if repeated.
  Inject(Piece(1, 0, 1, "HOSB", Bytes("whole")));
  // The count rising from 1 to 2 shows that the repeat opened a new record.
  ASSERT_TRUE(WaitFor([&] { return connect_->ReceiveRecordCount() == 2; }));
}

TEST_F(MailslotTimeoutTest, IncompletePacketsAreCappedPerSenderOldestFirst) {
  // Sends three more unfinished packets than one sender may have. The single one from HOSC must
  // not push out another of HOSA's, so the expected count is the cap plus 1.
  for (DWORD id = 1; id <= kIncompletePacketsPerSender + 3; ++id) Inject(Piece(id, 0, 2, "HOSA", Bytes("p")));
  Inject(Piece(500, 0, 2, "HOSC", Bytes("p")));
  ASSERT_TRUE(WaitFor([&] { return CountOf(ReadTraceLog(), "ReadFile succeed.") >= kIncompletePacketsPerSender + 4; }));
  EXPECT_EQ(connect_->ReceiveRecordCount(), kIncompletePacketsPerSender + 1);
  // The oldest three went: completing one of them starts a fresh record, no packet.
  Inject(Piece(1, 1, 2, "HOSA", Bytes("q")));
  // Sent after the piece for packet 1, so once this packet's ACK has arrived, an ACK for packet 1
  // would have been seen as well.
  Inject(Piece(kIncompletePacketsPerSender + 3, 1, 2, "HOSA", Bytes("q")));
  ASSERT_TRUE(WaitForPeer(kSubPacketAck, 1));
  auto acks = PeerPackets(kSubPacketAck);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].packet_id, kIncompletePacketsPerSender + 3);
}

TEST_F(MailslotTimeoutTest, APacketOverTheLimitIsRefused) {
  // Rounding down and adding 2 puts the sum of the pieces more than one full piece over the limit.
  // With a limit of 10 and pieces of 4, for example, it gives 4 pieces and 16 bytes.
  const DWORD count = static_cast<DWORD>(kLargestReceivedPacket / kLargestSubPacketData) + 2;
  std::vector<std::uint8_t> big(kLargestSubPacketData, 0x5A);
  for (DWORD i = 0; i < count; ++i) Inject(Piece(42, i, count, "HOSA", big));
  ASSERT_TRUE(WaitFor([&] { return CountOf(ReadTraceLog(), "ReadFile succeed.") >= count; }));
  std::vector<ReceivedPacket> received;
  EXPECT_FALSE(connect_->TakeReceived(received));
  EXPECT_TRUE(PeerPackets(kSubPacketAck).empty());
  // Either 0 or 1 is accepted, since the pieces that follow the refusal may or may not leave a
  // record.
  EXPECT_LE(connect_->ReceiveRecordCount(), 1u);
}

// With an endless read time-out the thread cannot notice the end by waking up on its own, so only
// a message in its slot can bring the destructor to a quick finish.
TEST_F(MailslotConnectTest, DestructionEndsTheReadThreadWithItsOwnStopMessage) {
  SetParameter("MailslotReadTimeout", MAILSLOT_WAIT_FOREVER);
  Start();
  const auto started = std::chrono::steady_clock::now();
  connect_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // A mailslot name can be created again only after its last server handle is closed, so success
  // here proves that the transport let go of it.
  HANDLE again = CreateMailslotA(MailslotPath("", kAgentSlot).c_str(), 0, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the mailslot is closed";
  CloseHandle(again);
}

}  // namespace
}  // namespace wardex::testing
