/*
 * Fills a SetupScript from the [linksetup] section, leaving the caller's value in place where a
 * key is missing or empty, and stops at the first value it cannot read, with earlier ones already
 * stored.
 */
#include "setup_script.h"

#include <cstdlib>

#include "platform/machine_root.h"
#include "platform/profile.h"

namespace linksetup {
namespace {

constexpr const char* kSection = "linksetup";
// Ten minutes: a script that waits longer is a mistake.
constexpr unsigned long kLongestDelay = 600000;

// Base 0 takes 0x as hexadecimal and a leading 0 as octal, so "010" is 8. Signs are refused up
// front because strtoull would accept "-1" and wrap it to a huge number. Trailing text such as
// "500ms" fails, and so does overflow, since strtoull then returns its maximum, which is above
// either limit. On failure value is untouched.
bool ReadNumber(const std::string& text, unsigned long limit, std::uint32_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || number > limit) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

}  // namespace

bool ReadSetupScript(SetupScript& script, std::string& error) {
  const auto file = platform::StateFolder() / "linksetup.ini";
  if (auto answer = platform::ReadProfileValue(file, kSection, "answer"); answer && !answer->empty()) {
    if (*answer == "post") script.answer = Answer::kPost;
    else if (*answer == "never") script.answer = Answer::kNever;
    else if (*answer == "exit") script.answer = Answer::kExit;
    else {
      error = "answer = '" + *answer + "' is not post, never or exit";
      return false;
    }
  }
  if (auto result = platform::ReadProfileValue(file, kSection, "result"); result && !result->empty()) {
    if (!ReadNumber(*result, 0xFFFFFFFFul, script.result)) {
      error = "result = '" + *result + "' is not a 32-bit number";
      return false;
    }
  }
  if (auto delay = platform::ReadProfileValue(file, kSection, "delay"); delay && !delay->empty()) {
    if (!ReadNumber(*delay, kLongestDelay, script.delay_ms)) {
      error = "delay = '" + *delay + "' is not a number of milliseconds up to 600000";
      return false;
    }
  }
  // Splits at spaces, and runs of them count as one. For "LPT iplink" the first name is 0 to 3,
  // the search resumes at 3, and the second runs from 4 to the end. Names are appended in order,
  // repeats included.
  if (auto routes = platform::ReadProfileValue(file, kSection, "routes")) {
    size_t at = 0;
    while (at < routes->size()) {
      const size_t start = routes->find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const size_t end = routes->find(' ', start);
      script.routes.push_back(routes->substr(start, end == std::string::npos ? std::string::npos : end - start));
      at = end == std::string::npos ? routes->size() : end;
    }
  }
  return true;
}

}  // namespace linksetup
