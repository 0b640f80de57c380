/*
 * Formats two fixed moments, one late in the evening and one just after midnight, and compares the
 * text with what each locale should produce. Two helpers wrap the Windows calls and turn a failure
 * into a visible string, so most checks are plain comparisons. Default formats, the machine's own
 * locale and explicit pictures are covered in turn. The last test calls the functions directly,
 * because it is about return values, buffer sizes and error codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/date_time_format.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

const SYSTEMTIME kEvening{1999, 12, 5, 31, 23, 59, 58, 0};
const SYSTEMTIME kMorning{2026, 3, 6, 2, 0, 5, 7, 0};  // the day of the week is computed, not read

// A null picture selects the locale's default format. Failure gives "(failed)", which matches no
// expected text, so it shows up in the comparison. The result is copied into the string before the
// local buffer goes away.
std::string TimeText(LCID locale, DWORD flags, const SYSTEMTIME& time, const char* picture = nullptr) {
  char text[64] = {};
  return GetTimeFormatA(locale, flags, &time, picture, text, sizeof text) > 0 ? text : "(failed)";
}

std::string DateText(LCID locale, DWORD flags, const SYSTEMTIME& date, const char* picture = nullptr) {
  char text[64] = {};
  return GetDateFormatA(locale, flags, &date, picture, text, sizeof text) > 0 ? text : "(failed)";
}

// Just after midnight is where the locales differ most: hour 0 is written as 12 with AM for
// 0x0409, as a single 0 for 0x0411 and as 00 for 0x0816.
TEST(DateTimeFormat, DefaultFormatsOfTheLocale) {
  struct Case {
    LCID locale;
    const SYSTEMTIME& when;
    const char* time;
    const char* date;
  } cases[] = {
      {0x0409, kEvening, "11:59:58 PM", "12/31/1999"},
      {0x0409, kMorning, "12:05:07 AM", "3/2/2026"},
      {0x0411, kEvening, "23:59:58", "1999/12/31"},
      {0x0411, kMorning, "0:05:07", "2026/03/02"},
      {0x0816, kEvening, "23:59:58", "31-12-1999"},
      {0x0816, kMorning, "00:05:07", "02-03-2026"},
      {0x0416, kMorning, "00:05:07", "02-03-2026"},
  };
  for (const Case& c : cases) {
    // The locale is printed in hex so that a failure can be matched to its row in the table.
    EXPECT_EQ(TimeText(c.locale, 0, c.when), c.time) << std::hex << c.locale;
    EXPECT_EQ(DateText(c.locale, 0, c.when), c.date) << std::hex << c.locale;
  }
  EXPECT_EQ(TimeText(0x0409, TIME_NOSECONDS, kEvening), "11:59 PM");
}

TEST(DateTimeFormat, UserDefaultFollowsTheMachineLocale) {
  // A new root starts without a chosen locale, and the first check pins what the user default
  // gives then: the same text as for 0x0409.
  platform::testing::ScopedMachineRoot root;
  EXPECT_EQ(TimeText(LOCALE_USER_DEFAULT, 0, kEvening), "11:59:58 PM");
  ASSERT_TRUE(platform::SetMachineLocale(0x0411));
  EXPECT_EQ(TimeText(LOCALE_USER_DEFAULT, 0, kEvening), "23:59:58");
  // The system default must follow the same setting as the user default.
  EXPECT_EQ(DateText(LOCALE_SYSTEM_DEFAULT, 0, kEvening), "1999/12/31");
}

TEST(DateTimeFormat, Pictures) {
  // Quoted text is copied as it stands, so the h between quotes is a letter and not an hour. A
  // single t gives one letter of the AM/PM marker.
  EXPECT_EQ(TimeText(0x0409, 0, kMorning, "HH'h'mm ss t"), "00h05 07 A");
  EXPECT_EQ(DateText(0x0409, 0, kEvening, "dddd, MMMM dd, yy"), "Friday, December 31, 99");
  // The record stores 6 as its day of the week, so "Mon" can only come from the date itself.
  EXPECT_EQ(DateText(0x0409, 0, kMorning, "ddd d MMM yyyy"), "Mon 2 Mar 2026");
  // Portuguese names, in code page 1252.
  EXPECT_EQ(DateText(0x0816, 0, kMorning, "dddd, d 'de' MMMM"), "Segunda-feira, 2 de Mar\xE7o");
  EXPECT_EQ(DateText(0x0816, 0, kEvening, "ddd d MMM"), "Sex 31 Dez");
}

TEST(DateTimeFormat, SizesAndErrors) {
  // With size 0 nothing is written and the result is the size needed, terminator included.
  const int needed = GetTimeFormatA(0x0409, 0, &kEvening, nullptr, nullptr, 0);
  EXPECT_EQ(needed, 12);  // "11:59:58 PM" and its terminator
  char text[12];
  SetLastError(0);
  EXPECT_EQ(GetTimeFormatA(0x0409, 0, &kEvening, nullptr, text, needed - 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Success also counts the terminator: 11 characters give 12. One byte less, as above, gives 0
  // and an error.
  EXPECT_EQ(GetTimeFormatA(0x0409, 0, &kEvening, nullptr, text, needed), needed);
  EXPECT_STREQ(text, "11:59:58 PM");
  struct Case {
    const char* name;
    SYSTEMTIME when;
    DWORD flags;
    // Selects the function under test: true for the time, false for the date.
    bool time;
    DWORD error;
  } cases[] = {
      {"hour 24", {1999, 12, 5, 31, 24, 0, 0, 0}, 0, true, ERROR_INVALID_PARAMETER},
      {"unknown flag", kEvening, 0x10, true, ERROR_INVALID_FLAGS},
      {"all zeros", {}, 0, false, ERROR_INVALID_PARAMETER},
      {"February 29th of 1900", {1900, 2, 0, 29, 0, 0, 0, 0}, 0, false, ERROR_INVALID_PARAMETER},
      {"month 13", {1999, 13, 0, 1, 0, 0, 0, 0}, 0, false, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Reset for each row, so an error left by the previous one cannot pass for the expected one.
    SetLastError(0);
    const int result = c.time ? GetTimeFormatA(0x0409, c.flags, &c.when, nullptr, text, sizeof text)
                              : GetDateFormatA(0x0409, c.flags, &c.when, nullptr, text, sizeof text);
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // 2000 is divisible by 400 and therefore a leap year, unlike 1900 in the table above.
  EXPECT_EQ(DateText(0x0409, 0, {2000, 2, 2, 29, 0, 0, 0, 0}), "2/29/2000");
}

}  // namespace
