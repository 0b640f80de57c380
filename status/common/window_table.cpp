/*
 * Keeps, in two named shared memory tables, the windows registered for a printer or port. A record
 * holds a name, matched without regard to case, and three window slots; a first byte of 0 marks it
 * free, and kEndMark ends the table. The public functions choose the key and the table layout,
 * then hand over to helpers that work through a TableView while a TableLock is held. A table must
 * be created, which writes its end mark, before windows can be added to it.
 */
#include "window_table.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/asciicase/ascii_case.h"
#include "owned_handle.h"
#include "platform/file_mapping.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"

namespace status {
namespace {

// Offsets of the three slots behind the name field and its two zero bytes.
constexpr size_t kStatusSlot = 2;
constexpr size_t kPreferencesSlot = 6;
constexpr size_t kTraySlot = 10;
// Two zero bytes and three slots of four bytes: 2 + 3 * 4 = 14.
constexpr size_t kSlotBytes = 14;
constexpr unsigned char kEndMark = 0xFF;

struct TableShape {
  LPCSTR name;
  size_t record_size;
  size_t name_field;
  size_t bytes() const { return record_size * kTableRecords; }
};
constexpr TableShape kShortTable{kShortTableName, kShortRecordSize, kShortNameField};
constexpr TableShape kLongTable{kLongTableName, kLongRecordSize, kLongNameField};

std::string_view KeyOf(LPCSTR text) { return text ? std::string_view(text) : std::string_view(); }

// A key of exactly kShortNameField characters still goes to the short table: it fills the field
// without a NUL, which TableView::Name allows for.
const TableShape& ShapeFor(std::string_view key) { return key.size() <= kShortNameField ? kShortTable : kLongTable; }

// Keys that would read as a free record or the end mark, or not fit the long
// record's name field, cannot be held.
bool KeyFits(std::string_view key) {
  return !key.empty() && static_cast<unsigned char>(key[0]) != kEndMark && key.size() <= kLongNameField;
}

// Holds the table mutex for one operation; an abandoned mutex is taken over.
class TableLock {
 public:
  TableLock() : mutex_(CreateMutexA(nullptr, FALSE, kTableMutexName)) {
    if (mutex_.valid()) {
      DWORD wait = WaitForSingleObject(mutex_.get(), INFINITE);
      held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
  }
  ~TableLock() {
    if (held_) ReleaseMutex(mutex_.get());
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool held() const { return held_; }

 private:
  OwnedHandle mutex_;
  bool held_ = false;
};

// A mapped view of a whole table, unmapped at the end of the scope.
class TableView {
 public:
  // A null table or a failed mapping leaves base_ null, so mapped() must be checked before a
  // record is touched. The shape is kept by reference and must outlive the view.
  TableView(HANDLE table, const TableShape& shape) : shape_(shape) {
    if (table) base_ = static_cast<unsigned char*>(MapViewOfFile(table, FILE_MAP_ALL_ACCESS, 0, 0, shape.bytes()));
  }
  ~TableView() {
    if (base_) UnmapViewOfFile(base_);
  }
  TableView(const TableView&) = delete;
  TableView& operator=(const TableView&) = delete;

  bool mapped() const { return base_ != nullptr; }
  unsigned char* record(int index) const { return base_ + shape_.record_size * static_cast<size_t>(index); }
  bool IsEnd(int index) const { return record(index)[0] == kEndMark; }
  bool IsFree(int index) const { return record(index)[0] == 0; }
  // The record's name, which ends at its NUL or at the end of its field.
  std::string_view Name(int index) const {
    const char* name = reinterpret_cast<const char*>(record(index));
    return std::string_view(name, strnlen(name, shape_.name_field));
  }
  bool NameIs(int index, std::string_view key) const {
    // An empty key would otherwise equal the empty name of a free record.
    return !key.empty() && EqualNoCase(Name(index), key);
  }
  unsigned char* slots(int index) const { return record(index) + shape_.name_field; }
  const TableShape& shape() const { return shape_; }

 private:
  const TableShape& shape_;
  unsigned char* base_ = nullptr;
};

// Assembled byte by byte, low byte first, so a slot needs no alignment: 03 02 01 00 reads as
// 0x00010203.
DWORD ReadSlot(const unsigned char* at) {
  return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
         (static_cast<DWORD>(at[3]) << 24);
}

void WriteSlot(unsigned char* at, DWORD value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

// The slot of a type within a record's slot bytes; none for a type out of range.
unsigned char* SlotOf(unsigned char* slots, int type, WindowTableForm form) {
  const int last = form == WindowTableForm::kDispatcher ? kSlotProgress : kSlotTray;
  if (type < 0 || type > last) return nullptr;
  switch (type) {
    case kSlotPreferences:
      return slots + kPreferencesSlot;
    case kSlotTray:
      return slots + kTraySlot;
    // The remaining types share the status slot, so a record holds one window of those kinds at a
    // time.
    default:
      return slots + kStatusSlot;
  }
}

// AddWindow with the table mutex held by the caller, through a view of the
// table the caller mapped.
int AddWindowLocked(HANDLE table, const TableView& view, const TableShape& shape, LPCSTR key_text, int type,
                    DWORD value, DWORD& existing, WindowTableForm form) {
  // Answers 0 when the window was added, 1 when the key's record has the slot taken or no slot for
  // the type, and 2 when nothing could be added. With 2 the table handle has been closed, and the
  // caller must not use it again.
  existing = 0;
  std::string_view key = KeyOf(key_text);
  if (!KeyFits(key) || key.size() > shape.name_field || !view.mapped()) {
    if (table) CloseHandle(table);
    return 2;
  }
  // The search runs to the end mark before a free record is considered, so a key further on is
  // found rather than entered twice. Without a mark, end stays -1 and no record is added.
  int end = -1;
  for (int i = 0; i < kTableRecords; ++i) {
    if (view.IsEnd(i)) {
      end = i;
      break;
    }
    if (!view.NameIs(i, key)) continue;
    unsigned char* slot = SlotOf(view.slots(i), type, form);
    if (slot == nullptr) return 1;
    DWORD held = ReadSlot(slot);
    if (held == 0) {
      WriteSlot(slot, value);
      return 0;
    }
    // A reservation is reported as taken with existing left at 0, since there is no window to
    // name.
    if (held != kSlotReserved) existing = held;
    return 1;
  }
  int target = -1;
  if (end >= 0) {
    // With the mark at record 3 and record 1 free, the new name goes into 1 and the mark stays.
    // With none free it goes into 3 and the mark moves to 4.
    for (int i = 0; i < end && target < 0; ++i) {
      if (view.IsFree(i)) target = i;
    }
    // The end mark moves one record on; it must stay inside the table.
    if (target < 0 && end + 1 < kTableRecords) target = end;
  }
  if (target < 0) {
    CloseHandle(table);
    return 2;
  }
  unsigned char* record = view.record(target);
  // ClearSlot frees a record by zeroing the first byte of its name, so the rest is still there:
  // without this, "Lab" written over "Printer" would read as "Labnter".
  std::memset(record, 0, shape.name_field + kSlotBytes);
  std::memcpy(record, key.data(), key.size());
  if (target == end) view.record(end + 1)[0] = kEndMark;
  if (unsigned char* slot = SlotOf(view.slots(target), type, form)) WriteSlot(slot, value);
  return 0;
}

int AddWindow(HANDLE table, const TableShape& shape, LPCSTR key_text, int type, DWORD value, DWORD& existing,
              WindowTableForm form) {
  // Declared before the view, so the view is unmapped before the mutex is released.
  TableLock lock;
  if (!lock.held()) {
    existing = 0;
    if (table) CloseHandle(table);
    return 2;
  }
  TableView view(table, shape);
  return AddWindowLocked(table, view, shape, key_text, type, value, existing, form);
}

// Creates or opens the table with the table mutex held by the caller; a new
// table gets its end mark through `view`, mapped here for the caller's use.
HANDLE CreateTableLocked(const TableShape& shape, LPCSTR name, std::optional<TableView>& view) {
  HANDLE table = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    static_cast<DWORD>(shape.bytes()), name);
  if (table == nullptr) return nullptr;
  // Read at once, because mapping the view below may change the last error.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  view.emplace(table, shape);
  if (created) {
    if (!view->mapped()) {
      view.reset();
      CloseHandle(table);
      return nullptr;
    }
    // A new mapping is filled with zeros, which would read as free records with no end; the mark
    // on record 0 makes the table empty.
    view->record(0)[0] = kEndMark;
  }
  return table;
}

HANDLE CreateTableLocked(const TableShape& shape, LPCSTR name) {
  std::optional<TableView> view;
  return CreateTableLocked(shape, name, view);
}

// Answers -1 when the table cannot be opened, locked or mapped, -2 when the key cannot be held or
// the end mark is reached first, and 1 when the records run out without a mark. Storing 0 empties
// the slot but keeps the name, unlike ClearSlot.
int SetWindow(const TableShape& shape, std::string_view key, DWORD value, int type) {
  TableLock lock;
  OwnedHandle table(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, shape.name));
  if (!table.valid() || !lock.held()) return -1;
  TableView view(table.get(), shape);
  if (!view.mapped()) return -1;
  if (!KeyFits(key)) return -2;
  for (int i = 0; i < kTableRecords; ++i) {
    if (view.IsEnd(i)) return -2;
    if (!view.NameIs(i, key)) continue;
    if (unsigned char* slot = SlotOf(view.slots(i), type, WindowTableForm::kStandard)) WriteSlot(slot, value);
    return 0;
  }
  return 1;
}

// Empties the type's slot and frees the record once the other two are 0. With preferences 5, tray
// 7 and status 0, clearing preferences keeps the record, and clearing tray afterwards frees it.
// The end mark does not move back; AddWindowLocked reuses the gap.
void ClearSlot(HANDLE table, const TableShape& shape, std::string_view key, int type, WindowTableForm form) {
  TableLock lock;
  TableView view(table, shape);
  if (!lock.held() || !view.mapped()) return;
  for (int i = 0; i < kTableRecords; ++i) {
    if (view.IsEnd(i)) return;
    if (!view.NameIs(i, key)) continue;
    unsigned char* slots = view.slots(i);
    DWORD preferences = ReadSlot(slots + kPreferencesSlot);
    DWORD status = ReadSlot(slots + kStatusSlot);
    DWORD tray = ReadSlot(slots + kTraySlot);
    const bool status_type =
        type == kSlotDetailed || type == kSlotSimple || (type == kSlotProgress && form == WindowTableForm::kDispatcher);
    if (type == kSlotPreferences) {
      if (status == 0 && tray == 0) view.record(i)[0] = 0;
      WriteSlot(slots + kPreferencesSlot, 0);
    } else if (type == kSlotTray) {
      if (preferences == 0 && status == 0) view.record(i)[0] = 0;
      WriteSlot(slots + kTraySlot, 0);
    } else if (status_type) {
      if (preferences == 0 && tray == 0) view.record(i)[0] = 0;
      WriteSlot(slots + kStatusSlot, 0);
    }
    return;
  }
}

// Compares and writes under one hold of the mutex, so no other holder can change the slot in
// between. A slot holding 7 when 5 is expected keeps its 7 and the answer is 1, as for an unknown
// key.
int ReplaceSlot(HANDLE table, const TableShape& shape, std::string_view key, int type, DWORD expected, DWORD value,
                WindowTableForm form) {
  TableLock lock;
  TableView view(table, shape);
  if (!KeyFits(key) || !lock.held() || !view.mapped()) return 2;
  for (int i = 0; i < kTableRecords && !view.IsEnd(i); ++i) {
    if (!view.NameIs(i, key)) continue;
    unsigned char* slot = SlotOf(view.slots(i), type, form);
    if (slot == nullptr || ReadSlot(slot) != expected) return 1;
    WriteSlot(slot, value);
    return 0;
  }
  return 1;
}

// The windows of the records that `wanted` accepts, in record order and
// preferences, status, tray order within a record.
template <typename Wanted>
void CollectWindows(const TableShape& shape, Wanted wanted, std::vector<DWORD>& windows) {
  TableLock lock;
  // Opens without creating: a table that does not exist adds no windows.
  OwnedHandle table(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, shape.name));
  if (!table.valid() || !lock.held()) return;
  TableView view(table.get(), shape);
  if (!view.mapped()) return;
  for (int i = 0; i < kTableRecords && !view.IsEnd(i); ++i) {
    if (view.Name(i).empty() || !wanted(view, i)) continue;
    for (size_t offset : {kPreferencesSlot, kStatusSlot, kTraySlot}) {
      DWORD window = ReadSlot(view.slots(i) + offset);
      if (window != 0 && window != kSlotReserved) windows.push_back(window);
    }
  }
}

// The sends happen after the mutex is released: the closed windows clear
// their own slots while they handle WM_CLOSE.
template <typename Wanted>
void CloseWindows(Wanted wanted) {
  std::vector<DWORD> windows;
  CollectWindows(kShortTable, wanted, windows);
  CollectWindows(kLongTable, wanted, windows);
  for (DWORD window : windows) SendMessageA(platform::ui::WindowHandle(window), WM_CLOSE, 0, 0);
}

}  // namespace

LPCSTR IvgMapName(LPCSTR printer, LPCSTR port, int port_mode) {
  return ShapeFor(KeyOf(port_mode == 1 ? port : printer)).name;
}

DWORD IvgMapRecordSize(LPCSTR key) { return static_cast<DWORD>(ShapeFor(KeyOf(key)).record_size); }

// key picks the record layout, name the mapping itself. The caller owns the handle, and the table
// lasts while a handle or view of it is open.
HANDLE IvgMapCreate(LPCSTR key, LPCSTR name) {
  const TableShape& shape = ShapeFor(KeyOf(key));
  TableLock lock;
  if (!lock.held()) return nullptr;
  return CreateTableLocked(shape, name);
}

int IvgMapRegisterWindow(LPCSTR printer, LPCSTR port, int type, DWORD value, DWORD& existing, HANDLE& table,
                         WindowTableForm form) {
  existing = 0;
  table = nullptr;
  std::string_view key_view = KeyOf(printer).empty() && !KeyOf(port).empty() ? KeyOf(port) : KeyOf(printer);
  std::string key(key_view);
  if (!KeyFits(key)) return 2;
  const TableShape& shape = ShapeFor(key);
  // One hold of the mutex over making the table and adding the window.
  TableLock lock;
  if (!lock.held()) return 2;
  std::optional<TableView> view;
  HANDLE created = CreateTableLocked(shape, shape.name, view);
  if (created == nullptr) return 2;
  int result = AddWindowLocked(created, *view, shape, key.c_str(), type, value, existing, form);
  // On 2 the handle is already closed and table stays null; on 1 the caller still receives an open
  // handle.
  if (result != 2) table = created;
  return result;
}

int IvgMapAddWindow(HANDLE table, LPCSTR key, int type, DWORD value, DWORD& existing, WindowTableForm form) {
  return AddWindow(table, kShortTable, key, type, value, existing, form);
}

int IvgMapAddWindowLong(HANDLE table, LPCSTR key, int type, DWORD value, DWORD& existing, WindowTableForm form) {
  return AddWindow(table, kLongTable, key, type, value, existing, form);
}

int IvgMapSetWindow(LPCSTR printer, LPCSTR port, DWORD value, int type) {
  std::string_view key = KeyOf(printer).empty() ? KeyOf(port) : KeyOf(printer);
  return SetWindow(ShapeFor(key), key, value, type);
}

// Looks in the long table even for a key short enough for the other one, where IvgMapSetWindow
// would look.
int IvgMapSetWindowLong(LPCSTR printer, LPCSTR port, DWORD value, int type) {
  std::string_view key = KeyOf(printer).empty() ? KeyOf(port) : KeyOf(printer);
  return SetWindow(kLongTable, key, value, type);
}

// table must have the layout that the key's length selects, because the view is measured by it.
// The handle stays open.
void IvgMapRemoveWindow(HANDLE table, LPCSTR printer, LPCSTR port, int type, int port_mode, WindowTableForm form) {
  std::string_view key = KeyOf(port_mode == 1 ? port : printer);
  ClearSlot(table, ShapeFor(key), key, type, form);
}

void IvgMapClearSlot(HANDLE table, LPCSTR key, int type, WindowTableForm form) {
  ClearSlot(table, kShortTable, KeyOf(key), type, form);
}

void IvgMapClearSlotLong(HANDLE table, LPCSTR key, int type, WindowTableForm form) {
  ClearSlot(table, kLongTable, KeyOf(key), type, form);
}

int IvgMapReplaceWindow(HANDLE table, LPCSTR printer, LPCSTR port, int type, DWORD expected, DWORD value,
                        WindowTableForm form) {
  std::string_view key = KeyOf(printer).empty() && !KeyOf(port).empty() ? KeyOf(port) : KeyOf(printer);
  return ReplaceSlot(table, ShapeFor(key), key, type, expected, value, form);
}

void IvgMapCloseAll() {
  CloseWindows([](const TableView&, int) { return true; });
}

// Both tables are searched for either name; a null or empty name matches no record.
void IvgMapClosePrinter(LPCSTR printer, LPCSTR port) {
  std::string_view printer_name = KeyOf(printer);
  std::string_view port_name = KeyOf(port);
  CloseWindows([&](const TableView& view, int index) {
    return view.NameIs(index, printer_name) || view.NameIs(index, port_name);
  });
}

}  // namespace status
