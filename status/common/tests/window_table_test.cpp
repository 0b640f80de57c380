/*
 * Checks the shared-memory table in which status programs record their windows, one record per
 * printer or port with slots for status, preferences and tray. A program registers a slot, which
 * reserves it, then stores its window handle there and later removes it. TableImage reads the same
 * memory directly, so the layout is checked apart from the functions under test. Child processes
 * play other programs that close, die, hold the lock or race for names. The table lives only as
 * long as some process holds it, so the tests keep handles open on purpose.
 */
#include "status/common/window_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/handle_table.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace {

using platform::testing::ChildProcess;

// A view of a table as another process sees it.
class TableImage {
 public:
  // The table's name decides the record layout. The mapping is only opened, not created, so a
  // table that does not exist leaves base_ null, and exists() must be checked before a record is
  // read.
  explicit TableImage(const char* name = kShortTableName)
      : record_size_(std::strcmp(name, kShortTableName) == 0 ? kShortRecordSize : kLongRecordSize),
        name_field_(std::strcmp(name, kShortTableName) == 0 ? kShortNameField : kLongNameField) {
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping_) base_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  // The view goes before the handle. While an image lives it is itself a holder of the table, so
  // tests of the table's end use a temporary.
  ~TableImage() {
    if (base_) UnmapViewOfFile(base_);
    if (mapping_) CloseHandle(mapping_);
  }
  bool exists() const { return base_ != nullptr; }
  unsigned char* record(int index) const { return base_ + record_size_ * index; }
  // A name that fills its field has no NUL, so the length is bounded by the field.
  std::string name(int index) const {
    const char* text = reinterpret_cast<const char*>(record(index));
    return std::string(text, strnlen(text, name_field_));
  }
  // Two bytes lie between the name field and the first slot, and the slots follow at 2, 6 and 10.
  // A DWORD there may be unaligned, hence the copy instead of a cast.
  DWORD slot(int index, size_t offset) const {
    DWORD value;
    std::memcpy(&value, record(index) + name_field_ + offset, 4);
    return value;
  }
  DWORD status(int index) const { return slot(index, 2); }
  DWORD preferences(int index) const { return slot(index, 6); }
  DWORD tray(int index) const { return slot(index, 10); }
  // The end mark is a first byte of 0xFF in the record behind the last one used. Its index
  // therefore counts the records so far, including freed ones in between, and -1 means that there
  // is none.
  int end_mark() const {
    for (int i = 0; i < kTableRecords; ++i) {
      if (record(i)[0] == 0xFF) return i;
    }
    return -1;
  }

 private:
  size_t record_size_;
  size_t name_field_;
  HANDLE mapping_ = nullptr;
  unsigned char* base_ = nullptr;
};

// Registers and returns the result; the table handle goes into `tables` so it stays open.
struct Registration {
  // 0 means the slot was free and is now reserved, 1 that the key is already known with that slot
  // taken, and 2 that the key was refused.
  int result;
  // The window found in a taken slot. It is 0 while the slot is merely reserved, so a caller can
  // tell a program still starting from one that has its window.
  DWORD existing;
};

class WindowTable : public testing::StatusCommonTest {
 protected:
  // The table would outlive the test if a handle stayed open, and the next test would find its
  // records.
  void TearDown() override {
    for (HANDLE table : tables_) CloseHandle(table);
  }
  Registration Register(const char* printer, const char* port, int type,
                        WindowTableForm form = WindowTableForm::kStandard) {
    Registration registration{};
    HANDLE table = nullptr;
    registration.result = IvgMapRegisterWindow(printer, port, type, kSlotReserved, registration.existing, table, form);
    // A refused registration hands back no table, so there is nothing to keep.
    if (table) tables_.push_back(table);
    return registration;
  }
  // The first handle kept, which stands for the short table as long as the first registration used
  // a short key.
  HANDLE table() const { return tables_.empty() ? nullptr : tables_.front(); }
  std::vector<HANDLE> tables_;
};

TEST_F(WindowTable, ASlotIsReservedThenHoldsItsWindow) {
  Registration first = Register("Printer A", "LPT1:", kSlotDetailed);
  EXPECT_EQ(first.result, 0);
  ASSERT_NE(table(), nullptr);
  TableImage image;
  ASSERT_TRUE(image.exists());
  EXPECT_EQ(image.name(0), "Printer A");
  EXPECT_EQ(image.status(0), kSlotReserved);
  // One record is in use, so the mark has moved to record 1.
  EXPECT_EQ(image.end_mark(), 1);

  Registration again = Register("Printer A", "LPT1:", kSlotDetailed);
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(again.existing, 0u);
  EXPECT_EQ(IvgMapSetWindow("Printer A", "LPT1:", 0x00012345, kSlotDetailed), 0);
  // The simple and the detailed window share the status slot, so a program of one type finds the
  // window of the other.
  Registration third = Register("Printer A", "LPT1:", kSlotSimple);
  EXPECT_EQ(third.result, 1);
  EXPECT_EQ(third.existing, 0x00012345u);

  // The tray slot of the same record; the status slot is untouched.
  EXPECT_EQ(Register("PRINTER a", "LPT1:", kSlotTray).result, 0);
  EXPECT_EQ(image.tray(0), kSlotReserved);
  EXPECT_EQ(image.status(0), 0x00012345u);
  EXPECT_EQ(image.end_mark(), 1);
  // A window that ended without clearing its slot still answers.
  EXPECT_EQ(IvgMapSetWindow("Printer A", "", 0x00BADBAD, kSlotTray), 0);
  Registration dead = Register("Printer A", "", kSlotTray);
  EXPECT_EQ(dead.result, 1);
  EXPECT_EQ(dead.existing, 0x00BADBADu);
}

// The dispatcher's take-over of a slot: only while it still holds the value
// the taker saw, so two takers of one dead window never both win.
TEST_F(WindowTable, ASlotIsReplacedOnlyWhileItHoldsWhatWasSeen) {
  ASSERT_EQ(Register("Printer A", "LPT1:", kSlotDetailed).result, 0);
  ASSERT_EQ(IvgMapSetWindow("Printer A", "LPT1:", 0x00BADBAD, kSlotDetailed), 0);
  TableImage image;
  struct Case {
    const char* printer;
    const char* port;
    int type;
    DWORD expected;
    int result;
    DWORD status_after;
  } const cases[] = {
      {"Printer B", "LPT1:", kSlotDetailed, 0x00BADBAD, 1, 0x00BADBAD},           // no such key
      {"Printer A", "LPT1:", kSlotPreferences, 0x00BADBAD, 1, 0x00BADBAD},        // another slot
      {"Printer A", "LPT1:", kSlotDetailed, 0x00012345, 1, 0x00BADBAD},           // holds something else
      {"printer a", "LPT1:", kSlotProgress, 0x00BADBAD, 0, kSlotReserved},        // taken over
      {"Printer A", "LPT1:", kSlotDetailed, 0x00BADBAD, 1, kSlotReserved},        // the second taker loses
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IvgMapReplaceWindow(table(), c.printer, c.port, c.type, c.expected, kSlotReserved,
                                  WindowTableForm::kDispatcher),
              c.result)
        << c.printer << " " << c.type << " " << c.expected;
    EXPECT_EQ(image.status(0), c.status_after);
  }
  EXPECT_EQ(IvgMapReplaceWindow(nullptr, "Printer A", "LPT1:", kSlotDetailed, kSlotReserved, 0), 2) << "no table";
}

TEST_F(WindowTable, ARecordIsFreedWithItsLastSlotAndReusedFirst) {
  ASSERT_EQ(Register("Printer A", "", kSlotDetailed).result, 0);
  ASSERT_EQ(Register("Printer A", "", kSlotTray).result, 0);
  ASSERT_EQ(Register("Printer B", "", kSlotTray).result, 0);
  TableImage image;
  // The tray slot is still set, so clearing the status slot must leave the name in place.
  IvgMapRemoveWindow(table(), "Printer A", "", kSlotDetailed, 0);
  EXPECT_EQ(image.name(0), "Printer A");
  EXPECT_EQ(image.status(0), 0u);
  IvgMapRemoveWindow(table(), "Printer A", "", kSlotTray, 0);
  // A freed record is marked by a zero first byte. The end mark stays at 2 because Printer B still
  // sits behind the gap.
  EXPECT_EQ(image.record(0)[0], 0);
  EXPECT_EQ(image.end_mark(), 2);
  // The new key goes into the gap at record 0 instead of being appended, and the zero tray slot
  // shows that nothing of the former owner is left.
  ASSERT_EQ(Register("Printer C", "", kSlotPreferences).result, 0);
  EXPECT_EQ(image.name(0), "Printer C");
  EXPECT_EQ(image.preferences(0), kSlotReserved);
  EXPECT_EQ(image.tray(0), 0u);
  EXPECT_EQ(image.end_mark(), 2);
  // A removal of a type whose slot is empty frees nothing while another is set.
  IvgMapRemoveWindow(table(), "Printer B", "", kSlotPreferences, 0);
  EXPECT_EQ(image.name(1), "Printer B");
  EXPECT_EQ(image.tray(1), kSlotReserved);
}

TEST_F(WindowTable, KeysArePrintersOrPorts) {
  // The percent sign has to come through unchanged, which it would not if the name were used as a
  // format.
  ASSERT_EQ(Register("Printer 100%", "", kSlotDetailed).result, 0);
  ASSERT_EQ(Register("", "LPT1:", kSlotTray).result, 0);
  ASSERT_EQ(Register(nullptr, "COM2:", kSlotTray).result, 0);
  TableImage image;
  EXPECT_EQ(image.name(0), "Printer 100%");
  EXPECT_EQ(image.name(1), "LPT1:");
  EXPECT_EQ(image.name(2), "COM2:");
  EXPECT_EQ(IvgMapSetWindow("Printer 100%", "", 0x10, kSlotDetailed), 0);
  EXPECT_EQ(IvgMapSetWindow("", "LPT1:", 0x11, kSlotTray), 0);
  EXPECT_EQ(image.tray(1), 0x11u);
  // -2 means that the table exists but has no such key, while -1 means that there is no table.
  EXPECT_EQ(IvgMapSetWindow("Printer Q", "", 0x12, kSlotTray), -2);
  // Removal in port mode is keyed by the port, otherwise by the printer.
  IvgMapRemoveWindow(table(), "", "LPT1:", kSlotTray, 0);
  EXPECT_EQ(image.name(1), "LPT1:");
  IvgMapRemoveWindow(table(), "Some Printer", "LPT1:", kSlotTray, 1);
  EXPECT_EQ(image.record(1)[0], 0);
}

// A key of 260 characters still goes to the short table and one of 261 to the long table. Each
// table has its own records, so both keys land in record 0 of their own.
TEST_F(WindowTable, LongKeysGoToTheLongTable) {
  const std::string short_key(260, 's');
  const std::string long_key(261, 'l');
  EXPECT_STREQ(IvgMapName(short_key.c_str(), "", 0), kShortTableName);
  EXPECT_STREQ(IvgMapName(long_key.c_str(), "", 0), kLongTableName);
  EXPECT_STREQ(IvgMapName("", long_key.c_str(), 1), kLongTableName);
  EXPECT_EQ(IvgMapRecordSize(short_key.c_str()), kShortRecordSize);
  EXPECT_EQ(IvgMapRecordSize(long_key.c_str()), kLongRecordSize);
  ASSERT_EQ(Register(short_key.c_str(), "", kSlotDetailed).result, 0);
  ASSERT_EQ(Register(long_key.c_str(), "", kSlotDetailed).result, 0);
  TableImage short_image(kShortTableName);
  TableImage long_image(kLongTableName);
  EXPECT_EQ(short_image.name(0), short_key);
  EXPECT_EQ(long_image.name(0), long_key);
  EXPECT_EQ(IvgMapSetWindow(short_key.c_str(), "", 0x21, kSlotDetailed), 0);
  EXPECT_EQ(IvgMapSetWindow(long_key.c_str(), "", 0x22, kSlotDetailed), 0);
  // This call goes to the long table like the one before it and replaces 0x22 with 0x23.
  EXPECT_EQ(IvgMapSetWindowLong(long_key.c_str(), "", 0x23, kSlotDetailed), 0);
  EXPECT_EQ(short_image.status(0), 0x21u);
  EXPECT_EQ(long_image.status(0), 0x23u);
  EXPECT_EQ(Register(long_key.c_str(), "", kSlotDetailed).existing, 0x23u);
}

TEST_F(WindowTable, KeysTheTableCannotHoldAreRefused) {
  EXPECT_EQ(IvgMapSetWindow("Printer A", "", 0x10, kSlotDetailed), -1);  // no table yet
  // The longest key accepted is 520 characters, so this is one too many.
  const std::string too_long(521, 'x');
  // A name that starts with 0xFF would read as the end mark and hide the records behind it.
  const std::string end_mark_key = "\xFFPrinter";
  for (const std::string& key : {std::string(), end_mark_key, too_long}) {
    HANDLE refused = nullptr;
    // The 7 shows that a refusal still resets the value to 0.
    DWORD existing = 7;
    EXPECT_EQ(IvgMapRegisterWindow(key.c_str(), "", kSlotDetailed, kSlotReserved, existing, refused), 2);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(existing, 0u);
  }
  ASSERT_EQ(Register("Printer A", "", kSlotDetailed).result, 0);
  ASSERT_EQ(Register(std::string(520, 'm').c_str(), "", kSlotDetailed).result, 0);
  EXPECT_EQ(IvgMapSetWindow(end_mark_key.c_str(), "", 0x10, kSlotDetailed), -2);
  EXPECT_EQ(IvgMapSetWindow(too_long.c_str(), "", 0x10, kSlotDetailed), -2);
  TableImage image;
  EXPECT_EQ(image.end_mark(), 1);
  EXPECT_EQ(image.name(0), "Printer A");
  TableImage long_image(kLongTableName);
  EXPECT_EQ(long_image.name(0), std::string(520, 'm'));
  // The comparison ignores case over the full 520 characters too.
  EXPECT_EQ(IvgMapSetWindow(std::string(520, 'M').c_str(), "", 0x31, kSlotDetailed), 0);
  EXPECT_EQ(long_image.status(0), 0x31u);
}

TEST_F(WindowTable, SlotTypesOfTheDispatchersForm) {
  // The standard form has no slot of type 4: a new key gets its record alone,
  // a known one answers 1.
  ASSERT_EQ(Register("Printer A", "", kSlotProgress).result, 0);
  TableImage image;
  EXPECT_EQ(image.name(0), "Printer A");
  EXPECT_EQ(image.status(0), 0u);
  EXPECT_EQ(Register("Printer A", "", kSlotProgress).result, 1);
  // The key is known, but its status slot is still empty, so the dispatcher's form can reserve it
  // and answers 0.
  EXPECT_EQ(Register("Printer A", "", kSlotProgress, WindowTableForm::kDispatcher).result, 0);
  EXPECT_EQ(image.status(0), kSlotReserved);
  IvgMapRemoveWindow(table(), "Printer A", "", kSlotProgress, 0);  // standard form: nothing
  EXPECT_EQ(image.status(0), kSlotReserved);
  IvgMapRemoveWindow(table(), "Printer A", "", kSlotProgress, 0, WindowTableForm::kDispatcher);
  EXPECT_EQ(image.record(0)[0], 0);
}

// The end mark needs a record of its own. Names 0 to 498 fill records 0 to 498 and the mark sits
// in record 499. One more name is refused, with the mark left where it was.
TEST_F(WindowTable, AFullTableRefusesTheFiveHundredthName) {
  for (int i = 0; i < 499; ++i) {
    ASSERT_EQ(Register(("Printer " + std::to_string(i)).c_str(), "", kSlotTray).result, 0) << i;
  }
  TableImage image;
  EXPECT_EQ(image.end_mark(), 499);
  HANDLE refused = nullptr;
  DWORD existing = 0;
  EXPECT_EQ(IvgMapRegisterWindow("Printer 499", "", kSlotTray, kSlotReserved, existing, refused), 2);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(image.end_mark(), 499);
  // Known names still answer.
  EXPECT_EQ(Register("printer 498", "", kSlotTray).result, 1);
}

// A damaged image: every record in use and no end mark.
TEST_F(WindowTable, ATableWithoutAnEndMarkIsNeverWrittenPast) {
  ASSERT_EQ(Register("Printer 0", "", kSlotTray).result, 0);
  TableImage image;
  for (int i = 0; i < kTableRecords; ++i) {
    // The letters repeat every 20 records, so records 0, 20, 40 and so on carry the same name.
    // None starts with 0xFF or 0, so a scan finds neither an end mark nor a free record.
    std::memset(image.record(i), 'a' + (i % 20), kShortNameField);  // names without a NUL
    // These 14 bytes are the two behind the name and the three slots, so each slot reads
    // 0x41414141.
    std::memset(image.record(i) + kShortNameField, 0x41, 14);
  }
  const std::string record_0_name(kShortNameField, 'a');
  // The table exists already, so this gives a second handle to the damaged one and does not reset
  // it.
  HANDLE extra = IvgMapCreate("Printer Z", kShortTableName);
  ASSERT_NE(extra, nullptr);
  DWORD existing = 0;
  EXPECT_EQ(IvgMapAddWindow(extra, "Printer Z", kSlotTray, kSlotReserved, existing), 2);
  // The scan ran out of records without meeting an end mark, which gives 1 here instead of the -2
  // for an unknown key.
  EXPECT_EQ(IvgMapSetWindow("Printer Z", "", 0x10, kSlotTray), 1);
  // A name that fills its field compares over the field alone.
  EXPECT_EQ(IvgMapSetWindow(record_0_name.c_str(), "", 0x00000010, kSlotTray), 0);
  // Several records carry this name, and the first match takes the value.
  EXPECT_EQ(image.tray(0), 0x10u);
  IvgMapCloseAll();  // sends nowhere: 0x41414141 is no window
}

// Windows whose WM_CLOSE is logged in the order it came and clears their slot.
std::vector<HWND> closed;
// The message is answered without destroying the window, so the same window is still there for the
// next closing call and can be logged again.
LRESULT CALLBACK logging_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    closed.push_back(window);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A window class can be registered only once per process, while this is called for each window.
HWND MakeWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA logging{0, logging_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "TableLogging"};
    RegisterClassA(&logging);
    registered = true;
  }
  return CreateWindowExA(0, "TableLogging", "w", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                         nullptr);
}

// A slot is a DWORD and cannot hold a window handle of pointer size, so the handle's 32-bit value
// is stored.
DWORD ValueOf(HWND window) { return platform::ui::HandleValue(window); }

TEST_F(WindowTable, ClosingSendsToPreferencesStatusAndTrayInTurn) {
  HWND a_preferences = MakeWindow(), a_status = MakeWindow(), a_tray = MakeWindow();
  HWND b_tray = MakeWindow(), long_status = MakeWindow();
  const std::string long_name(300, 'L');
  // Printer A's slots are filled as tray, status, preferences, so the closing order checked below
  // cannot simply be the order of registration.
  for (auto [printer, type, window] :
       {std::tuple{"Printer A", kSlotTray, a_tray}, {"Printer A", kSlotDetailed, a_status},
        {"Printer A", kSlotPreferences, a_preferences}, {"Printer B", kSlotTray, b_tray},
        {long_name.c_str(), kSlotSimple, long_status}}) {
    ASSERT_EQ(Register(printer, "", type).result, 0);
    // The long name is registered as a simple window and stored as a detailed one, as both mean
    // the status slot.
    ASSERT_EQ(IvgMapSetWindow(printer, "", ValueOf(window), type == kSlotSimple ? kSlotDetailed : type), 0);
  }
  ASSERT_EQ(Register("Printer B", "", kSlotDetailed).result, 0);  // reserved: skipped
  closed.clear();
  // The port is not used here, because a printer name is given and is the key.
  IvgMapClosePrinter("printer a", "LPT9:");
  EXPECT_EQ(closed, (std::vector<HWND>{a_preferences, a_status, a_tray}));
  closed.clear();
  // Without a printer the port is the key, and its 300 characters lead to the long table.
  IvgMapClosePrinter(nullptr, long_name.c_str());
  EXPECT_EQ(closed, (std::vector<HWND>{long_status}));
  closed.clear();
  IvgMapCloseAll();
  // The short table is walked record by record first, then the long one.
  EXPECT_EQ(closed, (std::vector<HWND>{a_preferences, a_status, a_tray, b_tray, long_status}));
  for (HWND window : {a_preferences, a_status, a_tray, b_tray, long_status}) DestroyWindow(window);
}

// A task-bar icon in a child: registers its tray slot, stores its window and
// clears the slot itself when asked to close, as trayvigil does.
LRESULT CALLBACK tray_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    HANDLE table = reinterpret_cast<HANDLE>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The slot is cleared while the closing process still waits for its message to be answered.
    // That works only if the closer does not keep other processes out of the table meanwhile.
    IvgMapRemoveWindow(table, "Child Printer", "", kSlotTray, 0);
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The exit code tells the parent how far the child came: 2 if it could not register, 3 if it could
// not store its window, 0 after an orderly close.
INKHOST_CHILD_MAIN(window_table_tray) {
  WNDCLASSA tray{0, tray_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "ChildTray"};
  RegisterClassA(&tray);
  HANDLE table = nullptr;
  DWORD existing = 0;
  if (IvgMapRegisterWindow("Child Printer", "", kSlotTray, kSlotReserved, existing, table) != 0) return 2;
  HWND window = CreateWindowExA(0, "ChildTray", "tray", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                nullptr);
  // The table handle is attached before the window's value is put into the slot, so a request to
  // close that comes through the table finds it.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(table));
  if (IvgMapSetWindow("Child Printer", "", platform::ui::HandleValue(window), kSlotTray) != 0) return 3;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  // The handle stays open for the whole message loop, since the table would vanish with its last
  // holder.
  CloseHandle(table);
  return 0;
}

// Waits until the child printer's tray slot holds a window; its value, or 0.
DWORD WaitForChildWindow() {
  // 5000 rounds of 2 ms give the child about ten seconds. The image is opened anew in each round
  // because the child may not have made the table yet.
  for (int i = 0; i < 5000; ++i) {
    TableImage image;
    if (image.exists() && image.name(0) == "Child Printer" && image.tray(0) != 0 && image.tray(0) != kSlotReserved) {
      return image.tray(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

TEST_F(WindowTable, AWindowOfAnotherProcessClearsItsOwnSlotWhileItIsClosed) {
  ChildProcess child("window_table_tray");
  ASSERT_NE(WaitForChildWindow(), 0u);
  HANDLE holder = IvgMapCreate("x", kShortTableName);  // keeps the table after the child
  ASSERT_NE(holder, nullptr);
  tables_.push_back(holder);
  IvgMapCloseAll();
  int exit_code = -1;
  ASSERT_TRUE(child.WaitFor(10000, exit_code));
  EXPECT_EQ(exit_code, 0);
  TableImage image;
  // The parent removed nothing itself, so an empty record shows that the child's own clean-up ran.
  EXPECT_EQ(image.record(0)[0], 0);
  EXPECT_EQ(image.tray(0), 0u);
}

INKHOST_CHILD_MAIN(window_table_holder) {
  HANDLE table = nullptr;
  DWORD existing = 0;
  if (IvgMapRegisterWindow("Held Printer", "", kSlotTray, kSlotReserved, existing, table) != 0) return 2;
  // The child does not end by itself. The parent kills it, so its handle is closed by the system
  // and not by its own code.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

INKHOST_CHILD_MAIN(window_table_lock_holder) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kTableMutexName);
  // The mutex is made without an owner and taken here. The event is set only afterwards, so a
  // parent that sees it knows that the lock is held.
  WaitForSingleObject(mutex, INFINITE);
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, "window-table-lock-held");
  SetEvent(held);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(WindowTable, TheTableGoesWithItsLastHolderAKilledOneToo) {
  {
    ChildProcess child("window_table_holder");
    // Storing a window fails until the child has made its record, so it serves as the wait, for
    // about ten seconds at most.
    for (int i = 0; i < 5000 && IvgMapSetWindow("Held Printer", "", 0x10, kSlotTray) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(IvgMapSetWindow("Held Printer", "", 0x10, kSlotTray), 0);
    child.Kill();
    child.Wait();
  }
  // -1 instead of -2 shows that the table itself is gone, not just the record. It also shows that
  // the calls above left no handle open in this process.
  EXPECT_EQ(IvgMapSetWindow("Held Printer", "", 0x10, kSlotTray), -1);
  EXPECT_FALSE(TableImage().exists());
  EXPECT_EQ(Register("Printer A", "", kSlotTray).result, 0);
  EXPECT_EQ(TableImage().end_mark(), 1);
}

TEST_F(WindowTable, AHolderKilledInsideAnOperationLeavesTheTableUsable) {
  ASSERT_EQ(Register("Printer A", "", kSlotTray).result, 0);
  // The event stays set once signalled, so it does not matter whether the child sets it before or
  // after the parent starts to wait.
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, "window-table-lock-held");
  {
    ChildProcess child("window_table_lock_holder");
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    child.Kill();
    child.Wait();
  }
  CloseHandle(held);
  // The child died owning the mutex. Windows hands such a mutex to the next waiter with the result
  // WAIT_ABANDONED, and the registration has to go on from there as from a normal wait.
  EXPECT_EQ(Register("Printer B", "", kSlotTray).result, 0);
  EXPECT_EQ(Register("Printer A", "", kSlotTray).result, 1);
  TableImage image;
  EXPECT_EQ(image.name(0), "Printer A");
  EXPECT_EQ(image.name(1), "Printer B");
  EXPECT_EQ(image.end_mark(), 2);
}

// Registers the same 40 new names as its siblings; exits with how many it got first.
INKHOST_CHILD_MAIN(window_table_racer) {
  int first = 0;
  for (int i = 0; i < 40; ++i) {
    HANDLE table = nullptr;
    DWORD existing = 0;
    int result = IvgMapRegisterWindow(("Racing " + std::to_string(i)).c_str(), "", kSlotDetailed, kSlotReserved,
                                      existing, table);
    if (result == 0) ++first;
    // A racer can be first at most 40 times, so 100 cannot be mistaken for a count.
    if (result == 2) return 100;
    // Each handle is closed at once, and only the parent's holder keeps the table and its records
    // between the rounds.
    CloseHandle(table);
  }
  return first;
}

TEST_F(WindowTable, ProcessesRegisteringTheSameNewNamesMakeOneRecordEach) {
  // Without this holder the table could vanish between two racers, and the names would then be new
  // a second time.
  HANDLE holder = IvgMapCreate("x", kShortTableName);
  ASSERT_NE(holder, nullptr);
  tables_.push_back(holder);
  std::vector<std::unique_ptr<ChildProcess>> racers;
  for (int i = 0; i < 4; ++i) racers.push_back(std::make_unique<ChildProcess>("window_table_racer"));
  int firsts = 0;
  for (auto& racer : racers) {
    int exit_code = racer->Wait();
    ASSERT_LT(exit_code, 100);
    firsts += exit_code;
  }
  // Each of the 40 names may be new to just one of the four racers. A larger sum would mean that
  // two processes both took a name for new.
  EXPECT_EQ(firsts, 40);
  TableImage image;
  EXPECT_EQ(image.end_mark(), 40);
}

}  // namespace
}  // namespace status

namespace status {
namespace {

// A printer's status window in a child: registers the status slot of printer
// args[0], stores its window there and runs until asked to close.
LRESULT CALLBACK printer_status_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The slot is not cleared here, unlike in the tray window above. That happens after the message
  // loop has ended.
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

INKHOST_CHILD_MAIN(window_table_printer_window) {
  WNDCLASSA status_class{0, printer_status_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "ChildStatus"};
  RegisterClassA(&status_class);
  const char* printer = args.at(0).c_str();
  HANDLE table = nullptr;
  DWORD existing = 0;
  if (IvgMapRegisterWindow(printer, "", kSlotDetailed, kSlotReserved, existing, table) != 0) return 2;
  HWND window = CreateWindowExA(0, "ChildStatus", printer, WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window || IvgMapSetWindow(printer, "", platform::ui::HandleValue(window), kSlotDetailed) != 0) return 3;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  // A killed child does not get here, so its handle stays in the table. The test below relies on
  // that.
  IvgMapRemoveWindow(table, printer, "", kSlotDetailed, 0);
  CloseHandle(table);
  return 0;
}

// The window a child stored in record `index`'s status slot; 0 when none came.
DWORD WaitForStatusWindow(int index, const char* printer) {
  // The name has to match as well as the index, so a window in another printer's record is not
  // taken for the one awaited.
  for (int i = 0; i < 5000; ++i) {
    TableImage image;
    if (image.exists() && image.name(index) == printer && image.status(index) != 0 &&
        image.status(index) != kSlotReserved)
      return image.status(index);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

TEST_F(WindowTable, TheHandleOfADeadProcesssWindowNeverNamesTheWindowOfAnother) {
  // This process holds the table and has no window; the only process with
  // windows dies, so the next one to make a window finds nobody alive in the
  // window directory. The table still names the dead window's handle.
  HANDLE holder = IvgMapCreate("x", kShortTableName);
  ASSERT_NE(holder, nullptr);
  tables_.push_back(holder);
  DWORD dead = 0;
  {
    ChildProcess printer_a("window_table_printer_window", {"Printer A"});
    dead = WaitForStatusWindow(0, "Printer A");
    ASSERT_NE(dead, 0u);
    // Killing the process leaves Printer A's record in place, which is why Printer B is awaited in
    // record 1.
    printer_a.Kill();
    printer_a.Wait();
  }
  ChildProcess printer_b("window_table_printer_window", {"Printer B"});
  const DWORD live = WaitForStatusWindow(1, "Printer B");
  ASSERT_NE(live, 0u);
  EXPECT_NE(live, dead) << "a new window got the handle of a dead process's window";
  // The dead handle must not be valid for any window now, or the close request that follows would
  // reach a stranger.
  EXPECT_FALSE(IsWindow(platform::ui::WindowHandle(dead)));
  IvgMapClosePrinter("Printer A", "");  // synchronous: a window it reached has closed on return
  EXPECT_TRUE(IsWindow(platform::ui::WindowHandle(live))) << "closing Printer A closed Printer B's window";
  // The living window is closed through the table in the ordinary way, and the exit code 0
  // confirms that the child left its loop in good order.
  IvgMapClosePrinter("Printer B", "");
  int exit_code = -1;
  ASSERT_TRUE(printer_b.WaitFor(10000, exit_code));
  EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace status
