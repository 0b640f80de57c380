// trayvigil run as a program: the icon it shows, what its icon starts, a
// second start for the same printer, and the clean-up of autostart entries
// whose printer has gone.
#include <chrono>
#include <cstdio>
#include <thread>

#include "main_frame.h"
#include "platform/directories.h"
#include "platform/testing/background_program.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "status/common/command_options.h"
#include "status/common/window_table.h"
#include "status_program_fixture.h"

namespace status::program_testing {
namespace {

constexpr const char* kTray = "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE";
// Lies in the system folder, so the program may delete it; the test with C:\DATA covers a file of
// the same name that must stay.
constexpr const char* kAutostart = "C:\\WINDOWS\\SYSTEM\\Q_S77.TMP";
constexpr const char* kCannotLink = "QUARN Inkvigil3|Cannot link Common Resource Dll\n";
// Strings 2000 with 2203 and 2100 of the status programs' language library stand-in.
constexpr const char* kLibraryMissingBox =
    "The printer status program could not be started.|Restart the computer to apply the new settings.\n";
// Strings 2000 with 2201.
constexpr const char* kTableUnusableBox =
    "The printer status program could not be started.|The printer settings could not be written.\n";
constexpr const char* kShowMissingBox =
    "The printer status program could not be started.|The status window of this printer is already open.\n";

// A trayvigil process started without waiting; ended (and killed if need be) at the end of the test.
struct RunningTray {
  PROCESS_INFORMATION process{};
  // Runs also when an ASSERT leaves the test early. The wait of 0 ms only asks whether the process
  // has ended, so a process that closed by itself is not terminated. A start that failed leaves
  // hProcess null, as the member is zeroed, and then there is nothing to close.
  ~RunningTray() {
    if (!process.hProcess) return;
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Returns as soon as the process ends, so a large limit costs time only on failure; expecting
  // false costs the whole time.
  bool EndsWithin(DWORD ms) const { return WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0; }
};

// Holds one handle to the window table, which keeps the table alive while no status program has it
// open. It may start with null and be given its handle later, as the full-table test does.
struct OwnedTable {
  explicit OwnedTable(HANDLE h) : handle(h) {}
  ~OwnedTable() {
    if (handle) CloseHandle(handle);
  }
  HANDLE handle;
};

// Runs the real trayvigil in a process of its own, but puts the probe cmdprobe in the place of
// vigilshow and vigilctl. What an icon starts is therefore read from the probe's log and not from
// a window. Start gives the process, IconOf finds its icon by process id, and TraySlot looks at
// the table the programs share.
class TrayVigil : public StatusProgramTest {
 protected:
  void SetUp() override {
    StatusProgramTest::SetUp();
    AddPrinter("Desk Jet", "LPT1:");
    WriteSettings("Desk Jet", 1);
    InstallModule("cmdprobe", "vigilshow.EXE");
    InstallModule("cmdprobe", "vigilctl.EXE");
  }
  // Calling it again for the same printer changes the chosen icon, as the second-start test does.
  // The registry path is kept so that a test can later open the same key and see what the program
  // wrote there.
  static void WriteSettings(const std::string& printer, DWORD icon) {
    statusfix::SettingsKey settings{printer, "", {{"TrayIconSelected", icon}, {"TrayIconEnable", 1}}, {}};
    std::string path, error;
    ASSERT_TRUE(statusfix::WriteSettings(settings, path, error)) << error;
    settings_paths_[printer] = path;
  }
  // Returns without waiting for the icon or the end; the test then calls IconOf or EndsWithin. The
  // result must be kept in a variable, since dropping it kills the process. CreateProcessA takes a
  // writable command line, hence the local string.
  static std::unique_ptr<RunningTray> Start(const std::string& options) {
    auto tray = std::make_unique<RunningTray>();
    std::string command = std::string(kTray) + " " + options;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, kInstall, &startup,
                               &tray->process));
    return tray;
  }
  // The icon of a process, once it is shown (up to 10 s).
  static std::optional<platform::ui::TrayIcon> IconOf(const RunningTray& tray, int timeout_ms = 10000) {
    // The 20 ms wait on the process is also the pause between two looks, so a program that ends
    // without an icon is noticed at once and not after the whole limit. With 10000 ms there are at
    // most 501 looks. The process id tells the icons of several running trays apart.
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
      for (const auto& icon : platform::ui::ListTrayIcons())
        if (icon.process_id == tray.process.dwProcessId) return icon;
      if (WaitForSingleObject(tray.process.hProcess, 20) == WAIT_OBJECT_0) return std::nullopt;
    }
    return std::nullopt;
  }
  // The tray slot of a printer: 0 empty, else what it holds (left as it was).
  static DWORD TraySlot(const char* printer, const char* port = "") {
    // There is no plain read here: the slot is probed by registering the dummy value 5. Result 0
    // means that the slot was free and now holds the 5, so it is removed again before the table is
    // closed. Otherwise the registration was refused and existing has the value found.
    DWORD existing = 0;
    HANDLE table = nullptr;
    int result = IvgMapRegisterWindow(printer, port, kSlotTray, 5, existing, table);
    if (result == 0) IvgMapRemoveWindow(table, printer, port, kSlotTray, printer[0] ? 0 : 1);
    if (table) CloseHandle(table);
    return result == 0 ? 0 : existing;
  }
  // The log stays until it is deleted. A test that starts two programs must remove it in between,
  // or the second wait would end at once on the first program's entry.
  static std::string Started(bool expected = true) {
    if (expected) platform::testing::WaitForFile(platform::StateFolder() / "cmdprobe.log", 10000);
    return ReadText(platform::StateFolder() / "cmdprobe.log");
  }
  static Registry RunKey() { return Registry(HKEY_CURRENT_USER, kRunKey, TRUE, KEY_ALL_ACCESS); }
  // The path ends with a backslash, as GetTempPathA gives it, so callers append a file name
  // directly.
  static std::string TempFolder() {
    char temp[260] = {};
    GetTempPathA(sizeof temp, temp);
    return temp;
  }
  // Only differences between two calls have a meaning; the folder may hold other files.
  static int TempFiles() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(TempFolder()))) count += entry.exists();
    return count;
  }

  // Shared by all tests of the process; SetUp writes the entry of "Desk Jet" anew for each test.
  static inline std::map<std::string, std::string> settings_paths_;
};

TEST_F(TrayVigil, ShowsTheIconWithThePrintersNameAndChosenIcon) {
  const std::string long_name(100, 'L');
  AddPrinter(long_name.c_str(), "LPT2:");
  // An icon number beyond the three icons counts as icon 0, not as no icon.
  WriteSettings(long_name, 7);
  auto desk = Start("/P \"Desk Jet\"");
  auto long_tray = Start("/P \"" + long_name + "\"");
  auto desk_icon = IconOf(*desk);
  auto long_icon = IconOf(*long_tray);
  ASSERT_TRUE(desk_icon && long_icon) << Boxes();
  EXPECT_EQ(desk_icon->tip, "Desk Jet");
  EXPECT_EQ(desk_icon->callback_message, trayvigil::WM_IVG_TRAYNOTIFY);
  // The tip text of the classic icon structure has room for 64 characters with the closing null,
  // so of the 100 letters 63 are left.
  EXPECT_EQ(long_icon->tip, long_name.substr(0, 63));
  EXPECT_NE(long_icon->icon, 0u);
  // The slot holds the handle of the window that owns the icon.
  EXPECT_EQ(TraySlot("Desk Jet"), platform::ui::HandleValue(desk_icon->owner));
  // Closing the window frees the slot and removes the icon.
  PostMessageA(desk_icon->owner, WM_CLOSE, 0, 0);
  EXPECT_TRUE(desk->EndsWithin(10000));
  EXPECT_EQ(TraySlot("Desk Jet"), 0u);
  // The one icon left is that of the long-named printer, whose program still runs.
  EXPECT_EQ(platform::ui::ListTrayIcons().size(), 1u);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(TrayVigil, DoubleClickAndMenuCommandStartVigilShowAndVigilCtlWithAParameterFile) {
  auto tray = Start("/P \"Desk Jet\"");
  auto icon = IconOf(*tray);
  ASSERT_TRUE(icon);
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icon->owner, 0, WM_LBUTTONDBLCLK));
  std::string started = Started();
  // Only the beginning of the temporary file's name is compared, as the rest is not fixed.
  EXPECT_NE(started.find("cmd: C:\\IVG3\\vigilshow.EXE /F \"Q_S"), std::string::npos) << started;
  // The start gave nothing but /P: the port and the model in the file were completed from the
  // spooler's printer and its driver.
  EXPECT_NE(started.find("file: /P \"Desk Jet\"|/O \"LPT1:\"|/M \"Model-S\"|"), std::string::npos) << started;
  // Without this the next Started() would find the old log and return before vigilctl has run.
  std::filesystem::remove(platform::StateFolder() / "cmdprobe.log");
  PostMessageA(icon->owner, WM_COMMAND, trayvigil::ID_IVG_PREFERENCES, 0);
  started = Started();
  EXPECT_NE(started.find("cmd: C:\\IVG3\\vigilctl.EXE /F \"Q_S"), std::string::npos) << started;
  EXPECT_EQ(Boxes(), "");
}

TEST_F(TrayVigil, AProgramThatCannotBeStartedShowsItsStringAndLeavesNoFile) {
  // Removed before the start, so the double-click finds no program to run while the tray itself
  // comes up normally.
  std::filesystem::remove(HostPath(std::string(kInstall) + "\\vigilshow.EXE"));
  auto tray = Start("/P \"Desk Jet\"");
  auto icon = IconOf(*tray);
  ASSERT_TRUE(icon);
  // Counted after the icon is shown, so that files the start itself may make do not disturb the
  // comparison.
  const int before = TempFiles();
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icon->owner, 0, WM_LBUTTONDBLCLK));
  // The box comes from another process some time after the click: looked for every 10 ms, for
  // about 5 seconds at most.
  for (int i = 0; i < 500 && Boxes().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Boxes(), kShowMissingBox);
  EXPECT_EQ(TempFiles(), before) << "the parameter file was deleted";
}

TEST_F(TrayVigil, WithoutATemporaryFolderVigilShowGetsLengthPrefixedOptions) {
  auto tray = Start("/P \"Desk Jet\"");
  auto icon = IconOf(*tray);
  ASSERT_TRUE(icon);
  const std::string temp = TempFolder();
  std::filesystem::remove_all(HostPath(temp));
  // The name without its closing backslash becomes a plain file, so the folder can neither be used
  // nor be made again under that name.
  WriteText(temp.substr(0, temp.size() - 1), "not a folder");
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icon->owner, 0, WM_LBUTTONDBLCLK));
  // Each number is the length of the text that follows: "Desk Jet" has 8 characters, "LPT1:" 5 and
  // "Model-S" 7. The whole log is compared, so no "file:" line may appear either.
  EXPECT_EQ(Started(), "cmd: C:\\IVG3\\vigilshow.EXE /P8 \"Desk Jet\" /O5 \"LPT1:\" /M7 \"Model-S\"\n");
}

TEST_F(TrayVigil, ASecondStartRefreshesTheFirstIconOrWithRemovesIt) {
  auto first = Start("/P \"Desk Jet\"");
  auto icon = IconOf(*first);
  ASSERT_TRUE(icon);
  // The user chose another icon: a second start makes the first re-read it and ends.
  WriteSettings("Desk Jet", 2);
  auto second = Start("/P \"Desk Jet\"");
  EXPECT_TRUE(second->EndsWithin(10000));
  // IconOf returns the icon as it is now and does not wait for a change, so the test counts on the
  // refresh being done when the second process has ended.
  auto refreshed = IconOf(*first);
  ASSERT_TRUE(refreshed);
  EXPECT_NE(refreshed->icon, icon->icon);
  EXPECT_EQ(platform::ui::ListTrayIcons().size(), 1u);
  // /R closes the first.
  auto remover = Start("/P \"Desk Jet\" /R");
  EXPECT_TRUE(remover->EndsWithin(10000));
  EXPECT_TRUE(first->EndsWithin(10000));
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
  EXPECT_EQ(TraySlot("Desk Jet"), 0u);
  // /R without an icon shows nothing and leaves the slot empty.
  auto lone_remover = Start("/P \"Desk Jet\" /R");
  EXPECT_TRUE(lone_remover->EndsWithin(10000));
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
  EXPECT_EQ(TraySlot("Desk Jet"), 0u);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(TrayVigil, ASlotLeftByAKilledTrayVigilIsTakenOver) {
  auto first = Start("/P \"Desk Jet\"");
  ASSERT_TRUE(IconOf(*first));
  // Other status programs keep the table, and with it the dead window's handle, alive.
  OwnedTable keep(IvgMapCreate("Desk Jet", kShortTableName));
  ASSERT_NE(keep.handle, nullptr);
  // A process ended this way runs no clean-up, so the slot keeps the handle of a window that is
  // gone. The table must be held open before this line, or it would vanish with the process and
  // the next start would find an empty slot.
  TerminateProcess(first->process.hProcess, 9);
  ASSERT_TRUE(first->EndsWithin(10000));
  auto second = Start("/P \"Desk Jet\"");
  auto icon = IconOf(*second);
  ASSERT_TRUE(icon) << "the next start shows the icon again";
  EXPECT_EQ(TraySlot("Desk Jet"), platform::ui::HandleValue(icon->owner));
}

TEST_F(TrayVigil, ResourcesThatCannotBeUsedEndTheStart) {
  // No profile path: the model's library cannot be found; the autostart goes and the icon is switched off.
  RunKey().SetString("Desk Jet", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"C:\\WINDOWS\\SYSTEM\\Q_S77.TMP\"");
  WriteText(kAutostart, "/P \"Desk Jet\"\r\n");
  {
    Registry profiles(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", FALSE, KEY_ALL_ACCESS);
    profiles.DeleteValue(kModel);
  }
  // With /A the start counts as one from the Run key; the printer is known, so the start gets as
  // far as the model's resources before it gives up.
  auto tray = Start("/A \"C:\\WINDOWS\\SYSTEM\\Q_S77.TMP\"");
  EXPECT_TRUE(tray->EndsWithin(10000));
  EXPECT_EQ(Boxes(), kLibraryMissingBox);
  EXPECT_EQ(RunKey().GetString("Desk Jet", "<none>"), "<none>");
  EXPECT_FALSE(Exists(kAutostart));
  Registry settings(HKEY_CURRENT_USER, settings_paths_["Desk Jet"].c_str(), FALSE, KEY_READ);
  // The default 9 tells a missing value from the 0 that the program must have written.
  EXPECT_EQ(settings.GetDword("TrayIconEnable", 9), 0u);
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());

  // The status programs' own library missing.
  ForgetLogs();
  // Writes the model's profile again, so that the status programs' own library is the only thing
  // missing in this second half.
  WriteModel({});
  std::filesystem::remove(HostPath(std::string(kInstall) + "\\vigilres.DLL"));
  auto again = Start("/P \"Desk Jet\"");
  EXPECT_TRUE(again->EndsWithin(10000));
  EXPECT_EQ(Boxes(), kCannotLink);
}

TEST_F(TrayVigil, AutostartEntriesOfGonePrintersAreCleanedOnlyWhenTheSpoolerSaysSo) {
  // Deletion needs two things together: a start with /A, and the spooler's answer that the printer
  // does not exist. The first case has both, the second lacks the answer because the server cannot
  // be asked, and the third lacks /A.
  struct Case {
    const char* what;
    const char* printer_line;  // of the autostart file
    const char* options;       // "" for the Run value's own /A
    bool value_kept;
    bool file_kept;
  } const cases[] = {
      {"a deleted printer at log-on: value and file go", "/P \"Gone Printer\"", "", false, false},
      {"the print server's root missing at log-on: nothing deleted", "/P \"\\\\NOSERVER\\Gone Printer\"", "", true,
       true},
      {"a deleted printer started by hand with /F: nothing deleted", "/P \"Gone Printer\"",
       "/F \"Q_S1.TMP\"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Value and files are written anew for each case, since the case before may have deleted them.
    RunKey().SetString("Gone Printer", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"C:\\WINDOWS\\SYSTEM\\Q_S77.TMP\"");
    WriteText(kAutostart, std::string(c.printer_line) + "\r\n/M \"Model-S\"\r\n");
    // The /F case names this file without a folder; the program looks for it in the temporary
    // folder.
    WriteText(TempFolder() + "Q_S1.TMP", std::string(c.printer_line) + "\r\n");
    auto tray = Start(c.options[0] ? c.options : "/A \"C:\\WINDOWS\\SYSTEM\\Q_S77.TMP\"");
    EXPECT_TRUE(tray->EndsWithin(10000));
    EXPECT_EQ(RunKey().GetString("Gone Printer", "<none>") != "<none>", c.value_kept);
    EXPECT_EQ(Exists(kAutostart), c.file_kept);
    if (c.options[0]) {
      EXPECT_FALSE(Exists(TempFolder() + "Q_S1.TMP")) << "the /F file is always read and deleted";
    }
    EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
  }
}

TEST_F(TrayVigil, AnAutostartFileWithoutNamesRemovesOnlyTheValueNamingIt) {
  // Another program's entry that merely contains the file's name, listed first.
  RunKey().SetString("Another", "C:\\TOOLS\\other.EXE --log C:\\WINDOWS\\SYSTEM\\Q_S77.TMP");
  RunKey().SetString("Lost", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"C:\\WINDOWS\\SYSTEM\\Q_S77.TMP\"");
  RunKey().SetString("Kept", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"C:\\WINDOWS\\SYSTEM\\Q_S12.TMP\"");
  // The file has a model but no /P or /O, so there is no printer name to find the Run value by; it
  // has to be found by the file it names.
  WriteText(kAutostart, "/M \"Model-S\"\r\n");
  auto tray = Start("/A \"C:\\WINDOWS\\SYSTEM\\Q_S77.TMP\"");
  EXPECT_TRUE(tray->EndsWithin(10000));
  EXPECT_EQ(RunKey().GetString("Lost", "<none>"), "<none>");
  EXPECT_NE(RunKey().GetString("Another", "<none>"), "<none>");
  EXPECT_NE(RunKey().GetString("Kept", "<none>"), "<none>");
  EXPECT_FALSE(Exists(kAutostart));

  // /A with an empty value and no names: nothing deleted.
  RunKey().SetString("Empty", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"\"");
  // The option is there but names no file, so the search through the Run values must not start: an
  // empty name would match the "Empty" entry.
  auto empty = Start("/A \"\"");
  EXPECT_TRUE(empty->EndsWithin(10000));
  EXPECT_NE(RunKey().GetString("Empty", "<none>"), "<none>");
  EXPECT_NE(RunKey().GetString("Another", "<none>"), "<none>");
}

TEST_F(TrayVigil, AFileNamedByTheRunValueOutsideTheSystemFolderIsNeverDeleted) {
  WriteText("C:\\DATA\\Q_S77.TMP", "/P \"Gone Printer\"\r\n");
  RunKey().SetString("Gone Printer", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"C:\\DATA\\Q_S77.TMP\"");
  auto tray = Start("/A \"C:\\DATA\\Q_S77.TMP\"");
  EXPECT_TRUE(tray->EndsWithin(10000));
  // The value goes because the printer is gone; the file stays because its path is not that of an
  // autostart file in the system folder.
  EXPECT_EQ(RunKey().GetString("Gone Printer", "<none>"), "<none>");
  EXPECT_TRUE(Exists("C:\\DATA\\Q_S77.TMP"));
}

TEST_F(TrayVigil, TheModelComesFromTheDriverAndWithoutOneNothingHappens) {
  // A model but no driver: the spooler's driver; the icon shows.
  auto with_model = Start("/P \"Desk Jet\" /M \"Model-S\"");
  ASSERT_TRUE(IconOf(*with_model));
  PostMessageA(IconOf(*with_model)->owner, WM_CLOSE, 0, 0);
  EXPECT_TRUE(with_model->EndsWithin(10000));
  // Port only, no model, no driver: ends without touching the registry.
  RunKey().SetString("LPT9:", "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /P4 \"\" /O5 \"LPT9:\" /M \"\"");
  // No printer stands behind this port, so there is no driver to find a model by and the start
  // ends before a window is made. Q_S99.TMP is not written by the test; the port comes from the
  // command line alone.
  auto port_only = Start("/O \"LPT9:\" /A \"C:\\WINDOWS\\SYSTEM\\Q_S99.TMP\"");
  EXPECT_TRUE(port_only->EndsWithin(10000));
  EXPECT_NE(RunKey().GetString("LPT9:", "<none>"), "<none>");
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
  EXPECT_EQ(Boxes(), "");
}


TEST_F(TrayVigil, ARightClickOpensTheMenuItsPictureAndItsPrinterItemOpenTheStatus) {
  auto tray = Start("/P \"Desk Jet\"");
  auto icon = IconOf(*tray);
  ASSERT_TRUE(icon);
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icon->owner, 0, WM_RBUTTONDOWN));
  char window[16];
  // uictl takes the window as eight hexadecimal digits.
  std::snprintf(window, sizeof window, "%08X", platform::ui::HandleValue(icon->owner));
  const auto picture = root_.path() / "tray-menu.png";
  // The menu stays open (no rule answers it): its picture, then its first item.
  platform::testing::ProgramRun shot;
  // The menu opens some time after the click, so the picture is tried up to 50 times with 100 ms
  // between the tries; the exit code of the last try is the one checked.
  for (int i = 0; i < 50; ++i) {
    shot = platform::testing::RunProgram(platform::testing::ToolBuildPath("uictl"), {"shot", window, picture.string()});
    if (shot.exit_code == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(shot.exit_code, 0) << shot.output;
  EXPECT_GT(std::filesystem::file_size(picture), 0u);
  auto chosen = platform::testing::RunProgram(platform::testing::ToolBuildPath("uictl"), {"choose", window, "900"});
  EXPECT_EQ(chosen.exit_code, 0) << chosen.output;
  EXPECT_NE(Started().find("cmd: C:\\IVG3\\vigilshow.EXE /F \"Q_S"), std::string::npos);
}

TEST_F(TrayVigil, ARightClickWithCtrlShiftAndSpaceHeldRemovesTheIconWithoutAMenu) {
  struct Case {
    const char* what;
    std::vector<int> held;
    bool ends;
  } const cases[] = {
      {"Ctrl, Shift and Space held: the icon goes and the program ends", {VK_CONTROL, VK_SHIFT, VK_SPACE}, true},
      {"Ctrl and Shift without Space: the menu opens, the icon stays", {VK_CONTROL, VK_SHIFT}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tray = Start("/P \"Desk Jet\"");
    auto icon = IconOf(*tray);
    ASSERT_TRUE(icon);
    // The keys are held in the tray's own process, as a person holds them while clicking.
    for (int key : c.held)
      ASSERT_EQ(SendMessageA(icon->owner, platform::ui::WM_INKHOST_HOLD, static_cast<WPARAM>(key), 1), 1);
    ASSERT_TRUE(platform::ui::ClickTrayIcon(icon->owner, 0, WM_RBUTTONDOWN));
    // The case that ends returns as soon as the process has gone; the other has to wait its full
    // 500 ms to show that the program stays.
    EXPECT_EQ(tray->EndsWithin(c.ends ? 10000 : 500), c.ends);
    if (c.ends) {
      EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
      EXPECT_EQ(TraySlot("Desk Jet"), 0u);
    } else {
      EXPECT_EQ(platform::ui::ListTrayIcons().size(), 1u);
      // The keys are let go before the menu is answered, so that they have no part in what
      // follows.
      for (int key : c.held) SendMessageA(icon->owner, platform::ui::WM_INKHOST_HOLD, static_cast<WPARAM>(key), 0);
      // The open menu is answered with nothing chosen; the window then closes.
      char window[16];
      std::snprintf(window, sizeof window, "%08X", platform::ui::HandleValue(icon->owner));
      platform::testing::RunProgram(platform::testing::ToolBuildPath("uictl"), {"choose", window, "0"});
      PostMessageA(icon->owner, WM_CLOSE, 0, 0);
      EXPECT_TRUE(tray->EndsWithin(10000));
    }
  }
  EXPECT_EQ(Boxes(), "");
}

TEST_F(TrayVigil, AFullWindowTableShowsItsBoxAndEndsWithoutAnIcon) {
  // Other printers fill every record the table has room for.
  OwnedTable keep(nullptr);
  // Stops one short of kTableRecords, the most that can be registered; each of these registrations
  // must succeed, so the refusal can only meet the tray started afterwards.
  for (int record = 0; record < kTableRecords - 1; ++record) {
    DWORD existing = 0;
    HANDLE table = nullptr;
    const std::string name = "Other " + std::to_string(record);
    ASSERT_EQ(IvgMapRegisterWindow(name.c_str(), "LPT1:", kSlotTray, 5, existing, table), 0) << name;
    // One open handle is enough to keep the table with all its records, so the first is kept and
    // the others are closed at once.
    if (keep.handle == nullptr) {
      keep.handle = table;
    } else {
      CloseHandle(table);
    }
  }
  auto tray = Start("/P \"Desk Jet\"");
  EXPECT_TRUE(tray->EndsWithin(10000));
  EXPECT_EQ(Boxes(), kTableUnusableBox);
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
}

}  // namespace
}  // namespace status::program_testing
