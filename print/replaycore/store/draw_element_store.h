// The journal over one draw-command file: indexes the records once and builds
// the element of a record only while it is locked. A page costs one 4-byte
// index entry and one bit per record plus the elements of the bands being
// drawn; the last stretched DIB stays in a one-element cache, so a 4/0 record
// locked in consecutive bands (or named by 4/1 records) is decoded once.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "elements/draw_element.h"
#include "files/draw_command_file.h"
#include "store/bit_set.h"
#include "store/journal.h"
#include "store/record_index.h"

namespace replaycore {

class DrawElementStore : public Journal {
 public:
  static constexpr std::uint64_t kMaxRecords = 0x80000000ull;

  // Opens the file; its failures (and BadAlloc) pass on.
  DrawElementStore(void* owner, const char* path);
  ~DrawElementStore() override;

  void Index() override;
  void Close() override;
  DWORD Count() override { return count_; }
  // Both read the record each time; an index out of range is InvalidArg.
  WORD Kind(DWORD index) override;
  void Bounds(DWORD index, RECT& rect) override;
  void SetupSheet(void*, DocPropModule*, int) override {}
  void EndSheet() override {}
  void SetReadMode(int mode) override;
  LONG Lock(DWORD index) override;
  void Unlock(DWORD index) override;
  void UnlockAll() override;
  const void* Get(DWORD index, int& kind) override;

  DWORD RecordOffset(DWORD index) const { return index_.Entry(index); }
  // Binary search for a record offset; an offset that is no record's start
  // gives the last index examined.
  DWORD FindRecordIndex(DWORD offset) const;

  // Elements of records 3 and 4/0 built while set get 24-bit pixels.
  void SetConvertTo24(bool on) { convert_to_24_ = on; }
  bool ConvertTo24() const { return convert_to_24_; }

  DrawCommandFile& reader() { return *reader_; }
  bool IsBuilt(DWORD index) const { return built_bits_.Test(index); }
  // Elements built since construction (each decode counts once).
  std::uint64_t ElementsBuilt() const { return elements_built_; }
  // Index memory: the pages, the level-1 table and the bit set.
  std::size_t IndexBytes() const;

 private:
  DrawElement* Build(DWORD index);
  void ReleaseCache();
  void DeleteElement(DrawElement* element);
  void DestroyElements() noexcept;

  std::unique_ptr<DrawCommandFile> reader_;
  RecordIndex index_;
  DWORD count_ = 0;
  BitSet built_bits_;
  // Built elements by record index: the 4-byte entries keep the offsets.
  std::unordered_map<DWORD, DrawElement*> built_;
  DrawElement* cached_ = nullptr;
  DWORD cached_index_ = 0;
  bool convert_to_24_ = false;
  std::uint64_t elements_built_ = 0;
};

}  // namespace replaycore
