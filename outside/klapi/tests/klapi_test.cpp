#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "klapi.h"
#include "platform/clock.h"
#include "platform/internal/library_image.h"
#include "platform/last_error.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/outsized_files.h"
#include "simulated_printers.h"

namespace {

constexpr const char* kDemoScript = R"(
[printer Demo Printer]
port = LPT1:
device-id = MFG:DEMO;MDL:Demo 1000;CLS:PRINTER;
channel = 0x10010003 0x0004 1
channel = 0x02000001 0x0003 2
reply = @BDC ST\r\nST:00;ER:00;AI:CW:00A1B2C3,MI:05;\f
reply = @BDC ST\r\nST:01;TP:02;\f

[printer Slow Printer]
channel = 4 0x0004 7
reply = @BDC ST\r\nST:00;\f
reply-delay = 2

[printer Gone Printer]
channel = 4 0x0004 1
reply = @BDC ST\r\n
unreachable = yes
)";

class KlapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    klapi::SimulatedPrinters::Instance().Reset();
    WriteScript(kDemoScript);
    ASSERT_EQ(KLInitialize(), 0);
  }
  void TearDown() override { klapi::SimulatedPrinters::Instance().Reset(); }

  void WriteScript(const std::string& text) {
    std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc) << text;
    klapi::SimulatedPrinters::Instance().Refresh();
  }
  std::string CallLog() {
    std::ifstream in(platform::StateFolder() / "klapi-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  platform::testing::ScopedMachineRoot root_;
};

TEST_F(KlapiTest, DeviceIdFollowsTheTwoStepSizeProtocol) {
  DWORD size = 0;
  EXPECT_EQ(KLGetDeviceID(1, "demo printer", nullptr, &size), KLER_BUFFERSIZE);
  const std::string id = "MFG:DEMO;MDL:Demo 1000;CLS:PRINTER;";
  EXPECT_EQ(size, id.size() + 1);
  std::string buffer(size, 'x');
  EXPECT_GE(KLGetDeviceID(1, "Demo Printer", buffer.data(), &size), 0);
  EXPECT_STREQ(buffer.c_str(), id.c_str());
  DWORD port_size = 0;
  EXPECT_EQ(KLGetDeviceID(0, "lpt1:", nullptr, &port_size), KLER_BUFFERSIZE);  // found by its port
  EXPECT_EQ(KLGetDeviceID(1, "Nobody", nullptr, &port_size), KLER_NOTFOUND);
}

TEST_F(KlapiTest, ChannelListIsWrittenAsEightByteEntries) {
  DWORD size = 0;
  ASSERT_EQ(KLGetAvailableChannel(1, "Demo Printer", nullptr, &size), KLER_BUFFERSIZE);
  ASSERT_EQ(size, 16u);
  std::uint8_t entries[16];
  DWORD short_size = 8;
  EXPECT_EQ(KLGetAvailableChannel(1, "Demo Printer", entries, &short_size), KLER_BUFFERSIZE);
  EXPECT_EQ(KLGetAvailableChannel(1, "Demo Printer", entries, &size), 2);
  const std::uint8_t expected[16] = {0x03, 0x00, 0x01, 0x10, 0x04, 0x00, 0x01, 0x00,
                                     0x01, 0x00, 0x00, 0x02, 0x03, 0x00, 0x02, 0x00};
  EXPECT_EQ(0, std::memcmp(entries, expected, 16));
  EXPECT_EQ(KLGetAvailableChannel(1, "Gone Printer", nullptr, &size), KLER_COMMUNICATION);
  EXPECT_EQ(KLGetAvailableChannel(1, "Nobody", nullptr, &size), KLER_NOTFOUND);
}

TEST_F(KlapiTest, StatusRepliesComeInTurnAndTheLastRepeats) {
  int channel = KLOpenChannel(1, "Demo Printer", 0x10010003);
  ASSERT_GT(channel, 0);
  std::vector<std::string> replies;
  for (int i = 0; i < 3; ++i) {
    DWORD size = 0;
    ASSERT_EQ(KLGetStatus(channel, nullptr, &size), KLER_BUFFERSIZE);
    std::string buffer(size + 1, '\0');
    int copied = KLGetStatus(channel, buffer.data(), &size);
    ASSERT_GT(copied, 0);
    EXPECT_EQ(static_cast<DWORD>(copied), size);
    replies.push_back(buffer.substr(0, size));
  }
  EXPECT_EQ(replies[0], "@BDC ST\r\nST:00;ER:00;AI:CW:00A1B2C3,MI:05;\f");
  EXPECT_EQ(replies[1], "@BDC ST\r\nST:01;TP:02;\f");
  EXPECT_EQ(replies[2], replies[1]);
  EXPECT_GT(KLCloseChannel(channel), 0);
  EXPECT_EQ(KLCloseChannel(channel), KLER_HANDLE);
}

TEST_F(KlapiTest, ChannelResultsAsTheCallersReadThem) {
  const struct {
    const char* printer;
    int type;
    int status_result;  // result of the first size query
  } cases[] = {
      {"Slow Printer", 4, 0},                               // request started, no reply yet
      {"Demo Printer", 0x02000001, KLER_CHANNELNOTSUPPORT},  // channel without the status flag
  };
  for (const auto& c : cases) {
    int channel = KLOpenChannel(1, c.printer, c.type);
    ASSERT_GT(channel, 0) << c.printer;
    DWORD size = 0;
    EXPECT_EQ(KLGetStatus(channel, nullptr, &size), c.status_result) << c.printer;
  }
  EXPECT_EQ(KLOpenChannel(1, "Demo Printer", PROTOCOL_SNMP), 0);  // type the printer lacks
  EXPECT_EQ(KLOpenChannel(1, "Gone Printer", 4), 0);
  DWORD size = 0;
  EXPECT_EQ(KLGetStatus(999, nullptr, &size), KLER_HANDLE);
}

TEST_F(KlapiTest, DelayedReplyIsReadyAfterTheScriptedPolls) {
  int channel = KLOpenChannel(1, "Slow Printer", 4);
  DWORD size = 0;
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), 0);
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), 0);
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), KLER_BUFFERSIZE);
  KLReceiveCancel(channel);  // a cancelled request starts over
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), 0);
}

TEST_F(KlapiTest, InitialisationsAreCountedAndScriptedFailuresApply) {
  EXPECT_EQ(KLInitialize(), 0);
  EXPECT_GT(KLRelease(), 0);
  EXPECT_GT(KLRelease(), 0);
  EXPECT_EQ(KLRelease(), KLER_INITIALIZE);
  DWORD size = 0;
  EXPECT_EQ(KLGetAvailableChannel(1, "Demo Printer", nullptr, &size), KLER_INITIALIZE);

  WriteScript(std::string("[library]\ninitialize = -13\nfail KLOpenChannel = -16\n") + kDemoScript);
  EXPECT_EQ(KLInitialize(), -13);
  WriteScript(std::string("[library]\nfail KLOpenChannel = -16\nerror KLOpenChannel = 1167\n") + kDemoScript);
  EXPECT_EQ(KLInitialize(), 0);
  SetLastError(0);
  EXPECT_EQ(KLOpenChannel(1, "Demo Printer", 0x10010003), -16);
  EXPECT_EQ(GetLastError(), 1167u);  // the scripted last error
  EXPECT_NE(CallLog().find("KLOpenChannel(1, \"Demo Printer\", 0x10010003) -> -16"), std::string::npos);
}

TEST_F(KlapiTest, CallsFromTwoThreadsThatOverlapAreLogged) {
  // Each call lasts a second, so the second thread's call starts inside the
  // first's even when a loaded machine starts the threads far apart.
  WriteScript(std::string("[library]\ndelay KLGetDeviceID = 1000\n") + kDemoScript);
  auto call = [] {
    DWORD size = 0;
    KLGetDeviceID(1, "Demo Printer", nullptr, &size);
  };
  std::thread a(call), b(call);
  a.join();
  b.join();
  EXPECT_NE(CallLog().find("OVERLAP"), std::string::npos);
}

TEST_F(KlapiTest, ScriptChangedDuringADelayIsWhatTheCallAnswers) {
  WriteScript(std::string("[library]\ndelay KLGetDeviceID = 2000\n") + kDemoScript);
  int result = 0;
  std::thread call([&] {
    DWORD size = 0;
    result = KLGetDeviceID(1, "Demo Printer", nullptr, &size);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Written behind the library's back: only the call itself can read it.
  std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc) << "[library]\ndelay KLGetDeviceID = 2000\n";
  call.join();
  EXPECT_EQ(result, KLER_NOTFOUND);
}

// A script that never ends or is larger than any script is no script.
TEST_F(KlapiTest, AScriptThatNeverEndsOrIsTooLargeLeavesNoPrinters) {
  const auto host = platform::StateFolder() / "klapi.ini";
  // The zeros that follow make the reply's value.
  const std::string head = "[printer Demo Printer]\nchannel = 4 0x0004 1\nreply = ";
  const struct {
    const char* what;
    std::function<void()> make;
    bool found;
  } cases[] = {
      {"a script of the largest size read", [&] { platform::testing::MakeSparseFile(host, klapi::kLargestScript, head); }, true},
      {"a script one byte larger", [&] { platform::testing::MakeSparseFile(host, klapi::kLargestScript + 1, head); }, false},
      {"a sparse script of 2 GB",
       [&] { platform::testing::MakeSparseFile(host, platform::testing::kHugeFileBytes, head); }, false},
      {"a link to a device that never ends", [&] { platform::testing::MakeEndlessFile(host); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    klapi::SimulatedPrinters::Instance().Refresh();
    DWORD size = 0;
    EXPECT_EQ(KLGetAvailableChannel(1, "Demo Printer", nullptr, &size), c.found ? KLER_BUFFERSIZE : KLER_NOTFOUND);
  }
}

TEST_F(KlapiTest, BadScriptLeavesNoPrintersAndSaysWhy) {
  WriteScript("[printer Demo Printer]\nchannel = 4 nonsense\n");
  DWORD size = 0;
  EXPECT_EQ(KLGetAvailableChannel(1, "Demo Printer", nullptr, &size), KLER_NOTFOUND);
  EXPECT_NE(CallLog().find("script error: klapi.ini line 2"), std::string::npos);
}


// A printer whose reply is ready a set time after its request: the size
// query answers 0 until then, and the window set by option 4 is posted
// WM_USER+2 with the channel when the time has come.
TEST_F(KlapiTest, AReplyAfterItsTimeIsAnnouncedToTheWindow) {
  WriteScript("[printer Late Printer]\nchannel = 0x10010003 0x0004 1\nreply = @BDC ST\\r\\nST:04;\\f\nreply-after = 1500\n");
  platform::VirtualClock clock;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "KlapiTestWindow";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "KlapiTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const int channel = KLOpenChannel(1, "Late Printer", 0x10010003);
  ASSERT_GT(channel, 0);
  ASSERT_EQ(KLSetOption(channel, KLOPTION_NOTIFY_WINDOW, &window), 0);
  DWORD size = 0;
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), 0) << "the request starts";
  clock.Advance(1499);
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), 0) << "not ready 1 ms before its time";
  MSG message{};
  EXPECT_FALSE(PeekMessageA(&message, window, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  ASSERT_TRUE(platform::ui::AdvanceToNextTimer(clock));
  int announced = 0;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.hwnd == window && message.message == WM_USER + 2) {
      ++announced;
      EXPECT_EQ(message.lParam, channel);
    }
    DispatchMessageA(&message);
  }
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), KLER_BUFFERSIZE);
  std::string reply(size, '\0');
  EXPECT_EQ(KLGetStatus(channel, reply.data(), &size), static_cast<int>(reply.size()));
  EXPECT_EQ(reply, "@BDC ST\r\nST:04;\f");
  // A closed channel is never announced.
  EXPECT_EQ(KLGetStatus(channel, nullptr, &size), 0);
  EXPECT_EQ(KLCloseChannel(channel), 1);
  clock.Advance(5000);
  EXPECT_FALSE(platform::ui::AdvanceToNextTimer(clock)) << "the timer went with the channel";
  DestroyWindow(window);
}

// The script is read again whenever its text changes, however quickly: a
// printer may stop answering, and answer again, while a caller keeps its channel.
TEST_F(KlapiTest, AnOpenChannelSeesThePrinterBecomeUnreachable) {
  const std::string printer = "[printer Flaky Printer]\nchannel = 4 0x0004 1\nreply = @BDC ST\\r\\nST:04;\\f\n";
  WriteScript(printer);
  const int channel = KLOpenChannel(1, "Flaky Printer", 4);
  ASSERT_GT(channel, 0);
  for (const bool unreachable : {true, false, true}) {
    std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc)
        << printer << "unreachable = " << (unreachable ? "yes" : "no") << "\n";
    DWORD size = 0;
    EXPECT_EQ(KLGetStatus(channel, nullptr, &size), unreachable ? KLER_COMMUNICATION : KLER_BUFFERSIZE) << unreachable;
  }
}

// A binary reply is written with escapes and handed over byte for byte.
TEST_F(KlapiTest, BinaryRepliesAreWrittenByEscapes) {
  WriteScript("[printer Binary Printer]\nchannel = 0x02000001 0x0004 1\nreply = hbm\\x00\\x10\\xff\\x0c\n");
  const int channel = KLOpenChannel(1, "Binary Printer", 0x02000001);
  ASSERT_GT(channel, 0);
  DWORD size = 0;
  ASSERT_EQ(KLGetStatus(channel, nullptr, &size), KLER_BUFFERSIZE);
  ASSERT_EQ(size, 7u);
  char reply[7] = {};
  EXPECT_EQ(KLGetStatus(channel, reply, &size), 7);
  EXPECT_EQ(std::string(reply, 7), std::string("hbm\0\x10\xff\x0c", 7));
}

}  // namespace

#include "platform/modules.h"
#include "platform/testing/installed_modules.h"

namespace {

TEST(KlapiLibrary, ScriptedEntriesAreHiddenFromTheLoader) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  std::ofstream(platform::StateFolder() / "klapi.ini") << "[library]\nhide = KLReceive KLSend\n";
  HMODULE module = LoadLibraryA("KLAPI.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "KLReceive"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "KLSend"), nullptr);
  EXPECT_NE(GetProcAddress(module, "KLGetStatus"), nullptr);
  EXPECT_NE(GetProcAddress(module, "KLInitialize"), nullptr);
  FreeLibrary(module);
}

// Every status window loads and frees the library: it stays mapped between
// loads (renewed rather than loaded afresh), which it can only while it keeps
// no per-thread data.
TEST(KlapiLibrary, StaysMappedWhenFreed) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  HMODULE module = LoadLibraryA("KLAPI.DLL");
  ASSERT_NE(module, nullptr);
  const std::vector<std::uintptr_t> mapped = platform::internal::LoadedObjectAddresses();
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(platform::internal::LoadedObjectAddresses(), mapped);
}

// What the child's calling thread and its main thread share; it outlives
// the child's main, as the thread does.
struct CallerTurns {
  std::mutex lock;
  std::condition_variable changed;
  HMODULE module = nullptr;
  bool called = true;
};
CallerTurns* g_caller_turns = nullptr;

// Loads the library, has a thread that lives on call entries and frees the
// library, a number of times, then ends while that thread still waits: the
// exit code is that of the sanitizers' checks at exit when they fail.
INKHOST_CHILD_MAIN(klapi_loaded_and_freed) {
  const int rounds = std::stoi(args.at(0));
  g_caller_turns = new CallerTurns;
  CallerTurns& turns = *g_caller_turns;
  std::thread([&turns] {
    std::unique_lock guard(turns.lock);
    for (;;) {
      turns.changed.wait(guard, [&] { return !turns.called; });
      auto initialize =
          reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(turns.module, "KLInitialize")));
      auto device_id = reinterpret_cast<int (*)(int, const char*, char*, DWORD*)>(
          reinterpret_cast<void*>(GetProcAddress(turns.module, "KLGetDeviceID")));
      if (initialize != nullptr && device_id != nullptr) {
        initialize();
        DWORD size = 0;
        device_id(1, "Demo Printer", nullptr, &size);
      }
      turns.called = true;
      turns.changed.notify_all();
    }
  }).detach();
  for (int round = 0; round < rounds; ++round) {
    std::unique_lock guard(turns.lock);
    turns.module = LoadLibraryA("KLAPI.DLL");
    if (turns.module == nullptr) return 100;
    turns.called = false;
    turns.changed.notify_all();
    turns.changed.wait(guard, [&] { return turns.called; });
    FreeLibrary(turns.module);
  }
  return 0;
}

// A program that used the library and freed it ends cleanly, also under the
// sanitizers, whose leak check at exit reads what the library left in its threads.
TEST(KlapiLibrary, AProgramThatUsedAndFreedTheLibraryEndsCleanly) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  std::ofstream(platform::StateFolder() / "klapi.ini") << kDemoScript;
  platform::testing::ChildProcess child("klapi_loaded_and_freed", {"3"});
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
