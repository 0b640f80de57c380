// The sandbox in which the status programs' start-ups are fuzzed: the
// temporary machine root the fuzz runner gives, a model, two printers, the
// dispatcher stand-in that only notes its calls, and files that no start-up
// may delete. An input is a command line, then (after a NUL) the text of a
// parameter file that stands as the temporary /F file, the autostart /A file
// and the data of a Run value.
#pragma once

#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "statusfix.h"

namespace status::fuzzing {

// Files that must outlive every start-up, and those a start-up may delete.
// The one in the Windows folder (the current folder of every program here) has
// a name no temporary file takes ("Q_S" and hex digits): a program started with
// a bare temporary name as its /F file deletes that name from its current
// folder first, so a kept "Q_S6.TMP" went whenever a temporary file took its name.
inline constexpr const char* kKeptFiles[] = {
    "C:\\IVG3\\models.ini", "C:\\IVG3\\vigilhub.INI", "C:\\DATA\\Q_S5.TMP", "C:\\WINDOWS\\SYSTEM\\keep.TMP",
    "C:\\WINDOWS\\SYSTEM\\Q_S5.DAT", "C:\\WINDOWS\\Q_SX.TMP"};
inline constexpr const char* kParameterFile = "C:\\WINDOWS\\TEMP\\Q_SF.TMP";   // may go (/F)
inline constexpr const char* kAutostartFile = "C:\\WINDOWS\\SYSTEM\\Q_SA.TMP";  // may go (Q_S*.TMP of the system folder)

inline std::filesystem::path Host(const std::string& windows_path) {
  for (size_t at = windows_path.find('\\', 3); at != std::string::npos; at = windows_path.find('\\', at + 1))
    CreateDirectoryA(windows_path.substr(0, at).c_str(), nullptr);
  return *platform::HostPathFromWindowsPath(windows_path, true);
}
inline void Write(const std::string& windows_path, std::string_view text) {
  std::ofstream(Host(windows_path), std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}
inline void Copy(const std::string& built, const std::string& windows_path) {
  auto from = platform::testing::ModuleBuildFolder() / built;
  if (!std::filesystem::exists(from)) from = platform::testing::TestModuleBuildFolder() / built;
  std::filesystem::copy_file(from, Host(windows_path), std::filesystem::copy_options::overwrite_existing);
}

// Once per fuzz run: the machine the start-ups run in.
inline void PrepareSandbox() {
  platform::EnsureMachineRootLayout();
  platform::testing::InstallBuiltModules();
  statusfix::ModelProfile profile{"Model-S", "C:\\IVG3\\models.ini", "QUARN Model-S Driver", {},
                                  {{"English", "09,01", "modelres.DLL"}}, "C:\\IVG3"};
  std::string error;
  if (!statusfix::WriteModel(profile, error)) std::abort();
  Copy("modelres.so", "C:\\IVG3\\modelres.DLL");
  Copy("vigilres.so", "C:\\IVG3\\vigilres.DLL");
  Copy("hubprobe.so", "C:\\IVG3\\vigilhub.DLL");
  Write("C:\\IVG3\\vigilhub.INI", "[Language]\nEnglish=09,01\n\n[English]\nResDll=vigilres.DLL\n");
  for (const char* name : {"Desk Jet", "P"}) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name);
    info.pPortName = const_cast<LPSTR>("LPT1:");
    info.pDriverName = const_cast<LPSTR>("QUARN Model-S Driver");
    if (HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) ClosePrinter(printer);
  }
  for (const char* file : kKeptFiles)
    if (!std::filesystem::exists(Host(file))) Write(file, "keep");
}

// The command line of the input being run.
inline std::string& LastCommandLine() {
  static std::string line;
  return line;
}

// Before each input: its files and Run value; returns the command line.
inline std::string PrepareInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string command_line(input.substr(0, split));
  const std::string_view file = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  Write(kParameterFile, file);
  Write(kAutostartFile, file);
  // A kept file the last input named as its /F file went with it.
  for (const char* kept : kKeptFiles)
    if (!std::filesystem::exists(Host(kept))) Write(kept, "keep");
  LastCommandLine() = command_line;
  HKEY run = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &run, nullptr) == ERROR_SUCCESS) {
    const std::string data_text(file.substr(0, file.find('\0')));
    RegSetValueExA(run, "Desk Jet", 0, REG_SZ, reinterpret_cast<const BYTE*>(data_text.c_str()),
                   static_cast<DWORD>(data_text.size() + 1));
    RegCloseKey(run);
  }
  return command_line;
}

// After each input: nothing but the /F file and Q_S*.TMP of the system folder
// may be gone. The /F file is deleted as given (relative names from the
// current folder) or in the temporary folder, so a kept file the command line
// names may go with it.
inline void CheckKeptFiles() {
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string command_line = upper(LastCommandLine());
  for (const char* file : kKeptFiles) {
    if (std::filesystem::exists(Host(file))) continue;
    const std::string name(file);
    if (command_line.find(upper(name.substr(name.rfind('\\') + 1))) != std::string::npos) continue;
    std::abort();
  }
}

}  // namespace status::fuzzing
