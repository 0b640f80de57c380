// A window's text as uictl prints it: UTF-8 on one line.
#pragma once

#include <string>
#include <string_view>

// Converts from the machine's ANSI code page and escapes line breaks, tabs,
// quotes and backslashes; a byte that is no character of the code page shows
// as \xNN, so the line reads back unambiguously.
std::string ShownText(std::string_view text);
