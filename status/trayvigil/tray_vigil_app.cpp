/*
 * Turns a command line into one hidden window that owns a printer's task-bar icon, or into a
 * reason why there is none. The application object passes its command line to StartTray, which
 * checks the printer and port, completes the model from the driver, and only then creates the
 * frame and lets it start up. Autostart entries are deleted on the way when they can no longer
 * work. A failure is reported to the shell and remembered in a flag, which ExitInstance turns into
 * exit code 1.
 */
#include "tray_vigil_app.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/registry/registry.h"
#include "main_frame.h"
#include "platform/errors.h"
#include "platform/ui/ui_types.h"
#include "status/common/command_options.h"
#include "status/common/profile.h"
#include "status/common/shell_note.h"

namespace trayvigil {

namespace {

// The autostart file named by a Run value is deleted only when it is one of ours.
void DeleteAutostartFile(status::CmdParam& options) {
  if (!options.parameter_file.empty() && status::IsAutostartFilePath(options.parameter_file))
    options.DeleteParamFile(options.parameter_file.c_str());
}

// The first Run value whose /A option names exactly the autostart file.
void DeleteRunValueNaming(const std::string& autostart_file) {
  Registry run(HKEY_CURRENT_USER, status::kRunKey, FALSE, KEY_ALL_ACCESS);
  if (!run.IsOpen()) return;
  // Stops right after a deletion, because removing a value shifts the numbering of those behind
  // it. An empty name marks the end of the list.
  for (DWORD index = 0;; ++index) {
    const std::string name = run.EnumValue(index);
    if (name.empty()) break;
    const std::string data = run.GetString(name.c_str(), "", 520);
    if (data.empty()) continue;
    status::CmdLine line(data);
    char letter = 0;
    std::string value;
    bool names_it = false;
    // Goes through the options one by one and compares whole values. An entry such as "other.EXE
    // --log C:\WINDOWS\SYSTEM\Q_S77.TMP" contains the path but has no /A, and is left alone.
    for (int n = 0; line.ScanOption(n, letter, value) >= 0; ++n) {
      if ((letter == 'A' || letter == 'a') && value == autostart_file) names_it = true;
    }
    if (names_it) {
      run.DeleteValue(name.c_str());
      break;
    }
  }
}

}  // namespace

CTrayVigilApp::CTrayVigilApp() = default;

BOOL CTrayVigilApp::InitInstance() {
  Enable3dControls();
  // A missing command line counts as an empty one and ends in the usage message. With no window
  // InitInstance returns false, and the framework ends the program without a message loop.
  m_pMainWnd = StartTray(m_lpCmdLine ? m_lpCmdLine : "", &start_failed_);
  return m_pMainWnd != nullptr;
}

int CTrayVigilApp::ExitInstance() {
  // The base class does its own clean-up first, also after a failed start; only its result is
  // replaced.
  const int code = CWinApp::ExitInstance();
  return start_failed_ ? 1 : code;
}

CMainFrame* StartTray(const std::string& command_line, bool* failed) {
  constexpr const char* kProgram = "trayvigil";
  // Every failure leaves through here, so the message, the flag and the null result stay together.
  const auto fail = [failed](const std::string& why) -> CMainFrame* {
    status::TellShell(kProgram, why);
    if (failed) *failed = true;
    return nullptr;
  };
  status::ClearCommonKey();
  // Looked up in the raw text: only a start with /A may delete autostart entries further down.
  const bool from_run_key = command_line.find("/A ") != std::string::npos;
  status::CmdParam options(command_line, status::CmdParamForm::kIcon);

  if (!options.printer.empty() && !options.printer_known) {
    // Only the spooler's own answer that the printer does not exist removes
    // the autostart: a spooler or print server not yet reachable says nothing.
    if (from_run_key && options.spooler_error == ERROR_INVALID_PRINTER_NAME) {
      Registry run(HKEY_CURRENT_USER, status::kRunKey, FALSE, KEY_ALL_ACCESS);
      run.DeleteValue(options.printer.c_str());
      DeleteAutostartFile(options);
      return fail("there is no printer '" + options.printer +
                  "' on this machine: no icon; its Run value and autostart file were deleted");
    }
    return fail("the spooler does not know the printer '" + options.printer + "': no icon");
  }
  if (options.printer.empty() && options.port.empty()) {
    if (from_run_key && !options.parameter_file.empty()) {
      DeleteRunValueNaming(options.parameter_file);
      DeleteAutostartFile(options);
      return fail("the autostart file names neither a printer nor a port: no icon; the Run value naming it and the"
                  " file were deleted");
    }
    return fail("neither a printer (/P) nor a port (/O) was given: no icon (usage: trayvigil /P \"PRINTER\" "
                "[/O \"PORT\"] [/M \"MODEL\"] [/R], or /F \"FILE\" or /A \"FILE\")");
  }
  if (options.model.empty()) {
    if (options.driver.empty()) return fail("no model (/M) and no driver name to find it by: no icon");
    // Only called with a driver name, since the model is looked up by it.
    options.ReadModelId();
    if (options.model.empty())
      return fail("no model (/M), and the driver '" + options.driver + "' has no ModelID: no icon");
  }
  // Needs the completed driver and model, and comes before StartUp, so the common key is set when
  // the window starts.
  status::SetCommonKey(options.driver.c_str(), options.model.c_str());

  // On success the frame goes to the caller as its main window; the other ways out call
  // DestroyWindow on it.
  auto* frame = new CMainFrame;
  frame->m_model = options.model;
  frame->m_printer = options.printer;
  frame->m_port = options.port;
  frame->m_driver = options.driver;
  frame->m_remove = options.remove;

  switch (frame->StartUp()) {
    case 1: {
      frame->ShowWindow(SW_HIDE);
      frame->UpdateWindow();
      if (frame->icon_shown()) {
        // The program runs until its icon is taken away; a person who started
        // it from a shell is told which window owns the icon and how to end it.
        char window[16];
        std::snprintf(window, sizeof window, "%08X", platform::ui::HandleValue(frame->m_hWnd));
        const std::string handle = window;
        status::TellShell(kProgram, "the task-bar icon of '" +
                                        (options.printer.empty() ? options.port : options.printer) +
                                        "' is shown, owned by window " + handle +
                                        ", and this program runs until it is taken away: `uictl tray` lists the "
                                        "icons, `uictl tray --right-click " + handle + "` opens its menu, `uictl post " +
                                        handle + " WM_CLOSE` or `vigilctl /U` takes it away");
      }
      return frame;
    }
    case -1: {
      Registry run(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\run", FALSE, KEY_ALL_ACCESS);
      // The Run value bears the printer's name, or the port's when there is no printer.
      run.DeleteValue(options.printer.empty() ? options.port.c_str() : options.printer.c_str());
      DeleteAutostartFile(options);
      // Must come before DestroyWindow, as it still works on the frame.
      frame->DisableTrayIcon();
      frame->DestroyWindow();
      return fail("the model's resources cannot be used (its language library, settings or icons): no icon; its"
                  " Run value was deleted and TrayIconEnable set to 0");
    }
    // Does not set the failure flag. A removal with /R is silent, as ending without an icon is
    // what was asked for.
    default:
      if (!options.remove)
        status::TellShell(kProgram, "no second icon: the icon of this printer is shown already (its trayvigil was"
                                    " told to refresh it), or the window table cannot be used");
      break;
  }
  frame->DestroyWindow();
  return nullptr;
}

}  // namespace trayvigil
