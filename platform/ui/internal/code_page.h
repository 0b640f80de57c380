// Text between UTF-16 (as templates carry it) and the root's ANSI code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform::ui {

// nullopt when a character has no form in the code page (1252 or 932).
std::optional<std::string> AnsiFromUtf16(std::u16string_view text, UINT code_page);
// nullopt when the bytes are not text of the code page.
std::optional<std::u16string> Utf16FromAnsi(std::string_view text, UINT code_page);

// nullopt when the text is not UTF-8 or a character has no form in the code page.
std::optional<std::string> AnsiFromUtf8(std::string_view text, UINT code_page);

// Makes the next GetACP read the code page again (the machine's locale changed it).
void ForgetAnsiCodePage();

}  // namespace platform::ui
