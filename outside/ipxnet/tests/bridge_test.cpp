// A device's SNMP relay with Debian's snmpd behind it: a request from a
// platform IPX socket to (node, 0x900F) comes back from (node, 0x900F),
// byte for byte what snmpd answers over plain UDP; and in a namespace of
// its own, snmpd's ipAdEntAddr rows are exactly the addresses it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/winsock/winsock.h"
#include "snmp_agent.h"

namespace {

using platform::testing::BackgroundProgram;

constexpr std::uint8_t kDeviceNode[6] = {2, 0, 0, 0, 0, 0x10};

// A hub, snmpd and a device station relaying to it, and this root's station on the hub.
class Bridge {
 public:
  // The order of the steps matters: the devices script names the hub's ready file and the agent's
  // port, so both must exist before the script is written and the devices process starts.
  explicit Bridge(const std::filesystem::path& folder) : folder_(folder) {
    const auto ipxnet = platform::testing::ToolBuildPath("ipxnet");
    hub_ = std::make_unique<BackgroundProgram>(
        ipxnet, std::vector<std::string>{"hub", "--network", "0000C0DE", "--ready", (folder / "hub.ready").string()},
        folder / "hub.out");
    EXPECT_TRUE(platform::testing::WaitForFile(folder / "hub.ready"));
    std::string error;
    snmpagent::AgentConfig config{INKHOST_SNMP_COMMUNITY, "TEST-PRINTER", {}};
    std::filesystem::create_directories(folder / "snmpd");
    agent_ = snmpagent::SnmpAgent::Start(folder / "snmpd", config, error);
    EXPECT_TRUE(agent_) << error;
    // Without an agent there is no port to relay to. The devices process is then not started, and
    // callers have to check agent() before they go on.
    if (!agent_) return;
    std::ofstream(folder / "devices.script") << "station " << (folder / "hub.ready").string() << " 020000000010\n"
                                             << "snmp = " << agent_->port() << "\n";
    devices_ = std::make_unique<BackgroundProgram>(
        ipxnet,
        std::vector<std::string>{"devices", (folder / "devices.script").string(), "--ready",
                                 (folder / "devices.ready").string()},
        folder / "devices.out");
    EXPECT_TRUE(platform::testing::WaitForFile(folder / "devices.ready")) << devices_->Output();
    // Both users of this class open their SnmpSocket after the Bridge, when the node and the
    // segment of this root's station are already set.
    platform::WriteMachineSetting("ipx", "node", "020000000002");
    platform::WriteMachineSetting("ipx", "segment", (folder / "hub.ready").string());
  }
  const snmpagent::SnmpAgent* agent() const { return agent_.get(); }

 private:
  std::filesystem::path folder_;
  // Members are destroyed in reverse order, so the devices process goes first, then the agent it
  // relays to, and the hub last.
  std::unique_ptr<BackgroundProgram> hub_;
  std::unique_ptr<snmpagent::SnmpAgent> agent_;
  std::unique_ptr<BackgroundProgram> devices_;
};

// An IPX socket with packet type 4 that never blocks.
class SnmpSocket {
 public:
  SnmpSocket() {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    socket_ = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    // The socket number stays zero, which leaves the choice of a free one to Winsock; the answer
    // comes back to that number.
    SOCKADDR_IPX local{};
    local.sa_family = AF_IPX;
    bind(socket_, reinterpret_cast<SOCKADDR*>(&local), sizeof local);
    const int type = 4;
    setsockopt(socket_, NSPROTO_IPX, IPX_PTYPE, reinterpret_cast<const char*>(&type), sizeof type);
    // WSAAsyncSelect makes a socket non-blocking whatever its event mask is. With no window and no
    // events nothing is posted, and Exchange polls instead.
    WSAAsyncSelect(socket_, nullptr, 0, 0);
  }
  ~SnmpSocket() {
    closesocket(socket_);
    WSACleanup();
  }
  // The answer and where it came from, within 3 s (really).
  std::optional<std::vector<std::uint8_t>> Exchange(const std::vector<std::uint8_t>& request, SOCKADDR_IPX& from) {
    SOCKADDR_IPX to{};
    to.sa_family = AF_IPX;
    std::memcpy(to.sa_nodenum, kDeviceNode, 6);
    // Socket numbers travel high byte first. Writing the two bytes singly gives 90 0F on the wire
    // whatever the host's byte order. The network number stays zero, meaning the local segment.
    reinterpret_cast<std::uint8_t*>(&to.sa_socket)[0] = 0x90;
    reinterpret_cast<std::uint8_t*>(&to.sa_socket)[1] = 0x0F;
    if (sendto(socket_, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
               reinterpret_cast<SOCKADDR*>(&to), sizeof to) < 0) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(1500);
    // The limit counts sleeps, not clock time: 1500 tries with 2 ms between them. A negative
    // result is taken as "nothing yet" and tried again, so an error also ends as nullopt after the
    // last try.
    for (int waited = 0; waited < 3000; waited += 2) {
      // recvfrom overwrites the length with the size of the address it stored, so it is set afresh
      // for each try.
      int from_length = sizeof from;
      const int size = recvfrom(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                                reinterpret_cast<SOCKADDR*>(&from), &from_length);
      if (size >= 0) {
        buffer.resize(static_cast<std::size_t>(size));
        return buffer;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// Compares node, socket and the low two bytes of the network, C0 DE. The casts matter where char
// is signed: there C0 would read as -64 and never equal 0xC0.
bool FromTheDevicesSnmpSocket(const SOCKADDR_IPX& from) {
  const auto* socket = reinterpret_cast<const std::uint8_t*>(&from.sa_socket);
  return std::memcmp(from.sa_nodenum, kDeviceNode, 6) == 0 && socket[0] == 0x90 && socket[1] == 0x0F &&
         static_cast<std::uint8_t>(from.sa_netnum[2]) == 0xC0 && static_cast<std::uint8_t>(from.sa_netnum[3]) == 0xDE;
}

TEST(SnmpBridge, AnswersComeFromTheDevicesSnmpSocketByteForByteAsSnmpdGivesThem) {
  platform::testing::ScopedMachineRoot root;
  Bridge bridge(root.path());
  ASSERT_TRUE(bridge.agent());
  // sysDescr is a fixed text, so asking twice with the same request-id must give identical
  // replies; a value that changes between the two exchanges could not be compared byte for byte.
  const auto request = snmpagent::SysDescrRequest(INKHOST_SNMP_COMMUNITY, 200);
  auto direct = bridge.agent()->Exchange(request);
  ASSERT_TRUE(direct);
  SnmpSocket socket;
  SOCKADDR_IPX from{};
  auto bridged = socket.Exchange(request, from);
  ASSERT_TRUE(bridged);
  EXPECT_EQ(*bridged, *direct);
  EXPECT_TRUE(FromTheDevicesSnmpSocket(from));
}

// The content of the first BER item at offset, and the offset after it; nothing
// when it does not fit.
std::optional<std::pair<std::size_t, std::size_t>> Item(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return std::nullopt;
  std::size_t length = bytes[at + 1], content = at + 2;
  // With the high bit set, the low seven bits count the length bytes that follow: 82 01 05 means
  // 261. Two of them reach 65535, more than the 1500-byte receive buffer can hold.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 2 || content + count > bytes.size()) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[content + i];
    content += count;
  }
  if (content + length > bytes.size()) return std::nullopt;
  // The first offset leads down into the item's content, the second on to its next sibling; the
  // walk below is built from these two moves.
  return std::make_pair(content, content + length);
}

// In the namespace: walks ipAdEntAddr over IPX and prints one address a line;
// 0 when the walk ended cleanly.
INKHOST_CHILD_MAIN(ipx_address_rows) {
  Bridge bridge(platform::MachineRoot());
  if (!bridge.agent()) return 2;
  SnmpSocket socket;
  // The first byte packs the leading two arcs as 40 * 1 + 3 = 0x2B; the others are one arc each.
  const std::vector<std::uint8_t> table = {0x2B, 6, 1, 2, 1, 4, 20, 1, 1};  // ipAdEntAddr
  std::vector<std::uint8_t> oid = table;
  // Sixteen rows bound the walk, so an agent whose table never ends gives exit code 7 instead of
  // an endless loop. Each failure has its own code, which tells the parent how far the child came.
  for (int row = 0; row < 16; ++row) {
    auto request = snmpagent::GetRequest(INKHOST_SNMP_COMMUNITY, static_cast<std::uint8_t>(row + 1), oid);
    for (std::size_t i = 0; i < request.size(); ++i) {
      // The first A0 byte is taken as the PDU's tag, so no length or community byte before it may
      // have that value.
      if (request[i] == 0xA0) {
        request[i] = 0xA1;  // GetNextRequest: the PDU is the only item tagged A0
        break;
      }
    }
    SOCKADDR_IPX from{};
    auto answer = socket.Exchange(request, from);
    if (!answer) return 3;
    // 30 { 02 version, 04 community, A2 { 02, 02, 02, 30 { 30 { 06 oid, value } } } }
    auto message = Item(*answer, 0);
    if (!message) return 4;
    auto version = Item(*answer, message->first);
    // Each step needs the one before; a single misfit leaves all later items empty, and the one
    // check of value below catches it.
    auto community = version ? Item(*answer, version->second) : std::nullopt;
    auto pdu = community ? Item(*answer, community->second) : std::nullopt;
    auto id = pdu ? Item(*answer, pdu->first) : std::nullopt;
    auto status = id ? Item(*answer, id->second) : std::nullopt;
    auto index = status ? Item(*answer, status->second) : std::nullopt;
    auto list = index ? Item(*answer, index->second) : std::nullopt;
    auto binding = list ? Item(*answer, list->first) : std::nullopt;
    auto name = binding ? Item(*answer, binding->first) : std::nullopt;
    auto value = name ? Item(*answer, name->second) : std::nullopt;
    if (!value) return 5;
    // The name just returned becomes the next question, which is what moves the walk on by a row.
    oid.assign(answer->begin() + static_cast<std::ptrdiff_t>(name->first),
               answer->begin() + static_cast<std::ptrdiff_t>(name->second));
    // Past its last row, GetNext answers with the first object after the column. A name that no
    // longer starts with the column's prefix is therefore the normal end.
    if (oid.size() < table.size() || !std::equal(table.begin(), table.end(), oid.begin())) return 0;
    // The length is tested first: four content bytes normally have a single length byte, which
    // puts the tag two bytes before the content. Tag 40 is SNMP's IpAddress.
    if (value->second - value->first != 4 || (*answer)[value->first - 2] != 0x40) return 6;
    std::printf("%u.%u.%u.%u\n", (*answer)[value->first], (*answer)[value->first + 1], (*answer)[value->first + 2],
                (*answer)[value->first + 3]);
  }
  return 7;
}

TEST(SnmpBridge, InItsOwnNamespaceSnmpdListsExactlyTheAddressesItWasGiven) {
  platform::testing::ScopedMachineRoot root;
  const auto netns_run = std::filesystem::path(INKHOST_SOURCE_DIR) / "scripts" / "netns-run";
  // The test runs its own binary again as the child. The link is resolved here because inside the
  // other program /proc/self/exe would name that program instead.
  auto run = platform::testing::RunProgram(
      netns_run, {"--address", "192.0.2.7/24", "--", std::filesystem::read_symlink("/proc/self/exe").string(),
                  "--child", "ipx_address_rows"});
  // The child itself returns 3 when an exchange gets no answer, so the exit code alone would not
  // justify a skip; the message tells the two apart.
  if (run.exit_code == 3 && run.output.find("cannot make a network namespace") != std::string::npos) {
    GTEST_SKIP() << run.output;
  }
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::set<std::string> rows;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    // Lines that do not start with a digit are other output. The set also makes the order of the
    // rows irrelevant.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) rows.insert(line);
  }
  EXPECT_EQ(rows, (std::set<std::string>{"127.0.0.1", "192.0.2.7"})) << run.output;
}

}  // namespace
