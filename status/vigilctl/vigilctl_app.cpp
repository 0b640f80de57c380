#include "vigilctl_app.h"

#include <string>

#include "common/toolsupport/modal_window_note.h"
#include "common/toolsupport/printer_names.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/ui/user.h"
#include "status/common/command_options.h"
#include "status/common/component_paths.h"
#include "status/common/dispatcher_entries.h"
#include "status/common/open_error.h"
#include "status/common/owned_module.h"
#include "status/common/profile.h"
#include "status/common/program_command.h"
#include "status/common/shell_note.h"
#include "status/common/startup_checks.h"
#include "status/common/unloadable_language_library.h"
#include "status/common/unsupported_os.h"
#include "window_closing.h"

namespace vigilctl {

namespace {

constexpr status::OpenErrorTexts kOpenErrorTexts{
    "vigilctl", "Invalid Parameter. Unable to open Monitoring Preferences window for this printer.",
    "Could not find specified file. Unable to open Monitoring Preferences window for this printer."};
constexpr const char* kBackgroundMonitorClass = "IVG3SBackMon03WClass";

template <class Entry>
Entry Bind(HMODULE module, const char* name) {
  return platform::EntryAs<Entry>(GetProcAddress(module, name));
}

}  // namespace

CVigilCtlApp::CVigilCtlApp() = default;

void CVigilCtlApp::ShowOpenError(LPCSTR model, UINT caption_id, UINT text_id, UINT tail_id) {
  status::ShowOpenError(kOpenErrorTexts, model, caption_id, text_id, tail_id);
}

bool CVigilCtlApp::RemoveIcon(status::CmdParam& options) {
  const std::string path = status::GetTrayVigilPath(options.driver.c_str(), options.model.c_str());
  // The writer's file holds every name and flag of this run, /U and /J included.
  const bool written = !options.MakeTempName().empty() && options.WriteFile();
  std::string arguments;
  if (written) {
    arguments = "/F \"" + options.new_file + "\" /R";
  } else {
    arguments = "/P" + std::to_string(options.printer.size()) + " \"" + options.printer + "\" /M" +
                std::to_string(options.model.size()) + " \"" + options.model + "\" /R";
  }
  const std::string command = status::ProgramCommand(path, arguments);
  if (path.empty() || WinExec(command.c_str(), SW_SHOW) < 32) {
    if (written) options.DeleteParamFile(options.new_file.c_str());
    status::TellShell("vigilctl", path.empty() ? "trayvigil.EXE was not found for the model '" + options.model +
                                                      "': no icon was taken away"
                                                : "cannot start '" + path + "': no icon was taken away");
    return false;
  }
  return true;
}

BOOL CVigilCtlApp::InitInstance() {
  exit_status_ = RunControl(m_lpCmdLine ? m_lpCmdLine : "");
  return FALSE;
}

int CVigilCtlApp::ExitInstance() {
  const int code = CWinApp::ExitInstance();
  return exit_status_ != 0 ? exit_status_ : code;
}

int RunControl(const std::string& command_line) {
  const auto ShowOpenError = CVigilCtlApp::ShowOpenError;
  const auto RemoveIcon = CVigilCtlApp::RemoveIcon;
  status::ClearCommonKey();
  status::CmdParam options(command_line, status::CmdParamForm::kControl);
  const bool controlling = options.close || options.restart;

  if (!controlling) {
    // The version check's message comes from the model's language library,
    // found under the driver key: name the key first when the driver or the
    // model is known (an empty model would fix a key that is never replaced).
    if (!options.driver.empty() || !options.model.empty())
      status::SetCommonKey(options.driver.c_str(), options.model.c_str());
    if (status::StopForUnsupportedOs(kOpenErrorTexts, options)) return 1;
    if (options.model.empty() &&
        !status::GetModelByDeviceId(options.printer.c_str(), options.port.c_str(), options.model)) {
      ShowOpenError(nullptr, 0, 0, 0);
      return 1;
    }
  }
  if (options.remove) return RemoveIcon(options) ? 0 : 1;

  status::SetCommonKey(options.driver.c_str(), options.model.c_str());
  const std::string hub_path = status::GetVigilHubPath(options.driver.c_str(), options.model.c_str());
  status::OwnedModule hub(hub_path.empty() ? nullptr : LoadLibraryA(hub_path.c_str()));
  if (!hub) {
    ShowOpenError(options.model.c_str(), 2000, 2203, 2101);
    return 1;
  }

  if (options.close) {
    if (options.printer.empty() && options.port.empty()) {
      if (auto all_close = Bind<status::IvgAllCloseProc>(hub.get(), "IvgAllClose")) all_close();
      CloseWindowsOfClass(kBackgroundMonitorClass);
    } else {
      if (auto printer_close = Bind<status::IvgPrnCloseProc>(hub.get(), "IvgPrnClose"))
        printer_close(options.printer.c_str(), options.port.c_str());
      ClosePrintingMarkerWindow(options.printer.c_str(), options.port.c_str());
    }
  } else if (options.restart) {
    if (auto icon_restart = Bind<status::IvgIconRestartProc>(hub.get(), "IvgIconRestart")) icon_restart();
  } else if (auto set_env = Bind<status::IvgSetEnvProc>(hub.get(), "IvgSetEnv")) {
    // The dialog runs modally in this call; a person at a shell is told which
    // window it is and how to close it.
    const toolsupport::ModalWindowNote note(
        "vigilctl",
        "the monitoring preferences dialog of '" +
            (options.printer.empty() ? options.port : toolsupport::ShownPrinterName(options.printer)) + "'",
        "uictl post WINDOW WM_COMMAND 2");
    // vigilhub's boxes when it refuses the request are named to the shell too.
    const std::size_t boxes_before = status::MessageBoxesShown();
    const int result = set_env(options.printer.c_str(), options.port.c_str(), options.model.c_str());
    if (result == status::kPopupRefused && status::TellShellOfBoxesSince("vigilctl", boxes_before) > 0) return 1;
    // The preferences library fails (a negative result, after its box) when
    // the model's language library, which vigilhub only checked is there,
    // does not load.
    if (result < 0 &&
        status::TellShellOfUnloadableLanguageLibrary("vigilctl", options.driver.c_str(), options.model.c_str())) {
      status::TellShellOfBoxesSince("vigilctl", boxes_before);
      return 1;
    }
  } else {
    ShowOpenError(options.model.c_str(), 2000, 2204, 2101);
    return 1;
  }
  return 0;
}

}  // namespace vigilctl
