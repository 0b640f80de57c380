// The shared parsing and message helpers of the tools.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/messages.h"

namespace {

using toolsupport::NumberRange;

// The default range takes 0 up to the largest 64-bit value and no hex; the third member of a range
// turns hex on. Rows at both ends of 1 to 10000 pin the limits as inclusive. The value of a
// refused row is not looked at.
TEST(ToolArguments, NumbersAreTakenWholeOrRefusedWithTheirName) {
  struct Case {
    const char* text;
    NumberRange range;
    bool valid;
    std::uint64_t value;
  } cases[] = {
      {"0", {}, true, 0},
      {"18446744073709551615", {}, true, UINT64_MAX},
      {"18446744073709551616", {}, false, 0},      // one past 64 bits
      {"99999999999999999999999", {}, false, 0},  // far past it
      {"5abc", {}, false, 0},
      {"-5", {}, false, 0},
      {"+5", {}, false, 0},
      {" 5", {}, false, 0},
      {"5 ", {}, false, 0},
      {"", {}, false, 0},
      {"0x10", {}, false, 0},  // hex only where allowed
      {"0x10", {0, 100, true}, true, 16},
      {"0x", {0, 100, true}, false, 0},
      {"0x1g", {0, 100, true}, false, 0},
      {"10000", {1, 10000}, true, 10000},
      {"10001", {1, 10000}, false, 0},
      {"0", {1, 10000}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto value = toolsupport::ParseNumber(c.text, "width", c.range, error);
    // Stops the test on a mismatch, since the value is dereferenced below.
    ASSERT_EQ(value.has_value(), c.valid) << error;
    if (c.valid) {
      EXPECT_EQ(*value, c.value);
    } else {
      // A search from position 0 that must return 0 makes this a prefix check, so the limits
      // printed after "from" are left open.
      EXPECT_EQ(error.rfind(std::string("invalid width '") + c.text + "': expected a whole number from ", 0), 0u)
          << error;
    }
  }
}

TEST(ToolArguments, DrivesAreOneLetterAndJobIdsArePositive) {
  std::string error;
  EXPECT_EQ(toolsupport::ParseDrive("C", error), 'c');
  EXPECT_EQ(toolsupport::ParseDrive("d:", error), 'd');
  for (const char* bad : {"", "CD", "1", "C:\\", "C::", ":"}) {
    EXPECT_FALSE(toolsupport::ParseDrive(bad, error)) << bad;
    EXPECT_NE(error.find("invalid drive"), std::string::npos);
  }
  // The largest 32-bit number is a valid id; one more must be refused, not wrapped round to 0.
  EXPECT_EQ(toolsupport::ParseJobId("4294967295", error), 4294967295u);
  for (const char* bad : {"abc", "-1", "0", "4294967296", "1x"}) {
    EXPECT_FALSE(toolsupport::ParseJobId(bad, error)) << bad;
    EXPECT_NE(error.find(std::string("invalid job id '") + bad + "'"), std::string::npos) << error;
  }
}

TEST(ToolMessages, OutsideTextNeverReachesTheTerminalRaw) {
  using namespace std::string_literals;
  EXPECT_EQ(toolsupport::PrintableText("plain C:\\path"), "plain C:\\path");
  EXPECT_EQ(toolsupport::PrintableText("caf\xc3\xa9"), "caf\xc3\xa9") << "UTF-8 stays";
  // The s suffix keeps the zero byte inside the string; a plain literal would end there and the
  // "\\x00x" would go untested.
  EXPECT_EQ(toolsupport::PrintableText("\x1b[2J\x07\0x"s), "\\x1b[2J\\x07\\x00x");
  // Line ends are escaped as well, so outside text cannot start a new line in a message.
  EXPECT_EQ(toolsupport::PrintableText("\x89PNG\r\n\x1a\n"), "\\x89PNG\\x0d\\x0a\\x1a\\x0a");
  EXPECT_EQ(toolsupport::PrintableText("\xc3"), "\\xc3") << "a cut sequence";
  // Decoded loosely, these two bytes would give 0x2F, a '/', which has a one-byte form.
  EXPECT_EQ(toolsupport::PrintableText("\xc0\xaf"), "\\xc0\\xaf") << "an overlong form";
  // The three bytes work out to 0xD800, the first surrogate, which UTF-8 does not allow.
  EXPECT_EQ(toolsupport::PrintableText("\xed\xa0\x80"), "\\xed\\xa0\\x80") << "a surrogate";
}

TEST(ToolMessages, ErrorNumbersComeWithWords) {
  EXPECT_EQ(toolsupport::ErrorWords(ERROR_INVALID_PRINTER_NAME),
            "there is no printer of that name, or the name is not valid (error 1801)");
  EXPECT_EQ(toolsupport::ErrorWords(ERROR_PRINTER_ALREADY_EXISTS), "a printer of that name exists already (error 1802)");
  EXPECT_EQ(toolsupport::ErrorWords(ERROR_UNKNOWN_PORT), "there is no such port (error 1796)");
  EXPECT_EQ(toolsupport::ErrorWords(ERROR_INVALID_NAME),
            "the name is not a valid file, folder or path name on this machine (error 123)");
  // A number without words of its own still appears, bare.
  EXPECT_EQ(toolsupport::ErrorWords(4242), "error 4242");
}

}  // namespace
