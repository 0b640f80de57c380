// statwinhost: calls statwin's exports as the dispatcher library and the
// background monitor will, for the demo and for child-process tests.
//   statwinhost detail|simple|progress PRINTER PORT MODEL [JOB]
//       opens the printer's status window in that view and waits until it
//       closes; the model's profile, language library and driver key are
//       found as the status programs find them
//   statwinhost detail|simple|progress PRINTER PORT MODEL [JOB] --through-hub
//       the same window asked for through the dispatcher library
//       vigilhub.DLL, as the status programs ask for it
//   statwinhost guide ID [LIBRARY]
//       runs the guide RCDATA ID of a language library (modelres.DLL)
//   statwinhost getstatus PRINTER PORT MODEL CHANNEL-TYPE CHANNEL [REPORT]
//       asks PrGetStatusB once and prints its result and outputs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/driver_key.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/modal_window_note.h"
#include "common/toolsupport/printer_names.h"
#include "dialog/start_window.h"
#include "guide/guide_dialog.h"
#include "platform/framework/module_state.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/spooler/spooler.h"
#include "status/common/language.h"
#include "status/common/profile.h"

namespace {

constexpr const char* kTool = "statwinhost";
constexpr const char* kUsage =
    "statwinhost detail|simple|progress PRINTER PORT MODEL [JOB] [--through-hub]\n"
    "       statwinhost guide ID [LIBRARY]\n"
    "       statwinhost getstatus PRINTER PORT MODEL CHANNEL-TYPE CHANNEL [REPORT]";

using StartWindow = int (*)(const char*, const char*, const char*, const char*, const char*);
using StartProgress = int (*)(const char*, const char*, const char*, const char*, const char*, int);
using GetStatusB = int (*)(void*, int, int, int*, int*, int*, int*, const char*, const char*, int, const char*, int*);

bool Number(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

HMODULE LoadStatwin() {
  HMODULE statwin = LoadLibraryA("statwin.DLL");
  if (statwin == nullptr)
    toolsupport::Fail(kTool, "cannot load statwin.DLL: " + platform::LastModuleLoadError());
  return statwin;
}

// The language library of the model's profile: the chosen language section's
// ResDll in the driver's installation folder.
std::string LanguageLibrary(const std::string& printer, const std::string& model, const std::string& profile) {
  // The language libraries are looked for in the driver's installation folder.
  const std::string common_key = statwin::BuildCommonKey(printer, model);
  status::ClearCommonKey();
  if (!common_key.empty())
    status::SetCommonKey(common_key.substr(std::strlen(status::kDriverKeyPrefix)).c_str(), model.c_str());
  char section[260] = {};
  DWORD size = sizeof section;
  if (status::GetLanguageSection(section, size, profile.c_str()) < 0 || section[0] == '\0') return {};
  std::string library;
  if (status::ReadIniQuoted(profile.c_str(), section, "ResDll", library) != 0) {
    char value[260] = {};
    GetPrivateProfileStringA(section, "ResDll", "", value, sizeof value, profile.c_str());
    library = value;
  }
  if (library.empty()) return {};
  const std::string folder = statwin::InstallPathOf(statwin::BuildCommonKey(printer, model));
  return folder.empty() ? library : folder + "\\" + library;
}

// How a person closes a window of the view: its close button (the
// progress view's is its cancel button).
std::string CloseCommand(const std::string& view) {
  return view == "progress" ? "uictl post WINDOW WM_COMMAND 2" : "uictl post WINDOW WM_COMMAND 1";
}

// Checks "view printer port model [job]" as both ways of opening a window
// take them: 0 with the job (0 when none is given), else the exit code after
// the usage or the complaint.
int CheckViewArguments(const std::vector<std::string>& args, long& job) {
  if (args.empty()) return toolsupport::UsageError(kTool, "--through-hub goes after a view and its arguments", kUsage);
  for (const std::string& word : args)
    if (word.starts_with("--")) return toolsupport::UsageError(kTool, "unknown option '" + word + "'", kUsage);
  const std::string& view = args[0];
  if (view != "detail" && view != "simple" && view != "progress")
    return toolsupport::UsageError(kTool, "unknown command '" + view + "'", kUsage);
  if (args.size() != 4 && args.size() != 5)
    return toolsupport::UsageError(kTool, "the " + view + " view takes PRINTER PORT MODEL" +
                                              (view == "progress" ? " [JOB]" : "") + ", not " +
                                              std::to_string(args.size() - 1) + " argument" +
                                              (args.size() == 2 ? "" : "s"),
                                   kUsage);
  if (args.size() == 5 && view != "progress")
    return toolsupport::Fail(kTool, "only the progress view takes a job id, not the " + view + " view");
  if (args.size() == 5 && !Number(args[4], job))
    return toolsupport::Fail(kTool, "invalid job id '" + args[4] + "': a job id is a number");
  return 0;
}

// The printer the window is for, as the spooler knows it (`typed` is the
// name as given): 0, or the exit code after the complaint.
int CheckPrinter(const std::string& name, const std::string& typed) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name.c_str(), &printer, nullptr))
    return toolsupport::Fail(kTool, "cannot open the status window of the printer '" + typed + "': " +
                                        toolsupport::ErrorWords(GetLastError()));
  ClosePrinter(printer);
  return 0;
}

int OpenWindow(const std::vector<std::string>& args) {
  long job = 0;
  if (const int refused = CheckViewArguments(args, job)) return refused;
  // The spooler and the status programs know the printer by its code-page name.
  const std::string printer = toolsupport::GivenPrinterName(args[1]);
  if (const int refused = CheckPrinter(printer, args[1])) return refused;
  const std::string& view = args[0];
  const std::string profile = status::ProfilePathOf(args[3].c_str());
  if (profile.empty()) return toolsupport::Fail(kTool, "the model '" + args[3] + "' has no profile");
  const std::string library = LanguageLibrary(printer, args[3], profile);
  if (library.empty()) return toolsupport::Fail(kTool, "the profile of '" + args[3] + "' names no language library");
  HMODULE statwin = LoadStatwin();
  if (statwin == nullptr) return 1;
  int result = 0;
  const toolsupport::ModalWindowNote note(kTool, "the " + view + " status window of '" + args[1] + "'",
                                          CloseCommand(view));
  if (view == "progress") {
    auto start = reinterpret_cast<StartProgress>(reinterpret_cast<void*>(GetProcAddress(statwin, "PrStartIVG_PM")));
    result = start(printer.c_str(), args[2].c_str(), args[3].c_str(), profile.c_str(), library.c_str(),
                   static_cast<int>(job));
  } else {
    auto start = reinterpret_cast<StartWindow>(
        reinterpret_cast<void*>(GetProcAddress(statwin, view == "detail" ? "PrStartIVG_D" : "PrStartIVG_S")));
    result = start(printer.c_str(), args[2].c_str(), args[3].c_str(), profile.c_str(), library.c_str());
  }
  FreeLibrary(statwin);
  std::printf("%s window: %d\n", view.c_str(), result);
  return result == 0 ? 0 : toolsupport::Fail(kTool, "the window could not be started (result " +
                                                        std::to_string(result) + ")");
}

// The window through vigilhub: its result is the window's, or 2 when vigilhub
// refused (after its message box) or raised the printer's open window.
int OpenThroughHub(const std::vector<std::string>& args) {
  long job = 0;
  if (const int refused = CheckViewArguments(args, job)) return refused;
  const std::string& view = args[0];
  const std::string printer = toolsupport::GivenPrinterName(args[1]);
  HMODULE hub = LoadLibraryA("vigilhub.DLL");
  if (hub == nullptr) return toolsupport::Fail(kTool, "cannot load vigilhub.DLL: " + platform::LastModuleLoadError());
  int result = 0;
  const toolsupport::ModalWindowNote note(kTool, "the " + view + " status window of '" + args[1] + "'",
                                          CloseCommand(view));
  if (view == "progress") {
    auto popup = reinterpret_cast<int (*)(const char*, const char*, const char*, int)>(
        reinterpret_cast<void*>(GetProcAddress(hub, "PrnPopupProgress")));
    result = popup(printer.c_str(), args[2].c_str(), args[3].c_str(), static_cast<int>(job));
  } else {
    auto popup = reinterpret_cast<int (*)(const char*, const char*, const char*)>(reinterpret_cast<void*>(
        GetProcAddress(hub, view == "detail" ? "PrnPopupDetail" : "PrnPopupSimple")));
    result = popup(printer.c_str(), args[2].c_str(), args[3].c_str());
  }
  FreeLibrary(hub);
  std::printf("%s window through vigilhub: %d\n", view.c_str(), result);
  if (result == 2)
    return toolsupport::Fail(kTool, "vigilhub refused the window or raised the one already open (result 2)");
  return result == 0 ? 0 : toolsupport::Fail(kTool, "the window could not be started (result " +
                                                        std::to_string(result) + ")");
}

int RunGuide(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3)
    return toolsupport::UsageError(kTool, "guide takes ID [LIBRARY]", kUsage);
  std::string error;
  const auto number = toolsupport::ParseNumber(args[1], "guide id", {1, 0xFFFF, true}, error);
  if (!number) return toolsupport::UsageError(kTool, error, kUsage);
  const long id = static_cast<long>(*number);
  const std::string name = args.size() == 3 ? args[2] : "modelres.DLL";
  HMODULE library = LoadLibraryA(name.c_str());
  if (library == nullptr) return toolsupport::Fail(kTool, "cannot load " + name + ": " + platform::LastModuleLoadError());
  AfxSetResourceHandle(library);
  HRSRC guide = FindResourceA(library, MAKEINTRESOURCEA(static_cast<WORD>(id)), RT_RCDATA);
  if (guide == nullptr) {
    FreeLibrary(library);
    return toolsupport::Fail(kTool, name + " has no guide " + args[1] + " (" + toolsupport::ErrorWords(GetLastError()) + ")");
  }
  int result = 0;
  {
    const toolsupport::ModalWindowNote note(kTool, "the guide " + args[1], "uictl post WINDOW WM_COMMAND 2");
    statwin::CGuideDialog dialog(nullptr);
    result = dialog.Run(guide);
  }
  statwin::ReleaseTemporaryWrappers();
  FreeLibrary(library);
  std::printf("guide %ld: %s\n", id, result == IDOK ? "IDOK" : result == IDCANCEL ? "IDCANCEL" : "failed");
  return 0;
}

int GetStatus(const std::vector<std::string>& args) {
  long type = 0, channel = 0, report = 0;
  if ((args.size() != 6 && args.size() != 7) || !Number(args[4], type) || !Number(args[5], channel) ||
      (args.size() == 7 && !Number(args[6], report)))
    return toolsupport::Usage(kUsage);
  HMODULE statwin = LoadStatwin();
  if (statwin == nullptr) return 1;
  auto get = reinterpret_cast<GetStatusB>(reinterpret_cast<void*>(GetProcAddress(statwin, "PrGetStatusB")));
  int status_class = 0, status_byte = 0, sound_on = 0, item_on = 0, printing = 0;
  const int result = get(nullptr, static_cast<int>(type), static_cast<int>(channel), &status_class, &status_byte,
                         &sound_on, &item_on, args[1].c_str(), args[2].c_str(), static_cast<int>(report),
                         args[3].c_str(), &printing);
  std::printf("result %d class %d byte %d sound %d item %d printing %d\n", result, status_class, status_byte, sound_on,
              item_on, printing);
  FreeLibrary(statwin);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  if (argc < 2) return toolsupport::Usage(kUsage);
  std::vector<std::string> args(argv + 1, argv + argc);
  return toolsupport::RunTool(kTool, [&] {
    // Every command calls the machine's status library for a printer or a guide of the machine.
    if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
    if (args[0] == "guide") return RunGuide(args);
    if (args[0] == "getstatus") return GetStatus(args);
    if (args.back() == "--through-hub") return OpenThroughHub(std::vector<std::string>(args.begin(), args.end() - 1));
    return OpenWindow(args);
  });
}
