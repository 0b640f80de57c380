#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/internal/full_path_parsing.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;

class PathMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "drive_c" / "Data" / "Sub Dir");
    std::ofstream(root_.path() / "drive_c" / "Data" / "TCatData.tfa") << "x";
    fs::create_directory_symlink("Data", root_.path() / "drive_c" / "Linked");
    fs::create_symlink("TCatData.tfa", root_.path() / "drive_c" / "Data" / "Linked.tfa");
  }
  fs::path host(const char* relative) { return root_.path() / relative; }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(PathMapping, WindowsPathsMapIntoTheDriveFolders) {
  const struct {
    const char* windows;
    bool for_creation;
    const char* expected;  // relative to the root; nullptr: refused
    DWORD error;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM", false, "drive_c/windows/system", 0},
      {"c:/windows/system/", false, "drive_c/windows/system", 0},
      {"C:\\windows\\.\\system\\..\\SYSTEM", false, "drive_c/windows/system", 0},
      {"C:\\Data\\TCATDATA.TFA", false, "drive_c/Data/TCatData.tfa", 0},
      {"C:\\DATA\\tcatdata.tfa. ", false, "drive_c/Data/TCatData.tfa", 0},
      {"C:\\data\\sub dir", false, "drive_c/Data/Sub Dir", 0},
      {"C:\\Data\\TCATDATA.TFA", true, "drive_c/Data/TCatData.tfa", 0},
      {"C:\\Data\\New File.TXT", true, "drive_c/Data/New File.TXT", 0},
      {"C:\\Data\\New File.TXT", false, nullptr, ERROR_FILE_NOT_FOUND},
      {"C:\\Missing\\x.txt", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\Data\\TCATDATA.TFA\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\LINKED\\sub dir\\x", true, "drive_c/Linked/Sub Dir/x", 0},
      {"C:\\Data\\Linked.tfa\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\..\\..\\windows", false, "drive_c/windows", 0},
      {"C:\\..\\..\\..\\state", true, "drive_c/state", 0},
      {"C:\\..\\drive_d\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"Q:\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"system", false, "drive_c/windows/system", 0},
      {"..\\Data", false, "drive_c/Data", 0},
      {"\\Data", false, "drive_c/Data", 0},
      {"C:", false, "drive_c/windows", 0},
      {"C:\\", false, "drive_c", 0},
      {"\\\\server\\share\\x", false, nullptr, ERROR_BAD_NETPATH},
      {"C:\\a<b", true, nullptr, ERROR_INVALID_NAME},
      {"C:\\a:b", true, nullptr, ERROR_INVALID_NAME},
      {"C:\\a*b", true, nullptr, ERROR_INVALID_NAME},
      {"1:\\x", true, nullptr, ERROR_INVALID_NAME},
      {"", false, nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    auto mapped = platform::HostPathFromWindowsPath(c.windows, c.for_creation);
    if (c.expected) {
      ASSERT_TRUE(mapped.has_value()) << c.windows << " error " << GetLastError();
      EXPECT_EQ(*mapped, host(c.expected)) << c.windows;
    } else {
      EXPECT_FALSE(mapped.has_value()) << c.windows << " gave " << mapped.value_or("");
      EXPECT_EQ(GetLastError(), c.error) << c.windows;
    }
  }
}

TEST_F(PathMapping, PathsAndFoldersFollowTheMachineRootWhenItChanges) {
  // Both roots are asked twice, so that what was kept for one is never given for the other.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM", false), host("drive_c/windows/system"));
    EXPECT_EQ(platform::SystemFolder(), host("drive_c/windows/system"));
    platform::testing::ScopedMachineRoot other;
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM", false),
                other.path() / "drive_c" / "windows" / "system");
      EXPECT_EQ(platform::SystemFolder(), other.path() / "drive_c" / "windows" / "system");
      EXPECT_FALSE(platform::HostPathFromWindowsPath("C:\\Data", false).has_value()) << "only the first root has it";
    }
  }
}

// A machine root that does not exist yet is made on first use by whatever
// writes into it first, and then whole (as `machine create` makes it), never
// a lone state folder with the registry in it.
TEST_F(PathMapping, AMachineRootMadeOnFirstUseIsMadeWhole) {
  for (const char* first : {"the registry", "the message-box log"}) {
    SCOPED_TRACE(first);
    const fs::path fresh = root_.path() / (std::string("fresh ") + first);
    platform::SetMachineRoot(fresh);
    if (std::string(first) == "the registry") {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\FirstUse", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    } else {
      MessageBoxA(nullptr, "made on first use", "first use", MB_OK);
    }
    for (const char* folder : {"drive_c/windows/system", "drive_c/windows/temp", "drive_c/windows/spool/printers",
                               "state"}) {
      EXPECT_TRUE(fs::is_directory(fresh / folder)) << folder;
    }
    platform::SetMachineRoot(root_.path());
  }
}

// Full paths come from a fast route for paths already full and normal and
// from parsing for the rest: both must give what parsing alone gives.
TEST_F(PathMapping, FullPathsOfSeededRandomPathsEqualThoseOfParsingAlone) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Pieces that make normal paths likely and each way of not being one possible.
  const std::vector<std::string> pieces = {"C:\\", "c:\\", "D:\\", "1:\\", "C:", "C:/", "\\", "\\", "\\", "/",
                                           "a", "Windows", "b.txt", ".", "..", " ", "x ", "y.", ":", "*",
                                           "<", "|", std::string(1, '\0'), "\x01", "\x82\xa0", "\\\\",
                                           std::string(120, 'n')};
  for (int i = 0; i < 20000; ++i) {
    std::string path;
    const int count = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) path += pieces[random() % pieces.size()];
    SetLastError(0);
    const auto fast = platform::FullWindowsPath(path);
    const DWORD fast_error = GetLastError();
    SetLastError(0);
    const auto parsed = platform::internal::FullWindowsPathByParsing(path);
    const DWORD parsed_error = GetLastError();
    ASSERT_EQ(fast, parsed) << "path \"" << path << "\"";
    if (!parsed) {
      ASSERT_EQ(fast_error, parsed_error) << "path \"" << path << "\"";
    }
  }
}

TEST_F(PathMapping, FullPathsAreNormalAndNeverLeaveTheDrive) {
  const struct {
    const char* given;
    const char* full;
  } cases[] = {
      {"c:/a/./b/../c. ", "C:\\a\\c"}, {"C:\\", "C:\\"},          {"C:", "C:\\WINDOWS"},
      {"..\\..\\..\\x", "C:\\x"},     {"\\x\\\\y\\", "C:\\x\\y"}, {"d:x", "D:\\x"},
      {"C:\\a\\...\\b", "C:\\a\\b"},  {"Temp", "C:\\WINDOWS\\Temp"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FullWindowsPath(c.given).value_or("(refused)"), c.full) << c.given;
  std::string too_long = "C:\\" + std::string(300, 'a');
  EXPECT_FALSE(platform::FullWindowsPath(too_long));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // At the limit, however the components and separators share it: 259 characters pass, 260 do not.
  for (const char* separator : {"\\", "/"}) {
    const std::string full_259 = "C:\\" + std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(54, 'c');
    const std::string given_259 = std::string("c:") + separator + std::string(100, 'a') + separator +
                                  std::string(100, 'b') + separator + std::string(54, 'c');
    ASSERT_EQ(full_259.size(), 259u);
    EXPECT_EQ(platform::FullWindowsPath(given_259).value_or("(refused)"), full_259) << separator;
    EXPECT_FALSE(platform::FullWindowsPath(given_259 + "c")) << separator;
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << separator;
  }
}

TEST_F(PathMapping, HostPathsMapBackToWindowsPaths) {
  EXPECT_EQ(platform::WindowsPathFromHostPath(host("drive_c/windows/system")).value_or(""), "C:\\windows\\system");
  EXPECT_EQ(platform::WindowsPathFromHostPath(host("drive_c")).value_or(""), "C:\\");
  EXPECT_EQ(platform::WindowsPathFromHostPath(host("drive_c/../drive_d/x")).value_or(""), "D:\\x");
  EXPECT_FALSE(platform::WindowsPathFromHostPath(host("state/machine.ini")));
  EXPECT_FALSE(platform::WindowsPathFromHostPath("/etc/passwd"));
  EXPECT_FALSE(platform::WindowsPathFromHostPath(host("drive_c/../../etc")));
}

TEST_F(PathMapping, CurrentDirectoryGuidesRelativePaths) {
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\WINDOWS");
  ASSERT_TRUE(SetCurrentDirectoryA("c:/data/"));
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\data");
  EXPECT_EQ(platform::HostPathFromWindowsPath("tcatdata.tfa", false).value_or(""), host("drive_c/Data/TCatData.tfa"));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Data\\TCATDATA.TFA"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA(nullptr));
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\data");
}

// The spelling a folder's listing gives for a Windows name, straight from the
// rule: the exact name, its lower-case, its upper-case form, else the least
// match in listing order.
std::optional<std::string> ListedSpelling(const fs::path& folder, const std::string& name) {
  auto fold = [](std::string text, int (*change)(int)) {
    for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return text;
  };
  std::vector<std::string> matches;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string candidate = entry.path().filename().string();
    if (fold(candidate, ::toupper) == fold(name, ::toupper)) matches.push_back(candidate);
  }
  for (const std::string& wanted : {name, fold(name, ::tolower), fold(name, ::toupper)})
    for (const auto& match : matches)
      if (match == wanted) return match;
  if (matches.empty()) return std::nullopt;
  std::string least = matches[0];
  for (const auto& match : matches)
    if (fold(match, ::toupper) < fold(least, ::toupper) ||
        (fold(match, ::toupper) == fold(least, ::toupper) && match < least))
      least = match;
  return least;
}

// Sets a folder's last change an hour back, as an installed folder's is.
void Settle(const fs::path& folder) {
  fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// Lookups of names that match only without regard to case read the folder
// once and keep its listing while the folder stays unchanged: seeded random
// names give what the listing rule gives, before and after the listing is
// kept, and every change of the folder shows at once.
TEST_F(PathMapping, KeptFolderListingsGiveWhatTheFolderHolds) {
  const fs::path folder = root_.path() / "drive_c" / "Lib";
  fs::create_directories(folder / "SubFolder");
  for (const char* name : {"Alpha.DLL", "beta.so", "GAMMA.TXT", "MiXed.Ini", "mixed.INI", "MIXED.ini", "Mixed.ini"})
    std::ofstream(folder / name) << "x";
  Settle(folder);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> stems = {"alpha.dll", "beta.so", "gamma.txt", "mixed.ini", "subfolder", "missing.dll",
                                          "alpha.dl", "beta.so.", "mixed.in", "epsilon.bin"};
  auto random_case = [&](std::string name) {
    for (char& c : name)
      if (random() % 2) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int i = 0; i < 200; ++i) {
      const std::string name = random_case(stems[random() % stems.size()]);
      const auto expected = ListedSpelling(folder, name);
      const auto found = platform::FindHostEntry(folder, name);
      ASSERT_EQ(found.has_value(), expected.has_value()) << name;
      if (expected) {
        EXPECT_EQ(found->filename().string(), *expected) << name;
      }
    }
    // Changes to the settled folder: one made, one removed, then a folder time set back by hand.
    if (round == 0) {
      std::ofstream(folder / "Delta.Dat") << "x";
      EXPECT_EQ(platform::FindHostEntry(folder, "DELTA.DAT").value_or(""), folder / "Delta.Dat");
      Settle(folder);
      EXPECT_EQ(platform::FindHostEntry(folder, "delta.DAT").value_or(""), folder / "Delta.Dat");
    } else if (round == 1) {
      struct stat before {};
      ASSERT_EQ(stat(folder.c_str(), &before), 0);
      fs::remove(folder / "Mixed.ini");
      fs::remove(folder / "mixed.INI");
      fs::remove(folder / "MiXed.Ini");
      fs::remove(folder / "MIXED.ini");
      std::ofstream(folder / "Epsilon.Bin") << "x";
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
      EXPECT_EQ(platform::FindHostEntry(folder, "EPSILON.BIN").value_or(""), folder / "Epsilon.Bin")
          << "a folder time set back hides no change";
    }
  }
  // Whole Windows paths through the kept listings.
  EXPECT_EQ(platform::HostPathFromWindowsPath("C:\\LIB\\SUBFOLDER\\", false).value_or(""), folder / "SubFolder");
  EXPECT_EQ(platform::HostPathFromWindowsPath("C:\\lib\\aLPHA.dll", false).value_or(""), folder / "Alpha.DLL");
  EXPECT_FALSE(platform::HostPathFromWindowsPath("C:\\lib\\alpha.dll\\x", false));
}

// The host path a Windows path names, folder by folder by the listing rule.
std::optional<fs::path> ReferenceWalk(const fs::path& drive, const std::vector<std::string>& components) {
  fs::path host = drive;
  for (const std::string& component : components) {
    if (!fs::is_directory(host)) return std::nullopt;
    auto spelling = ListedSpelling(host, component);
    if (!spelling) return std::nullopt;
    host /= *spelling;
  }
  return host;
}

// Sets a folder's times back to what a stat saw before it changed.
void SetTimesBack(const fs::path& folder, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Whole paths keep what was found in settled folders: seeded random paths
// through settled folders give what the listing rule gives, and every entry
// made, removed or renamed at any depth shows at once, also when the folder's
// time is set back by hand afterwards.
TEST_F(PathMapping, FoundEntriesFollowEveryChangeOfTheirFolders) {
  const fs::path drive = root_.path() / "drive_c";
  const fs::path windows = drive / "windows", system = windows / "system";
  fs::create_directories(system);
  fs::create_directories(drive / "IVG3");
  for (const char* name : {"statwin.DLL", "modelres.DLL", "vigilhub.INI", "KLAPI.so"}) std::ofstream(system / name) << "x";
  std::ofstream(drive / "IVG3" / "bench.ini") << "x";
  fs::create_symlink(system / "modelres.DLL", system / "linked.DLL");
  const std::vector<fs::path> folders = {drive, drive / "IVG3", windows, system};
  for (const auto& folder : folders) Settle(folder);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::vector<std::vector<std::string>> paths = {
      {"windows", "system", "statwin.dll"}, {"WINDOWS", "SYSTEM", "MODELRES.DLL"}, {"Windows", "System", "linked.dll"},
      {"windows", "system", "vigilhub.ini"}, {"IVG3", "bench.ini"},         {"ivg3", "BENCH.INI"},
      {"windows", "system", "new.dll"},     {"windows", "system"},          {"windows", "missing", "statwin.dll"}};
  auto random_case = [&](std::string name) {
    for (char& c : name)
      c = static_cast<char>(random() % 2 ? ::toupper(static_cast<unsigned char>(c)) : ::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int i = 0; i < 60; ++i) {
      std::vector<std::string> components = paths[random() % paths.size()];
      std::string windows_path = "C:";
      for (auto& component : components) {
        component = random_case(component);
        windows_path += "\\" + component;
      }
      const auto expected = ReferenceWalk(drive, components);
      const auto found = platform::HostPathFromWindowsPath(windows_path, false);
      ASSERT_EQ(found.has_value(), expected.has_value()) << windows_path;
      if (expected) {
        EXPECT_EQ(*found, *expected) << windows_path;
      }
    }
  };
  check("settled");
  check("settled, found before");

  // A file made, then a spelling that the rule prefers, each with the folder's time set back.
  struct stat before {};
  ASSERT_EQ(stat(system.c_str(), &before), 0);
  std::ofstream(system / "new.dll") << "x";
  SetTimesBack(system, before);
  check("file made");
  ASSERT_EQ(stat(drive.c_str(), &before), 0);
  fs::create_directories(drive / "WINDOWS" / "SYSTEM");
  std::ofstream(drive / "WINDOWS" / "SYSTEM" / "statwin.dll") << "y";
  SetTimesBack(drive, before);
  check("exact spelling of a folder made");
  fs::remove_all(drive / "WINDOWS");
  for (const auto& folder : folders) Settle(folder);
  check("exact spelling removed");

  // Removed and renamed at each depth, each time settled again.
  ASSERT_EQ(stat(system.c_str(), &before), 0);
  fs::remove(system / "statwin.DLL");
  SetTimesBack(system, before);
  check("file removed");
  fs::rename(system / "modelres.DLL", system / "ModelRes.dll");
  Settle(system);
  check("file renamed");
  fs::remove(system / "linked.DLL");
  fs::create_symlink(system / "missing.DLL", system / "linked.DLL");
  Settle(system);
  check("link now dangling");
  ASSERT_EQ(stat(windows.c_str(), &before), 0);
  fs::rename(system, windows / "system32");
  SetTimesBack(windows, before);
  check("folder renamed");
  fs::rename(windows, drive / "winold");
  Settle(drive);
  check("parent folder renamed");
  fs::create_directories(system);
  std::ofstream(system / "statwin.DLL") << "z";
  for (const auto& folder : folders) Settle(folder);
  check("folders made again");
  EXPECT_EQ(platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM\\STATWIN.DLL", false).value_or(""),
            system / "statwin.DLL");
  EXPECT_FALSE(platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM\\MODELRES.DLL", false));
}

// Changes a machine's files as another process: each step is an operation
// ("remove", "mkdir" or "write"), a host path and the text to write.
INKHOST_CHILD_MAIN(change_files) {
  for (std::size_t i = 0; i + 2 < args.size(); i += 3) {
    const fs::path path = args[i + 1];
    if (args[i] == "remove") {
      fs::remove(path);
    } else if (args[i] == "mkdir") {
      fs::create_directories(path);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << args[i + 2];
      Settle(path);
    }
  }
  return 0;
}

// The stamp of the file the listing rule leads to, from its own stat.
std::optional<platform::SettledFileStamp> ReferenceStamp(const fs::path& drive,
                                                         const std::vector<std::string>& components) {
  const auto host = ReferenceWalk(drive, components);
  struct stat st {};
  if (!host || stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto nanoseconds = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
  return platform::SettledFileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                    static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                                    nanoseconds(st.st_ctim)};
}

// Stamps of settled files are those of the file a walk finds now, read
// again and again, while this process and another one make, rewrite,
// remove and respell files and folders on the way.
TEST_F(PathMapping, SettledStampsFollowTheFileAWalkFindsNow) {
  const fs::path drive = root_.path() / "drive_c";
  const fs::path data = drive / "Data";
  std::ofstream(data / "Bench.ini") << "one";
  Settle(data / "Bench.ini");
  const std::vector<std::vector<std::string>> paths = {
      {"Data", "Bench.ini"}, {"Data", "bench.ini"}, {"DATA", "BENCH.INI"}, {"data", "Bench.ini"}, {"Data"}};
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int round = 0; round < 2; ++round)
      for (const auto& components : paths) {
        std::string windows_path = "C:";
        for (const auto& component : components) windows_path += "\\" + component;
        EXPECT_EQ(platform::SettledStampOf(windows_path), ReferenceStamp(drive, components)) << windows_path;
      }
  };
  auto change_in_child = [](const std::vector<std::string>& steps) {
    platform::testing::ChildProcess child("change_files", steps);
    ASSERT_EQ(child.Wait(), 0);
  };
  check("first reads");
  EXPECT_TRUE(platform::SettledStampOf("C:\\Data\\Bench.ini").has_value());

  std::ofstream(data / "bench.ini") << "two!";
  Settle(data / "bench.ini");
  check("the exact spelling of a name found in another case made here");
  std::ofstream(data / "Bench.ini", std::ios::trunc) << "one, longer";
  Settle(data / "Bench.ini");
  check("file rewritten here");
  change_in_child({"remove", (data / "Bench.ini").string(), "", "write", (data / "BENCH.INI").string(), "three"});
  check("file respelt by another process");
  change_in_child({"mkdir", (drive / "data").string(), "", "write", (drive / "data" / "Bench.ini").string(), "four"});
  check("the exact spelling of a folder made by another process");
  change_in_child({"remove", (data / "bench.ini").string(), "", "remove", (data / "BENCH.INI").string(), ""});
  check("files removed by another process");
  EXPECT_FALSE(platform::SettledStampOf("C:\\Data\\Bench.ini").has_value());
}

INKHOST_CHILD_MAIN(print_current_directory) {
  return platform::CurrentWindowsDirectory() == args.at(0) ? 0 : 1;
}

TEST_F(PathMapping, ChildStartsInTheDirectoryItsEnvironmentNames) {
  setenv(platform::kCurrentDirectoryVariable, "c:\\data\\sub dir\\", 1);
  platform::testing::ChildProcess child("print_current_directory", {"C:\\data\\sub dir"});
  unsetenv(platform::kCurrentDirectoryVariable);
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
