/*
 * Registers, queries and resets the network provider in the registry, and checks the trace left by
 * profile writes. Each test works in its own machine root, so it starts without provider keys and
 * can compare the whole setup log. Results are read back through separate Registry objects or the
 * log file, not taken from the return values alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "fileops/network_provider.h"
#include "logs/setup_log.h"
#include "platform/registry.h"
#include "platform/testing/child_process.h"
#include "setup/setup_state.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

constexpr const char* kPrintProvider = "System\\CurrentControlSet\\control\\Print\\Providers\\QuarnPrinterNetworkProvider";
constexpr const char* kProvider = "System\\CurrentControlSet\\Services\\KLNP32\\NetworkProvider";

TEST(NetworkProvider, RegistrationIsWrittenInOrderAndResetWithoutKeys) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\setup.log");
  SetupState state;
  // A reset with nothing registered must succeed, and it still writes its line to the log compared
  // at the end.
  EXPECT_TRUE(SetNetworkProviderRegistry(FALSE, log, state));  // nothing there yet
  EXPECT_TRUE(SetNetworkProviderRegistry(TRUE, log, state));
  EXPECT_FALSE(state.errors.internal);
  Registry provider(HKEY_LOCAL_MACHINE, kProvider);
  std::vector<std::string> names;
  // An empty name marks the end of the values, so the loop needs no count.
  for (DWORD index = 0; !provider.EnumValue(index).empty(); ++index) names.push_back(provider.EnumValue(index));
  // The registry lists values by name.
  EXPECT_EQ(names, (std::vector<std::string>{"CallOrder", "Description", "KLP01", "Name", "NetID", "ProviderPath"}));
  const auto call_order = provider.GetBinary("CallOrder");
  const auto net_id = provider.GetBinary("NetID");
  // Both pointers are dereferenced next, so a missing value has to stop the test here.
  ASSERT_TRUE(call_order && net_id);
  // Stored low byte first: these bytes are the DWORD 0x80000000, and those of NetID below are
  // 0x00130000.
  EXPECT_EQ(std::vector<BYTE>(call_order.get(), call_order.get() + 4), (std::vector<BYTE>{0x00, 0x00, 0x00, 0x80}));
  EXPECT_EQ(std::vector<BYTE>(net_id.get(), net_id.get() + 4), (std::vector<BYTE>{0x00, 0x00, 0x13, 0x00}));
  EXPECT_EQ(provider.GetString("Name", ""), "QUARN Peripheral Network");
  EXPECT_TRUE(IsNetworkProviderRoutedToIp());
  EXPECT_TRUE(SetNetworkProviderRegistry(FALSE, log, state));
  // Opened afresh, since the object above was opened before the reset.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kProvider).IsOpen());
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kPrintProvider).IsOpen());
  EXPECT_EQ(testing::ReadMachineFile("C:\\setup.log"),
            "Now going to reset registry settings for NP/NPP.\r\n"
            "Now going to set registry settings for NP/NPP.\r\n"
            "Now going to reset registry settings for NP/NPP.\r\n");
}

TEST(NetworkProvider, RoutedToIpNeedsExactNameAndText) {
  platform::testing::ScopedMachineRoot root;
  // Only "KLP" in capitals followed by exactly two digits counts, and only with the text in lower
  // case: KLP07=iplink passes, while KLP7, KLP070 and IPLINK do not.
  const struct {
    const char* name;
    const char* text;
    bool routed;
  } cases[] = {{"KLP07", "iplink", true}, {"klp07", "iplink", false}, {"KLP7", "iplink", false},
               {"KLP07", "IPLINK", false}, {"KLPx7", "iplink", false}, {"KLP070", "iplink", false}};
  EXPECT_FALSE(IsNetworkProviderRoutedToIp());
  for (const auto& c : cases) {
    // The key is dropped before each case. Otherwise KLP07=iplink from the first would still be
    // there and answer for the others, and since registry value names ignore case, writing klp07
    // would only update the value already named KLP07.
    Registry(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Providers", TRUE)
        .DeleteKey("QuarnPrinterNetworkProvider");
    Registry(HKEY_LOCAL_MACHINE, kPrintProvider, TRUE).SetString(c.name, c.text);
    EXPECT_EQ(IsNetworkProviderRoutedToIp() != FALSE, c.routed) << c.name << "=" << c.text;
  }
}

TEST(NetworkProvider, IpProviderValues) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  SetupState state;
  EXPECT_FALSE(HasIpProviderValue("ID02"));
  EXPECT_TRUE(SetIpProviderValue(TRUE, "ID02", "\\\\QUARN_LPR\\", log, state));
  EXPECT_TRUE(HasIpProviderValue("ID02"));
  // Removal goes by the name alone, so the text is left empty.
  EXPECT_TRUE(SetIpProviderValue(FALSE, "ID02", "", log, state));
  EXPECT_FALSE(HasIpProviderValue("ID02"));
  EXPECT_FALSE(state.errors.internal);
}

TEST(ProfileTrace, KeysAndValuesTracedByTheirFirstSixteenBytes) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\setup.log");
  // The value has 20 characters. Its trace stops after the sixteenth, "f" (66), while the file
  // must receive all 20.
  EXPECT_TRUE(WriteProfileStringWithLog("S", "abc", "0123456789abcdefghij", "C:\\x.ini", log));
  EXPECT_EQ(testing::ReadMachineFile("C:\\setup.log"),
            "WritePrivateProfileString: lpAppName = 53\r\n"
            "WritePrivateProfileString: lpKeyName = 61 62 63\r\n"
            "WritePrivateProfileString: lpString = 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66\r\n"
            "WritePrivateProfileString: lpFileName = 43 3a 5c 78 2e 69 6e 69\r\n");
  EXPECT_EQ(testing::ReadMachineFile("C:\\x.ini"), "[S]\r\nabc=0123456789abcdefghij\r\n");
}

}  // namespace
}  // namespace linkinstall
