/*
 * Turns raw lines and values into tokens, language matches, stems and numbers, working only on its
 * arguments and keeping no state between calls.
 */
#include "catalog_text.h"

#include <cctype>

namespace textcat {

std::vector<std::string> SplitTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      tokens.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next token is
      // gathered.
      current.clear();
    } else {
      current += c;
    }
  }
  // Pushed even when empty, so an empty line gives one empty token and "a," gives two.
  tokens.push_back(std::move(current));
  return tokens;
}

LanguageMatch MatchLanguage(std::string_view requested, std::string_view offered) {
  auto same = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (std::tolower(static_cast<unsigned char>(requested[i])) != std::tolower(static_cast<unsigned char>(offered[i])))
        return false;
    return true;
  };
  // The requested length is tested first because same() indexes both texts without checking their
  // ends.
  if (offered.size() == 2 && requested.size() >= 2) return same(2) ? LanguageMatch::kExact : LanguageMatch::kNone;
  if (offered.size() == 3 && requested.size() >= 3) {
    if (same(3)) return LanguageMatch::kExact;
    if (same(2)) return LanguageMatch::kPartial;
  }
  return LanguageMatch::kNone;
}

std::string_view CutAtDot(std::string_view value) {
  auto dot = value.find('.');
  return dot == std::string_view::npos ? value : value.substr(0, dot);
}

bool ParseDecimal(std::string_view text, unsigned long& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Nine digits reach at most 999,999,999, which fits a 32-bit unsigned long; on failure the
  // caller's value is left alone.
  if (text.empty() || text.size() > 9) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  value = v;
  return true;
}

}  // namespace textcat
