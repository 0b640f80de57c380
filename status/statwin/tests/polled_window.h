// A printer's status window opened on the test's thread with the port
// library's stand-in, driven on the virtual clock: the test's script runs on
// the window's thread once it is up and advances time there, so the status
// timer, the progress timer and the port library's announcements come in
// their real order.
#pragma once

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "dialog/status_dialog.h"
#include "platform/clock.h"
#include "statwin_fixture.h"

namespace statwin::testing {

inline constexpr const char* kPolledPrinter = "Desk Inkjet";
inline constexpr const char* kPolledPort = "LPT1:";
inline constexpr const char* kPolledModel = "Desk Model";
inline const std::string kPolledKey = "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\0001";
inline const std::string kPolledDriverKey = "software\\QUARN\\IVG3\\Driver\\Desk Driver";
inline const std::string kCommonFlagsKey = "software\\QUARN\\IVG3\\IVGCommon";
// A reply of an idle printer with six ink levels.
inline constexpr const char* kIdleReply = "@BDC ST\\r\\nST:04;IQ:646464646464;\\f";

class PolledWindow : public StatwinTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // The model's profile: its section, then the language section's lines.
  void WriteProfile(const std::string& model_lines, const std::string& language_lines = "");
  // The printer's section of the port library's script, after "[printer Desk Inkjet]".
  void WritePrinterScript(const std::string& lines);
  // Calls of a port-library entry since the script was written.
  int Calls(const std::string& entry) const;

  // Opens the window in a view and runs the script on its thread once it is
  // up; the window is closed afterwards if the script left it open. The
  // export's result.
  int Open(int view, const std::function<void(CStatusDialog&)>& script, const char* port = kPolledPort,
           int job = 0);
  // Moves the virtual clock on, running every timer that comes due (without
  // a virtual clock: pumps messages for that long).
  void RunFor(std::uint64_t milliseconds);
  // Holds or drops the printing marker the background monitor makes.
  void SetPrinting(bool printing);
  // A document held in the printer's queue; its job id.
  DWORD HoldJob();

  std::string Text(CStatusDialog& dialog, int id) const;

  // The virtual clock; a test of real processes that follow real time resets it.
  std::optional<platform::VirtualClock> clock_{std::in_place};
  std::vector<std::string> boxes_;  // texts of the message boxes, answered OK
  std::vector<int> dialogs_;        // other dialogs that showed, answered OK
  HANDLE marker_ = nullptr;
  std::string printer_name_ = kPolledPrinter;  // the printer Open names
};

}  // namespace statwin::testing
