// The list view and image lists as the queue window, the page list and the
// monitoring preferences use them.
#include <cstring>
#include <random>
#include <vector>
#include <cstdint>

#include "platform/testing/golden_picture.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/raster_dc.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

// Drives list view controls and image lists through window messages and checks the replies, the
// notifications sent to the parent and, in one test, the drawn pixels. The fixture makes one
// parent window for each test; lists are created as its children and filled with the static
// helpers, which wrap a single message each. Notifications reach the tests through the handler of
// the MessageLog singleton, either the recording one set by `WatchNotifications` or one of a
// test's own. That handler is shared state, so tests that set one inside a loop clear it before
// the next pass. Image lists are also tested alone, without the fixture.
class ListView : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    parent_ = MakeWindow("queue", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{50, 50, 650, 450});
  }
  // For a child window the menu argument carries the control id. The 30026 given here comes back
  // as the WPARAM of WM_NOTIFY and as `idFrom`, which the click test relies on.
  HWND MakeList(DWORD style, RECT rect = RECT{0, 0, 500, 300}) {
    return CreateWindowExA(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | WS_BORDER | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(30026)), nullptr, nullptr);
  }
  // Returns the position the item really got, which can differ from `index`: a position past the
  // end appends and a negative one inserts at the front.
  static int Insert(HWND list, int index, const char* text, LPARAM param = 0, int image = 0) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<char*>(text);
    item.lParam = param;
    item.iImage = image;
    return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  }
  // The row travels in WPARAM and only the column in the structure. The reply is the length
  // without the closing NUL, so the 64-byte buffer holds texts of up to 63 characters.
  static std::string Text(HWND list, int index, int sub_item = 0) {
    char buffer[64];
    LVITEMA item{};
    item.iSubItem = sub_item;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    int length = static_cast<int>(SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  static void AddColumn(HWND list, int index, const char* title, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<char*>(title);
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
  }
  // LVM_SETITEMTEXTA needs no mask; it sets the text of the cell named by WPARAM and `iSubItem`.
  // Sub-item 0 is the item's own text.
  static void SetSubItem(HWND list, int index, int sub_item, const char* text) {
    LVITEMA item{};
    item.iSubItem = sub_item;
    item.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }
  // Handles what is queued and returns as soon as the queue is empty, without waiting. Injected
  // clicks take effect only once this has run; messages sent with SendMessageA do not need it.
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // Notification records live only during their send: the parent's handler
  // copies the codes (and lets `answer` reply to any of them).
  void WatchNotifications(std::function<std::optional<LRESULT>(const NMHDR&)> answer = nullptr) {
    // Each new watch counts from zero, so codes from an earlier phase must be fetched with
    // `NotifyCodes` before this is called again.
    codes_.clear();
    // The handler keeps `this` and its own copy of `answer`, so the caller's function object may
    // go away but the fixture must outlive the handler.
    MessageLog::Instance().handler = [this, answer](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY) return std::nullopt;
      const auto& header = *reinterpret_cast<const NMHDR*>(lparam);
      codes_.push_back(header.code);
      // The code is recorded before `answer` is asked, so refused notifications are counted too.
      // With no `answer` given, no reply is made.
      return answer ? answer(header) : std::nullopt;
    };
  }
  // Returned by value, so the result survives the clearing done by a later watch.
  std::vector<UINT> NotifyCodes() const { return codes_; }
  HWND parent_ = nullptr;
  std::vector<UINT> codes_;
};

TEST_F(ListView, ColumnsRowsAndSubItemsReadBackAsSet) {
  HWND list = MakeList(LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER);
  const char* titles[] = {"Document Name", "Paper Size", "Status", "Progress", "Started At"};
  const int widths[] = {120, 120, 80, 75, 105};
  for (int c = 0; c < 5; ++c) AddColumn(list, c, titles[c], widths[c]);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0), widths[c]);
  // The three inserts give the order first, report, letter: `letter.doc` asks for position 5 but
  // gets 1, and `first.doc` at 0 pushes both down. Row 1 is therefore `report.doc`, with parameter
  // 11 and image 2.
  EXPECT_EQ(Insert(list, 0, "report.doc", 11, 2), 0);
  EXPECT_EQ(Insert(list, 5, "letter.doc", 12, 0), 1) << "a position past the end appends";
  EXPECT_EQ(Insert(list, 0, "first.doc", 10, 1), 0);
  SetSubItem(list, 1, 1, "A4");
  SetSubItem(list, 1, 4, "10:42");
  EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(Text(list, 0), "first.doc");
  EXPECT_EQ(Text(list, 1), "report.doc");
  EXPECT_EQ(Text(list, 1, 1), "A4");
  EXPECT_EQ(Text(list, 1, 4), "10:42");
  // A cell that was never set reads as empty text.
  EXPECT_EQ(Text(list, 2, 3), "");
  LVITEMA item{};
  item.mask = LVIF_PARAM | LVIF_IMAGE | LVIF_STATE;
  item.iItem = 1;
  // Only the state bits named in the mask are returned, so the 0 checked below covers the low 16
  // bits.
  item.stateMask = 0xFFFF;
  ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.lParam, 11);
  EXPECT_EQ(item.iImage, 2);
  EXPECT_EQ(item.state, 0u);
  // A text buffer too small is cut and ended with a NUL.
  char small[5];
  // The fill makes sure that a NUL found in the buffer was written by the control. Five bytes hold
  // four characters of `report.doc` and the NUL.
  std::memset(small, 'x', sizeof small);
  LVITEMA cut{};
  cut.mask = LVIF_TEXT;
  cut.iItem = 1;
  cut.pszText = small;
  cut.cchTextMax = sizeof small;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&cut));
  EXPECT_STREQ(small, "repo");
  // A sub-item beyond the columns is refused.
  LVITEMA beyond{};
  beyond.mask = LVIF_TEXT;
  beyond.iItem = 0;
  // Five columns have the sub-items 0 to 4, so 5 is the first one out of range.
  beyond.iSubItem = 5;
  beyond.pszText = const_cast<char*>("x");
  EXPECT_FALSE(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&beyond)));
  EXPECT_EQ(Insert(list, -1, "negative goes first"), 0);
}

TEST_F(ListView, StatesNotifyTheParentAndFollowTheSelectionKind) {
  // The first pass allows several selected items, the second only one. `extra` then picks the
  // expected values in both.
  for (DWORD extra : {DWORD{0}, LVS_SINGLESEL}) {
    SCOPED_TRACE(extra);
    HWND list = MakeList(LVS_REPORT | extra);
    AddColumn(list, 0, "Name", 120);
    for (int i = 0; i < 3; ++i) Insert(list, i, "row", 100 + i);
    WatchNotifications();
    LVITEMA state{};
    state.state = LVIS_SELECTED;
    state.stateMask = LVIS_SELECTED;
    // Items 0 and 2 are selected in turn. With LVS_SINGLESEL the second selection takes the first
    // one away, leaving a count of 1.
    SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SendMessageA(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), extra ? 1 : 2);
    // A search from -1 includes item 0, so it finds 0 or, with a single selection, 2. The next
    // search starts after item 0 and finds 2 in both passes.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), extra ? 2 : 0);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    std::vector<UINT> codes = NotifyCodes();
    // The single selection gives three changes: item 0 on, item 0 off, item 2 on. The multiple one
    // gives just the two selections.
    std::size_t changed = std::count(codes.begin(), codes.end(), LVN_ITEMCHANGED);
    EXPECT_EQ(changed, extra ? 3u : 2u) << "a single selection also reports the item it left";
    // A parent that refuses LVN_ITEMCHANGING keeps the state.
    WatchNotifications([](const NMHDR& header) -> std::optional<LRESULT> {
      // TRUE in answer to LVN_ITEMCHANGING forbids the change; no answer lets it go ahead.
      if (header.code == LVN_ITEMCHANGING) return TRUE;
      return std::nullopt;
    });
    // `stateMask` still names LVIS_SELECTED, so a state of 0 asks for item 2 to be deselected,
    // which the parent refuses.
    state.state = 0;
    SendMessageA(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    // The log outlives this pass, so the refusing handler has to be removed or it would meet the
    // next list's messages.
    MessageLog::Instance().handler = nullptr;
    DestroyWindow(list);
  }
}

TEST_F(ListView, HitTestsFindTheItemPartUnderAPoint) {
  HWND list = MakeList(LVS_REPORT);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 4, 1);
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  AddColumn(list, 0, "Name", 120);
  AddColumn(list, 1, "Status", 80);
  for (int i = 0; i < 4; ++i) Insert(list, i, "row");
  // LVM_GETITEMRECT reads the wanted part from `left` and then overwrites the whole rectangle, so
  // the structure must be set up again before each use.
  RECT icon{LVIR_ICON, 0, 0, 0}, label{LVIR_LABEL, 0, 0, 0};
  ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon)));
  ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&label)));
  EXPECT_EQ(icon.right - icon.left, 16);
  struct Case {
    const char* name;
    POINT point;
    int item;
    UINT flags;
  };
  // Without full-row selection only the icon and the label of the first column count as the item.
  // The point at x = 150 lies in the second column, which spans 120 to 200, so the plain hit test
  // reports nowhere.
  for (const Case& c : {Case{"on the icon", POINT{icon.left + 3, icon.top + 3}, 2, LVHT_ONITEMICON},
                        Case{"on the label", POINT{label.left + 5, label.top + 3}, 2, LVHT_ONITEMLABEL},
                        Case{"below the last row", POINT{10, label.bottom + 100}, -1, LVHT_NOWHERE},
                        Case{"on the header", POINT{10, 2}, -1, LVHT_NOWHERE},
                        Case{"on a sub-item", POINT{150, label.top + 3}, -1, LVHT_NOWHERE},
                        Case{"left of the control", POINT{-5, label.top}, -1, LVHT_TOLEFT}}) {
    SCOPED_TRACE(c.name);
    // The item and sub-item start at 99, a value no case expects, so the control has to write the
    // item itself, even when it finds none.
    LVHITTESTINFO info{c.point, 0, 99, 99};
    EXPECT_EQ(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.item);
    EXPECT_EQ(info.iItem, c.item);
    EXPECT_EQ(info.flags, c.flags);
  }
  LVHITTESTINFO sub{POINT{150, label.top + 3}, 0, 0, 0};
  // The sub-item test at the same x = 150 does find row 2 and also names column 1.
  EXPECT_EQ(SendMessageA(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&sub)), 2);
  EXPECT_EQ(sub.iSubItem, 1);
}

TEST_F(ListView, ClicksSelectAndDoubleClicksNameTheItem) {
  HWND list = MakeList(LVS_REPORT | LVS_SHOWSELALWAYS);
  AddColumn(list, 0, "Name", 200);
  // The parameter is one more than the row, so that the two cannot be confused: row 3 carries 4,
  // which the double click must report.
  for (int i = 0; i < 5; ++i) Insert(list, i, "page", i + 1);
  Pump();
  RECT label{LVIR_LABEL, 0, 0, 0};
  SendMessageA(list, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&label));
  POINT at{label.left + 5, (label.top + label.bottom) / 2};
  POINT screen = at;
  // Injected clicks take screen coordinates, whereas the messages sent directly further down take
  // the list's own, so both points are kept.
  ClientToScreen(list, &screen);
  MessageLog::Instance().Clear();
  InjectClick(screen);
  Pump();
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
  EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
  InjectClick(screen);  // the second click within the double-click time
  Pump();
  NMITEMACTIVATE clicked{}, double_clicked{};
  int clicks = 0, doubles = 0;
  // Only the WPARAM of a logged WM_NOTIFY is read here, because its LPARAM points to a record that
  // no longer exists.
  for (const Logged& entry : MessageLog::Instance().Of({WM_NOTIFY})) EXPECT_EQ(entry.wparam, 30026u);
  // The records live only during the send: a handler copies them.
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message != WM_NOTIFY) return std::nullopt;
    const auto* notice = reinterpret_cast<const NMITEMACTIVATE*>(lparam);
    EXPECT_EQ(notice->hdr.hwndFrom, list);
    EXPECT_EQ(notice->hdr.idFrom, 30026u);
    // The whole record is copied while the send is still running, so its fields can be checked
    // afterwards.
    if (notice->hdr.code == NM_CLICK) clicked = *notice, ++clicks;
    if (notice->hdr.code == NM_DBLCLK) double_clicked = *notice, ++doubles;
    return 0;
  };
  // Sent messages are handled before SendMessageA returns, so the counts are final without a pump
  // and do not depend on the double-click time.
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  SendMessageA(list, WM_LBUTTONUP, 0, MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(clicked.iItem, 3);
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(double_clicked.iItem, 3);
  EXPECT_EQ(double_clicked.ptAction.x, at.x);
  EXPECT_EQ(double_clicked.lParam, 4);
  // A click on no item clears the selection and names no item.
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 290));
  SendMessageA(list, WM_LBUTTONUP, 0, MAKELONG(5, 290));
  // The click at y = 290 falls below the five rows. Its record replaces the one from the first
  // click, and -1 stands for no item.
  EXPECT_EQ(clicked.iItem, -1);
  EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

// Contradicts itself when the arguments are swapped, so it defines no order at all; the sort must
// cope with it all the same.
int CALLBACK always_greater(LPARAM, LPARAM, LPARAM) { return 1; }
// Positive when `b` is larger, which puts larger parameters first. The parameters here run from 0
// to 36, so the difference fits an int.
int CALLBACK by_param_descending(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }
// Gives -1, 0 or 1 without looking at the items; a drawn value of 5, for example, leaves 2 and
// gives 1. `data` is the WPARAM of the sort message and must point to a live engine.
int CALLBACK coin_toss(LPARAM, LPARAM, LPARAM data) {
  auto* engine = reinterpret_cast<std::mt19937*>(data);
  return static_cast<int>((*engine)() % 3) - 1;
}

TEST_F(ListView, SortingKeepsEveryItemWhateverTheComparisonAnswers) {
  HWND list = MakeList(LVS_REPORT);
  AddColumn(list, 0, "Item", 120);
  const int count = 37;
  for (int i = 0; i < count; ++i) Insert(list, i, ("item " + std::to_string(i)).c_str(), i);
  // Reads the parameters in display order. As each item was inserted with its own index, the list
  // shows where every item has gone.
  auto params = [&] {
    std::vector<LPARAM> seen;
    for (int i = 0; i < count; ++i) {
      LVITEMA item{};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
      seen.push_back(item.lParam);
    }
    return seen;
  };
  std::vector<LPARAM> insertion(count);
  for (int i = 0; i < count; ++i) insertion[static_cast<std::size_t>(i)] = i;

  ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(always_greater)));
  EXPECT_EQ(params(), insertion) << "\"greater\" every time keeps the order of insertion";
  EXPECT_EQ(Text(list, 5), "item 5");

  ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(by_param_descending)));
  // Reversing the insertion order gives 36 down to 0, so the row at the top must be `item 36`.
  std::vector<LPARAM> descending(insertion.rbegin(), insertion.rend());
  EXPECT_EQ(params(), descending);
  EXPECT_EQ(Text(list, 0), "item 36") << "texts move with their items";

  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 engine(seed);
    // The engine is a local passed by address. That works because the sort calls the comparison
    // only while the message is being handled.
    SendMessageA(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&engine), reinterpret_cast<LPARAM>(coin_toss));
    std::vector<LPARAM> seen = params();
    // A random comparison leaves an unpredictable order, so the parameters are sorted before the
    // check. A lost or doubled item would still show as a difference from 0 to 36.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, insertion) << "every item once";
  }
}

TEST_F(ListView, DeletingNotifiesPerItemUnlessTheParentDeclines) {
  HWND list = MakeList(LVS_REPORT);
  AddColumn(list, 0, "Item", 120);
  // Both passes use the same list, which the deletion at the end of each leaves empty for the next
  // four inserts.
  for (bool parent_declines : {false, true}) {
    SCOPED_TRACE(parent_declines);
    for (int i = 0; i < 4; ++i) Insert(list, i, "x", i);
    WatchNotifications([parent_declines](const NMHDR& header) -> std::optional<LRESULT> {
      // TRUE here declines only the LVN_DELETEITEM notices, not the deletion. The four items are
      // gone in both passes, with four notices in the first and none in the second.
      if (header.code == LVN_DELETEALLITEMS) return parent_declines ? TRUE : FALSE;
      return std::nullopt;
    });
    EXPECT_TRUE(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
    std::vector<UINT> codes = NotifyCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), LVN_DELETEITEM), parent_declines ? 0 : 4);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
    MessageLog::Instance().handler = nullptr;
  }
  EXPECT_FALSE(SendMessageA(list, LVM_DELETEITEM, 0, 0)) << "no item 0 any more";
}

TEST_F(ListView, AParentThatDestroysTheListInsideANotificationEndsTheCallCleanly) {
  struct Case {
    const char* name;
    UINT code;
  };
  for (const Case& c : {Case{"click", NM_CLICK}, Case{"selection change", LVN_ITEMCHANGED},
                        Case{"item changing", LVN_ITEMCHANGING}, Case{"delete all", LVN_DELETEALLITEMS},
                        Case{"delete one", LVN_DELETEITEM}, Case{"key", LVN_KEYDOWN}}) {
    SCOPED_TRACE(c.name);
    HWND list = MakeList(LVS_REPORT);
    AddColumn(list, 0, "Item", 120);
    for (int i = 0; i < 3; ++i) Insert(list, i, "x", i);
    // The list handle and the code are captured by value, so each case destroys its own list at
    // its own notification and lets others pass until then.
    MessageLog::Instance().handler = [list, code = c.code](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
      // IsWindow keeps the handler from destroying the list again if another matching notification
      // arrives once the handle is dead.
      if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == code && IsWindow(list)) {
        DestroyWindow(list);
        return 0;
      }
      return std::nullopt;
    };
    RECT label{LVIR_LABEL, 0, 0, 0};
    SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
    LPARAM at = MAKELONG(static_cast<WORD>(label.left + 4), static_cast<WORD>(label.top + 2));
    // The same sequence runs for every case and provokes all the codes: the click changes the
    // selection, the key press sends its own notice, then one item is deleted and finally the
    // rest. Messages after the destruction go to a handle that no longer names a window.
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(list, LVM_DELETEITEM, 0, 0);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // Also shows that the notification of this case was really sent, since nothing else in the
    // loop destroys the list.
    EXPECT_FALSE(IsWindow(list));
    MessageLog::Instance().handler = nullptr;
  }
}

TEST_F(ListView, IconViewsPlaceItemsInAGridOrWhereTheyAreTold) {
  HWND list = MakeList(LVS_ICON | LVS_SINGLESEL, RECT{0, 0, 300, 120});
  HIMAGELIST icons = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 3, 1);
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(icons));
  for (int i = 0; i < 3; ++i) Insert(list, i, "", i, i);
  POINT first{}, second{};
  SendMessageA(list, LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageA(list, LVM_GETITEMPOSITION, 1, reinterpret_cast<LPARAM>(&second));
  // Before any position is set, the control lays the items out itself: side by side in one row, in
  // order of insertion.
  EXPECT_EQ(first.y, second.y);
  EXPECT_GT(second.x, first.x);
  // Three icons spread across 300 pixels: gap (300 - 96) / 4 = 51.
  for (int i = 0; i < 3; ++i)
    SendMessageA(list, LVM_SETITEMPOSITION, static_cast<WPARAM>(i), MAKELONG(static_cast<WORD>(51 + i * (32 + 51)), 4));
  POINT moved{};
  SendMessageA(list, LVM_GETITEMPOSITION, 2, reinterpret_cast<LPARAM>(&moved));
  // Each step is the icon's 32 pixels plus the gap of 51, so the icons start at 51, 134 and 217.
  // The last ends at 249, which leaves 51 on the right as well.
  EXPECT_EQ(moved.x, 51 + 2 * 83);
  EXPECT_EQ(moved.y, 4);
  RECT icon{LVIR_ICON, 0, 0, 0};
  SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon));
  EXPECT_EQ(icon.left, 51 + 2 * 83) << "the icon is where it was told to be";
  RECT first_icon{LVIR_ICON, 0, 0, 0};
  SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first_icon));
  EXPECT_EQ(first_icon.left, 51);
  // Adding 16 to both edges gives the middle of the 32 x 32 icon.
  LVHITTESTINFO info{POINT{icon.left + 16, icon.top + 16}, 0, 0, 0};
  EXPECT_EQ(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 2);
  EXPECT_EQ(info.flags, LVHT_ONITEMICON);
  // The background colour reads back, and a list that is not shared goes with its control.
  SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(RGB(200, 201, 202)));
  EXPECT_EQ(SendMessageA(list, LVM_GETBKCOLOR, 0, 0), static_cast<LRESULT>(RGB(200, 201, 202)));
  // The list was made without LVS_SHAREIMAGELISTS and so owns the image list it was given. The
  // test must not destroy `icons` itself, and the count of a destroyed list is 0.
  DestroyWindow(list);
  EXPECT_EQ(ImageList_GetImageCount(icons), 0);
  EXPECT_FALSE(ImageList_Destroy(icons)) << "already destroyed with the control";
}

// Report rows with state images (an off and an on mark on a strip whose mask
// colour is left out): each row is as tall as its image, and the mask colour
// shows the list's background.
TEST_F(ListView, StateImagesAreDrawnWholeWithoutTheirMaskColour) {
  ::platform::testing::InstallBuiltModules();
  HWND list = MakeList(LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 0, 90, 40});
  AddColumn(list, 0, "Item", 86);
  // The light background differs from both the black marks and the dark blue mask colour, so a
  // mask pixel drawn by mistake would show.
  SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(RGB(255, 255, 200)));
  // Two 16 x 16 images on the mask colour RGB(0, 0, 128): a hollow square, then a filled one.
  std::vector<std::uint32_t> bits(32 * 16, 0x00000080);
  // A 32-bit pixel holds red, green and blue from the high byte down, so 0x00000080 is RGB(0, 0,
  // 128). Both images share rows of 32 pixels; pixel (3, 3) of the second is element 3 * 32 + 16 +
  // 3 = 115.
  for (int image = 0; image < 2; ++image)
    for (int y = 3; y < 13; ++y)
      for (int x = 3; x < 13; ++x) {
        // The marks cover 3 to 12 in both directions, a 10 x 10 square. The first image gets only
        // its outline, so its inside stays in the mask colour and must show the background.
        const bool edge = x == 3 || x == 12 || y == 3 || y == 12;
        if (edge || image == 1) bits[static_cast<std::size_t>(y * 32 + image * 16 + x)] = 0x00000000;
      }
  HBITMAP strip = CreateBitmap(32, 16, 1, 32, bits.data());
  // ILC_MASK gives the list a mask to hold the pixels that ImageList_AddMasked finds in the given
  // colour.
  HIMAGELIST states = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 0);
  EXPECT_EQ(ImageList_AddMasked(states, strip, RGB(0, 0, 128)), 0);
  DeleteObject(strip);
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
  for (int row = 0; row < 2; ++row) {
    Insert(list, row, row == 0 ? "off" : "on");
    LVITEMA state{};
    // State image numbers start at 1, as 0 means no image, and sit in bits 12 to 15: row 0 gets
    // 0x1000 and row 1 gets 0x2000.
    state.state = INDEXTOSTATEIMAGEMASK(row + 1);
    state.stateMask = LVIS_STATEIMAGEMASK;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
  RasterPicture picture;
  // The parent is drawn with its children, and the list's part is then cut out, so the comparison
  // covers the list alone.
  ASSERT_TRUE(ShootWindowTree(parent_, picture));
  ::platform::testing::ExpectGoldenPicture(::platform::testing::PartOfShot(picture, parent_, list), UI_TEST_DATA,
                                           "list_view_state_images", "UI_UPDATE_GOLDENS");
}

TEST(ImageLists, StripsGiveOneImagePerWidthAndDestroyedListsFailCleanly) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 4, 1);
  ASSERT_NE(list, nullptr);
  // A strip is split by the width of the list's images: 48 / 16 gives three. The return value is
  // the index of the first one added, so the next single bitmap gets 3.
  HBITMAP strip = CreateBitmap(48, 16, 1, 32, nullptr);
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  DeleteObject(strip);  // the list keeps copies
  HBITMAP one = CreateBitmap(16, 16, 1, 32, nullptr);
  EXPECT_EQ(ImageList_Add(list, one, nullptr), 3);
  // The system icon is shared, so a copy is made that this test can really destroy, to show that
  // the list does not depend on it.
  HICON icon = CopyIcon(LoadIconA(nullptr, IDI_APPLICATION));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ImageList_AddIcon(list, icon), 4);
  DestroyIcon(icon);  // the list keeps its own copy
  HICON again = ImageList_GetIcon(list, 4, 0);
  ASSERT_NE(again, nullptr);
  DestroyIcon(again);
  // Images 0 to 3 came from bitmaps; only image 4 was added as an icon and can be fetched as one.
  EXPECT_EQ(ImageList_GetIcon(list, 0, 0), nullptr) << "a bitmap image has no icon";
  // The list has the indexes 0 to 4, so 9 names no image, and `again` has already been destroyed.
  EXPECT_EQ(ImageList_ReplaceIcon(list, 9, again), -1);
  EXPECT_EQ(ImageList_AddIcon(list, reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x5150))), -1)
      << "no such icon";
  // Removing one of the five images leaves four.
  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 4);
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  int width = 0, height = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list, &width, &height));
  EXPECT_EQ(width, 16);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  // `one` is still a valid bitmap, so the refusal is due to the destroyed list. This is why the
  // bitmap is deleted only at the very end.
  EXPECT_EQ(ImageList_Add(list, one, nullptr), -1);
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
  DeleteObject(one);
}

}  // namespace
}  // namespace platform::ui::testing
