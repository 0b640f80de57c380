/*
 * Gives each test a machine root with a model, its libraries and the loaded dispatcher, and lets
 * it observe the outcome from outside. SetUp links the libraries and writes the profile, then
 * creates the window table and holds it open, and loads the dispatcher last. Results are read from
 * two places: the log that the window library appends to, and the raw bytes of the shared window
 * table. The log helpers build on HubWindowEvents, and waiting is done by polling in real time.
 * RunOnVirtualClock is for calls that sleep, whose duration it measures without waiting it out.
 */
#include "vigilhub_fixture.h"

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/asciicase/ascii_case.h"
#include "common/registry/registry.h"
#include "platform/clock.h"
#include "platform/file_mapping.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "status/common/window_table.h"
#include "statusfix.h"

namespace vigilhub::testing {

namespace {

template <typename Entry>
Entry Bind(HMODULE module, const char* name) {
  // Nothing checks that Entry fits the export's real signature, so the alias chosen in LoadHub
  // must be right. A name that is not exported gives a null pointer.
  return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void WriteText(const std::string& windows_path, const std::string& text) {
  HANDLE file = CreateFileA(windows_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << windows_path;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

HubExports LoadHub() {
  HubExports hub;
  hub.module = LoadLibraryA("vigilhub.DLL");
  // On a failed load every pointer stays null, so callers test `module` first. A loaded module is
  // the caller's to free, as TearDown does.
  if (hub.module == nullptr) return hub;
  hub.simple = Bind<WindowExport>(hub.module, "PrnPopupSimple");
  hub.detail = Bind<WindowExport>(hub.module, "PrnPopupDetail");
  hub.progress = Bind<ProgressExport>(hub.module, "PrnPopupProgress");
  hub.preferences = Bind<WindowExport>(hub.module, "IvgSetEnv");
  hub.all_close = Bind<AllCloseExport>(hub.module, "IvgAllClose");
  hub.icon_restart = Bind<RestartExport>(hub.module, "IvgIconRestart");
  hub.printer_close = Bind<CloseExport>(hub.module, "IvgPrnClose");
  return hub;
}

void WriteHubModel(const std::vector<std::pair<std::string, std::string>>& keys) {
  statusfix::ModelProfile profile;
  profile.model = kModel;
  profile.profile_path = kProfile;
  profile.driver = kDriver;
  profile.keys = keys;
  profile.languages = {{"English", "09,01", "hubres.DLL"}};
  profile.install_path = kSystemFolder;
  std::string error;
  ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
  // The preferences library is the same stand-in.
  Registry driver(HKEY_LOCAL_MACHINE, (std::string("software\\QUARN\\IVG3\\Driver\\") + kDriver).c_str(), FALSE,
                  KEY_ALL_ACCESS);
  driver.SetString("VigilPrefs", "C:\\WINDOWS\\SYSTEM\\hubwin.DLL");
  WriteText(std::string(kSystemFolder) + "\\vigilhub.INI",
            "[Language]\r\nEnglish=09,01\r\n\r\n[English]\r\nResDll=hubres.DLL\r\n");
}

// With a pid the number is stripped: `412 shown 65538 stored 0` becomes `shown 65538 stored 0` for
// 412. With 0 the lines stay whole. A log that does not exist yet gives an empty list.
std::vector<std::string> HubWindowEvents(int pid) {
  std::ifstream file(platform::StateFolder() / "hubwin.log");
  std::vector<std::string> events;
  for (std::string line; std::getline(file, line);) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    if (pid != 0 && line.substr(0, blank) != std::to_string(pid)) continue;
    events.push_back(pid != 0 ? line.substr(blank + 1) : line);
  }
  return events;
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Tested before the deadline, so the condition is evaluated at least once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool WaitForHubEvent(const std::string& prefix) {
  return WaitUntil([&] {
    for (const std::string& line : HubWindowEvents()) {
      // The blank in front is normally the one after the pid, but the text is found after any
      // other blank in the line as well.
      if (line.find(' ' + prefix) != std::string::npos) return true;
    }
    return false;
  });
}

// Reports the first window the process showed, or 0 if there is none yet. The pid must not be 0,
// because whole lines begin with the number and would not match. std::stoul stops at the blank
// before `stored`.
DWORD ShownWindow(int pid) {
  for (const std::string& event : HubWindowEvents(pid)) {
    if (event.rfind("shown ", 0) == 0) return static_cast<DWORD>(std::stoul(event.substr(6)));
  }
  return 0;
}

unsigned char FirstRecordByte() {
  HANDLE table = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "IvgMapFile_03");
  // A missing table gives 0, which differs from the 0xFF of an empty one.
  if (table == nullptr) return 0;
  const auto* bytes = static_cast<const unsigned char*>(MapViewOfFile(table, FILE_MAP_ALL_ACCESS, 0, 0, 274));
  const unsigned char first = bytes != nullptr ? bytes[0] : 0;
  if (bytes != nullptr) UnmapViewOfFile(bytes);
  CloseHandle(table);
  return first;
}

DWORD SlotValue(const char* printer, const char* port, int type, bool& found) {
  found = false;
  // Without a printer name the record is looked up by its port.
  const char* key = printer != nullptr && printer[0] != '\0' ? printer : port;
  HANDLE table = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "IvgMapFile_03");
  if (table == nullptr) return 0;
  // A record takes 274 bytes: the name first, then DWORDs at 262, 266 and 270. The slot of type 3
  // in record 2 thus starts at 2 * 274 + 270 = 818.
  const auto* bytes = static_cast<const unsigned char*>(MapViewOfFile(table, FILE_MAP_ALL_ACCESS, 0, 0, 274 * 500));
  DWORD value = 0;
  for (int record = 0; bytes != nullptr && record < 500; ++record) {
    const unsigned char* at = bytes + 274 * record;
    // 0xFF in the first byte marks the end of the used records.
    if (at[0] == 0xFF) break;
    if (!status::EqualNoCase(std::string_view(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), 260)), key)) continue;
    const std::size_t offset = type == 0 ? 266 : type == 3 ? 270 : 262;
    // Put together byte by byte, lowest first, because the offsets are not aligned for a DWORD: 78
    // 56 34 12 gives 0x12345678.
    value = static_cast<DWORD>(at[offset]) | static_cast<DWORD>(at[offset + 1]) << 8 |
            static_cast<DWORD>(at[offset + 2]) << 16 | static_cast<DWORD>(at[offset + 3]) << 24;
    found = true;
    break;
  }
  if (bytes != nullptr) UnmapViewOfFile(bytes);
  CloseHandle(table);
  return value;
}

// The result grows in whole steps: a single sleep of 2500 ms needs three advances and counts as
// 3000.
std::uint64_t RunOnVirtualClock(const std::function<void()>& call) {
  platform::VirtualClock clock;
  const std::uint64_t start = platform::ClockMilliseconds();
  // Threads of the layer that wait with time-outs of their own are there before the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int idle_waiters = clock.BlockedWaiters();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    call();
    done = true;
  });
  // A sleep stays blocked until the clock moves; the layer's short waits
  // (registry, messages) end by themselves within a few milliseconds. After
  // an advance the woken sleeper is waited for: on a loaded machine it may
  // not run for a while, and until it does it still counts as blocked, which
  // would move the clock once more than the call waited.
  int blocked_for = 0;
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Only an unbroken run of 30 rounds with an extra waiter, some 30 ms of real time, counts as a
    // sleep; one round without it starts the count again.
    blocked_for = clock.BlockedWaiters() > idle_waiters ? blocked_for + 1 : 0;
    if (blocked_for >= 30) {
      clock.AdvanceAndSettle(1000);
      blocked_for = 0;
    }
  }
  // The worker uses `call` and `done` by reference, so it must have ended before this function
  // returns.
  worker.join();
  return platform::ClockMilliseconds() - start;
}

void HubTest::SetUp() {
  platform::testing::InstallBuiltModules();
  // The libraries under the names the profiles give them, as an installer leaves them.
  const std::filesystem::path system = root_.path() / "drive_c" / "windows" / "system";
  for (const char* name : {"hubres", "hubwin", "nostatwin"}) {
    std::filesystem::create_symlink(platform::testing::TestModuleBuildFolder() / (std::string(name) + ".so"),
                                    system / (std::string(name) + ".DLL"));
  }
  WriteHubModel({{"PrnDll", "hubwin.DLL"}});
  // The table lives while some process holds it, as a task-bar icon's does.
  table_ = status::IvgMapCreate("x", status::kShortTableName);
  ASSERT_NE(table_, nullptr);
  hub_ = LoadHub();
  ASSERT_NE(hub_.module, nullptr);
  // Boxes logged during the set-up must not count in a test that expects none.
  platform::ClearMessageBoxLog();
}

void HubTest::TearDown() {
  // Googletest runs TearDown even after a fatal failure in SetUp, so either member may still be
  // null.
  if (hub_.module != nullptr) FreeLibrary(hub_.module);
  if (table_ != nullptr) CloseHandle(table_);
}

}  // namespace vigilhub::testing
