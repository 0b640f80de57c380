/*
 * Exercises the output side of a replay: job commands, document info, spool writes, module loading
 * and progress reports. Most tests run a table of cases against a fresh object, so no state
 * carries over from one case to the next. Spool data goes through the replay callback into a
 * SpoolerOutput and on to a fake transport that can shorten or refuse writes. Failures are checked
 * through exception types and, in several tests, through the thread's last status, which is
 * cleared first so that an old value cannot pass for a new one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "bindings/lazy_module.h"
#include "bindings/spm_progress.h"
#include "job/job_control.h"
#include "output/doc_info.h"
#include "output/printer_output.h"
#include "output/spool_out_callback.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"
#include "tests/host_exports.h"

namespace replaycore {
namespace {

using namespace ReplayException;

// In these cases 3 pauses, 4 resumes, 1 cancels and 0 resets. Cancelling sticks: neither a resume
// nor a pause leaves that state, but a reset does.
TEST(JobControlTest, CommandsFollowTheStateTable) {
  struct Case {
    const char* name;
    std::vector<int> commands;
    int state;
  } cases[] = {
      {"pause", {3}, JobControl::kPaused},
      {"pause then resume", {3, 4}, JobControl::kRunning},
      {"cancel then resume stays cancelled", {1, 4}, JobControl::kCancelled},
      {"pause while cancelled changes nothing", {1, 3}, JobControl::kCancelled},
      {"cancel then reset runs", {1, 0}, JobControl::kRunning},
      {"pause then cancel", {3, 1}, JobControl::kCancelled},
  };
  for (const auto& c : cases) {
    JobControl control;
    for (int command : c.commands) control.Set(command);
    EXPECT_EQ(control.state(), c.state) << c.name;
  }
}

TEST(JobControlTest, RestartAndUnknownCommandsAreRefusedWithTheStateKept) {
  for (int command : {2, 5, -1}) {
    JobControl control;
    // Pausing first makes the check meaningful: a refused command that fell back to running would
    // show as a changed state.
    control.Set(3);
    SetLastStatus(0);
    EXPECT_THROW(control.Set(command), OutOfRange) << command;
    EXPECT_EQ(GetLastStatus(), 404);
    EXPECT_EQ(control.state(), JobControl::kPaused);
  }
}

TEST(JobControlTest, CancelWakesAPausedWaiter) {
  JobControl control;
  control.Set(3);
  // The value -1 stays until Wait returns, so it shows that the waiter is still blocked.
  int seen = -1;
  std::thread waiter([&] { seen = control.Wait(); });
  // The pause gives the thread time to enter Wait. If it is slower than that the test still holds,
  // because cancellation lasts and a late Wait sees it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen, -1);
  control.Set(1);
  // The join comes before the final read of seen, so the waiter's write is complete and visible.
  waiter.join();
  EXPECT_EQ(seen, JobControl::kCancelled);
}

// A datatype is matched exactly, case and length included. When it is not accepted, the block's
// flags are dropped too: "raw" with 0x10001 ends up with no datatype and the default flags 7. The
// document name is still taken from the block, even at 16 bytes.
TEST(DocInfoTest, OnlyRawAndEmfDatatypesPassAndShortBlocksAreRefused) {
  struct Case {
    const char* name;
    DWORD size;
    const char* datatype;
    const char* expected_datatype;
    DWORD expected_flags;
  } cases[] = {
      {"RAW passes with its flags", 20, "RAW", "RAW", 0x10001},
      {"EMF passes", 18, "EMF", "EMF", 0x10001},
      {"lower case is not passed", 20, "raw", nullptr, 7},
      {"a longer name is not passed", 20, "RAWX", nullptr, 7},
      {"no datatype", 20, nullptr, nullptr, 7},
      {"a block below 18 bytes takes the defaults", 16, "RAW", nullptr, 7},
  };
  for (const auto& c : cases) {
    DocInfo info;
    DocInfoBlock block{c.size, "doc", nullptr, c.datatype, 0x10001};
    info.Fill(block, "default", "out.prn", nullptr, 7);
    EXPECT_STREQ(info.document_name(), "doc") << c.name;
    EXPECT_STREQ(info.output_file(), "out.prn") << c.name;
    if (c.expected_datatype) EXPECT_STREQ(info.datatype(), c.expected_datatype) << c.name;
    else EXPECT_EQ(info.datatype(), nullptr) << c.name;
    EXPECT_EQ(info.flags(), c.expected_flags) << c.name;
  }
  DocInfo info;
  // At 9 bytes the block is refused outright, rather than filled in from defaults as at 16.
  DocInfoBlock small{9, "doc", nullptr, nullptr, 0};
  EXPECT_THROW(info.Fill(small, nullptr, nullptr, nullptr, 0), InvalidArg);
}

// A spool transport that takes at most `chunk` bytes a call and can fail.
class FakeTransport : public SpoolTransport {
 public:
  BOOL OpenPrinter(LPSTR, HANDLE* handle, SplOpenOptions*) override {
    *handle = reinterpret_cast<HANDLE>(1);
    return TRUE;
  }
  DWORD StartDocPrinter(HANDLE, DWORD, LPBYTE) override { return 1; }
  BOOL WritePrinter(HANDLE, LPVOID data, DWORD count, LPDWORD written) override {
    ++calls;
    // The limit is compared with the bytes already taken, before this write. With fail_after 3 and
    // chunk 3 the first call succeeds and the second fails. A negative limit turns failures off.
    if (fail_after >= 0 && static_cast<int>(bytes.size()) >= fail_after) return FALSE;
    // A chunk of 0 makes the call succeed with nothing written, which is how the case without
    // progress is produced.
    DWORD n = std::min(count, chunk);
    auto p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + n);
    *written = n;
    return TRUE;
  }
  BOOL EndDocPrinter(HANDLE) override { return end_ok; }
  BOOL ClosePrinter(HANDLE) override { return TRUE; }

  std::vector<BYTE> bytes;
  DWORD chunk = 3;
  int fail_after = -1;
  int calls = 0;
  BOOL end_ok = TRUE;
};

TEST(SpoolerOutputTest, ShortWritesRepeatUntilEveryByteIsWritten) {
  FakeTransport transport;
  SpoolerOutput output(nullptr, transport);
  const char text[] = "0123456789";
  // The cast gives the address of the Output base, which need not equal that of the SpoolerOutput
  // itself.
  EXPECT_EQ(ReplaySpoolOutCallback(static_cast<Output*>(&output), text, 10), 1);
  EXPECT_EQ(std::string(transport.bytes.begin(), transport.bytes.end()), "0123456789");
  // Ten bytes at three a call take 3 + 3 + 3 + 1, so four calls.
  EXPECT_EQ(transport.calls, 4);
  EXPECT_EQ(output.BytesThisPage(), 10u);
}

// The callback reports failure as a 0 result with the thread status set, not by an exception. Null
// data is refused before the count is looked at, so it fails even for zero bytes. A write that
// succeeds with nothing written must count as a failure, because repeating it would never end.
TEST(SpoolerOutputTest, WritesOfNothingNullDataAndFailuresAnswerAsTheCallbackMust) {
  struct Case {
    const char* name;
    const void* data;
    DWORD count;
    DWORD chunk;
    int fail_after;
    int result;
    int status;
    int calls;
  } cases[] = {
      {"zero bytes call nothing", "x", 0, 3, -1, 1, 0, 0},
      {"null data fails even for zero bytes", nullptr, 0, 3, -1, 0, 5, 0},
      {"a failed write fails", "abcdef", 6, 3, 3, 0, 404, 2},
      {"a write that makes no progress fails", "abcdef", 6, 0, -1, 0, 404, 1},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.chunk = c.chunk;
    transport.fail_after = c.fail_after;
    SpoolerOutput output(nullptr, transport);
    SetLastStatus(0);
    EXPECT_EQ(ReplaySpoolOutCallback(static_cast<Output*>(&output), c.data, c.count), c.result) << c.name;
    EXPECT_EQ(GetLastStatus(), c.status) << c.name;
    EXPECT_EQ(transport.calls, c.calls) << c.name;
  }
}

// Separators, a drive colon, "..", an empty name and null are refused, while a single dot inside a
// name is allowed.
TEST(ModuleNameTest, CatalogueNamesThatCouldLeaveTheSystemFolderAreRefused) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"CMDGEN", true},   {"propkit", true}, {"A.B", true},     {"..\\CMDGEN", false}, {"sub\\CMDGEN", false},
      {"sub/CMDGEN", false}, {"C:CMDGEN", false}, {"..", false}, {"", false},          {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainModuleName(c.name, 20), c.plain) << (c.name ? c.name : "null");
  // The name has 236 characters and is refused; one fewer passes. 20 + 235 + 4 = 259 leaves one
  // place for the terminator in a path of 260.
  const std::string long_name(260 - 20 - 4, 'A');
  EXPECT_FALSE(IsPlainModuleName(long_name.c_str(), 20));
  EXPECT_TRUE(IsPlainModuleName(long_name.substr(1).c_str(), 20));
}

// A library of the system folder named directly, for the loading rules.
class NamedModule : public LazyModule {
 public:
  NamedModule(const char* name, std::vector<WORD> ordinals) : name_(name), ordinals_(std::move(ordinals)) {}
  const char* Name() override { return name_; }
  // The returned pointer refers to this object's own vector, so it is valid only while the module
  // object lives.
  const WORD* Ordinals(WORD* count) override {
    *count = static_cast<WORD>(ordinals_.size());
    return ordinals_.data();
  }

 private:
  const char* name_;
  std::vector<WORD> ordinals_;
};

class LazyModuleTest : public ::testing::Test {
 protected:
  // root_ is a member, so the machine root is already in place when the modules are installed into
  // the test's environment.
  void SetUp() override { platform::testing::InstallBuiltModules(); }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(LazyModuleTest, LoadsOnFirstUseAndRefusesALibraryLackingAnOrdinal) {
  NamedModule generator("CMDGEN", {10, 11, 12, 14, 15, 16});
  EXPECT_FALSE(generator.loaded());
  // Proc takes an index into the ordinal list, not an ordinal: index 2 here is ordinal 12.
  EXPECT_NE(generator.Proc(2), nullptr);
  EXPECT_TRUE(generator.loaded());

  NamedModule lacking("CMDGEN", {10, 11, 99});
  SetLastStatus(0);
  // Ordinal 10 at index 0 was found in the same library above, but the missing 99 refuses the
  // whole list.
  EXPECT_THROW(lacking.Proc(0), InvalidPtr);
  EXPECT_EQ(GetLastStatus(), 404);
  EXPECT_FALSE(lacking.loaded());
  // Refused as a whole each time, never half bound.
  EXPECT_THROW(lacking.Proc(0), InvalidPtr);

  NamedModule missing("NOSUCH", {1});
  EXPECT_THROW(missing.Proc(0), InvalidHandle);
  // A name with a path in it fails in the same way as a library that does not exist.
  NamedModule escaping("..\\SYSTEM\\CMDGEN", {10});
  EXPECT_THROW(escaping.Proc(0), InvalidHandle);
  EXPECT_FALSE(escaping.loaded());
}

TEST(SpmProgressTest, ReportsReachTheHostAndAZeroAnswerIsAnError) {
  // A null name gives the module of the running program, so the progress function is looked up
  // among the test program's own exports.
  HMODULE host = GetModuleHandleA(nullptr);
  SpmProgress progress(host, reinterpret_cast<void*>(0x1234));
  auto& seen = testing::Progress();
  {
    std::lock_guard lock(seen.lock);
    seen.reports.clear();
    seen.answer = 1;
  }
  ProgressPair copy{1, 3}, band{4, 28};
  progress.Report(&copy, &band, 500);
  ASSERT_EQ(seen.reports.size(), 1u);
  EXPECT_EQ(seen.reports[0].context, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(seen.reports[0].copy.index, 1u);
  EXPECT_EQ(seen.reports[0].band.count, 28u);
  EXPECT_EQ(seen.reports[0].bytes, 500u);
  seen.answer = 0;
  EXPECT_THROW(progress.Report(&copy, &band, 0), SpmError);
  // The recorder is shared by the whole program, so the accepting answer is put back for whoever
  // reports next.
  seen.answer = 1;
}

}  // namespace
}  // namespace replaycore
