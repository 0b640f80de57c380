// The dispatcher's window exports: one window of each kind per printer,
// across processes (the windows run in child processes, the requests come
// from this one), and every way a request is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "hub/popup_dispatcher.h"
#include "platform/file_mapping.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/ui/window.h"
#include "status/common/window_table.h"
#include "vigilhub_fixture.h"

namespace vigilhub::testing {
namespace {

// A child that asks vigilhub for a window and exits with the export's result.
INKHOST_CHILD_MAIN(popup) {
  // The codes 100 and 101 stand for a hub that did not load and an unknown kind. They differ from
  // the window results the tests expect, such as 0x41, so a failed check on Wait shows which step
  // went wrong.
  HubExports hub = LoadHub();
  if (hub.module == nullptr) return 100;
  const std::string& kind = args.at(0);
  const char* printer = args.at(1).c_str();
  const char* port = args.at(2).c_str();
  if (kind == "detail") return hub.detail(printer, port, kModel);
  if (kind == "simple") return hub.simple(printer, port, kModel);
  if (kind == "preferences") return hub.preferences(printer, port, kModel);
  // Only this kind reads a fourth argument, the job, so the other kinds can be started with three.
  if (kind == "progress") return hub.progress(printer, port, kModel, std::stoi(args.at(3)));
  return 101;
}

// A child with the printer's task-bar icon window (slot type 3).
INKHOST_CHILD_MAIN(tray) {
  HMODULE window = LoadLibraryA("hubwin.DLL");
  auto run = reinterpret_cast<int (*)(const char*, const char*)>(
      reinterpret_cast<void*>(GetProcAddress(window, "RunTrayWindow")));
  return run != nullptr ? run(args.at(0).c_str(), args.at(1).c_str()) : 102;
}

// Joins each logged box into one "caption | text" string, so a case can compare all its boxes, and
// their order, with one list.
std::vector<std::string> Boxes() {
  std::vector<std::string> boxes;
  for (const auto& box : platform::MessageBoxLog()) boxes.push_back(box.caption + " | " + box.text);
  return boxes;
}

// Leaves a flag file in the state folder. Tests that open a window in their own process call this
// first, because the export returns only when the window closes and the test could not go on to
// close it.
void CloseAtOnce() { std::ofstream(platform::StateFolder() / "hubwin-close-at-once") << "yes\n"; }

using Dispatcher = HubTest;

// The owner is a separate process, so the requests made here can learn of its window only through
// the shared window table.
TEST_F(Dispatcher, AnOpenStatusWindowOfAnotherProcessIsRaisedOrToldInsteadOfOpeningASecond) {
  platform::testing::ChildProcess owner("popup", {"detail", kPrinter, kPort});
  ASSERT_TRUE(WaitForHubEvent("shown"));
  const DWORD window = ShownWindow(owner.pid());
  ASSERT_NE(window, 0u);
  // Cleared here and after each raising case, so a window that was already in front cannot pass
  // for one that the request raised.
  SetForegroundWindow(nullptr);

  // One detailed window answers all three kinds, and the reaction follows the kind asked for, not
  // the kind that is open. The progress request therefore sends 1029 with job 7 to the detailed
  // window and leaves the foreground alone.
  struct Case {
    const char* request;
    std::vector<std::string> messages;  // what the open window is told
    bool foreground;
  } const cases[] = {
      {"detail", {"message 273 214 0", "message 1030 0 0"}, true},
      {"progress", {"message 1029 0 7"}, false},
      {"simple", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The number of events before the request marks where this case's own messages begin, so the
    // opening events and earlier cases do not count.
    const std::size_t before = HubWindowEvents(owner.pid()).size();
    const std::string request = c.request;
    const int result = request == "detail"     ? hub_.detail(kPrinter, kPort, kModel)
                       : request == "progress" ? hub_.progress(kPrinter, kPort, kModel, 7)
                                               : hub_.simple(kPrinter, kPort, kModel);
    EXPECT_EQ(result, 2);
    const auto events = HubWindowEvents(owner.pid());
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(before), events.end()), c.messages);
    if (c.foreground) {
      EXPECT_EQ(GetForegroundWindow(), platform::ui::WindowHandle(window));
      SetForegroundWindow(nullptr);
    }
  }
  EXPECT_TRUE(platform::MessageBoxLog().empty());
  // Only the one window ever opened.
  int opened = 0;
  // Looks at the events of all processes, not just the owner's, so a second window opened by this
  // process would be counted too.
  for (const std::string& line : HubWindowEvents()) opened += line.find(" open ") != std::string::npos;
  EXPECT_EQ(opened, 1);

  hub_.printer_close(kPrinter, kPort);
  EXPECT_EQ(owner.Wait(), 0x41);
  bool found = false;
  SlotValue(kPrinter, kPort, 1, found);
  EXPECT_FALSE(found) << "the closed window's record is freed";
}

// Three windows of one printer stand open in slots of their own, and a simple window of another
// printer serves as the control that a close by name must not touch.
TEST_F(Dispatcher, PreferencesOpenAlreadyGiveTwoAndTheClosingExportsGoPreferencesStatusTray) {
  const std::string other = "Other Printer";
  platform::testing::ChildProcess preferences("popup", {"preferences", kPrinter, kPort});
  // Awaited while this is the only child, so the event can belong to no other window. The three
  // started next are awaited by process id instead.
  ASSERT_TRUE(WaitForHubEvent("shown"));
  platform::testing::ChildProcess status_window("popup", {"detail", kPrinter, kPort});
  platform::testing::ChildProcess tray("tray", {kPrinter, kPort});
  platform::testing::ChildProcess other_window("popup", {"simple", other, "LPT2:"});
  WaitUntil([&] {
    return ShownWindow(status_window.pid()) && ShownWindow(tray.pid()) && ShownWindow(other_window.pid());
  });
  ASSERT_NE(ShownWindow(tray.pid()), 0u);
  ASSERT_NE(ShownWindow(other_window.pid()), 0u);

  EXPECT_EQ(hub_.preferences(kPrinter, kPort, kModel), 2);
  EXPECT_TRUE(platform::MessageBoxLog().empty());
  // RequestOpenWindow does nothing for the preferences, so the open window's log must not grow
  // beyond its first two events.
  EXPECT_EQ(HubWindowEvents(preferences.pid()).size(), 2u) << "open and shown only";

  // One printer by name: its three windows in slot order, the other printer's stays.
  hub_.printer_close(kPrinter, nullptr);
  std::vector<std::string> closes;
  for (const std::string& line : HubWindowEvents()) {
    // The offset 7 is the length of " close " with both blanks, so the kind and the printer name
    // are what is kept.
    if (line.find(" close ") != std::string::npos) closes.push_back(line.substr(line.find(" close ") + 7));
  }
  EXPECT_EQ(closes, (std::vector<std::string>{"preferences Hub Printer", "detail Hub Printer", "tray Hub Printer"}));
  EXPECT_EQ(preferences.Wait(), 0x40);
  EXPECT_EQ(status_window.Wait(), 0x41);
  EXPECT_EQ(tray.Wait(), 0);
  int still_running = 0;
  // A wait of 0 only polls: the other printer's child must still be running after the close by
  // name.
  EXPECT_FALSE(other_window.WaitFor(0, still_running));

  hub_.all_close();
  EXPECT_EQ(other_window.Wait(), 0x42);
}

// An empty port is refused in Open before the reservation, so no record is made. The other cases
// reserve first and fail later, so they also prove that the slot is given back.
TEST_F(Dispatcher, RefusalsShowTheirStringAndLeaveTheSlotFree) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> model_keys;
    const char* printer;
    const char* port;
    int result;
    std::vector<std::string> boxes;
    bool record_made;
  } const cases[] = {
      {"empty port", {{"PrnDll", "hubwin.DLL"}}, kPrinter, "", 2,
       {"Hub Test | The library could not be loaded."}, false},
      {"no PrnDll", {}, kPrinter, kPort, 2, {"Hub Test | A file of the model is missing."}, true},
      {"PrnDll names no file", {{"PrnDll", "gone.DLL"}}, kPrinter, kPort, 2,
       {"Hub Test | A file of the model is missing."}, true},
      {"PrnDll is no library", {{"PrnDll", "hub.ini"}}, kPrinter, kPort, 2,
       {"Hub Test | The library could not be loaded."}, true},
      {"statwin without the entry", {{"PrnDll", "nostatwin.DLL"}}, kPrinter, kPort, 0, {}, true},
  };
  // The cases go down Open's checks in order. A missing PrnDll and gone.DLL stop at the file
  // check, hub.ini exists but fails to load, and nostatwin.DLL loads but lacks the entry, which
  // gives 0 and no box.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHubModel(c.model_keys);
    // A profile next to the modules that is not a library.
    std::filesystem::copy_file(root_.path() / "drive_c" / "IVG3" / "hub.ini",
                               root_.path() / "drive_c" / "windows" / "system" / "hub.ini",
                               std::filesystem::copy_options::overwrite_existing);
    platform::ClearMessageBoxLog();
    EXPECT_EQ(hub_.detail(c.printer, c.port, kModel), c.result);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(FirstRecordByte() != 0xFF, c.record_made) << "the table was used";
    bool found = false;
    SlotValue(c.printer, c.port, 1, found);
    EXPECT_FALSE(found) << "the reserved slot is cleared and its record freed";
  }
  EXPECT_TRUE(HubWindowEvents().empty());
}

// Two boxes come up because the first failure does not end the request: HubResources reports the
// library and returns, then Open finds the caption empty and refuses with its own text. The "#1"
// and the captions tell the two apart.
TEST_F(Dispatcher, WithoutItsLanguageLibraryTheRequestShowsTheBuiltInTexts) {
  ASSERT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\vigilhub.INI"));
  EXPECT_EQ(hub_.detail(kPrinter, kPort, kModel), 2);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Printer Inkvigil 3 | Could not find specified file. #1",
                                                "QUARN Inkvigil 3 | Could not find specified file."}));
  for (const auto& box : platform::MessageBoxLog()) {
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.type, MB_OK | MB_ICONWARNING);
  }
  EXPECT_TRUE(HubWindowEvents().empty());
}

// The field has 260 bytes, so 259 characters and the terminator fit. If the reservation used the
// full name and the entry got the cut one, the window would not find its slot.
TEST_F(Dispatcher, APrinterNameOfThreeHundredCharactersIsCutTo259) {
  CloseAtOnce();
  const std::string long_name(300, 'p');
  EXPECT_EQ(hub_.detail(long_name.c_str(), kPort, kModel), 0x41);
  // The window runs inside this process here, so its events are picked out by the test's own
  // process id.
  const auto events = HubWindowEvents(static_cast<int>(GetCurrentProcessId()));
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events[0].find("printer=" + std::string(259, 'p') + " port=LPT1:"), std::string::npos) << events[0];
  ASSERT_GE(events.size(), 2u);
  EXPECT_NE(events[1].find(" stored 0"), std::string::npos) << "the window found its slot under the cut name";
}

// Only the port is required, so an empty printer name still opens a window. The two expected lines
// also pin the argument order, which differs between the progress and the preferences entries.
TEST_F(Dispatcher, TheEntryGetsTheProfileAndLanguageLibraryAndTheProgressJob) {
  CloseAtOnce();
  EXPECT_EQ(hub_.progress("", kPort, kModel, 12), 0x44);
  EXPECT_EQ(hub_.preferences(kPrinter, kPort, kModel), 0x40);
  const auto events = HubWindowEvents(static_cast<int>(GetCurrentProcessId()));
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0], "open progress printer= port=LPT1: model=Hub Model profile=C:\\IVG3\\hub.ini "
                       "resources=C:\\WINDOWS\\SYSTEM\\hubres.DLL job=12");
  const std::string preferences_open = "open preferences printer=Hub Printer model=Hub Model port=LPT1: "
                                       "resources=C:\\WINDOWS\\SYSTEM\\hubres.DLL statwin=C:\\WINDOWS\\SYSTEM\\hubwin.DLL";
  // Searched for instead of read at a fixed index, so the check does not depend on how many events
  // the progress window logged first.
  EXPECT_NE(std::find(events.begin(), events.end(), preferences_open), events.end());
  // Starts as true, so the check below passes only if SlotValue itself reports that there is no
  // record.
  bool found = true;
  SlotValue("", kPort, 1, found);
  EXPECT_FALSE(found);
}

// The test plays the other request by holding the slot at -1 itself. Five tries have four waits of
// one second between them, hence exactly 4000 ms; a sleep after the last try would make it 5000.
TEST_F(Dispatcher, ASlotReservedByAnotherRequestIsTriedFiveTimesOverFourSeconds) {
  DWORD existing = 0;
  HANDLE table = nullptr;
  ASSERT_EQ(status::IvgMapRegisterWindow(kPrinter, kPort, 1, status::kSlotReserved, existing, table), 0);
  int result = -1;
  // The virtual clock counts the sleeps, which lets the total be compared exactly.
  const std::uint64_t took = RunOnVirtualClock([&] { result = hub_.detail(kPrinter, kPort, kModel); });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(took, 4000u);
  EXPECT_TRUE(platform::MessageBoxLog().empty());
  EXPECT_TRUE(HubWindowEvents().empty());
  bool found = false;
  // On kBusy the reservation never sets reserved_, so its end removes nothing. Clearing the slot
  // here would let a second window open beside the other request's.
  EXPECT_EQ(SlotValue(kPrinter, kPort, 1, found), status::kSlotReserved) << "the other request's reservation stays";
  CloseHandle(table);
}

// Killing the owner skips the clean-up that would have cleared its slot, so the table goes on
// naming a window that is gone. The request waits as it would for a reservation and replaces the
// stale value on the fifth try.
TEST_F(Dispatcher, AWindowWhoseProcessDiedNoLongerLocksItsPrinterOut) {
  {
    platform::testing::ChildProcess owner("popup", {"detail", kPrinter, kPort});
    ASSERT_TRUE(WaitForHubEvent("shown"));
    owner.Kill();
  }
  bool found = false;
  const DWORD dead = SlotValue(kPrinter, kPort, 1, found);
  // These two checks make sure that a stale record is really there; with a free slot the test
  // would pass without any takeover.
  ASSERT_TRUE(found);
  ASSERT_FALSE(IsWindow(platform::ui::WindowHandle(dead)));

  // Set only after the kill, since the owner's window had to stay open until then.
  CloseAtOnce();
  int result = -1;
  const std::uint64_t took = RunOnVirtualClock([&] { result = hub_.detail(kPrinter, kPort, kModel); });
  EXPECT_EQ(result, 0x41) << "a new window opened";
  // The takeover comes after four waits, about 4000 ms, so the limit of 5000 leaves no room for a
  // fifth.
  EXPECT_LT(took, 5000u);
  SlotValue(kPrinter, kPort, 1, found);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace vigilhub::testing
