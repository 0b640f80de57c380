/*
 * Checks the printer and requester tables against a demo spooler, a port list written as a file
 * and a virtual clock, with a scoped machine root as a member of the fixture. Spooler enumeration
 * runs through a counting wrapper, so a test can tell a rebuilt printer list from a held one. The
 * requester table is tested alone, with no printers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "demo_printer.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "tables/printer_port_table.h"
#include "tables/requester_table.h"

namespace wardex {
namespace {

int g_enum_calls = 0;
BOOL CountedEnumPrinters(DWORD flags, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned) {
  ++g_enum_calls;
  return EnumPrintersA(flags, name, level, buffer, size, needed, returned);
}

class TablesTest : public ::testing::Test {
 protected:
  // The counter is global and would carry over between tests; gtest builds a new fixture for each
  // one.
  TablesTest() { g_enum_calls = 0; }

  void AddPrinter(const char* name, const char* port, const char* share) {
    ASSERT_TRUE(wardex::testing::AddDemoPrinter(name, port, share)) << name << " " << GetLastError();
  }
  void WritePortList(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written before a
    // lookup reads it. An earlier list is replaced whole.
    std::ofstream(platform::SystemFolder() / "portlist.inf") << text;
  }

  platform::testing::ScopedMachineRoot root_;
  platform::VirtualClock clock_{1000};
  PrinterPortTable table_{&CountedEnumPrinters};
};

TEST_F(TablesTest, SharesMapToPortsOrToThePrinterOnParallelPorts) {
  AddPrinter("Office Color", "IP_10.0.0.5", "OfficeShare");
  AddPrinter("First On Two", "LPT2:", "FirstShare");
  AddPrinter("Second On Two", "LPT2:", "SecondShare");
  AddPrinter("Not Shared", "LPT3:", nullptr);
  struct Case {
    const char* share;
    bool found;
    const char* target;
  } const cases[] = {
      {"OfficeShare", true, "IP_10.0.0.5"},
      {"officeSHARE", true, "IP_10.0.0.5"},
      {"FirstShare", true, "UFName:First On Two"},
      // Both printers on LPT2: map to the first one the spooler listed.
      {"SecondShare", true, "UFName:First On Two"},
      {"Not Shared", false, ""},
      {"Missing", false, ""},
  };
  for (const Case& c : cases) {
    // The seeded value shows that a failed lookup leaves the caller's string alone.
    std::string target = "unchanged";
    EXPECT_EQ(table_.Lookup(c.share, target), c.found ? TRUE : FALSE) << c.share;
    EXPECT_EQ(target, c.found ? c.target : "unchanged") << c.share;
  }
}

TEST_F(TablesTest, PortGroupPrefixesAreReadFromPortList) {
  // Of these keys just NAME07 counts: Name in either case plus two digits. Its value must be
  // followed in the port by nothing but digits and an optional colon, so USBP003: and usbp3 match
  // and USBPX1: does not.
  WritePortList("[PortGrp]\nName1=ONE\nName001=THREE\nNAME07=USBP\nOther=X\n");
  struct Case {
    const char* port;
    bool in_group;
  } const cases[] = {
      {"USBP:", true}, {"USBP003:", true}, {"usbp3", true}, {"USBPX1:", false}, {"USB:", false},
      {"ONE1:", false},  // Name1 is skipped
      {"THREE1:", false},  // Name001 is skipped
  };
  for (const Case& c : cases) EXPECT_EQ(PrinterPortTable::InPortGroup(c.port), c.in_group) << c.port;
  AddPrinter("Usb Printer", "USBP003:", "UsbShare");
  std::string target;
  ASSERT_TRUE(table_.Lookup("UsbShare", target));
  EXPECT_EQ(target, "UFName:Usb Printer");
}

TEST_F(TablesTest, APortListValueThatFillsItsBufferEndsTheSearch) {
  // A value of 2047 characters stops the search before Name02, while one of 2046 does not. An
  // empty value stops it too.
  WritePortList("[PortGrp]\nName01=" + std::string(2047, 'A') + "\nName02=USBP\n");
  EXPECT_FALSE(PrinterPortTable::InPortGroup("USBP1:"));
  WritePortList("[PortGrp]\nName01=" + std::string(2046, 'A') + "\nName02=USBP\n");
  EXPECT_TRUE(PrinterPortTable::InPortGroup("USBP1:"));
  WritePortList("[PortGrp]\nName01=\nName02=USBP\n");
  EXPECT_FALSE(PrinterPortTable::InPortGroup("USBP1:"));
  std::string many = "[PortGrp]\n";
  for (int i = 0; i < 300; ++i) many += "Key" + std::to_string(1000 + i) + "=x\n";
  WritePortList(many + "Name02=USBP\n");
  EXPECT_FALSE(PrinterPortTable::InPortGroup("USBP1:"));
  std::filesystem::remove(platform::SystemFolder() / "portlist.inf");
  EXPECT_FALSE(PrinterPortTable::InPortGroup("USBP1:"));
}

TEST_F(TablesTest, ThePrinterListIsRebuiltOncePerSecondAndForUnknownShares) {
  AddPrinter("Office Color", "IP_10.0.0.5", "OfficeShare");
  std::string target;
  ASSERT_TRUE(table_.Lookup("OfficeShare", target));
  int after_first = g_enum_calls;
  EXPECT_GT(after_first, 0);
  // Each advance follows its lookup, so these ten fall 0 to 900 ms after the first and use the
  // held list. The lookup after the loop comes at 1001 ms and rebuilds.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(table_.Lookup("OfficeShare", target));
    clock_.Advance(100);
  }
  // 1000 ms have passed: exactly one more rebuild (two calls: size, then fetch).
  EXPECT_EQ(g_enum_calls, after_first);
  clock_.Advance(1);
  ASSERT_TRUE(table_.Lookup("OfficeShare", target));
  EXPECT_EQ(g_enum_calls, 2 * after_first);
  // Shared after the last rebuild: found by the second search.
  AddPrinter("Late", "IP_10.0.0.9", "LateShare");
  // The clock has not moved since the last rebuild, so it is the miss that forces this one.
  ASSERT_TRUE(table_.Lookup("LateShare", target));
  EXPECT_EQ(target, "IP_10.0.0.9");
  EXPECT_EQ(g_enum_calls, 3 * after_first);
}

TEST_F(TablesTest, RequesterHandlesCountUpAndAreNotReused) {
  RequesterTable table;
  EXPECT_EQ(table.Add(11, "ALPHA", 18), 1u);
  EXPECT_EQ(table.Add(12, "BETA", 33), 2u);
  EXPECT_EQ(table.Add(13, "GAMMA", 18), 3u);
  // Removing 2 does not free its number, and removing the unknown 99 changes nothing: the next
  // handle is 4.
  table.Remove(2);
  table.Remove(99);
  EXPECT_EQ(table.Add(14, "DELTA", 5), 4u);
  DWORD id = 0, command = 0;
  std::string name;
  EXPECT_TRUE(table.Find(3, id, name, command));
  EXPECT_EQ(id, 13u);
  EXPECT_EQ(name, "GAMMA");
  EXPECT_EQ(command, 18u);
  EXPECT_FALSE(table.Find(2, id));
  EXPECT_TRUE(table.Find(4, name));
  EXPECT_EQ(name, "DELTA");
}

}  // namespace
}  // namespace wardex
