/*
 * Checks that the event log stays readable when many processes write to it and when one of them
 * stops in the middle of a record. Child processes or the test itself register a source, report
 * events through the Windows calls and deregister. The log is then read back as decoded records
 * from the current machine root. One test bypasses the reporting call and appends raw bytes to the
 * log file, to imitate an interrupted writer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Reports count events of its own source, each with two strings.
INKHOST_CHILD_MAIN(event_log_writer) {
  // Arguments are the source name and the number of events. Exit code 2 means that registering
  // failed and 3 that a report did, which the parent sees as a result other than 0.
  HANDLE source = RegisterEventSourceA(nullptr, args.at(0).c_str());
  if (!source) return 2;
  int count = std::stoi(args.at(1));
  for (int i = 0; i < count; ++i) {
    // strings holds a bare pointer into this text, so it has to stay alive until the report call
    // returns.
    std::string first = args.at(0) + " error: " + std::to_string(i);
    LPCSTR strings[] = {first.c_str(), "StartServiceCtrlDispatcher failed."};
    if (!ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, static_cast<DWORD>(i), nullptr, 2, 0, strings, nullptr)) return 3;
  }
  DeregisterEventSource(source);
  return 0;
}

TEST(EventLog, EightWritersLeaveEveryRecordWhole) {
  ScopedMachineRoot root;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < 8; ++w)
    writers.push_back(std::make_unique<ChildProcess>("event_log_writer", std::vector<std::string>{"W" + std::to_string(w), "500"}));
  // The log is read only after all writers have finished, so the total must be exactly 8 * 500 =
  // 4000.
  for (auto& writer : writers) EXPECT_EQ(writer->Wait(), 0);
  auto records = platform::ReadEventLog();
  ASSERT_EQ(records.size(), 4000u);
  // Each writer's records arrive whole and in its order.
  std::vector<DWORD> next(8, 0);
  for (const auto& record : records) {
    ASSERT_EQ(record.source.size(), 2u);
    // Sources are named W0 to W7, so the second character gives the writer's number. It is
    // range-checked before it is used as an index into next.
    int w = record.source[1] - '0';
    ASSERT_GE(w, 0);
    ASSERT_LT(w, 8);
    // Records of different writers may interleave freely, but the ids of one writer must run 0, 1,
    // 2 and so on. A lost, repeated or reordered record breaks the sequence.
    EXPECT_EQ(record.event_id, next[w]++);
    EXPECT_EQ(record.type, EVENTLOG_ERROR_TYPE);
    ASSERT_EQ(record.strings.size(), 2u);
    EXPECT_EQ(record.strings[0], record.source + " error: " + std::to_string(record.event_id));
    EXPECT_EQ(record.strings[1], "StartServiceCtrlDispatcher failed.");
  }
}

// A writer killed half-way through its record leaves a torn tail; the next writer cuts it off.
TEST(EventLog, ATornTailIsCutOffBeforeTheNextRecord) {
  ScopedMachineRoot root;
  HANDLE source = RegisterEventSourceA(nullptr, "Wardex");
  ASSERT_NE(source, nullptr);
  LPCSTR strings[] = {"first"};
  ASSERT_TRUE(ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  platform::EventRecord torn;
  torn.source = "Killed";
  torn.strings = {"never finished"};
  auto bytes = platform::EncodeEventRecord(torn);
  {
    // The block closes the stream, so the half record has reached the file before the log is read.
    std::ofstream log(platform::StateFolder() / "event_log", std::ios::binary | std::ios::app);
    log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
  }
  // Readers skip the torn tail, and the whole record before it still counts.
  EXPECT_EQ(platform::ReadEventLog().size(), 1u);
  strings[0] = "second";
  ASSERT_TRUE(ReportEventA(source, EVENTLOG_WARNING_TYPE, 0, 2, nullptr, 1, 0, strings, nullptr));
  auto records = platform::ReadEventLog();
  // Had the second record been added behind the torn bytes, it could not be told from the rest of
  // the unfinished one. Two records show that the tail was removed first.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].strings, std::vector<std::string>{"second"});
  EXPECT_TRUE(DeregisterEventSource(source));
}

TEST(EventLog, SourcesOfOtherMachinesAndBadReportsAreRefused) {
  ScopedMachineRoot root;
  EXPECT_EQ(RegisterEventSourceA("\\\\ELSEWHERE", "Wardex"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  EXPECT_EQ(RegisterEventSourceA(nullptr, ""), nullptr);
  HANDLE source = RegisterEventSourceA(nullptr, "Wardex");
  ASSERT_NE(source, nullptr);
  // Two strings are announced but no array is given. The report must fail and, as checked below,
  // leave nothing in the log.
  EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(platform::ReadEventLog().empty());
  DeregisterEventSource(source);
  // Zero strings make the null array acceptable, so the closed handle is the one thing left to
  // refuse.
  EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
