// The version box: where each component is looked for and what each line
// shows, read by a scripted user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/common_key_notice.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/ui/responder.h"
#include "statwin_fixture.h"
#include "version/file_version.h"
#include "version/version_dialog.h"

namespace statwin::testing {
namespace {

namespace fs = std::filesystem;
// Passing this key to Show gives the dialog a driver key to read; passing "" stands for a printer
// without one.
const std::string kDriverKey = "software\\QUARN\\IVG3\\Driver\\Demo Inkjet";

// What one run of the dialog showed: the texts of three of its lines, and the message boxes in the
// order they came.
struct Lines {
  std::string dispatcher, port_library, receiver;
  std::vector<std::string> boxes;
};

class Versions : public StatwinTest {
 protected:
  void SetUp() override {
    StatwinTest::SetUp();
    // The dialog's template is looked up in the current resource module, so this has to precede
    // any Show.
    UseResources(Load("modelres.DLL"));
    // The installation folder holds a dispatcher and a receiver with versions
    // of their own (copies of two stand-ins).
    Place("modelres.so", "C:\\IVG3\\vigilhub.DLL");
    // The two copies carry different versions, 1.00 for the dispatcher and 2.10 for the receiver,
    // so lines that were swapped would fail the tests.
    Place("vigilrecv.so", "C:\\IVG3\\vigilrecv.EXE");
    SetRegistryText(HKEY_LOCAL_MACHINE, kDriverKey, "InstallPath", "C:\\IVG3");
    SetRegistryText(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo", "Version", "4.5");
  }
  void Place(const char* module, const std::string& windows_path) {
    // For "C:\IVG3\vigilhub.DLL" the folder is "C:\IVG3", and dropping its first three characters
    // gives drive_c/IVG3. The path must therefore be on drive C. The folder is made first because
    // copy_file creates none.
    const std::string folder = windows_path.substr(0, windows_path.rfind('\\'));
    fs::create_directories(root_.path() / "drive_c" / folder.substr(3));
    auto target = platform::HostPathFromWindowsPath(windows_path, true);
    ASSERT_TRUE(target.has_value());
    fs::copy_file(platform::testing::ModuleBuildFolder() / module, *target, fs::copy_options::overwrite_existing);
  }
  // Runs the dialog to its end with a responder in place of the user. Message boxes raised while
  // the dialog initialises are noted and answered, then the dialog itself is read and closed with
  // OK.
  Lines Show(const std::string& common_key) {
    Lines lines;
    platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
      if (event.kind == platform::ui::ModalKind::message_box) {
        lines.boxes.push_back(event.text);
        event.Answer(IDOK);
        return;
      }
      if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 104) return;
      auto text = [&](int id) {
        char buffer[128] = {};
        GetDlgItemTextA(event.window, id, buffer, sizeof buffer);
        return std::string(buffer);
      };
      // Read before the answer, because the controls are gone once DoModal returns.
      lines.dispatcher = text(CVersionDialog::kDispatcherLine);
      lines.port_library = text(CVersionDialog::kPortLibraryLine);
      lines.receiver = text(CVersionDialog::kReceiverLine);
      event.Answer(IDOK);
    });
    CVersionDialog dialog(common_key);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The responder refers to the local `lines`, so it must not stay installed after this function
    // returns.
    platform::ui::SetResponder(nullptr);
    return lines;
  }
};

TEST_F(Versions, EachLineShowsItsComponentsProductVersion) {
  const Lines lines = Show(kDriverKey);
  EXPECT_EQ(lines.dispatcher, "Ver. 1.00");
  // This text comes from the registry value that SetUp wrote, not from a file.
  EXPECT_EQ(lines.port_library, "Ver. 4.5");
  EXPECT_EQ(lines.receiver, "Ver. 2.10");
  EXPECT_TRUE(lines.boxes.empty());
}

// A dispatcher path named in the driver key is taken as it stands: a missing
// file there is no reason to look in the installation folder.
TEST_F(Versions, ANamedDispatcherThatIsMissingKeepsTheTemplateText) {
  // SetUp's vigilhub.DLL is still in the installation folder, so "(not found)" shows that there
  // was no fallback to it.
  SetRegistryText(HKEY_LOCAL_MACHINE, kDriverKey, "VigilHub", "C:\\IVG3\\missing.DLL");
  EXPECT_EQ(Show(kDriverKey).dispatcher, "(not found)");
  SetRegistryText(HKEY_LOCAL_MACHINE, kDriverKey, "VigilHub", "C:\\IVG3\\vigilhub.DLL");
  EXPECT_EQ(Show(kDriverKey).dispatcher, "Ver. 1.00");
}

TEST_F(Versions, WithoutAnInstallationFolderTheCurrentFolderIsSearched) {
  // An empty InstallPath is treated like a missing one: the search folder becomes ".\".
  SetRegistryText(HKEY_LOCAL_MACHINE, kDriverKey, "InstallPath", "");
  EXPECT_EQ(Show(kDriverKey).receiver, "(not found)") << "the current folder has none";
  Place("vigilrecv.so", "C:\\WORK\\vigilrecv.EXE");
  ASSERT_TRUE(platform::SetCurrentWindowsDirectory("C:\\WORK"));
  EXPECT_EQ(FileExists(".\\vigilrecv.EXE"), 1);
  EXPECT_EQ(Show(kDriverKey).receiver, "Ver. 2.10");
  // The current folder belongs to the process, so it is set back for the tests that follow.
  platform::SetCurrentWindowsDirectory("C:\\WINDOWS");
}

TEST_F(Versions, APortLibraryWithoutVersionKeepsTheTemplateText) {
  SetRegistryText(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo", "Version", "");
  EXPECT_EQ(Show(kDriverKey).port_library, "(not found)");
}

// Without a driver key each of the two look-ups shows the box first, then
// searches the current folder.
TEST_F(Versions, WithoutADriverKeyTheBoxComesBeforeEachLookUp) {
  Place("vigilrecv.so", "C:\\WORK\\vigilrecv.EXE");
  ASSERT_TRUE(platform::SetCurrentWindowsDirectory("C:\\WORK"));
  const Lines lines = Show("");
  platform::SetCurrentWindowsDirectory("C:\\WINDOWS");
  // One box comes from the dispatcher look-up and one from the receiver look-up. Only the receiver
  // was placed in C:\WORK, hence the two different lines.
  EXPECT_EQ(lines.boxes, (std::vector<std::string>{kCommonKeyMissingText, kCommonKeyMissingText}));
  EXPECT_EQ(lines.dispatcher, "(not found)");
  EXPECT_EQ(lines.receiver, "Ver. 2.10");
}

TEST_F(Versions, FileVersionsOfTheFirstTranslation) {
  std::string version;
  EXPECT_EQ(GetFileVersionString("C:\\IVG3\\vigilrecv.EXE", version), 1);
  EXPECT_EQ(version, "2.10");
  // `version` still holds "2.10" here, so the check after it proves that a failed call empties it.
  EXPECT_EQ(GetFileVersionString("C:\\IVG3\\none.EXE", version), 0);
  EXPECT_EQ(version, "");
  EXPECT_EQ(FileExists("C:\\IVG3\\none.EXE"), 0);
  EXPECT_EQ(FileExists(""), 0);
}

}  // namespace
}  // namespace statwin::testing
