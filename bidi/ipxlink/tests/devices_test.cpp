// Protocol tables, device entries and the device table with its ageing.
#include <gtest/gtest.h>

#include "devices/device_table.h"
#include "devices/process_clock.h"
#include "platform/clock.h"

namespace ipxlink {
namespace {

const NodeAddress kNode = {0x00, 0x80, 0xC7, 0x12, 0x34, 0x56};
const NodeAddress kOtherNode = {0x00, 0x80, 0xC7, 0x65, 0x43, 0x21};

DeviceEntry Entry(const NodeAddress& node, std::int32_t type, std::int32_t unit, const char* label = "") {
  DeviceEntry entry;
  entry.node = node;
  entry.device_type = type;
  entry.unit = unit;
  entry.label = label;
  return entry;
}

// Entries keep the order in which their ids were first set. The letters follow the flag bits:
// 0x8007 shows RWSN, 0x8003 lacks 0x0004 and shows a dash for S, 0x0002 alone shows W.
TEST(ProtocolTableTest, SetsFindsAndShowsProtocols) {
  ProtocolTable table;
  EXPECT_EQ(table.Text(), "");
  EXPECT_EQ(table.FindQueryProtocol(), 0u);
  EXPECT_EQ(table.Set(PROTOCOL_SNMP, 0x8007), 1);
  EXPECT_EQ(table.Set(PROTOCOL_QNPC, 0x8003), 1);
  EXPECT_EQ(table.Text(), "[SNMP:RWSN][QNPC:RW-N]");
  EXPECT_EQ(table.Set(PROTOCOL_SNMP, 0x8003), 1);  // replaces, keeps the place
  EXPECT_EQ(table.count(), 2);
  EXPECT_EQ(table.Text(), "[SNMP:RW-N][QNPC:RW-N]");
  EXPECT_EQ(table.FindQueryProtocol(), 0u);
  table.Set(PROTOCOL_RIRO, 0x0004);
  table.Set(PROTOCOL_ZEV, 0x8007);
  EXPECT_EQ(table.FindQueryProtocol(), static_cast<std::uint32_t>(PROTOCOL_ZEV));  // ZEV comes before RIRO
  // SNMP was set first and has bit 0x0001 too, yet QNPC is the answer: the choice does not follow
  // table order.
  EXPECT_EQ(table.FindCarrier(0x0001), static_cast<std::uint32_t>(PROTOCOL_QNPC));
  EXPECT_EQ(table.FindCarrier(0x0004), static_cast<std::uint32_t>(PROTOCOL_RIRO));
  EXPECT_EQ(table.FindCarrier(0x0010), 0u);
  table.Set(0x10010003, 0x0002);
  EXPECT_EQ(table.Text(), "[SNMP:RW-N][QNPC:RW-N][RIRO:--S-][ZEV:RWSN][?:-W--]");
  EXPECT_EQ(table.GetFlags(0x12345678), 0);

  ProtocolEntry out[ProtocolTable::kCapacity];
  ASSERT_EQ(table.CopyOut(out), 5);
  EXPECT_EQ(out[3].protocol_id, static_cast<std::uint32_t>(PROTOCOL_ZEV));
  EXPECT_EQ(out[3].flags, 0x8007);
  EXPECT_EQ(out[3].reserved, 0);
}

TEST(ProtocolTableTest, ANinthProtocolIsRefusedAndChangesNothing) {
  ProtocolTable table;
  for (std::uint32_t id = 1; id <= 8; ++id) EXPECT_EQ(table.Set(id, 0x0001), 1);
  const std::string before = table.Text();
  EXPECT_EQ(table.Set(9, 0x0004), 0);
  EXPECT_EQ(table.count(), 8);
  EXPECT_EQ(table.Text(), before);
  EXPECT_EQ(table.Set(8, 0x0004), 1);  // an existing id still changes
  EXPECT_EQ(table.GetFlags(8), 0x0004);
  table.Clear();
  EXPECT_EQ(table.count(), 0);
}

TEST(DeviceEntryTest, AttributesAndCopies) {
  DeviceEntry entry;
  // GetAttribute() returns 0 for a missing attribute and leaves the value output alone, which the
  // 7 planted here shows.
  std::uint32_t value = 7;
  std::uint16_t socket = 7;
  EXPECT_EQ(entry.GetAttribute(PROTOCOL_SNMP, &value, &socket), 0);
  EXPECT_EQ(value, 7u);
  const std::uint16_t snmp_socket = 0x0F90;
  entry.SetAttribute(PROTOCOL_SNMP, 0, &snmp_socket);
  entry.SetAttribute(PROTOCOL_SNMP, 2, nullptr);  // the socket stays
  entry.SetAttribute(PROTOCOL_QNPC, 1, nullptr);  // a new attribute has socket 0
  ASSERT_EQ(entry.GetAttribute(PROTOCOL_SNMP, &value, &socket), 1);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(socket, 0x0F90);
  ASSERT_EQ(entry.GetAttribute(PROTOCOL_QNPC, &value, &socket), 1);
  EXPECT_EQ(socket, 0);
  entry.SetPrintServerName(std::string(60, 'P'));
  EXPECT_EQ(entry.print_server_name(), std::string(51, 'P'));

  // The target starts with one attribute the source lacks and one it has. CopyFrom() replaces
  // label, protocols and print server name, but merges attributes: RIRO keeps 9 while SNMP goes
  // from 9 to the source's 2.
  DeviceEntry target = Entry(kOtherNode, kDevicePrinter, 4, "old");
  target.SetAttribute(PROTOCOL_RIRO, 9, nullptr);
  target.SetAttribute(PROTOCOL_SNMP, 9, nullptr);
  entry.label = "new";
  entry.protocols.Set(PROTOCOL_SNMP, 0x8007);
  target.CopyFrom(entry);
  EXPECT_EQ(target.label, "new");
  EXPECT_EQ(target.protocols.Text(), "[SNMP:RWSN]");
  EXPECT_EQ(target.print_server_name(), std::string(51, 'P'));
  ASSERT_EQ(target.GetAttribute(PROTOCOL_RIRO, &value, nullptr), 1);  // kept
  EXPECT_EQ(value, 9u);
  ASSERT_EQ(target.GetAttribute(PROTOCOL_SNMP, &value, nullptr), 1);  // overwritten
  EXPECT_EQ(value, 2u);
}

// Node, type and unit together identify an entry, so the first four calls to Add() leave three
// entries. The final false asks a lookup not to renew the last use time.
TEST(DeviceTableTest, AddsReplacesAndFinds) {
  platform::VirtualClock clock;
  DeviceTable table;
  table.Lock();
  table.Add(Entry(kNode, kDevicePrinter, 3, "three"));
  table.Add(Entry(kNode, kDevicePrinter, 1, "one"));
  table.Add(Entry(kNode, kDeviceInterface, 0, "interface"));
  table.Add(Entry(kNode, kDevicePrinter, 3, "three again"));  // replaces
  EXPECT_EQ(table.size(), 3);
  EXPECT_EQ(table.Find(kNode, kDevicePrinter, 3, false)->label, "three again");
  EXPECT_EQ(table.Find(kNode, kDevicePrinter, 2, false), nullptr);
  EXPECT_EQ(table.Find(kOtherNode, kDevicePrinter, 3, false), nullptr);

  // A non-zero interrogation state keeps AddIfComplete() from storing the entry; with 0 the same
  // entry goes in.
  DeviceEntry incomplete = Entry(kNode, kDevicePrinter, 5);
  incomplete.interrogation_state = 0x205;
  table.AddIfComplete(incomplete);
  EXPECT_EQ(table.size(), 3);
  incomplete.interrogation_state = 0;
  table.AddIfComplete(incomplete);
  EXPECT_EQ(table.size(), 4);

  // NextUnit() finds the lowest unit above the one passed in and writes it back, so starting at -1
  // walks 1, 3, 5 although 3 was added first. At the end it returns null and leaves unit at 5.
  std::int32_t unit = -1;
  ASSERT_NE(table.NextUnit(kNode, kDevicePrinter, &unit), nullptr);
  EXPECT_EQ(unit, 1);
  ASSERT_NE(table.NextUnit(kNode, kDevicePrinter, &unit), nullptr);
  EXPECT_EQ(unit, 3);
  ASSERT_NE(table.NextUnit(kNode, kDevicePrinter, &unit), nullptr);
  EXPECT_EQ(unit, 5);
  EXPECT_EQ(table.NextUnit(kNode, kDevicePrinter, &unit), nullptr);
  EXPECT_EQ(unit, 5);
  EXPECT_EQ(table.FindFirstPrinter(kNode, false)->unit, 1);
  EXPECT_EQ(table.FindFirstPrinter(kOtherNode, false), nullptr);
  table.Unlock();
}

// FreeUnit() gives the lowest unit not taken for that node and type. Units 0 and 2 leave 1 free;
// the other node has just unit 1, so 0 is free there.
TEST(DeviceTableTest, FreeUnitAttributeAndServerLookups) {
  platform::VirtualClock clock;
  DeviceTable table;
  table.Add(Entry(kNode, kDevicePrinter, 0));
  table.Add(Entry(kNode, kDevicePrinter, 2));
  table.Add(Entry(kOtherNode, kDevicePrinter, 1));
  EXPECT_EQ(table.FreeUnit(kNode, kDevicePrinter), 1);
  EXPECT_EQ(table.FreeUnit(kNode, kDeviceInterface), 0);
  EXPECT_EQ(table.FreeUnit(kOtherNode, kDevicePrinter), 0);

  // Takes the free unit 1. The attribute lookup needs id and value to match, and the server lookup
  // needs the port and the whole name, with letter case ignored.
  DeviceEntry printer = Entry(kNode, kDevicePrinter, 1, "by port");
  printer.SetAttribute(PROTOCOL_SNMP, 0x1A, nullptr);
  printer.SetPrintServerName("ps-office");
  printer.print_server_port = 2;
  table.Add(printer);
  EXPECT_EQ(table.FindByAttribute(kNode, kDevicePrinter, PROTOCOL_SNMP, 0x1A, false)->label, "by port");
  EXPECT_EQ(table.FindByAttribute(kNode, kDevicePrinter, PROTOCOL_SNMP, 0x1B, false), nullptr);
  EXPECT_EQ(table.FindByAttribute(kNode, kDevicePrinter, PROTOCOL_QNPC, 0x1A, false), nullptr);
  EXPECT_EQ(table.FindPrinterByServer("PS-OFFICE", 2, false)->label, "by port");
  EXPECT_EQ(table.FindPrinterByServer("PS-OFFICE", 3, false), nullptr);
  EXPECT_EQ(table.FindPrinterByServer("PS-OFFIC", 2, false), nullptr);

  clock.Advance(5000);
  // Passing true stamps the found entry with the current clock, 5000; unit 0 was not looked up
  // that way and still has 0.
  DeviceEntry* touched = table.FindPrinterByServer("ps-office", 2, true);
  EXPECT_EQ(touched->last_use_time, 5000);
  EXPECT_EQ(table.Find(kNode, kDevicePrinter, 0, false)->last_use_time, 0);
}

TEST(DeviceTableTest, AgeingDropsOnlyLongUnusedEntries) {
  platform::VirtualClock clock;
  DeviceTable table;
  table.Add(Entry(kNode, kDevicePrinter, 1, "idle"));
  table.Add(Entry(kNode, kDevicePrinter, 2, "used"));
  // 3'590'000 plus 10'001 puts the pass at 3'600'001. The idle entry has then been unused for one
  // millisecond more than the limit, the used one for 10'001.
  clock.Advance(3'600'000 - 10'000);
  table.Find(kNode, kDevicePrinter, 2, true);  // used 10 s before the pass
  clock.Advance(10'001);
  table.Age(3'600'000);
  EXPECT_EQ(table.size(), 1);
  EXPECT_NE(table.Find(kNode, kDevicePrinter, 2, false), nullptr);
  EXPECT_EQ(ProcessClockMilliseconds(), 3'600'001);
}

// The clock is a signed 32-bit value, so it can fall below the time of the last pass. Ages
// reckoned across that step would mean nothing; Age() then sets each entry's last use to now and
// drops none.
TEST(DeviceTableTest, AClockBelowThePreviousPassRetimesEveryEntry) {
  DeviceTable table;
  {
    platform::VirtualClock clock(0x7FFFFF00);  // just below the 32-bit clock's sign change
    table.Add(Entry(kNode, kDevicePrinter, 1));
    table.Find(kNode, kDevicePrinter, 1, true);
    table.Age(1000);
    EXPECT_EQ(table.size(), 1);
    // 0x7FFFFF00 plus 0x200 is 0x80000100, negative as a signed 32-bit value.
    clock.Advance(0x200);  // the clock now reads negative
    ASSERT_LT(ProcessClockMilliseconds(), 0);
    table.Age(1000);
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table.Find(kNode, kDevicePrinter, 1, false)->last_use_time, ProcessClockMilliseconds());
    // The entry's age counts from the retiming: 500 is within the limit of 1000, and 600 more make
    // 1100, which is over it.
    clock.Advance(500);
    table.Age(1000);
    EXPECT_EQ(table.size(), 1);
    clock.Advance(600);
    table.Age(1000);
    EXPECT_EQ(table.size(), 0);
  }
}

TEST(DeviceTableTest, ClearEmptiesAndTheRunTimeClassesCreate) {
  DeviceTable table;
  table.Add(Entry(kNode, kDevicePrinter, 1));
  table.Clear();
  EXPECT_EQ(table.size(), 0);
  for (const char* name : {"DeviceEntry", "DeviceTable", "BinaryData"}) {
    // The class is found by its name at run time; the caller owns the object and deletes it
    // through the base pointer.
    CObject* object = CRuntimeClass::CreateObject(name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
    delete object;
  }
}

}  // namespace
}  // namespace ipxlink
