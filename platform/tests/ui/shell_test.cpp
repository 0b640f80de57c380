// The tray of notification icons and the logged shell calls.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/shell.h"

namespace platform::ui::testing {
namespace {

using Tray = UiTest;
using ShellCalls = UiTest;

constexpr UINT kTrayNotify = WM_USER + 100;

// Builds a record whose message, icon and tip fields are all marked valid by uFlags. The size is a
// parameter because the tray tells record versions apart by cbSize.
NOTIFYICONDATAA tray_record(HWND owner, UINT id, const std::string& tip, DWORD size = kNotifyIconDataFirstSize) {
  NOTIFYICONDATAA data{};
  data.cbSize = size;
  data.hWnd = owner;
  data.uID = id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayNotify;
  data.hIcon = reinterpret_cast<HICON>(0x1C010);
  // Copies at most one byte less than the field, and data{} zeroed the rest, so the tip always
  // ends in a NUL.
  std::strncpy(data.szTip, tip.c_str(), sizeof data.szTip - 1);
  return data;
}

void pump_tray_messages() {
  // PeekMessageA returns false on an empty queue, so this ends instead of waiting as GetMessageA
  // would.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

TEST_F(Tray, IconsAreAddedChangedAndDeletedWithTipsOfAtMost63Characters) {
  HWND owner = MakeWindow("tray owner");
  // Longer than the tip field, so the memcpy below fills the field to its last byte.
  std::string printer(100, 'P');
  NOTIFYICONDATAA data = tray_record(owner, 0, "");
  // The record's tip field holds 63 characters; the caller cut the name to it.
  std::memcpy(data.szTip, printer.data(), sizeof data.szTip);  // and even without a NUL, 63 are kept
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  auto icons = ListTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].owner, owner);
  EXPECT_EQ(icons[0].tip, std::string(63, 'P'));
  EXPECT_EQ(icons[0].callback_message, kTrayNotify);
  EXPECT_EQ(icons[0].icon, 0x1C010u);
  EXPECT_EQ(icons[0].process_id, GetCurrentProcessId());

  // The error is compared only when the call is expected to fail.
  struct Case {
    const char* what;
    DWORD message;
    NOTIFYICONDATAA data;
    BOOL result;
    DWORD error;
  };
  NOTIFYICONDATAA wrong_size = tray_record(owner, 1, "x", 40);
  NOTIFYICONDATAA full_size = tray_record(owner, 1, "full", sizeof(NOTIFYICONDATAA));
  NOTIFYICONDATAA other = tray_record(reinterpret_cast<HWND>(0x7FFF0001), 0, "x");
  NOTIFYICONDATAA icon_only = tray_record(owner, 0, "ignored");
  // Only the icon is marked valid, so the tip "ignored" must not replace the stored one.
  icon_only.uFlags = NIF_ICON;
  icon_only.hIcon = reinterpret_cast<HICON>(0x1C020);
  // The cases share one tray and depend on their order: the full-size record adds id 1, the first
  // deletion removes it and the second finds nothing. Id 0 stays throughout.
  const Case cases[] = {
      {"the same id again", NIM_ADD, tray_record(owner, 0, "again"), FALSE, ERROR_ALREADY_EXISTS},
      {"a record of another size", NIM_ADD, wrong_size, FALSE, ERROR_INVALID_PARAMETER},
      {"the full-size record", NIM_ADD, full_size, TRUE, 0},
      {"an owner that is no window here", NIM_ADD, other, FALSE, ERROR_INVALID_WINDOW_HANDLE},
      {"a change of the icon only", NIM_MODIFY, icon_only, TRUE, 0},
      {"a change of an icon never added", NIM_MODIFY, tray_record(owner, 9, "x"), FALSE, ERROR_FILE_NOT_FOUND},
      {"a deletion", NIM_DELETE, tray_record(owner, 1, ""), TRUE, 0},
      {"a deletion again", NIM_DELETE, tray_record(owner, 1, ""), FALSE, ERROR_FILE_NOT_FOUND},
      {"an unknown message", 7, tray_record(owner, 0, ""), FALSE, ERROR_INVALID_PARAMETER},
  };
  // Copied by value because the call takes a pointer to a record that is not const.
  for (auto c : cases) {
    SetLastError(0);
    EXPECT_EQ(Shell_NotifyIconA(c.message, &c.data), c.result) << c.what;
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
  }
  EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, nullptr));
  icons = ListTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].icon, 0x1C020u);
  EXPECT_EQ(icons[0].tip, std::string(63, 'P'));  // untouched without NIF_TIP
}

TEST_F(Tray, AShellClickPostsTheCallbackAndADestroyedOwnersIconVanishes) {
  HWND owner = MakeWindow("tray owner");
  NOTIFYICONDATAA data = tray_record(owner, 3, "Printer");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  ASSERT_TRUE(ClickTrayIcon(owner, 3, WM_LBUTTONDBLCLK));
  EXPECT_FALSE(ClickTrayIcon(owner, 4, WM_LBUTTONDBLCLK));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The click only posts the callback, so the log stays empty until the queue is pumped.
  pump_tray_messages();
  auto seen = MessageLog::Instance().Of({kTrayNotify});
  ASSERT_EQ(seen.size(), 1u);
  // wparam carries the icon's id and lparam the mouse message: 515 is WM_LBUTTONDBLCLK.
  EXPECT_EQ(seen[0].wparam, 3u);
  EXPECT_EQ(seen[0].lparam, 515);
  DestroyWindow(owner);
  EXPECT_TRUE(ListTrayIcons().empty());
}

// Adds an icon for a window of its own, says so through an event and pumps until killed.
INKHOST_CHILD_MAIN(tray_icon_owner) {
  // The child is a process of its own, so the classes registered by the test's fixture do not
  // exist in it.
  RegisterLoggingClasses();
  HWND owner = CreateWindowExA(0, kLoggingClass, "child tray", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  NOTIFYICONDATAA data = tray_record(owner, 0, args.at(0));
  if (!owner || !Shell_NotifyIconA(NIM_ADD, &data)) return 1;
  // Opens the event by name, so the parent must have created it before starting this child. Exit
  // code 2 means it was not there; 1 means the window or the icon failed.
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "tray-icon-added");
  if (!ready) return 2;
  // Signalled only after the icon was added, so the parent finds it as soon as its wait ends.
  SetEvent(ready);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

TEST_F(Tray, TheIconsOfAKilledProcessVanish) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "tray-icon-added");
  ASSERT_NE(ready, nullptr);
  ::platform::testing::ChildProcess child("tray_icon_owner", {"Printer Two"});
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  auto icons = ListTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, "Printer Two");
  EXPECT_EQ(icons[0].process_id, static_cast<DWORD>(child.pid()));
  child.Kill();
  // The process must be gone before the list is read. It never deletes its icon, so the tray has
  // to notice the owner's end itself.
  child.Wait();
  EXPECT_TRUE(ListTrayIcons().empty());
  CloseHandle(ready);
}

// Gives an empty string when the file cannot be opened.
std::string shell_log_file() {
  std::ifstream file(StateFolder() / "shell.log");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(ShellCalls, HelpShellOpenAndBeepsAreLoggedAndNeverPerformed) {
  ClearShellCallLog();
  HWND window = MakeWindow("help");
  EXPECT_TRUE(WinHelpA(window, "C:\\QUARN\\queue.HLP", HELP_CONTEXT, 4096));
  // ShellExecuteA reports success with a value above 32. The file name holds a newline, a tab and
  // the text of another record, to check that the log escapes them.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "C:\\x.htm\n\tcall=Beep", nullptr, nullptr, 1)), 42u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, 1)), 2u);
  EXPECT_TRUE(Beep(546, 200));
  auto log = ShellCallLog();
  // The ShellExecuteA call that failed with 2 is logged too, which makes four entries and puts
  // Beep at index 3.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].call, "WinHelp");
  EXPECT_EQ(log[0].args[1], "file=C:\\QUARN\\queue.HLP");
  EXPECT_EQ(log[0].args[2], "command=1");
  EXPECT_EQ(log[0].args[3], "data=4096");
  EXPECT_EQ(log[3].call, "Beep");
  EXPECT_EQ(log[3].args, (std::vector<std::string>{"frequency=546", "duration=200"}));
  // One line per call in state/: a file name cannot start a line of its own.
  std::string file = shell_log_file();
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
  // In the file the backslash is doubled and the newline and tab are written as \n and \t; the
  // last tab in the search text is a real one, the separator between fields.
  EXPECT_NE(file.find("file=C:\\\\x.htm\\n\\tcall=Beep\t"), std::string::npos) << file;
  EXPECT_NE(file.find("call=Beep\tfrequency=546\tduration=200\toutcome=done\n"), std::string::npos) << file;
}

// A wave file of `length_ms` at 8,000 bytes a second, written in the machine root.
void write_wave(const std::string& windows_path, std::uint32_t length_ms) {
  std::filesystem::create_directories(MachineRoot() / "drive_c" / "QUARN");
  auto host = HostPathFromWindowsPath(windows_path, true);
  ASSERT_TRUE(host);
  std::filesystem::create_directories(host->parent_path());
  std::ofstream file(*host, std::ios::binary);
  // 8,000 bytes a second is 8 a millisecond, so 1000 ms takes 8,000 bytes.
  std::uint32_t data_bytes = length_ms * 8;
  // Writes the number in the machine's own byte order, which matches RIFF's little-endian order on
  // a little-endian machine.
  auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  file.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8 for
  // the data chunk's header make 36.
  u32(36 + data_bytes);
  file.write("WAVEfmt ", 8);
  u32(16);
  // PCM, one channel, 8,000 samples and 8,000 bytes a second, one byte to a frame, 8 bits to a
  // sample.
  u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
  file.write("data", 4);
  u32(data_bytes);
  std::vector<char> silence(data_bytes, 0);
  file.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

TEST_F(ShellCalls, ASoundKeepsTheDeviceBusyForItsLengthOnThePlatformClock) {
  VirtualClock clock;
  ClearShellCallLog();
  write_wave("C:\\QUARN\\ink.wav", 1000);
  // SND_NOWAIT makes a busy device refuse the call, and SND_NODEFAULT makes a missing file fail
  // instead of playing the default sound.
  const DWORD async = SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC;
  EXPECT_TRUE(PlaySoundA("C:\\QUARN\\ink.wav", nullptr, async));
  EXPECT_TRUE(SoundPlaying());
  EXPECT_FALSE(PlaySoundA("C:\\QUARN\\ink.wav", nullptr, async));  // busy
  // The sound lasts 1000 ms, so it still plays at 999 and is over one millisecond later. The
  // virtual clock makes that edge exact.
  clock.Advance(999);
  EXPECT_TRUE(SoundPlaying());
  clock.Advance(1);
  EXPECT_FALSE(SoundPlaying());
  EXPECT_TRUE(PlaySoundA("C:\\QUARN\\ink.wav", nullptr, async));
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, SND_PURGE));  // stops it
  EXPECT_FALSE(SoundPlaying());
  EXPECT_FALSE(PlaySoundA("C:\\QUARN\\missing.wav", nullptr, async));
  EXPECT_TRUE(PlaySoundA("C:\\QUARN\\missing.wav", nullptr, SND_FILENAME | SND_ASYNC));  // the default sound
  EXPECT_TRUE(PlaySoundA("C:\\QUARN\\ink.wav", nullptr, SND_FILENAME));  // synchronous: over when it returns
  EXPECT_FALSE(SoundPlaying());
  std::vector<std::string> outcomes;
  for (const auto& call : ShellCallLog()) outcomes.push_back(call.outcome);
  // One outcome for each PlaySoundA call in order, the refused and the purging ones included.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"played", "busy", "played", "stopped", "missing", "default", "played"}));
  // 139267 is the four flags of async together: 131072 + 8192 + 2 + 1.
  EXPECT_NE(shell_log_file().find("call=PlaySound\tsound=C:\\\\QUARN\\\\ink.wav\tflags=139267\toutcome=busy\n"),
            std::string::npos);
}

// Builds a RIFF header from the given chunks in their order. The overall size is left at zero, so
// the cases expected to succeed also show that WaveLengthMs does not depend on it.
std::vector<BYTE> wave_header(std::initializer_list<std::pair<const char*, std::vector<BYTE>>> chunks) {
  std::vector<BYTE> bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [id, body] : chunks) {
    bytes.insert(bytes.end(), id, id + 4);
    std::uint32_t size = static_cast<std::uint32_t>(body.size());
    if (std::string(id) == "data") size = 16000;  // the data may run past the header read
    // Lowest byte first: 16000 is 0x3E80 and becomes 80 3E 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(size >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets, so the 3-byte LIST body gets a pad byte that its size
    // does not count. A reader that forgets it would look for the next chunk one byte early.
    if (std::string(id) != "data" && body.size() % 2) bytes.push_back(0);
  }
  return bytes;
}

TEST_F(ShellCalls, WaveHeadersGiveTheLengthOrAreRefused) {
  std::vector<BYTE> format{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0};  // 8,000 bytes a second
  std::vector<BYTE> zero_rate = format;
  // Bytes 8 to 11 hold the bytes per second, 0x1F40. The upper two are already zero, so clearing
  // these makes the rate 0, which cannot be divided by.
  zero_rate[8] = zero_rate[9] = 0;
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool ok;
    std::uint64_t length_ms;
  };
  // The good cases state 16000 data bytes at 8,000 a second, which is 2000 ms. The format has to
  // come before the data, since the rate is needed to turn the size into a length.
  const Case cases[] = {
      {"format then data", wave_header({{"fmt ", format}, {"data", {}}}), true, 2000},
      {"an odd chunk before", wave_header({{"LIST", {1, 2, 3}}, {"fmt ", format}, {"data", {}}}), true, 2000},
      {"data before the format", wave_header({{"data", {}}, {"fmt ", format}}), false, 0},
      {"no data", wave_header({{"fmt ", format}}), false, 0},
      {"a rate of zero", wave_header({{"fmt ", zero_rate}, {"data", {}}}), false, 0},
      {"a short format", wave_header({{"fmt ", {1, 0, 1, 0}}, {"data", {}}}), false, 0},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t length = 0;
    EXPECT_EQ(WaveLengthMs(c.bytes.data(), c.bytes.size(), length), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(length, c.length_ms) << c.what;
    }
  }
  auto whole = wave_header({{"fmt ", format}, {"data", {}}});
  std::uint64_t length;
  // The complete header is 12 + 8 + 16 + 8 = 44 bytes. Every shorter prefix, from 0 to 43, must be
  // refused, including those that cut through the data chunk's size.
  for (std::size_t size = 0; size < whole.size(); ++size) EXPECT_FALSE(WaveLengthMs(whole.data(), size, length)) << size;
}

}  // namespace
}  // namespace platform::ui::testing
