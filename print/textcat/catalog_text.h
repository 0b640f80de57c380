// Text rules of the catalogue files: splitting group lines and value lines
// into tokens, and matching an offered language against the requested one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textcat {

// Splits at commas outside double quotes. Quotes stay part of the token and
// nothing is trimmed; an empty token between two commas is an empty string.
std::vector<std::string> SplitTokens(std::string_view line);

enum class LanguageMatch { kNone, kPartial, kExact };

// How an offered language matches the requested one, without regard to case:
// two offered letters equal to the first two requested is exact; three letters
// all equal is exact, only the first two equal is partial.
LanguageMatch MatchLanguage(std::string_view requested, std::string_view offered);

// The stem of a value: the text before its first '.'.
std::string_view CutAtDot(std::string_view value);

// Parses a decimal number of at most 9 digits, blanks around it allowed; false for anything else.
bool ParseDecimal(std::string_view text, unsigned long& value);

}  // namespace textcat
