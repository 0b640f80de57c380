// A string catalogue's files in the machine root's system folder: the profile
// "TCATDATA.TFA", language files "DRVUI<n>.VIF" and the installed files the
// catalogue checks for. Each field can be spoilt, for the catalogue's tests;
// the demo machine writes them with its own ids and values.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine_root.h"

namespace demomachine {

struct CatalogueProfile {
  std::string version = "1.00";
  int single_max = 28;
  int plural_max = 2;
  // Group lines "kind,ignored,type,id,id..." numbered from 0.
  std::vector<std::string> groups = {"1,x,1,21,4", "0,x,1,15", "1,x,2,1"};
  int driver_name_id = 5, device_name_id = 6, user_name_id = 7;

  std::string Text() const {
    std::ostringstream out;
    out << "[TFAVersion]\nVersion=" << version << "\n[TempleteNumbers]\nCALL_ID1_MAX=" << single_max
        << "\nCALL_ID2_MAX=" << plural_max << "\n[Modules]\nGroupIndex_MAX=" << groups.size() - 1 << "\n";
    for (std::size_t i = 0; i < groups.size(); ++i) out << i << "=" << groups[i] << "\n";
    out << "[Names]\nDriverName=" << driver_name_id << "\nDeviceName=" << device_name_id
        << "\nUserDefName=" << user_name_id << "\n";
    return out.str();
  }
  void Write() const { std::ofstream(platform::SystemFolder() / "tcatdata.tfa") << Text(); }
};

struct CatalogueLanguageFile {
  std::string file = "DRVUI001.VIF";
  std::string driver = "Demo Driver";
  std::string tfa_version = "1.00";
  std::vector<std::string> languages = {"enu"};
  // Value lines of the groups, numbered from 0.
  std::vector<std::string> values = {"CMDGEN.DLL,enu,0,CMDJ.DLL,jpn,0", "DEMODRV.DLL,xx,0", "A.1,enu,0,B.2,enu,0,C,jpn,0"};
  std::string driver_version = "2.10";
  std::string driver_name = "Demo Driver.X";
  std::string device_name = "Demo 1000.Y";
  std::string user_name = "User";

  std::string Text() const {
    std::ostringstream out;
    out << "[" << driver << "]\nTFAVersion=" << tfa_version << "\n";
    for (std::size_t i = 0; i < languages.size(); ++i) out << "DriverLanguage." << i + 1 << "=" << languages[i] << "\n";
    for (std::size_t i = 0; i < values.size(); ++i) out << i << "=" << values[i] << "\n";
    out << "DeviceName=" << device_name << "\nUserDefName=" << user_name << "\n";
    out << "[VersionInformation]\nDriverVersion=" << driver_version << "\nDriverName=" << driver_name << "\n";
    return out.str();
  }
  void Write() const { std::ofstream(platform::SystemFolder() / file) << Text(); }
};

// The files a catalogue built from the profile requires: <id 15>.dll and <id 4>.dat.
inline void WriteInstalledFiles(const std::string& driver_library = "DEMODRV", const std::string& model_data = "CMDGEN") {
  std::ofstream(platform::SystemFolder() / (driver_library + ".dll")) << "x";
  std::ofstream(platform::SystemFolder() / (model_data + ".dat")) << "x";
}

inline void SetUserLanguage(const std::string& language) {
  std::ofstream(platform::WindowsFolder() / "win.ini") << "[intl]\nsLanguage=" << language << "\n";
}

}  // namespace demomachine
