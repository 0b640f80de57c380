/*
 * Builds the simulated machine the preferences tests run on, drives the dialog for them and reads
 * back what it left. SetUp has to come first: it links the modules into the system folder and
 * writes the profiles and registry keys that the setting call depends on. Run then installs a
 * responder, makes the call and clears the responder again. The remaining helpers collect the
 * results from the Run key, the system and temporary folders, the message box log and the
 * recorder's log.
 */
#include "prefs_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/registry/registry.h"
#include "platform/directories.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "status/common/command_options.h"
#include "statusfix.h"
#include "vigilprefs.h"

namespace vigilprefs::testing {

namespace {

constexpr const char* kProfile = "C:\\IVG3\\pref.ini";

// A path that cannot be mapped becomes an empty path, so the file operation that uses it fails
// instead of an exception being thrown here.
std::filesystem::path Host(const std::string& windows_path) {
  return platform::HostPathFromWindowsPath(windows_path, true).value_or(std::filesystem::path());
}

}  // namespace

void PrefsTest::SetUp() {
  platform::testing::InstallBuiltModules();
  platform::EnsureMachineRootLayout();
  const auto system = platform::SystemFolder();
  std::error_code ec;
  for (const char* name : {"statwin", "modelres", "modelink", "modelbmp", "vigilres", "vigilprefs"})
    std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / (std::string(name) + ".so"),
                                    system / (std::string(name) + ".DLL"), ec);
  // Both program names link to one recorder, so a start under either name runs the same binary.
  const auto recorder = platform::testing::TestModuleBuildFolder() / "hubrecorder";
  std::filesystem::create_symlink(recorder, system / "trayvigil.EXE", ec);
  std::filesystem::create_directories(Host("C:\\KLAPI"), ec);
  std::filesystem::create_symlink(recorder, Host("C:\\KLAPI\\linksetup.exe"), ec);
  WriteCommonProfile();
  Registry info(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo", TRUE, KEY_ALL_ACCESS);
  info.SetString("InstallDir", "C:\\KLAPI");
  WriteModel({}, {{"SOUND", "1"}});
  WriteSettings(kPrinter, "", {{"TrayIconEnable", 1}, {"TrayIconSelected", 1}, {"SoundNotifyEnable", 1}});
}

void PrefsTest::WriteCommonProfile() {
  std::string error;
  ASSERT_TRUE(statusfix::WriteCommonProfile({kSystemFolder, {{"English", "09,01", "vigilres.DLL"}}}, error)) << error;
}

// An empty responder replaces whatever is installed, so none is carried over into the next test.
void PrefsTest::TearDown() { platform::ui::SetResponder({}); }

void PrefsTest::WriteModel(const std::vector<std::pair<std::string, std::string>>& model_keys,
                           const std::vector<std::pair<std::string, std::string>>& language_keys) {
  statusfix::ModelProfile profile;
  profile.model = kModel;
  profile.profile_path = kProfile;
  profile.driver = kDriver;
  profile.keys = {{"PrnDll", "statwin.DLL"}, {"KLAPISetup", "linksetup.exe"}};
  // The caller's keys follow the two defaults, in the order given.
  profile.keys.insert(profile.keys.end(), model_keys.begin(), model_keys.end());
  profile.languages = {{"English", "09,01", "modelres.DLL"}};
  profile.install_path = kSystemFolder;
  std::string error;
  ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
  // These keys go straight into the English section, after WriteModel has written the profile they
  // belong to.
  for (const auto& [key, value] : language_keys)
    ASSERT_TRUE(WritePrivateProfileStringA("English", key.c_str(), value.c_str(), kProfile));
}

std::string PrefsTest::WriteSettings(const std::string& printer, const std::string& port,
                                     const std::vector<std::pair<std::string, DWORD>>& values) {
  statusfix::SettingsKey settings{printer, port, values, {}};
  std::string path;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(statusfix::WriteSettings(settings, path, error)) << error;
  return path;
}

void PrefsTest::Settle() {
  MSG message{};
  // PeekMessageA does not wait, so the rounds end as soon as the queue stays empty; a message that
  // arrives later is left for the next call.
  for (int round = 0; round < 5; ++round) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Keys go through the dialog manager, as in the dialog's own loop.
      HWND dialog = message.hwnd;
      while (dialog != nullptr && (GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) != 0) dialog = GetParent(dialog);
      // A message the dialog manager has handled must not be dispatched as well, or it would act
      // twice.
      if (dialog != nullptr && IsDialogMessageA(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

void PrefsTest::ClickOk(HWND dialog) { platform::ui::ClickControl(dialog, IDOK); }

void PrefsTest::ClickAt(HWND control, POINT point) {
  // A drag that starts and ends at the same point is a press and release without movement.
  platform::ui::DragMouse(control, point, point);
  Settle();
}

int PrefsTest::Run(const DialogSteps& steps, const char* printer, const char* port, const char* resources) {
  platform::ui::SetResponder([steps](platform::ui::ModalEvent& event) {
    // Message boxes are confirmed at once, so one that appears during the call does not need a
    // step of its own.
    if (event.kind == platform::ui::ModalKind::message_box) {
      event.Answer(IDOK);
      return;
    }
    if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 100) return;
    steps(event.window);
    // The steps may only have queued their input; it has to be handled before the check whether
    // the dialog still exists.
    Settle();
    // Steps that leave the dialog open end in a cancel, so a test that wants its changes kept must
    // confirm them itself.
    if (IsWindow(event.window)) event.Answer(IDCANCEL);
  });
  const int result = InkvigilSetting(printer, kModel, port, resources, kStatwin);
  platform::ui::SetResponder({});
  return result;
}

std::vector<std::string> PrefsTest::Started(std::size_t count) {
  std::vector<std::string> lines;
  for (int waited = 0; waited < 1000; ++waited) {
    // Each pass reads the log from the top, so lines from the pass before would otherwise be
    // counted twice.
    lines.clear();
    std::ifstream log(platform::StateFolder() / "recorder.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // With a count of 0 this ends on the first pass. After 1000 passes the lines found so far are
    // returned, so callers check the size before indexing.
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

std::string PrefsTest::RunValue(const std::string& name) {
  const Registry run(HKEY_CURRENT_USER, status::kRunKey, FALSE, KEY_READ);
  // A missing value reads as an empty string, which is how the tests recognise that nothing is
  // registered.
  return run.GetString(name.c_str(), "", 1024);
}

std::vector<std::string> PrefsTest::AutostartFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(platform::SystemFolder())) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // this a prefix test.
    if (name.rfind("Q_S", 0) == 0) files.push_back(name);
  }
  return files;
}

std::vector<std::string> PrefsTest::Boxes() {
  std::vector<std::string> boxes;
  // Caption and text are joined with a bar, so one string comparison checks both.
  for (const auto& box : platform::MessageBoxLog()) boxes.push_back(box.caption + "|" + box.text);
  return boxes;
}

std::string PrefsTest::ParameterFile(const std::string& bare_name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  // GetTempPathA ends its result with a backslash, so the bare name is appended directly. A file
  // that cannot be opened gives an empty text.
  std::ifstream file(Host(std::string(temp) + bare_name));
  std::string text;
  for (std::string line; std::getline(file, line);) text += line + "\n";
  return text;
}

}  // namespace vigilprefs::testing
