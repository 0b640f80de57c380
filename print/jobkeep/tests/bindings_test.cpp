/*
 * Runs the library bindings against a demo machine set up under a scoped root. The fixture
 * installs the built modules; a test then installs a machine whose string catalogue names the
 * libraries, and creates the bindings afterwards, since they look those names up. Covered are
 * successful calls, refused or absent libraries, missing entries and a replay engine without a
 * root.
 */
#include <gtest/gtest.h>

#include <string>

#include "bindings/job_control_module.h"
#include "bindings/ordinal_library.h"
#include "bindings/print_props_module.h"
#include "bindings/replay_module.h"
#include "bindings/string_catalog_module.h"
#include "demo_machine.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/ui/icons.h"
#include "platform/registry.h"
#include "tests/demo_mailbox.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace jobkeep {
namespace {

constexpr const char* kPrinter = "Demo Printer";

class Bindings : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::InstallBuiltModules(); }
  // ASSERT_TRUE returns only from this helper, so a failed installation marks the test as failed
  // but does not stop its body.
  void Install(const demomachine::DemoMachine& machine) {
    std::string error;
    ASSERT_TRUE(demomachine::Install(machine, error)) << error;
  }
  // The catalogue with string `id` changed to `value`, or left out when value is empty.
  static demomachine::DemoMachine WithString(int id, const std::string& value) {
    demomachine::DemoMachine machine;
    // The old entry is erased first so that the catalogue does not hold two strings with the same
    // id.
    std::erase_if(machine.strings, [id](const auto& entry) { return entry.id == id; });
    if (!value.empty()) machine.strings.push_back({id, value});
    return machine;
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(Bindings, MailboxGivesCommandAndSignedIndex) {
  Install(demomachine::DemoMachine());
  CStringCatalogModule catalogue(kPrinter, nullptr);
  ASSERT_TRUE(catalogue.loaded());
  EXPECT_STREQ(catalogue.GetString(kCatalogueMailboxLibrary), "jobmailbox");
  CJobControlModule mailbox(kPrinter);
  ASSERT_TRUE(mailbox.loaded());
  // The low 16 bits are the command and the high 16 bits a signed index. 0xFFFF0003 gives command
  // 3 and, from 0xFFFF, index -1; 0x7FFF0002 gives the largest positive index.
  struct Case {
    DWORD value;
    int command, index;
  } cases[] = {{0xFFFF0003, 3, -1}, {0x00020001, 1, 2}, {0x7FFF0002, 2, 0x7FFF}};
  for (const Case& c : cases) {
    testing::PostDemoMailbox(c.value);
    int command = 0;
    int index = 0;
    ASSERT_EQ(mailbox.Read(&command, &index), 1);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(testing::DemoMailboxValue(), 0u);  // every read resets the mailbox
  }
  // The last read has left the mailbox at 0, so the 1 expected here does not depend on a waiting
  // value.
  EXPECT_EQ(mailbox.Probe(), 1);
}

TEST_F(Bindings, MissingOrRefusedLibraryNamesLoadNothing) {
  // The empty name stands for a catalogue without the entry, as WithString then leaves it out. The
  // next four carry a folder or a drive and must be refused for their form; the last is a plain
  // name with no library behind it.
  const char* names[] = {"", "..\\jobmailbox.DLL", "C:\\WINDOWS\\SYSTEM\\jobmailbox.DLL", "sub/jobmailbox.DLL",
                         "C:jobmailbox.DLL", "nosuch.DLL"};
  for (const char* name : names) {
    // Each name gets a root of its own, so nothing installed for the previous one can be found.
    // The new root needs the built modules again.
    platform::testing::ScopedMachineRoot fresh_root;
    platform::testing::InstallBuiltModules();
    auto machine = WithString(kCatalogueMailboxLibrary, name);
    std::erase_if(machine.strings, [](const auto& e) { return e.id == kCataloguePrintPropsLibrary; });
    // The print-properties library gets one refused form for all the path cases, and the absent
    // plain name in the last case.
    if (*name) machine.strings.push_back({kCataloguePrintPropsLibrary, std::string(name) == "nosuch.DLL" ? name : "..\\propkit.DLL"});
    Install(machine);
    testing::PostDemoMailbox(0x00010002);
    CJobControlModule mailbox(kPrinter);
    EXPECT_FALSE(mailbox.loaded()) << name;
    // The preset 7 shows that a failed Read leaves the caller's variable alone.
    int command = 7;
    EXPECT_EQ(mailbox.Read(&command, nullptr), 0) << name;
    EXPECT_EQ(mailbox.Probe(), 0) << name;
    EXPECT_EQ(command, 7);
    // A read would have reset the mailbox, so the unchanged value shows that the library was not
    // reached.
    EXPECT_EQ(testing::DemoMailboxValue(), 0x00010002u) << name;  // never read

    CPrintPropsModule props(kPrinter);
    EXPECT_FALSE(props.loaded()) << name;
    char buffer[16] = {};
    EXPECT_EQ(props.CreatePrintProperties("C:\\WINDOWS\\x.props"), nullptr);
    // The handle 1 refers to no memory block; an unloaded binding has to return its failure value
    // without using it.
    EXPECT_EQ(props.CopyPrintProperties(reinterpret_cast<HGLOBAL>(1)), nullptr);
    EXPECT_EQ(props.ReleasePrintProperties(reinterpret_cast<HGLOBAL>(1)), 0);
    EXPECT_EQ(props.IsSameProperty(nullptr, nullptr, 0), 0);
    EXPECT_EQ(props.Get_DevModeProperty(nullptr, buffer), 0);
    EXPECT_EQ(props.Get_ReplayOption(nullptr, 7, 1, buffer, 4), 0);
    EXPECT_EQ(props.Set_ReplayOption(nullptr, 0, 1, buffer, 4), 0);
    EXPECT_EQ(props.Get_PaperString(nullptr, 4, buffer, 16), 0);
  }
}

// The demo catalogue names the help file, the preview library and, by id 20,
// the language library, which must carry every text, the dialog and the
// icons of the queue window: a window resource it lacks comes out empty.
TEST_F(Bindings, TheDemoCatalogueNamesHelpPreviewAndALanguageLibraryWithTheWindowsResources) {
  Install(demomachine::DemoMachine());
  // The name is copied into a string that outlives the block, because the catalogue is destroyed
  // at the block's end.
  std::string language;
  {
    CStringCatalogModule catalogue(kPrinter, nullptr);
    ASSERT_TRUE(catalogue.loaded());
    const struct {
      int id;
      const char* name;
    } names[] = {{kCatalogueHelpFile, "DEMOHELP"}, {kCataloguePreviewLibrary, "peekview"}};
    for (const auto& n : names) {
      const char* text = LibraryNameOf(catalogue, n.id);
      ASSERT_NE(text, nullptr) << n.id;
      EXPECT_STREQ(text, n.name) << n.id;
    }
    const char* library = LibraryNameOf(catalogue, kCatalogueLanguageLibrary);
    ASSERT_NE(library, nullptr);
    // The catalogue gives library names without an extension, so it is added before loading.
    language = std::string(library) + ".dll";
  }
  HMODULE resources = LoadLibraryA(language.c_str());
  ASSERT_NE(resources, nullptr) << language;
  HMODULE program = GetModuleHandleA(nullptr);
  for (UINT id = 30100; id <= 30126; ++id) {
    // Both buffers start zeroed, so a string that one side lacks compares as empty text. An id
    // missing on both sides gives length 0 twice and passes; one missing only from the language
    // library fails on the length and the text.
    char ours[256] = {};
    char theirs[256] = {};
    const int length = LoadStringA(program, id, ours, sizeof ours);
    EXPECT_EQ(LoadStringA(resources, id, theirs, sizeof theirs), length) << id;
    EXPECT_STREQ(theirs, ours) << id;
  }
  // Only the presence of the dialog is checked here, not its contents.
  EXPECT_NE(FindResourceA(resources, MAKEINTRESOURCEA(30020), RT_DIALOG), nullptr);
  for (UINT id = 30000; id <= 30004; ++id) EXPECT_NE(LoadIconA(resources, MAKEINTRESOURCEA(id)), nullptr) << id;
  FreeLibrary(resources);
}

TEST_F(Bindings, PrintPropertiesThroughTheCatalogue) {
  demomachine::DemoMachine machine;
  Install(machine);
  std::string error;
  const std::string sheet = demomachine::WriteSheet(machine, "SHEET.SJP", {}, error);
  // WriteSheet reports failure by an empty path, and the calls below need a real file, so the test
  // stops here in that case.
  ASSERT_FALSE(sheet.empty()) << error;
  CPrintPropsModule props(kPrinter);
  ASSERT_TRUE(props.loaded());
  HGLOBAL handle = props.CreatePrintProperties(sheet.c_str());
  ASSERT_NE(handle, nullptr);
  // Starting from 0 makes the check for at least 1 prove that the call wrote a value.
  DWORD copies = 0;
  EXPECT_NE(props.Get_ReplayOption(handle, 7, 1, &copies, 4), 0);
  EXPECT_GE(copies, 1u);
  EXPECT_NE(props.ReleasePrintProperties(handle), 0);
}

TEST_F(Bindings, CalledEntriesMustExist) {
  Install(demomachine::DemoMachine());
  OrdinalLibrary library;
  // The flag says whether an entry is required. Ordinal 999 does not exist, so requiring it makes
  // the whole load fail although 102 is there. The same object can be loaded again afterwards.
  EXPECT_FALSE(library.Load("jobmailbox.DLL", {{102, true}, {999, true}}));
  EXPECT_FALSE(library.loaded());
  EXPECT_TRUE(library.Load("jobmailbox.DLL", {{102, true}, {999, false}}));
  // Entry takes the position in the list given to Load, not the ordinal: 0 is ordinal 102, and 1
  // is the optional 999, which comes back null.
  EXPECT_NE(library.Entry<DWORD (*)(LPCSTR)>(0), nullptr);
  EXPECT_EQ(library.Entry<DWORD (*)(LPCSTR)>(1), nullptr);

  struct Name {
    std::string name;
    bool plain;
  } names[] = {{"propkit.DLL", true}, {"", false},           {"a\\b.DLL", false},          {"a/b.DLL", false},
               {"C:b.DLL", false},    {"..DLL", false},      {std::string(260, 'a'), true}, {std::string(261, 'a'), false}};
  for (const Name& n : names) EXPECT_EQ(IsPlainLibraryName(n.name.c_str()), n.plain) << n.name;
  EXPECT_FALSE(IsPlainLibraryName(nullptr));
}

TEST_F(Bindings, ReplayEngineLoadsWithoutOrdinal34AndANullRootIsNotReleased) {
  ReplayInitBlock block{sizeof(ReplayInitBlock), nullptr, nullptr};
  CReplayModule engine(&block);
  ASSERT_TRUE(engine.loaded());
  EXPECT_NE(engine.root(), nullptr);
  EXPECT_EQ(engine.ReplaySetJob(nullptr, 1), 0);
  // With a root present, Release also unloads the library, unlike the case below.
  engine.Release();
  EXPECT_FALSE(engine.loaded());

  CReplayModule refused(nullptr);  // ReplayInitialize gives no root
  // Loading the library and obtaining a root are separate outcomes, so callers have to check
  // root() as well as loaded().
  EXPECT_TRUE(refused.loaded());
  EXPECT_EQ(refused.root(), nullptr);
  refused.Release();
  EXPECT_TRUE(refused.loaded());  // nothing released, nothing unloaded
}

}  // namespace
}  // namespace jobkeep
