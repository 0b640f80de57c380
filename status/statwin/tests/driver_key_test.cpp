// The printer's driver key, read from the spooler's description of the printer.
#include <gtest/gtest.h>

#include <string>

#include "app/driver_key.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"

namespace statwin::testing {
namespace {

void AddTestPrinter(const char* name, const char* driver, const std::string& comment) {
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(name);
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>(driver);
  info.pComment = const_cast<LPSTR>(comment.c_str());
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
}

// The key names the printer's driver whatever the size of the printer's
// description; a printer the spooler does not know has none.
TEST(DriverKey, ComesFromThePrintersDriverWhateverTheSizeOfItsDescription) {
  platform::testing::ScopedMachineRoot root;
  AddTestPrinter("Short Inkjet", "Short Driver", "");
  AddTestPrinter("Long Inkjet", "Long Driver", std::string(5000, 'c'));
  EXPECT_EQ(BuildCommonKey("Short Inkjet", "Model"), "software\\QUARN\\IVG3\\Driver\\Short Driver");
  EXPECT_EQ(BuildCommonKey("Long Inkjet", "Model"), "software\\QUARN\\IVG3\\Driver\\Long Driver");
  EXPECT_EQ(BuildCommonKey("No Such Inkjet", "Model"), "");
}

}  // namespace
}  // namespace statwin::testing
