// CTipList: the tips that the progress view rotates through, from the string
// table of the current resource module (string 2200 their number, 2300 + k
// and 2400 + k each tip's title and help topic, 2201 and 2202 an extra tip
// kept apart), and the index of the one shown, kept as "TipIndex" in the
// printer's settings key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace statwin {

class CTipList {
 public:
  CTipList() = default;
  virtual ~CTipList() = default;

  // A string of the table by id; false when it is missing or empty.
  using StringSource = std::function<bool(UINT id, std::string& text)>;

  // FALSE when string 2200 is missing or 0.
  BOOL Load(LPCSTR key_path);
  // The same over another string table.
  BOOL Load(LPCSTR key_path, StringSource strings);
  void Next();
  std::string GetTitle() const;
  int GetHelpId() const;

  int Count() const { return static_cast<int>(tips_.size()); }
  int Current() const { return current_; }
  std::pair<std::uint32_t, std::uint32_t> Tip(int index) const { return tips_.at(static_cast<std::size_t>(index)); }
  std::uint32_t ExtraTitleId() const { return extra_title_id_; }
  std::uint32_t ExtraHelpId() const { return extra_help_id_; }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tips_;
  std::uint32_t extra_title_id_ = 0;
  std::uint32_t extra_help_id_ = 0;
  int current_ = -1;
  std::string key_path_;
  StringSource strings_;
};

// A help string as a help context number: "0x" (any case) and hexadecimal
// digits, anything else after "0x" giving 0; otherwise a decimal number.
int ParseHelpId(const char* text);

}  // namespace statwin
