/*
 * Carries printer names between the UTF-8 a user types and reads and the code-page bytes the
 * spooler holds. A new name is checked both before and after its conversion, while a name for an
 * existing printer is tried on the spooler itself. Stored names go back to UTF-8 for display, and
 * padding counts characters to suit such text.
 */
#include "common/toolsupport/printer_names.h"

#include "platform/spooler/spooler.h"
#include "platform/ui/code_page.h"
#include "platform/ui/gdi.h"

namespace toolsupport {

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask strips the length bits from the lead byte: for C3 A9 it is 0x1F, leaving 3, and the
    // trail byte makes that 0xE9.
    unsigned code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      if ((trail & 0xC0) != 0x80) return false;
      code = (code << 6) | (trail & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

std::optional<std::string> NewPrinterName(std::string_view typed, std::string& error) {
  // The spooler refuses a name that breaks one of these rules with error 1801,
  // whose words are for a printer not found: the rule broken is said instead.
  if (!IsUtf8(typed)) {
    error = "the printer name is not UTF-8 text";
    return std::nullopt;
  }
  if (typed.empty()) {
    error = "a printer name cannot be empty (error 1801)";
    return std::nullopt;
  }
  // Searched before the conversion, because in code page 932 the second byte of a letter can be
  // 0x5C, the same as '\'; in UTF-8 that byte is only ever the character itself.
  if (typed.find_first_of("\\,") != std::string_view::npos) {
    error = "a printer name cannot hold '\\' or ',' (error 1801)";
    return std::nullopt;
  }
  auto converted = platform::ui::AnsiFromUtf8(typed);
  if (!converted) {
    error = "the printer name '" + std::string(typed) + "' has letters that the machine's code page " +
            std::to_string(GetACP()) + " cannot hold";
    return std::nullopt;
  }
  // The limit counts converted bytes: 220 accented letters take 440 bytes in UTF-8 but 220 in code
  // page 1252, and pass.
  if (converted->size() > kLongestPrinterName) {
    error = "the printer name is " + std::to_string(converted->size()) + " bytes in the machine's code page " +
            std::to_string(GetACP()) + ": at most " + std::to_string(kLongestPrinterName) + " are allowed (error 1801)";
    return std::nullopt;
  }
  return converted;
}

std::string GivenPrinterName(std::string_view typed) {
  const auto converted = platform::ui::AnsiFromUtf8(typed);
  if (!converted || *converted == typed) return std::string(typed);
  HANDLE printer = nullptr;
  // Opening serves only as a test that the name exists, so the handle is closed at once.
  if (!OpenPrinterA(converted->c_str(), &printer, nullptr)) return std::string(typed);
  ClosePrinter(printer);
  return *converted;
}

std::string ShownPrinterName(std::string_view stored) {
  std::string shown;
  for (const auto& character : platform::ui::AnsiCharacters(stored)) {
    const bool control = character.bytes.size() == 1 &&
                         (static_cast<unsigned char>(character.bytes[0]) < 0x20 || character.bytes[0] == 0x7F);
    shown += character.utf8 && !control ? *character.utf8 : platform::ui::EscapedBytes(character.bytes);
  }
  return shown;
}

std::string PaddedToCharacters(std::string_view text, std::size_t width) {
  std::size_t characters = 0;
  // Trail bytes (10xxxxxx) are not counted: "caf\xC3\xA9" is 5 bytes but 4 characters, so width 6
  // adds 2 spaces. Longer text is never cut.
  for (char byte : text) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  std::string padded(text);
  if (characters < width) padded.append(width - characters, ' ');
  return padded;
}

}  // namespace toolsupport
