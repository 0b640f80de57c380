#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/exports.h"
#include "platform/internal/library_image.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/threads.h"

namespace {

// What the test library's entry point reported, through the program's export 100.
struct ModuleEvent {
  HINSTANCE module;
  DWORD reason;
  DWORD thread = 0;  // the thread the entry point ran on
};
std::mutex g_events_lock;  // threads of the tests report too
std::vector<ModuleEvent> g_events;
BOOL g_attach_answer = TRUE;

BOOL TestHostModuleEvent(HINSTANCE module, DWORD reason) {
  std::lock_guard guard(g_events_lock);
  g_events.push_back({module, reason, GetCurrentThreadId()});
  return reason == DLL_PROCESS_ATTACH ? g_attach_answer : TRUE;
}

int CountEvents(DWORD reason) {
  std::lock_guard guard(g_events_lock);
  return static_cast<int>(std::count_if(g_events.begin(), g_events.end(), [reason](const ModuleEvent& e) { return e.reason == reason; }));
}

}  // namespace

// The test program offers its event sink to the libraries it loads, by ordinal only.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT_ORDINAL_ONLY(100, TestHostModuleEvent));

namespace {

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    g_events.clear();
    g_attach_answer = TRUE;
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(ModulesTest, EverySpellingOfANameLoadsOneModuleWhoseDetachRunsAtTheLastFree) {
  const char* spellings[] = {"testmod.DLL", "TESTMOD.dll", "testmod", "TestMod.so",
                             "C:\\WINDOWS\\SYSTEM\\TESTMOD.DLL", "c:/windows/system/testmod.dll",
                             "c:\\Windows\\\\System\\testmod.dll"};
  std::vector<HMODULE> handles;
  for (const char* name : spellings) {
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr) << name << ": " << platform::LastModuleLoadError();
    EXPECT_EQ(module, handles.empty() ? module : handles[0]) << name;
    handles.push_back(module);
  }
  ASSERT_EQ(CountEvents(DLL_PROCESS_ATTACH), 1);
  EXPECT_EQ(g_events[0].module, handles[0]);  // the entry point gets the module's own handle
  for (std::size_t i = 0; i + 1 < handles.size(); ++i) EXPECT_TRUE(FreeLibrary(handles[i]));
  EXPECT_EQ(CountEvents(DLL_PROCESS_DETACH), 0);
  EXPECT_EQ(GetModuleHandleA("TESTMOD"), handles[0]);
  EXPECT_EQ(GetModuleHandleA("C:\\windows\\system\\testmod.so"), handles[0]);

  EXPECT_TRUE(FreeLibrary(handles.back()));
  EXPECT_EQ(CountEvents(DLL_PROCESS_DETACH), 1);
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(handles[0]));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // Loaded again, it is attached again.
  HMODULE again = LoadLibraryA("testmod.dll");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CountEvents(DLL_PROCESS_ATTACH), 2);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(CountEvents(DLL_PROCESS_DETACH), 2);
}

// A library without thread data stays mapped between loads (renewed rather
// than loaded afresh), whichever linker laid out its writable data.
TEST_F(ModulesTest, ALibraryLoadedAgainStartsFromTheStateOfAFreshLoad) {
  constexpr DWORD kStaticDestroyed = 0x100;
  std::vector<std::uintptr_t> mapped;
  for (int round = 0; round < 3; ++round) {
    HMODULE module = LoadLibraryA("testmod.dll");
    ASSERT_NE(module, nullptr) << platform::LastModuleLoadError();
    if (round == 0) mapped = platform::internal::LoadedObjectAddresses();
    auto change = platform::EntryAs<int (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(20)));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change(), 41 * 10000 + 1 * 1000 + 6 * 10 + 1) << "round " << round;
    EXPECT_EQ(change(), 42 * 10000 + 2 * 1000 + 7 * 10 + 2) << "round " << round;
    EXPECT_EQ(CountEvents(kStaticDestroyed), round);
    EXPECT_TRUE(FreeLibrary(module));
    // Its static objects are destroyed as it is freed, after its detach.
    EXPECT_EQ(CountEvents(kStaticDestroyed), round + 1);
    EXPECT_EQ(g_events.back().reason, kStaticDestroyed);
    EXPECT_EQ(platform::internal::LoadedObjectAddresses(), mapped) << "round " << round;
  }
  EXPECT_EQ(CountEvents(DLL_PROCESS_ATTACH), 3);
  EXPECT_EQ(CountEvents(DLL_PROCESS_DETACH), 3);
}

}  // namespace

// Loads a library that this thread's data of it pins, has it hold another
// library, frees it and ends: the other library is freed at exit as the
// first one's static object is destroyed, and is unloaded for real (its
// thread data makes it one that is never kept mapped).
INKHOST_CHILD_MAIN(pinned_library_freed) {
  HMODULE pinned = LoadLibraryA("testpin.dll");
  if (pinned == nullptr) return 100;
  auto use_thread_data = platform::EntryAs<int (*)()>(GetProcAddress(pinned, MAKEINTRESOURCEA(1)));
  auto hold_library = platform::EntryAs<BOOL (*)(LPCSTR)>(GetProcAddress(pinned, MAKEINTRESOURCEA(2)));
  if (!use_thread_data || !hold_library || use_thread_data() != 1 || !hold_library("testpin2.dll")) return 101;
  return FreeLibrary(pinned) ? 0 : 102;
}

namespace {

// A library the host loader keeps mapped past its last FreeLibrary (a living
// thread's data of it waits for its destructor) stays until the process ends:
// another library's unload never takes it away from under its own code.
TEST_F(ModulesTest, ALibraryItsThreadDataKeepsPastItsLastFreeEndsWithTheProcess) {
  platform::testing::ChildProcess child("pinned_library_freed", {});
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ModulesTest, NamesWithSeparatorsOrDotsAreRefusedAndMissingModulesReported) {
  namespace fs = std::filesystem;
  // A module outside the system folder, reachable only by its full path.
  fs::copy_file(platform::testing::TestModuleBuildFolder() / "testmod.so", platform::WindowsFolder() / "outside.so");
  std::string host_path = (platform::SystemFolder() / "testmod.so").string();
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"..\\outside.dll", ERROR_INVALID_PARAMETER},
      {"system\\testmod.dll", ERROR_INVALID_PARAMETER},
      {"./testmod.dll", ERROR_INVALID_PARAMETER},
      {"C:\\WINDOWS\\SYSTEM\\..\\outside.dll", ERROR_INVALID_PARAMETER},
      {"C:\\WINDOWS\\.\\SYSTEM\\testmod.dll", ERROR_INVALID_PARAMETER},
      {"\\\\server\\share\\testmod.dll", ERROR_INVALID_PARAMETER},
      {"\\WINDOWS\\SYSTEM\\testmod.dll", ERROR_INVALID_PARAMETER},
      {host_path.c_str(), ERROR_INVALID_PARAMETER},
      {"C:testmod.dll", ERROR_INVALID_PARAMETER},
      {"", ERROR_INVALID_PARAMETER},
      {nullptr, ERROR_INVALID_PARAMETER},
      {"outside.dll", ERROR_MOD_NOT_FOUND},
      {"missing.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\WINDOWS\\missing.dll", ERROR_MOD_NOT_FOUND},
      {"C:\\WINDOWS\\SYSTEM", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.name), nullptr) << (c.name ? c.name : "(null)");
    EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
  }
  EXPECT_EQ(LoadLibraryExA("testmod.dll", nullptr, 0x8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HMODULE outside = LoadLibraryA("C:\\WINDOWS\\OUTSIDE.DLL");
  ASSERT_NE(outside, nullptr) << platform::LastModuleLoadError();
  char name[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(outside, name, sizeof name), std::strlen("C:\\WINDOWS\\OUTSIDE.DLL"));
  EXPECT_STREQ(name, "C:\\WINDOWS\\OUTSIDE.DLL");
  EXPECT_TRUE(FreeLibrary(outside));
}

TEST_F(ModulesTest, EntriesAreFoundByNameOrOrdinalAsTheTableOffersThem) {
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr) << platform::LastModuleLoadError();
  struct Case {
    LPCSTR name;
    const char* label;
    int result;  // of calling the entry without arguments or with (2, 3); 0: not found
  } cases[] = {
      {MAKEINTRESOURCEA(1), "ordinal 1", 5},
      {"TestAdd", "TestAdd", 5},
      {MAKEINTRESOURCEA(7), "ordinal 7 (no name)", 77},
      {"TestSecret", "the name of an ordinal-only entry", 0},
      {"TestNamedOnly", "an entry without ordinal", 5},
      {MAKEINTRESOURCEA(0), "ordinal 0", 0},
      {MAKEINTRESOURCEA(2), "an ordinal not in the table", 0},
      {"testadd", "a name in the wrong case", 0},
      {"InkhostExportTable", "the table's own symbol", 0},
      {"ModuleMain", "a hidden function", 0},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    FARPROC entry = GetProcAddress(module, c.name);
    if (c.result == 0) {
      EXPECT_EQ(entry, nullptr) << c.label;
      EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.label;
    } else if (c.result == 77) {
      ASSERT_NE(entry, nullptr) << c.label;
      EXPECT_EQ(platform::EntryAs<int (*)()>(entry)(), 77) << c.label;
    } else {
      ASSERT_NE(entry, nullptr) << c.label;
      int value = std::strcmp(c.label, "an entry without ordinal") == 0 ? platform::EntryAs<int (*)()>(entry)()
                                                                         : platform::EntryAs<int (*)(int, int)>(entry)(2, 3);
      EXPECT_EQ(value, c.result) << c.label;
    }
  }
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetProcAddress(module, "TestAdd"), nullptr);  // freed
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, TheProgramsOwnExportIsFoundByOrdinalFromALibrary) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(program, MAKEINTRESOURCEA(100))),
            reinterpret_cast<void*>(&TestHostModuleEvent));
  EXPECT_EQ(GetProcAddress(program, "TestHostModuleEvent"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, MAKEINTRESOURCEA(100)), GetProcAddress(program, MAKEINTRESOURCEA(100)));
  EXPECT_TRUE(FreeLibrary(program));  // the program is never unloaded
  EXPECT_EQ(GetModuleHandleA(nullptr), program);

  // The library's entry point reached the program's export through GetModuleHandle(NULL).
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].module, module);
  EXPECT_EQ(g_events[0].reason, DLL_PROCESS_ATTACH);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, AFailedAttachFailsTheLoadAfterRunningDetach) {
  g_attach_answer = FALSE;
  EXPECT_EQ(LoadLibraryA("testmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].reason, DLL_PROCESS_ATTACH);
  EXPECT_EQ(g_events[1].reason, DLL_PROCESS_DETACH);
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);

  g_attach_answer = TRUE;
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, ThreadAttachAndDetachReachLoadedLibrariesOnTheirThread) {
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr);
  std::thread worker([] {
    platform::NotifyModulesOfThreadStart();
    platform::NotifyModulesOfThreadExit();
  });
  worker.join();
  EXPECT_EQ(CountEvents(DLL_THREAD_ATTACH), 1);
  EXPECT_EQ(CountEvents(DLL_THREAD_DETACH), 1);
  EXPECT_TRUE(FreeLibrary(module));
  platform::NotifyModulesOfThreadStart();  // nothing loaded any more
  EXPECT_EQ(CountEvents(DLL_THREAD_ATTACH), 1);
}

// What a test thread's start routine reports among the module events.
constexpr DWORD kThreadRan = 100;
struct ThreadPlan {
  HANDLE go = nullptr;  // waited on before running, when set
  bool exit_thread = false;
  HANDLE started = nullptr;  // set as the start routine begins, when given
};
DWORD WINAPI ReportingThread(LPVOID parameter) {
  auto* plan = static_cast<ThreadPlan*>(parameter);
  if (plan->started) SetEvent(plan->started);
  if (plan->go) WaitForSingleObject(plan->go, 30000);
  TestHostModuleEvent(nullptr, kThreadRan);
  if (plan->exit_thread) ExitThread(9);
  return 0;
}

TEST_F(ModulesTest, ThreadsMadeByCreateThreadAttachBeforeTheyRunAndDetachAsTheyEnd) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE early_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ThreadPlan early{go, false, early_started};
  DWORD early_id = 0;
  HANDLE early_thread = CreateThread(nullptr, 0, ReportingThread, &early, 0, &early_id);
  ASSERT_NE(early_thread, nullptr);
  // The early thread is inside its start routine before the library loads.
  ASSERT_EQ(WaitForSingleObject(early_started, 30000), WAIT_OBJECT_0);
  CloseHandle(early_started);
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr) << platform::LastModuleLoadError();

  struct Case {
    const char* label;
    DWORD flags;
    ThreadPlan plan;
    std::vector<DWORD> expected;  // the reasons its thread reported, in order
  };
  std::vector<Case> cases = {
      {"returns", 0, {}, {DLL_THREAD_ATTACH, kThreadRan, DLL_THREAD_DETACH}},
      {"ends by ExitThread", 0, {nullptr, true}, {DLL_THREAD_ATTACH, kThreadRan, DLL_THREAD_DETACH}},
      {"created suspended", CREATE_SUSPENDED, {}, {DLL_THREAD_ATTACH, kThreadRan, DLL_THREAD_DETACH}},
      {"running since before the load", 0, {}, {kThreadRan, DLL_THREAD_DETACH}},
  };
  for (Case& c : cases) {
    g_events.clear();
    DWORD id = early_id;
    HANDLE thread = early_thread;
    if (c.expected.front() == kThreadRan) {
      SetEvent(go);
    } else {
      thread = CreateThread(nullptr, 0, ReportingThread, &c.plan, c.flags, &id);
      ASSERT_NE(thread, nullptr) << c.label;
      if (c.flags & CREATE_SUSPENDED) {
        Sleep(20);
        EXPECT_EQ(CountEvents(DLL_THREAD_ATTACH), 0) << c.label << ": attached before it was resumed";
        EXPECT_EQ(ResumeThread(thread), 1u);
      }
    }
    ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0) << c.label;
    CloseHandle(thread);
    std::vector<DWORD> reasons;
    for (const ModuleEvent& e : g_events) {
      if (e.reason != kThreadRan) {
        EXPECT_EQ(e.module, module) << c.label;
      }
      EXPECT_EQ(e.thread, id) << c.label << ": an entry point ran on another thread";
      reasons.push_back(e.reason);
    }
    EXPECT_EQ(reasons, c.expected) << c.label;
  }

  // Once the library is freed, threads tell it nothing.
  g_events.clear();
  EXPECT_TRUE(FreeLibrary(module));
  ThreadPlan plain;
  HANDLE after = CreateThread(nullptr, 0, ReportingThread, &plain, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(after, 30000), WAIT_OBJECT_0);
  CloseHandle(after);
  CloseHandle(go);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].reason, static_cast<DWORD>(DLL_PROCESS_DETACH));
  EXPECT_EQ(g_events[1].reason, kThreadRan);
}

TEST_F(ModulesTest, ModuleFileNamesAreWindowsPathsCutAsWindowsCutsThem) {
  HMODULE module = LoadLibraryA("testmod.DLL");
  ASSERT_NE(module, nullptr);
  const std::string full = "C:\\WINDOWS\\SYSTEM\\testmod.DLL";
  const DWORD length = static_cast<DWORD>(full.size());
  struct Case {
    DWORD size;
    DWORD result;
    std::string text;
    DWORD error;  // 0: the last error is left alone
  } cases[] = {
      {MAX_PATH, length, full, 0},
      {length + 1, length, full, 0},
      {length, length, full.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
      {5, 5, "C:\\W", ERROR_INSUFFICIENT_BUFFER},
      {1, 1, "", ERROR_INSUFFICIENT_BUFFER},
      {0, 0, "untouched", ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    char buffer[MAX_PATH + 8];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "untouched");
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(module, buffer, c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buffer), c.text) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
  }
  char program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
  EXPECT_STREQ(program, "C:\\WINDOWS\\SYSTEM\\platform_test.EXE");
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleFileNameA(module, program, sizeof program), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, ADataFileGivesResourcesWithoutRunningCode) {
  HMODULE data = LoadLibraryExA("testmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << platform::LastModuleLoadError();
  EXPECT_TRUE(g_events.empty());
  char text[64];
  EXPECT_EQ(LoadStringA(data, 42, text, sizeof text), 16);
  EXPECT_STREQ(text, "from the library");
  EXPECT_EQ(GetProcAddress(data, "TestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);  // a data file is no loaded library

  // Loaded as code it is another module; a data-file request then shares it.
  HMODULE code = LoadLibraryA("testmod.dll");
  ASSERT_NE(code, nullptr);
  EXPECT_NE(code, data);
  EXPECT_EQ(LoadLibraryExA("TESTMOD.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE), code);
  EXPECT_EQ(LoadStringA(code, 42, text, sizeof text), 16);
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_TRUE(FreeLibrary(code));
  EXPECT_EQ(CountEvents(DLL_PROCESS_DETACH), 0);
  EXPECT_TRUE(FreeLibrary(code));
  EXPECT_EQ(CountEvents(DLL_PROCESS_ATTACH), 1);
  EXPECT_EQ(CountEvents(DLL_PROCESS_DETACH), 1);
}

// The name as written is picked before its other spellings even when it is a
// link to nothing, also once the folder's listing is kept: the link fails
// the load, another spelling is found only when asked for.
TEST_F(ModulesTest, ALinkToNothingUnderTheNameAsWrittenHidesItsOtherSpellings) {
  namespace fs = std::filesystem;
  const fs::path system = platform::SystemFolder();
  fs::copy_file(platform::testing::TestModuleBuildFolder() / "testmod.so", system / "SPARE.DLL");
  fs::create_symlink(system / "missing.so", system / "Spare.DLL");
  fs::last_write_time(system, fs::file_time_type::clock::now() - std::chrono::hours(1));
  for (int round = 0; round < 2; ++round) {  // the second with the folder's listing kept
    SCOPED_TRACE(round);
    EXPECT_EQ(LoadLibraryA("elsewhere.DLL"), nullptr);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("Spare.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE spare = LoadLibraryA("spare.dll");
    ASSERT_NE(spare, nullptr) << platform::LastModuleLoadError();
    EXPECT_TRUE(FreeLibrary(spare));
  }
}

// Copies a file as another process would: the source and the destination host paths.
INKHOST_CHILD_MAIN(copy_module_file) {
  std::error_code ec;
  std::filesystem::copy_file(args.at(0), args.at(1), ec);
  return ec ? 1 : 0;
}

// A ".DLL" name installed only as ".so" is looked up through the system
// folder's kept listing while the folder stays unchanged; a file made since
// under another spelling of the name, by this process or another, is found
// at once, as a look-up without any kept listing finds it.
TEST_F(ModulesTest, ALibraryMadeSinceTheFolderWasListedIsFoundAtOnce) {
  namespace fs = std::filesystem;
  const fs::path system = platform::SystemFolder();
  const fs::path resources = platform::testing::TestModuleBuildFolder() / "testres.so";
  fs::copy_file(platform::testing::TestModuleBuildFolder() / "testmod.so", system / "late.so");
  for (const bool by_child : {false, true}) {
    SCOPED_TRACE(by_child ? "made by a child process" : "made by this process");
    fs::remove(system / "LATE.DLL");
    fs::last_write_time(system, fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (int round = 0; round < 2; ++round) {  // the second with the folder's listing kept
      HMODULE code = LoadLibraryA("late.DLL");
      ASSERT_NE(code, nullptr) << platform::LastModuleLoadError();
      EXPECT_NE(GetProcAddress(code, "TestAdd"), nullptr);
      EXPECT_TRUE(FreeLibrary(code));
    }
    if (by_child) {
      platform::testing::ChildProcess child("copy_module_file", {resources.string(), (system / "LATE.DLL").string()});
      ASSERT_EQ(child.Wait(), 0);
    } else {
      fs::copy_file(resources, system / "LATE.DLL");
    }
    HMODULE made = LoadLibraryA("late.DLL");
    ASSERT_NE(made, nullptr) << platform::LastModuleLoadError();
    EXPECT_EQ(GetProcAddress(made, "TestAdd"), nullptr);  // the resource library, not late.so
    EXPECT_TRUE(FreeLibrary(made));
  }
}

TEST_F(ModulesTest, FilesThatAreNoModulesAreRefused) {
  namespace fs = std::filesystem;
  std::ofstream(platform::SystemFolder() / "garbage.dll") << "MZ this is not a module";
  std::vector<char> head(200);
  std::ifstream(platform::testing::TestModuleBuildFolder() / "testres.so", std::ios::binary).read(head.data(), head.size());
  std::ofstream(platform::SystemFolder() / "cut.dll", std::ios::binary).write(head.data(), head.size());
  for (const char* name : {"garbage.dll", "cut.dll"}) {
    for (DWORD flags : {DWORD{0}, LOAD_LIBRARY_AS_DATAFILE}) {
      SetLastError(0);
      EXPECT_EQ(LoadLibraryExA(name, nullptr, flags), nullptr) << name << " " << flags;
      EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << name << " " << flags;
    }
  }
}

TEST_F(ModulesTest, InstallingLinksSharedObjectsAndProgramsAndReplacesOlderLinks) {
  namespace fs = std::filesystem;
  fs::path build = root_.path() / "build";
  fs::create_directories(build);
  for (const char* name : {"alpha.so", "program", "notes.txt", "plain"}) std::ofstream(build / name) << name;
  fs::permissions(build / "program", fs::perms::owner_exec, fs::perm_options::add);
  std::string error;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(platform::LinkModulesIntoSystemFolder(build, error), 2) << error;
    EXPECT_TRUE(fs::is_symlink(platform::SystemFolder() / "alpha.so"));
    EXPECT_TRUE(fs::is_symlink(platform::SystemFolder() / "program"));
    EXPECT_FALSE(fs::exists(platform::SystemFolder() / "notes.txt"));
    EXPECT_FALSE(fs::exists(platform::SystemFolder() / "plain"));
  }
  EXPECT_EQ(fs::read_symlink(platform::SystemFolder() / "alpha.so"), fs::absolute(build / "alpha.so"));
  EXPECT_EQ(platform::LinkModulesIntoSystemFolder(root_.path() / "absent", error), -1);
  EXPECT_NE(error.find("is not a folder"), std::string::npos);
}

// Installing the build's modules (machine install-modules, the demo) copies
// the whole modules folder into a machine: modules built only for tests live
// in the test-modules folder instead.
TEST_F(ModulesTest, ModulesBuiltOnlyForTestsLiveInTheTestModulesFolder) {
  for (const char* name : {"uiwinmod.so",         // a library that makes windows, for the window system's tests
                           "pexdata_no2.so",      // the photo data library without its pattern 2
                           "pexdata_short2.so"})  // the same with pattern 2 cut short
    EXPECT_TRUE(std::filesystem::exists(platform::testing::TestModuleBuildFolder() / name)) << name;
}

TEST_F(ModulesTest, ALibrarysLinkedModulesAreAttachedFirstAndHeldUntilItIsFreed) {
  HMODULE dependent = LoadLibraryA("testdep.dll");
  ASSERT_NE(dependent, nullptr) << platform::LastModuleLoadError();
  HMODULE linked = GetModuleHandleA("testmod.dll");
  ASSERT_NE(linked, nullptr);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].module, linked);
  EXPECT_EQ(g_events[0].reason, DLL_PROCESS_ATTACH);
  EXPECT_EQ(g_events[1].module, dependent);
  EXPECT_EQ(g_events[1].reason, DLL_PROCESS_ATTACH);
  EXPECT_EQ(platform::EntryAs<int (*)()>(GetProcAddress(dependent, "TestLinkedValue"))(), 11);

  EXPECT_EQ(LoadLibraryA("TESTMOD.DLL"), linked);  // the same module, not attached again
  EXPECT_TRUE(FreeLibrary(dependent));
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[2].module, dependent);
  EXPECT_EQ(g_events[2].reason, DLL_PROCESS_DETACH);
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), linked);
  EXPECT_TRUE(FreeLibrary(linked));
  ASSERT_EQ(g_events.size(), 4u);
  EXPECT_EQ(g_events[3].module, linked);
  EXPECT_EQ(g_events[3].reason, DLL_PROCESS_DETACH);

  // Loaded again, the library attaches its linked module first again and frees it with itself.
  g_events.clear();
  dependent = LoadLibraryA("testdep.dll");
  ASSERT_NE(dependent, nullptr) << platform::LastModuleLoadError();
  linked = GetModuleHandleA("testmod.dll");
  ASSERT_NE(linked, nullptr);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].module, linked);
  EXPECT_EQ(g_events[1].module, dependent);
  EXPECT_EQ(platform::EntryAs<int (*)()>(GetProcAddress(dependent, "TestLinkedValue"))(), 11);
  EXPECT_TRUE(FreeLibrary(dependent));
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);

  // A linked module whose attach fails fails the load, and nothing stays loaded.
  g_events.clear();
  g_attach_answer = FALSE;
  EXPECT_EQ(LoadLibraryA("testdep.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(g_events.size(), 2u);  // the linked module's attach and detach; the library's entry never ran
  EXPECT_EQ(GetModuleHandleA("testmod.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("testdep.dll"), nullptr);
}

}  // namespace
