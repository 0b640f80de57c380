// statusfix: writes the status side of a machine root, for tests and demos.
//   statusfix model MODEL --profile PATH --drvname DRIVER [--key K=V]...
//        [--language SECTION=PRI,SUB --resdll FILE]... [--broken KIND]
//        the profile file (a Windows path), its "Profile" value and the driver
//        key with InstallPath (the profile's folder) and ModelID; KIND is one of
//        long-lines unclosed-quote many-languages case-sections
//   statusfix settings (PRINTER | --port PORT) [--value NAME=DWORD]... [--notify NNN=0|1]...
//        a per-printer settings key as the status programs make it; its path is printed
#include <cstdio>
#include <string>
#include <string_view>

#include "common/toolsupport/arguments.h"
#include "common/toolsupport/messages.h"
#include "statusfix.h"

namespace {

constexpr const char* kTool = "statusfix";
constexpr const char* kUsage =
    "statusfix model MODEL --profile PATH --drvname DRIVER [--key K=V]...\n"
    "                 [--language SECTION=PRI,SUB --resdll FILE]... [--broken KIND]\n"
    "       statusfix settings (PRINTER | --port PORT) [--value NAME=DWORD]... [--notify NNN=0|1]...";

// "NAME=VALUE" split at its first "="; false when there is none or NAME is empty.
bool SplitPair(std::string_view text, std::string& name, std::string& value) {
  size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  name = std::string(text.substr(0, equals));
  value = std::string(text.substr(equals + 1));
  return true;
}

int Model(int argc, char** argv) {
  if (argc < 3) return toolsupport::Usage(kUsage);
  statusfix::ModelProfile profile;
  profile.model = argv[2];
  std::string error;
  if (!toolsupport::CheckNotEmpty(profile.model, "model", error)) return toolsupport::Fail(kTool, error);
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    const std::string value = argv[++i];
    if (option == "--profile") {
      profile.profile_path = value;
    } else if (option == "--drvname") {
      profile.driver = value;
    } else if (option == "--key") {
      std::string key, key_value;
      if (!SplitPair(value, key, key_value)) return toolsupport::Fail(kTool, "--key takes K=V, not '" + value + "'");
      profile.keys.emplace_back(key, key_value);
    } else if (option == "--language") {
      statusfix::LanguageEntry language;
      if (!SplitPair(value, language.section, language.ids) || language.ids.find(',') == std::string::npos) {
        return toolsupport::Fail(kTool, "--language takes SECTION=PRI,SUB, not '" + value + "'");
      }
      if (i + 2 >= argc || std::string_view(argv[i + 1]) != "--resdll") {
        return toolsupport::Fail(kTool, "--language " + value + " must be followed by --resdll FILE");
      }
      language.resdll = argv[i + 2];
      i += 2;
      profile.languages.push_back(language);
    } else if (option == "--broken") {
      if (value == "long-lines") profile.broken = statusfix::BrokenProfile::kLongLines;
      else if (value == "unclosed-quote") profile.broken = statusfix::BrokenProfile::kUnclosedQuote;
      else if (value == "many-languages") profile.broken = statusfix::BrokenProfile::kManyLanguages;
      else if (value == "case-sections") profile.broken = statusfix::BrokenProfile::kCaseSections;
      else return toolsupport::Fail(kTool, "unknown --broken kind '" + value + "'");
    } else {
      return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    }
  }
  if (profile.profile_path.empty() || profile.driver.empty()) {
    return toolsupport::Fail(kTool, "model needs --profile PATH and --drvname DRIVER");
  }
  if (!statusfix::WriteModel(profile, error)) return toolsupport::Fail(kTool, error);
  return 0;
}

int Settings(int argc, char** argv) {
  statusfix::SettingsKey settings;
  std::string error;
  int i = 2;
  if (i < argc && std::string_view(argv[i]) == "--port") {
    if (i + 1 >= argc) return toolsupport::Fail(kTool, "--port needs a value");
    settings.port = argv[i + 1];
    i += 2;
    if (!toolsupport::CheckNotEmpty(settings.port, "port", error)) return toolsupport::Fail(kTool, error);
  } else if (i < argc && argv[i][0] != '-') {
    settings.printer = argv[i++];
    if (!toolsupport::CheckNotEmpty(settings.printer, "printer", error)) return toolsupport::Fail(kTool, error);
  } else {
    return toolsupport::Usage(kUsage);
  }
  for (; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    const std::string value = argv[++i];
    std::string name, number;
    if (!SplitPair(value, name, number)) return toolsupport::Fail(kTool, std::string(option) + " takes NAME=VALUE");
    if (option == "--value") {
      auto parsed = toolsupport::ParseNumber(number, name.c_str(), {0, 0xFFFFFFFFu, true}, error);
      if (!parsed) return toolsupport::Fail(kTool, error);
      settings.values.emplace_back(name, static_cast<DWORD>(*parsed));
    } else if (option == "--notify") {
      auto item = toolsupport::ParseNumber(name, "notify item", {0, 999, false}, error);
      if (!item || name.size() != 3) {
        return toolsupport::Fail(kTool, item ? "notify item '" + name + "' must have three digits" : error);
      }
      auto on = toolsupport::ParseNumber(number, "notify value", {0, 1, false}, error);
      if (!on) return toolsupport::Fail(kTool, error);
      settings.notify.emplace_back(static_cast<int>(*item), static_cast<DWORD>(*on));
    } else {
      return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    }
  }
  std::string path;
  if (!statusfix::WriteSettings(settings, path, error)) return toolsupport::Fail(kTool, error);
  std::printf("HKCU\\%s\n", path.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  return toolsupport::RunTool(kTool, [&] {
    if (argc < 2) return toolsupport::Usage(kUsage);
    const std::string_view command = argv[1];
    if (command == "model") return Model(argc, argv);
    if (command == "settings") return Settings(argc, argv);
    return toolsupport::Usage(kUsage);
  });
}
