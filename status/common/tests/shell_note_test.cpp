#include "status/common/shell_note.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system_info.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace {

// A status program's line on standard error is UTF-8 whatever the machine's
// code page: its texts come from language libraries of that code page.
TEST_F(StatusCommonTest, ShellLinesAreUtf8OfTheMachinesCodePage) {
  struct Case {
    LCID locale;
    const char* text;  // bytes of the locale's code page
    const char* said;
  };
  const Case cases[] = {
      {0x0816, "N\xE3o foi poss\xEDvel \x80 1", "prog: Não foi possível € 1\n"},
      {0x0816, "a\tb\x81", "prog: a\\x09b\\x81\n"},  // a control byte; a byte that is no character
      // The trail byte of 表 is a backslash's byte; 印刷 of two double-byte characters.
      {0x0411, "\x95\x5C\x8E\xA6\x92\x86 \x88\xF3\x8D\xFC", "prog: 表示中 印刷\n"},
      {0x0411, "ab\x88", "prog: ab\\x88\n"},  // a lead byte without its trail byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ASSERT_TRUE(platform::SetMachineLocale(c.locale));
    ::testing::internal::CaptureStderr();
    TellShell("prog", c.text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
  }
}

}  // namespace
}  // namespace status
