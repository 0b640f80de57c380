/*
 * Checks how the status programs' command lines and parameter files are read, completed and
 * written. The first tests feed plain strings to the option scanner, the number reader and the
 * line parser. The Options_ tests then build whole CmdParam objects, whose fields depend on the
 * line, on a file it names and on what the spooler and registry add. The last ones have CmdParam
 * write files and compare their bytes, the file's fate after reading or failure, and which older
 * files may be deleted.
 */
#include "status/common/command_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/not_a_file.h"
#include "platform/testing/resource_limits.h"
#include "status/common/text_file.h"
#include "tests/spooler_printer.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace {

using testing::FileExists;
using testing::WriteBytes;

// One result of ScanOption: the value's length, 0 for a flag, with the letter and the value. The
// defaulted comparison lets whole vectors be compared at once.
struct Option {
  int length;
  char letter;
  std::string value;
  bool operator==(const Option&) const = default;
};

std::vector<Option> Options(const std::string& line) {
  CmdLine command_line(line);
  std::vector<Option> options;
  // The limit of 20 stops a scanner that never reports the end from hanging the test. A negative
  // length is that report, and it must come with the letter and value cleared.
  for (int n = 0; n < 20; ++n) {
    Option option{};
    option.length = command_line.ScanOption(n, option.letter, option.value);
    if (option.length < 0) {
      EXPECT_EQ(option.letter, 0);
      EXPECT_EQ(option.value, "");
      break;
    }
    options.push_back(option);
  }
  return options;
}

// In the second case the 6 counts a, slash, blank, quote, b and c, so the inner slash and quote
// are data and not delimiters. Without a number the value ends at the next quote. A number that
// does not fit the text turns the option into a flag, while a number with no quote after it yields
// no option at all, not even the /R behind it.
TEST(CommandLine, OptionsWithQuotedAndLengthPrefixedValues) {
  struct {
    const char* what;
    std::string line;
    std::vector<Option> options;
  } const cases[] = {
      {"quoted values and a flag", "/P \"Printer A\" /O \"LPT1:\" /R",
       {{9, 'P', "Printer A"}, {5, 'O', "LPT1:"}, {0, 'R', ""}}},
      {"a length-prefixed value holding a slash, a blank and a quote",
       "/P6 \"a/ \"bc\" /M \"Model-X\"", {{6, 'P', "a/ \"bc"}, {7, 'M', "Model-X"}}},
      {"a slash inside quotes starts no option", "/P \"a/b\" /r", {{3, 'P', "a/b"}, {0, 'r', ""}}},
      {"a value right after the letter is a flag", "/P\"abc\" /R", {{0, 'P', ""}, {0, 'R', ""}}},
      {"a program path in quotes before the options", "\"C:\\Program Files\\trayvigil.exe\" /A \"C:\\x\\Q_S1.TMP\"",
       {{13, 'A', "C:\\x\\Q_S1.TMP"}}},
      {"lengths as the programs write them", "/P9 \"Printer A\" /O5 \"LPT1:\" /M7 \"Model-X\" /R",
       {{9, 'P', "Printer A"}, {5, 'O', "LPT1:"}, {7, 'M', "Model-X"}, {0, 'R', ""}}},
      {"a length longer than the text is a flag", "/P40 \"short\"", {{0, 'P', ""}}},
      {"a length without a quote ends the options", "/P5 x /R", {}},
      {"an empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Options(c.line), c.options);
  }
}

TEST(CommandLine, ManyDigitLengthsAndLengthsPastTheEnd) {
  // A length of many digits saturates: the value reads as a flag.
  EXPECT_EQ(Options("/P99999999999999999999 \"abc\""), (std::vector<Option>{{0, 'P', ""}}));
  // 4294967299 is 2^32 + 3. Cut to 32 bits it would be 3, exactly the length of "abc", and the
  // value would wrongly be accepted; the expected flag shows that the number does not wrap.
  EXPECT_EQ(Options("/P4294967299 \"abc\""), (std::vector<Option>{{0, 'P', ""}}));
  // Skipping an option whose length runs past the text ends the walk there.
  EXPECT_EQ(Options("/P2147483647 \"abc\" /R"), (std::vector<Option>{{0, 'P', ""}}));
  // Only seven characters follow the opening quote, fewer than the nine announced. Stepping over
  // those nine leaves the text, so /R is not reported.
  EXPECT_EQ(Options("/P9 \"abc\" /R"), (std::vector<Option>{{0, 'P', ""}}));
  // A length whose quote stands far after the letter never reads past the text.
  EXPECT_EQ(Options("/P2x/R /O /Q /Z \"a"), (std::vector<Option>{{0, 'P', ""}}));
}

// Reading stops in front of a quote, a slash or a line end, and characters that are not digits are
// passed over. In "a1b2/" the digits join to 12 and the position ends at 3, on the "2" before the
// slash. When nothing can be read the position stays 0.
TEST(CommandLine, ReadNumberLeavesThePositionOnTheLastCharacterRead) {
  struct {
    std::string text;
    int number;
    size_t position;
  } const cases[] = {{"12 \"x\"", 12, 2}, {"\"x\"", 0, 0}, {"", 0, 0}, {"a1b2/", 12, 3}, {"7\n", 7, 0}};
  for (const auto& c : cases) {
    size_t position = 0;
    EXPECT_EQ(CmdLine::ReadNumber(c.text, position), c.number) << c.text;
    EXPECT_EQ(position, c.position) << c.text;
  }
}

// Inner quotes belong to the value because it reaches to the last quote on the line; with only one
// quote it runs to the line end, without the newline. A line that does not start with a slash, or
// holds nothing after it, is refused.
TEST(ParameterFileLines, LetterAndValueFromFirstToLastQuote) {
  struct {
    std::string line;
    bool parsed;
    char letter;
    std::string value;
  } const cases[] = {
      {"/P \"Printer A\"\n", true, 'P', "Printer A"},
      {"/P \"a \"quoted\" b\"\n", true, 'P', "a \"quoted\" b"},
      {"/R\n", true, 'R', ""},
      {"/O \"open\n", true, 'O', "open"},
      {"/\"x\"\n", true, '"', ""},  // the value is looked for from the third character
      {"other text\n", false, 0, ""},
      {"/", false, 0, ""},
  };
  for (const auto& c : cases) {
    char letter = 0;
    std::string value;
    EXPECT_EQ(CmdParam::ParseLine(c.line, letter, value), c.parsed) << c.line;
    // Letter and value are compared only for accepted lines; the table makes no claim about them
    // after a refusal.
    if (c.parsed) {
      EXPECT_EQ(letter, c.letter) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

// GetTempPathA returns a folder ending in a backslash and GetSystemDirectoryA one without, so the
// tests append names directly to the first and add a separator to the second. The two calls also
// take their arguments in opposite order.
class Options_ : public testing::StatusCommonTest {
 protected:
  static std::string TempFolder() {
    char path[MAX_PATH + 1] = {};
    GetTempPathA(sizeof path, path);
    return path;
  }
  static std::string SystemFolder() {
    char path[MAX_PATH + 1] = {};
    GetSystemDirectoryA(path, sizeof path);
    return path;
  }
  // Returns a marker for a file that does not open, so a missing file cannot pass for an empty
  // one. At most 4096 bytes are read, enough for the short files written here.
  static std::string Contents(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }
};

TEST_F(Options_, TheLaterOfTwoLettersWinsWhateverItsCase) {
  CmdParam icon("/p \"First\" /O \"LPT1:\" /P \"Second\" /m \"Model-X\" /d \"Drv\" /s /X \"ignored\"");
  EXPECT_EQ(icon.printer, "Second");
  EXPECT_EQ(icon.port, "LPT1:");
  EXPECT_EQ(icon.model, "Model-X");
  EXPECT_EQ(icon.driver, "Drv");
  EXPECT_EQ(icon.simple, 1);
  EXPECT_EQ(icon.remove, 0);

  // The control form takes the job number and the close flag from its letters. The file named
  // after /A is never made here, and both file fields are expected to stay empty.
  CmdParam control("/P \"Printer A\" /C /U /J \"42\" /A \"C:\\nothing\"", CmdParamForm::kControl);
  EXPECT_EQ(control.close, 1);
  EXPECT_EQ(control.restart, 0);  // cleared by U
  EXPECT_EQ(control.job, 1);
  EXPECT_EQ(control.job_number, 42);
  EXPECT_EQ(control.new_file, "");
  EXPECT_EQ(control.parameter_file, "");

  CmdParam tray("/U /C /J \"42\"");  // letters of the control programs only
  EXPECT_EQ(tray.close + tray.restart + tray.job, 0);
}

TEST_F(Options_, AParameterFileSetsItsLettersAndGoesAfterF) {
  const std::string folder = TempFolder();
  // The plain text line and the unknown letter Z must be skipped without ending the read: /R
  // stands after both and still has to set remove.
  const std::string lines = "/P \"Printer A\"\r\nsome other text\r\n/Z \"zed\"\r\n/R\r\n";
  ASSERT_TRUE(WriteBytes(folder + "Q_S1.TMP", lines));
  // A bare name that is not in the current folder is looked up in the temporary folder.
  CmdParam from_f("/F \"Q_S1.TMP\" /O \"COM1:\"");
  EXPECT_EQ(from_f.printer, "Printer A");
  EXPECT_EQ(from_f.remove, 1);
  EXPECT_EQ(from_f.port, "COM1:");
  EXPECT_EQ(from_f.model, "");
  EXPECT_EQ(from_f.simple, 0);
  // A file given with /F is used up by reading it, while one given with /A must survive, as the
  // second half checks, and its path is kept in parameter_file.
  EXPECT_FALSE(FileExists(folder + "Q_S1.TMP"));

  ASSERT_TRUE(WriteBytes("C:\\keep\\auto.txt", lines));
  CmdParam from_a("/A \"C:\\keep\\auto.txt\"");
  EXPECT_EQ(from_a.printer, "Printer A");
  EXPECT_EQ(from_a.remove, 1);
  EXPECT_EQ(from_a.parameter_file, "C:\\keep\\auto.txt");
  EXPECT_EQ(from_a.new_file, "");
  EXPECT_TRUE(FileExists("C:\\keep\\auto.txt"));
}

TEST_F(Options_, AFileValueWithQuotesRunsFromTheFirstToTheLast) {
  ASSERT_TRUE(WriteBytes(TempFolder() + "Q_S2.TMP", "/P \"He said \"hi\" twice\"\r\n/M \"\"\r\n"));
  CmdParam options("/M \"Model-X\" /F \"Q_S2.TMP\"");
  EXPECT_EQ(options.printer, "He said \"hi\" twice");
  // The file's empty /M replaces the Model-X that the command line had set before /F.
  EXPECT_EQ(options.model, "");  // an empty value empties the field
}

TEST_F(Options_, UnreadableParameterFilesLeaveTheCommandLinesValues) {
  // A directory under the file's name can be neither read as a file nor removed, so it must still
  // exist afterwards, and the /P behind it must still count.
  ASSERT_TRUE(CreateDirectoryA((TempFolder() + "Q_S3.TMP").c_str(), nullptr));
  CmdParam options("/F \"Q_S3.TMP\" /P \"Printer A\"");
  EXPECT_EQ(options.printer, "Printer A");
  EXPECT_TRUE(FileExists(TempFolder() + "Q_S3.TMP"));
  CmdParam missing("/F \"Q_S4.TMP\" /P \"Printer B\"");
  EXPECT_EQ(missing.printer, "Printer B");
  // A pipe or a device in the file's place is not read, and never waited on.
  for (const auto kind : platform::testing::kNotAFileKinds) {
    SCOPED_TRACE(platform::testing::Describe(kind));
    ASSERT_TRUE(platform::testing::PutNotAFile(*platform::HostPathFromWindowsPath(TempFolder() + "Q_S5.TMP", true), kind));
    // The result is shared with the reading call, so a reader that is still blocked when the two
    // seconds are over writes into memory that still exists.
    auto printer = std::make_shared<std::string>();
    ASSERT_TRUE(platform::testing::ReturnsWithin(std::chrono::seconds(2), [printer] {
      *printer = CmdParam("/F \"Q_S5.TMP\" /P \"Printer C\"").printer;
    })) << "the reader still waits";
    EXPECT_EQ(*printer, "Printer C");
  }
}

// In the default form the spooler's driver replaces the one given. The control form keeps a given
// driver and fills only what is empty.
TEST_F(Options_, TheSpoolerCompletesDriverAndPortByForm) {
  testing::AddSpoolerPrinter("Printer A", "LPT1:", "Real Driver");
  CmdParam icon("/P \"Printer A\" /D \"Wrong Driver\"");
  EXPECT_EQ(icon.driver, "Real Driver");
  EXPECT_EQ(icon.port, "LPT1:");
  EXPECT_EQ(icon.CompleteFromPrinter(), 1);

  {
    // The model is found through the driver's ModelID. "Wrong Driver" has no such entry, so that
    // case expects an empty model, while the completed one moves from printer to "Real Driver" to
    // "Model-R".
    Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\Real Driver", TRUE);
    driver.SetString("ModelID", "Model-R");
  }
  CmdParam control("/P \"Printer A\" /D \"Wrong Driver\"", CmdParamForm::kControl);
  EXPECT_EQ(control.driver, "Wrong Driver");
  EXPECT_EQ(control.port, "LPT1:");
  EXPECT_EQ(control.model, "");
  CmdParam completed("/P \"Printer A\"", CmdParamForm::kControl);
  EXPECT_EQ(completed.driver, "Real Driver");
  EXPECT_EQ(completed.model, "Model-R");

  CmdParam unknown("/P \"Printer Q\" /D \"Given\"");
  // A printer the spooler does not know gives 0 and leaves the given driver alone.
  EXPECT_EQ(unknown.CompleteFromPrinter(), 0);
  EXPECT_EQ(unknown.driver, "Given");
}

// A name typed in a UTF-8 shell finds the printer the spooler keeps under its
// code-page form; code-page bytes, as the system's programs pass them, and a
// name stored as UTF-8 bytes by earlier tools are taken as they are.
TEST_F(Options_, APrinterNameTypedInUtf8FindsTheCodePagePrinter) {
  // The two stored names differ in encoding: the first holds single code-page bytes, the second
  // UTF-8 bytes. Converting every typed name would lose the second printer, and converting none
  // would miss the first when typed as UTF-8. If neither form matches, the name must stay as
  // typed.
  testing::AddSpoolerPrinter("Impressora \xC7\xE3o 3", "LPT2:", "Code Page Driver");
  testing::AddSpoolerPrinter("Caf\xC3\xA9 Antigo", "LPT3:", "Stored Driver");
  const struct {
    const char* what;
    std::string line;
    std::string printer;
    std::string driver;
  } cases[] = {
      {"UTF-8 from a shell", "/P \"Impressora \xC3\x87\xC3\xA3o 3\"", "Impressora \xC7\xE3o 3", "Code Page Driver"},
      {"code-page bytes from the system", "/P \"Impressora \xC7\xE3o 3\"", "Impressora \xC7\xE3o 3",
       "Code Page Driver"},
      {"UTF-8 bytes stored by an earlier tool", "/P \"Caf\xC3\xA9 Antigo\"", "Caf\xC3\xA9 Antigo", "Stored Driver"},
      {"no printer of either form", "/P \"Nenhuma \xC3\x87\" /D \"Given\"", "Nenhuma \xC3\x87", "Given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CmdParam options(c.line);
    EXPECT_EQ(options.printer, c.printer);
    EXPECT_EQ(options.driver, c.driver);
  }
}

// Lines come in a fixed order, and an empty port or model gets no line at all, as the control file
// shows.
TEST_F(Options_, WrittenFilesHoldTheirLinesWithCrLf) {
  CmdParam writer;
  ASSERT_EQ(writer.MakeParamFile("Printer A", "LPT1:", "Model-X"), 1);
  EXPECT_EQ(writer.new_file.substr(0, 3), "Q_S");
  EXPECT_EQ(writer.folder, TempFolder());
  EXPECT_EQ(Contents(writer.folder + writer.new_file), "/P \"Printer A\"\r\n/O \"LPT1:\"\r\n/M \"Model-X\"\r\n");

  CmdParam control(CmdParamForm::kControl);
  control.driver = "Drv";
  control.simple = control.remove = control.close = control.restart = control.job = 1;
  control.job_number = -7;
  ASSERT_EQ(control.MakeParamFile("Printer B", "", ""), 1);
  EXPECT_EQ(Contents(control.folder + control.new_file),
            "/P \"Printer B\"\r\n/D \"Drv\"\r\n/S\r\n/R\r\n/U\r\n/C\r\n/J \"-7\"\r\n");

  // What a writer makes, the reader reads back.
  CmdParam reader("/F \"" + control.new_file + "\"", CmdParamForm::kControl);
  EXPECT_EQ(reader.printer, "Printer B");
  EXPECT_EQ(reader.driver, "Drv");
  EXPECT_EQ(reader.job_number, -7);
  EXPECT_EQ(reader.close, 1);
  EXPECT_FALSE(FileExists(control.folder + control.new_file));
}

// Runs in a child process because the file size limit holds for the whole process. Eight bytes are
// fewer than the first line needs, so the write must fail. Exit code 2 means success was reported,
// 3 that no file name was ever chosen, which would make the check empty, and 4 that the partial
// file was left behind.
INKHOST_CHILD_MAIN(options_failed_write) {
  platform::testing::LimitFileSizeOfThisProcess(8);
  CmdParam writer;
  if (writer.MakeParamFile("A printer whose name is longer than the limit", "LPT1:", "Model-X") != 0) return 2;
  if (writer.new_file.empty()) return 3;
  return GetFileAttributesA((writer.folder + writer.new_file).c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : 4;
}

TEST_F(Options_, AFailedWriteLeavesNoFile) {
  platform::testing::ChildProcess child("options_failed_write");
  EXPECT_EQ(child.Wait(), 0);
}

// The old file is taken from the /A value stored under the printer's name in the Run key. It may
// go only when it lies in the system folder, carries the Q_S temporary name and is a real file.
// Each refused case breaks one of these conditions or has no /A at all; blanks and "tmp" in the
// folder names must not mislead the check.
TEST_F(Options_, TheAutostartFileReplacesOnlyAnOldOneOfItsOwn) {
  const std::string system = SystemFolder();
  const std::string own_old = system + "\\Q_S7A.TMP";
  const std::string foreign_tmp = "C:\\tmp files\\notes.txt";
  const std::string system_other = system + "\\settings.dat";
  ASSERT_TRUE(WriteBytes(own_old, "/P \"Printer A\"\r\n"));
  ASSERT_TRUE(WriteBytes(foreign_tmp, "keep"));
  ASSERT_TRUE(WriteBytes(system_other, "keep"));
  ASSERT_TRUE(CreateDirectoryA((system + "\\Q_S7B.TMP").c_str(), nullptr));
  struct {
    std::string run_value;
    std::string old_file;
    bool deleted;
  } const cases[] = {
      {"\"C:\\tmp files\\trayvigil.exe\" /A \"" + foreign_tmp + "\"", foreign_tmp, false},
      {"C:\\prog\\trayvigil.exe /A \"" + foreign_tmp + "\"", foreign_tmp, false},
      {"\"C:\\prog\\trayvigil.exe\" /A \"" + system_other + "\"", system_other, false},
      {"\"C:\\prog\\trayvigil.exe\" /A \"" + system + "\\Q_S7B.TMP\"", system + "\\Q_S7B.TMP", false},
      {"\"C:\\tmp\\trayvigil.exe\" /P9 \"Printer A\" /O5 \"LPT1:\" /M \"Model-X\"", foreign_tmp, false},
      {"\"C:\\Program Files\\trayvigil.exe\" /A \"" + own_old + "\"", own_old, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run_value);
    {
      // The inner block closes the key before the writer looks the value up.
      Registry run(HKEY_CURRENT_USER, kRunKey, TRUE);
      ASSERT_TRUE(run.SetString("Printer A", c.run_value.c_str()));
    }
    CmdParam writer;
    ASSERT_EQ(writer.MakeAutostartFile("Printer A", "LPT1:", "Model-X"), 1);
    EXPECT_EQ(writer.folder, system + "\\");
    EXPECT_EQ(Contents(writer.folder + writer.new_file), "/P \"Printer A\"\r\n/O \"LPT1:\"\r\n/M \"Model-X\"\r\n");
    // The old files are made once before the loop, so the one case that deletes its file stands
    // last. The new file must be written in every case, whatever happens to the old one.
    EXPECT_EQ(FileExists(c.old_file), !c.deleted);
  }
}

}  // namespace
}  // namespace status
