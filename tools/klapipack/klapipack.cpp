/*
 * Turns a package description into files on disk: a folder tree of copied modules and
 * placeholders, plus the Etc/KLAPI.ini that lists them. DefaultPackage builds the description,
 * callers may adjust it with SetComponent or its fields, and WritePackage puts it on disk.
 * WritePackage adds up file sizes as it writes and passes the sums to IniText, so the ini comes
 * last. Every fault reaches the output through the broken field, either as extra list entries or
 * as a changed Size value. TouchPackageFile works on a package already written, shifting a file's
 * time relative to PackageTime.
 */
#include "klapipack.h"

#include <chrono>
#include <map>
#include <system_error>

#include "common/toolsupport/tool_files.h"
#include "platform/path_mapping.h"

namespace klapipack {
namespace {

PackageFile Target(const char* component, const char* name, const char* flags, const char* module = "") {
  // ROOT gets an empty folder, which RelativePath takes as the package folder itself. PTP is
  // spelled PtP on disk only; the component keeps its capitals for the ini sections.
  const std::string folder = std::string(component) == "ROOT" ? "" : (std::string(component) == "PTP" ? "PtP" : component);
  return PackageFile{component, folder, false, name, flags, module, true};
}

PackageFile System(const char* component, const char* name, const char* flags) {
  const std::string folder = std::string(component) == "PTP" ? "PtP" : component;
  return PackageFile{component, folder, true, name, flags, "", true};
}

// Where a file lies in the package, relative to its folder.
std::filesystem::path RelativePath(const PackageFile& file) {
  // This test comes before the suffix is added, so linkinstall.exe of ROOT lies directly in the
  // package folder, while KLNP.DLL of PTP lies in PtP_s.
  if (file.folder.empty()) return file.name;
  return std::filesystem::path(file.folder + (file.system ? "_s" : "_t")) / file.name;
}

// The host folder of a Windows path, created with its missing levels.
std::optional<std::filesystem::path> CreatePackageFolder(const std::string& directory, std::string& error) {
  auto full = platform::IsDrivePath(directory) ? platform::FullWindowsPath(directory) : std::nullopt;
  if (!full) {
    error = "'" + directory + "' is not a full Windows path";
    return std::nullopt;
  }
  // The first three characters are the drive and its backslash, such as C:\. The drive itself must
  // already exist; only the levels below it are created.
  auto drive_root = platform::HostPathFromWindowsPath(full->substr(0, 3), false);
  if (!drive_root) {
    error = "the drive of '" + directory + "' does not exist in the machine root";
    return std::nullopt;
  }
  std::filesystem::path host = *drive_root;
  std::string rest = full->substr(3);
  size_t start = 0;
  // For C:\A\B the rest is A\B: the first pass takes A, the second B. With no backslash left, end
  // becomes the length, so start moves past it and the loop stops. A bare drive has an empty rest
  // and returns the drive root.
  while (start < rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string component = rest.substr(start, end - start);
    // A level that is already there is used under the path the lookup returns; only a new one
    // takes the spelling given.
    auto existing = platform::FindHostEntry(host, component);
    host = existing ? *existing : host / component;
    std::error_code ec;
    // An existing folder is not an error for create_directory, so one call serves old and new
    // levels alike.
    std::filesystem::create_directory(host, ec);
    if (ec || !std::filesystem::is_directory(host)) {
      error = "cannot create the folder " + host.string() + ": " + ec.message();
      return std::nullopt;
    }
    start = end + 1;
  }
  return host;
}

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
  return toolsupport::WriteWholeFile(path.string(), text.data(), text.size(), error);
}

// Copies a built module whole or not at all, with its permissions (a program stays runnable).
bool CopyModule(const std::filesystem::path& source, const std::filesystem::path& destination, std::string& error) {
  toolsupport::InputFile in;
  toolsupport::OutputFile out;
  // The steps short-circuit: the destination is not created unless the source opened, and
  // permissions are set only after a successful Close. Data passes in pieces of up to 65536 bytes,
  // and a failed write ends the stream with its error.
  if (!in.Open(source.string(), error, true) || !out.Create(destination.string(), error) ||
      !in.Stream(1 << 16, [&](const std::uint8_t* bytes, std::size_t size) { return out.Write(bytes, size, error); },
                 error) ||
      !out.Close(error))
    return false;
  std::error_code ec;
  std::filesystem::permissions(destination, std::filesystem::status(source).permissions(), ec);
  if (ec) error = "cannot set the permissions of " + destination.string() + ": " + ec.message();
  return !ec;
}

// A placeholder names itself, so a misplaced one is recognised in a listing.
std::string PlaceholderText(const PackageFile& file) {
  return "placeholder of " + file.name + " (" + file.component + (file.system ? "_s" : "_t") + ")\r\n";
}

}  // namespace

// Entries with a fourth argument are copied from the modules folder; the others, such as
// vigilsetup.exe, become placeholders. pmonshim.dll appears twice without a clash, since LPTNT_s
// and LPTW2K_s are separate folders.
Package DefaultPackage() {
  Package package;
  package.components = {{"BASE", "1"},  {"ROOT", "1"},    {"LPT", "1"},     {"IP", "1"},      {"IPX", "1"},
                        {"SHARE", "1"}, {"AGENTNT", "1"}, {"AGENT95", "1"}, {"PTP", "1"},     {"KLAPI16", "1"},
                        {"LPT95", "1"}, {"LPTNT", "1"},   {"LPTW2K", "1"}};
  package.files = {
      Target("ROOT", "linkinstall.exe", "FET", "linkinstall"),
      Target("ROOT", "linkinstall.dll", "FET", "linkinstall.so"),
      Target("ROOT", "monswap.dll", "FET", "monswap.so"),
      Target("ROOT", "vigilsetup.exe", "FET"),
      Target("BASE", "KLRR.EXE", "FET", "KLRR"),
      Target("LPT", "lptlink.DLL", "FET"),
      Target("IP", "iplink.DLL", "FET"),
      Target("IPX", "ipxlink.DLL", "FET"),
      Target("SHARE", "SHARELINK.DLL", "FET"),
      Target("AGENTNT", "wardexnt.exe", "FET", "wardexnt"),
      Target("AGENT95", "wardex95.exe", "FET", "wardex95"),
      System("PTP", "KLNP.DLL", "SET"),
      System("PTP", "KLNPP.DLL", "SET"),
      Target("KLAPI16", "bidi16.dll", "FCT"),
      System("LPT95", "langmon.dll", "SCT"),
      System("LPTNT", "pmonshim.dll", "SET"),
      System("LPTW2K", "langmon2.dll", "SET"),
      System("LPTW2K", "pmonshim.dll", "SET"),
  };
  return package;
}

void SetComponent(Package& package, const std::string& name, const std::string& value) {
  for (auto& [key, existing] : package.components) {
    if (key == name) {
      existing = value;
      return;
    }
  }
  package.components.emplace_back(name, value);
}

std::filesystem::file_time_type PackageTime() {
  // 2026-01-05 12:00:00 UTC, expressed against the file clock.
  using namespace std::chrono;
  const sys_seconds when = sys_days{year{2026} / January / 5} + hours{12};
  return file_clock::from_sys(when);
}

std::string IniText(const Package& package, std::pair<unsigned long long, unsigned long long> file_sizes) {
  std::string text = "[Components]\r\n";
  for (const auto& [name, value] : package.components) text += name + "=" + value + "\r\n";
  text += "\r\n[KLAPIVersion]\r\nVersion=" + package.version + "\r\n";
  // Sizes are settled in three layers: the measured sums, then the package's own strings if given,
  // then a size fault. A fault replaces Target alone, so System keeps its earlier value.
  std::string target_size = std::to_string(file_sizes.first), system_size = std::to_string(file_sizes.second);
  if (package.size) {
    target_size = package.size->first;
    system_size = package.size->second;
  }
  if (package.broken == Broken::kSizeNotNumber) target_size = "abc";
  if (package.broken == Broken::kSizeEmpty) target_size.clear();
  if (package.broken == Broken::kSizeTooLong) target_size = std::string(31, '1');
  text += "\r\n[Size]\r\nTarget=" + target_size + "\r\nSystem=" + system_size + "\r\n";
  // The lists, one section per component and folder, in the order first seen.
  std::vector<std::string> sections;
  // The map holds each section's text but iterates by name, so the vector above keeps the order:
  // the default package starts with ROOT_t, not AGENT95_t.
  std::map<std::string, std::string> bodies;
  for (const PackageFile& file : package.files) {
    const std::string section = file.component + (file.system ? "_s" : "_t");
    // This must run before the append below, because operator[] creates the missing key and the
    // section would then never be recorded.
    if (!bodies.count(section)) sections.push_back(section);
    bodies[section] += file.name + "=" + file.flags + "\r\n";
  }
  for (const std::string& section : sections) text += "\r\n[" + section + "]\r\n" + bodies[section];
  return text;
}

// A failure returns at once and leaves what was already written. Files from an earlier package in
// the same folder are not removed.
bool WritePackage(const std::string& directory, const Package& package_in, const std::filesystem::path& modules,
                  std::string& error) {
  // The fault entries go into a copy, so the caller's package stays unchanged while both the file
  // loop and IniText see them.
  Package package = package_in;
  switch (package.broken) {
    case Broken::kFirstLetter: package.files.push_back(Target("BASE", "broken.dll", "QET")); break;
    case Broken::kSecondLetter: package.files.push_back(Target("BASE", "broken.dll", "FXT")); break;
    case Broken::kThirdLetter: package.files.push_back(Target("BASE", "broken.dll", "FEZ")); break;
    case Broken::kMissingFile: {
      PackageFile missing = Target("BASE", "missing.dll", "FET");
      // The write loop skips this entry and counts no size for it, yet IniText still lists it.
      missing.written = false;
      package.files.push_back(missing);
      break;
    }
    case Broken::kLongKeyList:
      // 160 names of 12 characters and their NULs: 2080 characters.
      for (int i = 0; i < 160; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "filler%02d.dll", i % 100);
        PackageFile filler = Target("BASE", name, "FET");
        // The number repeats after 100 entries, so the prefix keeps names distinct: 5 gives
        // afiller05.dll and 105 gives bfiller05.dll.
        filler.name = std::string(i < 100 ? "a" : "b") + name;
        package.files.push_back(filler);
      }
      break;
    // The size faults add no entry here; IniText applies them.
    default: break;
  }

  auto root = CreatePackageFolder(directory, error);
  if (!root) return false;
  std::error_code ec;
  unsigned long long target_size = 0, system_size = 0;
  for (const PackageFile& file : package.files) {
    if (!file.written) continue;
    const std::filesystem::path destination = *root / RelativePath(file);
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) {
      error = "cannot create " + destination.parent_path().string() + ": " + ec.message();
      return false;
    }
    if (!file.module.empty()) {
      const std::filesystem::path source = modules / file.module;
      if (!std::filesystem::is_regular_file(source)) {
        error = "the built module " + source.string() + " is missing (build it first)";
        return false;
      }
      if (!CopyModule(source, destination, error)) return false;
    } else if (!WriteText(destination, PlaceholderText(file), error)) {
      return false;
    }
    // The time is set after the content, since writing would change it again.
    std::filesystem::last_write_time(destination, PackageTime(), ec);
    if (ec) {
      error = "cannot set the time of " + destination.string() + ": " + ec.message();
      return false;
    }
    (file.system ? system_size : target_size) += std::filesystem::file_size(destination);
  }
  const std::filesystem::path etc = *root / "Etc";
  std::filesystem::create_directories(etc, ec);
  if (ec) {
    error = "cannot create " + etc.string() + ": " + ec.message();
    return false;
  }
  if (!WriteText(etc / "KLAPI.ini", IniText(package, {target_size, system_size}), error)) return false;
  std::filesystem::last_write_time(etc / "KLAPI.ini", PackageTime(), ec);
  return true;
}

bool TouchPackageFile(const std::string& directory, const std::string& file, bool newer, std::string& error) {
  std::string path = directory;
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += file;
  auto host = platform::HostPathFromWindowsPath(path, false);
  if (!host || !std::filesystem::is_regular_file(*host)) {
    error = "'" + path + "' is not a file of the machine root";
    return false;
  }
  using namespace std::chrono;
  std::error_code ec;
  // The shift counts from PackageTime, not from the file's present time, so repeated calls do not
  // add up: newer gives 6 January 2026 at 12:00 UTC, older gives 4 January.
  std::filesystem::last_write_time(*host, PackageTime() + (newer ? hours{24} : -hours{24}), ec);
  if (ec) {
    error = "cannot set the time of " + host->string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace klapipack
