// Script text (UTF-8) in the module's code page (1252 or 932), and code-page
// text as UTF-16 for the templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rescomp {

// nullopt when the text is not UTF-8 or a character has no form in the code page.
std::optional<std::string> CodePageFromUtf8(std::string_view utf8, std::uint16_t code_page);
// nullopt when the bytes are not text of the code page.
std::optional<std::u16string> Utf16FromCodePage(std::string_view text, std::uint16_t code_page);

}  // namespace rescomp
