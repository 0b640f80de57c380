// The files of loaded modules and running programs are held as Windows holds
// an image: other processes may read them but not write, take or delete them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Loads the module, tells the parent, frees it when told to, and waits to be ended.
INKHOST_CHILD_MAIN(in_use_load_module) {
  // The three events are only opened here, so the parent must create them before it starts this
  // child. The module is loaded first, so that signalling in-use-loaded later means the file is
  // already in use.
  HMODULE module = LoadLibraryA(args.at(0).c_str());
  HANDLE loaded = OpenEventA(EVENT_MODIFY_STATE, FALSE, "in-use-loaded");
  HANDLE free_it = OpenEventA(SYNCHRONIZE, FALSE, "in-use-free");
  HANDLE freed = OpenEventA(EVENT_MODIFY_STATE, FALSE, "in-use-freed");
  // On an early return nothing is signalled, and the parent notices when its own 20 s wait runs
  // out.
  if (!module || !loaded || !free_it || !freed) return 2;
  SetEvent(loaded);
  if (WaitForSingleObject(free_it, 20000) != WAIT_OBJECT_0) return 3;
  FreeLibrary(module);
  SetEvent(freed);
  // Staying alive after FreeLibrary matters: the parent's next open then shows that freeing the
  // module released the file, not the end of the process.
  Sleep(INFINITE);
  return 0;
}

// What another process may do with a file: 0 or the error of each attempt.
struct Attempts {
  DWORD exclusive_open;
  DWORD shared_read;
};

// Each error is read right after its own open, before CloseHandle or another call can replace it.
// The exclusive handle has to be closed before the second open, since its share mode of 0 would
// refuse the reader.
Attempts try_file(const char* path) {
  Attempts result{};
  HANDLE exclusive = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  result.exclusive_open = exclusive == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
  HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  result.shared_read = reader == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  return result;
}

// The child asks for testmod.DLL while the checks look at testmod.so, so the test relies on the
// loader taking the one name to the other file.
TEST(FilesInUse, ALoadedModuleIsHeldUntilItsProcessFreesIt) {
  ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  const char* path = "C:\\WINDOWS\\SYSTEM\\testmod.so";
  ASSERT_EQ(try_file(path).exclusive_open, 0u) << "nobody holds it yet";
  // Auto-reset events, not signalled at first: each one carries a single step of the handshake
  // loaded, free, freed.
  HANDLE loaded = CreateEventA(nullptr, FALSE, FALSE, "in-use-loaded");
  HANDLE free_it = CreateEventA(nullptr, FALSE, FALSE, "in-use-free");
  HANDLE freed = CreateEventA(nullptr, FALSE, FALSE, "in-use-freed");
  ChildProcess holder("in_use_load_module", {"testmod.DLL"});
  ASSERT_EQ(WaitForSingleObject(loaded, 20000), WAIT_OBJECT_0);

  Attempts held = try_file(path);
  EXPECT_EQ(held.exclusive_open, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(held.shared_read, 0u);
  EXPECT_FALSE(DeleteFileA(path));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA(path, "C:\\WINDOWS\\SYSTEM\\testmod.old"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

  // Waiting for the answer keeps the next open from racing with FreeLibrary in the child.
  SetEvent(free_it);
  ASSERT_EQ(WaitForSingleObject(freed, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(try_file(path).exclusive_open, 0u);
  EXPECT_TRUE(DeleteFileA(path));
  CloseHandle(loaded);
  CloseHandle(free_it);
  CloseHandle(freed);
}

// The test binary runs as a copy of itself inside the machine root, so the delete at the end
// removes only the copy.
TEST(FilesInUse, ARunningProgramsFileIsHeldUntilItExits) {
  ScopedMachineRoot root;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  auto copy = platform::SystemFolder() / "holder.exe";
  std::filesystem::copy_file(self, copy);
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "in-use-program");
  // The words after --child are the child's name and its first argument, the event to signal. A
  // std::string is used because CreateProcessA takes a writable command line.
  std::string line = "C:\\WINDOWS\\SYSTEM\\holder.exe --child in_use_program in-use-program";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  const Attempts attempts = try_file("C:\\WINDOWS\\SYSTEM\\holder.exe");
  EXPECT_EQ(attempts.exclusive_open, ERROR_SHARING_VIOLATION);
  // Reading stays open to every process, as a setup reads the program it runs as.
  EXPECT_EQ(attempts.shared_read, 0u);
  // Unlike the reader in try_file, this one also shares writing; the running program must refuse
  // neither.
  HANDLE reader = CreateFileA("C:\\WINDOWS\\SYSTEM\\holder.exe", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\holder.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // TerminateProcess may return before the process is gone, so the delete waits for the process
  // handle.
  TerminateProcess(information.hProcess, 0);
  ASSERT_EQ(WaitForSingleObject(information.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\holder.exe"));
  CloseHandle(information.hProcess);
  CloseHandle(information.hThread);
  CloseHandle(ready);
}

// Tells the parent it runs, and waits to be ended.
INKHOST_CHILD_MAIN(in_use_program) {
  // args.at(0) is the last word of the parent's command line. Signalling this event shows that the
  // program has started from holder.exe.
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(0).c_str());
  if (!ready) return 2;
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

}  // namespace
