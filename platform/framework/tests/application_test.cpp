// Applications and threads: a library's application lives from load to
// unload, two libraries keep their own resource modules, a program gets its
// raw command line, UI threads run InitInstance on themselves and worker
// threads run their function.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "framework_fixture.h"
#include "platform/exports.h"
#include "platform/modules.h"
#include "platform/clock.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/installed_modules.h"

using framework::testing::FrameworkTest;

namespace {

std::mutex library_events_lock;
std::vector<std::string> library_events;

// Joins the two texts with a colon, so the library "first" reporting "InitInstance" is stored as
// "first:InitInstance". The tests compare these strings exactly.
void RecordLibraryEvent(LPCSTR library, LPCSTR event) {
  std::lock_guard guard(library_events_lock);
  library_events.push_back(std::string(library) + ":" + event);
}

}  // namespace

// The test libraries report their application's calls through ordinal 100.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, RecordLibraryEvent));

namespace {

class Applications : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    platform::testing::InstallBuiltModules();
    // The list is global and outlives each test, so it is emptied here; otherwise the exact
    // comparisons would see events of an earlier test.
    library_events.clear();
  }
};

using TextEntry = LPCSTR (*)();
using HandleEntry = HINSTANCE (*)();
using SetHandleEntry = void (*)(HINSTANCE);

TEST_F(Applications, ALibrarysApplicationLivesFromLoadToUnload) {
  HMODULE first = LoadLibraryA("fwfirst.dll");
  ASSERT_NE(first, nullptr) << platform::LastModuleLoadError();
  // InitInstance has already run when LoadLibraryA returns, and ExitInstance when FreeLibrary
  // returns. No wait or message pump is needed before looking at the list.
  EXPECT_EQ(library_events, std::vector<std::string>{"first:InitInstance"});
  auto app_name = platform::EntryAs<TextEntry>(GetProcAddress(first, MAKEINTRESOURCEA(4)));
  EXPECT_STREQ(app_name(), "first");
  auto instance = platform::EntryAs<HandleEntry>(GetProcAddress(first, MAKEINTRESOURCEA(3)));
  EXPECT_EQ(instance(), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(library_events, (std::vector<std::string>{"first:InitInstance", "first:ExitInstance"}));
  // Loaded again, it starts over.
  first = LoadLibraryA("fwfirst.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(FreeLibrary(first));
  // Two events from the first load and unload plus two from the second make four. A library that
  // stayed loaded after its first FreeLibrary would not report InitInstance again.
  EXPECT_EQ(library_events.size(), 4u);
}

TEST_F(Applications, TwoLibrariesInOneProcessKeepTheirOwnResourceModules) {
  HMODULE first = LoadLibraryA("fwfirst.dll");
  HMODULE second = LoadLibraryA("fwsecond.dll");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both libraries export the same ordinals: 1 gives a text, 2 the resource module in use. The
  // entries are therefore looked up per module handle, and the same call can answer differently
  // for each library.
  auto first_text = platform::EntryAs<TextEntry>(GetProcAddress(first, MAKEINTRESOURCEA(1)));
  auto second_text = platform::EntryAs<TextEntry>(GetProcAddress(second, MAKEINTRESOURCEA(1)));
  auto first_resource = platform::EntryAs<HandleEntry>(GetProcAddress(first, MAKEINTRESOURCEA(2)));
  auto second_resource = platform::EntryAs<HandleEntry>(GetProcAddress(second, MAKEINTRESOURCEA(2)));
  auto set_first = platform::EntryAs<SetHandleEntry>(GetProcAddress(first, MAKEINTRESOURCEA(5)));
  EXPECT_STREQ(first_text(), "first library");
  EXPECT_STREQ(second_text(), "second library");
  EXPECT_EQ(first_resource(), first);
  EXPECT_EQ(second_resource(), second);
  // Making the second library the first's resource module changes only the first.
  set_first(second);
  EXPECT_STREQ(first_text(), "second library");
  EXPECT_STREQ(second_text(), "second library");
  EXPECT_EQ(second_resource(), second);
  // A null handle puts the first library back on its own module, which the next check sees as its
  // own text returning.
  set_first(nullptr);
  EXPECT_STREQ(first_text(), "first library");
  // The program's own state is apart from both.
  EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
  // The test program has no application object of its own, so a non-null answer here would mean a
  // library's application had leaked into the program's state.
  EXPECT_EQ(AfxGetApp(), nullptr);
  FreeLibrary(second);
  FreeLibrary(first);
}

// Only the program name and the blanks after it are removed. In the second case the quotes around
// fwprogram and the three spaces go, while the quotes and the double space inside the argument
// stay. A name alone gives an empty string, and the unquoted space in "job 1.jnl" splits nothing.
TEST_F(Applications, AProgramGetsItsCommandLineAfterItsNameUnchanged) {
  struct Case {
    std::string command_line;
    std::string expected;
  } cases[] = {
      {"fwprogram C:\\spool\\job 1.jnl", "C:\\spool\\job 1.jnl"},
      {"\"fwprogram\"   \"quoted  twice\" x", "\"quoted  twice\" x"},
      {"fwprogram", ""},
  };
  for (const Case& c : cases) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a writable command line, so it gets a copy and the case's own text
    // stays intact for the failure messages.
    std::string line = c.command_line;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        << c.command_line;
    // The exit code and the text file are final only once the process has ended, so both are read
    // after this wait.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(exit_code, 7u) << "ExitInstance's code after InitInstance answered FALSE: " << c.command_line;
    std::ifstream written(*platform::HostPathFromWindowsPath("C:\\fwprogram.txt", false));
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), c.expected) << c.command_line;
  }
}

// A UI thread that records where its InitInstance ran and ends from it.
class CRecordingThread : public CWinThread {
  DECLARE_DYNCREATE(CRecordingThread)

 public:
  // The framework creates the thread object from its runtime class, so the test passes settings in
  // and results out through statics. They are atomic because the test's thread and the new thread
  // both use them.
  static std::atomic<DWORD> init_thread;
  static std::atomic<int> exits;
  static std::atomic<bool> keep_running;
  BOOL InitInstance() override {
    init_thread = GetCurrentThreadId();
    // The answer picks the path: FALSE ends the thread straight away, TRUE lets it go on to its
    // message loop. ExitInstance runs in both cases.
    return keep_running.load();
  }
  int ExitInstance() override {
    ++exits;
    // This value becomes the thread's exit code, which the suspended-thread test reads back with
    // GetExitCodeThread.
    return 42;
  }
};
IMPLEMENT_DYNCREATE(CRecordingThread, CWinThread)
std::atomic<DWORD> CRecordingThread::init_thread{0};
std::atomic<int> CRecordingThread::exits{0};
std::atomic<bool> CRecordingThread::keep_running{false};

TEST_F(Applications, ASuspendedUiThreadRunsInitInstanceOnItselfAndEndsOnFalse) {
  // The statics are shared with the other UI thread test, so each test sets the ones it depends on
  // before starting its thread.
  CRecordingThread::init_thread = 0;
  CRecordingThread::exits = 0;
  CRecordingThread::keep_running = false;
  // Starting suspended leaves time to clear m_bAutoDelete before the thread can run. Without that,
  // the framework could delete the object at the thread's end, and the later uses of m_hThread and
  // m_nThreadID would touch freed memory.
  CWinThread* thread = AfxBeginThread(RUNTIME_CLASS(CRecordingThread), THREAD_PRIORITY_LOWEST, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 50), WAIT_TIMEOUT) << "it waits, suspended";
  // Still zero after the 50 ms wait, so InitInstance has not run on the creating thread either;
  // the check after the resume then finds the new thread's id here.
  EXPECT_EQ(CRecordingThread::init_thread.load(), 0u);
  thread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(CRecordingThread::init_thread.load(), thread->m_nThreadID);
  EXPECT_NE(thread->m_nThreadID, GetCurrentThreadId());
  EXPECT_EQ(CRecordingThread::exits.load(), 1);
  DWORD code = 0;
  GetExitCodeThread(thread->m_hThread, &code);
  EXPECT_EQ(code, 42u);
  delete thread;  // not deleted by the framework: still ours
}

TEST_F(Applications, AUiThreadThatStartsRunsItsLoopUntilQuit) {
  CRecordingThread::exits = 0;
  CRecordingThread::keep_running = true;
  auto* thread = static_cast<CRecordingThread*>(
      AfxBeginThread(RUNTIME_CLASS(CRecordingThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  // Posting fails while the new thread has no message queue, so the loop below retries every
  // millisecond until WM_QUIT is accepted. A single post right after the resume could be lost.
  thread->ResumeThread();
  // Its queue exists once it waits for messages.
  while (!PostThreadMessageA(thread->m_nThreadID, WM_QUIT, 0, 0)) Sleep(1);
  ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(CRecordingThread::exits.load(), 1);
  delete thread;
}

UINT AddOne(LPVOID parameter) { return *static_cast<UINT*>(parameter) + 1; }

TEST_F(Applications, AWorkerThreadRunsItsFunction) {
  // The thread gets a pointer to this local, so the wait below has to come before the function
  // returns. The worker's result, 41 + 1 = 42, arrives as the thread's exit code.
  UINT value = 41;
  CWinThread* thread = AfxBeginThread(&AddOne, &value, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread->m_hThread, &code);
  EXPECT_EQ(code, 42u);
  delete thread;
}

}  // namespace
