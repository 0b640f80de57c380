// Words of suggested command lines: a shell reads each back as the word it
// was, and a plain word stays bare.
#include <gtest/gtest.h>

#include <string>

#include "common/toolsupport/shell_words.h"
#include "platform/testing/child_process.h"

namespace {

TEST(ShellWords, TheShellReadsEveryWordBackAndAPlainWordStaysBare) {
  struct Case {
    std::string word;
    std::string written;
  } const cases[] = {
      {"Office", "Office"},
      {"Demo_Printer-2.1", "Demo_Printer-2.1"},
      {"C:/out,a@b%c+d=e", "C:/out,a@b%c+d=e"},
      {"Impressora \xC3\x87\xC3\xA3o", "'Impressora \xC3\x87\xC3\xA3o'"},
      {"\xC3\x87\xC3\xA3o", "\xC3\x87\xC3\xA3o"},
      {"Demo Printer", "'Demo Printer'"},
      {"Ann's Printer", "'Ann'\\''s Printer'"},
      {"'", "''\\'''"},
      {"", "''"},
      {"$HOME `id` $(id) \\ \" ; & | < > * ? [a] ~ # ! { } ( )", "'$HOME `id` $(id) \\ \" ; & | < > * ? [a] ~ # ! { } ( )'"},
      {"tab\there", "'tab\there'"},
      {"line\nbreak", "'line\nbreak'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string written = toolsupport::ShellWord(c.word);
    EXPECT_EQ(written, c.written);
    // printf writes the one word it was given between brackets.
    const auto run = platform::testing::RunProgram("/bin/sh", {"-c", "printf '[%s]' " + written});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "[" + c.word + "]");
  }
}

}  // namespace
