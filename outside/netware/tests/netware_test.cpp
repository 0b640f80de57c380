// The NetWare stand-ins: their script, the helper program's parameter file
// and answer file, and the two libraries as a caller loads them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/netware/netware.h"
#include "netware_script.h"
#include "netware_testing.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace netware {
namespace {

using platform::testing::ScopedMachineRoot;

// Runs one table through ReadNetWareScript. Each case gets a machine root of its own, so no script
// is left over from the case before; a null text writes no file at all and so tests the defaults.
TEST(NetWareScriptTest, ValuesAreReadOrRefusedInWords) {
  struct Case {
    const char* sentence;
    const char* text;
    bool ok;
    std::int32_t init, result;
    HelperMode mode;
    const char* error_part;
  };
  const Case cases[] = {
      {"no file: every default", nullptr, true, 0, 0, HelperMode::kAnswer, ""},
      {"every value given", "[calwin32]\ninit = 0x8801\n[nwhelper]\nresult = -1\n[nw16helper]\nmode = hang\n", true,
       0x8801, -1, HelperMode::kHang, ""},
      {"the mode nofile", "[nw16helper]\nmode = nofile\n", true, 0, 0, HelperMode::kNoFile, ""},
      {"an unknown mode", "[nw16helper]\nmode = sometimes\n", false, 0, 0, HelperMode::kAnswer, "mode = 'sometimes'"},
      {"a result that is no number", "[nwhelper]\nresult = 1x\n", false, 0, 0, HelperMode::kAnswer, "result = '1x'"},
      {"an init beyond 32 bits", "[calwin32]\ninit = 99999999999\n", false, 0, 0, HelperMode::kAnswer, "init ="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    ScopedMachineRoot root;
    if (c.text) {
      ASSERT_TRUE(testing::WriteNetWareScript(c.text));
    }
    NetWareScript script;
    std::string error;
    ASSERT_EQ(ReadNetWareScript(script, error), c.ok) << error;
    // An empty error_part is found in any string, so this line only bears on the refused cases.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    // A refusal may leave the script partly filled, so its fields are compared only after success.
    if (!c.ok) continue;
    EXPECT_EQ(script.calls_init_result, c.init);
    EXPECT_EQ(script.nwhelper_result, c.result);
    EXPECT_EQ(script.helper_mode, c.mode);
  }
}

// Checks both parsers on text alone, without a machine root or files.
TEST(NetWareScriptTest, QueueLinesAndParameterTexts) {
  QueueAnswer answer;
  EXPECT_TRUE(ParseQueueAnswer("PSRV1, 3", answer));
  EXPECT_EQ(answer.server_name, "PSRV1");
  EXPECT_EQ(answer.port, 3u);
  EXPECT_TRUE(ParseQueueAnswer("PS, WITH, COMMAS,0xFF", answer));
  EXPECT_EQ(answer.server_name, "PS, WITH, COMMAS");
  EXPECT_EQ(answer.port, 255u);
  // In turn: no comma, a port just above 255, one below 0, an empty name, and a port that is no
  // number.
  for (const char* bad : {"PSRV1", "PSRV1, 256", "PSRV1, -1", ", 3", "PSRV1, three"}) EXPECT_FALSE(ParseQueueAnswer(bad, answer)) << bad;

  EXPECT_EQ(QueuePathOfParameterText("1 \"NW1\\QUEUE\""), "NW1\\QUEUE");
  EXPECT_EQ(QueuePathOfParameterText(std::string("1 \"A\x1B\"B\"")), "A\"B");
  // The literal is split because a hex escape takes every hex digit that follows: "\x1BB" would be
  // read as one escape. The line above needs no split, as a quote ends its escape.
  EXPECT_EQ(QueuePathOfParameterText(std::string("1 \"A\x1B" "B\"")), std::string("A\x1B" "B"));
  // The second text has a single quote mark, which must not count as both ends. The last shows
  // that a line break after the closing quote is refused.
  for (const char* bad : {"", "1 \"", "2 \"Q\"", "1 Q", "1 \"A\"B\"", "1 \"Q\"\r\n"})
    EXPECT_FALSE(QueuePathOfParameterText(bad)) << bad;
}

// Runs the real helper as a child process in a folder of the test's machine root. root_ is a
// member, so it is built before SetUp places the program, and each test starts with a new one.
class HelperProgramTest : public ::testing::Test {
 protected:
  static constexpr char kFolder[] = "C:\\KLAPI";
  void SetUp() override { ASSERT_TRUE(testing::PlaceHelperProgram(kFolder)); }
  // Binary mode keeps the bytes as given. A failed ASSERT leaves only this function, and the
  // calling test goes on.
  void WriteFile(const std::string& name, const std::string& contents) {
    auto path = platform::HostPathFromWindowsPath(std::string(kFolder) + "\\" + name, true);
    ASSERT_TRUE(path);
    std::ofstream(*path, std::ios::binary) << contents;
  }
  // Tells a missing file, nullopt, from an empty one, an empty string; the cases for nofile and
  // for an unlisted queue depend on that difference.
  std::optional<std::string> ReadFile(const std::string& name) {
    auto path = platform::HostPathFromWindowsPath(std::string(kFolder) + "\\" + name, false);
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the helper in the folder with this command line; its exit code.
  DWORD Run(const std::string& arguments) {
    // CreateProcessA may write to its command line, so it gets a string that can be changed. With
    // a null application name the program is taken from the first word.
    std::string command_line = std::string(kFolder) + "\\nw16helper.EXE" + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The folder is passed as the current directory, so .\PARAM16B is found there and PSQUE.DAT is
    // written there.
    EXPECT_TRUE(CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, kFolder, &startup,
                               &started));
    // The tests expect 0 or 2 from the helper, so a leftover 99 shows that no exit code was
    // fetched.
    DWORD exit_code = 99;
    // The limit of 20 seconds turns a helper that never ends into a failure instead of a test that
    // hangs.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 20000), WAIT_OBJECT_0);
    GetExitCodeProcess(started.hProcess, &exit_code);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return exit_code;
  }
  ScopedMachineRoot root_;
};

TEST_F(HelperProgramTest, WritesTheAnswerFileTheScriptAsksFor) {
  struct Case {
    const char* sentence;
    const char* script;
    const char* queue_file;  // the parameter file's text
    const char* answer;      // PSQUE.DAT afterwards, or null for none
  };
  // The first case lists the queue in lower case and asks in upper case: the lookup ignores case,
  // and the answer repeats the path as asked, with port 10 as "0A".
  const Case cases[] = {
      {"a listed queue is answered with its server and port", "[queues]\nnw1\\queue = PSRV1, 10\n",
       "1 \"NW1\\QUEUE\"", "{\r\nQueuePath = \"NW1\\QUEUE\"\r\nServerName = \"PSRV1\"\r\nPort = \"0A\"\r\n}\r\n"},
      {"an unlisted queue gets an empty file", "[queues]\nNW1\\OTHER = PS0, 1\n", "1 \"NW1\\QUEUE\"", ""},
      {"blocks are written as they stand",
       "[nw16helper]\nmode = blocks\nblocks = { QueuePath = \"X\" ServerName = \"Y\" }\n", "1 \"NW1\\QUEUE\"",
       "{ QueuePath = \"X\" ServerName = \"Y\" }"},
      {"nofile writes nothing", "[nw16helper]\nmode = nofile\n", "1 \"NW1\\QUEUE\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    ASSERT_TRUE(testing::WriteNetWareScript(c.script));
    WriteFile("PARAM16B", c.queue_file);
    EXPECT_EQ(Run(" /f=.\\PARAM16B"), 0u) << testing::HelperLog();
    const auto answer = ReadFile("PSQUE.DAT");
    // Null stands for no file and "" for an empty one. ASSERT stops the test before a missing
    // answer could be compared.
    ASSERT_EQ(answer.has_value(), c.answer != nullptr);
    if (answer) {
      EXPECT_EQ(*answer, c.answer);
    }
    // The cases share one machine root, so both files are removed after each; otherwise an old
    // PSQUE.DAT would make the nofile case fail.
    std::filesystem::remove(*platform::HostPathFromWindowsPath(std::string(kFolder) + "\\PARAM16B", true));
    if (answer) std::filesystem::remove(*platform::HostPathFromWindowsPath(std::string(kFolder) + "\\PSQUE.DAT", true));
  }
  EXPECT_NE(testing::HelperLog().find("C:\\KLAPI\tC:\\KLAPI\\nw16helper.EXE /f=.\\PARAM16B\n"), std::string::npos)
      << testing::HelperLog();
}

// No script is written, so the helper runs with its defaults and each failure comes from the
// arguments or the parameter file. In the second case the file is good but is never opened, as the
// arguments are checked first.
TEST_F(HelperProgramTest, BadCommandLinesAndParameterFilesFailInWords) {
  struct Case {
    const char* sentence;
    const char* arguments;
    const char* parameter_file;  // null: none
    const char* logged;
  };
  const Case cases[] = {
      {"no /f=", "", nullptr, "no parameter file"},
      {"another argument", " /f=.\\PARAM16B /x", "1 \"Q\"", "unexpected argument '/x'"},
      {"a missing parameter file", " /f=.\\PARAM16B", nullptr, "cannot open the parameter file .\\PARAM16B"},
      {"a parameter file of another form", " /f=.\\PARAM16B", "Q", "is not 1 and a quoted queue path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    if (c.parameter_file) WriteFile("PARAM16B", c.parameter_file);
    EXPECT_EQ(Run(c.arguments), 2u);
    // The log grows over the cases, so each one looks for wording that the others do not produce.
    EXPECT_NE(testing::HelperLog().find(c.logged), std::string::npos) << testing::HelperLog();
    std::error_code ignored;
    std::filesystem::remove(*platform::HostPathFromWindowsPath(std::string(kFolder) + "\\PARAM16B", true), ignored);
  }
  // Each failure returns before the answer file is opened, so none may exist after all the cases.
  EXPECT_FALSE(ReadFile("PSQUE.DAT"));
}

TEST(NetWareLibrariesTest, AnswerAsTheScriptSays) {
  ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  ASSERT_TRUE(testing::WriteNetWareScript("[calwin32]\ninit = 5\n[queues]\nQ1 = PSRV1, 3\n"
                                          "Q48 = 0123456789012345678901234567890123456789ABCDEFGH, 7\n"
                                          "Q60 = 0123456789012345678901234567890123456789ABCDEFGHIJKLMNOPQR, 8\n"));
  HMODULE calls = LoadLibraryA(kCallsLibraryName);
  ASSERT_NE(calls, nullptr);
  const auto init = platform::EntryAs<NWCallsInitFunction>(GetProcAddress(calls, "NWCallsInit"));
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init(nullptr, nullptr), 5);
  // Unloaded only after the last call through init, whose address is no longer valid afterwards.
  FreeLibrary(calls);

  HMODULE helper = LoadLibraryA(kHelperLibraryName);
  ASSERT_NE(helper, nullptr);
  const auto linked = platform::EntryAs<GetLinkedPrintServerFunction>(GetProcAddress(helper, "GetLinkedPrintServer"));
  ASSERT_NE(linked, nullptr);
  EXPECT_NE(GetProcAddress(helper, "EnumSapInfo"), nullptr);
  // The four extra bytes lie behind the size the library may fill. Setting all bytes to '#' before
  // a call makes any write past the 48th visible.
  char buffer[kServerNameSize + 4];
  std::uint32_t port = 0;
  std::memset(buffer, '#', sizeof buffer);
  // The script lists Q1 and the call asks for q1, so the lookup by way of the library ignores case
  // too.
  EXPECT_EQ(linked("q1", buffer, &port), 0);
  EXPECT_STREQ(buffer, "PSRV1");
  EXPECT_EQ(port, 3u);
  for (const char* queue : {"Q48", "Q60"}) {
    SCOPED_TRACE(queue);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(linked(queue, buffer, &port), 0);
    // The length is given because a name that fills the buffer has no NUL to end it; EXPECT_STREQ
    // would read on into the '#' bytes.
    EXPECT_EQ(std::string(buffer, kServerNameSize), "0123456789012345678901234567890123456789ABCDEFGH");
    EXPECT_EQ(std::string(buffer + kServerNameSize, 4), "####");  // nothing beyond the 48 bytes
  }
  // 1 means that the queue is not listed, as opposed to -1 for a null argument or a script that
  // cannot be understood.
  EXPECT_EQ(linked("NW1\\UNLISTED", buffer, &port), 1);
  FreeLibrary(helper);
}

}  // namespace
}  // namespace netware
