/*
 * Looks up the system's message for an error number, trims its line ending and appends the number.
 */
#include "platform/spooler/internal/failure_words.h"

#include "platform/error_text.h"
#include "platform/last_error.h"

namespace platform::spool {

std::string FailureWords(DWORD error) {
  const std::string number = "error " + std::to_string(error);
  PreserveLastError keep;
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  // FormatMessageA returns 0 when it fails, also for a message too long for text, leaving words
  // empty.
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
  return words.empty() ? number : words + " (" + number + ")";
}

}  // namespace platform::spool
