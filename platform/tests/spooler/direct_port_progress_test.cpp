// A direct document's port is seen to move while WritePrinter waits on it: a
// pipe takes more only once its reader emptied a whole page, so the bytes it
// took stand still while its unread bytes fall.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/spooler/internal/port_backlog.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

class DirectPortProgressTest : public SpoolerTest {};

// Reads up to count bytes that are there now.
std::size_t ReadNow(int fd, std::size_t count) {
  std::vector<char> sink(count);
  const ssize_t got = read(fd, sink.data(), count);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

TEST_F(DirectPortProgressTest, APortBacklogIsWhatItsFarSideHasNotTakenYet) {
  // A pipe: its unread bytes, falling as its reader reads.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const auto bytes = Pattern(10000);
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(platform::spool::PortBacklog(ends[1]), 10000);
  EXPECT_EQ(ReadNow(ends[0], 3000), 3000u);
  EXPECT_EQ(platform::spool::PortBacklog(ends[1]), 7000);
  EXPECT_EQ(ReadNow(ends[0], 7000), 7000u);
  EXPECT_EQ(platform::spool::PortBacklog(ends[1]), 0);
  close(ends[0]);
  close(ends[1]);

  // Ports that tell nothing of it: a regular file and a device that is no terminal.
  const auto file_path = root_.path() / "port.prn";
  const int file = open(file_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(platform::spool::PortBacklog(file), 0);
  close(file);
  const int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  EXPECT_EQ(platform::spool::PortBacklog(device), 0);
  close(device);
}

TEST_F(DirectPortProgressTest, APipesReaderReadingLessThanAPageShowsWhileTheBytesTakenStandStill) {
  const auto fifo = root_.path() / "port.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(platform::SetSpoolerPort("PIPE:", fifo.string()), ERROR_SUCCESS);
  AddPrinter("P", "PIPE:", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DIRECT);
  HANDLE printer = Open("P");
  ASSERT_NE(printer, nullptr);
  platform::DirectPortProgress progress;
  ASSERT_TRUE(platform::ReadDirectPortProgress(printer, progress));
  const DWORD job = StartDoc(printer, "doc");
  ASSERT_NE(job, 0u);
  const auto document = Pattern(1 << 20);  // far more than the pipe holds
  std::atomic<bool> write_ended{false};
  std::thread writing([&] {
    DWORD written = 0;
    WritePrinter(printer, document.data(), static_cast<DWORD>(document.size()), &written);
    write_ended = true;
  });

  // The pipe is full: everything it took is unread.
  EXPECT_TRUE(WaitUntil([&] {
    return platform::ReadDirectPortProgress(printer, progress) && progress.taken > 0 &&
           progress.waiting == progress.taken;
  })) << progress.taken << " taken, " << progress.waiting << " waiting";
  const auto full = progress;
  // Less than a page read: the pipe takes nothing more, but its unread bytes fall.
  EXPECT_EQ(ReadNow(reader, 3000), 3000u);
  EXPECT_TRUE(WaitUntil([&] {
    return platform::ReadDirectPortProgress(printer, progress) && progress.waiting == full.waiting - 3000;
  })) << progress.taken << " taken, " << progress.waiting << " waiting";
  EXPECT_EQ(progress.taken, full.taken);
  EXPECT_FALSE(write_ended);

  // A cancel ends the write; what the reader had read stays the bytes passed on.
  // (Checked before the write is waited for, which nothing else would end.)
  EXPECT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_CANCEL)) << GetLastError();
  writing.join();
  ASSERT_TRUE(platform::ReadDirectPortProgress(printer, progress));
  EXPECT_EQ(progress.taken - progress.waiting, 3000u);
  AbortPrinter(printer);
  ClosePrinter(printer);
  close(reader);

  EXPECT_FALSE(platform::ReadDirectPortProgress(nullptr, progress));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace spooler_test
