#include "vigilshow_app.h"

#include <string>

#include "common/toolsupport/modal_window_note.h"
#include "common/toolsupport/printer_names.h"
#include "platform/modules.h"
#include "status/common/command_options.h"
#include "status/common/component_paths.h"
#include "status/common/dispatcher_entries.h"
#include "status/common/open_error.h"
#include "status/common/owned_module.h"
#include "status/common/profile.h"
#include "status/common/shell_note.h"
#include "status/common/startup_checks.h"
#include "status/common/unloadable_language_library.h"
#include "status/common/unsupported_os.h"

namespace vigilshow {

namespace {

constexpr status::OpenErrorTexts kOpenErrorTexts{
    "vigilshow", "Printer could not be found.",
    "Could not find specified file. Unable to open Printer Status window for this printer."};

}  // namespace

CVigilShowApp::CVigilShowApp() = default;

void CVigilShowApp::ShowOpenError(LPCSTR model, UINT caption_id, UINT text_id, UINT tail_id) {
  status::ShowOpenError(kOpenErrorTexts, model, caption_id, text_id, tail_id);
}

BOOL CVigilShowApp::InitInstance() {
  exit_status_ = RunShow(m_lpCmdLine ? m_lpCmdLine : "");
  return FALSE;
}

int CVigilShowApp::ExitInstance() {
  const int code = CWinApp::ExitInstance();
  return exit_status_ != 0 ? exit_status_ : code;
}

int RunShow(const std::string& command_line) {
  const auto ShowOpenError = CVigilShowApp::ShowOpenError;
  status::ClearCommonKey();
  status::CmdParam options(command_line, status::CmdParamForm::kControl);
  // The version check's message comes from the model's language library,
  // found under the driver key: name the key first when the driver or the
  // model is known (an empty model would fix a key that is never replaced).
  if (!options.driver.empty() || !options.model.empty())
    status::SetCommonKey(options.driver.c_str(), options.model.c_str());

  if (!options.job) {
    if (status::StopForUnsupportedOs(kOpenErrorTexts, options)) return 1;
  }
  if (options.model.empty() &&
      !status::GetModelByDeviceId(options.printer.c_str(), options.port.c_str(), options.model)) {
    ShowOpenError(nullptr, 0, 0, 0);
    return 1;
  }

  status::SetCommonKey(options.driver.c_str(), options.model.c_str());
  const std::string hub_path = status::GetVigilHubPath(options.driver.c_str(), options.model.c_str());
  status::OwnedModule hub(hub_path.empty() ? nullptr : LoadLibraryA(hub_path.c_str()));
  if (!hub) {
    ShowOpenError(options.model.c_str(), 2000, 2203, 2100);
    return 1;
  }

  const char* printer = options.printer.c_str();
  const char* port = options.port.c_str();
  const char* model = options.model.c_str();
  // The window runs modally in this call; a person at a shell is told which
  // window it is and how to close it (a window already open elsewhere is only
  // raised, and nothing shows here).
  const std::string view = options.job ? "progress" : options.simple ? "simple" : "detail";
  const toolsupport::ModalWindowNote note(
      "vigilshow",
      "the " + view + " status window of '" +
          (options.printer.empty() ? options.port : toolsupport::ShownPrinterName(options.printer)) + "'",
      options.job ? "uictl post WINDOW WM_COMMAND 2" : "uictl post WINDOW WM_COMMAND 1");
  // vigilhub tells its user in a message box when it refuses the request
  // (its language library or a file of the model missing, say): those boxes
  // are named to the shell too, and the program fails.
  const std::size_t boxes_before = status::MessageBoxesShown();
  int result = 0;
  if (options.job) {
    // A missing progress entry shows nothing.
    if (auto progress = platform::EntryAs<status::PrnPopupProgressProc>(GetProcAddress(hub.get(), "PrnPopupProgress")))
      result = progress(printer, port, model, options.job_number);
  } else {
    auto popup = platform::EntryAs<status::PrnPopupProc>(
        GetProcAddress(hub.get(), options.simple ? "PrnPopupSimple" : "PrnPopupDetail"));
    if (popup) {
      result = popup(printer, port, model);
    } else {
      ShowOpenError(model, 2000, 2204, 2100);
      return 1;
    }
  }
  if (result == status::kPopupRefused && status::TellShellOfBoxesSince("vigilshow", boxes_before) > 0) return 1;
  // The window's library fails without a word when the model's language
  // library, which vigilhub only checked is there, does not load.
  if (result != 0 && result != status::kPopupRefused &&
      status::TellShellOfUnloadableLanguageLibrary("vigilshow", options.driver.c_str(), model))
    return 1;
  return 0;
}

}  // namespace vigilshow
