// Printers, ports and driver data are the registry's: what the spooler calls
// write, the registry calls read, and the other way round.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/spooler/internal/printer_store.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// The lower case "control" is deliberate enough to matter little: registry key names are compared
// without regard to case, and the Ghost key below spells it "Control".
constexpr const char* kLaserKey = "System\\CurrentControlSet\\control\\Print\\Printers\\Laser One";
constexpr const char* kLaserData = "System\\CurrentControlSet\\control\\Print\\Printers\\Laser One\\PrinterDriverData";

std::vector<BYTE> Bytes(std::size_t n, BYTE start) {
  std::vector<BYTE> bytes(n);
  // The cast wraps past 255: with start 7, index 248 holds 255 and index 249 holds 0. Longer
  // blocks therefore repeat every 256 bytes.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(start + i);
  return bytes;
}

TEST_F(SpoolerTest, DriverDataSeenThroughGetPrinterDataEqualsTheRegistryValue) {
  AddPrinter("Laser One", "LPT1:");
  HANDLE printer = Open("Laser One");
  HKEY data = nullptr;
  // The key exists from the start: programs open it without creating it.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLaserData, 0, KEY_ALL_ACCESS, &data), ERROR_SUCCESS);
  // The rows run in order on one printer. QNCNF2Data is first written with 48 bytes through the
  // registry and then with 56 through the spooler, so the second write must replace both the
  // contents and the length.
  struct Case {
    const char* value;
    DWORD type;
    std::vector<BYTE> bytes;
    bool written_by_spooler;  // else written with the registry calls
  } cases[] = {
      {"QNCNF2Data", REG_BINARY, Bytes(48, 1), false},
      {"QNCNF2Data", REG_BINARY, Bytes(56, 9), true},
      {"QNCNF2Flag", REG_DWORD, {0, 0, 0, 0}, false},
      {"Replay Control", REG_DWORD, {3, 0, 0xFF, 0xFF}, false},
      {"REPLAY COORDINATES", REG_BINARY, Bytes(100, 50), true},
      {"Model", REG_SZ, {'P', '-', '9', 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.written_by_spooler ? " set by SetPrinterData" : " set by RegSetValueEx"));
    if (c.written_by_spooler) {
      ASSERT_EQ(SetPrinterDataA(printer, c.value, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                ERROR_SUCCESS);
    } else {
      ASSERT_EQ(RegSetValueExA(data, c.value, 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                ERROR_SUCCESS);
    }
    // Both buffers are cleared for each row, so bytes from the row before cannot make a comparison
    // pass. The largest value, 100 bytes, fits easily.
    BYTE through_spooler[256] = {};
    DWORD spooler_type = 0;
    DWORD spooler_size = 0;
    ASSERT_EQ(GetPrinterDataA(printer, c.value, &spooler_type, through_spooler, sizeof through_spooler, &spooler_size),
              ERROR_SUCCESS);
    BYTE through_registry[256] = {};
    DWORD registry_type = 0;
    // RegQueryValueExA takes the buffer's capacity in this variable and returns the value's length
    // in it, so it cannot start at 0 like spooler_size, which is only written to.
    DWORD registry_size = sizeof through_registry;
    ASSERT_EQ(RegQueryValueExA(data, c.value, nullptr, &registry_type, through_registry, &registry_size), ERROR_SUCCESS);
    EXPECT_EQ(spooler_type, c.type);
    EXPECT_EQ(registry_type, c.type);
    // The sizes are asserted before the contents, so the comparisons below cover exactly the bytes
    // that both calls returned.
    ASSERT_EQ(spooler_size, c.bytes.size());
    ASSERT_EQ(registry_size, c.bytes.size());
    EXPECT_EQ(std::memcmp(through_spooler, c.bytes.data(), c.bytes.size()), 0);
    EXPECT_EQ(std::memcmp(through_registry, c.bytes.data(), c.bytes.size()), 0);
  }
  RegCloseKey(data);
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, PrinterRecordIsThePrinterKey) {
  AddPrinter("Laser One", "LPT1:");
  HANDLE printer = Open("Laser One");
  DEVMODEA devmode{};
  devmode.dmSize = sizeof devmode;
  devmode.dmPaperSize = 11;
  // Fields not set here stay null, among them the driver name. The check for "Test Driver" below
  // shows that a null name leaves the stored driver alone.
  PRINTER_INFO_2A info{};
  info.pPortName = const_cast<LPSTR>("LPT2:");
  info.pDevMode = &devmode;
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  // The pause command travels in the same call as the level 2 record, and the new port and devmode
  // must be stored all the same.
  ASSERT_TRUE(SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&info), PRINTER_CONTROL_PAUSE));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLaserKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[64] = {};
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "Printer Driver", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "Test Driver");
  // The query leaves the value's length in size, here 12 for "Test Driver" with its NUL, so the
  // capacity is set again before each call. After "LPT2:" it would be 6, far too small for the
  // DEVMODEA read next.
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(key, "Port", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "LPT2:");
  DEVMODEA stored{};
  size = sizeof stored;
  EXPECT_EQ(RegQueryValueExA(key, "Default DevMode", nullptr, nullptr, reinterpret_cast<LPBYTE>(&stored), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(stored.dmPaperSize, 11);
  RegCloseKey(key);

  // A printer key written with the registry calls alone is no printer until it has a port.
  HKEY bare = nullptr;
  // RegCreateKeyExA also creates the missing keys on the way, so this one call makes the Ghost key
  // itself, without a Port value.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\Ghost\\PrinterDriverData",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bare, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(bare);
  HANDLE ghost = nullptr;
  EXPECT_FALSE(OpenPrinterA("Ghost", &ghost, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // Laser One has a PrinterDriverData key beneath it, so a name simply joined to the Printers path
  // would find an existing key.
  EXPECT_FALSE(OpenPrinterA("Laser One\\PrinterDriverData", &ghost, nullptr)) << "a name never reaches another key";
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, PrinterValuesOfEveryLengthReadBackWhole) {
  AddPrinter("Laser One", "LPT1:");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLaserKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Lengths with their NUL below, at and above what one small read holds, and far above.
  for (std::size_t length : {0u, 1u, 254u, 255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE("text of " + std::to_string(length) + " characters");
    std::string text(length, 'c');
    // The running alphabet makes a lost or shifted piece visible, which a row of equal letters
    // would hide.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    // The stored size counts the NUL: 255 characters take 256 bytes and 256 take 257, while the
    // empty text is a single NUL byte.
    ASSERT_EQ(RegSetValueExA(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    // The block is the structure plus length extra bytes, as when a driver keeps private data
    // behind its DEVMODE. At length 0 it is exactly the structure.
    const std::vector<BYTE> devmode = Bytes(sizeof(DEVMODEA) + length, 7);
    ASSERT_EQ(RegSetValueExA(key, "Default DevMode", 0, REG_BINARY, devmode.data(), static_cast<DWORD>(devmode.size())),
              ERROR_SUCCESS);
    HANDLE printer = Open("Laser One");
    DWORD needed = 0;
    // This call has no buffer and is expected to fail; it is made only to learn the size in
    // needed.
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed));
    PRINTER_INFO_2A info;
    // Only the fixed part is copied out. Its pointers still lead into buffer, which must stay
    // alive and unchanged until the checks below are done.
    std::memcpy(&info, buffer.data(), sizeof info);
    EXPECT_EQ(std::string(info.pComment), text);
    ASSERT_NE(info.pDevMode, nullptr);
    // Comparing the full stored length reaches beyond the DEVMODEA structure, so a devmode cut to
    // the structure's size would be noticed.
    EXPECT_EQ(std::memcmp(info.pDevMode, devmode.data(), devmode.size()), 0);
    ClosePrinter(printer);
  }
  RegCloseKey(key);
}

// A registry that cannot be read is no machine without printers or ports:
// the listings give the registry's error, and only a machine that never had
// a printer or an added port lists none.
TEST_F(SpoolerTest, PrintersAndPortsAreListedOrTheRegistrysErrorIsGiven) {
  namespace fs = std::filesystem;
  struct Case {
    const char* registry;
    std::function<void(const fs::path&)> make;  // makes the registry's database file
    DWORD error;
  };
  const Case cases[] = {
      {"a new machine's", [](const fs::path&) {}, ERROR_SUCCESS},
      {"a file that is no database", [](const fs::path& file) { std::ofstream(file) << "not a database\n"; },
       ERROR_BADDB},
      {"a folder in place of the file", [](const fs::path& file) { fs::create_directories(file); }, ERROR_CANTOPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("the registry is ") + c.registry);
    // Every row gets a machine root of its own, so a broken database does not carry over to the
    // next row.
    platform::testing::ScopedMachineRoot machine;
    // The folder is made first because writing the database file does not create it. For the new
    // machine it stays empty.
    fs::create_directories(machine.path() / "state");
    c.make(machine.path() / "state" / "registry.db");

    // The list starts with one blank record, so finding it empty afterwards proves that
    // ListPrinters clears it, on an error as well.
    std::vector<platform::spool::PrinterRecord> printers{{}};
    EXPECT_EQ(platform::spool::ListPrinters(printers), c.error);
    EXPECT_TRUE(printers.empty());
    std::vector<platform::spool::PortRecord> ports;
    EXPECT_EQ(platform::spool::ListPorts(ports), c.error);

    DWORD needed = 0;
    // 99 is a value no listing here would give, so the 0 expected below must have been written by
    // the call, even when it fails.
    DWORD returned = 99;
    BYTE buffer[4096];
    // Turns a BOOL result into an error code. GetLastError is read only after a failure, since a
    // successful call need not reset it.
    auto outcome = [](BOOL ok) { return ok ? DWORD{ERROR_SUCCESS} : GetLastError(); };
    EXPECT_EQ(outcome(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, sizeof buffer, &needed, &returned)), c.error);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(outcome(EnumPortsA(nullptr, 1, buffer, sizeof buffer, &needed, &returned)), c.error);
  }
}

}  // namespace
}  // namespace spooler_test
