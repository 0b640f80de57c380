/*
 * Holds a printer's channels as one packed byte block and picks the channel to read the status
 * over. The block is built from given entries or filled by the port library, and both ways end in
 * AdoptList, which bounds the count and clears any earlier choice. GetStatChannel returns a
 * standing error first; otherwise it searches the list and remembers the result for later calls.
 */
#include "status/statwin/channels/channel_select.h"

#include <algorithm>
#include <new>

#include "common/portlibrary/kl_api_loader.h"

CChannelSelect::CChannelSelect(const KLChanneInfo_* entries, int count, std::int32_t preferred_type)
    : m_preferredType(preferred_type) {
  if (count < 1 || !entries) {
    m_error = 1;
    return;
  }
  std::size_t bytes = static_cast<std::size_t>(count) * kChannelEntrySize;
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes + 1]());
  if (!block) {
    m_error = 1;
    return;
  }
  // Entries are packed one by one into the byte layout that ReadChannelEntry reads back, so the
  // caller's array is not kept.
  for (int i = 0; i < count; ++i) WriteChannelEntry(block.get() + static_cast<std::size_t>(i) * kChannelEntrySize, entries[i]);
  AdoptList(std::move(block), bytes, count);
}

CChannelSelect::CChannelSelect(int name_kind, const char* name, std::int32_t preferred_type)
    : m_preferredType(preferred_type) {
  CKLApiLoader binding;
  if (!binding.IsReady() || !name || !*name) return;
  DWORD size = 0;
  // Called without a buffer to learn the size; KLER_BUFFERSIZE is therefore the expected answer
  // here, not a failure.
  int result = binding.m_KLGetAvailableChannel(name_kind, name, nullptr, &size);
  if (result == KLER_NOTFOUND || result == KLER_COMMUNICATION) {
    m_error = 1;
    return;
  }
  if (result != KLER_BUFFERSIZE) {
    m_error = -1;
    return;
  }
  const std::size_t allocated = static_cast<std::size_t>(size);
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[allocated + 1]());
  if (!block) {
    m_error = 1;
    return;
  }
  // The library may change filled, so the allocated size is kept apart for AdoptList to check
  // against.
  DWORD filled = size;
  int count = binding.m_KLGetAvailableChannel(name_kind, name, block.get(), &filled);
  AdoptList(std::move(block), allocated, count);
}

void CChannelSelect::AdoptList(std::unique_ptr<std::uint8_t[]> block, std::size_t allocated, int reported_count) {
  m_statType = 0;
  if (reported_count <= 0) {
    m_error = 1;
    return;
  }
  // The library's count is not trusted past the bytes the list was given.
  std::size_t fits = allocated / kChannelEntrySize;
  // With 8-byte entries, a 20-byte block reported as 5 entries is cut to 2, and m_size becomes 16.
  std::size_t count = std::min(static_cast<std::size_t>(reported_count), fits);
  if (count == 0) {
    m_error = 1;
    return;
  }
  m_entries = std::move(block);
  m_count = static_cast<int>(count);
  m_size = static_cast<std::uint32_t>(count * kChannelEntrySize);
  m_error = 0;
}

bool CChannelSelect::ChooseFirstOfType(std::int32_t type, bool need_status_flag) {
  for (int i = 0; i < m_count; ++i) {
    KLChanneInfo_ entry;
    if (!ReadChannelEntry(m_entries.get(), m_size, static_cast<std::size_t>(i), &entry)) return false;
    if (entry.type != type) continue;
    // Only the first entry of a type is looked at.
    if (need_status_flag && !(entry.flags & kChannelCanReadStatus)) return false;
    m_statType = entry.type;
    m_statId = entry.id;
    return true;
  }
  return false;
}

int CChannelSelect::GetStatChannel(std::int32_t* type, std::uint16_t* id) {
  if (m_error != 0) return m_error;
  if (m_statType == 0) {
    // The first type that succeeds ends the search, so a readable SNMP channel wins over the
    // preferred type even when it stands later in the list.
    const bool chosen = ChooseFirstOfType(PROTOCOL_SNMP, true) || ChooseFirstOfType(m_preferredType, true) ||
                        ChooseFirstOfType(PROTOCOL_ZEV, true) || ChooseFirstOfType(PROTOCOL_RIRO, true);
    if (!chosen) return 1;
  }
  // Either pointer may be null when the caller needs just one of the values.
  if (type) *type = m_statType;
  if (id) *id = m_statId;
  return 0;
}
