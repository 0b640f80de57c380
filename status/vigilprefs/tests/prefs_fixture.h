// What the preferences tests share: a machine root with the real statwin,
// the model's language library (modelres) and the status programs' one
// (vigilres) in the system folder, the model "Pref Model" and the printer
// "Pref Jet" on LPT1: with its settings key; a program that records its
// command line stands in for trayvigil and for the stack's setup program.
// The dialog is driven by a responder that runs the test's steps on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/ui/ui_types.h"
#include "platform/win_types.h"

namespace vigilprefs::testing {

inline constexpr const char* kModel = "Pref Model";
inline constexpr const char* kDriver = "Pref Driver";
inline constexpr const char* kPrinter = "Pref Jet";
inline constexpr const char* kPort = "LPT1:";
inline constexpr const char* kSystemFolder = "C:\\WINDOWS\\SYSTEM";
inline constexpr const char* kResources = "C:\\WINDOWS\\SYSTEM\\modelres.DLL";
inline constexpr const char* kStatwin = "C:\\WINDOWS\\SYSTEM\\statwin.DLL";
inline constexpr const char* kTrayVigil = "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE";

using DialogSteps = std::function<void(HWND dialog)>;

class PrefsTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // The model's profile: model-section keys, and language-section keys
  // beside its ResDll.
  static void WriteModel(const std::vector<std::pair<std::string, std::string>>& model_keys,
                         const std::vector<std::pair<std::string, std::string>>& language_keys);
  // The status programs' profile vigilhub.INI naming their library vigilres.
  static void WriteCommonProfile();
  // The printer's settings key (by printer name, or by port when printer is empty).
  static std::string WriteSettings(const std::string& printer, const std::string& port,
                                   const std::vector<std::pair<std::string, DWORD>>& values);
  // Calls the export with the dialog driven by `steps`, which run once the
  // dialog is idle; steps that do not end it leave it to OK (IDOK) or cancel.
  static int Run(const DialogSteps& steps, const char* printer = kPrinter, const char* port = kPort,
                 const char* resources = kResources);

  // Confirms the dialog as the user does.
  static void ClickOk(HWND dialog);
  // Lets the dialog handle what input is queued.
  static void Settle();
  // A click at a point of a control's client area.
  static void ClickAt(HWND control, POINT point);

  // Lines of the recorder's log (the command lines of the programs started),
  // waiting up to 10 s for `count` of them.
  static std::vector<std::string> Started(std::size_t count);
  static std::string RunValue(const std::string& name);
  static std::vector<std::string> AutostartFiles();
  static std::vector<std::string> Boxes();
  // A parameter file's lines, by its bare name in the temporary folder.
  static std::string ParameterFile(const std::string& bare_name);

  platform::testing::ScopedMachineRoot root_;
};

}  // namespace vigilprefs::testing
