#include "platform/fnv_hash.h"
#include "platform/machine_root.h"
#include "platform/file_identity.h"
#include "platform/internal/kept_per_root.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex g_root_lock;
std::filesystem::path* g_root = nullptr;
std::atomic<std::uint64_t> g_root_generation{1};

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// A relative root is taken from the caller's current folder once, so that a
// later change of folder, or a child started elsewhere, keeps the same root.
std::filesystem::path Absolute(const std::filesystem::path& root) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(root, ec);
  return ec ? root : absolute.lexically_normal();
}

}  // namespace

std::filesystem::path DefaultMachineRoot() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "inkhost" / "machine";
  return home_folder() / ".local" / "share" / "inkhost" / "machine";
}

std::filesystem::path MachineRoot() {
  std::lock_guard guard(g_root_lock);
  if (!g_root) {
    const char* named = std::getenv(kMachineRootVariable);
    g_root = new std::filesystem::path(Absolute(named && *named ? std::filesystem::path(named) : DefaultMachineRoot()));
  }
  return *g_root;
}

void SetMachineRoot(const std::filesystem::path& root) {
  std::lock_guard guard(g_root_lock);
  delete g_root;
  g_root = new std::filesystem::path(Absolute(root));
  setenv(kMachineRootVariable, g_root->c_str(), 1);
  // An identity this process started with names the root it started in:
  // children started by other means than CreateProcess must not take it here.
  unsetenv(kMachineRootIdentityVariable);
  g_root_generation.fetch_add(1);
}

std::optional<std::string> MachineRootIdentity(const std::filesystem::path& root) {
  std::error_code failure;
  if (!std::filesystem::is_directory(root, failure)) return std::nullopt;
  return FileIdentity(root);
}

std::optional<std::string> MachineRootStartIdentity(const std::filesystem::path& root) {
  auto identity = MachineRootIdentity(root);
  if (identity) *identity += "@" + root.string();
  return identity;
}

std::optional<bool> StartIdentityNamesFolder(std::string_view start_identity, std::string_view root_name,
                                             const std::optional<std::string>& folder) {
  // The folder part holds only digits, ':' and '.'; the name may hold '@'.
  const auto at = start_identity.find('@');
  if (at == std::string_view::npos) {
    // The previous build's form: compared with the folder's device and
    // inode, the first two fields of its identity, as that build compared it.
    if (!folder) return false;
    const auto second_colon = folder->find(':', folder->find(':') + 1);
    return start_identity == std::string_view(*folder).substr(0, second_colon);
  }
  if (start_identity.substr(at + 1) != root_name) return std::nullopt;
  return folder && start_identity.substr(0, at) == *folder;
}

std::uint64_t MachineRootGeneration() { return g_root_generation.load(std::memory_order_acquire); }

std::filesystem::path DriveFolder(char drive_letter) {
  char letter = static_cast<char>(drive_letter | 0x20);
  return MachineRoot() / (std::string("drive_") + letter);
}
std::filesystem::path WindowsFolder() { return DriveFolder('c') / "windows"; }

std::filesystem::path SystemFolder() {
  // Every library named without a folder is looked for here.
  static auto* kept = new internal::PathKeptPerRoot([] { return WindowsFolder() / "system"; });  // never freed
  return kept->Get();
}
std::filesystem::path TempFolder() { return WindowsFolder() / "temp"; }
std::filesystem::path SpoolFolder() { return WindowsFolder() / "spool" / "printers"; }
std::filesystem::path StateFolder() {
  // The registry, the spool database, the logs and the machine's settings live here.
  static auto* kept = new internal::PathKeptPerRoot([] { return MachineRoot() / "state"; });  // never freed
  return kept->Get();
}

bool EnsureMachineRootLayout() {
  std::error_code ec;
  return EnsureMachineRootLayout(ec);
}

bool EnsureMachineRootLayout(std::error_code& error) {
  error.clear();
  for (const auto& folder : {SystemFolder(), TempFolder(), SpoolFolder(), StateFolder()}) {
    std::filesystem::create_directories(folder, error);
    std::error_code looked;
    if (!std::filesystem::is_directory(folder, looked)) {
      if (!error) error = looked ? looked : std::make_error_code(std::errc::not_a_directory);
      return false;
    }
  }
  error.clear();
  return true;
}

bool HoldsMachine(const std::filesystem::path& root, std::error_code& error) {
  error.clear();
  for (const char* name : {"state", "drive_c"}) {
    std::error_code looked;
    const auto status = std::filesystem::status(root / name, looked);
    if (status.type() == std::filesystem::file_type::directory) {
      error.clear();
      return true;
    }
    // Missing, or something other than a folder of that name: no sign of a machine.
    if (status.type() == std::filesystem::file_type::none && !error) error = looked;
  }
  return false;
}

std::string MachineRootProblem(MachineRootUse use) {
  namespace fs = std::filesystem;
  const fs::path root = MachineRoot();
  std::error_code error;
  const std::string no_machine = "there is no machine at '" + root.string() + "': `machine create` makes one there";
  const fs::file_status status = fs::status(root, error);
  if (status.type() == fs::file_type::not_found) return use == MachineRootUse::kWrites ? std::string() : no_machine;
  if (error) return "cannot use the machine root '" + root.string() + "': " + error.message();
  if (status.type() != fs::file_type::directory)
    return "the machine root '" + root.string() + "' is not a folder: no machine can be there";
  // Where the system cannot say whether the folder holds a machine, the
  // program goes on and meets the system's reason.
  std::error_code looked;
  if (use == MachineRootUse::kReads && !HoldsMachine(root, looked) && !looked) return no_machine;
  return {};
}

bool MakeMachineFolder(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  std::error_code looked;
  const auto root = MachineRoot();
  const auto inside = folder.lexically_normal().lexically_relative(root);
  const bool in_root = !inside.empty() && *inside.begin() != "..";
  if (in_root && !HoldsMachine(root, looked) && !looked && !EnsureMachineRootLayout(error)) return false;
  std::filesystem::create_directories(folder, error);
  return !error;
}

bool CanWriteMachineRoot(std::error_code& error) {
  error.clear();
  for (const auto& folder : {MachineRoot(), StateFolder()}) {
    if (::access(folder.c_str(), W_OK) == 0) continue;
    const int reason = errno;
    if (reason != EROFS && reason != EACCES && reason != EPERM) continue;  // not there yet: made when written
    error.assign(reason, std::generic_category());
    return false;
  }
  return true;
}

std::string MachineRootToken() {
  std::error_code ec;
  auto root = MachineRoot();
  auto canonical = std::filesystem::weakly_canonical(root, ec);
  std::string text = ec ? root.string() : canonical.string();
  const std::uint64_t hash = Fnv1a(text);  // printed as 16 hex digits
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
  return buffer;
}

}  // namespace platform
