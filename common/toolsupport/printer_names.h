// Printer names between a UTF-8 shell and the spooler, which keeps them in
// the machine's code page (1252, or 932 for a Japanese locale) as the
// system's programs read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace toolsupport {

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates).
bool IsUtf8(std::string_view text);

// The name of a printer about to be added, typed in UTF-8, in the machine's
// code page; nullopt with words in `error` when it is no UTF-8, the code page
// cannot hold one of its letters, or it breaks a rule of printer names: 1 to
// 220 bytes in the code page, without '\' or ','.
std::optional<std::string> NewPrinterName(std::string_view typed, std::string& error);

// The stored name a typed name stands for: its code-page form when a printer
// has that name, otherwise the bytes as given (printers added before names
// were converted, and programs that pass code-page bytes, stay reachable).
std::string GivenPrinterName(std::string_view typed);

// A stored name (code-page bytes) in UTF-8 for a terminal; bytes that are no
// character of the code page, and control bytes, are shown as \xHH.
std::string ShownPrinterName(std::string_view stored);

// UTF-8 text followed by spaces up to `width` characters (not bytes), so
// columns after a name with letters beyond ASCII stay aligned.
std::string PaddedToCharacters(std::string_view text, std::size_t width);

}  // namespace toolsupport
