// The tip list over arbitrary string tables: the input is read as records
// {16-bit id, 8-bit length, text}; the list, its titles and help topics
// come only from the table.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "controls/tip_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::map<UINT, std::string> table;
  std::size_t at = 0;
  while (at + 3 <= size) {
    // Ids fall on the tip strings' ranges often enough to build lists.
    const UINT id = 2200 + (static_cast<UINT>(data[at] | data[at + 1] << 8) % 300);
    const std::size_t length = data[at + 2];
    at += 3;
    const std::size_t taken = length < size - at ? length : size - at;
    table[id] = std::string(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
  }
  statwin::CTipList tips;
  auto strings = [&table](UINT id, std::string& text) {
    auto found = table.find(id);
    if (found == table.end() || found->second.empty()) return false;
    text = found->second;
    return true;
  };
  if (!tips.Load("", strings)) return 0;
  for (int i = 0; i < tips.Count() * 2 + 2; ++i) {
    tips.Next();
    if (tips.Count() > 0 && (tips.Current() < 0 || tips.Current() >= tips.Count())) __builtin_trap();
    (void)tips.GetTitle();
    (void)tips.GetHelpId();
  }
  return 0;
}
