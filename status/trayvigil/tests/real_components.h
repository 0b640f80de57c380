// A machine root with the real status components as an installer leaves
// them in the system folder (statwin, vigilhub, the programs, the model's and
// the status programs' language libraries), a model, and the printer
// "Desk Inkjet" on LPT1: with its Run value, for the end-to-end tests and the
// benchmarks.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/registry/registry.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/common/command_options.h"
#include "statusfix.h"

namespace status::program_testing {

inline constexpr const char* kDeskPrinter = "Desk Inkjet";
inline constexpr const char* kDeskTitle = "Printer status : Desk Inkjet";

// false with a message in words when something could not be made.
inline bool InstallRealStatusComponents(std::string& error) {
  platform::testing::InstallBuiltModules();
  platform::EnsureMachineRootLayout();
  const auto system = platform::SystemFolder();
  std::error_code ec;
  for (const char* name : {"statwin", "modelres", "modelink", "modelbmp", "vigilhub", "vigilres"})
    std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / (std::string(name) + ".so"),
                                    system / (std::string(name) + ".DLL"), ec);
  for (const char* name : {"vigilshow", "vigilctl", "trayvigil"})
    std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / name, system / (std::string(name) + ".EXE"),
                                    ec);
  if (!statusfix::WriteCommonProfile({"C:\\WINDOWS\\SYSTEM", {{"English", "09,01", "vigilres.DLL"}}}, error))
    return false;
  statusfix::ModelProfile profile;
  profile.model = "Desk Model";
  profile.profile_path = "C:\\IVG3\\desk.ini";
  profile.driver = "Desk Driver";
  profile.keys = {{"PrnDll", "statwin.DLL"}, {"InkDll", "modelink.DLL"}, {"BMPDLL", "modelbmp.DLL"}, {"ITEMNUM", "0"}};
  profile.languages = {{"English", "09,01", "modelres.DLL"}};
  profile.install_path = "C:\\WINDOWS\\SYSTEM";
  if (!statusfix::WriteModel(profile, error)) return false;
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(kDeskPrinter);
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("Desk Driver");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (printer == nullptr) {
    error = "the printer could not be added";
    return false;
  }
  ClosePrinter(printer);
  std::ofstream(platform::StateFolder() / "klapi.ini")
      << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n";
  Registry run(HKEY_CURRENT_USER, kRunKey, TRUE, KEY_ALL_ACCESS);
  // The length-prefixed form, as vigilprefs writes it when no autostart file can be made.
  run.SetString(kDeskPrinter, "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /P11 \"Desk Inkjet\" /O5 \"LPT1:\" /M \"Desk Model\"");
  return true;
}

}  // namespace status::program_testing
