// statusfix: writes the status side of a machine root as the outside
// installers would: a model's profile file with its "Profile" value and
// driver key, and per-printer settings keys as the status programs make them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace statusfix {

struct LanguageEntry {
  std::string section;  // the language section's name
  std::string ids;      // "primary,sub" in hexadecimal, as the Language line holds them
  std::string resdll;   // the section's ResDll
};

// Profiles with one fault each, for the readers' tests.
enum class BrokenProfile {
  kNone,
  kLongLines,      // a 400-character line in the model section before its keys
  kUnclosedQuote,  // a key "Unclosed" whose value has no closing quote
  kManyLanguages,  // 40 Language lines "Lang01".."Lang40", ids 01..28 (hex) / 01
  kCaseSections,   // a second model section, its name in lower case, with other values
};

struct ModelProfile {
  std::string model;
  std::string profile_path;  // Windows path of the profile file
  std::string driver;        // DRVNAME and the driver key's name
  // Model-section keys: values of decimal digits are written bare, others in quotes.
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<LanguageEntry> languages;
  // The driver key's InstallPath; empty: the profile's folder.
  std::string install_path;
  BrokenProfile broken = BrokenProfile::kNone;
};

// The profile file's text (lines ended by LF).
std::string ProfileText(const ModelProfile& profile);
// Writes the file (folders made), the "Profile" value and the driver key with
// InstallPath and ModelID. false with a message in words on failure.
bool WriteModel(const ModelProfile& profile, std::string& error);

// The status programs' common profile "vigilhub.INI" in a folder (the model
// driver's installation folder, where the programs look for it): a Language
// line per language and each language's section naming its ResDll.
inline constexpr const char* kCommonProfileName = "vigilhub.INI";
struct CommonProfile {
  std::string folder;  // Windows path
  std::vector<LanguageEntry> languages;
};
// The file's text (lines ended by LF).
std::string CommonProfileText(const CommonProfile& profile);
// Writes the file (folders made, lines ended by CR LF); false with a message in words.
bool WriteCommonProfile(const CommonProfile& profile, std::string& error);

// HKLM "Enum\Network\NWLINK", the IPX network component of Windows 95 and
// 98, made or removed.
inline constexpr const char* kNwlinkKey = "Enum\\Network\\NWLINK";
bool SetNwlink(bool present, std::string& error);

struct SettingsKey {
  std::string printer;  // QNLTarget by printer name, or
  std::string port;     // QNNTarget by port when the printer name is empty
  std::vector<std::pair<std::string, DWORD>> values;
  std::vector<std::pair<int, DWORD>> notify;  // "Notify" subkey values "%03d"
};

// Makes the key "P%016d" (the first free index) with Name, Setting 0, Timer 10
// and the values given, or sets the values in the name's existing key; path
// receives its HKCU path.
bool WriteSettings(const SettingsKey& settings, std::string& path, std::string& error);

// The request router's routes as the installer registers them: "KLP01",
// "KLP02", ... in the order given, replacing the routes there were; an empty
// list leaves the key without routes. RemoveRouter deletes the router's key.
bool WriteRoutes(const std::vector<std::string>& routes, std::string& error);
bool RemoveRouter(std::string& error);

// The installer's flags under HKLM "software\QUARN\IVG3\IVGCommon", the
// port library's version under "software\QUARN\KLAPIInfo", the debug status
// reply under "software\QUARN\IVG3\Debug" and the status window's trace
// switch under "Software\Quarn\IVG3"; the values given are written, the
// others left as they are.
struct CommonFlags {
  std::optional<DWORD> recover;         // KLAPIRECOVER
  std::optional<DWORD> replace;         // RST_FREPLACE
  std::optional<DWORD> in_use;          // ERR_KLAPIINUSE
  std::optional<DWORD> others;          // ERR_OTHERS
  std::optional<DWORD> os_unsupported;  // ERR_OSVERNOTSUPPORT
  std::optional<std::string> klapi_version;  // KLAPIInfo "Version"
  std::optional<std::string> debug_status;   // Debug "Status": a whole reply, or empty
  std::optional<DWORD> trace;                // "log"
};
bool WriteCommonFlags(const CommonFlags& flags, std::string& error);

// A printer of the port library's stand-in, as its script (state/klapi.ini)
// describes it: found by its name, or by its port; its device identification
// names the model; its channels; the status replies it gives in turn (the
// last repeats), each the fields given with the reply's header and end byte
// around them and the ink levels, when given, as an "IQ:" field.
struct ScriptedPrinter {
  struct Channel {
    DWORD type = 0;
    WORD flags = 0;
    WORD id = 0;
  };
  std::string name;
  std::string port;
  std::string device_model;          // MDL of the device identification; empty: none
  std::vector<Channel> channels;
  std::vector<std::string> replies;  // fields, such as "ST:04;ER:00;"
  std::vector<int> ink_levels;       // 0..255, or -1 for "NA"; added to every reply
};

// A status reply: "@BDC ST" CR LF, the fields, the ink levels as "IQ:" and
// the end byte 0x0C.
std::string StatusReply(const std::string& fields, const std::vector<int>& ink_levels);
// Writes the printer's section into the script, in place of an earlier
// section of the same name; the library section and other printers stay.
bool WriteScriptedPrinter(const ScriptedPrinter& printer, std::string& error);

// The class key ".HTM" under HKEY_CLASSES_ROOT, whose presence means HTML help
// can be opened; made or removed.
bool SetHtmlClass(bool present, std::string& error);

// A troubleshooting page for a help kind: the page file in the folder (the
// driver key's InstallPath when none is given), the driver key's
// HTMLInstallPath, and TSS%03d=1 with TSF%03d=page in every language section
// of the model's profile.
struct HelpPage {
  std::string model;
  int kind = 0;
  std::string page;
  std::string folder;
};
bool WriteHelpPage(const HelpPage& help, std::string& error);

}  // namespace statusfix
