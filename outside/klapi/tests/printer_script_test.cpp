/*
 * Exercises the script parser on text held in memory, so no script file, channel or library call
 * is involved. Escape decoding is checked alone, then one script that mixes library and device
 * sections, then scripts that must be refused with a message naming the line.
 */
#include <gtest/gtest.h>

#include "printer_script.h"

namespace {

TEST(PrinterScript, EscapesDecodeOrAreRefused) {
  const struct {
    const char* text;
    const char* decoded;  // nullptr: refused
  } cases[] = {
      {"@BDC ST\\r\\n", "@BDC ST\r\n"}, {"a\\fb", "a\fb"}, {"\\x41\\x7a", "Az"}, {"back\\\\slash", "back\\slash"},
      {"\\x4", nullptr},                {"\\", nullptr},   {"\\q", nullptr},
  };
  // The decoded text is compared with a C string, which ends at its first zero byte, so a case
  // that decodes \x00 would not fit this table.
  for (const auto& c : cases) {
    auto decoded = klapi::DecodeEscapes(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(*decoded, c.decoded) << c.text;
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

TEST(PrinterScript, ParsesLibraryAndDevices) {
  std::string error;
  auto script = klapi::ParsePrinterScript(
      "; comment\n[library]\nhide = KLReceive KLSend\nfail KLGetStatus = -17\nsequence KLInitialize = 1 -0x4\ndelay KLOpenChannel = 5\nerror KLGetStatus = 21\n"
      "[printer P]\nport = USB001\nchannel = 0x10000005 4 3\nreply-delay = 1\n[port LPT2:]\ndevice-id = MDL:X;\n",
      error);
  // Stops the test here on a parse failure, before script is dereferenced below, and prints the
  // parser's reason.
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->hidden_entries, (std::vector<std::string>{"KLReceive", "KLSend"}));
  EXPECT_EQ(script->forced_results.at("KLGetStatus"), -17);
  // A minus sign may stand before a hexadecimal number: -0x4 reads as -4.
  EXPECT_EQ(script->sequences.at("KLInitialize"), (std::vector<int>{1, -4}));
  EXPECT_EQ(script->delays_ms.at("KLOpenChannel"), 5);
  EXPECT_EQ(script->last_errors.at("KLGetStatus"), 21u);
  ASSERT_EQ(script->devices.size(), 2u);
  EXPECT_EQ(script->devices[0].channels[0].type, 0x10000005);
  // Kind 0 looks up by port and ignores case, so usb001 finds USB001. The result points into
  // script->devices.
  EXPECT_EQ(script->find(0, "usb001"), &script->devices[0]);
  EXPECT_EQ(script->find(0, "LPT2:"), &script->devices[1]);
  EXPECT_EQ(script->find(1, "LPT2:"), nullptr);  // a port section is not a printer
}

TEST(PrinterScript, ErrorsNameTheLine) {
  // Lines count from 1. Flags of 0x10000 are refused because the channel list gives them two
  // bytes, which end at 0xffff.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"key = 1\n", "line 1: value outside a section"},
      {"[printer A]\n[bogus B]\n", "line 2: a section is"},
      {"[printer A]\nchannel = 1 2\n", "line 2: channel = TYPE FLAGS ID"},
      {"[printer A]\nchannel = 1 0x10000 2\n", "line 2: bad channel numbers"},
      {"[library]\ninitialize = x\n", "line 2: initialize needs a number"},
      {"[printer A]\ncolour = red\n", "line 2: unknown printer key"},
      {"[library]\nerror KLSend = -1\n", "line 2: error needs a code"},
      {"[printer A\n", "line 1: unclosed section"},
      {"[library]\nsequence KLInitialize = \n", "line 2: sequence needs numbers"},
      {"[library]\nsequence KLInitialize = 1 x\n", "line 2: sequence needs numbers"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(klapi::ParsePrinterScript(c.text, error)) << c.text;
    // A substring match lets each case hold just the telling part of the message.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
