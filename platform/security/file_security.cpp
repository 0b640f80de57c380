/*
 * Keeps Windows owners and DACLs for files in a folder of small records beside the file system,
 * one record per path that has security of its own. Paths are first turned into a normalized key,
 * which is hashed into the record's file name and also stored inside the record. A lookup tries
 * the path's own record, then the built-in DACLs of a few fixed folders, then the same for each
 * parent folder up to the drive root. Since records are tied to names, creating, deleting or
 * moving a file has to be matched by the keep, forget or move call here, or a record would apply
 * to the wrong file.
 */
#include "platform/fnv_hash.h"
#include "platform/security/file_security.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/security/security_support.h"
#include "platform/security/stored_security.h"

namespace platform::security {
namespace {

namespace fs = std::filesystem;
constexpr const char* kFileSecurityFolder = "file_security";

// Changes only a to z and leaves other bytes alone, so keys do not depend on the locale.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The key of a path: its full Windows form, upper-cased, without a trailing backslash.
std::optional<std::string> path_key(std::string_view windows_path) {
  auto full = FullWindowsPath(windows_path);
  if (!full) return std::nullopt;
  std::string key = upper_ascii(*full);
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

fs::path record_file(const std::string& key) {
  const std::uint64_t hash = Fnv1a(key);
  // 16 hexadecimal digits and the terminating zero.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return StateFolder() / kFileSecurityFolder / name;
}

// A record: the key's length and bytes, then the stored security.
std::optional<StoredSecurity> load_own(const std::string& key) {
  std::ifstream in(record_file(key), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ByteReader reader(bytes.data(), bytes.size());
  std::size_t key_length = reader.u16();
  if (!reader.ok() || key_length > reader.remaining()) return std::nullopt;
  // Two paths can hash to the same file name. A record holding another key counts as no record for
  // this one.
  if (std::string_view(reinterpret_cast<const char*>(bytes.data() + 2), key_length) != key) return std::nullopt;
  return ParseSecurity(std::span<const BYTE>(bytes).subspan(2 + key_length));
}

bool store_own(const std::string& key, const StoredSecurity& security) {
  std::error_code ec;
  MakeMachineFolder(StateFolder() / kFileSecurityFolder, ec);
  ByteWriter out;
  out.u16(static_cast<std::uint16_t>(key.size()));
  out.bytes(key.data(), key.size());
  auto body = SerializeSecurity(security);
  out.bytes(body.data(), body.size());
  auto bytes = out.take();
  fs::path target = record_file(key);
  // Written under a temporary name and then renamed over the target, so a reader finds either the
  // old record or the new one, never half of it. The process id keeps two processes from writing
  // the same temporary file.
  fs::path temporary = target;
  temporary += "." + std::to_string(::getpid()) + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) return false;
  }
  return ::rename(temporary.c_str(), target.c_str()) == 0;
}

void drop_own(const std::string& key) {
  // Loading first makes sure the file belongs to this key and not to another path with the same
  // hash.
  if (load_own(key)) ::unlink(record_file(key).c_str());
}

bool is_nt_machine() { return !SecurityCallsMissing(); }

// NT's usual DACLs of the fixed folders.
std::optional<StoredSecurity> usual_security(const std::string& key) {
  StoredSecurity security;
  security.has_dacl = true;
  auto everyone_full = [] {
    const SidBytes* sids[] = {&WorldSid()};
    return FullAccessDacl(sids);
  };
  std::string temp = upper_ascii(kTempDirectory);
  while (temp.size() > 3 && temp.back() == '\\') temp.pop_back();
  if (key == temp || key == upper_ascii(kSpoolDirectory)) {
    security.dacl = everyone_full();
    return security;
  }
  if (key == upper_ascii(kWindowsDirectory) || key == "C:\\PROGRAM FILES") {
    const SidBytes* sids[] = {&AdministratorsSid(), &LocalSystemSid(), &WorldSid()};
    security.dacl = FullAccessDacl(sids);
    // Everyone: read and execute only.
    std::size_t last = security.dacl.size() - (8 + WorldSid().size());
    store_le32(&security.dacl[last + 4], GENERIC_READ | GENERIC_EXECUTE);
    return security;
  }
  return std::nullopt;
}

// The security that applies to a path: its own, else its nearest folder's.
StoredSecurity effective_security(const std::string& key) {
  std::string at = key;
  for (;;) {
    if (auto own = load_own(at)) return *own;
    if (auto usual = usual_security(at)) return *usual;
    if (at.size() <= 3) break;
    std::size_t slash = at.find_last_of('\\');
    if (slash == std::string::npos) break;
    at = slash == 2 ? at.substr(0, 3) : at.substr(0, slash);
  }
  return StoredSecurity{};
}

// The copy supplies the terminating zero that a string_view does not promise. The callers below
// return FALSE without setting an error of their own when this fails.
bool path_exists(std::string_view windows_path) {
  return GetFileAttributesA(std::string(windows_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

constexpr GENERIC_MAPPING kFileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                          FILE_ALL_ACCESS};
// Rights that allow changing or deleting the file, or rewriting its DACL or owner and so gaining
// the others.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;

}  // namespace

// Answers TRUE when in doubt: for a path without a key and for security without a DACL. A DACL
// with no entries grants nothing and gives FALSE. Denied entries are passed over, so an allowed
// entry counts even if an earlier one denies the same right.
BOOL WritableByNonAdministrators(std::string_view windows_path) {
  auto key = path_key(windows_path);
  if (!key) return TRUE;
  StoredSecurity security = effective_security(*key);
  if (!security.has_dacl) return TRUE;
  const BYTE* dacl = security.dacl.data();
  std::size_t count = load_le16(dacl + 4);
  std::size_t offset = sizeof(ACL);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t size = load_le16(dacl + offset + 2);
    if (dacl[offset] == ACCESS_ALLOWED_ACE_TYPE) {
      const BYTE* sid = dacl + offset + 8;
      bool privileged = SidsEqual(sid, LocalSystemSid().data()) || SidsEqual(sid, AdministratorsSid().data());
      // Generic bits are turned into file rights first, as kWriteRights has none. GENERIC_READ |
      // GENERIC_EXECUTE for Everyone maps to no write right, so the built-in DACL of the Windows
      // folder gives FALSE, while that of the temporary folder gives TRUE.
      ACCESS_MASK mask = MapGenericRights(load_le32(dacl + offset + 4), kFileMapping);
      if (!privileged && (mask & kWriteRights)) return TRUE;
    }
    offset += size;
  }
  return FALSE;
}

// Only checks and stores nothing. KeepCreationSecurity reads the descriptor the same way but
// returns no error, so a caller that wants to refuse a bad one has to ask here first.
bool ValidateCreationSecurity(const SECURITY_ATTRIBUTES* attributes, DWORD& error) {
  if (!attributes || !attributes->lpSecurityDescriptor || !is_nt_machine()) return true;
  bool dacl_given = false;
  return ReadCallerDescriptor(attributes->lpSecurityDescriptor, dacl_given, error).has_value();
}

void KeepCreationSecurity(std::string_view windows_path, const SECURITY_ATTRIBUTES* attributes) {
  auto key = path_key(windows_path);
  if (!key) return;
  // Done even without attributes, so that a new file does not take over the record of an earlier
  // one with the same name.
  drop_own(*key);
  if (!attributes || !attributes->lpSecurityDescriptor || !is_nt_machine()) return;
  bool dacl_given = false;
  DWORD error = 0;
  auto security = ReadCallerDescriptor(attributes->lpSecurityDescriptor, dacl_given, error);
  // A descriptor with neither a DACL nor an owner leaves no record, and the path goes on using its
  // folder's security.
  if (security && (dacl_given || !security->owner.empty())) store_own(*key, *security);
}

void ForgetFileSecurity(std::string_view windows_path) {
  if (auto key = path_key(windows_path)) drop_own(*key);
}

void MoveFileSecurity(std::string_view from_windows_path, std::string_view to_windows_path) {
  auto from = path_key(from_windows_path);
  auto to = path_key(to_windows_path);
  if (!from || !to || *from == *to) return;
  // What was recorded for the replaced target must not apply to the file that takes its name.
  drop_own(*to);
  // Every record at or under the old path moves with it.
  std::error_code ec;
  // Collected first and rewritten afterwards, because storing and dropping records changes the
  // folder being listed.
  std::vector<std::pair<std::string, StoredSecurity>> moving;
  for (const auto& entry : fs::directory_iterator(StateFolder() / kFileSecurityFolder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2) continue;
    std::size_t key_length = load_le16(bytes.data());
    if (key_length > bytes.size() - 2) continue;
    std::string key(reinterpret_cast<const char*>(bytes.data() + 2), key_length);
    // The backslash test keeps siblings out: moving C:\OLD takes C:\OLD\A.TXT along but not
    // C:\OLDER.
    bool inside = key == *from || (key.size() > from->size() && key.compare(0, from->size(), *from) == 0 &&
                                   key[from->size()] == '\\');
    if (!inside) continue;
    // Read again by key, so a leftover temporary file can only lead to what the proper record
    // holds.
    if (auto security = load_own(key)) moving.emplace_back(key, *security);
  }
  for (const auto& [key, security] : moving) {
    drop_own(key);
    // Replaces the old prefix and keeps the rest: C:\OLD\A.TXT moved to C:\NEW becomes
    // C:\NEW\A.TXT. For the moved path itself the rest is empty.
    store_own(*to + key.substr(from->size()), security);
  }
}

}  // namespace platform::security

using namespace platform::security;
using platform::Fail;

BOOL GetFileSecurityA(LPCSTR file_name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD length_needed) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!file_name || !length_needed) return Fail(ERROR_INVALID_PARAMETER);
  if (!platform::security::path_exists(file_name)) return FALSE;
  auto key = platform::security::path_key(file_name);
  if (!key) return FALSE;
  StoredSecurity security = platform::security::effective_security(*key);
  DWORD needed = 0;
  // The needed size is reported on success and failure alike, so a caller can ask with a short
  // buffer, allocate and call again.
  if (!WriteSelfRelative(security, requested, descriptor, length, needed)) {
    *length_needed = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  *length_needed = needed;
  return TRUE;
}

BOOL SetFileSecurityA(LPCSTR file_name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!file_name || !descriptor) return Fail(ERROR_INVALID_PARAMETER);
  bool dacl_given = false;
  DWORD error = 0;
  auto given = ReadCallerDescriptor(descriptor, dacl_given, error);
  if (!given) return Fail(error);
  if (!platform::security::path_exists(file_name)) return FALSE;
  auto key = platform::security::path_key(file_name);
  if (!key) return FALSE;
  // Starts from what applies now, so the parts not named in information keep their values. Storing
  // the result gives the path a record of its own, and later changes to its folder's security no
  // longer reach it.
  StoredSecurity kept = platform::security::load_own(*key).value_or(
      platform::security::effective_security(*key));
  if (information & OWNER_SECURITY_INFORMATION) kept.owner = given->owner;
  if (information & DACL_SECURITY_INFORMATION) {
    kept.has_dacl = given->has_dacl;
    kept.dacl = given->dacl;
  }
  if (!platform::security::store_own(*key, kept)) return Fail(ERROR_CANTWRITE);
  return TRUE;
}
