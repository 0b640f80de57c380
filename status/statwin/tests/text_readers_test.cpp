// The window's readers of outside text: the language library's formats for
// the progress texts, and the model in a device ID.
#include <gtest/gtest.h>

#include <string>

#include "dialog/checked_format.h"
#include "dialog/device_model.h"

namespace statwin::testing {
namespace {

// Only integer conversions that the values fill are formatted; any other
// text is shown as it stands, so a library string can never read or write
// through a conversion of its own.
TEST(CheckedFormat, FormatsIntegerConversionsAndShowsAnythingElseAsItStands) {
  struct Case {
    std::string format;
    std::vector<long long> values;
    std::string shown;
  } const cases[] = {
      {"Sheet %d of %d", {2, 5}, "Sheet 2 of 5"},
      {"About %d minutes left", {1}, "About 1 minutes left"},
      {"%03d|%-4u|%x|%X|%o|%i|%ld", {7, 3, 255, 255, 8, -4, 9}, "007|3   |ff|FF|10|-4|9"},
      {"100%% done: %d", {1}, "100% done: 1"},
      {"no conversion", {1, 2}, "no conversion"},
      {"%d of %d", {1}, "%d of %d"},             // more conversions than values
      {"Sheet %s", {1}, "Sheet %s"},             // a string conversion
      {"%n%d", {1, 2}, "%n%d"},                  // a write through the argument list
      {"%p", {1}, "%p"},
      {"%*d", {1, 2}, "%*d"},                    // a width taken from the values
      {"%99999d", {1}, "%99999d"},               // a width beyond 255
      {"%.300d", {1}, "%.300d"},
      {"%5.2d", {3}, "   03"},
      {"trailing %", {1}, "trailing %"},
      {"%lld", {1}, "1"},
  };
  for (const auto& c : cases) {
    std::string shown;
    switch (c.values.size()) {
      case 1: shown = FormatIntegers(c.format, {c.values[0]}); break;
      case 2: shown = FormatIntegers(c.format, {c.values[0], c.values[1]}); break;
      default:
        shown = FormatIntegers(c.format, {c.values[0], c.values[1], c.values[2], c.values[3], c.values[4],
                                          c.values[5], c.values[6]});
    }
    EXPECT_EQ(shown, c.shown) << c.format;
  }
}

TEST(DeviceModel, TheModelIsSearchedOnlyInTheBytesReturned) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::string model;
  } const cases[] = {
      {"MFG:QUARN;MDL:Desk Model;CLS:PRINTER;", 37, "Desk Model"},
      {"MDL:XY-100;", 11, "XY-100"},
      {"MFG:QUARN;CMD:ESC;", 18, ""},
      {"MFG:QUARN;MDL:Desk Model", 24, ""},                     // no ";" after it
      {"MFG:QUARN;MDL:Desk Model;", 20, ""},                   // the ";" lies past the bytes returned
      {std::string("MFG:Q;\0MDL:X;", 13), 13, ""},            // a NUL ends the text
      {"MDL:;", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelFromDeviceId(c.bytes.data(), c.length), c.model) << c.bytes;
  EXPECT_EQ(ModelFromDeviceId(nullptr, 10), "");
}

}  // namespace
}  // namespace statwin::testing
