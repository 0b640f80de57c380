/*
 * Reads a component's file list from an INI section into a mutex-guarded vector. Load asks for the
 * section's key names first, then fetches each key's flag text, and ParseFileFlags turns it into
 * an entry that is appended only when all three letters are valid. Callers walk the entries
 * through ForEach and may change them in place, so marks set in one walk are seen by the next.
 */
#include "files/component_file_list.h"

#include <cstdio>
#include <vector>

#include "common/plainname/plain_file_name.h"
#include "logs/setup_log.h"
#include "platform/profile.h"

namespace linkinstall {
namespace {

constexpr DWORD kListBufferSize = 2048;

// The key as the setup log shows it: control bytes as \xNN, never raw.
std::string LoggedKey(const std::string& key) {
  std::string logged;
  for (char c : key) {
    // Without the cast, bytes from 128 up would be negative where char is signed and be escaped as
    // control bytes.
    if (static_cast<unsigned char>(c) >= 32) {
      logged += c;
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
    logged += escape;
  }
  return logged;
}

}  // namespace

bool ParseFileFlags(const std::string& name, const std::string& flags, ComponentFileEntry& entry, SetupLog& log) {
  entry = ComponentFileEntry{};
  entry.name = name;
  // A missing letter reads as a zero byte and fails its check below. All three are checked even
  // after a fault; "3CA" gives a fixed count of 3 with recordForInkvigil and always set.
  const char first = flags.size() > 0 ? flags[0] : '\0';
  const char second = flags.size() > 1 ? flags[1] : '\0';
  const char third = flags.size() > 2 ? flags[2] : '\0';
  bool good = true;
  if (first == 'F') {
    entry.kind = FileKind::kPlain;
  } else if (first == 'S') {
    entry.kind = FileKind::kShared;
  } else if (first >= '2' && first <= '9') {
    entry.kind = FileKind::kFixedCount;
    entry.count = static_cast<DWORD>(first - '0');
  } else {
    log.Write("Incorrect ini file format: 1st character is not correct.");
    good = false;
  }
  if (second == 'C' || second == 'E') {
    entry.recordForInkvigil = second == 'C';
  } else {
    log.Write("Incorrect ini file format: 2nd character is not correct.");
    good = false;
  }
  if (third == 'T' || third == 'A') {
    entry.always = third == 'A';
  } else {
    log.Write("Incorrect ini file format: 3rd character is not correct.");
    good = false;
  }
  return good;
}

void ComponentFileList::Load(const std::string& sourceDir, const std::string& componentName, int kind,
                             SetupLog& log) {
  const std::string section = componentName + (kind == kTargetList ? "_t" : "_s");
  const std::string file = sourceDir + "\\Etc\\KLAPI.ini";
  std::vector<char> keys(kListBufferSize);
  // A null key name makes the call return all key names, each closed by a zero byte. A cut-off
  // list is reported as size minus 2, a cut-off single value as size minus 1.
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), kListBufferSize, file.c_str());
  if (length == kListBufferSize - 2) return;  // the key list did not fit
  std::vector<char> value(kListBufferSize);
  for (const char* key = keys.data(); key < keys.data() + length && *key; key += std::char_traits<char>::length(key) + 1) {
    const DWORD value_length =
        GetPrivateProfileStringA(section.c_str(), key, "", value.data(), kListBufferSize, file.c_str());
    if (value_length == kListBufferSize - 1) return;  // a value that did not fit ends the list
    // The name is joined to the package and destination folders: a path in it
    // would reach files outside them, and one the path mapping refuses or
    // reduces to nothing would fail the whole run.
    if (!plainname::IsPlainFileName(key)) {
      log.Write("Incorrect ini file format: file name is not a plain name: " + LoggedKey(key));
      continue;
    }
    ComponentFileEntry entry;
    if (ParseFileFlags(key, std::string(value.data(), value_length), entry, log)) Append(entry);
  }
}

void ComponentFileList::Append(const ComponentFileEntry& entry) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.push_back(entry);
}

void ComponentFileList::ForEach(const std::function<bool(ComponentFileEntry&)>& visitor) {
  // The lock is held while the visitor runs, so a visitor must not call Append, empty, size or
  // ForEach on the same list: the mutex is not recursive.
  std::lock_guard<std::mutex> hold(mutex_);
  for (ComponentFileEntry& entry : entries_) {
    if (!visitor(entry)) return;
  }
}

bool ComponentFileList::empty() {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.empty();
}

size_t ComponentFileList::size() {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size();
}

}  // namespace linkinstall
