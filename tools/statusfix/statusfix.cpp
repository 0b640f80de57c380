/*
 * Builds the files and registry values that describe printers to status programs, each writer
 * returning false with a worded message in error when it fails. Text is put together first by
 * functions that touch nothing outside, such as ProfileText, LanguageText and StatusReply, and
 * then handed to a writer that makes the folders and stores it. WriteModel comes before
 * WriteHelpPage for a model, because the help page code looks up an existing profile and adds keys
 * to its language sections. The writers share no state in memory; they meet only through the
 * registry and the files. Registry values written before a later step fails are left in place.
 */
#include "statusfix.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "common/toolsupport/messages.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "status/common/language.h"
#include "status/common/profile.h"

namespace statusfix {
namespace {

// Accepts decimal digits with an optional leading minus: "12" and "-5" pass, while "", "-", "+5"
// and "0x10" do not. The length is not limited, since the text is never converted to a number.
bool IsNumber(const std::string& value) {
  if (value.empty()) return false;
  size_t start = value[0] == '-' ? 1 : 0;
  if (start == value.size()) return false;
  for (size_t i = start; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
  }
  return true;
}

std::string KeyLine(const std::string& key, const std::string& value) {
  // The key decides nothing here, only the value's form: 99 gives MaxIC=99, while "9A" or an empty
  // value is put in quotes.
  return IsNumber(value) ? key + "=" + value + "\n" : key + "=\"" + value + "\"\n";
}

std::string FolderOf(const std::string& path) {
  // Only backslashes count as separators. "C:\a\b.ini" gives "C:\a", and a bare file name gives
  // "." so that the result is never empty for it.
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Makes every folder of a Windows path.
bool MakeFolders(const std::string& folder) {
  // Each pass takes the path up to the next backslash, parents first, because CreateDirectoryA
  // makes only one level. For "C:\a\b" the parts are "C:", "C:\a" and "C:\a\b"; the last comes
  // from the pass where at is npos and substr returns the whole string.
  for (size_t at = folder.find('\\'); ; at = folder.find('\\', at + 1)) {
    std::string part = folder.substr(0, at);
    // Drive parts such as "C:" and the empty part before a leading backslash are not folders to be
    // made.
    if (!part.empty() && part.back() != ':') {
      // An existing folder is the usual case and not a failure. On any other error the function
      // returns at once, so callers can still read GetLastError for their message.
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    if (at == std::string::npos) return true;
  }
}

// Folds ASCII letters only and ignores the locale; other bytes pass through unchanged.
std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Writes a profile file with CR LF line ends, making its folders.
bool WriteProfileFile(const std::string& path, const std::string& text, std::string& error) {
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder)) {
    error = "cannot make the folder " + folder + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  // CREATE_ALWAYS empties an existing file, so a profile is replaced and never merged with its
  // earlier content.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + path + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  std::string bytes;
  for (char c : text) {
    // The text passed in must end its lines with a bare LF; a CR already there would be doubled.
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  DWORD written = 0;
  // A short write counts as a failure too, hence the comparison with the full size.
  const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size();
  // Saved before CloseHandle, which may change the thread's last error.
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!wrote) {
    error = "cannot write " + path + ": " + toolsupport::ErrorWords(write_error);
    return false;
  }
  return true;
}

// Lists every language in one [Language] section, then gives each its own section. An entry with
// section "EN", ids "09,01" and resdll "en.dll" gives the line EN=09,01 and later [EN] with
// ResDll=en.dll.
std::string LanguageText(const std::vector<LanguageEntry>& languages) {
  std::string text = "[Language]\n";
  for (const LanguageEntry& language : languages) text += language.section + "=" + language.ids + "\n";
  for (const LanguageEntry& language : languages) {
    text += "\n[" + language.section + "]\nResDll=" + language.resdll + "\n";
  }
  return text;
}

}  // namespace

// The order matters: everything up to the blank line belongs to the model's section, so the
// padding and unclosed quote must be added before LanguageText opens the next section. The
// profile's faults are added to the text only; the profile itself is not changed.
std::string ProfileText(const ModelProfile& profile) {
  std::string text = "[" + profile.model + "]\n";
  // The padding goes ahead of DRVNAME, so a reader has to get past the long line to reach any real
  // key.
  if (profile.broken == BrokenProfile::kLongLines) {
    text += "Padding=\"" + std::string(400, 'x') + "\"\n";
  }
  if (!profile.driver.empty()) text += KeyLine("DRVNAME", profile.driver);
  for (const auto& [key, value] : profile.keys) text += KeyLine(key, value);
  if (profile.broken == BrokenProfile::kUnclosedQuote) text += "Unclosed=\"no end\n";
  text += "\n";
  // A copy, because the made-up languages below are added to those of a const profile.
  std::vector<LanguageEntry> languages = profile.languages;
  if (profile.broken == BrokenProfile::kManyLanguages) {
    for (int i = 1; i <= 40; ++i) {
      char section[16], ids[16], library[32];
      std::snprintf(section, sizeof section, "Lang%02d", i);
      // The id is written in hexadecimal while the section name is decimal: i = 40 gives "Lang40",
      // "28,01" and "lang40.dll".
      std::snprintf(ids, sizeof ids, "%02X,01", i);
      std::snprintf(library, sizeof library, "lang%02d.dll", i);
      languages.push_back({section, ids, library});
    }
  }
  text += LanguageText(languages);
  if (profile.broken == BrokenProfile::kCaseSections) {
    // This section comes last, after the languages, and its DRVNAME and MaxIC differ from the
    // first section's, so the value read back shows which of the two a reader chose.
    text += "\n[" + Lowered(profile.model) + "]\nDRVNAME=\"second " + profile.driver + "\"\nMaxIC=99\n";
  }
  return text;
}

// The file is written before the registry is touched, so a failed file write leaves no new value
// pointing to it. A registry failure, however, leaves the new file in place.
bool WriteModel(const ModelProfile& profile, std::string& error) {
  if (profile.model.empty() || profile.profile_path.empty()) {
    error = "a model and a profile path are needed";
    return false;
  }
  const std::string folder = FolderOf(profile.profile_path);
  if (!WriteProfileFile(profile.profile_path, ProfileText(profile), error)) return false;
  Registry profiles(HKEY_LOCAL_MACHINE, status::kProfileKey, TRUE);
  const std::string driver_key = std::string(status::kDriverKeyPrefix) + profile.driver;
  Registry driver(HKEY_LOCAL_MACHINE, driver_key.c_str(), TRUE);
  // The three writes are chained, so the first failure stops the rest. An empty install_path falls
  // back to the folder that holds the profile.
  if (!profiles.SetString(profile.model.c_str(), profile.profile_path.c_str()) ||
      !driver.SetString("InstallPath", profile.install_path.empty() ? folder.c_str() : profile.install_path.c_str()) ||
      !driver.SetString("ModelID", profile.model.c_str())) {
    error = "cannot write the registry values of " + profile.model;
    return false;
  }
  return true;
}

std::string CommonProfileText(const CommonProfile& profile) { return LanguageText(profile.languages); }

bool WriteCommonProfile(const CommonProfile& profile, std::string& error) {
  if (profile.folder.empty() || profile.languages.empty()) {
    error = "a folder and at least one language are needed";
    return false;
  }
  // Trailing backslashes are dropped before the name is joined on: "C:\drv\\" becomes "C:\drv". A
  // path of a single backslash is kept as it is.
  std::string folder = profile.folder;
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  return WriteProfileFile(folder + "\\" + kCommonProfileName, CommonProfileText(profile), error);
}

bool SetNwlink(bool present, std::string& error) {
  if (present) {
    Registry nwlink(HKEY_LOCAL_MACHINE, kNwlinkKey, TRUE);
    if (nwlink.IsOpen()) return true;
    error = std::string("cannot make the key ") + kNwlinkKey;
    return false;
  }
  // The parent is opened without being created, since the key is deleted by name from its parent.
  Registry network(HKEY_LOCAL_MACHINE, "Enum\\Network", FALSE, KEY_ALL_ACCESS);
  // A key that is already absent counts as removed, so repeated calls succeed.
  if (!Registry(HKEY_LOCAL_MACHINE, kNwlinkKey).IsOpen() || network.DeleteKey("NWLINK")) return true;
  error = std::string("cannot delete the key ") + kNwlinkKey;
  return false;
}

bool WriteSettings(const SettingsKey& settings, std::string& path, std::string& error) {
  // A printer name takes precedence; the port is used only when that name is empty.
  const bool by_port = settings.printer.empty();
  const std::string name = by_port ? settings.port : settings.printer;
  if (name.empty()) {
    error = "a printer or a port is needed";
    return false;
  }
  Registry targets(HKEY_CURRENT_USER, by_port ? status::kPortTargets : status::kPrinterTargets, TRUE);
  if (!targets.IsOpen()) {
    error = "cannot open the settings keys";
    return false;
  }
  // A printer keeps its one key, as the programs never make a second.
  std::string subkey;
  std::string existing;
  if (status::FindPrinterKey(name.c_str(), by_port ? status::kByPort : status::kByPrinter, existing) == 0) {
    // Only the last part of the found path is kept, as it is opened below relative to targets. A
    // path without a backslash is taken whole, because npos + 1 is 0.
    subkey = existing.substr(existing.find_last_of('\\') + 1);
  }
  // Runs only when no key was found for the name. It starts at P0000000000000000 and takes the
  // first name that does not open, so a gap left by a deleted key is filled again.
  for (int index = 0; subkey.empty(); ++index) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "P%016d", index);
    Registry taken(targets.key(), candidate);
    if (!taken.IsOpen()) {
      subkey = candidate;
      break;
    }
  }
  // Tells a new key from an existing one. It must be judged by existing and not by subkey, which
  // is filled in both cases by now.
  const bool made = existing.empty();
  Registry key(targets.key(), subkey.c_str(), TRUE);
  bool ok = key.IsOpen();
  // The defaults are for new keys only, so an existing key keeps its Setting and Timer. They go in
  // before the caller's values, which can therefore override them.
  if (made) ok = ok && key.SetString("Name", name.c_str()) && key.SetDword("Setting", 0) && key.SetDword("Timer", 10);
  for (const auto& [value_name, value] : settings.values) ok = ok && key.SetDword(value_name.c_str(), value);
  // The subkey is opened for writing only when there are items, so an empty list does not create
  // it. Item 7 is stored under the name "007".
  if (!settings.notify.empty()) {
    Registry notify(key.key(), "Notify", TRUE);
    for (const auto& [item, value] : settings.notify) {
      char value_name[16];
      std::snprintf(value_name, sizeof value_name, "%03d", item);
      ok = ok && notify.SetDword(value_name, value);
    }
  }
  if (!ok) {
    error = "cannot write the settings key of " + name;
    return false;
  }
  // Set only on success, and given without the root key's name.
  path = std::string(by_port ? status::kPortTargets : status::kPrinterTargets) + "\\" + subkey;
  return true;
}

namespace {

// The parent of kRouterKey, needed by RemoveRouter because a key is deleted through its parent.
constexpr const char* kStackKey = "software\\QUARN\\DAReridiv";
constexpr const char* kRouterKey = "software\\QUARN\\DAReridiv\\KLRequestRouter";
constexpr const char* kCommonKey = "software\\QUARN\\IVG3\\IVGCommon";
constexpr const char* kKlapiInfoKey = "software\\QUARN\\KLAPIInfo";
constexpr const char* kDebugKey = "software\\QUARN\\IVG3\\Debug";
constexpr const char* kTraceKey = "Software\\Quarn\\IVG3";

}  // namespace

bool WriteRoutes(const std::vector<std::string>& routes, std::string& error) {
  // Names have two digits and routes are numbered from 1, so KLP99 is the last one possible.
  if (routes.size() > 99) {
    error = "the router takes at most 99 routes";
    return false;
  }
  Registry router(HKEY_LOCAL_MACHINE, kRouterKey, TRUE);
  bool ok = router.IsOpen();
  // Goes through all names from KLP00 to KLP99 so that no old route outlives a shorter list. With
  // two routes, KLP01 and KLP02 are rewritten and the rest are only deleted; KLP00 is cleared but
  // never written.
  for (int number = 0; ok && number <= 99; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "KLP%02d", number);
    // The result is ignored, as most names normally have no value to delete.
    router.DeleteValue(name);
    if (number >= 1 && static_cast<size_t>(number) <= routes.size()) {
      ok = router.SetString(name, routes[number - 1].c_str());
    }
  }
  if (!ok) error = "cannot write the request router's routes";
  return ok;
}

bool RemoveRouter(std::string& error) {
  Registry stack(HKEY_LOCAL_MACHINE, kStackKey, FALSE, KEY_ALL_ACCESS);
  if (!stack.IsOpen() || !Registry(stack.key(), "KLRequestRouter").IsOpen()) return true;
  if (stack.DeleteKey("KLRequestRouter")) return true;
  error = "cannot delete the request router's key";
  return false;
}

bool WriteCommonFlags(const CommonFlags& flags, std::string& error) {
  // Holds pointers to the caller's optionals, so one loop can both test and write them; the table
  // is valid only while flags is.
  const std::pair<const char*, const std::optional<DWORD>*> values[] = {
      {"KLAPIRECOVER", &flags.recover},
      {"RST_FREPLACE", &flags.replace},
      {"ERR_KLAPIINUSE", &flags.in_use},
      {"ERR_OTHERS", &flags.others},
      {"ERR_OSVERNOTSUPPORT", &flags.os_unsupported},
  };
  // Checked first so that the common key is not created when none of its five flags is given.
  bool any_common = false;
  for (const auto& [name, value] : values) any_common = any_common || value->has_value();
  if (any_common) {
    Registry common(HKEY_LOCAL_MACHINE, kCommonKey, TRUE);
    bool ok = common.IsOpen();
    for (const auto& [name, value] : values) {
      // The first star follows the table's pointer and the second takes the DWORD out of the
      // optional.
      if (ok && value->has_value()) ok = common.SetDword(name, **value);
    }
    if (!ok) {
      error = std::string("cannot write ") + kCommonKey;
      return false;
    }
  }
  auto write_text = [&error](const char* key_path, const char* name, const std::optional<std::string>& text) {
    // A missing text is a success that touches nothing, while a text that is given but empty is
    // still written.
    if (!text) return true;
    Registry key(HKEY_LOCAL_MACHINE, key_path, TRUE);
    if (key.IsOpen() && key.SetString(name, text->c_str())) return true;
    error = std::string("cannot write ") + key_path + " " + name;
    return false;
  };
  if (!write_text(kKlapiInfoKey, "Version", flags.klapi_version)) return false;
  if (!write_text(kDebugKey, "Status", flags.debug_status)) return false;
  if (flags.trace) {
    Registry ivg3(HKEY_LOCAL_MACHINE, kTraceKey, TRUE);
    if (!ivg3.IsOpen() || !ivg3.SetDword("log", *flags.trace)) {
      error = std::string("cannot write ") + kTraceKey + " log";
      return false;
    }
  }
  return true;
}

// The fields must bring their own closing semicolon, since none is added before "IQ:". Fields
// "ST:04;" with levels 100 and -1 give "@BDC ST", CR LF, then "ST:04;IQ:64NA;" and the form feed.
std::string StatusReply(const std::string& fields, const std::vector<int>& ink_levels) {
  std::string reply = "@BDC ST\r\n" + fields;
  if (!ink_levels.empty()) {
    reply += "IQ:";
    for (int level : ink_levels) {
      char item[4];
      // Any negative level is written as "NA". The mask on the other branch keeps the item to two
      // hex digits, so it fits the buffer with its terminator.
      if (level < 0) std::snprintf(item, sizeof item, "NA");
      else std::snprintf(item, sizeof item, "%02X", static_cast<unsigned>(level) & 0xFF);
      reply += item;
    }
    reply += ';';
  }
  reply += '\f';
  return reply;
}

namespace {

// A value as the script reads it back: backslashes, control bytes, bytes
// above 0x7E and blanks at either end written as escapes.
std::string ScriptValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Plain char may be signed; without the cast, bytes above 0x7F could compare as negative and
    // be printed with too many digits.
    const auto byte = static_cast<unsigned char>(value[i]);
    // Only the outermost blanks need an escape: once the first of two leading spaces is written as
    // \x20, the second no longer stands at the edge.
    const bool edge_blank = (byte == ' ' || byte == '\t') && (i == 0 || i + 1 == value.size());
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\f') {
      out += "\\f";
    } else if (byte < 0x20 || byte > 0x7E || edge_blank) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return Lowered(a) == Lowered(b); }

// The printer's name of a "[printer NAME]" line, or nullopt for any other line.
std::optional<std::string> PrinterSectionName(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  std::size_t start = line.find_first_not_of(" \t");
  // The closing bracket is looked for at the very end, which works because trailing blanks and a
  // CR were trimmed above. A start that was found also means the line is not empty, so back() is
  // valid.
  if (start == std::string::npos || line[start] != '[' || line.back() != ']') return std::nullopt;
  std::string inner = line.substr(start + 1, line.size() - start - 2);
  std::size_t word = inner.find_first_not_of(" \t");
  // Needs the word "printer" in any case plus one blank after it, so "[printer]" and "[printers
  // X]" are refused. The size test comes before inner[word + 7] is read.
  if (word == std::string::npos || !SameName(inner.substr(word, 7), "printer") || inner.size() < word + 8 ||
      (inner[word + 7] != ' ' && inner[word + 7] != '\t'))
    return std::nullopt;
  std::string name = inner.substr(word + 8);
  // When only blanks are left, the search gives npos and the erase empties the name.
  name.erase(0, name.find_first_not_of(" \t"));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

// Looser than PrinterSectionName: any line whose first nonblank is "[" starts a section, even
// without a closing bracket, and so ends the skipping of the one before.
bool IsSectionLine(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  return start != std::string::npos && line[start] == '[';
}

}  // namespace

bool WriteScriptedPrinter(const ScriptedPrinter& printer, std::string& error) {
  // The name goes into the section line without escapes, so a bracket or line break would spoil
  // that line. Blanks at the ends are trimmed when the line is read back, and the section would
  // then not be recognised on the next call.
  if (printer.name.empty() || printer.name.find_first_of("[]\r\n") != std::string::npos ||
      printer.name.front() == ' ' || printer.name.back() == ' ') {
    error = "a printer name must not be empty, hold brackets or line breaks, or begin or end with a blank";
    return false;
  }
  std::string section = "[printer " + printer.name + "]\n";
  if (!printer.port.empty()) section += "port = " + ScriptValue(printer.port) + "\n";
  if (!printer.device_model.empty())
    section += "device-id = " + ScriptValue("MFG:QUARN;MDL:" + printer.device_model + ";CLS:PRINTER;") + "\n";
  for (const auto& channel : printer.channels) {
    char line[64];
    std::snprintf(line, sizeof line, "channel = 0x%08X 0x%04X %u\n", static_cast<unsigned>(channel.type),
                  static_cast<unsigned>(channel.flags), static_cast<unsigned>(channel.id));
    section += line;
  }
  // The same ink levels are added to each reply. ScriptValue turns the reply's CR, LF and form
  // feed into escapes, which keeps it on one line.
  for (const auto& fields : printer.replies) section += "reply = " + ScriptValue(StatusReply(fields, printer.ink_levels)) + "\n";

  // The script is read afresh by the library whenever it changes: the new
  // text replaces the old one whole, never half written.
  namespace fs = std::filesystem;
  const fs::path script = platform::StateFolder() / "klapi.ini";
  std::error_code ec;
  // Made as a machine is made on first use, never a lone state folder.
  platform::MakeMachineFolder(script.parent_path(), ec);
  std::string text;
  {
    std::ifstream in(script);
    // Stays set from a matching section line to the next section line, so every earlier section of
    // this name is dropped, whatever its case. Lines before the first section are kept.
    bool skipping = false;
    for (std::string line; std::getline(in, line);) {
      if (IsSectionLine(line)) {
        const auto name = PrinterSectionName(line);
        skipping = name && SameName(*name, printer.name);
      }
      // getline removes the line end, so it is put back; this also closes a last line that had
      // none before the new section is appended.
      if (!skipping) text += line + "\n";
    }
    // A read that broke off must not replace the script with part of itself. A script that does
    // not exist sets only the fail bit, not bad, and so counts as empty.
    if (in.bad()) {
      error = "cannot read " + script.string();
      return false;
    }
  }
  text += section;
  // Placed beside the script, so the rename stays within one folder.
  const fs::path temporary = script.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes buffered bytes out now, so that a write error shows in the test below and not unseen
    // in the destructor. The enclosing block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      error = "cannot write " + temporary.string();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, script, ec);
  if (ec) {
    // The message is built before the cleanup, because remove overwrites ec.
    error = "cannot replace " + script.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

bool SetHtmlClass(bool present, std::string& error) {
  if (present) {
    Registry html(HKEY_CLASSES_ROOT, ".HTM", TRUE);
    // The empty name stands for the key's default value, which for a file extension names its
    // class.
    if (html.IsOpen() && html.SetString("", "htmlfile")) return true;
    error = "cannot make the class key .HTM";
    return false;
  }
  // Opens the root itself, so that .HTM can be deleted as its child. As in SetNwlink, an absent
  // key is a success.
  Registry classes(HKEY_CLASSES_ROOT, "", FALSE, KEY_ALL_ACCESS);
  if (!Registry(HKEY_CLASSES_ROOT, ".HTM").IsOpen() || classes.DeleteKey(".HTM")) return true;
  error = "cannot delete the class key .HTM";
  return false;
}

bool WriteHelpPage(const HelpPage& help, std::string& error) {
  // The range keeps the kind to the three digits of the TSS and TSF key names.
  if (help.kind < 0 || help.kind > 999 || help.page.empty()) {
    error = "a help kind of 0 to 999 and a page name are needed";
    return false;
  }
  std::string profile;
  if (status::FindProfileIni(profile, help.model.c_str()) != 0) {
    error = "no profile file for the model " + help.model;
    return false;
  }
  std::string driver;
  status::GetDriverName(help.model.c_str(), driver);
  Registry driver_key(HKEY_LOCAL_MACHINE, (std::string(status::kDriverKeyPrefix) + driver).c_str(), TRUE);
  // A folder given by the caller wins over InstallPath. Either way the folder used is stored as
  // HTMLInstallPath below.
  const std::string folder = help.folder.empty() ? driver_key.GetString("InstallPath", "", 260) : help.folder;
  if (folder.empty()) {
    error = "no folder for the page: give --folder or an InstallPath";
    return false;
  }
  if (!MakeFolders(folder)) {
    error = "cannot make the folder " + folder + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  const std::string page_path = folder + "\\" + help.page;
  HANDLE file = CreateFileA(page_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + page_path + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  // Carries its own CR LF, since it is written directly and not through WriteProfileFile.
  const std::string html = "<html><head><title>" + help.model + " help " + std::to_string(help.kind) +
                           "</title></head>\r\n<body><p>Troubleshooting for help kind " + std::to_string(help.kind) +
                           ".</p></body></html>\r\n";
  DWORD written = 0;
  const bool wrote = WriteFile(file, html.data(), static_cast<DWORD>(html.size()), &written, nullptr) &&
                     written == html.size();
  CloseHandle(file);
  // The value is set only after the page is fully written, so it does not point to a page that
  // failed.
  if (!wrote || !driver_key.SetString("HTMLInstallPath", folder.c_str())) {
    error = "cannot write the page " + page_path + " or HTMLInstallPath";
    return false;
  }
  std::vector<status::LanguageLine> languages;
  if (status::ReadLanguageList(profile.c_str(), languages) != 0) {
    error = "the profile " + profile + " has no Language section";
    return false;
  }
  char switch_key[16], page_key[16];
  std::snprintf(switch_key, sizeof switch_key, "TSS%03d", help.kind);
  std::snprintf(page_key, sizeof page_key, "TSF%03d", help.kind);
  // Kind 7 with page "a.htm" puts TSS007=1 and TSF007=a.htm into each language's section. A
  // failure part way leaves the sections already done with their new keys.
  for (const status::LanguageLine& language : languages) {
    if (!WritePrivateProfileStringA(language.section.c_str(), switch_key, "1", profile.c_str()) ||
        !WritePrivateProfileStringA(language.section.c_str(), page_key, help.page.c_str(), profile.c_str())) {
      error = "cannot write " + std::string(page_key) + " into " + profile;
      return false;
    }
  }
  return true;
}

}  // namespace statusfix
