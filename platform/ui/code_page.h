// The machine's ANSI text (window titles, class names, tips) for the host's
// tools, whose terminals and pipes speak UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// Text of the root's ANSI code page (GetACP: 1252 or 932) in UTF-8; nullopt
// when the bytes are no text of that code page.
std::optional<std::string> Utf8FromAnsi(std::string_view text);

}  // namespace platform::ui
