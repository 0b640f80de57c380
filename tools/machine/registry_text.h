// Text forms of registry keys and values for the machine tool: key paths with
// a root name ("HKLM\System\..."), typed data given as command words, and the
// one-line rendering used by reg-get and reg-dump. Formatting a value and
// parsing the words back gives the same type and bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace machine_tool {

// Splits "HKLM\Path\To\Key" into its root key and the path below it. Roots:
// HKLM, HKCU, HKCR, HKU, HKDD or their long names, in any case.
bool ParseKeyPath(std::string_view text, HKEY& root, std::string& sub_key);
// The short name of a root key ("HKLM", ...).
const char* RootName(HKEY root);

// A value as command words: a type word and its data words.
//   sz TEXT, expand_sz TEXT             a string (stored with its NUL)
//   multi_sz ITEM...                    items as words, or one word "a|b|c"
//   dword N                             decimal or 0x hexadecimal
//   binary HEX..., none HEX...          hex digit pairs; spaces, ',' and ':' between bytes
//   hex(N) HEX...                       bytes of any type number N
struct ValueWords {
  std::string type;
  std::vector<std::string> data;
};

// Parses the words into a type and bytes; false with a message when they are not valid.
bool ParseValueWords(const std::string& type_word, const std::vector<std::string>& data, DWORD& type,
                     std::string& bytes, std::string& error);
// The words of a stored value: a string type shown as text only when it is
// well-formed, anything else as hex of its type number.
ValueWords FormatValueWords(DWORD type, const std::string& bytes);
// One line: the type word followed by the data, strings quoted with C escapes.
std::string RenderValue(DWORD type, const std::string& bytes);
// Quotes text with C escapes; bytes outside printable ASCII as \xHH.
std::string Quote(std::string_view text);

}  // namespace machine_tool
