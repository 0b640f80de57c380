/*
 * Steps through a list of tips and remembers the position in the registry. Load must come first:
 * it keeps the string source and collects the ids of the usable tips, but selects none. Next then
 * picks the tip after the stored one, or after the current one on later calls, and writes the new
 * index back. GetTitle and GetHelpId fetch their strings by id on each call.
 */
#include "controls/tip_list.h"

#include <cstdlib>

#include "platform/framework/module_state.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace statwin {

namespace {

constexpr UINT kTipCount = 2200;
constexpr UINT kExtraTitle = 2201;
constexpr UINT kExtraHelp = 2202;
constexpr UINT kFirstTitle = 2300;
constexpr UINT kFirstHelp = 2400;
constexpr const char* kTipIndexValue = "TipIndex";
constexpr int kStringCapacity = 1024;

bool LoadText(UINT id, std::string& text) {
  char buffer[kStringCapacity];
  const int length = LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
  if (length <= 0) return false;
  text.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

// "0x1F" gives 31 and "0x1G" gives 0, as one bad digit voids a hexadecimal number. A decimal one
// stops at the first other character, so " -12ab" gives -12. Null and text without digits give 0.
int ParseHelpId(const char* text) {
  if (text == nullptr) return 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint32_t value = 0;
    for (const char* at = text + 2; *at != '\0'; ++at) {
      const char c = *at;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return 0;
      }
      value = value * 16 + digit;  // wraps past eight digits, as a 32-bit number does
    }
    return static_cast<int>(value);
  }
  // A decimal number as atoi reads one: blanks, a sign, then digits.
  const char* at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  std::int64_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = value * 10 + (*at - '0');
    // The cap is one above the largest int so that a minus sign can still reach -2147483648; a
    // positive value is lowered to 2147483647 below.
    if (value > 0x80000000LL) value = 0x80000000LL;  // held at the edge instead of overflowing
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<int>(value);
}

BOOL CTipList::Load(LPCSTR key_path) { return Load(key_path, LoadText); }

BOOL CTipList::Load(LPCSTR key_path, StringSource strings) {
  strings_ = std::move(strings);
  auto exists = [this](UINT id) {
    std::string unused;
    return strings_(id, unused);
  };
  key_path_ = key_path != nullptr ? key_path : "";
  // Cleared before the checks, so a failed Load leaves no tips and none selected.
  tips_.clear();
  current_ = -1;
  std::string count_text;
  if (!strings_(kTipCount, count_text)) return FALSE;
  int count = std::atoi(count_text.c_str());
  if (count == 0) return FALSE;
  if (exists(kExtraTitle) && exists(kExtraHelp)) {
    extra_title_id_ = kExtraTitle;
    extra_help_id_ = kExtraHelp;
    // The count includes the extra tip. A count of 5 with both extra strings present leaves k from
    // 0 to 3, that is titles 2300 to 2303 and help strings 2400 to 2403.
    --count;
  } else {
    extra_title_id_ = extra_help_id_ = 0;
  }
  // String ids end at 65535, so a larger count names no more tips.
  for (int k = 0; k < count && kFirstHelp + static_cast<UINT>(k) <= 0xFFFF; ++k) {
    const auto title = kFirstTitle + static_cast<UINT>(k), help = kFirstHelp + static_cast<UINT>(k);
    // A tip lacking either string is left out, so later tips move up and an index into the list
    // can differ from k.
    if (exists(title) && exists(help)) tips_.emplace_back(title, help);
  }
  return TRUE;
}

// Without a usable key the tips still rotate, but the position lives in this object alone.
void CTipList::Next() {
  HKEY key = nullptr;
  const bool with_key = !key_path_.empty() &&
      RegCreateKeyExA(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
          ERROR_SUCCESS;
  if (current_ == -1) {
    current_ = 0;
    if (with_key) {
      // All bits set is -1 as an int, so a missing value or one of another type leads to index 0,
      // while a stored 3 leads to 4.
      DWORD stored = 0xFFFFFFFF, size = sizeof stored, type = 0;
      if (RegQueryValueExA(key, kTipIndexValue, nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size) !=
              ERROR_SUCCESS || type != REG_DWORD)
        stored = 0xFFFFFFFF;
      current_ = static_cast<int>(stored) + 1;
    }
  } else {
    ++current_;
  }
  // Wraps after the last tip and also catches a stored index beyond a list that is now shorter.
  // With no tips the index becomes 0, which both getters reject by their range check.
  if (current_ < 0 || current_ >= Count()) current_ = 0;
  if (with_key) {
    const DWORD value = static_cast<DWORD>(current_);
    RegSetValueExA(key, kTipIndexValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  if (key != nullptr) RegCloseKey(key);
}

std::string CTipList::GetTitle() const {
  std::string text;
  if (current_ >= 0 && current_ < Count()) strings_(tips_[static_cast<std::size_t>(current_)].first, text);
  return text;
}

int CTipList::GetHelpId() const {
  // -1 means no tip is selected; a help string that is no number gives 0 instead.
  if (current_ < 0 || current_ >= Count()) return -1;
  std::string text;
  strings_(tips_[static_cast<std::size_t>(current_)].second, text);
  return ParseHelpId(text.c_str());
}

}  // namespace statwin
