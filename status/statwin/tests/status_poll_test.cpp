// Status polling on the virtual clock: when the window asks, what it asks
// the port library or the settings key, and what it shows for each answer.
#include <gtest/gtest.h>

#include "dialog/resource_text.h"
#include "dialog/stored_status.h"
#include <fstream>

#include "common/settingskey/settings_key.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "polled_window.h"

namespace statwin::testing {
namespace {

using namespace status_ids;

void StoreReply(const std::string& reply, DWORD com_status) {
  status::StoreStatusReply(kPolledPrinter, kPolledPort, reinterpret_cast<const BYTE*>(reply.data()),
                           static_cast<DWORD>(reply.size()));
  status::StoreComStatus(kPolledPrinter, kPolledPort, com_status);
}

// The first poll comes 500 ms after the window opens; then one every poll
// interval while the printer is idle, and every second while it prints.
TEST_F(PolledWindow, PollsAtHalfASecondThenByTheIntervalOrEverySecondWhilePrinting) {
  Open(2, [&](CStatusDialog& d) {
    RunFor(499);
    EXPECT_EQ(Calls("KLGetDeviceID"), 0);
    RunFor(1);
    EXPECT_EQ(Calls("KLGetStatus"), 2) << "size, then the reply";
    EXPECT_EQ(d.Status(), 1);
    RunFor(9999);
    EXPECT_EQ(Calls("KLGetStatus"), 2);
    RunFor(1);
    EXPECT_EQ(Calls("KLGetStatus"), 4);
    // Printing: the settings key, every second.
    SetPrinting(true);
    StoreReply("@BDC ST\r\nST:03;\f", status::kComNewReply);
    RunFor(10000);
    EXPECT_EQ(status::GetComStatus(kPolledPrinter, kPolledPort), status::kComTaken);
    EXPECT_EQ(d.Status(), 11) << "ST:03 read from the key";
    EXPECT_EQ(Calls("KLGetStatus"), 4) << "the port is not asked while printing";
    status::StoreComStatus(kPolledPrinter, kPolledPort, status::kComNewReply);
    RunFor(999);
    EXPECT_EQ(status::GetComStatus(kPolledPrinter, kPolledPort), status::kComNewReply);
    RunFor(1);
    EXPECT_EQ(status::GetComStatus(kPolledPrinter, kPolledPort), status::kComTaken);
  });
}

// What an idle poll makes of the port library's answers.
TEST_F(PolledWindow, IdlePollsByTheDevicesAnswers) {
  const std::string no_status_text = "The printer status cannot be read.";
  struct Case {
    const char* what;
    std::string printer;  // the printer's script lines
    std::string model_lines;
    const char* flag;  // the installer's message flag set to 1
    std::function<void(PolledWindow&, CStatusDialog&)> check;
  } const cases[] = {
      {"a device ID without MDL: fails the poll: status 0, the installation messages once",
       "device-id = MFG:QUARN;CMD:ESC;\nreply = x\n", "", "RST_FREPLACE",
       [&](PolledWindow& t, CStatusDialog& d) {
         t.RunFor(500 + 3 * 10000);
         EXPECT_EQ(d.Status(), 0);
         EXPECT_EQ(t.Text(d, kStatusText), no_status_text);
         EXPECT_EQ(t.boxes_, std::vector<std::string>{ResourceText(1233)});
         EXPECT_EQ(t.Calls("KLGetDeviceID"), 4 * 2) << "the device ID is asked for at every poll";
         EXPECT_EQ(t.Calls("KLOpenChannel"), 0);
       }},
      {"another model: status 16, no channel, and the polls go on", "device-id = MFG:QUARN;MDL:Desk Mod;\n", "", "RST_FREPLACE",
       [](PolledWindow& t, CStatusDialog& d) {
         t.RunFor(500);
         EXPECT_EQ(d.Status(), 16);
         t.RunFor(2 * 10000);
         EXPECT_EQ(t.Calls("KLOpenChannel"), 0);
         EXPECT_EQ(t.Calls("KLGetDeviceID"), 3 * 2) << "asked again at every poll";
         EXPECT_TRUE(t.boxes_.empty()) << "another model is no failure";
       }},
      {"a first entry found by advertisement triples the interval once, whichever entry is chosen",
       "channel = 0x10000004 0x8000 9\nchannel = 0x10010003 0x0004 1\nreply = @BDC ST\\r\\nST:04;\\f\n", "", "RST_FREPLACE",
       [](PolledWindow& t, CStatusDialog& d) {
         EXPECT_EQ(d.PollInterval(), 10);
         t.RunFor(500);
         EXPECT_EQ(d.PollInterval(), 30);
         t.RunFor(3 * 30000);
         EXPECT_EQ(d.PollInterval(), 30);
         EXPECT_EQ(t.Calls("KLOpenChannel"), 1);
         EXPECT_EQ(t.Calls("KLGetStatus"), 4 * 2) << "every 30 s";
       }},
      {"a reply that comes later: nothing shown, no asking until message 1026",
       "reply = @BDC ST\\r\\nST:04;\\f\nreply-after = 25000\n", "", "RST_FREPLACE",
       [](PolledWindow& t, CStatusDialog& d) {
         t.RunFor(500);
         EXPECT_EQ(d.Status(), -1);
         EXPECT_EQ(d.WaitingForReply(), 1);
         EXPECT_EQ(t.Text(d, kStatusText), "Checking the printer status...");
         const int asked = t.Calls("KLGetStatus");
         t.RunFor(20000);
         EXPECT_EQ(t.Calls("KLGetStatus"), asked) << "two idle polls, neither asks";
         PostMessageA(d.m_hWnd, WM_IVG_KLSTATUS, 0, 77);
         t.RunFor(1);
         EXPECT_EQ(t.Calls("KLGetStatus"), asked) << "1026 for another channel is ignored";
         t.RunFor(5000);
         EXPECT_EQ(d.Status(), 1) << "the announced reply is read at once";
         EXPECT_EQ(d.WaitingForReply(), 0);
       }},
      {"debug without a Status value: status 0, picture 6, and the failure path", "reply = x\n",
       "Debug=1\n", "ERR_OTHERS",
       [](PolledWindow& t, CStatusDialog& d) {
         t.RunFor(500);
         EXPECT_EQ(d.Status(), 0);
         EXPECT_EQ(d.PictureIndex(), 6);
         EXPECT_EQ(t.Calls("KLOpenChannel"), 0) << "debug reads no port";
         EXPECT_EQ(t.boxes_, std::vector<std::string>{ResourceText(1235)});
         EXPECT_EQ(d.RecoveryStateNow(), kRecoveryNothingToDo) << "recovery ran: no router key, nothing to repair";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCommonFlagsKey.c_str());
    SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, c.flag, 1);
    WriteProfile(c.model_lines);
    WritePrinterScript(c.printer);
    boxes_.clear();
    Open(2, [&](CStatusDialog& d) { c.check(*this, d); });
  }
}

// A printer that stops answering, answers busy or answers garbage: the window
// shows status 0 (36 where the model asks for it once a status was read),
// recovery is tried once, and the polls go on. The installation messages are
// not shown once a status was read.
TEST_F(PolledWindow, APrinterThatStopsAnsweringOrAnswersGarbage) {
  struct Case {
    const char* what;
    std::string later;  // the printer's script after its first good reply
    bool error_display;
    int status;
    bool failure;  // the failure path: messages and recovery
  } const cases[] = {
      {"stops answering", "reply = x\nunreachable = yes\n", false, 0, true},
      {"stops answering, the model shows it", "reply = x\nunreachable = yes\n", true, 36, true},
      {"busy", "reply = @BDC ST\\r\\nST:04;\\f\n[library]\nfail KLGetStatus = -17\n", false, 0, true},
      {"garbage", "reply = \\x01\\x02 garbage \\xff\n", false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCommonFlagsKey.c_str());
    SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, "ERR_OTHERS", 1);
    WriteProfile(c.error_display ? "EnableGetStatusErr=1\n" : "");
    WritePrinterScript(std::string("reply = ") + kIdleReply + "\n");
    boxes_.clear();
    Open(2, [&](CStatusDialog& d) {
      RunFor(500);
      ASSERT_EQ(d.Status(), 1);
      WritePrinterScript(c.later);
      for (int poll = 0; poll < 4; ++poll) {
        const int asked = Calls("KLGetStatus");
        RunFor(10000);
        EXPECT_GT(Calls("KLGetStatus"), asked) << "poll " << poll;
        EXPECT_EQ(d.Status(), c.status);
        EXPECT_EQ(d.RecoveryStateNow(), c.failure ? kRecoveryNothingToDo : kRecoveryNone);
      }
      EXPECT_TRUE(boxes_.empty());
    });
  }
}

// A reply count above the size asked is cut to it.
TEST_F(PolledWindow, AReplyCountAboveTheSizeAskedIsCut) {
  WritePrinterScript("reply = @BDC ST\\r\\nST:04;\\f\n");
  std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::app) << "[library]\nsequence KLGetStatus = -4 4000\n";
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    EXPECT_EQ(d.Status(), 1);
  });
}

// While a job prints, the window takes what the background monitor left in
// the settings key, as ComStatus says.
TEST_F(PolledWindow, PrintingTakesTheSettingsKeyByComStatus) {
  struct Case {
    DWORD com_status;
    int status;           // shown after the poll
    DWORD com_status_after;
  } const cases[] = {
      {0, 0, 0}, {1, 11, 2}, {2, -1, 2}, {3, 16, 3}, {4, 36, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.com_status);
    SetPrinting(true);
    StoreReply("@BDC ST\r\nST:03;\f", c.com_status);
    Open(2, [&](CStatusDialog& d) {
      RunFor(500);
      EXPECT_EQ(d.Status(), c.status);
      EXPECT_EQ(status::GetComStatus(kPolledPrinter, kPolledPort), c.com_status_after);
      EXPECT_EQ(d.Printing(), 1);
    });
    EXPECT_EQ(Calls("KLGetStatus"), 0);
  }
}

// The simple view shows the stored status at once, before its first poll.
TEST_F(PolledWindow, TheSimpleViewStartsFromTheStoredStatus) {
  struct Case {
    const char* what;
    std::string reply;
    DWORD com_status;
    int status, picture;
  } const cases[] = {
      {"a binary reply", std::string("hbm\0\x10\xff", 6), 1, 35, 6},
      {"8 bytes", "@BDC ST\r", 1, 0, 6},
      {"no header", "@BDX ST\r\nST:04;\f", 1, 0, 6},
      {"a reply that does not parse", "@BDC ST\r\nST:4;\f", 1, 0, 6},
      {"a good reply", "@BDC ST\r\nST:04;\f", 1, 1, 1},
      {"another model", "", 3, 16, 7},
      {"read failed and reported", "", 4, 36, 17},
      {"nothing new", "", 2, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreReply(c.reply, c.com_status);
    Open(1, [&](CStatusDialog& d) {
      EXPECT_EQ(d.Status(), c.status);
      EXPECT_EQ(d.PictureIndex(), c.picture);
      EXPECT_EQ(d.View(), 1);
    });
  }
}

// The printer script's spelling of a reply's bytes.
std::string ScriptText(const std::string& reply) {
  std::string text;
  for (const unsigned char c : reply) {
    if (c == '\r') text += "\\r";
    else if (c == '\n') text += "\\n";
    else if (c == '\f') text += "\\f";
    else text += static_cast<char>(c);
  }
  return text;
}

// A reply that does not parse is no state of the printer: read by the
// window's own poll from the port, taken from the settings key while a job
// prints, or stored for the simple view to start from, it gives the reset
// record's status 0, shown as status 0 is shown (36 where the model asks for
// it), never a state read from the fields before the fault.
TEST_F(PolledWindow, AReplyThatDoesNotParseGivesStatusZeroWhicheverWayItComes) {
  const struct {
    const char* what;
    std::string reply;
    bool parses;
  } replies[] = {
      {"cut off inside ER", "@BDC ST\r\nST:00;ER:0", false},
      {"cut off inside IQ", "@BDC ST\r\nST:04;IQ:5A4B3C", false},
      {"no end byte", "@BDC ST\r\nST:04;ER:05", false},
      {"IQ not hexadecimal", "@BDC ST\r\nST:04;IQ:ZZ4B3;\f", false},
      {"six ink levels read, then no end byte", "@BDC ST\r\nST:04;IQ:5A4B3C2D1E0F;ER:05", false},
      {"a good reply, which every way reads", "@BDC ST\r\nST:04;\f", true},
  };
  const struct {
    const char* what;
    const char* model_lines;
    int status, picture;
    UINT text;
  } models[] = {
      {"status 0 shown as itself", "", 0, 6, 2002},
      {"status 0 shown as unreadable", "EnableGetStatusErr=1\n", 36, 17, 3058},
  };
  enum Way { kPort, kSettingsKeyWhilePrinting, kStoredForTheSimpleView };
  const struct {
    const char* what;
    Way way;
  } ways[] = {{"the window's poll of the port", kPort},
              {"the settings key while a job prints", kSettingsKeyWhilePrinting},
              {"the stored reply", kStoredForTheSimpleView}};
  for (const auto& model : models) {
    for (const auto& reply : replies) {
      for (const auto& way : ways) {
        SCOPED_TRACE(std::string(model.what) + ", " + reply.what + ", through " + way.what);
        WriteProfile(model.model_lines);
        WritePrinterScript("reply = " + ScriptText(way.way == kPort ? reply.reply : kIdleReply) + "\n");
        SetPrinting(way.way == kSettingsKeyWhilePrinting);
        StoreReply(way.way == kPort ? "" : reply.reply, way.way == kPort ? status::kComTaken : status::kComNewReply);
        Open(way.way == kStoredForTheSimpleView ? 1 : 2, [&](CStatusDialog& d) {
          if (way.way != kStoredForTheSimpleView) RunFor(500);
          if (reply.parses) {
            EXPECT_EQ(d.Status(), 1);
            return;
          }
          EXPECT_EQ(d.Status(), model.status);
          EXPECT_EQ(d.PictureIndex(), model.picture);
          EXPECT_EQ(Text(d, kStatusText), ResourceText(model.text));
          EXPECT_EQ(d.WaitingForReply(), 0);
          if (way.way != kStoredForTheSimpleView) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.m_hWnd, kStatusArea))) << "no ink levels of a broken reply";
          }
        });
        SetPrinting(false);
      }
    }
  }
}

// A progress window for a file port never polls and keeps its status area hidden.
TEST_F(PolledWindow, AProgressWindowForAFilePortNeverPolls) {
  const DWORD job = HoldJob();
  ASSERT_NE(job, 0u);
  Open(
      3,
      [&](CStatusDialog& d) {
        RunFor(500 + 3 * 10000);
        EXPECT_EQ(d.View(), 3);
        EXPECT_EQ(Calls("KLGetAvailableChannel"), 0) << "no channel is looked for";
        EXPECT_EQ(Calls("KLGetStatus"), 0);
        EXPECT_FALSE(GetWindowLongA(GetDlgItem(d.m_hWnd, kStatusArea), GWL_STYLE) & WS_VISIBLE);
      },
      "FILE:", static_cast<int>(job));
}

// What the settings key's Status value makes of arbitrary bytes.
TEST(StoredStatus, ClassifiesTheValue) {
  struct Case {
    std::string value;
    StoredStatus::Kind kind;
    int status;
  } const cases[] = {
      {"hbm", StoredStatus::kBinaryReply, 35},
      {"HBM and more", StoredStatus::kUnreadable, 0},
      {"", StoredStatus::kUnreadable, 0},
      {"@BDC ST\r\n", StoredStatus::kUnreadable, 0},
      {"@BDC ST\r\nST:00;ER:06;\f", StoredStatus::kStatus, 5},
  };
  for (const auto& c : cases) {
    PrinterStatus record;
    const StoredStatus stored =
        ClassifyStoredStatus(reinterpret_cast<const BYTE*>(c.value.data()), c.value.size(), record);
    EXPECT_EQ(stored.kind, c.kind) << c.value;
    EXPECT_EQ(stored.status, c.status) << c.value;
  }
}

}  // namespace
}  // namespace statwin::testing
