// klapipack: writes a setup package of the bidirectional stack into a machine
// root, as the installer reads it: "Etc\KLAPI.ini" (the component selection,
// the package version, the sizes and one file list per component and folder)
// and the component folders with their files. Built modules are copied under
// the names the lists use; outside files that no run calls are small
// placeholders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klapipack {

// One line of a file list: the file, its three flag letters and where its
// bytes come from.
struct PackageFile {
  std::string component;           // "BASE", "ROOT", "LPTNT", ...
  std::string folder;              // the component's folder; empty for ROOT (the package folder itself)
  bool system = false;             // the "_s" list (system folder) rather than "_t" (installation folder)
  std::string name;                // the name the list gives
  std::string flags;               // "FET", "SCT", "3EA", ...
  std::string module;              // a built module's file name; empty: a placeholder
  bool written = true;             // false: listed but missing from the package
};

// Packages with one fault each, for the installer's error paths.
enum class Broken {
  kNone,
  kFirstLetter,   // an extra BASE entry "broken.dll" = "QET"
  kSecondLetter,  // ... = "FXT"
  kThirdLetter,   // ... = "FEZ"
  kMissingFile,   // an extra BASE entry "missing.dll" that the package lacks
  kSizeNotNumber, // Size Target "abc"
  kSizeEmpty,     // Size Target empty
  kSizeTooLong,   // Size Target of 31 digits
  kLongKeyList,   // a BASE target list whose key list takes 2046 characters or more
};

struct Package {
  std::string version = "1.05";
  // The section "Components", in order.
  std::vector<std::pair<std::string, std::string>> components;
  // Size "Target" and "System"; none: the sums of the listed files' sizes.
  std::optional<std::pair<std::string, std::string>> size;
  std::vector<PackageFile> files;
  Broken broken = Broken::kNone;
};

// The default package: every component selected, the lists of the stack's
// files, the version "1.05".
Package DefaultPackage();

// Sets a component's value in "Components" (added at the end when missing).
void SetComponent(Package& package, const std::string& name, const std::string& value);

// The last-write time that every written package file gets, so that two
// packages written apart compare equal file by file.
std::filesystem::file_time_type PackageTime();

// Writes the package into `directory`, a Windows path of the current
// machine root (created with its missing levels). Built modules are taken
// from `modules` (the modules build folder). False with `error` set.
bool WritePackage(const std::string& directory, const Package& package, const std::filesystem::path& modules,
                  std::string& error);

// Sets a package file's last-write time one day after or before the package
// time. `file` is relative to the package folder ("Etc\KLAPI.ini",
// "BASE_t\KLRR.EXE").
bool TouchPackageFile(const std::string& directory, const std::string& file, bool newer, std::string& error);

// The text of "Etc\KLAPI.ini" for the package, lines ended by CR LF; sizes
// not given are taken from `file_sizes` (target, system).
std::string IniText(const Package& package, std::pair<unsigned long long, unsigned long long> file_sizes);

}  // namespace klapipack
