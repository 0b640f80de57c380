// Port classification, the disk check and the direct writer's driver setting.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "controller/disk_space.h"
#include "controller/port_classification.h"
#include "output/parallel_port_setting.h"
#include "output/port_writer.h"
#include "platform/machine_settings.h"
#include "platform/network_connections.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ScriptedSpool;
using testing::SpoolScript;
using Ecb = std::array<BYTE, 12>;

// Ends in the same Ports\0001 that FillEnumeration stores as LPT1's Driver value; that link leads
// the writer from the port name to this key.
constexpr const char* kDriverKey = "System\\CurrentControlSet\\Services\\Class\\Ports\\0001";

class PortSetup : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves only this helper. The failure is recorded, but the calling test
  // runs on.
  static void SetValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data,
                       DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetText(HKEY root, const std::string& path, const char* name, const std::string& text) {
    // The size includes the terminating null, as REG_SZ data should.
    SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }
  // A Windows 9x device enumeration naming LPT1's driver; with_dynamic false
  // leaves out HKEY_DYN_DATA, as on Windows NT.
  static void FillEnumeration(bool with_dynamic) {
    // The dynamic keys hold paths below Enum in HKEY_LOCAL_MACHINE, where the port name and driver
    // stand. The LPT2 device is listed as well and has no driver, so a lookup has to compare port
    // names and not take the first device.
    if (with_dynamic) {
      SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A1B40", "HardWareKey", "ROOT\\PRINTER\\0000");
      SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A1B80", "HardWareKey", "BIOS\\*PNP0400\\0D");
    }
    SetText(HKEY_LOCAL_MACHINE, "Enum\\ROOT\\PRINTER\\0000", "PortName", "LPT2");
    SetText(HKEY_LOCAL_MACHINE, "Enum\\BIOS\\*PNP0400\\0D", "PortName", "LPT1");
    SetText(HKEY_LOCAL_MACHINE, "Enum\\BIOS\\*PNP0400\\0D", "Driver", "Ports\\0001");
  }
  static void SetEcb(const Ecb& ecb) {
    SetValue(HKEY_LOCAL_MACHINE, kDriverKey, "ECB", REG_BINARY, ecb.data(), static_cast<DWORD>(ecb.size()));
  }
  // Gives all zeros when the key cannot be opened. The expected values start with a byte other
  // than zero, so a missing key cannot pass for a match.
  static Ecb ReadEcb() {
    Ecb ecb{};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return ecb;
    DWORD size = static_cast<DWORD>(ecb.size());
    RegQueryValueExA(key, "ECB", nullptr, nullptr, ecb.data(), &size);
    RegCloseKey(key);
    return ecb;
  }
  platform::testing::ScopedMachineRoot root_;
  std::shared_ptr<SpoolScript> script_ = std::make_shared<SpoolScript>();
};

// Class 1 is a port the spooler lists, -1 a network path or a listed port redirected to one, and 0
// a file or an unlisted name. The output name takes the listed spelling, so lpt1 becomes LPT1:.
// Network paths and FILE are settled without asking the spooler for its ports, which the last
// column checks.
TEST_F(PortSetup, ClassifyPortByNameSpoolerPortsAndRedirections) {
  script_->ports = {"FILE:", "LPT1:", "LPT2:", "COM1:"};
  ASSERT_TRUE(platform::SetNetworkConnection("LPT2", "\\\\srv\\laser"));
  const struct {
    const char* name;
    const char* output;
    int port_class;
    bool enumerates;
  } cases[] = {
      {"\\\\srv\\p", "\\\\srv\\p", -1, false},
      {"lpt1", "LPT1:", 1, true},
      {"LPT1:", "LPT1:", 1, true},
      {"LPT2:", "LPT2:", -1, true},
      {"FILE:", "FILE:", 0, false},
      {"file", "FILE:", 0, false},
      {"C:\\out.prn", "C:\\out.prn", 0, true},
      {"LPT3:", "LPT3:", 0, true},
      {"", "", 0, true},
  };
  for (const auto& c : cases) {
    // The script is shared by all cases, so its call count has to start again for each.
    script_->enum_calls = 0;
    ScriptedSpool io(script_);
    const PortClassification result = ClassifyPort(c.name, io);
    EXPECT_EQ(result.output_name, c.output) << c.name;
    EXPECT_EQ(result.port_class, c.port_class) << c.name;
    EXPECT_EQ(script_->enum_calls > 0, c.enumerates) << c.name;
  }
  ScriptedSpool io(script_);
  EXPECT_EQ(ClassifyPort(nullptr, io).port_class, 0);
}

// The whole name must be FILE in either case, with at most one colon after it; a path that ends in
// FILE is an ordinary file name.
TEST_F(PortSetup, OnlyFileOrFileColonAsksForAnOutputFile) {
  for (const char* name : {"FILE", "FILE:", "file:", "File"}) EXPECT_TRUE(IsOutputFileName(name)) << name;
  for (const char* name : {"FILE::", "FILES:", "FIL", "LPT1:", "", "C:\\FILE"}) {
    EXPECT_FALSE(IsOutputFileName(name)) << name;
  }
  EXPECT_FALSE(IsOutputFileName(nullptr));
}

// The estimate is in kilobytes: 1024 is 1,048,576 bytes, twice that is 2,097,152, and the free
// space must be above it. On Windows 95 and NT 4 the 2,097,154 bytes round down to 512 clusters,
// exactly 2,097,152, and fail; one more cluster passes. With a single drive both bits are set or
// clear together.
TEST_F(PortSetup, DiskCheckOnOneDriveNeedsTwiceTheEstimate) {
  const struct {
    platform::WindowsVersion version;
    std::uint64_t free;
    int result;
  } cases[] = {
      {platform::WindowsVersion::k98, 2'097'152, 0},
      {platform::WindowsVersion::k98, 2'097'154, 3},
      // Without the 64-bit call free space is whole 4096-byte clusters.
      {platform::WindowsVersion::k95, 2'097'154, 0},
      {platform::WindowsVersion::k95, 2'097'152 + 4096, 3},
      {platform::WindowsVersion::kNt4, 2'097'154, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    ASSERT_TRUE(platform::SetMachineDriveFreeBytes('C', c.free));
    EXPECT_EQ(CheckDiskSpace(1024, "C:\\WINDOWS\\SPOOL\\PRINTERS\\"), c.result) << c.free;
  }
}

// Bit 0 stands for drive C and bit 1 for the spool directory's drive. Here each drive needs more
// than the estimate once, so C with exactly 1,048,576 bytes fails and the result is 2.
TEST_F(PortSetup, DiskCheckOnTwoDrivesGivesOneBitPerDrive) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  std::filesystem::create_directories(root_.path() / "drive_d");
  const struct {
    std::uint64_t c_free, d_free;
    int result;
  } cases[] = {
      {2'000'000, 2'000'000, 3},
      {1'048'576, 2'000'000, 2},
      {2'000'000, 1'000, 1},
      {1'000, 1'000, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineDriveFreeBytes('C', c.c_free));
    ASSERT_TRUE(platform::SetMachineDriveFreeBytes('D', c.d_free));
    EXPECT_EQ(CheckDiskSpace(1024, "D:\\SPOOL\\"), c.result) << c.c_free << " " << c.d_free;
  }
}

// Open zeroes bytes 4 to 6 and leaves the others alone. Closing does not bring back the old 7, 8,
// 9: it sets byte 6 to 1 and leaves bytes 4 and 5 at zero.
TEST_F(PortSetup, DirectWriterClearsAndRestoresTheDriverSettingOnWindows98) {
  FillEnumeration(true);
  EXPECT_EQ(FindPortDriver("lpt1"), "Ports\\0001");
  EXPECT_EQ(FindPortDriver("LPT3"), "");
  const Ecb set = {12, 0, 0, 0, 7, 8, 9, 1, 0xA, 0xB, 0xC, 0xD};
  const Ecb cleared = {12, 0, 0, 0, 0, 0, 0, 1, 0xA, 0xB, 0xC, 0xD};
  const Ecb restored = {12, 0, 0, 0, 0, 0, 1, 1, 0xA, 0xB, 0xC, 0xD};
  for (bool close : {true, false}) {
    // Written afresh each round, because the round before left byte 6 at 1.
    SetEcb(set);
    {
      CDirectPortWriter writer(std::make_unique<ScriptedSpool>(script_), "P", "doc", "LPT1:");
      ASSERT_NE(writer.Open(), 0u);
      EXPECT_EQ(ReadEcb(), cleared);
      // Without this call the end of the scope destroys the writer, and the destructor has to
      // restore the setting by itself.
      if (close) writer.Close();
    }
    EXPECT_EQ(ReadEcb(), restored) << (close ? "Close" : "destruction");
  }
}

// Open succeeds in each case although the setting is not touched. The value is compared again
// after Close, since a writer that cleared nothing must not restore anything either: that would
// turn byte 6 from 9 into 1.
TEST_F(PortSetup, DriverSettingLeftAloneWhenOffOnNtOrOfAnImpossibleLength) {
  const Ecb off = {12, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0};
  // A length word above the 12 bytes read must not be written back.
  const Ecb long_length = {0x40, 0, 0, 0, 7, 8, 9, 1, 0, 0, 0, 0};
  const Ecb on = {12, 0, 0, 0, 7, 8, 9, 1, 0, 0, 0, 0};
  const struct {
    const char* name;
    bool dynamic_data;
    Ecb value;
  } cases[] = {{"byte 7 is 0", true, off}, {"length 64", true, long_length}, {"Windows NT", false, on}};
  for (const auto& c : cases) {
    // Every case gets its own registry, or the Windows NT case would still find the dynamic keys
    // written by the cases before it. The writer is declared later and so is destroyed while this
    // root still stands.
    platform::testing::ScopedMachineRoot root;
    FillEnumeration(c.dynamic_data);
    SetEcb(c.value);
    CDirectPortWriter writer(std::make_unique<ScriptedSpool>(script_), "P", "doc", "LPT1:");
    ASSERT_NE(writer.Open(), 0u) << c.name;
    EXPECT_EQ(ReadEcb(), c.value) << c.name;
    writer.Close();
    EXPECT_EQ(ReadEcb(), c.value) << c.name;
  }
}

}  // namespace
}  // namespace jobkeep
