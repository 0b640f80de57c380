// A demo printer model installed in the current machine root: the string
// catalogue's files, the model data files, WIN.INI's measurement setting and
// a print-properties file with the model's default device mode.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>

#include "catalog_fixture.h"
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

// Catalogue ids 1, 4, 15, 19, 20, 25 and 28 name UI16, MODEL, DEMODRV, propkit, paperres, WMARK and USER.
inline void InstallDemoMachine(const propfix::Model& model) {
  platform::testing::InstallBuiltModules();
  textcat::testing::ProfileFixture profile;
  profile.groups = {"0,x,1,4", "0,x,1,15", "0,x,1,1", "0,x,1,19", "0,x,1,20", "0,x,1,25", "0,x,1,28"};
  profile.Write();
  textcat::testing::LanguageFileFixture language;
  language.values = {"MODEL.DAT,xx,0", "DEMODRV.DLL,xx,0", "UI16.DLL,xx,0", "propkit.DLL,xx,0",
                     "paperres.DLL,xx,0",  "WMARK.DLL,xx,0",   "USER.UCF,xx,0"};
  language.Write();
  textcat::testing::WriteInstalledFiles("DEMODRV", "MODEL");
  std::ofstream(platform::WindowsFolder() / "win.ini") << "[intl]\nsLanguage=enu\niMeasure=0\n";
  WriteModelFiles(model);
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
