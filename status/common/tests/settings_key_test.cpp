/*
 * Checks the lookup of settings keys by their Name value and the status reply and hand-over state
 * stored in them. Make writes a key through the test support library and returns its path, and the
 * cases compare that path with what FindPrinterKey and FindSettingsKey report. The reply cases
 * store bytes under a printer's key and read them back, with the key present, absent, and deleted
 * along with its root.
 */
#include "common/settingskey/settings_key.h"

#include <gtest/gtest.h>

#include <string>

#include "common/registry/registry.h"
#include "statusfix.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace {

class SettingsKeys : public testing::StatusCommonTest {
 protected:
  // A failed write is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value. The path is returned either way.
  std::string Make(const statusfix::SettingsKey& settings) {
    std::string path, error;
    EXPECT_TRUE(statusfix::WriteSettings(settings, path, error)) << error;
    return path;
  }
};

TEST_F(SettingsKeys, AKeyIsFoundByItsNameValue) {
  std::string path;
  // Neither root exists yet, which gives 4. Once a root exists, a name that is not in it gives 1.
  EXPECT_EQ(FindPrinterKey("Printer A", kByPrinter, path), 4);
  EXPECT_EQ(FindPrinterKey("LPT1:", kByPort, path), 4);
  const std::string empty = Make({"Unnamed", "", {}, {}});
  {
    // The key is made under a real name and blanked afterwards. It keeps index 0, so Printer A
    // below gets index 1.
    Registry unnamed(HKEY_CURRENT_USER, empty.c_str(), FALSE, KEY_ALL_ACCESS);
    unnamed.SetString("Name", "");
  }
  const std::string a = Make({"Printer A", "", {}, {}});
  const std::string port = Make({"", "LPT1:", {}, {}});
  EXPECT_EQ(FindPrinterKey("printer a", kByPrinter, path), 0);
  EXPECT_EQ(path, a);
  EXPECT_EQ(a, std::string(kPrinterTargets) + "\\P0000000000000001");
  EXPECT_EQ(FindPrinterKey("", kByPrinter, path), 1);  // the empty Name is passed over
  EXPECT_EQ(FindPrinterKey("Printer B", kByPrinter, path), 1);
  EXPECT_EQ(FindPrinterKey("LPT1:", kByPort, path), 0);
  EXPECT_EQ(path, port);
  // The selector is checked on its own account: this port does have a key, yet 2 and -1 both give
  // 5.
  EXPECT_EQ(FindPrinterKey("LPT1:", 2, path), 5);
  EXPECT_EQ(FindPrinterKey("LPT1:", -1, path), 5);

  // The printer name chooses QNLTarget; the port alone QNNTarget.
  ASSERT_EQ(Make({"", "Printer A", {}, {}}), std::string(kPortTargets) + "\\P0000000000000001");
  EXPECT_EQ(FindSettingsKey("Printer A", "LPT1:", path), 0);
  EXPECT_EQ(path, a);
  EXPECT_EQ(FindSettingsKey("", "LPT1:", path), 0);
  EXPECT_EQ(path, port);
  // A null printer name counts as an empty one, so the port decides.
  EXPECT_EQ(FindSettingsKey(nullptr, "LPT1:", path), 0);
  EXPECT_EQ(path, port);
}

TEST_F(SettingsKeys, NamesLongerThan255CharactersAreFound) {
  const std::string name(400, 'n');
  const std::string made = Make({name, "", {}, {}});
  std::string path;
  EXPECT_EQ(FindPrinterKey(name.c_str(), kByPrinter, path), 0);
  EXPECT_EQ(path, made);
}

TEST_F(SettingsKeys, TheStoredReplyAndItsHandOverState) {
  Make({"Printer A", "", {}, {}});
  std::string reply = "@BDC ST\r\nST:04;ER:00;IQ:3232323232;WR:10;\x0C";
  // The text is 42 bytes long, so this cuts it to 40 and drops the last ';' and the form feed. No
  // 'x' is added.
  reply.resize(40, 'x');
  DWORD length = 0;
  // A key without a stored reply gives 0 and length 0, unlike a missing key, which gives -1. The
  // hand-over state reads as taken when none was stored.
  EXPECT_EQ(ReadStatusReply("Printer A", "", nullptr, length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(GetComStatus("Printer A", ""), kComTaken);

  ASSERT_EQ(StoreStatusReply("printer A", "", reinterpret_cast<const BYTE*>(reply.data()), 40), 0);
  StoreComStatus("Printer A", "", kComNewReply);
  EXPECT_EQ(GetComStatus("PRINTER A", "LPT1:"), kComNewReply);
  // A null buffer asks for the size alone.
  EXPECT_EQ(ReadStatusReply("Printer A", "", nullptr, length), 1);
  EXPECT_EQ(length, 40u);
  BYTE buffer[64] = {};
  length = sizeof buffer;
  EXPECT_EQ(ReadStatusReply("Printer A", "", buffer, length), 1);
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 40), reply);
  BYTE small[10] = {};
  // The length carries the buffer's capacity in and the copied count out. A buffer that is too
  // small gets the first 10 bytes and still the result 1.
  length = sizeof small;
  EXPECT_EQ(ReadStatusReply("Printer A", "", small, length), 1);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 10), reply.substr(0, 10));
}

TEST_F(SettingsKeys, WithoutAKeyTheReplyOperationsFail) {
  const BYTE reply[] = {'x'};
  DWORD length = 5;
  EXPECT_EQ(StoreStatusReply("Printer A", "", reply, 1), 1);
  EXPECT_EQ(ReadStatusReply("Printer A", "", nullptr, length), -1);
  StoreComStatus("Printer A", "", kComNewReply);
  EXPECT_EQ(GetComStatus("Printer A", ""), kComTaken);

  Make({"Printer A", "", {}, {}});
  ASSERT_EQ(StoreStatusReply("Printer A", "", reply, 1), 0);
  StoreComStatus("Printer A", "", kComReadFailedReported);
  {
    Registry data(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData", FALSE, KEY_ALL_ACCESS);
    ASSERT_TRUE(data.DeleteKey("QNLTarget"));
  }
  std::string path;
  EXPECT_EQ(FindPrinterKey("Printer A", kByPrinter, path), 4);
  EXPECT_EQ(StoreStatusReply("Printer A", "", reply, 1), 1);
  EXPECT_EQ(ReadStatusReply("Printer A", "", nullptr, length), -1);
  EXPECT_EQ(GetComStatus("Printer A", ""), kComTaken);
  StoreComStatus("Printer A", "", kComNewReply);
  // Storing a state without a key must not bring the deleted root back.
  EXPECT_FALSE(Registry(HKEY_CURRENT_USER, kPrinterTargets).IsOpen());
}

TEST_F(SettingsKeys, TheFixtureWritesKeysAsTheProgramsMakeThem) {
  // Notify entries are stored under three-digit names, so 7 becomes "007" and 12 becomes "012".
  const std::string path = Make({"Printer A", "", {{"TrayIconSelected", 2}, {"DisplayTips", 0}}, {{7, 1}, {12, 0}}});
  Registry key(HKEY_CURRENT_USER, path.c_str());
  ASSERT_TRUE(key.IsOpen());
  EXPECT_EQ(key.GetString("Name", ""), "Printer A");
  EXPECT_EQ(key.GetDword("Setting", 9), 0u);
  EXPECT_EQ(key.GetDword("Timer", 0), 10u);
  EXPECT_EQ(key.GetDword("TrayIconSelected", 0), 2u);
  EXPECT_EQ(key.GetDword("DisplayTips", 1), 0u);
  Registry notify(key.key(), "Notify");
  EXPECT_EQ(notify.GetDword("007", 0), 1u);
  EXPECT_EQ(notify.GetDword("012", 1), 0u);
  EXPECT_EQ(Make({"Printer B", "", {}, {}}), std::string(kPrinterTargets) + "\\P0000000000000001");
}

}  // namespace
}  // namespace status
