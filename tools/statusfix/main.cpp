// statusfix: writes the status side of a machine root, for tests and demos.
//   statusfix model MODEL --profile PATH --drvname DRIVER [--key K=V]...
//        [--language SECTION=PRI,SUB --resdll FILE]... [--broken KIND]
//        the profile file (a Windows path), its "Profile" value and the driver
//        key with InstallPath (the profile's folder) and ModelID; KIND is one of
//        long-lines unclosed-quote many-languages case-sections
//   statusfix common-profile FOLDER [--language SECTION=PRI,SUB --resdll FILE]...
//        the status programs' common profile vigilhub.INI in FOLDER (a Windows
//        path); without --language: English=09,01 with vigilres.DLL
//   statusfix nwlink [--remove]
//        the network component key NWLINK of Windows 95 and 98
//   statusfix settings (PRINTER | --port PORT) [--value NAME=DWORD]... [--notify NNN=0|1]...
//        a per-printer settings key as the status programs make it; its path is
//        printed; a printer the spooler does not know is refused
//   statusfix routes (--remove | ROUTE...)
//        the request router's routes KLP01, KLP02, ... (none: a key without
//        routes); --remove deletes the router's key
//   statusfix printer NAME [--port PORT] [--device-model MDL] [--channel TYPE:FLAGS:ID]...
//        [--reply FIELDS]... [--inks L0,L1,...]
//        a printer of the port library's stand-in (state/klapi.ini): each reply
//        is FIELDS ("ST:04;ER:00;") with the reply's header and end byte, and
//        the ink levels (0..255 or NA, at most six) as its IQ field
//   statusfix flags [--recover N] [--replace N] [--in-use N] [--others N] [--os-unsupported N]
//        [--klapi-version TEXT] [--debug-status FIELDS] [--log N]
//        the installer's flags KLAPIRECOVER, RST_FREPLACE, ERR_KLAPIINUSE, ERR_OTHERS,
//        ERR_OSVERNOTSUPPORT; the port library's Version; the debug status
//        reply (FIELDS as for printer, empty for an empty value); the status
//        window's trace switch "log"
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
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/printer_names.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "statusfix.h"

namespace {

constexpr const char* kTool = "statusfix";
constexpr const char* kUsage =
    "statusfix model MODEL --profile PATH --drvname DRIVER [--key K=V]...\n"
    "                 [--language SECTION=PRI,SUB --resdll FILE]... [--broken KIND]\n"
    "       statusfix common-profile FOLDER [--language SECTION=PRI,SUB --resdll FILE]...\n"
    "       statusfix nwlink [--remove]\n"
    "       statusfix settings (PRINTER | --port PORT) [--value NAME=DWORD]... [--notify NNN=0|1]...\n"
    "       statusfix routes (--remove | ROUTE...)\n"
    "       statusfix printer NAME [--port PORT] [--device-model MDL] [--channel TYPE:FLAGS:ID]...\n"
    "                 [--reply FIELDS]... [--inks L0,L1,...]\n"
    "       statusfix flags [--recover N] [--replace N] [--in-use N] [--others N] [--os-unsupported N]\n"
    "                 [--klapi-version TEXT] [--debug-status FIELDS] [--log N]\n"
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

// "--language SECTION=PRI,SUB --resdll FILE" with argv[i] the language's
// value; i moves to the file. false with a message in words.
bool ReadLanguage(int argc, char** argv, int& i, std::vector<statusfix::LanguageEntry>& languages,
                  std::string& error) {
  const std::string value = argv[i];
  statusfix::LanguageEntry language;
  if (!SplitPair(value, language.section, language.ids) || language.ids.find(',') == std::string::npos) {
    error = "--language takes SECTION=PRI,SUB, not '" + value + "'";
    return false;
  }
  if (i + 2 >= argc || std::string_view(argv[i + 1]) != "--resdll" || argv[i + 2][0] == '\0') {
    error = "--language " + value + " must be followed by --resdll FILE";
    return false;
  }
  language.resdll = argv[i + 2];
  i += 2;
  languages.push_back(language);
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
      if (!ReadLanguage(argc, argv, i, profile.languages, error)) return toolsupport::Fail(kTool, error);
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

int CommonProfile(int argc, char** argv) {
  if (argc < 3 || argv[2][0] == '-') return toolsupport::Usage(kUsage);
  statusfix::CommonProfile profile;
  profile.folder = argv[2];
  std::string error;
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option != "--language") return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    if (++i >= argc) return toolsupport::Fail(kTool, "--language needs a value");
    if (!ReadLanguage(argc, argv, i, profile.languages, error)) return toolsupport::Fail(kTool, error);
  }
  if (profile.languages.empty()) profile.languages.push_back({"English", "09,01", "vigilres.DLL"});
  return statusfix::WriteCommonProfile(profile, error) ? 0 : toolsupport::Fail(kTool, error);
}

int Nwlink(int argc, char** argv) {
  std::string error;
  if (argc == 2) return statusfix::SetNwlink(true, error) ? 0 : toolsupport::Fail(kTool, error);
  if (argc == 3 && std::string_view(argv[2]) == "--remove") {
    return statusfix::SetNwlink(false, error) ? 0 : toolsupport::Fail(kTool, error);
  }
  return toolsupport::Usage(kUsage);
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
    settings.printer = toolsupport::GivenPrinterName(argv[i++]);  // the spooler keeps code-page names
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
  // The status programs make a printer's key only for a printer of the spooler.
  if (!settings.printer.empty()) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(settings.printer.c_str(), &printer, nullptr))
      return toolsupport::Fail(kTool, "cannot write settings for the printer '" + settings.printer +
                                          "': " + toolsupport::ErrorWords(GetLastError()) + "; nothing written");
    ClosePrinter(printer);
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

// Reply fields on one line of the script: no line breaks.
bool CheckFields(const std::string& fields, std::string& error) {
  if (fields.find_first_of("\r\n") == std::string::npos) return true;
  error = "reply fields must not hold line breaks";
  return false;
}

int Printer(int argc, char** argv) {
  if (argc < 3 || argv[2][0] == '-') return toolsupport::Usage(kUsage);
  statusfix::ScriptedPrinter printer;
  printer.name = argv[2];
  std::string error;
  if (!toolsupport::CheckNotEmpty(printer.name, "printer", error)) return toolsupport::Fail(kTool, error);
  bool inks_given = false;
  for (int i = 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "--port") {
      if (!toolsupport::CheckNotEmpty(value, "port", error)) return toolsupport::Fail(kTool, error);
      printer.port = value;
    } else if (option == "--device-model") {
      if (!toolsupport::CheckNotEmpty(value, "device model", error)) return toolsupport::Fail(kTool, error);
      if (value.find_first_of(";\r\n") != std::string::npos)
        return toolsupport::Fail(kTool, "a device model must not hold ';' or line breaks");
      printer.device_model = value;
    } else if (option == "--channel") {
      const std::size_t first = value.find(':'), second = first == std::string::npos ? first : value.find(':', first + 1);
      if (second == std::string::npos || value.find(':', second + 1) != std::string::npos)
        return toolsupport::Fail(kTool, "--channel takes TYPE:FLAGS:ID, not '" + value + "'");
      auto type = toolsupport::ParseNumber(value.substr(0, first), "channel type", {0, 0xFFFFFFFFu, true}, error);
      auto flags = type ? toolsupport::ParseNumber(value.substr(first + 1, second - first - 1), "channel flags",
                                                   {0, 0xFFFF, true}, error)
                        : std::nullopt;
      auto id = flags ? toolsupport::ParseNumber(value.substr(second + 1), "channel id", {0, 0xFFFF, true}, error)
                      : std::nullopt;
      if (!id) return toolsupport::Fail(kTool, error);
      printer.channels.push_back({static_cast<DWORD>(*type), static_cast<WORD>(*flags), static_cast<WORD>(*id)});
    } else if (option == "--reply") {
      if (!CheckFields(value, error)) return toolsupport::Fail(kTool, error);
      printer.replies.push_back(value);
    } else if (option == "--inks") {
      if (inks_given) return toolsupport::Fail(kTool, "--inks is given once");
      inks_given = true;
      std::size_t at = 0;
      for (;;) {
        const std::size_t comma = value.find(',', at);
        const std::string level = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (level == "NA" || level == "na") {
          printer.ink_levels.push_back(-1);
        } else {
          auto parsed = toolsupport::ParseNumber(level, "ink level", {0, 255, false}, error);
          if (!parsed) return toolsupport::Fail(kTool, error + " or NA");
          printer.ink_levels.push_back(static_cast<int>(*parsed));
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      if (printer.ink_levels.size() > 6) return toolsupport::Fail(kTool, "--inks takes at most six levels");
    } else {
      return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    }
  }
  if (inks_given && printer.replies.empty()) return toolsupport::Fail(kTool, "--inks needs a --reply to go into");
  return statusfix::WriteScriptedPrinter(printer, error) ? 0 : toolsupport::Fail(kTool, error);
}

int Flags(int argc, char** argv) {
  if (argc < 3) return toolsupport::Usage(kUsage);
  statusfix::CommonFlags flags;
  std::string error;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "--klapi-version") {
      flags.klapi_version = value;
      continue;
    }
    if (option == "--debug-status") {
      if (!CheckFields(value, error)) return toolsupport::Fail(kTool, error);
      flags.debug_status = value.empty() ? value : statusfix::StatusReply(value, {});
      continue;
    }
    std::optional<DWORD>* target = nullptr;
    if (option == "--recover") target = &flags.recover;
    else if (option == "--replace") target = &flags.replace;
    else if (option == "--in-use") target = &flags.in_use;
    else if (option == "--others") target = &flags.others;
    else if (option == "--os-unsupported") target = &flags.os_unsupported;
    else if (option == "--log") target = &flags.trace;
    else return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    auto number = toolsupport::ParseNumber(value, argv[i] + 2, {0, 0xFFFFFFFFu, true}, error);
    if (!number) return toolsupport::Fail(kTool, error);
    *target = static_cast<DWORD>(*number);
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

// What a command asks of the machine root when given --remove: taking away
// what it laid out needs a machine, which laying it out makes.
toolsupport::CommandKind LaysOutOrRemoves(int argc, char** argv) {
  return argc == 3 && std::string_view(argv[2]) == "--remove" ? toolsupport::kNeedsMachine
                                                               : toolsupport::kMakesMachine;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  return toolsupport::RunTool(kTool, [&] {
    if (argc < 2) return toolsupport::Usage(kUsage);
    const std::string_view command = argv[1];
    // Each command with what it asks of the machine root: a command that
    // writes only keys and the machine's state lays the machine out where
    // there is none; one that writes into a drive's folders, or reads what
    // must exist (a printer, a model's profile), needs one.
    const auto run = [&](toolsupport::CommandKind kind, int (*command_function)(int, char**)) {
      return toolsupport::MachineRootServes(kTool, kind) ? command_function(argc, argv) : 1;
    };
    if (command == "model") return run(toolsupport::kNeedsMachine, Model);
    if (command == "common-profile") return run(toolsupport::kNeedsMachine, CommonProfile);
    if (command == "nwlink") return run(LaysOutOrRemoves(argc, argv), Nwlink);
    if (command == "settings") return run(toolsupport::kNeedsMachine, Settings);
    if (command == "routes") return run(LaysOutOrRemoves(argc, argv), Routes);
    if (command == "printer") return run(toolsupport::kMakesMachine, Printer);
    if (command == "flags") return run(toolsupport::kMakesMachine, Flags);
    if (command == "html-class") return run(LaysOutOrRemoves(argc, argv), HtmlClass);
    if (command == "help-page") return run(toolsupport::kNeedsMachine, HelpPage);
    return toolsupport::UsageError(kTool, "unknown command '" + std::string(command) + "'", kUsage);
  });
}
