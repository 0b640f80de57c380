// Printer change notifications as a writer that keeps a bounded lead ahead of
// the printer uses them: re-arm, read the printed count, wait on the handle
// until the count moves.
#include "spooler_fixture.h"

#include "platform/sync.h"

namespace spooler_test {
namespace {

class ChangeNotification {
 public:
  explicit ChangeNotification(HANDLE printer)
      : handle_(FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_SET_JOB, 0, nullptr)) {}
  ~ChangeNotification() {
    if (valid()) FindClosePrinterChangeNotification(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Re-arms the handle; whether it had been signalled.
  bool Rearm() {
    DWORD change = 0xFFFFFFFF;
    EXPECT_TRUE(FindNextPrinterChangeNotification(handle_, &change, nullptr, nullptr)) << GetLastError();
    EXPECT_TRUE(change == 0 || change == PRINTER_CHANGE_SET_JOB) << change;
    return change == PRINTER_CHANGE_SET_JOB;
  }
  DWORD Wait(DWORD ms) { return WaitForSingleObject(handle_, ms); }

 private:
  HANDLE handle_;
};

TEST_F(SpoolerTest, AChangeNotificationWakesAWriterEachTimeItsJobsPrintedCountMoves) {
  AddPrinter("Lead", "LPT1:");
  AddPrinter("Other", "LPT2:");
  HANDLE printer = Open("Lead");
  HANDLE other = Open("Other");
  ChangeNotification change(printer);
  ASSERT_TRUE(change.valid()) << GetLastError();
  const DWORD job = StartDoc(printer, "lead document");
  ASSERT_NE(job, 0u);
  // Nothing has moved yet: a wait runs out.
  change.Rearm();
  EXPECT_EQ(change.Wait(100), static_cast<DWORD>(WAIT_TIMEOUT));
  // A job of another printer does not wake this printer's writer.
  change.Rearm();
  const DWORD other_job = StartDoc(other, "other document");
  ASSERT_NE(other_job, 0u);
  ASSERT_TRUE(Write(other, Pattern(50000, 2)));
  ASSERT_TRUE(WaitUntil([&] { return GetJobSnapshot(other, other_job)->pages_printed == 50000; }));
  EXPECT_EQ(change.Wait(100), static_cast<DWORD>(WAIT_TIMEOUT));
  // Each write is followed by a move of the printed count, which signals the
  // handle: re-arm, read, wait, as the writer does, until all has printed.
  const std::vector<BYTE> bytes = Pattern(64 * 4096);
  DWORD printed = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 16 * 4096) {
    ASSERT_TRUE(Write(printer, std::vector<BYTE>(bytes.begin() + at, bytes.begin() + at + 16 * 4096)));
    const DWORD target = static_cast<DWORD>(at + 16 * 4096);
    for (int round = 0; round < 100; ++round) {
      change.Rearm();
      printed = GetJobSnapshot(printer, job)->pages_printed;
      if (printed >= target) break;
      ASSERT_EQ(change.Wait(5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "printed " << printed << " of " << target;
    }
    ASSERT_EQ(printed, target);
  }
  // Once the count stands still the handle stays quiet.
  change.Rearm();
  EXPECT_EQ(change.Wait(100), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(EndDocPrinter(printer));
  EXPECT_TRUE(EndDocPrinter(other));
  ClosePrinter(other);
  ClosePrinter(printer);
  EXPECT_TRUE(platform::WaitForDespooling(10000));
  EXPECT_EQ(ReadHostFile(platform::MachineRoot() / "ports" / "LPT1"), bytes);
}

TEST_F(SpoolerTest, ChangeNotificationsRefuseWhatTheyCannotReport) {
  AddPrinter("Lead", "LPT1:");
  HANDLE printer = Open("Lead");
  const struct {
    const char* what;
    HANDLE printer;
    DWORD filter;
    DWORD options;
    DWORD error;
  } cases[] = {
      {"no printer handle", reinterpret_cast<HANDLE>(0x7777), PRINTER_CHANGE_SET_JOB, 0, ERROR_INVALID_HANDLE},
      {"no job change asked for", printer, PRINTER_CHANGE_ADD_JOB, 0, ERROR_INVALID_PARAMETER},
      {"printer changes besides", printer, PRINTER_CHANGE_SET_JOB | 0x1, 0, ERROR_INVALID_PARAMETER},
      {"options", printer, PRINTER_CHANGE_SET_JOB, 1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindFirstPrinterChangeNotification(c.printer, c.filter, c.options, nullptr), INVALID_HANDLE_VALUE)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // Every job change may be asked for together.
  HANDLE change = FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_JOB, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  int reserved = 0;
  DWORD what = 0;
  EXPECT_FALSE(FindNextPrinterChangeNotification(change, &what, &reserved, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_test
