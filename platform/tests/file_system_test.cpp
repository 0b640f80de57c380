#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;

// Gives every test its own machine root with an empty C:\Work, so files, pending moves and INI
// files of one test are not there for the next.
class FileSystem : public ::testing::Test {
 protected:
  // std::ofstream does not create folders, so Work has to exist before the first put.
  void SetUp() override { fs::create_directories(c_ / "Work"); }
  // Rewrites an existing file in place rather than replacing it. The temporary stream closes at
  // the end of the statement, so the text is on disk before the next call looks. A failed write
  // goes unreported here and shows up in a later check.
  void put(const char* relative, const std::string& text) { std::ofstream(c_ / relative, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string, so an expected absence is checked with
  // fs::exists instead.
  std::string contents(const char* relative) {
    std::ifstream in(c_ / relative, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Must stay declared before c_: members are initialised in declaration order, and DriveFolder
  // has to run when this test's root is already in place.
  platform::testing::ScopedMachineRoot root_;
  fs::path c_ = platform::DriveFolder('c');
};

// Goes through the refusals one cause at a time: a missing file, a missing folder, a folder as
// target, a file in use, a read-only file. Each cause has its own error code, which callers can
// tell apart.
TEST_F(FileSystem, DeleteFileRefusesFoldersReadOnlyFilesAndFilesInUse) {
  put("Work/a.txt", "a");
  EXPECT_FALSE(DeleteFileA("C:\\Work\\missing.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\Nowhere\\a.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\Work"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Opened as A.TXT but deleted as a.txt, so the sharing check has to recognise one file under two
  // spellings. The share mode lacks FILE_SHARE_DELETE, which is what makes the deletion fail.
  HANDLE open = CreateFileA("C:\\Work\\A.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(DeleteFileA("C:\\Work\\a.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(open);
  open = CreateFileA("C:\\Work\\A.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(DeleteFileA("C:\\Work\\a.txt"));  // shared for deletion
  // The handle is closed before the file is looked for, because Windows lets a deleted file linger
  // until its last handle goes.
  CloseHandle(open);
  EXPECT_FALSE(fs::exists(c_ / "Work/a.txt"));

  put("Work/ro.txt", "r");
  ASSERT_TRUE(SetFileAttributesA("C:\\Work\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // A freshly written file carries the archive attribute, so setting read-only alone still reads
  // back as both bits.
  EXPECT_EQ(GetFileAttributesA("C:\\Work\\ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(DeleteFileA("C:\\Work\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileA("C:\\Work\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so it clears read-only and the same
  // deletion now succeeds.
  ASSERT_TRUE(SetFileAttributesA("C:\\Work\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA("C:\\Work\\ro.txt"));

  EXPECT_EQ(GetFileAttributesA("C:\\Work"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA("C:\\Work\\ro.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(nullptr));
}

TEST_F(FileSystem, CopyFileCopiesContentTimeAndRefusesWhatWindowsRefuses) {
  put("Work/src.bin", "payload");
  // Dated two days back so that equal times can only come from copying the time; a copy stamped
  // with the current time would differ.
  fs::last_write_time(c_ / "Work/src.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(CopyFileA("C:\\Work\\SRC.bin", "C:\\Work\\dst.bin", TRUE));
  EXPECT_EQ(contents("Work/dst.bin"), "payload");
  EXPECT_EQ(fs::last_write_time(c_ / "Work/dst.bin"), fs::last_write_time(c_ / "Work/src.bin"));
  // The last argument means fail if the target exists: TRUE is refused here, while FALSE below
  // overwrites dst.bin even when it is spelled DST.BIN.
  EXPECT_FALSE(CopyFileA("C:\\Work\\src.bin", "C:\\Work\\dst.bin", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  put("Work/src.bin", "second");
  EXPECT_TRUE(CopyFileA("C:\\Work\\src.bin", "C:\\Work\\DST.BIN", FALSE));
  EXPECT_EQ(contents("Work/dst.bin"), "second");
  EXPECT_FALSE(CopyFileA("C:\\Work\\none.bin", "C:\\Work\\x.bin", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // This handle does share reading, so the refusal comes from the copy not accepting a source that
  // someone has open for writing.
  HANDLE writer = CreateFileA("C:\\Work\\src.bin", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(CopyFileA("C:\\Work\\src.bin", "C:\\Work\\x.bin", FALSE));  // the source is being written
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(writer);
  // Copying a file onto itself must fail before the target is truncated, or the source text would
  // be lost; the content check after it guards that.
  EXPECT_FALSE(CopyFileA("C:\\Work\\src.bin", "C:\\Work\\src.bin", FALSE));
  EXPECT_EQ(contents("Work/src.bin"), "second");
}

// The execute bits of the host file follow the copy in both directions: present on the source
// means present on the copy, absent means absent.
TEST_F(FileSystem, ACopiedProgramStaysRunnableAndACopiedFileDoesNotBecomeOne) {
  constexpr auto kExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  put("Work/tool.exe", "program");
  fs::permissions(c_ / "Work/tool.exe", kExecute, fs::perm_options::add);
  put("Work/data.bin", "data");
  ASSERT_TRUE(CopyFileA("C:\\Work\\tool.exe", "C:\\Work\\copy.exe", FALSE));
  ASSERT_TRUE(CopyFileA("C:\\Work\\data.bin", "C:\\Work\\copy.bin", FALSE));
  // Compares against the whole mask, so owner, group and others must all have kept their execute
  // bit.
  EXPECT_EQ(fs::status(c_ / "Work/copy.exe").permissions() & kExecute, kExecute);
  EXPECT_EQ(fs::status(c_ / "Work/copy.bin").permissions() & kExecute, fs::perms::none);
  EXPECT_NE(fs::status(c_ / "Work/copy.exe").permissions() & fs::perms::owner_write, fs::perms::none)
      << "a program copied from a writable one stays writable";
}

// Runs as one chain in which each step uses the files the previous one left: one.txt becomes
// two.txt, then Two.Txt, then moves with its folder to C:\Moved and on to D:.
TEST_F(FileSystem, MoveFileReplacesOnlyWhenAskedAndSchedulesMovesForTheRestart) {
  put("Work/one.txt", "1");
  put("Work/two.txt", "2");
  EXPECT_FALSE(MoveFileExA("C:\\Work\\one.txt", "C:\\Work\\TWO.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(MoveFileExA("C:\\Work\\one.txt", "C:\\Work\\TWO.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(contents("Work/two.txt"), "1");
  EXPECT_FALSE(fs::exists(c_ / "Work/one.txt"));
  // Lookup ignores case, so the target name already finds the source itself. That must not count
  // as an existing target, and the host entry must take the new spelling.
  ASSERT_TRUE(MoveFileA("C:\\Work\\two.txt", "C:\\Work\\Two.Txt"));  // a change of case only
  EXPECT_TRUE(fs::exists(c_ / "Work/Two.Txt"));
  EXPECT_FALSE(fs::exists(c_ / "Work/two.txt"));
  ASSERT_TRUE(MoveFileA("C:\\Work", "C:\\Moved"));
  EXPECT_TRUE(fs::exists(c_ / "Moved/Two.Txt"));

  // The fixture prepares only drive C, so D needs its folder before anything can move there.
  fs::create_directories(platform::DriveFolder('d'));
  // With no flags a move to another drive is refused; MoveFileA allows it, as it permits copying
  // and then deleting the source.
  EXPECT_FALSE(MoveFileExA("C:\\Moved\\two.txt", "D:\\two.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  ASSERT_TRUE(MoveFileA("C:\\Moved\\two.txt", "D:\\two.txt"));
  EXPECT_TRUE(fs::exists(platform::DriveFolder('d') / "two.txt"));
  EXPECT_FALSE(fs::exists(c_ / "Moved/Two.Txt"));

  put("Moved/in-use.txt", "old");
  put("Moved/new.txt", "new");
  HANDLE open = CreateFileA("C:\\Moved\\in-use.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(MoveFileExA("C:\\Moved\\new.txt", "C:\\Moved\\in-use.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A null target with the delay flag schedules a deletion. It is queued before the move that
  // takes over the same name, since the second move has no replace flag and relies on the name
  // being free by then.
  ASSERT_TRUE(MoveFileExA("C:\\Moved\\in-use.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\Moved\\new.txt", "C:\\Moved\\in-use.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  CloseHandle(open);
  EXPECT_EQ(contents("Moved/in-use.txt"), "old");  // nothing happens before the restart
  // Returns how many operations were carried out, here one deletion and one move. The later call
  // returning 0 shows that the queue is emptied and not run twice.
  EXPECT_EQ(platform::RunPendingFileMoves(), 2);
  EXPECT_EQ(contents("Moved/in-use.txt"), "new");
  EXPECT_FALSE(fs::exists(c_ / "Moved/new.txt"));
  EXPECT_EQ(platform::RunPendingFileMoves(), 0);
  // A null target is meaningful only as a delayed deletion; without the delay flag it is an
  // invalid parameter.
  EXPECT_FALSE(MoveFileExA("C:\\Moved\\in-use.txt", nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileSystem, RestartCarriesOutWininitRenames) {
  put("Work/a.txt", "a");
  put("Work/b.txt", "b");
  put("Work/c.txt", "old");
  put("Work/d.tmp", "new");
  // Each entry is target=source and ends in a NUL; the literal's own terminator after the last one
  // closes the list. A target of NUL means delete the source. That key appears twice, so the
  // section is written whole, as setting keys singly would replace the first with the second. The
  // three entries give two deletions and one replacement of an existing c.txt.
  ASSERT_TRUE(WritePrivateProfileSectionA("Rename", "NUL=C:\\Work\\a.txt\0NUL=C:\\Work\\b.txt\0C:\\Work\\c.txt=C:\\Work\\d.tmp\0",
                                          "WININIT.INI"));
  EXPECT_EQ(platform::RunPendingFileMoves(), 3);
  EXPECT_FALSE(fs::exists(c_ / "Work/a.txt"));
  EXPECT_FALSE(fs::exists(c_ / "Work/b.txt"));
  EXPECT_FALSE(fs::exists(c_ / "Work/d.tmp"));
  EXPECT_EQ(contents("Work/c.txt"), "new");
  // The INI file is renamed once handled, so the next restart finds no entries and reports 0.
  EXPECT_FALSE(fs::exists(platform::WindowsFolder() / "WININIT.INI"));
  EXPECT_TRUE(fs::exists(platform::WindowsFolder() / "WININIT.BAK"));
  EXPECT_EQ(platform::RunPendingFileMoves(), 0);
}

TEST_F(FileSystem, FoldersAreCreatedAndRemovedWithWindowsErrors) {
  EXPECT_TRUE(CreateDirectoryA("C:\\Work\\New", nullptr));
  EXPECT_FALSE(CreateDirectoryA("c:\\work\\NEW", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last part of a path is created; a missing parent is an error and is not made on the
  // way.
  EXPECT_FALSE(CreateDirectoryA("C:\\Work\\Missing\\Deeper", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  put("Work/New/file.txt", "x");
  EXPECT_FALSE(RemoveDirectoryA("C:\\Work\\New"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Naming a file gives ERROR_DIRECTORY, distinct from the not-found error that a removed folder
  // gives below.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Work\\New\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFileA("C:\\Work\\New\\file.txt"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\WORK\\new"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\Work\\New"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
}

// Collects the names in the order the search delivers them, which lets callers check order too.
// When the search cannot start, the result is empty and the error, if asked for, is stored;
// otherwise error is left untouched.
std::vector<std::string> find_all(const char* pattern, DWORD* error = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do names.push_back(data.cFileName);
  while (FindNextFileA(search, &data));
  // Read before FindClose, so it still tells whether the loop ended from exhaustion or from some
  // other failure.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  return names;
}

TEST_F(FileSystem, FindFirstFileMatchesWithTheDosRulesInAStableOrder) {
  for (const char* name : {"DRVUI001.VIF", "drvui2.vif", "DrvUiAbc.VIF", "DRVUI1234.VIF", "readme", "notes.txt", "a.b.c",
                           "TCATDATA.TFA", "Zeta.txt"})
    put((std::string("Work/") + name).c_str(), "x");
  fs::create_directories(c_ / "Work" / "sub");
  using Names = std::vector<std::string>;
  // The order ignores case: drvui2.vif sorts after DRVUI1234.VIF because 2 follows 1, and sub
  // comes before TCATDATA.TFA although capitals precede small letters in ASCII.
  const Names everything = {".", "..", "a.b.c", "DRVUI001.VIF", "DRVUI1234.VIF", "drvui2.vif", "DrvUiAbc.VIF",
                            "notes.txt", "readme", "sub", "TCATDATA.TFA", "Zeta.txt"};
  const struct {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"C:\\Work\\*", everything},
      {"C:\\Work\\*.*", everything},
      {"C:\\Work\\*.", {".", "..", "readme", "sub"}},
      {"C:\\Work\\DRVUI???.VIF", {"DRVUI001.VIF", "drvui2.vif", "DrvUiAbc.VIF"}},
      {"c:/work/*.TXT", {"notes.txt", "Zeta.txt"}},
      {"C:\\Work\\*.c", {"a.b.c"}},
      {"C:\\Work\\tcatdata.tfa", {"TCATDATA.TFA"}},
      {"C:\\Work\\SUB", {"sub"}},
      {"C:\\Work\\?eadme", {"readme"}},
      {"C:\\Work\\nothing*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_all(c.pattern), c.expected) << c.pattern;

  // A plain name and a pattern alike, in a folder that is missing, that is a
  // file, or that holds no such entry.
  const struct {
    const char* pattern;
    DWORD error;
  } failures[] = {
      {"C:\\Work\\nothing*", ERROR_FILE_NOT_FOUND},      {"C:\\Work\\nothing.txt", ERROR_FILE_NOT_FOUND},
      {"C:\\Nowhere\\*", ERROR_PATH_NOT_FOUND},          {"C:\\Nowhere\\notes.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\Work\\notes.txt\\*", ERROR_PATH_NOT_FOUND}, {"C:\\Work\\notes.txt\\notes.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\Work\\", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& failure : failures) {
    // Reset for each case, so a search that wrongly starts leaves 0 here and fails the comparison
    // instead of inheriting the previous code.
    DWORD error = 0;
    EXPECT_EQ(find_all(failure.pattern, &error), Names{}) << failure.pattern;
    EXPECT_EQ(error, failure.error) << failure.pattern;
  }
  // A plain name found through a folder that is a link.
  fs::create_directory_symlink("Work", c_ / "Linked");
  // The link's target is relative and resolves against the folder holding the link, so it leads to
  // this test's own Work.
  EXPECT_EQ(find_all("C:\\Linked\\notes.txt"), Names{"notes.txt"});
  EXPECT_EQ(find_all("C:\\Linked\\SUB"), Names{"sub"});
  auto root = find_all("C:\\*");
  EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);  // a drive's root has no "." entry

  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA("C:\\Work\\sub", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
  search = FindFirstFileA("C:\\Work\\notes.txt", &data);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  // A plain name yields exactly one entry, so the next step already reports the end.
  EXPECT_FALSE(FindNextFileA(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(search);
  EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA("C:\\Work\\*", nullptr), INVALID_HANDLE_VALUE);
}

// A stamp can be refreshed from its stored host path, without resolving the Windows path again.
// Growth from 3 to 6 bytes is seen, a removed file is reported as not found, and an empty stamp is
// refused.
TEST_F(FileSystem, RestampLooksAtTheSameHostFile) {
  put("Work/grow.txt", "abc");
  auto first = platform::GetFileStamp("C:\\WORK\\GROW.TXT");
  ASSERT_TRUE(first);
  put("Work/grow.txt", "abcdef");
  auto grown = platform::RestampFile(*first);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->size, 6u);
  EXPECT_EQ(grown->host_path, first->host_path);
  fs::remove(c_ / "Work/grow.txt");
  EXPECT_FALSE(platform::RestampFile(*first));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::RestampFile(platform::FileStamp{}));
}

TEST_F(FileSystem, FileStampsTellStatesOfAFileApart) {
  put("Work/a.txt", "abc");
  auto first = platform::GetFileStamp("c:\\work\\A.TXT");
  ASSERT_TRUE(first);
  // The host path carries the spelling on disk, not the one asked for, which is why differently
  // cased requests give equal stamps.
  EXPECT_EQ(first->host_path, (c_ / "Work/a.txt").string());
  EXPECT_EQ(first->size, 3u);
  EXPECT_EQ(platform::GetFileStamp("C:\\Work\\a.txt"), first);
  // Same size and time but another file put in its place by rename.
  put("Work/b.txt", "xyz");
  // Set before the rename, which keeps a file's time. Size and time then agree with the old file,
  // leaving the inode as the only difference.
  fs::last_write_time(c_ / "Work/b.txt", fs::last_write_time(c_ / "Work/a.txt"));
  fs::rename(c_ / "Work/b.txt", c_ / "Work/a.txt");
  auto renamed = platform::GetFileStamp("C:\\Work\\a.txt");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->size, first->size);
  EXPECT_EQ(renamed->modified_ns, first->modified_ns);
  // Both files existed at the same moment, so their inodes are sure to differ.
  EXPECT_NE(renamed->inode, first->inode);
  // Rewritten in place: a new time.
  fs::last_write_time(c_ / "Work/a.txt", fs::last_write_time(c_ / "Work/a.txt") + std::chrono::seconds(1));
  auto touched = platform::GetFileStamp("C:\\Work\\a.txt");
  ASSERT_TRUE(touched);
  // The stamp counts nanoseconds, so the one second added above appears as 1,000,000,000.
  EXPECT_EQ(touched->modified_ns, renamed->modified_ns + 1'000'000'000);
  const std::pair<const char*, DWORD> refused[] = {{"C:\\Work\\missing.txt", ERROR_FILE_NOT_FOUND},
                                                   {"C:\\Nowhere\\a.txt", ERROR_PATH_NOT_FOUND},
                                                   {"C:\\Work", ERROR_ACCESS_DENIED}};
  for (auto [path, error] : refused) {
    // Cleared so that the code compared below was set by this call and not left from the previous
    // path.
    SetLastError(0);
    EXPECT_FALSE(platform::GetFileStamp(path)) << path;
    EXPECT_EQ(GetLastError(), error) << path;
  }
}

TEST(FilePatterns, DosWildcardRules) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "abc", true},        {"*.*", "abc", true},        {"*.*", "a.b", true},      {"*.", "abc", true},
      {"*.", "a.b", false},      {"?", "a", true},            {"?", "ab", false},        {"a?", "a", true},
      {"a??.txt", "a.txt", true}, {"a??.txt", "abcd.txt", false}, {"*.txt", "x.TXT", true}, {"*.txt", "x.txt.bak", false},
      {"*a*b*c*d*e*f*g", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"ABC", "abc", true},       {"a*", "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MatchesFilePattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
