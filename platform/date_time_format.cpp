/*
 * Formats a time or date as text from a picture such as "h:mm tt", given by the caller or taken
 * from the locale. Both entry points check flags and size, copy the given record or read the local
 * time, and validate the fields they need. Expand then turns the picture into a string and Deliver
 * copies it out or reports the length required. Validation has to come first, because month and
 * weekday numbers index tables without a further check.
 */
#include "platform/date_time_format.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/system_info.h"

namespace {

constexpr WORD kJapanese = 0x11;
constexpr WORD kPortuguese = 0x16;

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday, matching the 0 that DayOfWeek returns for it.
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Code page 1252.
constexpr const char* kPortugueseMonths[] = {"Janeiro", "Fevereiro", "Mar\xE7o",   "Abril",   "Maio",     "Junho",
                                             "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
// The literals are split after \xE7 and \xE1 because a hex escape takes in every hex digit that
// follows, and the next letters, a and b, are such digits.
constexpr const char* kPortugueseDays[] = {"Domingo",      "Segunda-feira", "Ter\xE7""a-feira", "Quarta-feira",
                                           "Quinta-feira", "Sexta-feira",   "S\xE1""bado"};

// Default pictures and names for one locale. The names fall back to English, so an initializer may
// stop after pm.
struct LocaleFormats {
  const char* time;
  const char* date;
  const char* am;
  const char* pm;
  const char* const* months = kMonths;
  const char* const* days = kDays;
};

// Looks at the primary language alone, so regional variants share one entry. The empty Portuguese
// markers make a t field print nothing.
LocaleFormats FormatsOf(LCID locale) {
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) locale = GetUserDefaultLCID();
  const WORD language = PRIMARYLANGID(LANGIDFROMLCID(locale));
  if (language == kJapanese) return {"H:mm:ss", "yyyy/MM/dd", "AM", "PM"};
  if (language == kPortuguese) return {"HH:mm:ss", "dd-MM-yyyy", "", "", kPortugueseMonths, kPortugueseDays};
  return {"h:mm:ss tt", "M/d/yyyy", "AM", "PM"};
}

// The day of the week of a valid date (0 Sunday); the record's own field is not trusted.
int DayOfWeek(const SYSTEMTIME& t) {
  // Month shifts for a year counted from March, with January and February taken as part of the
  // year before. For 2000-01-01: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 % 7 = 6, a Saturday.
  static constexpr int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int year = t.wYear - (t.wMonth < 3 ? 1 : 0);
  return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[t.wMonth - 1] + t.wDay) % 7;
}

// Pads with zeros to at least the given width and never cuts: 5 at width 2 gives "05", 12 at width
// 1 stays "12".
void Number(std::string& out, unsigned value, int digits) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  out += text;
}

// Expands a picture; `time` says which letters are fields (the others are copied).
std::string Expand(std::string_view picture, const SYSTEMTIME& t, const LocaleFormats& formats, bool time,
                   bool no_seconds) {
  std::string out;
  // Works through runs of one repeated character, since the run's length selects the form of a
  // field.
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    // Quoted text is copied without its quotes, so "H'h'" at nine gives "9h". A missing closing
    // quote takes in the rest of the picture, and a doubled quote yields nothing.
    if (c == '\'') {
      const std::size_t end = picture.find('\'', i + 1);
      out += picture.substr(i + 1, (end == std::string_view::npos ? picture.size() : end) - i - 1);
      i = end == std::string_view::npos ? picture.size() : end + 1;
      continue;
    }
    // Longer runs act like four letters: "ddddd" prints the same as "dddd".
    const int n = static_cast<int>(run > 4 ? 4 : run);
    if (time && (c == 'h' || c == 'H')) {
      // On the 12-hour clock both 0 and 12 print as 12, and 13 prints as 1.
      const unsigned hour = c == 'H' ? t.wHour : (t.wHour % 12 == 0 ? 12 : t.wHour % 12);
      Number(out, hour, n >= 2 ? 2 : 1);
    } else if (time && c == 'm') {
      Number(out, t.wMinute, n >= 2 ? 2 : 1);
    } else if (time && c == 's') {
      if (no_seconds) {
        // The seconds go with the separator before them.
        while (!out.empty() && !(out.back() >= '0' && out.back() <= '9')) out.pop_back();
      } else {
        Number(out, t.wSecond, n >= 2 ? 2 : 1);
      }
    } else if (time && c == 't') {
      const char* marker = t.wHour < 12 ? formats.am : formats.pm;
      // The test for an empty marker keeps the one-letter form from adding a NUL character to the
      // text.
      if (*marker) out += n == 1 ? std::string(1, marker[0]) : std::string(marker);
    } else if (!time && c == 'd') {
      if (n <= 2) {
        Number(out, t.wDay, n);
      } else {
        const std::string_view day = formats.days[DayOfWeek(t)];
        out += n == 3 ? day.substr(0, 3) : day;
      }
    } else if (!time && c == 'M') {
      if (n <= 2) {
        Number(out, t.wMonth, n);
      } else {
        const std::string_view month = formats.months[t.wMonth - 1];
        out += n == 3 ? month.substr(0, 3) : month;
      }
    } else if (!time && c == 'y') {
      if (n <= 2) {
        // One or two letters give the year within its century: 2005 is "5" for y and "05" for yy.
        // Three or more print the full year.
        Number(out, t.wYear % 100, n);
      } else {
        Number(out, t.wYear, 4);
      }
    } else {
      // Separators and letters that are no field in this mode are copied with their full run, not
      // the capped one; a date picture keeps H as it stands.
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

bool ValidTime(const SYSTEMTIME& t) { return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000; }

// The month is checked before it indexes kDaysIn; that table gives February 29 days, and other
// than leap years are cut to 28.
bool ValidDate(const SYSTEMTIME& t) {
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  const int days = t.wMonth == 2 && !leap ? 28 : kDaysIn[t.wMonth - 1];
  return t.wDay <= days;
}

// Lengths include the terminating NUL, so "9:05" needs 5. Size 0 is a query and is answered before
// out is looked at, so out may be null then. A buffer that is too small is left untouched.
int Deliver(const std::string& text, LPSTR out, int size) {
  const int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (out == nullptr || size < needed) {
    SetLastError(out == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.c_str(), static_cast<std::size_t>(needed));
  return needed;
}

}  // namespace

// The date fields of the record are not checked, as a time picture never reads them.
// LOCALE_NOUSEROVERRIDE is accepted but changes nothing.
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR out, int size) {
  if ((flags & ~(LOCALE_NOUSEROVERRIDE | TIME_NOSECONDS)) != 0) return platform::Fail(ERROR_INVALID_FLAGS);
  if (size < 0) return platform::Fail(ERROR_INVALID_PARAMETER);
  SYSTEMTIME t{};
  if (time) {
    t = *time;
  } else {
    GetLocalTime(&t);
  }
  if (!ValidTime(t)) return platform::Fail(ERROR_INVALID_PARAMETER);
  const LocaleFormats formats = FormatsOf(locale);
  return Deliver(Expand(picture ? picture : formats.time, t, formats, true, (flags & TIME_NOSECONDS) != 0), out,
                 size);
}

// DATE_SHORTDATE is accepted without effect: a null picture gives the locale's short form either
// way. The time fields are not checked.
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR out, int size) {
  if ((flags & ~(LOCALE_NOUSEROVERRIDE | DATE_SHORTDATE)) != 0) return platform::Fail(ERROR_INVALID_FLAGS);
  if (size < 0) return platform::Fail(ERROR_INVALID_PARAMETER);
  SYSTEMTIME t{};
  if (date) {
    t = *date;
  } else {
    GetLocalTime(&t);
  }
  if (!ValidDate(t)) return platform::Fail(ERROR_INVALID_PARAMETER);
  const LocaleFormats formats = FormatsOf(locale);
  return Deliver(Expand(picture ? picture : formats.date, t, formats, false, false), out, size);
}
