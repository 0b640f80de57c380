// The exports as their callers use them, through the loaded module: the
// notification items, the background monitor's status, channel choice and
// received data, the model's defaults and sound switches, and the trace file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/notification_items.h"
#include "platform/machine_root.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "statwin.h"
#include "statwin_fixture.h"

namespace statwin::testing {
namespace {

namespace fs = std::filesystem;

using EnumItem = int (*)(HINSTANCE, int*, char*, int*);
using SendData = int (*)(void*, void*, int);
using ReleaseReg = int (*)();
using SelectChan = int (*)(void*, const KLChanneInfo_*, int, int*, int*, int*);
using GetStatusB = int (*)(void*, int, int, int*, int*, int*, int*, const char*, const char*, int, const char*, int*);
using GetPrnData = int (*)(void*, void*, int, int*, void**);
using DefaultValues = int (*)(const char*, const char*, const char*);

// The tests' printer. SetUp ties this per-user key to kPrinter through its Name value, and the
// stored reply, ComStatus and sound switches are all set or read under it.
const std::string kPrinterKey = "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\0001";
constexpr const char* kPrinter = "Desk Inkjet";

// Reads in binary so that line ends reach the comparison unchanged. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts with a named printer key, a profile for Desk Model and a port library script
// that initializes with 0. The modules load only on first use, so settings that count at load time
// can still be written at the start of a test.
class Exports : public StatwinTest {
 protected:
  void SetUp() override {
    StatwinTest::SetUp();
    SetRegistryText(HKEY_CURRENT_USER, kPrinterKey, "Name", kPrinter);
    // ITEMNUM says 3 although four items follow: the defaults test needs 011 left out of the copy,
    // while the sound tests need it to be 1 here. TrayIconSelected and MaxIC are absent because
    // the defaults test checks what happens to missing values.
    WriteProfile("[Desk Model]\nITEMNUM=3\nITEM000=1\nITEM002=0\nITEM005=1\nITEM011=1\nSoundNotifyEnable=1\n"
                 "TrayIconEnable=1\nSlipMax=7\n");
    WriteScript("[library]\ninitialize = 0\n");
  }
  HMODULE Statwin() {
    if (statwin_ == nullptr) statwin_ = Load("statwin.DLL");
    return statwin_;
  }
  // The pointer is good only as long as the load of statwin it came from. After an Unload,
  // statwin_ must be set to null and the entry bound again.
  template <typename Entry>
  Entry Bind(const char* name) {
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(Statwin(), name)));
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }
  // Replaces the whole profile and registers its Windows path under the model's name. The stream
  // is a temporary that closes at the end of its statement, so the file is complete before
  // anything reads it.
  void WriteProfile(const std::string& text) {
    fs::create_directories(root_.path() / "drive_c" / "IVG3");
    std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini") << text;
    SetRegistryText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", "Desk Model", "C:\\IVG3\\desk.ini");
  }
  // Replaces the whole script, so each text must repeat the library section and any printer
  // section the next calls need.
  void WriteScript(const std::string& text) { std::ofstream(platform::StateFolder() / "klapi.ini") << text; }
  // Builds the string from the size the registry returns, not up to a nul, so a stray byte or a
  // stored terminator fails the comparison. A missing key gives "(no key)"; a missing value, or
  // one over 512 bytes, gives "(none)".
  std::string StoredReply() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kPrinterKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    char data[512] = {};
    DWORD size = sizeof data, type = 0;
    const bool read = RegQueryValueExA(key, "Status", nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) == 0;
    RegCloseKey(key);
    return read ? std::string(data, size) : "(none)";
  }
  // Opens the printer's status channel in the port library, as the monitor does.
  int OpenChannel() {
    // The library is loaded once, but every call initializes it and opens another channel. The
    // printer's script section must be written first, since it describes the channel.
    if (klapi_ == nullptr) klapi_ = Load("KLAPI.DLL");
    using Open = int (*)(int, const char*, int);
    using Init = int (*)();
    reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(klapi_, "KLInitialize")))();
    return reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(klapi_, "KLOpenChannel")))(
        1, kPrinter, kChannelTypeStatus);
  }
  DWORD ComStatus() {
    // 99 is none of the values the tests expect, so a read that leaves it alone fails the
    // comparison.
    DWORD value = 99;
    ReadRegistryNumber(HKEY_CURRENT_USER, kPrinterKey, "ComStatus", value);
    return value;
  }

  // Null means not loaded. Setting statwin_ back to null after an Unload makes the next Bind load
  // the module afresh.
  HMODULE statwin_ = nullptr;
  HMODULE klapi_ = nullptr;
};

TEST_F(Exports, TheTableHasTenEntriesByOrdinalAndName) {
  // Listed in ordinal order: names[0] belongs to ordinal 1 and names[9] to ordinal 10, so a
  // reordered row breaks the test.
  const char* names[] = {"PrEnumItem",    "PrGetPrnData", "PrGetStatusB", "PrReleaseReg", "PrSelectChan",
                         "PrSendPrnData", "PrStartIVG_D", "PrStartIVG_PM", "PrStartIVG_S", "SetRegDefaultValue"};
  for (int ordinal = 1; ordinal <= 10; ++ordinal) {
    FARPROC by_name = GetProcAddress(Statwin(), names[ordinal - 1]);
    EXPECT_NE(by_name, nullptr) << names[ordinal - 1];
    // MAKEINTRESOURCEA packs the number into the name argument, which GetProcAddress then takes as
    // an ordinal. Both lookups must give the same address.
    EXPECT_EQ(GetProcAddress(Statwin(), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))), by_name) << ordinal;
  }
}

TEST_F(Exports, EnumeratesTheNotificationItems) {
  auto enumerate = Bind<EnumItem>("PrEnumItem");
  HMODULE language = Load("modelres.DLL");
  char name[260] = {};
  int item = -1;
  // Valid positions are 0 to 4. A start on either side of them returns 1 and sets the index to 0,
  // so the caller's next call begins a new round.
  for (int start : {-1, 5, 99}) {
    int index = start;
    EXPECT_EQ(enumerate(language, &index, name, &item), 1) << start;
    EXPECT_EQ(index, 0);
  }
  // Table order, not numeric order: index 0 gives item 12 and moves to 1, and index 4 gives item
  // 13 and moves to 5.
  const int expected_items[] = {12, 11, 14, 9, 13};
  int index = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(enumerate(language, &index, name, &item), 0);
    EXPECT_EQ(item, expected_items[i]);
    EXPECT_EQ(index, i + 1);
  }
  // The buffer still holds the name from the last successful call, that of item 13.
  EXPECT_EQ(std::string(name), "Ink ended");
  EXPECT_EQ(enumerate(language, &index, name, &item), 1);
  // A library without string 1000 has no items.
  index = 0;
  // The index is back at 0, a valid start, so the 1 can only come from the library.
  EXPECT_EQ(enumerate(Load("vigilrecv.EXE"), &index, name, &item), 1);
}

TEST_F(Exports, SendReleaseAndChannelChoice) {
  // Both pointers are null in each of these calls, so only the size decides between -1 and 0.
  EXPECT_EQ(Bind<SendData>("PrSendPrnData")(nullptr, nullptr, 0), -1);
  EXPECT_EQ(Bind<SendData>("PrSendPrnData")(nullptr, nullptr, 12), 0);
  EXPECT_EQ(Bind<ReleaseReg>("PrReleaseReg")(), 0);
  auto select = Bind<SelectChan>("PrSelectChan");
  int type = -5, out2 = -5, out3 = -5;
  EXPECT_EQ(select(nullptr, nullptr, 0, &type, &out2, &out3), 1);
  const KLChanneInfo_ no_status[] = {{PROTOCOL_QNPC, 0x0004, 1}};
  // A list without a status channel also returns 0, so the result alone does not tell the caller
  // that a channel was chosen; the -5 seeds show that nothing was written.
  EXPECT_EQ(select(nullptr, no_status, 1, &type, &out2, &out3), 0);
  EXPECT_EQ(type, -5) << "untouched";
  EXPECT_EQ(out2, -5);
  const KLChanneInfo_ status[] = {{PROTOCOL_QNPC, 0x0004, 1}, {kChannelTypeStatus, 0x0004, 2}};
  EXPECT_EQ(select(nullptr, status, 2, &type, &out2, &out3), 0);
  EXPECT_EQ(type, kChannelTypeStatus);
  EXPECT_EQ(out2, 0);
  EXPECT_EQ(out3, 0);
}

TEST(StatusItems, EveryRowOfTheTable) {
  struct Row {
    // Statuses that share an item can differ in class: 18 gives class 14 and 5 gives class 3, both
    // with item 12.
    int status, status_class, item;
  } const rows[] = {{0, 11, 11},  {8, 11, 11},  {35, 11, 11}, {1, 1, 1},    {2, 10, 12},  {3, 10, 12},
                    {4, 10, 12},  {19, 10, 12}, {5, 3, 12},   {10, 15, 12}, {22, 15, 12}, {24, 15, 12},
                    {11, 999, 999}, {12, 9, 9}, {13, 9, 9},   {20, 9, 9},   {18, 14, 12}, {23, 15, 15},
                    {32, 6, 12},  {33, 13, 13}, {36, 14, 14}, {6, 12, 12},  {7, 12, 12},  {34, 12, 12}};
  for (const auto& row : rows) {
    // No row expects 0, so an output that is never written fails.
    int status_class = 0, item = 0;
    MapStatusToItem(row.status, &status_class, &item);
    EXPECT_EQ(status_class, row.status_class) << row.status;
    EXPECT_EQ(item, row.item) << row.status;
  }
}

// The monitor's status request: what is stored and reported for each answer of the port library.
TEST_F(Exports, StatusForTheBackgroundMonitor) {
  // The steps share the printer's key and run in order: the busy step expects the reply stored by
  // the first step, so the debug step between them must not replace it either.
  auto get_status = Bind<GetStatusB>("PrGetStatusB");
  SetRegistryNumber(HKEY_CURRENT_USER, kPrinterKey, "SoundNotifyEnable", 1);
  struct Outputs {
    // No step expects a written output to be -9, so a seed that survives marks an output the entry
    // did not touch.
    int status_class = -9, status_byte = -9, sound_on = -9, item_on = -9, printing = -9;
  };
  auto call = [&](int type, int channel, int report, Outputs& out) {
    return get_status(nullptr, type, channel, &out.status_class, &out.status_byte, &out.sound_on, &out.item_on,
                      kPrinter, "LPT1:", report, "Desk Model", &out.printing);
  };
  // The bytes as they must be stored. The script spells the same line ends and final form feed as
  // escapes.
  const std::string reply = "@BDC ST\r\nST:03;ER:00;\x0C";
  WriteScript("[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n"
              "reply = @BDC ST\\r\\nST:03;ER:00;\\f\n");
  const int channel = OpenChannel();
  ASSERT_GT(channel, 0);
  Outputs good;
  EXPECT_EQ(call(kChannelTypeStatus, channel, 0, good), 1);
  EXPECT_EQ(StoredReply(), reply);
  EXPECT_EQ(ComStatus(), 1u);
  EXPECT_EQ(good.printing, 2) << "ST 3";
  EXPECT_EQ(good.status_byte, 3);

  // Another channel type: class 11 without reading a reply.
  Outputs other;
  EXPECT_EQ(call(PROTOCOL_QNPC, 1, 0, other), 1);
  EXPECT_EQ(other.status_class, 11);
  EXPECT_EQ(other.item_on, 1) << "item 11 of the profile";

  // The debug channel without a debug reply, failures reported: class 14, ComStatus 4.
  Outputs debug;
  EXPECT_EQ(call(kChannelTypeStatus, 0, 1, debug), 1);
  EXPECT_EQ(debug.status_class, 14);
  EXPECT_EQ(ComStatus(), 4u);

  // A busy library at the second request: -1 and nothing stored.
  SetRegistryNumber(HKEY_CURRENT_USER, kPrinterKey, "ComStatus", 2);
  // The first request answers -4, which leads to a second, and that one answers -17. ComStatus was
  // set to 2 beforehand because the earlier steps left 1 and 4, so any write of those would show.
  WriteScript("[library]\ninitialize = 0\nsequence KLGetStatus = -4 -17\n[printer Desk Inkjet]\nport = LPT1:\n"
              "channel = 0x10010003 0x0004 1\nreply = @BDC ST\\r\\nST:00;\\f\n");
  Outputs busy;
  EXPECT_EQ(call(kChannelTypeStatus, OpenChannel(), 0, busy), -1);
  EXPECT_EQ(ComStatus(), 2u);
  EXPECT_EQ(StoredReply(), reply);

  // The binary form: the failure report with the status byte set to the class.
  WriteScript("[library]\ninitialize = 0\nsequence KLGetStatus = -16\n");
  Outputs binary;
  EXPECT_EQ(call(0x02000001, 1, 1, binary), 1);
  EXPECT_EQ(binary.status_class, 14);
  EXPECT_EQ(binary.status_byte, 14);

  // A library that is not ready: 1 and no output touched. The entry is bound
  // again from a fresh load: the one bound before went with the unload.
  WriteScript("[library]\ninitialize = -13\n");
  Unload(statwin_);
  statwin_ = nullptr;
  get_status = Bind<GetStatusB>("PrGetStatusB");
  Outputs untouched;
  // The result is 1 here as it is after a good reply, so only the untouched outputs tell the two
  // apart.
  EXPECT_EQ(call(kChannelTypeStatus, 1, 0, untouched), 1);
  EXPECT_EQ(untouched.status_class, -9);
  EXPECT_EQ(untouched.printing, -9);
}

// A count returned above the size asked is cut to it: what is stored is the
// reply the buffer holds, never bytes past it.
TEST_F(Exports, AReplyCountAboveTheSizeAskedIsCut) {
  auto get_status = Bind<GetStatusB>("PrGetStatusB");
  // After -4 the second request claims 400 bytes, while the scripted reply has 16. The stored
  // value must be exactly those 16.
  WriteScript("[library]\ninitialize = 0\nsequence KLGetStatus = -4 400\n[printer Desk Inkjet]\nport = LPT1:\n"
              "channel = 0x10010003 0x0004 1\nreply = @BDC ST\\r\\nST:00;\\f\n");
  int c = 0, b = 0, s = 0, i = 0, p = 0;
  const int channel = OpenChannel();
  EXPECT_EQ(get_status(nullptr, kChannelTypeStatus, channel, &c, &b, &s, &i, kPrinter, "LPT1:", 0, "Desk Model", &p), 1);
  EXPECT_EQ(StoredReply(), std::string("@BDC ST\r\nST:00;\x0C"));
}

TEST_F(Exports, TraceOnlyWhenTheSwitchWasOnAtLoad) {
  const fs::path trace = root_.path() / "drive_c" / "MERLE.LOG";
  // Binds on every call, so after the reload it uses the entry of the new module, not the unloaded
  // one.
  auto call = [&] {
    int c = 0, b = 0, s = 0, i = 0, p = 0;
    Bind<GetStatusB>("PrGetStatusB")(nullptr, PROTOCOL_QNPC, 1, &c, &b, &s, &i, kPrinter, "LPT1:", 0, "Desk Model", &p);
  };
  call();
  EXPECT_FALSE(fs::exists(trace));
  Unload(statwin_);
  statwin_ = nullptr;
  // Set after the unload and before the next call, which loads the module again and so finds the
  // switch on.
  SetRegistryNumber(HKEY_LOCAL_MACHINE, "Software\\Quarn\\IVG3", "log", 1);
  call();
  call();
  const std::string text = ReadFile(trace);
  EXPECT_EQ(text.find("---\nPrGetStatusB\n"), 0u);
  // The search starts at 1 to pass over the entry at offset 0; a second match proves that the
  // second call added its own.
  EXPECT_NE(text.find("---\nPrGetStatusB\n", 1), std::string::npos) << "appended, never truncated";
}

TEST_F(Exports, ReceivedDataHandsOverItsSize) {
  auto receive = Bind<GetPrnData>("PrGetPrnData");
  WriteScript("[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n"
              "receive = \\x01\\x02\\x03\n");
  const int channel = OpenChannel();
  ASSERT_GT(channel, 0);
  // The buffer goes in by address and the test releases whatever pointer it holds afterwards with
  // LocalFree, so the entry must leave LocalAlloc memory there.
  void* buffer = LocalAlloc(LMEM_FIXED, 4);
  int length = -1;
  EXPECT_EQ(receive(nullptr, nullptr, 0, &length, &buffer), -1);
  EXPECT_EQ(receive(nullptr, nullptr, channel, &length, &buffer), 0);
  EXPECT_EQ(length, 3);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(buffer), 3), "\x01\x02\x03");
  LocalFree(buffer);
}

TEST_F(Exports, CopiesTheModelsDefaults) {
  auto copy = Bind<DefaultValues>("SetRegDefaultValue");
  const std::string key = "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\0002";
  // The key must exist before the copy; a missing one gives 1, as the later steps check.
  SetRegistryText(HKEY_CURRENT_USER, key, "Name", "Other");
  EXPECT_EQ(copy("C:\\IVG3\\desk.ini", "Desk Model", key.c_str()), 0);
  DWORD value = 0;
  for (const char* item : {"000", "002", "005"})
    EXPECT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, key + "\\Notify", item, value)) << item;
  EXPECT_FALSE(ReadRegistryNumber(HKEY_CURRENT_USER, key + "\\Notify", "011", value)) << "three items only";
  ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, key, "TrayIconSelected", value));
  EXPECT_EQ(value, 0u) << "written even when the model lacks it";
  ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, key, "SlipMax", value));
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(ReadRegistryNumber(HKEY_CURRENT_USER, key, "MaxIC", value)) << "only present optional ones";

  // Again: the values are rewritten, "Notify" is left alone, and the result is 3.
  SetRegistryNumber(HKEY_CURRENT_USER, key, "SlipMax", 1);
  // The two changed values test opposite rules: SlipMax must return from 1 to the profile's 7,
  // while the user's 42 under Notify must survive.
  SetRegistryNumber(HKEY_CURRENT_USER, key + "\\Notify", "000", 42);
  EXPECT_EQ(copy("C:\\IVG3\\desk.ini", "Desk Model", key.c_str()), 3);
  ReadRegistryNumber(HKEY_CURRENT_USER, key, "SlipMax", value);
  EXPECT_EQ(value, 7u);
  ReadRegistryNumber(HKEY_CURRENT_USER, key + "\\Notify", "000", value);
  EXPECT_EQ(value, 42u);

  EXPECT_EQ(copy("C:\\IVG3\\desk.ini", "Desk Model", "software\\QUARN\\none"), 1);
  WriteProfile("[Desk Model]\nITEM000=1\n");
  // This profile lacks ITEMNUM, but the key does not exist either, and the result is still 1: the
  // missing key is reported ahead of the profile's fault.
  EXPECT_EQ(copy("C:\\IVG3\\desk.ini", "Desk Model", (key + "x").c_str()), 1);
  // A new key for each faulty profile keeps an existing Notify, which gives 3, out of the result.
  // With the key present, the missing ITEMNUM gives 4.
  SetRegistryText(HKEY_CURRENT_USER, key + "3", "Name", "Third");
  EXPECT_EQ(copy("C:\\IVG3\\desk.ini", "Desk Model", (key + "3").c_str()), 4);
  // ITEMNUM promises four items and only two follow, which gives 5.
  WriteProfile("[Desk Model]\nITEMNUM=4\nITEM000=1\nITEM002=0\n");
  SetRegistryText(HKEY_CURRENT_USER, key + "4", "Name", "Fourth");
  EXPECT_EQ(copy("C:\\IVG3\\desk.ini", "Desk Model", (key + "4").c_str()), 5);
}

TEST_F(Exports, SoundSwitchesFromTheKeyElseTheProfile) {
  SetRegistryNumber(HKEY_CURRENT_USER, kPrinterKey, "SoundNotifyEnable", 1);
  int sound = -1, item = -1;
  EXPECT_EQ(GetSoundFlags(kPrinter, "LPT1:", 11, &sound, &item, "Desk Model"), 0);
  EXPECT_EQ(item, 1) << "from the profile";
  EXPECT_EQ(sound, 1) << "from the key";
  // The key's 0 now overrides the profile's 1 for item 11. SoundNotifyEnable is still 1, but 1 AND
  // 0 leaves the sound off.
  SetRegistryNumber(HKEY_CURRENT_USER, kPrinterKey + "\\Notify", "011", 0);
  EXPECT_EQ(GetSoundFlags(kPrinter, "LPT1:", 11, &sound, &item, "Desk Model"), 0);
  EXPECT_EQ(item, 0);
  EXPECT_EQ(sound, 0) << "sound AND item";
  // No key and no profile item: both missing.
  EXPECT_EQ(GetSoundFlags("Nobody", "", 77, &sound, &item, "Desk Model"), 2);
}

}  // namespace
}  // namespace statwin::testing
