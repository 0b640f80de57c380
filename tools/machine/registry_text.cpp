/*
 * Turns key paths and value data between words typed at a shell and the registry's raw form.
 * ParseKeyPath finds the root handle in a table of spellings that RootName reads the other way.
 * ParseValueWords makes type and bytes from words; FormatValueWords goes back, and picks a
 * readable type only when parsing its words would give the same bytes, else hex pairs. RenderValue
 * joins those words into a line for display.
 */
#include "tools/machine/registry_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace machine_tool {
namespace {

struct RootSpelling {
  const char* short_name;
  const char* long_name;
  HKEY key;
};

const RootSpelling* roots() {
  // The entry of null pointers ends the table: the loops in ParseKeyPath and RootName stop at a
  // null short_name, so it must stay last.
  static const RootSpelling table[] = {
      {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKU", "HKEY_USERS", HKEY_USERS},
      {"HKDD", "HKEY_DYN_DATA", HKEY_DYN_DATA},           {nullptr, nullptr, nullptr},
  };
  return table;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds ASCII letters only, so the result does not depend on the locale.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_hex_bytes(const std::vector<std::string>& words, std::string& bytes, std::string& error) {
  bytes.clear();
  for (const std::string& word : words) {
    for (std::size_t i = 0; i < word.size();) {
      char c = word[i];
      if (c == ' ' || c == ',' || c == ':' || c == '\t') {
        ++i;
        continue;
      }
      int high = hex_digit(c);
      // A pair must lie within one word with no separator inside: 4d5a,00 gives three bytes, but
      // "4 d" fails, as does a word that ends after one digit of a pair.
      int low = i + 1 < word.size() ? hex_digit(word[i + 1]) : -1;
      if (high < 0 || low < 0) {
        error = "binary data must be pairs of hex digits";
        return false;
      }
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return true;
}

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text.push_back(' ');
    auto b = static_cast<unsigned char>(bytes[i]);
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

// "hex(N)" with N a decimal type number.
bool parse_hex_type(const std::string& word, DWORD& type) {
  if (word.size() < 6 || word.compare(0, 4, "hex(") != 0 || word.back() != ')') return false;
  // Drops the four characters of "hex(" and the closing bracket: hex(7) has 6 characters, which
  // leaves 1. At most 10 digits are let in, enough for 4294967295 and too few to overflow value.
  std::string number = word.substr(4, word.size() - 5);
  if (number.empty() || number.size() > 10) return false;
  unsigned long long value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return false;
  type = static_cast<DWORD>(value);
  return true;
}

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

bool ParseKeyPath(std::string_view text, HKEY& root, std::string& sub_key) {
  std::size_t end = text.find('\\');
  // Without a backslash, end is npos, so the whole text is the root word and sub_key becomes
  // empty. hklm\Software\Fonts gives HKEY_LOCAL_MACHINE and Software\Fonts. When no root matches,
  // root and sub_key stay untouched.
  std::string_view root_word = text.substr(0, end);
  for (const RootSpelling* r = roots(); r->short_name; ++r) {
    if (same_ignoring_case(root_word, r->short_name) || same_ignoring_case(root_word, r->long_name)) {
      root = r->key;
      sub_key = end == std::string_view::npos ? std::string() : std::string(text.substr(end + 1));
      return true;
    }
  }
  return false;
}

const char* RootName(HKEY root) {
  for (const RootSpelling* r = roots(); r->short_name; ++r)
    if (r->key == root) return r->short_name;
  return "?";
}

bool ParseValueWords(const std::string& type_word, const std::vector<std::string>& data, DWORD& type,
                     std::string& bytes, std::string& error) {
  bytes.clear();
  if (type_word == "sz" || type_word == "expand_sz") {
    type = type_word == "sz" ? REG_SZ : REG_EXPAND_SZ;
    if (data.size() != 1) {
      error = "a string takes exactly one data word";
      return false;
    }
    if (data[0].find('\0') != std::string::npos) {
      error = "a string cannot hold a NUL";
      return false;
    }
    bytes = data[0];
    bytes.push_back('\0');
    return true;
  }
  if (type_word == "multi_sz") {
    type = REG_MULTI_SZ;
    std::vector<std::string> items;
    // One word is a list cut at each bar: a|b is stored as a, NUL, b, NUL, NUL. Several words are
    // taken whole, so a bar in them is plain text; no words at all give the empty list, a lone
    // NUL.
    if (data.size() == 1) {
      std::string_view list(data[0]);
      for (std::size_t start = 0;;) {
        std::size_t bar = list.find('|', start);
        items.emplace_back(list.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
    } else {
      items = data;
    }
    for (const std::string& item : items) {
      // An empty item would be stored as a bare NUL, which marks the end of the list. A trailing
      // bar, as in a|, is refused for the same reason.
      if (item.empty() || item.find('\0') != std::string::npos) {
        error = "multi_sz items must be non-empty and hold no NUL";
        return false;
      }
      bytes += item;
      bytes.push_back('\0');
    }
    bytes.push_back('\0');
    return true;
  }
  if (type_word == "dword") {
    type = REG_DWORD;
    if (data.size() != 1 || data[0].empty()) {
      error = "a dword takes exactly one number";
      return false;
    }
    const std::string& word = data[0];
    bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    unsigned long long value = 0;
    for (std::size_t i = hex ? 2 : 0; i < word.size(); ++i) {
      int digit = hex ? hex_digit(word[i]) : (word[i] >= '0' && word[i] <= '9' ? word[i] - '0' : -1);
      if (digit < 0) {
        error = "a dword is a decimal or 0x hexadecimal number";
        return false;
      }
      value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
      // Checked at each digit, so value is below 2^32 before the next step and cannot overflow 64
      // bits however long the word is.
      if (value > 0xFFFFFFFFull) {
        error = "a dword is at most 0xffffffff";
        return false;
      }
    }
    // Lowest byte first, as REG_DWORD is stored: 0x12345678 gives 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    return true;
  }
  // parse_hex_type sets type itself. The data is raw bytes here, so hex(1) adds no closing NUL as
  // sz does.
  if (type_word == "binary" || type_word == "none" || parse_hex_type(type_word, type)) {
    if (type_word == "binary") type = REG_BINARY;
    if (type_word == "none") type = REG_NONE;
    return parse_hex_bytes(data, bytes, error);
  }
  error = "unknown type '" + type_word + "' (sz, expand_sz, multi_sz, dword, binary, none or hex(N))";
  return false;
}

ValueWords FormatValueWords(DWORD type, const std::string& bytes) {
  // The first NUL must also be the last byte. A string with no NUL, or with one inside, would not
  // parse back to the same bytes and falls through to hex(N).
  if (is_string_type(type) && !bytes.empty() && bytes.find('\0') == bytes.size() - 1)
    return {type == REG_SZ ? "sz" : "expand_sz", {bytes.substr(0, bytes.size() - 1)}};
  if (type == REG_MULTI_SZ && bytes.size() >= 1 && bytes.back() == '\0') {
    // Items, each ended by a NUL, then one more NUL; no empty item.
    std::vector<std::string> items;
    std::size_t start = 0;
    bool well_formed = true;
    // Stops before the final NUL, which closes the list. For the two bytes a, NUL the list's own
    // NUL is missing: start ends at 2 instead of 1, so the check below sends it to hex(7).
    while (start < bytes.size() - 1) {
      std::size_t nul = bytes.find('\0', start);
      if (nul == start || nul == std::string::npos) {
        well_formed = false;
        break;
      }
      items.push_back(bytes.substr(start, nul - start));
      start = nul + 1;
    }
    // A lone item with a '|' would read back as several.
    if (well_formed && start == bytes.size() - 1 && !(items.size() == 1 && items[0].find('|') != std::string::npos))
      return {"multi_sz", items};
  }
  if (type == REG_DWORD && bytes.size() == 4) {
    // The unsigned char casts keep bytes from 0x80 up from spreading their sign over the others,
    // and the top byte is shifted as unsigned to stay clear of the sign bit.
    unsigned value = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
                     static_cast<unsigned char>(bytes[2]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(bytes[3])) << 24;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return {"dword", {text}};
  }
  std::vector<std::string> data;
  if (!bytes.empty()) data.push_back(hex_of(bytes));
  if (type == REG_BINARY) return {"binary", data};
  if (type == REG_NONE) return {"none", data};
  return {"hex(" + std::to_string(type) + ")", data};
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (b >= 0x20 && b < 0x7F) {
      quoted.push_back(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      quoted += escape;
    }
  }
  quoted.push_back('"');
  return quoted;
}

std::string RenderValue(DWORD type, const std::string& bytes) {
  ValueWords words = FormatValueWords(type, bytes);
  std::string line = words.type;
  // Goes by the word chosen, not by type: a REG_SZ of Hi with its NUL prints as sz "Hi", without
  // it as hex(1) 48 69.
  bool quoted = words.type == "sz" || words.type == "expand_sz" || words.type == "multi_sz";
  for (const std::string& word : words.data) line += " " + (quoted ? Quote(word) : word);
  return line;
}

}  // namespace machine_tool
