#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = "C:\\WINDOWS\\TEMP\\Data.bin";

// The same file as kFile, seen from the host; the two must change together.
fs::path host_file() { return platform::TempFolder() / "Data.bin"; }

// The temporary stream closes at the end of the statement, so the bytes are in the file on return.
// Old contents are replaced, and empty text still creates the file, which is how the ready file is
// made.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A missing file reads as an empty string too, so a test that cares whether the file exists must
// ask separately.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// With the default disposition the file has to be there already, so tests plant it with put or
// create it first.
HANDLE open_file(DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileA(kFile, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Waits until a child has written its ready file.
bool wait_for(const fs::path& path) {
  // 2000 tries 2 ms apart give the child at least 4 s before the test gives up.
  for (int i = 0; i < 2000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(Files, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  platform::testing::ScopedMachineRoot root;
  // The error column matters for successes too: CREATE_ALWAYS and OPEN_ALWAYS succeed on an
  // existing file yet report ERROR_ALREADY_EXISTS, which is how a caller learns that the file was
  // there.
  const struct {
    DWORD disposition;
    bool exists_before;
    bool succeeds;
    DWORD error;
    const char* contents_after;  // nullptr: no file
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    // Removing a file that is not there is no error, so each row starts from the same empty place
    // whatever the last one left.
    fs::remove(host_file());
    if (c.exists_before) put(host_file(), "old");
    // A value no row expects: where ERROR_SUCCESS is wanted, the open has to clear the last error
    // itself.
    SetLastError(12345);
    HANDLE file = open_file(GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.succeeds) << c.disposition << " " << c.exists_before;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition << " " << c.exists_before;
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    if (c.contents_after) {
      EXPECT_EQ(contents(host_file()), c.contents_after) << c.disposition;
    } else {
      EXPECT_FALSE(fs::exists(host_file()));
    }
  }
  // A missing folder gives a different error from a missing file in a folder that exists, which
  // the table expects as ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileA("C:\\NoFolder\\x.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder does not open as a file without FILE_FLAG_BACKUP_SEMANTICS.
  EXPECT_EQ(CreateFileA("C:\\WINDOWS", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The dispositions run from 1 to 5, so 9 is none of them.
  EXPECT_EQ(CreateFileA(kFile, GENERIC_READ, 0, nullptr, 9, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A new file keeps the case it is given; an existing one is found in any case.
  HANDLE mixed = CreateFileA("C:\\WINDOWS\\TEMP\\MiXeD.Txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(mixed, INVALID_HANDLE_VALUE);
  CloseHandle(mixed);
  EXPECT_TRUE(fs::exists(platform::TempFolder() / "MiXeD.Txt"));
  mixed = CreateFileA("c:\\windows\\temp\\MIXED.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(mixed, INVALID_HANDLE_VALUE);
  CloseHandle(mixed);
}

TEST(Files, ShareModesDecideWhetherASecondOpenFits) {
  platform::testing::ScopedMachineRoot root;
  put(host_file(), "data");
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
  // The second open must fit both ways: its access within what the first shares, and the first's
  // access within what it shares itself. In {W, SRW, R, SR} the first shares everything, but the
  // second does not share the writing already going on, so it is refused. An access of 0 conflicts
  // with nothing, even beside a share of 0. DELETE counts as a third kind of access with its own
  // share flag.
  const struct {
    DWORD first_access, first_share, second_access, second_share;
    bool second_fits;
  } cases[] = {
      {R, SR, R, SR, true},     {R, SR, W, SRW, false},  {R, SRW, W, SRW, true}, {R, 0, R, SRW, false},
      {W, SR, R, SRW, true},   {W, SRW, R, SR, false},  {W, SRW, R, SRW, true}, {RW, SRW, RW, SRW, true},
      {RW, 0, 0, 0, true},      {0, 0, RW, 0, true},     {R, SR, 0, 0, true},    {R, SRW, R, SW, false},
      {W, SW, W, SW, true},     {DELETE, 0, R, SRW, false}, {R, SRW, DELETE, SRW, false},
      {R, SRW | FILE_SHARE_DELETE, DELETE, SRW | FILE_SHARE_DELETE, true},
  };
  for (const auto& c : cases) {
    HANDLE first = open_file(c.first_access, c.first_share);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = open_file(c.second_access, c.second_share);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_fits)
        << std::hex << c.first_access << "/" << c.first_share << " then " << c.second_access << "/" << c.second_share;
    // Both handles are closed before the next row, or a leftover would decide that row's result.
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    CloseHandle(first);
  }
  // A refused truncation leaves the data alone.
  HANDLE reader = open_file(R, SR);
  // CREATE_ALWAYS would empty the file, so the share check has to come before the truncation. The
  // reader shares only reading, which refuses this writer.
  EXPECT_EQ(open_file(W, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(contents(host_file()), "data");
}

TEST(Files, ReadWriteSeekAndSizeFollowTheWindowsConventions) {
  platform::testing::ScopedMachineRoot root;
  HANDLE file = open_file(GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  // The write left the position at 11. From 6 only five bytes remain, so the 32-byte read comes
  // back short and still succeeds.
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[32] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));  // the end is not an error
  EXPECT_EQ(done, 0u);
  // The file has 11 bytes, so 5 back from the end is 6, and 1 back from there is 5. Going 20 back
  // would land at -15, which is refused.
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 5u);  // unchanged by the failure
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The high half goes in and comes out through the pointer: 1 and 0x10 make 0x100000010, of which
  // the call returns the low half. Asking for that position without a pointer for the high half
  // has to fail, as the answer would be cut.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);  // beyond 32 bits
  high = 0;
  // The returned low half 0xFFFFFFFF equals INVALID_SET_FILE_POINTER, so only the last error tells
  // success from failure. The 99 shows that the call clears it.
  SetLastError(99);
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);  // 0xFFFFFFFF, a valid place
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // SetEndOfFile cuts at the current position, so 11 bytes become the 5 of "hello".
  EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
  EXPECT_TRUE(SetEndOfFile(file));
  // Starts at 7 so that the 0 must have been stored by GetFileSize.
  DWORD size_high = 7;
  EXPECT_EQ(GetFileSize(file, &size_high), 5u);
  EXPECT_EQ(size_high, 0u);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_EQ(GetFileType(file), FILE_TYPE_DISK);
  FILETIME created{}, accessed{}, written{};
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  // A FILETIME counts steps of 100 ns since 1601, split into two 32-bit halves.
  auto ticks = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  // Brings the host clock to the same scale: seconds times 10,000,000, plus the steps between 1601
  // and 1970.
  auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count()) * 10000000ull + 116444736000000000ull;
  // The values are unsigned, so the smaller is taken from the larger; the other way round would
  // wrap to a huge number.
  EXPECT_LT(now > ticks ? now - ticks : ticks - now, 600000000ull);  // within a minute
  EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, nullptr));
  CloseHandle(file);
  EXPECT_EQ(contents(host_file()), "hello");

  // Access belongs to the handle: this one may not write or cut, though the file itself allows
  // both.
  HANDLE reader = open_file(GENERIC_READ, FILE_SHARE_READ);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // With neither a byte count nor an OVERLAPPED there is nowhere to report the result, so the call
  // is refused.
  EXPECT_FALSE(ReadFile(reader, buffer, 4, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(reader);
  HANDLE writer = open_file(GENERIC_WRITE, 0);
  EXPECT_FALSE(ReadFile(writer, buffer, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(writer);
}

TEST(Files, BadHandlesAnswerInvalidHandleInsteadOfCrashing) {
  platform::testing::ScopedMachineRoot root;
  // CREATE_ALWAYS also leaves the empty file behind that is opened again after the loop.
  HANDLE closed = open_file(GENERIC_READ, 0, CREATE_ALWAYS);
  CloseHandle(closed);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("C:\\WINDOWS\\*", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  char buffer[8];
  // Not 0, so the first pass shows that a failed ReadFile resets the count.
  DWORD done = 5;
  // Four ways to be wrong: null, the invalid value, a handle already closed, and a live handle of
  // another kind.
  for (HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed, search}) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, buffer, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(bad, "x", 1, &done, nullptr));
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(GetFileTime(bad, nullptr, nullptr, nullptr));
    EXPECT_FALSE(SetEndOfFile(bad));
    EXPECT_FALSE(FlushFileBuffers(bad));
    EXPECT_FALSE(LockFile(bad, 0, 0, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // FindClose refuses a file handle and leaves it open, so CloseHandle still succeeds on it. Once
  // FindClose has ended the search, closing that handle again fails.
  HANDLE file = open_file(GENERIC_READ, 0);
  EXPECT_FALSE(FindClose(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(CloseHandle(search));
}

TEST(Files, LockedRangesRefuseOtherHandlesUntilUnlocked) {
  platform::testing::ScopedMachineRoot root;
  put(host_file(), std::string(64, 'x'));
  // Both handles share reading and writing, so the refusals below can come only from the locks.
  HANDLE owner = open_file(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE other = open_file(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  // Offset and length are each given as a low and a high half: this locks bytes 0 to 15.
  ASSERT_TRUE(LockFile(owner, 0, 0, 16, 0));
  char buffer[8];
  DWORD done = 0;
  EXPECT_TRUE(ReadFile(owner, buffer, 8, &done, nullptr));  // the owner reads its own range
  EXPECT_FALSE(ReadFile(other, buffer, 8, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Byte 16 is the first one past the lock.
  SetFilePointer(other, 16, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(other, buffer, 8, &done, nullptr));
  EXPECT_EQ(done, 8u);
  // Bytes 12 to 15 are the last four in the lock, so writing is refused just as reading was.
  SetFilePointer(other, 12, nullptr, FILE_BEGIN);
  EXPECT_FALSE(WriteFile(other, "yyyy", 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Bytes 8 to 23 overlap the lock in 8 to 15, and a partial overlap is enough to refuse the
  // range.
  EXPECT_FALSE(LockFile(other, 8, 0, 16, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(LockFile(owner, 15, 0, 1, 0));  // overlapping its own lock is refused too
  // Bytes 16 to 31 only touch the owner's range, and neighbours do not conflict.
  EXPECT_TRUE(LockFile(other, 16, 0, 16, 0));
  EXPECT_FALSE(UnlockFile(owner, 0, 0, 8, 0));  // only the exact range unlocks
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_TRUE(UnlockFile(owner, 0, 0, 16, 0));
  SetFilePointer(other, 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(other, buffer, 8, &done, nullptr));
  CloseHandle(owner);
  CloseHandle(other);
}

TEST(Files, SixteenBitCallsWorkOnTheSameFiles) {
  platform::testing::ScopedMachineRoot root;
  HFILE file = _lcreat(kFile, 0);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_EQ(_lwrite(file, "0123456789", 10), 10u);
  EXPECT_EQ(_llseek(file, 4, FILE_BEGIN), 4);
  char buffer[16] = {};
  // Only three bytes are stored; the zeros the buffer was filled with end the string for the
  // comparison.
  EXPECT_EQ(_lread(file, buffer, 3), 3u);
  EXPECT_STREQ(buffer, "456");
  EXPECT_EQ(_llseek(file, 6, FILE_BEGIN), 6);
  EXPECT_EQ(_lwrite(file, "", 0), 0u);  // writing nothing cuts the file here
  // Seeking to the end returns the size, which shows the cut from 10 bytes to 6.
  EXPECT_EQ(_llseek(file, 0, FILE_END), 6);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(_lclose(file), HFILE_ERROR);
  EXPECT_EQ(contents(host_file()), "012345");
  // Other opens may read but not write while this one lives, so the OF_WRITE open that follows
  // fails.
  HFILE reader = _lopen(kFile, OF_READ | OF_SHARE_DENY_WRITE);
  ASSERT_NE(reader, HFILE_ERROR);
  EXPECT_EQ(_lopen(kFile, OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(_lread(reader, buffer, sizeof buffer), 6u);
  // _lread and _lwrite return an unsigned count, so their failure is HFILE_ERROR, -1, seen as a
  // UINT.
  EXPECT_EQ(_lwrite(reader, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_lclose(reader), 0);
  EXPECT_EQ(_lopen("C:\\WINDOWS\\TEMP\\missing.bin", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lread(HFILE_ERROR, buffer, 1), static_cast<UINT>(HFILE_ERROR));
}

// A stand-in for a service's own stream (a pipe or a mailslot) reached through CreateFileA.
class EchoStream : public platform::StreamObject {
 public:
  const char* kind_name() const override { return "echo"; }
  DWORD FileType() const override { return FILE_TYPE_PIPE; }
  // Gives the start of the last message and does not use it up, so a second read returns the same
  // bytes. A 3-byte buffer would get "pin" of "ping", and before the first write the read succeeds
  // with 0 bytes.
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    *done = static_cast<DWORD>(std::min<std::size_t>(size, last_.size()));
    std::memcpy(buffer, last_.data(), *done);
    return TRUE;
  }
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    // Replaces the earlier message; nothing is queued.
    last_.assign(static_cast<const char*>(buffer), size);
    *done = size;
    return TRUE;
  }

 private:
  std::string last_;
};

// Returning false means the name is not this opener's, and result is left alone; true means result
// holds the new handle. The prefix is 9 characters long once the escapes are read, and a shorter
// name simply fails to match.
bool open_echo(std::string_view name, DWORD, DWORD, DWORD, DWORD, HANDLE& result) {
  if (name.substr(0, 9) != "\\\\.\\echo\\") return false;
  result = platform::RegisterHandle(std::make_shared<EchoStream>());
  return true;
}

TEST(Files, OtherServicesStreamsAndHostDevicesWorkThroughTheSameCalls) {
  platform::testing::ScopedMachineRoot root;
  platform::RegisterSpecialFileOpener(open_echo);
  HANDLE echo = CreateFileA("\\\\.\\echo\\one", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(echo, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(echo, "ping", 4, &done, nullptr));
  char buffer[8] = {};
  EXPECT_TRUE(ReadFile(echo, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "ping");
  EXPECT_EQ(GetFileType(echo), FILE_TYPE_PIPE);
  EXPECT_EQ(SetFilePointer(echo, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);  // not a disk file
  EXPECT_TRUE(CloseHandle(echo));
  // The echo opener turns this name down, so it ends as a network path that cannot be reached.
  EXPECT_EQ(CreateFileA("\\\\server\\share\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);

  HANDLE device = platform::CreateFileOnHostPath("/dev/null", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  EXPECT_TRUE(WriteFile(device, "data", 4, &done, nullptr));
  EXPECT_EQ(done, 4u);
  EXPECT_TRUE(CloseHandle(device));
}

// ---- Across processes ----

// Opens the file with the access and share given, writes the ready file, and waits to be killed.
INKHOST_CHILD_MAIN(hold_file) {
  // Access and share come as decimal text, as std::to_string writes them. Two more arguments, when
  // given, are the offset and length of a range to lock.
  HANDLE file = CreateFileA(kFile, std::stoul(args.at(0)), std::stoul(args.at(1)), nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  if (args.size() > 2 && !LockFile(file, std::stoul(args.at(2)), 0, std::stoul(args.at(3)), 0)) return 3;
  // Written last, so a parent that sees it knows that the open and the lock are already in place.
  put(platform::TempFolder() / "ready", "");
  // The handle is never closed here; the parent wants to see what happens when the holder is
  // killed with the file open.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Tries one open and answers with its last error.
INKHOST_CHILD_MAIN(try_open) {
  HANDLE file = CreateFileA(kFile, std::stoul(args.at(0)), std::stoul(args.at(1)), nullptr, OPEN_EXISTING, 0, nullptr);
  // The exit code carries the error. Linux keeps only its low 8 bits, so this works for codes
  // below 256, such as ERROR_SHARING_VIOLATION, 32.
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  CloseHandle(file);
  return 0;
}

TEST(FilesAcrossProcesses, ShareModesHoldBetweenProcessesAndDieWithTheHolder) {
  platform::testing::ScopedMachineRoot root;
  put(host_file(), "data");
  {
    // Shares reading only: the child that reads fits beside it, the one that writes does not.
    HANDLE mine = open_file(GENERIC_READ, FILE_SHARE_READ);
    platform::testing::ChildProcess reader("try_open", {std::to_string(GENERIC_READ), std::to_string(FILE_SHARE_READ)});
    EXPECT_EQ(reader.Wait(), 0);
    platform::testing::ChildProcess writer("try_open", {std::to_string(GENERIC_WRITE), std::to_string(FILE_SHARE_READ)});
    EXPECT_EQ(writer.Wait(), static_cast<int>(ERROR_SHARING_VIOLATION));
    CloseHandle(mine);
  }
  platform::testing::ChildProcess holder("hold_file", {std::to_string(GENERIC_WRITE), "0"});
  // Without this wait the open below could come before the child's and succeed.
  ASSERT_TRUE(wait_for(platform::TempFolder() / "ready"));
  EXPECT_EQ(open_file(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileA(kFile));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A killed process runs no CloseHandle of its own. Wait makes sure that it is gone before the
  // file is tried again.
  holder.Kill();
  holder.Wait();
  // Asks for everything and shares nothing, so it fits only if no trace of the holder's open
  // remains.
  HANDLE after = open_file(GENERIC_READ | GENERIC_WRITE, 0);
  EXPECT_NE(after, INVALID_HANDLE_VALUE);
  CloseHandle(after);
}

// Opens C:\WINDOWS\TEMP\Kind with the access given and, when it opened for
// writing, writes the number of bytes given to it; answers 0 when all went as
// asked, and the last error otherwise (FILE_TYPE_DISK wrong gives 1).
INKHOST_CHILD_MAIN(open_kind) {
  HANDLE file = CreateFileA("C:\\WINDOWS\\TEMP\\Kind", std::stoul(args.at(0)), FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  // A count of 0 gives an empty string, which skips the write, so the answer then depends on the
  // open.
  const std::string bytes(std::stoul(args.at(1)), 'k');
  DWORD done = 0;
  int answer = 0;
  if (!bytes.empty() && (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
                         done != bytes.size()))
    answer = static_cast<int>(GetLastError());
  else if (args.at(0) == std::to_string(GENERIC_READ) && GetFileType(file) != FILE_TYPE_DISK)
    answer = 1;
  CloseHandle(file);
  return answer;
}

// A socket bound at path, kept until the end of the row.
class BoundSocket {
 public:
  // Binding is enough to make the socket's file; nothing listens or connects.
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.string().size(), sizeof address.sun_path);
    // One byte less than the array, so the zero from the initialisation still ends the path.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  // Only the descriptor is closed; the socket's name stays in the folder.
  ~BoundSocket() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_;
};

// Everything a reader of a pipe gets until the writer ends or 5 s pass.
std::size_t drain_pipe(int reader, platform::testing::ChildProcess& writer, int& exit_code) {
  std::size_t total = 0;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool ended = false;
  // The descriptor does not block, so a read of 0 (no writer at the moment) and a failed one (pipe
  // empty) both mean nothing yet. Neither ends the loop, as the child may not have opened the pipe
  // so far.
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
      continue;
    }
    // Leaves only on an empty read made after the child was seen to have ended, so bytes written
    // just before its exit are still counted.
    if (ended) break;
    ended = writer.WaitFor(0, exit_code);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return total;
}

TEST(FilesAcrossProcesses, OnlyARegularFileOpensForReadingAndAPipeOpenedForWritingNeverWaits) {
  // The kinds a row can plant at C:\WINDOWS\TEMP\Kind. The links are judged by what they lead to:
  // /dev/zero is refused for reading, while /proc/self/mem counts as a regular file.
  enum class Kind { kPipe, kLinkToZero, kLinkToNull, kSocket, kLinkToOwnMemory };
  struct Case {
    const char* what;
    Kind kind;
    DWORD access;
    bool reader;        // a reader holds the pipe open and reads all
    std::size_t bytes;  // written once open
    int answer;         // 0, or the open's last error
  } cases[] = {
      {"a pipe nobody writes is refused for reading", Kind::kPipe, GENERIC_READ, false, 0, ERROR_BAD_FILE_TYPE},
      {"a pipe is refused for reading and writing", Kind::kPipe, GENERIC_READ | GENERIC_WRITE, false, 0,
       ERROR_BAD_FILE_TYPE},
      {"a link to /dev/zero is refused for reading", Kind::kLinkToZero, GENERIC_READ, false, 0, ERROR_BAD_FILE_TYPE},
      {"a socket is refused for reading", Kind::kSocket, GENERIC_READ, false, 0, ERROR_BAD_FILE_TYPE},
      {"/proc/self/mem is a regular file and opens for reading", Kind::kLinkToOwnMemory, GENERIC_READ, false, 0, 0},
      {"a pipe nobody reads fails at once for writing", Kind::kPipe, GENERIC_WRITE, false, 0,
       ERROR_PIPE_NOT_CONNECTED},
      {"a pipe with a reader gets all that is written, past what it holds", Kind::kPipe, GENERIC_WRITE, true,
       1u << 20, 0},
      {"a link to /dev/null is written in place", Kind::kLinkToNull, GENERIC_WRITE, false, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each row, so the name Kind is free again.
    platform::testing::ScopedMachineRoot root;
    const fs::path kind = platform::TempFolder() / "Kind";
    // Declared outside the switch so that the socket stays bound while the child tries it.
    std::unique_ptr<BoundSocket> socket;
    switch (c.kind) {
      case Kind::kPipe: ASSERT_EQ(::mkfifo(kind.c_str(), 0600), 0); break;
      case Kind::kLinkToZero: fs::create_symlink("/dev/zero", kind); break;
      case Kind::kLinkToNull: fs::create_symlink("/dev/null", kind); break;
      case Kind::kSocket: socket = std::make_unique<BoundSocket>(kind); break;
      // /proc/self is resolved by the process that follows the link, so the child opens its own
      // memory, not the parent's.
      case Kind::kLinkToOwnMemory: fs::create_symlink("/proc/self/mem", kind); break;
    }
    // The reader must be there before the child starts, or the child would find a pipe nobody
    // reads. O_NONBLOCK lets this open return without a writer.
    const int reader = c.reader ? ::open(kind.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    platform::testing::ChildProcess child("open_kind", {std::to_string(c.access), std::to_string(c.bytes)});
    int answer = -1;
    if (reader >= 0) {
      // The child writes 1 << 20 bytes, 1,048,576, far more than the 64 KiB a Linux pipe holds by
      // default, so it can finish only while this side keeps reading.
      EXPECT_EQ(drain_pipe(reader, child, answer), c.bytes);
      ::close(reader);
    }
    // A negative answer means that drain_pipe has not already collected the exit code. The limit
    // turns an open that waits for ever into a failure of this row.
    if (answer < 0 && !child.WaitFor(5000, answer)) ADD_FAILURE() << "the open or the write still waits after 5 s";
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(FilesAcrossProcesses, ByteRangeLocksHoldBetweenProcessesAndDieWithTheHolder) {
  platform::testing::ScopedMachineRoot root;
  put(host_file(), std::string(100, 'x'));
  // The last two arguments lock 20 bytes from offset 10, that is bytes 10 to 29.
  platform::testing::ChildProcess holder(
      "hold_file", {std::to_string(GENERIC_READ | GENERIC_WRITE), std::to_string(FILE_SHARE_READ | FILE_SHARE_WRITE), "10", "20"});
  ASSERT_TRUE(wait_for(platform::TempFolder() / "ready"));
  HANDLE mine = open_file(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  char buffer[10];
  DWORD done = 0;
  EXPECT_TRUE(ReadFile(mine, buffer, 10, &done, nullptr));  // bytes 0-9 are free
  // The first read moved the position to 10, so this one asks for bytes 10 to 19 and meets the
  // child's lock.
  EXPECT_FALSE(ReadFile(mine, buffer, 10, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  // Byte 29 is the last one locked and 30 the first one free, so these two calls test the edge
  // from both sides.
  EXPECT_FALSE(LockFile(mine, 29, 0, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(LockFile(mine, 30, 0, 5, 0));
  holder.Kill();
  holder.Wait();
  // The dead holder's whole range can be taken, right beside this handle's own lock on bytes 30 to
  // 34.
  EXPECT_TRUE(LockFile(mine, 10, 0, 20, 0));
  CloseHandle(mine);
}

}  // namespace
