/*
 * Prints one document through the real spooler path, which a null options pointer selects in
 * SplOpenPrinter. The test adds a printer, sends a document whose output file is on the C drive,
 * and compares that file once despooling is done.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"

namespace {

TEST(SpoolerKind, NoOptionsWriteThroughTheSpooler) {
  platform::testing::ScopedMachineRoot root;
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("Spool Printer");
  info.pPortName = const_cast<LPSTR>("FILE:");
  info.pDriverName = const_cast<LPSTR>("Demo Driver");
  HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(added, nullptr) << GetLastError();
  ClosePrinter(added);

  HANDLE handle = nullptr;
  // The pipe and file kinds ignore the printer name, but here the spooler looks it up and its
  // error reaches the caller.
  EXPECT_FALSE(SplOpenPrinter(const_cast<LPSTR>("No Such Printer"), &handle, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  PRINTER_DEFAULTSA defaults{const_cast<LPSTR>("RAW"), nullptr, 8};
  ASSERT_TRUE(SplOpenPrinter(const_cast<LPSTR>("Spool Printer"), &handle, &defaults, nullptr));
  DOC_INFO_2A doc{const_cast<LPSTR>("Doc"), const_cast<LPSTR>("C:\\spooled.prn"), const_cast<LPSTR>("RAW"), 0, 0};
  DWORD job = SplStartDocPrinter(handle, 2, reinterpret_cast<LPBYTE>(&doc));
  EXPECT_GT(job, 0u);
  EXPECT_TRUE(SplStartPagePrinter(handle));
  DWORD written = 0;
  EXPECT_TRUE(SplWritePrinter(handle, const_cast<char*>("spooled bytes"), 13, &written));
  EXPECT_EQ(written, 13u);
  EXPECT_TRUE(SplEndPagePrinter(handle));
  EXPECT_TRUE(SplEndDocPrinter(handle));
  DWORD needed = 0;
  EXPECT_FALSE(SplGetPrinter(handle, 2, nullptr, 0, &needed));  // the size query passes through
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The strings the structure points to are stored in the same buffer, so more than the bare
  // structure is needed.
  EXPECT_GT(needed, sizeof(PRINTER_INFO_2A));
  EXPECT_TRUE(SplClosePrinter(handle));
  // The spooler delivers the document after EndDoc on its own time; reading the file without
  // waiting could find it missing or incomplete.
  ASSERT_TRUE(platform::WaitForDespooling(5000));
  std::ifstream in(platform::DriveFolder('c') / "spooled.prn", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "spooled bytes");
}

}  // namespace
