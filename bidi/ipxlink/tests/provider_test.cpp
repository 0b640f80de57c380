// The provider module as the router loads it, on the in-process segment under
// a virtual clock: loading, the table, argument checks of the operations,
// discoveries through the table and the receive after a cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "provider/ipxlink.h"
#include "provider/printer_path.h"
#include "provider/result_text.h"
#include "provider_fixture.h"

namespace ipxlink {
namespace {

using provider_testing::ProviderOnSegmentTest;
using provider_testing::ProviderTest;

// Loading itself must fail: the setting is written first, so the library meets it while it
// initialises, before a caller could ask for the table.
TEST_F(ProviderTest, WithoutWindowsSocketsTheLibraryRefusesToLoad) {
  platform::WriteMachineSetting("winsock", "state", "off");
  // Emptied so that the count of exactly one box below belongs to this load alone.
  platform::ClearMessageBoxLog();
  EXPECT_EQ(LoadLibraryA("ipxlink.DLL"), nullptr);
  // Read straight after the failed load, because a later call may replace the thread's last error.
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  const auto boxes = platform::MessageBoxLog();
  // Fatal on a mismatch, since the next line indexes the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Windows Sockets"), std::string::npos);
}

// The same 3500 ms appear in the RIP and SAP tests as the time from Start to the ready event. The
// upper bound leaves 100 ms, so a load that waits for a further tick of 500 ms would fail here.
TEST_F(ProviderTest, TheTableComesAfterTheStartUpSweep) {
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  // This is also the length of the address compared byte by byte in the RIRO printer test.
  EXPECT_EQ(info->address_length, 14u);
  EXPECT_EQ(info->fixed_value, 5u);
  EXPECT_EQ(info->operation_count, 9u);
  // Not before the start-up sweep has run, and not much after: the test's
  // clock moves only while the loading thread waits.
  EXPECT_GE(load_time_, 3500u);
  EXPECT_LE(load_time_, 3600u);
}

// Each call has one thing wrong, or two where the order of the checks is the point. No device or
// discovery has been set up, so a call that passes its argument checks ends in an "unknown" code
// rather than in success.
TEST_F(ProviderTest, OperationsRefuseBadArguments) {
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  DeviceAddress address{};
  ProtocolEntry entries[8];
  EXPECT_EQ(info->get_connect_info(nullptr, &address, entries), PROV_RET_BAD_ARGUMENT);
  EXPECT_EQ(info->device_id_request(1, nullptr), PROV_RET_BAD_ARGUMENT);
  // A zeroed address is a valid argument that belongs to no known device, so the call gets past
  // the null check and fails in the look-up.
  EXPECT_EQ(info->device_id_request(1, &address), PROV_RET_UNKNOWN_DEVICE);
  EXPECT_EQ(info->status_request(1, &address, PROTOCOL_SNMP), PROV_RET_UNKNOWN_DEVICE);
  const std::uint8_t data[1] = {0};
  // The length is checked before the device: zero bytes to an unknown device give the argument
  // error, and one byte to the same device gives the unknown-device code.
  EXPECT_EQ(info->send(1, &address, PROTOCOL_SNMP, data, 0), PROV_RET_BAD_ARGUMENT);
  EXPECT_EQ(info->send(1, &address, PROTOCOL_SNMP, data, 1), PROV_RET_UNKNOWN_DEVICE);
  std::uint32_t id = 0;
  std::uint8_t buffer[16];
  // The length carries the buffer's capacity in and the needed size out; a negative capacity is
  // refused without waiting for a reply.
  int length = -1;
  EXPECT_EQ(info->receive(&id, buffer, &length), PROV_RET_BAD_ARGUMENT);

  // A real event, so that a refusal below can come only from the ID, the key or the type.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  struct Case {
    std::uint32_t id;
    const char* key;
    std::uint32_t type;
    int expected;
  };
  // ID 7 with key Local and type 1 is the accepted form, as later tests show. Each row departs
  // from it: another type, the reserved ID 0, a semicolon with nothing after it, or an unknown
  // switch name.
  const Case cases[] = {
      {7, "Local", 2, PROV_RET_BAD_DEVICE_TYPE},
      {0, "Local", 1, PROV_RET_UNKNOWN_DISCOVERY},
      {0, "Local;", 1, PROV_RET_UNKNOWN_DISCOVERY},  // the ID is checked before the key
      {7, "Local;", 1, PROV_RET_BAD_ARGUMENT},
      {7, "Colour=1", 1, PROV_RET_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info->start_discovery(c.id, c.key, c.type, &result_length, event), c.expected) << c.key;
  }
  EXPECT_EQ(info->start_discovery(7, nullptr, 1, &result_length, event), PROV_RET_BAD_ARGUMENT);
  int type = 0;
  char text[kDiscoveryResultSize];
  // ID 99 was never started, so both asking for a result and terminating report it as unknown.
  EXPECT_EQ(info->get_discovery_result(99, &type, text), PROV_RET_UNKNOWN_DISCOVERY);
  EXPECT_EQ(info->terminate_discovery(99), PROV_RET_UNKNOWN_DISCOVERY);
  CloseHandle(event);
}

TEST_F(ProviderTest, ADiscoveryWithNothingToFindEndsAndIsTerminatedOnce) {
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  // Every switch off and no SAP match: it finishes on its first turn.
  ASSERT_EQ(info->start_discovery(7, "SNMP=0;RIRO=0;Local", 1, &result_length, event), 0);
  // Room for the longest result text, 511 characters as ResultTextTest shows, and its terminator.
  EXPECT_EQ(result_length, 512);
  int type = 0;
  char text[kDiscoveryResultSize];
  int code = PROV_RET_NO_RESULT_YET;
  // Bounded so that a discovery which never ends fails the test instead of hanging it. The loop
  // stops at the first other code, which keeps that code for the check below.
  for (int round = 0; round < 100 && code == PROV_RET_NO_RESULT_YET; ++round) {
    Pump();
    code = info->get_discovery_result(7, &type, text);
    if (code == PROV_RET_NO_RESULT_YET) Sleep(1);
  }
  EXPECT_EQ(code, PROV_RET_DISCOVERY_DONE);
  // Done is handed out once. After it the answer is "no result yet" again, so a caller that polls
  // on past done would never see an end.
  EXPECT_EQ(info->get_discovery_result(7, &type, text), PROV_RET_NO_RESULT_YET);
  // A wait of zero only tests the state. The event is manual-reset, so the signal is still there
  // although nobody waited when it was set.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A second discovery under a running ID is refused; a good key on a taken ID too.
  EXPECT_EQ(info->start_discovery(7, "Local", 1, &result_length, event), PROV_RET_UNKNOWN_DISCOVERY);
  // A finished discovery keeps its ID until it is terminated; the first call frees it, and the
  // second finds nothing under that ID.
  EXPECT_EQ(info->terminate_discovery(7), 0);
  EXPECT_EQ(info->terminate_discovery(7), PROV_RET_UNKNOWN_DISCOVERY);
  CloseHandle(event);
}

TEST_F(ProviderTest, OperationsTraceTheirBeginAndEndExactly) {
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  ASSERT_EQ(info->start_discovery(7, "Local", 1, &result_length, event), 0);
  // A call with a null pointer is refused before anything is traced.
  EXPECT_EQ(info->start_discovery(8, nullptr, 1, &result_length, event), PROV_RET_BAD_ARGUMENT);
  EXPECT_EQ(info->get_connect_info(nullptr, nullptr, nullptr), PROV_RET_BAD_ARGUMENT);
  EXPECT_EQ(info->terminate_discovery(7), 0);
  CloseHandle(event);
  // Read after the last operation, so that the END lines of both successful calls are in it.
  const std::string log = TraceLog();
  // The strings run up to the line end, so an added argument or changed spacing fails the test,
  // not only a missing line.
  EXPECT_NE(log.find(" BEGIN KLPStartDiscovery( ID=7, Key=Local, DeviceType=1 )\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" END KLPStartDiscovery( ResultLen=512 ) = 0\n"), std::string::npos) << log;
  // ID 8 was used only in the refused start, so its absence shows that not even a BEGIN was
  // written for it.
  EXPECT_EQ(log.find("ID=8"), std::string::npos) << log;
  EXPECT_EQ(log.find("KLPGetConnectInfo"), std::string::npos) << log;
  EXPECT_NE(log.find(" BEGIN KLPTerminateDiscovery( ID=7 )\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" END KLPTerminateDiscovery() = 0\n"), std::string::npos) << log;
}

TEST_F(ProviderTest, ReceiveAfterACancelReturnsAtOnceUntilANewChannel) {
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->receive_cancel(), 0);
  std::uint32_t id = 99;
  std::uint8_t buffer[16];
  // A proper capacity, so that the result below comes from the cancel and not from the argument
  // check.
  int length = sizeof buffer;
  // A closed channel can bring nothing: no wait, however often it is asked.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(info->receive(&id, buffer, &length), PROV_RET_CANCELLED);
}

TEST(ResultTextTest, FieldsPortsAndTheCut) {
  DiscoveryResult result;
  result.ip_address = {192, 0, 2, 7};
  // Ten bytes, the network's four and the node's six, are printed as 20 hex digits without a
  // separator; the node then follows again as a field of its own.
  result.ipx_address = {0, 0, 0xC0, 0xDE, 2, 0, 0, 0, 0, 0x30};
  result.node = {2, 0, 0, 0, 0, 0x30};
  result.port_or_minus_one = 1;
  result.label = "[General]=x";
  EXPECT_EQ(DiscoveryResultText(result, false), "192.0.2.7;0000C0DE020000000030;020000000030;01");
  EXPECT_EQ(DiscoveryResultText(result, true), "192.0.2.7;0000C0DE020000000030;020000000030;01;[General]=x");
  // A missing IP address or port leaves its field empty but keeps the semicolons, so the later
  // fields hold their positions.
  result.ip_address = {};
  result.port_or_minus_one = -1;
  EXPECT_EQ(DiscoveryResultText(result, false), ";0000C0DE020000000030;020000000030;");
  // Uncut, the text would have 36 characters before the label and 2036 in all; the cut applies to
  // the whole text, not to the label alone.
  result.label = std::string(2000, 'x');
  EXPECT_EQ(DiscoveryResultText(result, true).size(), 511u);
}

}  // namespace
}  // namespace ipxlink

namespace ipxlink {
namespace {

using provider_testing::kRiroPrinter;

TEST_F(ProviderOnSegmentTest, RiroPrinterIsDiscoveredConnectedAndAskedForItsDeviceId) {
  AttachDevices(kRiroPrinter);
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  ASSERT_EQ(info->start_discovery(7, "Local", 1, &result_length, event), 0);
  std::vector<std::string> texts;
  int code = PROV_RET_NO_RESULT_YET;
  // The predicate drains the results at each turn: code 0 means that a text was taken, and any
  // code except "no result yet" ends the run. An error would end it too, which is why the code is
  // checked afterwards.
  ASSERT_TRUE(RunUntil(
      [&] {
        char text[kDiscoveryResultSize];
        int type = 0;
        while ((code = info->get_discovery_result(7, &type, text)) == 0) texts.push_back(text);
        return code != PROV_RET_NO_RESULT_YET;
      },
      10000));
  EXPECT_EQ(code, PROV_RET_DISCOVERY_DONE);
  EXPECT_EQ(texts, std::vector<std::string>{"192.0.2.7;0000C0DE020000000030;020000000030;"});
  EXPECT_EQ(info->terminate_discovery(7), 0);
  CloseHandle(event);

  // Found now: the table answers without a discovery.
  DeviceAddress address{};
  ProtocolEntry entries[8];
  // The return value is the number of protocol entries filled in. The path is in lower case, so
  // the look-up must not depend on its spelling.
  ASSERT_EQ(info->get_connect_info("\\\\\\quarn_ipx_printers\\0000C0DE020000000030", &address, entries), 1);
  EXPECT_EQ(entries[0].protocol_id, PROTOCOL_RIRO);
  EXPECT_EQ(entries[0].flags, 0x8007);
  // The first six bytes are the printer's node.
  const std::uint8_t expected_address[14] = {2, 0, 0, 0, 0, 0x30, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(address.bytes, expected_address, 14), 0);

  ASSERT_EQ(info->device_id_request(5, &address), 0);
  // The first request's reply has not been received yet, so a second one to the same device is
  // refused.
  EXPECT_EQ(info->device_id_request(5, &address), PROV_RET_BAD_ARGUMENT);  // pending
  std::uint32_t id = 0;
  std::uint8_t buffer[64];
  // Too small on purpose: the device ID has 22 bytes.
  int length = 4;
  std::atomic<int> received = 1;
  // The receive waits for the reply, while this thread has to keep the segment running, so it gets
  // a thread of its own. The starting value 1 marks it as still waiting; neither an error nor the
  // length 22 can be mistaken for it.
  std::thread receiver([&] { received = info->receive(&id, buffer, &length); });
  RunUntil([&] { return received != 1; }, 5000);
  // The other thread writes the length and the buffer, which are plain variables, so they are read
  // only after the join.
  receiver.join();
  const std::string device_id = "MDL:Model 7;MFG:QUARN;";
  ASSERT_EQ(received, PROV_RET_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, static_cast<int>(device_id.size()));
  length = sizeof buffer;
  // A buffer that is too small does not use the reply up: the needed size comes back in the
  // length, and the same reply is delivered here.
  ASSERT_EQ(info->receive(&id, buffer, &length), static_cast<int>(device_id.size()));
  // The ID given to the request comes back with its reply, which lets a caller match the two.
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), device_id.size()), device_id);
}

}  // namespace
}  // namespace ipxlink

namespace ipxlink {
namespace {

TEST(PrinterPathTest, IpxPathsAndWhatIsLeftToQueues) {
  struct Case {
    const char* path;
    bool ipx;
    long port;
  };
  // The host name and the hex digits match in either case, and the address must have exactly 20
  // digits. A port is hex after a colon: 1A gives 26, and in 1Azz the reading stops at the first
  // z. A colon without a hex digit makes the whole path not IPX, while no colon at all gives port
  // -1.
  const Case cases[] = {
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030", true, -1},
      {"\\\\\\quarn_ipx_printers\\0000c0de020000000030", true, -1},
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030:1A", true, 0x1A},
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030:1Azz", true, 0x1A},
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE02000000003", false, 0},    // 19 digits
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE0200000000300", false, 0},  // 21 digits
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030:G", false, 0},
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030:", false, 0},
      {"\\\\SERVER\\QUEUE", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    IpxPrinterPath parsed;
    EXPECT_EQ(ParsePrinterPath(c.path, &parsed), c.ipx) << c.path;
    // The port in a refused row is only a filler and is not compared.
    if (c.ipx) {
      EXPECT_EQ(parsed.port, c.port) << c.path;
      EXPECT_EQ(parsed.address[3], 0xDE);
      EXPECT_EQ(parsed.address[9], 0x30);
    }
  }
}

}  // namespace
}  // namespace ipxlink
