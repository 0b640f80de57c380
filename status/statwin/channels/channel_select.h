// CChannelSelect: the channels the port library offers for a printer or port,
// and the choice of the one the status is read over (GetStatChannel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/portlibrary/port_library.h"
#include "platform/framework/object.h"

class CChannelSelect : public CObject {
 public:
  // A copy of count entries; count below 1 gives an empty selector with error 1.
  CChannelSelect(const KLChanneInfo_* entries, int count, std::int32_t preferred_type);
  // Asks KLAPI for the list through a binding of its own (nameKind 1: printer name, 0: port).
  CChannelSelect(int name_kind, const char* name, std::int32_t preferred_type);
  ~CChannelSelect() override = default;
  CChannelSelect(const CChannelSelect&) = delete;
  CChannelSelect& operator=(const CChannelSelect&) = delete;

  // 0 list present; 1 no channel or no memory; -1 the list could not be read.
  int GetError() const { return m_error; }
  int GetCount() const { return m_count; }
  // Entry `index` of the list; false past its end.
  bool GetEntry(int index, KLChanneInfo_* entry) const {
    return index >= 0 && ReadChannelEntry(m_entries.get(), m_size, static_cast<std::size_t>(index), entry);
  }
  // 0 and the chosen entry; 1 when none qualifies; the error when it is not 0.
  int GetStatChannel(std::int32_t* type, std::uint16_t* id);

  // Takes a list block of `allocated` bytes for which the library reported
  // `reported_count` entries; a count past the block is cut to what it holds.
  void AdoptList(std::unique_ptr<std::uint8_t[]> block, std::size_t allocated, int reported_count);

 private:
  bool ChooseFirstOfType(std::int32_t type, bool need_status_flag);

  std::unique_ptr<std::uint8_t[]> m_entries;
  std::int32_t m_preferredType = 0;
  std::uint32_t m_size = 0;  // bytes of the entries, 8 per entry
  int m_error = 0;
  int m_count = 0;
  std::int32_t m_statType = 0;  // 0: not chosen yet
  std::uint16_t m_statId = 0;
};
