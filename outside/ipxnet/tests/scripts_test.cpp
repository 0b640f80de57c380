// The router's and the devices' scripts: what they say, and bad lines named by number.
#include <gtest/gtest.h>

#include "scripts.h"

namespace ipxnet {
namespace {

TEST(RouterScript, NetworksAndServices) {
  std::string error;
  // The text mixes a comment line, an empty line and a comment after a statement, so the counts
  // checked below also show that none of these yields an entry.
  auto script = ParseRouterScript(
      "# two networks behind the router\nnetwork 0000BEEF hops 1\n\n"
      "sap 9000 \"PS-TEST QNPC\" 0000BEEF:020000000010:6001 hops 1  # a print server\n",
      error);
  ASSERT_TRUE(script) << error;
  // The sap line names network 0000BEEF as well, yet only the network statement adds to this list.
  ASSERT_EQ(script->networks.size(), 1u);
  EXPECT_EQ(script->networks[0].network, 0xBEEFu);
  ASSERT_EQ(script->services.size(), 1u);
  EXPECT_EQ(script->services[0].name, "PS-TEST QNPC");
  EXPECT_EQ(script->services[0].address.socket, 0x6001);
}

TEST(DeviceScript, StationsAnswersAndTheirModifiers) {
  std::string error;
  // repeat, delay and silent-after carry no socket or prefix of their own. They belong to the
  // answer before them, so their place between the two answer lines matters: the checks expect
  // them on answers[0].
  auto stations = ParseDeviceScript(
      "station hub.ready 020000000010\n"
      "answer 2102 \"HBM\" = \"hbm\" F6 06 \"LP-100\"\n"
      "repeat 2\ndelay 50\nsilent-after 1000\n"
      "answer 900F 30 = 30 03 02 01 00\n"
      "snmp = 16161\nfileserver \"FS1\"\n",
      error);
  ASSERT_TRUE(stations) << error;
  ASSERT_EQ(stations->size(), 1u);
  const auto& station = stations->front();
  ASSERT_EQ(station.answers.size(), 2u);
  EXPECT_EQ(station.answers[0].prefix, (std::vector<std::uint8_t>{'H', 'B', 'M'}));
  // Quoted text and hex bytes mix freely in a reply: "hbm" gives 3 bytes, F6 06 gives 2 and
  // "LP-100" gives 6, so 11 in all. No terminating zero is counted for either string.
  EXPECT_EQ(station.answers[0].reply.size(), 3u + 2 + 6);
  EXPECT_EQ(station.answers[0].repeat, 2u);
  EXPECT_EQ(station.answers[0].delay_ms, 50u);
  EXPECT_EQ(station.answers[0].silent_after_ms, 1000u);
  EXPECT_EQ(station.answers[1].socket, 0x900F);
  EXPECT_EQ(station.snmp_port, 16161);
  EXPECT_EQ(station.fileserver, "FS1");
}

// Each row is a whole one-station script and the path expected from it. The quoted rows hold a
// blank, a two-byte UTF-8 letter and a # inside the path, while the # after the node still starts
// a comment. The last row shows that a path without blanks needs no quotes.
TEST(DeviceScript, AQuotedReadyPathKeepsItsBlanksAndLettersWhole) {
  const struct {
    const char* line;
    const char* ready;
  } cases[] = {
      {"station \"/tmp/x/my root/ipx/c0de.ready\" 020000000040\n", "/tmp/x/my root/ipx/c0de.ready"},
      {"station \"/tmp/raíz #2/c0de.ready\" 020000000040  # quoted: the # is the path's\n", "/tmp/raíz #2/c0de.ready"},
      {"station /tmp/plain/c0de.ready 020000000040\n", "/tmp/plain/c0de.ready"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto stations = ParseDeviceScript(c.line, error);
    ASSERT_TRUE(stations) << c.line << error;
    ASSERT_EQ(stations->size(), 1u);
    EXPECT_EQ(stations->front().ready, c.ready);
  }
}

TEST(Scripts, ABadLineIsNamedByItsNumber) {
  const struct {
    bool router;
    const char* text;
    const char* error;
  } cases[] = {
      {true, "network 0000BEEF hops 1\nnetwork BEEF hops 1\n", "line 2: invalid network 'BEEF'"},
      {true, "network 0000BEEF hops 16\n", "line 1: invalid hop count '16': expected 0 to 15"},
      {true, "sap 9000 PS 0000BEEF:020000000010:6001 hops 1\n", "line 1: the name must be quoted"},
      {true, "route 0000BEEF\n", "line 1: unknown word 'route'"},
      {false, "answer 2102 00 = 01\n", "line 1: 'answer' before any station"},
      {false, "station r 020000000010\nrepeat 2\n", "line 2: 'repeat' before any answer"},
      {false, "station r FFFFFFFFFFFF\n", "line 1: invalid node 'FFFFFFFFFFFF'"},
      {false, "station r 020000000010\nanswer 2102 00 01\n", "line 2: usage: answer SOCK PREFIX = REPLY"},
      {false, "station r 020000000010\nanswer 2102 00 =\n", "line 2: the reply must have 1 to 1470 bytes"},
      {false, "station r 020000000010\nsnmp = 0\n", "line 2: invalid port '0'"},
      {false, "station r 020000000010\nanswer 21G2 00 = 01\n", "line 2: invalid socket '21G2'"},
      {false, "station \"r 020000000010\n", "line 1: a quote is not closed"},
      {false, "station my root/c0de.ready 020000000010\n", "line 1: usage: station READY NODE (a READY path"},
      {false, "station \"\" 020000000010\n", "line 1: the READY path is empty"},
  };
  for (const auto& c : cases) {
    // A fresh string for each row keeps one row's message from satisfying the next.
    std::string error;
    const bool parsed = c.router ? ParseRouterScript(c.text, error).has_value() : ParseDeviceScript(c.text, error).has_value();
    EXPECT_FALSE(parsed) << c.text;
    // rfind with position 0 can match only at the start, so this is a prefix test. The row ending
    // in "(a READY path" relies on it, as it gives only the beginning of the message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace ipxnet
