/*
 * Builds the surroundings a status window needs (a local printer, registry entries, a model
 * profile, a port-library script), then opens the window and plays a test's script inside it. The
 * script runs within the modal responder that Open installs, while the dialog's event is being
 * handled, and calls RunFor from there to move time. Profile and script are files rewritten whole
 * on each write, so the last write wins, and Calls reads back the log kept beside the script.
 * SetUp comes first, since it makes the printer and both files.
 */
#include "polled_window.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>

#include "dialog/start_window.h"
#include "platform/file_mapping.h"
#include "platform/framework/window.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

namespace statwin::testing {

namespace fs = std::filesystem;

void PolledWindow::SetUp() {
  StatwinTest::SetUp();
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(kPolledPrinter);
  info.pPortName = const_cast<LPSTR>(kPolledPort);
  // The driver name also ends kPolledDriverKey and stands as DRVNAME in the profile, and the
  // printer name heads the section in klapi.ini, so a change to either must be made in those
  // places too.
  info.pDriverName = const_cast<LPSTR>("Desk Driver");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
  SetRegistryText(HKEY_LOCAL_MACHINE, kPolledDriverKey, "InstallPath", "C:\\WINDOWS\\SYSTEM");
  SetRegistryText(HKEY_CURRENT_USER, kPolledKey, "Name", kPolledPrinter);
  SetRegistryText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", kPolledModel, "C:\\IVG3\\desk.ini");
  // The language section is chosen only where its library lies in the installation folder.
  fs::copy_file(platform::testing::ModuleBuildFolder() / "modelres.so",
                root_.path() / "drive_c" / "windows" / "system" / "modelres.DLL", fs::copy_options::overwrite_existing);
  WriteProfile("");
  WritePrinterScript(std::string("reply = ") + kIdleReply + "\n");
}

void PolledWindow::TearDown() {
  platform::ui::SetResponder(nullptr);
  SetPrinting(false);
  StatwinTest::TearDown();
}

void PolledWindow::WriteProfile(const std::string& model_lines, const std::string& language_lines) {
  fs::create_directories(root_.path() / "drive_c" / "IVG3");
  std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini", std::ios::trunc)
      << "[Desk Model]\nInkDll=\"modelink.DLL\"\nBMPDLL=\"modelbmp.DLL\"\nDRVNAME=\"Desk Driver\"\nITEMNUM=6\n"
         "ITEM001=0\nITEM009=1\nITEM011=1\nITEM012=1\nITEM013=1\nITEM014=1\n"
      << model_lines << "[Language]\nEnglish=09,01\n[English]\nResDll=\"modelres.DLL\"\n" << language_lines;
}

// The default channel line is left out as soon as the word channel occurs anywhere in the given
// lines, so a test's own channel replaces the default instead of joining it.
void PolledWindow::WritePrinterScript(const std::string& lines) {
  std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc)
      << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\ndevice-id = MFG:QUARN;MDL:Desk Model;\n"
      << (lines.find("channel") == std::string::npos ? "channel = 0x10010003 0x0004 1\n" : "") << lines;
  // Calls counts lines of this log, so removing it starts the count again at zero for the new
  // script.
  fs::remove(platform::StateFolder() / "klapi-calls.log");
}

// The opening parenthesis is part of the match, so an entry whose name merely begins with the same
// letters is not counted. A log that does not exist yet gives 0.
int PolledWindow::Calls(const std::string& entry) const {
  std::ifstream in(platform::StateFolder() / "klapi-calls.log");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.rfind(entry + "(", 0) == 0 ? 1 : 0;
  return count;
}

int PolledWindow::Open(int view, const std::function<void(CStatusDialog&)>& script, const char* port, int job) {
  bool ran = false;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind == platform::ui::ModalKind::message_box) {
      boxes_.push_back(event.text);
      event.Answer(IDOK);
    } else if (event.kind == platform::ui::ModalKind::dialog && event.template_id == CStatusDialog::kTemplate &&
               !ran) {
      // Set before the script runs: a further status dialog that opens meanwhile is recorded in
      // dialogs_ and answered OK, and the script is not entered twice.
      ran = true;
      auto* dialog = static_cast<CStatusDialog*>(CWnd::FromHandlePermanent(event.window));
      ASSERT_NE(dialog, nullptr);
      script(*dialog);
      // The script may have closed the window itself. Otherwise Cancel goes through the dialog's
      // own command handling first, and the event is answered directly only if the window still
      // stands after that.
      if (IsWindow(event.window)) {
        SendMessageA(event.window, WM_COMMAND, IDCANCEL, 0);
        if (IsWindow(event.window)) event.Answer(IDCANCEL);
      }
    } else if (event.kind == platform::ui::ModalKind::dialog) {
      dialogs_.push_back(event.template_id);
      event.Answer(IDOK);
    }
  });
  const int result = StartStatusWindow(view, printer_name_.c_str(), port, kPolledModel, "C:\\IVG3\\desk.ini",
                                       "C:\\WINDOWS\\SYSTEM\\modelres.DLL", job);
  // The responder refers to this call's locals, so it is removed before they go out of scope.
  platform::ui::SetResponder(nullptr);
  EXPECT_TRUE(ran) << "the window did not open";
  return result;
}

void PolledWindow::RunFor(std::uint64_t milliseconds) {
  const std::uint64_t target = platform::ClockMilliseconds() + milliseconds;
  PumpMessages();
  if (!clock_) {
    while (platform::ClockMilliseconds() < target) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      PumpMessages();
    }
    return;
  }
  // Time moves from one due timer to the next, so each handler sees the clock at its own due time.
  // For 500 ms with a timer due in 400 and again every 400, the clock moves 400, the messages are
  // pumped, the next due time of 800 lies past the target, and the remaining 100 follow after the
  // loop.
  std::uint64_t due = 0;
  // The guard ends the loop even if a timer stays due without the clock moving.
  for (int guard = 0; guard < 100000 && platform::ui::NextTimerDue(due) && due <= target; ++guard) {
    const std::uint64_t now = platform::ClockMilliseconds();
    // The times are unsigned: for a timer already overdue the difference would wrap to a huge
    // step, so the clock stays where it is.
    if (due > now) clock_->Advance(due - now);
    PumpMessages();
  }
  const std::uint64_t now = platform::ClockMilliseconds();
  if (target > now) clock_->Advance(target - now);
  PumpMessages();
}

void PolledWindow::SetPrinting(bool printing) {
  // Asking twice for the same state does nothing, so one handle at most is held, and closing it
  // drops this fixture's hold on the named mapping.
  if (printing && marker_ == nullptr) {
    marker_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "Q_IVGS_Desk Inkjet");
    ASSERT_NE(marker_, nullptr);
  } else if (!printing && marker_ != nullptr) {
    CloseHandle(marker_);
    marker_ = nullptr;
  }
}

// Returns 0 when the printer does not open or the document does not start, so callers check the id
// before using it.
DWORD PolledWindow::HoldJob() {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(kPolledPrinter, &printer, nullptr)) return 0;
  DOC_INFO_1A info{const_cast<LPSTR>("held"), nullptr, const_cast<LPSTR>("NT EMF 1.008")};
  const DWORD job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
  DWORD written = 0;
  char bytes[16] = "page";
  if (job) WritePrinter(printer, bytes, sizeof bytes, &written);
  if (job) EndDocPrinter(printer);
  ClosePrinter(printer);
  return job;
}

std::string PolledWindow::Text(CStatusDialog& dialog, int id) const {
  // Zeroed, so a control that is missing or empty gives an empty string; text beyond 1023
  // characters is cut.
  char text[1024] = {};
  GetDlgItemTextA(dialog.m_hWnd, id, text, sizeof text);
  return text;
}

}  // namespace statwin::testing
