// Writes that lower layers cut short or refuse: a spooler or file write that
// takes part of the data is retried for the rest, one that takes nothing twice
// fails, and a file that cannot grow fails the write instead of dropping bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "live_handles.h"
#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/resource_limits.h"
#include "printers.h"

namespace {

// A file printer whose writes take at most `take` bytes each, from a script.
class ScriptedPrinter : public pagepipe::CSplPrinter {
 public:
  explicit ScriptedPrinter(std::vector<DWORD> takes) : takes_(std::move(takes)) {}
  DWORD kind() const override { return SPLKIND_FILE; }
  BOOL Open(LPSTR, PRINTER_DEFAULTSA*) override { return TRUE; }
  BOOL Close() override { return TRUE; }
  DWORD StartDoc(DWORD, LPBYTE) override { return TRUE; }
  BOOL EndDoc() override { return TRUE; }
  BOOL Write(const void* data, DWORD length, DWORD* count) override {
    DWORD take = calls_ < takes_.size() ? takes_[calls_] : length;
    ++calls_;
    *count = std::min(take, length);
    received_.append(static_cast<const char*>(data), *count);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  std::size_t calls() const { return calls_; }
  const std::string& received() const { return received_; }

 private:
  std::vector<DWORD> takes_;
  std::size_t calls_ = 0;
  std::string received_;
};

struct ShortWriteCase {
  const char* behaviour;
  std::vector<DWORD> takes;
  BOOL result;
  DWORD written;
  DWORD error;  // checked on failure
};

class WriteFaultsTest : public ::testing::TestWithParam<ShortWriteCase> {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

TEST_P(WriteFaultsTest, ShortWritesAreRetriedAndStalledOnesFail) {
  const ShortWriteCase& c = GetParam();
  auto* printer = new ScriptedPrinter(c.takes);
  pagepipe::RememberPrinter(printer);
  const std::string data = "0123456789";
  DWORD written = 99;
  SetLastError(0);
  EXPECT_EQ(SplWritePrinter(printer, const_cast<char*>(data.data()), 10, &written), c.result);
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(printer->received(), data.substr(0, c.written));
  if (!c.result) {
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(SplClosePrinter(printer));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFaultsTest,
    ::testing::Values(ShortWriteCase{"all at once", {}, TRUE, 10, 0},
                      ShortWriteCase{"three short parts", {3, 3, 3}, TRUE, 10, 0},
                      ShortWriteCase{"one stall between parts", {4, 0, 6}, TRUE, 10, 0},
                      ShortWriteCase{"two stalls in a row", {4, 0, 0}, FALSE, 4, ERROR_WRITE_FAULT},
                      ShortWriteCase{"nothing taken at all", {0, 0}, FALSE, 0, ERROR_WRITE_FAULT}),
    [](const auto& info) {
      std::string name = info.param.behaviour;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// A child whose files cannot grow past 1000 bytes writes 1500 to a file printer.
INKHOST_CHILD_MAIN(write_past_file_limit) {
  platform::testing::LimitFileSizeOfThisProcess(1000);
  SplOpenOptions options{1, SPLKIND_FILE};
  HANDLE printer = nullptr;
  if (!SplOpenPrinter(const_cast<LPSTR>("Any"), &printer, nullptr, &options)) return 10;
  DOC_INFO_1A info{const_cast<LPSTR>("Doc"), const_cast<LPSTR>("C:\\limited.prn"), nullptr};
  if (!SplStartDocPrinter(printer, 1, reinterpret_cast<LPBYTE>(&info))) return 11;
  std::string data(1500, 'w');
  DWORD written = 0;
  BOOL ok = SplWritePrinter(printer, data.data(), static_cast<DWORD>(data.size()), &written);
  DWORD error = GetLastError();
  SplEndDocPrinter(printer);
  SplClosePrinter(printer);
  if (ok) return 20;           // reported as written although the file could not hold it
  if (written != 1000) return 21;  // the count says what reached the file
  if (error == ERROR_SUCCESS) return 22;
  return 0;
}

TEST(WriteFaults, AFileThatCannotGrowFailsTheWriteWithWhatReachedIt) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::ChildProcess child("write_past_file_limit");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(std::filesystem::file_size(platform::DriveFolder('c') / "limited.prn"), 1000u);
}

}  // namespace
