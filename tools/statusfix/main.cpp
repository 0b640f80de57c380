// statusfix: writes the status side of a machine root, for tests and demos.
//   statusfix model MODEL --profile PATH --drvname DRIVER [--key K=V]...
//        [--language SECTION=PRI,SUB --resdll FILE]... [--broken KIND]
//        the profile file (a Windows path), its "Profile" value and the driver
//        key with InstallPath (the profile's folder) and ModelID; KIND is one of
//        long-lines unclosed-quote many-languages case-sections
//   statusfix settings (PRINTER | --port PORT) [--value NAME=DWORD]... [--notify NNN=0|1]...
//        a per-printer settings key as the status programs make it; its path is printed
//   statusfix routes (--remove | ROUTE...)
//        the request router's routes KLP01, KLP02, ... (none: a key without
//        routes); --remove deletes the router's key
//   statusfix flags [--recover N] [--replace N] [--in-use N] [--others N]
//        the installer's flags KLAPIRECOVER, RST_FREPLACE, ERR_KLAPIINUSE, ERR_OTHERS
//   statusfix html-class [--remove]
//        the class key .HTM that makes HTML help available
//   statusfix help-page MODEL --kind N --page FILE [--folder DIR]
//        a troubleshooting page for help kind N, HTMLInstallPath and the
//        profile's TSS/TSF keys
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolsupport/arguments.h"
#include "common/toolsupport/messages.h"
#include "statusfix.h"

namespace {

constexpr const char* kTool = "statusfix";
constexpr const char* kUsage =
    "statusfix model MODEL --profile PATH --drvname DRIVER [--key K=V]...\n"
    "                 [--language SECTION=PRI,SUB --resdll FILE]... [--broken KIND]\n"
    "       statusfix settings (PRINTER | --port PORT) [--value NAME=DWORD]... [--notify NNN=0|1]...\n"
    "       statusfix routes (--remove | ROUTE...)\n"
    "       statusfix flags [--recover N] [--replace N] [--in-use N] [--others N]\n"
    "       statusfix html-class [--remove]\n"
    "       statusfix help-page MODEL --kind N --page FILE [--folder DIR]";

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

int Routes(int argc, char** argv) {
  std::string error;
  if (argc == 3 && std::string_view(argv[2]) == "--remove") {
    return statusfix::RemoveRouter(error) ? 0 : toolsupport::Fail(kTool, error);
  }
  std::vector<std::string> routes;
  for (int i = 2; i < argc; ++i) {
    const std::string route = argv[i];
    if (route.empty() || route[0] == '-') return toolsupport::Fail(kTool, "'" + route + "' is not a route name");
    routes.push_back(route);
  }
  return statusfix::WriteRoutes(routes, error) ? 0 : toolsupport::Fail(kTool, error);
}

int Flags(int argc, char** argv) {
  if (argc < 3) return toolsupport::Usage(kUsage);
  statusfix::CommonFlags flags;
  std::string error;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    std::optional<DWORD>* target = nullptr;
    if (option == "--recover") target = &flags.recover;
    else if (option == "--replace") target = &flags.replace;
    else if (option == "--in-use") target = &flags.in_use;
    else if (option == "--others") target = &flags.others;
    else return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    auto value = toolsupport::ParseNumber(argv[i + 1], argv[i] + 2, {0, 0xFFFFFFFFu, true}, error);
    if (!value) return toolsupport::Fail(kTool, error);
    *target = static_cast<DWORD>(*value);
  }
  return statusfix::WriteCommonFlags(flags, error) ? 0 : toolsupport::Fail(kTool, error);
}

int HtmlClass(int argc, char** argv) {
  std::string error;
  if (argc == 2) return statusfix::SetHtmlClass(true, error) ? 0 : toolsupport::Fail(kTool, error);
  if (argc == 3 && std::string_view(argv[2]) == "--remove") {
    return statusfix::SetHtmlClass(false, error) ? 0 : toolsupport::Fail(kTool, error);
  }
  return toolsupport::Usage(kUsage);
}

int HelpPage(int argc, char** argv) {
  if (argc < 3 || argv[2][0] == '-') return toolsupport::Usage(kUsage);
  statusfix::HelpPage help;
  help.model = argv[2];
  help.kind = -1;
  std::string error;
  if (!toolsupport::CheckNotEmpty(help.model, "model", error)) return toolsupport::Fail(kTool, error);
  for (int i = 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "--kind") {
      auto kind = toolsupport::ParseNumber(value, "help kind", {0, 999, false}, error);
      if (!kind) return toolsupport::Fail(kTool, error);
      help.kind = static_cast<int>(*kind);
    } else if (option == "--page") {
      if (value.empty() || value.find_first_of("\\/:") != std::string::npos) {
        return toolsupport::Fail(kTool, "--page takes a file name, not '" + value + "'");
      }
      help.page = value;
    } else if (option == "--folder") {
      help.folder = value;
    } else {
      return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    }
  }
  if (help.kind < 0 || help.page.empty()) return toolsupport::Fail(kTool, "help-page needs --kind N and --page FILE");
  return statusfix::WriteHelpPage(help, error) ? 0 : toolsupport::Fail(kTool, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  return toolsupport::RunTool(kTool, [&] {
    if (argc < 2) return toolsupport::Usage(kUsage);
    const std::string_view command = argv[1];
    if (command == "model") return Model(argc, argv);
    if (command == "settings") return Settings(argc, argv);
    if (command == "routes") return Routes(argc, argv);
    if (command == "flags") return Flags(argc, argv);
    if (command == "html-class") return HtmlClass(argc, argv);
    if (command == "help-page") return HelpPage(argc, argv);
    return toolsupport::Usage(kUsage);
  });
}
