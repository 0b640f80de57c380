// Sounds by number from the language section, played from the driver's
// installation folder, and texts of the current resource library.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "app/common_key_notice.h"
#include "platform/message_box.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/ui/responder.h"
#include "platform/ui/shell.h"
#include "sound/res_string.h"
#include "sound/sound_player.h"
#include "statwin_fixture.h"

namespace statwin::testing {
namespace {

// Subkey of HKEY_LOCAL_MACHINE that holds InstallPath. SetUp fills it and the tests hand the same
// string to the player; one test appends "2" to get a separate key without that value.
const std::string kCommonKey = "software\\QUARN\\IVG3\\Driver\\Demo Inkjet";

// A one-second wave file at a Windows path of the machine root.
void WriteWave(const std::string& windows_path) {
  auto host = platform::HostPathFromWindowsPath(windows_path, true);
  // A fatal assertion leaves only this helper, so the calling test runs on without the file.
  ASSERT_TRUE(host.has_value());
  std::string bytes = "RIFF";
  // RIFF numbers are stored low byte first: 8000, which is 0x1F40, becomes 40 1F 00 00 on any
  // host.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&](std::uint16_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  };
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and 8
  // of the data header make 36, then the samples.
  put32(36 + 8000);
  bytes += "WAVEfmt ";
  // The 16-byte format chunk says PCM, one channel, 8000 samples and 8000 bytes a second, 1 byte
  // per frame, 8 bits. The 8000 data bytes therefore last one second.
  put32(16);
  put16(1);
  put16(1);
  put32(8000);
  put32(8000);
  put16(1);
  put16(8);
  bytes += "data";
  put32(8000);
  // 8-bit PCM is unsigned, so 0x80 is the middle level and the sound is silent.
  bytes.append(8000, '\x80');
  std::ofstream(*host, std::ios::binary) << bytes;
}

class Sounds : public StatwinTest {
 protected:
  void SetUp() override {
    StatwinTest::SetUp();
    std::filesystem::create_directories(root_.path() / "drive_c" / "IVG3");
    WriteWave("C:\\IVG3\\ink.wav");
    WriteWave("C:\\IVG3\\LOW.WAV");
    SetRegistryText(HKEY_LOCAL_MACHINE, kCommonKey, "InstallPath", "C:\\IVG3");
    // Cleared last, so that a test can count log entries from zero.
    platform::ui::ClearShellCallLog();
  }
  // The lookup keeps its own copy of the map and so outlives the argument. A key not in the map
  // gives an empty string, as the profile reads further down do by their default.
  CSoundPlayer::LanguageValue Section(std::map<std::string, std::string> values) {
    return [values](const std::string& key) {
      auto found = values.find(key);
      return found != values.end() ? found->second : std::string();
    };
  }
};

TEST_F(Sounds, PlaysOnlyWaveFilesNamedForTheNumber) {
  // The number is written with three digits in the key: 5 is looked up as WVV005. The file
  // gone.wav is named here but never written.
  CSoundPlayer player(Section({{"WVV010", "ink.wav"}, {"WVV005", "alarm.mid"}, {"WVV012", "LOW.WAV"},
                               {"WVV013", "gone.wav"}}),
                      kCommonKey);
  ASSERT_TRUE(player.IsAvailable());
  struct Case {
    int number;
    bool plays;
    const char* path;     // what PlaySound is asked, when it is
    const char* outcome;
  } const cases[] = {
      {10, true, "C:\\IVG3\\ink.wav", "played"},
      {11, false, nullptr, nullptr},  // no name
      {5, false, nullptr, nullptr},   // not a wave file
      {12, true, "C:\\IVG3\\LOW.WAV", "played"},
      {0, false, nullptr, nullptr},
      {-1, false, nullptr, nullptr},
      {1000, false, nullptr, nullptr},
      {13, false, "C:\\IVG3\\gone.wav", "missing"},  // asked, but no default sound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // A sound left playing by the previous case would make this one busy. Stopping before clearing
    // also removes the stop's own log entry.
    player.Stop();
    platform::ui::ClearShellCallLog();
    EXPECT_EQ(player.Play(c.number) != 0, c.plays);
    std::vector<platform::ui::ShellCall> played;
    for (const auto& call : platform::ui::ShellCallLog())
      if (call.call == "PlaySound" && call.outcome != "stopped") played.push_back(call);
    // Without a path the player must not even call PlaySound. Number 13 differs: the call is made
    // and fails, so Play returns 0 although one entry is logged.
    if (c.path == nullptr) {
      EXPECT_TRUE(played.empty());
      continue;
    }
    ASSERT_EQ(played.size(), 1u);
    ASSERT_EQ(played[0].args.size(), 2u);
    EXPECT_EQ(played[0].args[0], std::string("sound=") + c.path);
    // Asynchronous, never waiting for a busy device, never a default sound.
    EXPECT_EQ(played[0].args[1], "flags=" + std::to_string(SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC));
    EXPECT_EQ(played[0].outcome, c.outcome);
  }
}

// Sounds never wait for the device: one that comes while another plays is dropped.
TEST_F(Sounds, ABusyDevicePlaysNothing) {
  CSoundPlayer player(Section({{"WVV010", "ink.wav"}, {"WVV012", "LOW.WAV"}}), kCommonKey);
  EXPECT_TRUE(player.Play(10));
  EXPECT_FALSE(player.Play(12));
  const auto log = platform::ui::ShellCallLog();
  // Both requests reach PlaySound, so number 12 is refused there and not by a check in the player.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].outcome, "busy");
  player.Stop();
  EXPECT_FALSE(platform::ui::SoundPlaying());
}

TEST_F(Sounds, WithoutTheDriverKeyTheBoxShowsAndNothingPlays) {
  std::vector<std::string> boxes;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind != platform::ui::ModalKind::message_box) return;
    boxes.push_back(event.text);
    event.Answer(IDOK);
  });
  CSoundPlayer player(Section({{"WVV010", "ink.wav"}}), "");
  // The responder refers to the local vector, so it is removed before an ASSERT can leave the test
  // early. It had to be in place earlier because the constructor itself raises the box.
  platform::ui::SetResponder(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], kCommonKeyMissingText);
  EXPECT_FALSE(player.IsAvailable());
  EXPECT_FALSE(player.Play(10));
  // A driver key without an installation folder: no box, no sound.
  SetRegistryText(HKEY_LOCAL_MACHINE, kCommonKey + "2", "Other", "x");
  CSoundPlayer folderless(Section({{"WVV010", "ink.wav"}}), kCommonKey + "2");
  EXPECT_FALSE(folderless.IsAvailable());
}

// Asking only for the numbers the section names gives the names that asking
// for every number gives, over keys of every spelling a profile may hold.
TEST_F(Sounds, NamesFromTheListedKeysMatchAskingForEveryNumber) {
  const char* const sections[] = {
      "[English]\nWVV010=ink.wav\nwvv011=lower.wav\nWVV12=two-digits.wav\nWVV0013=four-digits.wav\n"
      "WVV000=zero.wav\nWVV999=last.wav\n  WVV014 = spaced.wav \nWVV010=second.wav\nWVV016=\"quoted.wav\"\n"
      "WVVabc=letters.wav\nWVV017=\n;WVV018=comment.wav\nOther=1\n[Next]\nWVV019=other-section.wav\n",
      "[English]\n",
      "[Other]\nWVV010=ink.wav\n",
  };
  for (const char* text : sections) {
    SCOPED_TRACE(text);
    // The temporary stream replaces the previous text and closes at the end of the statement, so
    // the reads below see the whole file.
    std::ofstream(root_.path() / "drive_c" / "IVG3" / "sounds.ini") << text;
    const char* path = "C:\\IVG3\\sounds.ini";
    auto value = [path](const std::string& key) {
      char buffer[256] = {};
      GetPrivateProfileStringA("English", key.c_str(), "", buffer, sizeof buffer, path);
      return std::string(buffer);
    };
    CSoundPlayer every(value, kCommonKey);
    const auto keys = ListSectionKeys(path, "English");
    // An empty section and a missing one must both give a list, not an absent value.
    ASSERT_TRUE(keys.has_value());
    // The third argument limits the numbers asked for to the listed keys; the player above gets
    // none and asks for them all.
    CSoundPlayer listed(value, kCommonKey, keys);
    for (int n = 0; n <= CSoundPlayer::kLastNumber; ++n) EXPECT_EQ(listed.Name(n), every.Name(n)) << n;
  }
  // The names the first section gives, so that the comparison above compared something.
  std::ofstream(root_.path() / "drive_c" / "IVG3" / "sounds.ini") << sections[0];
  CSoundPlayer first(
      [](const std::string& key) {
        char buffer[256] = {};
        GetPrivateProfileStringA("English", key.c_str(), "", buffer, sizeof buffer, "C:\\IVG3\\sounds.ini");
        return std::string(buffer);
      },
      kCommonKey, ListSectionKeys("C:\\IVG3\\sounds.ini", "English"));
  // Of two equal keys the first counts, so second.wav is never seen.
  EXPECT_EQ(first.Name(10), "ink.wav");
  // Profile keys ignore case, so wvv011 answers for WVV011.
  EXPECT_EQ(first.Name(11), "lower.wav");
  // WVV12 and WVV0013 do not have exactly three digits, so 12 and 13 stay without a name.
  EXPECT_EQ(first.Name(12), "");
  EXPECT_EQ(first.Name(13), "");
  // Zero is no sound number, even though the section has a WVV000 entry.
  EXPECT_EQ(first.Name(0), "");
  EXPECT_EQ(first.Name(999), "last.wav");
  // Blanks around key and value are dropped, and so are the quotes around the value of 16.
  EXPECT_EQ(first.Name(14), "spaced.wav");
  EXPECT_EQ(first.Name(16), "quoted.wav");
  EXPECT_EQ(first.Name(19), "");
}

TEST_F(Sounds, ResourceStringsLoadUpToTheirCapacity) {
  UseResources(Load("modelres.DLL"));
  CResString text;
  EXPECT_TRUE(text.Load(2001));
  EXPECT_EQ(text.Get(), "Checking the printer status...");
  EXPECT_FALSE(text.Load(9999)) << "a missing id";
  // A failed load empties the text instead of keeping the earlier one.
  EXPECT_EQ(text.Get(), "");
  // The capacity includes the terminating null: 6 leaves five characters, "Check", and a cut text
  // still counts as loaded.
  CResString small(6);
  EXPECT_TRUE(small.Load(2001));
  EXPECT_EQ(small.Get(), "Check");
  small.Assign("set");
  EXPECT_EQ(small.Get(), "set");
}

}  // namespace
}  // namespace statwin::testing
