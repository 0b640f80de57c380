// Messages of the command-line tools: one line on standard error, starting
// with the tool's name, in words, with the Windows error number beside the
// words when a call gave one. Text that comes from outside (file names, words
// of a script, bytes of a file) is made safe to show on a terminal first.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace toolsupport {

// The text with control characters, DEL and bytes that are not UTF-8 shown as
// \xHH, so a binary file never reaches the terminal raw.
std::string PrintableText(std::string_view text);

// What a Windows error number means, in words, followed by "(error N)"; an
// unknown number gives "error N" alone.
std::string ErrorWords(DWORD code);

// Writes "<tool>: <message>" to standard error (the message made printable);
// returns 1, the exit status of a tool that failed.
int Fail(std::string_view tool, std::string_view message);

// Writes "usage: <usage>" to standard error; returns 2, the exit status of a
// command line a tool does not take.
int Usage(std::string_view usage);

// Writes "<tool>: <message>" and then the usage to standard error, so a
// command line that is refused says what is wrong with it; returns 2, as Usage.
int UsageError(std::string_view tool, std::string_view message, std::string_view usage);

// Whether the command line asks for the usage: "--help" or "-h" as its first word.
bool AsksForHelp(int argc, char** argv);

// Writes "usage: <usage>" to standard output; returns 0, the exit status of --help.
int Help(std::string_view usage);

// Runs a tool's main body. An exception that escapes it (memory exhausted, a
// failure inside a library) ends the tool with a message and status 1, never
// with an abort.
int RunTool(std::string_view tool, const std::function<int()>& body);

}  // namespace toolsupport
