// What a call returns before and around the pages: the guard per printer
// (across processes, and after its holder was killed), missing printers,
// data files and resource libraries, and the boxes shown for them.
#include <chrono>
#include <thread>

#include "entry/run_ink_wizard.h"
#include "platform/records.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "tests/page_walker.h"
#include "tests/wizard_fixture.h"

namespace inkwizard::testing {
namespace {

// A wizard for "Held Printer" that nobody answers: it stays on page 1.
INKHOST_CHILD_MAIN(wizard_left_open) {
  ::platform::testing::InstallBuiltModules();
  HMODULE module = LoadLibraryA("inkwizard.DLL");
  if (!module) return 10;
  auto entry = platform::EntryAs<InkReplaceWindowFunction>(GetProcAddress(module, "InkReplaceWindow"));
  return entry ? entry("Held Printer", "Demo Driver", "FILE:", 0, 0) : 11;
}

bool WaitForGuard(const char* printer) {
  for (int i = 0; i < 1000; ++i) {
    HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, GuardName(printer).c_str());
    if (guard) {
      CloseHandle(guard);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(WizardTest, ASecondCallFromAnotherProcessGivesTwoAndAKilledHolderFreesThePrinter) {
  WriteSystemFile("INKPAGE1a.DXT", DataFileText("Demo Driver"));
  ::platform::testing::ChildProcess holder("wizard_left_open");
  ASSERT_TRUE(WaitForGuard("Held Printer"));
  EXPECT_EQ(Entry()("Held Printer", "Demo Driver", "FILE:", 0, 0), kResultAlreadyRunning);
  holder.Kill();
  holder.Wait();
  PageWalker walker({Click(20101)});
  EXPECT_EQ(Entry()("Held Printer", "Demo Driver", "FILE:", 0, 0), kResultCancelled);
  EXPECT_EQ(walker.seen().size(), 1u);
}

TEST_F(WizardTest, NoPrinterOrAnUnknownPrinterWithoutDriverAndPortGivesSix) {
  EXPECT_EQ(Entry()(nullptr, "Demo Driver", "FILE:", 0, 0), kResultNoPrinter);
  EXPECT_EQ(Entry()("Nobody", nullptr, nullptr, 0, 0), kResultNoPrinter);
  EXPECT_EQ(Entry()("Nobody", "Demo Driver", nullptr, 0, 0), kResultNoPrinter);
  // The guard went with the call.
  HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, GuardName("Nobody").c_str());
  EXPECT_EQ(guard, nullptr);
  if (guard) CloseHandle(guard);
}

TEST_F(WizardTest, MissingNamesComeFromThePrinter) {
  WriteSystemFile("INKPAGE1a.DXT", DataFileText("Spooled Driver"));
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("Spooled Printer");
  info.pPortName = const_cast<LPSTR>("FILE:");
  info.pDriverName = const_cast<LPSTR>("Spooled Driver");
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
  PageWalker walker({Click(20101)});
  EXPECT_EQ(Entry()("Spooled Printer", nullptr, nullptr, 0, 0), kResultCancelled);
  EXPECT_EQ(walker.seen().size(), 1u);
}

// A box answered and noted.
struct BoxSeen {
  int count = 0;
  std::string text, caption;
};

class Boxes : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    platform::ui::SetResponder([this](platform::ui::ModalEvent& event) {
      if (event.kind != platform::ui::ModalKind::message_box) {
        ADD_FAILURE() << "unexpected " << platform::ui::ModalKindName(event.kind);
        event.Answer(2);
        return;
      }
      ++box_.count;
      box_.text = event.text;
      box_.caption = event.caption;
      event.Answer(IDOK);
    });
  }
  BoxSeen box_;
};

TEST_F(Boxes, DriverAndPortGivenNoDataFileGivesTheBuiltInBoxThenNine) {
  // No printer of this name exists: with driver and port given it is never opened.
  WriteSystemFile("INKPAGE03.DXT", DataFileText("Other Driver"));
  EXPECT_EQ(Entry()("Nobody", "Demo Driver", "FILE:", 0, 0), kResultNoResources);
  EXPECT_EQ(box_.count, 1);
  EXPECT_EQ(box_.text, "Error! Can't find data file!!");
  EXPECT_EQ(box_.caption, "QUARN");
}

TEST_F(Boxes, NoLanguageSectionNoResNameNoLibraryOrNoPageGivesNineWithoutABox) {
  // A language library in a folder below the wizard's own, which a ResName
  // that is no plain file name would reach.
  std::filesystem::create_directory(platform::SystemFolder() / "sub");
  std::filesystem::copy_file(::platform::testing::ModuleBuildFolder() / "INKRES_EN.so",
                             platform::SystemFolder() / "sub" / "INKRES_EN.so");
  const char* files[] = {
      "Name=\"Demo Driver\"\n[EN]\nResName=INKRES_EN.DLL\n",
      "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nOther=1\n",
      "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=NOSUCH.DLL\n",
      "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=sub\\INKRES_EN.DLL\n",
      "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=sub/INKRES_EN.DLL\n",
      // A language library without the page template: the page cannot be
      // shown, and the wizard ends rather than try it again and again.
      "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=INKPIC.DLL\n",
  };
  for (const char* text : files) {
    WriteSystemFile("INKPAGE03.DXT", text);
    EXPECT_EQ(Entry()("Demo Printer", "Demo Driver", "FILE:", 0, 0), kResultNoResources) << text;
  }
  EXPECT_EQ(box_.count, 0);
}

}  // namespace
}  // namespace inkwizard::testing

namespace inkwizard::testing {
namespace {

TEST_F(Boxes, ADataFileThatCannotBeOpenedGivesItsStringWithTheTitleThenNine) {
  // The picture library's attach holds the data file open without sharing.
  WriteSystemFile("INKPAGE1a.DXT", "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=INKRES_EN.DLL\n"
                                   "[COMMON]\nRESOURCE=LOCKDXT.DLL\n");
  EXPECT_EQ(Entry()("Demo Printer", "Demo Driver", "FILE:", 0, 0), kResultNoResources);
  EXPECT_EQ(box_.count, 1);
  EXPECT_EQ(box_.text, "The wizard's data file could not be opened.");
  EXPECT_EQ(box_.caption, "Replacing an Ink Cartridge");
  EXPECT_EQ(GetModuleHandleA("LOCKDXT.DLL"), nullptr) << "the libraries are unloaded";
}

}  // namespace
}  // namespace inkwizard::testing
