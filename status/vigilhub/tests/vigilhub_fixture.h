// What the dispatcher's tests share: a machine root with the built modules,
// the model "Hub Model" whose status-window library is the stand-in hubwin
// (driver "Hub Driver", installed in the system folder), the status
// programs' profile vigilhub.INI naming the language library hubres, the
// library's exports, and the stand-in's log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/win_types.h"

namespace vigilhub::testing {

inline constexpr const char* kModel = "Hub Model";
inline constexpr const char* kDriver = "Hub Driver";
inline constexpr const char* kPrinter = "Hub Printer";
inline constexpr const char* kPort = "LPT1:";
inline constexpr const char* kSystemFolder = "C:\\WINDOWS\\SYSTEM";
inline constexpr const char* kProfile = "C:\\IVG3\\hub.ini";

using WindowExport = int (*)(const char*, const char*, const char*);
using ProgressExport = int (*)(const char*, const char*, const char*, int);
using CloseExport = int (*)(const char*, const char*);
using AllCloseExport = int (*)();
using RestartExport = void (*)();

struct HubExports {
  HMODULE module = nullptr;
  WindowExport simple = nullptr, detail = nullptr, preferences = nullptr;
  ProgressExport progress = nullptr;
  AllCloseExport all_close = nullptr;
  RestartExport icon_restart = nullptr;
  CloseExport printer_close = nullptr;
};
// Loads vigilhub.DLL and binds its seven exports by name.
HubExports LoadHub();

// Writes the model's profile with these model keys (PrnDll among them) and vigilhub.INI.
void WriteHubModel(const std::vector<std::pair<std::string, std::string>>& keys);

// Lines of state/hubwin.log, each "<pid> <event>"; events only when `pid` is
// not 0 are those of that process.
std::vector<std::string> HubWindowEvents(int pid = 0);
// Waits (real time, up to 60 s: a sanitized child on a loaded machine starts
// slowly) until the condition holds; false when it never did.
bool WaitUntil(const std::function<bool()>& condition);
// Waits (as WaitUntil) until the log holds a line with ` prefix` in it.
bool WaitForHubEvent(const std::string& prefix);
// The window a "shown N" line names, for the process.
DWORD ShownWindow(int pid);

// The window-table slot of a type for a printer: the value it holds, or
// 0 with found false when the table or the record does not exist.
DWORD SlotValue(const char* printer, const char* port, int type, bool& found);

// The first byte of the short table's first record: 0xFF while no name was ever added.
unsigned char FirstRecordByte();

// Runs `call` on a thread while the virtual clock is moved on a second at a
// time whenever the call sleeps; returns the virtual milliseconds it took.
std::uint64_t RunOnVirtualClock(const std::function<void()>& call);

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  platform::testing::ScopedMachineRoot root_;
  HANDLE table_ = nullptr;
  HubExports hub_;
};

}  // namespace vigilhub::testing
