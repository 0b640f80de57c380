// propkit's tests on tools/demomachine's demo printer: the string catalogue's
// files, the model data files, WIN.INI's measurement setting and a spooler
// printer, plus a print-properties file with the model's default device mode.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "demo_machine.h"
#include "model_lookups.h"
#include "platform/machine_root.h"
#include "platform/testing/installed_modules.h"
#include "propfix.h"
#include "propkit.h"
#include "services.h"

namespace propkit::testing {

inline void WriteHostFile(const std::filesystem::path& path, const propfix::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteModelFiles(const propfix::Model& model) {
  WriteHostFile(platform::SystemFolder() / "MODEL.dat", model.Dat());
  WriteHostFile(platform::SystemFolder() / "MODEL.cfg", model.Cfg());
}

// The demo machine with `model`; catalogue ids 1, 4, 15, 19, 20, 25 and 28
// name UI16, MODEL, DEMODRV, propkit, paperres (paperptg for the language
// "ptg"), WMARK and USER.
inline void InstallDemoMachine(const propfix::Model& model, const std::string& language = "enu") {
  platform::testing::InstallBuiltModules();
  demomachine::DemoMachine machine;
  machine.model = model;
  machine.language = language;
  machine.strings = {{1, "UI16.DLL"},     {4, "MODEL.DAT"}, {15, "DEMODRV.DLL"}, {19, "propkit.DLL"},
                     {20, "paperres.DLL"}, {25, "WMARK.DLL"}, {28, "USER.UCF"}};
  std::string error;
  if (!demomachine::Install(machine, error)) throw std::runtime_error(error);
}

// The model's default device mode for printer "Demo", written as C:\WINDOWS\sheet.prp and opened.
inline HGLOBAL OpenDemoSheet() {
  auto d = DefaultDevMode(CurrentServices(), "Demo", "Demo Driver");
  if (!d) return nullptr;
  propfix::DevModeBytes bytes;
  std::memcpy(bytes.data(), d->data(), bytes.size());
  WriteHostFile(platform::WindowsFolder() / "sheet.prp", propfix::PropsFile(bytes, 64));
  return CreatePrintProperties("C:\\WINDOWS\\sheet.prp");
}

}  // namespace propkit::testing
