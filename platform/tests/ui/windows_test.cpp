// Windows: handles, classes, lookup, text and data, destruction order,
// placing and showing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/internal/window_directory.h"

namespace platform::ui::testing {
namespace {

using Windows = UiTest;

// Each pass destroys its window before making the next, which is when a freed handle would be most
// likely to come back. All fifty values are compared with each other, not just neighbours.
TEST_F(Windows, HandlesAreThirtyOneBitValuesThatAreNeverReusedAtOnce) {
  std::vector<std::uint32_t> seen;
  for (int i = 0; i < 50; ++i) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    std::uint32_t value = HandleValue(window);
    EXPECT_GE(value, 1u);
    EXPECT_LE(value, 0x7FFFFFFFu);
    // The low word may not be 0xFFFF, whatever the high word holds.
    EXPECT_NE(value & 0xFFFF, 0xFFFFu);
    for (std::uint32_t old : seen) EXPECT_NE(old, value) << "a destroyed window's handle came back at once";
    seen.push_back(value);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
  }
  // A handle printed as hex and parsed back names the same window.
  HWND window = MakeWindow("printed");
  // Eight hex digits and the terminator need nine bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%08X", HandleValue(window));
  HWND parsed = WindowHandle(static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)));
  EXPECT_EQ(parsed, window);
  char title[32];
  // The count leaves out the terminator: seven characters for "printed".
  EXPECT_EQ(GetWindowTextA(parsed, title, sizeof title), 7);
  EXPECT_STREQ(title, "printed");
}

TEST_F(Windows, ClassesAreRegisteredOnceAndFoundWithoutRegardToCase) {
  // The fixture has already registered this class in mixed case, so the lower-case spelling must
  // collide with it.
  WNDCLASSA again{0, LoggingProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "loggingwindow"};
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  HWND window = CreateWindowExA(0, "LOGGINGWINDOW", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  char name[64];
  // The name comes back as it was registered, not in the capitals used to create the window.
  EXPECT_EQ(GetClassNameA(window, name, sizeof name), static_cast<int>(std::strlen(kLoggingClass)));
  EXPECT_STREQ(name, kLoggingClass);
  // The window made above is still alive and keeps its class from being unregistered.
  EXPECT_FALSE(UnregisterClassA(kLoggingClass, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
}

TEST_F(Windows, CreationSendsItsMessagesAndCanBeRefused) {
  HWND window = MakeWindow("made", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(window, nullptr);
  auto kinds = MessageLog::Instance().KindsOf({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW});
  // Stops the test before the indexing below if messages are missing. Later messages of these
  // kinds are allowed, since just the first five are compared.
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(kinds[0], WM_NCCREATE);
  EXPECT_EQ(kinds[1], WM_CREATE);
  EXPECT_EQ(kinds[2], WM_SIZE);
  EXPECT_EQ(kinds[3], WM_MOVE);
  EXPECT_EQ(kinds[4], WM_SHOWWINDOW);
  EXPECT_TRUE(IsWindowVisible(window));

  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // An answer of -1 to WM_CREATE refuses the window: the creation returns null, and the lookup
    // by title below shows that no half-made window stays behind.
    if (message == WM_CREATE) return -1;
    return std::nullopt;
  };
  EXPECT_EQ(MakeWindow("refused"), nullptr);
  EXPECT_EQ(FindWindowA(kLoggingClass, "refused"), nullptr);
}

TEST_F(Windows, FindWindowMatchesClassAndTitleOfTopLevelWindowsOnly) {
  HWND first = MakeWindow("Status");
  HWND second = MakeWindow("Other");
  // Shares its title with its parent, so that lookups among top-level windows and lookups among
  // children can be told apart.
  HWND child = MakeWindow("Status", WS_CHILD | WS_VISIBLE, first, 7);
  ASSERT_TRUE(first && second && child);
  // A null title matches any title. Both top-level windows have this class, and the one made first
  // is the answer.
  EXPECT_EQ(FindWindowA(kLoggingClass, nullptr), first);
  // A null class matches any class, and titles are compared without regard to case.
  EXPECT_EQ(FindWindowA(nullptr, "other"), second);
  EXPECT_EQ(FindWindowA(kLoggingClass, "Status"), first);
  // The search resumes behind `first`, so the next window of the class is found instead of the
  // same one again.
  EXPECT_EQ(FindWindowExA(nullptr, first, kLoggingClass, nullptr), second);
  // With a parent given, the search covers that window's children and no longer the top-level
  // windows.
  EXPECT_EQ(FindWindowExA(first, nullptr, nullptr, "Status"), child);
  EXPECT_EQ(FindWindowA("Nothing", nullptr), nullptr);
  EXPECT_EQ(GetDlgItem(first, 7), child);
  EXPECT_EQ(GetDlgCtrlID(child), 7);
  EXPECT_EQ(GetParent(child), first);
  EXPECT_TRUE(IsChild(first, child));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(first, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
}

TEST_F(Windows, TextAndWindowDataRoundTrip) {
  HWND window = MakeWindow("before");
  ASSERT_TRUE(SetWindowTextA(window, "after"));
  char text[8];
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 5);
  EXPECT_STREQ(text, "after");
  // Three bytes hold two characters and the terminator. The result counts what was copied, while
  // GetWindowTextLengthA still reports the full five.
  EXPECT_EQ(GetWindowTextA(window, text, 3), 2);
  EXPECT_STREQ(text, "af");
  EXPECT_EQ(GetWindowTextLengthA(window), 5);
  WindowEntry entry;
  ASSERT_TRUE(WindowDirectory::Current().Read(HandleValue(window), entry));
  EXPECT_STREQ(entry.title, "after");  // what other processes read

  // The setter returns the previous value, which is 0 in a fresh window. The new value needs more
  // than 32 bits, so a cut to a LONG on the way would show.
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 0x1234567890), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0x1234567890);
  // The class reserves 16 extra bytes, so 8 is the last offset at which an eight-byte value fits.
  // The four bytes written at offset 0 below do not overlap it.
  EXPECT_EQ(SetWindowLongPtrA(window, 8, -5), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, 8), -5);
  EXPECT_EQ(SetWindowLongA(window, 0, 77), 0);
  EXPECT_EQ(GetWindowLongA(window, 0), 77);
  // A result of 0 could also be a stored value, so the last error is cleared first and then tells
  // a failure from a zero.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(window, 12), 0);  // 12 + 8 passes the 16 extra bytes
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION, static_cast<LONG>(WS_CAPTION));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)), LoggingProcedure);
}

TEST_F(Windows, DestructionGoesOwnedFirstThenParentBeforeChildrenWithNcDestroyAfter) {
  HWND parent = MakeWindow("parent");
  HWND child = MakeWindow("child", WS_CHILD, parent, 1);
  HWND grandchild = MakeWindow("grandchild", WS_CHILD, child, 2);
  // WS_POPUP with a parent makes an owned top-level window, not a child, although GetParent
  // reports the owner in the same way.
  HWND owned = MakeWindow("owned", WS_POPUP, parent);
  ASSERT_TRUE(parent && child && grandchild && owned);
  EXPECT_EQ(GetParent(owned), parent);
  // Drops the messages from creating the four windows, so that what follows concerns destruction
  // alone.
  MessageLog::Instance().Clear();
  // The record outlives a handler that reads its window's data during destruction.
  SetWindowLongPtrA(child, GWLP_USERDATA, 99);
  LONG_PTR seen_in_ncdestroy = 0;
  MessageLog::Instance().handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // WM_NCDESTROY is the last message a window gets, so this reads the data at the latest moment
    // a handler can. Declining to answer leaves the default processing in place.
    if (message == WM_NCDESTROY && window == child) seen_in_ncdestroy = GetWindowLongPtrA(window, GWLP_USERDATA);
    return std::nullopt;
  };
  ASSERT_TRUE(DestroyWindow(parent));
  // WM_DESTROY travels down from parent to grandchild and WM_NCDESTROY comes back up, so a
  // parent's last message arrives after those of its children. The owned window has finished both
  // before its owner starts.
  std::vector<Logged> expected{{owned, WM_DESTROY, 0, 0},      {owned, WM_NCDESTROY, 0, 0},
                               {parent, WM_DESTROY, 0, 0},     {child, WM_DESTROY, 0, 0},
                               {grandchild, WM_DESTROY, 0, 0}, {grandchild, WM_NCDESTROY, 0, 0},
                               {child, WM_NCDESTROY, 0, 0},    {parent, WM_NCDESTROY, 0, 0}};
  EXPECT_EQ(MessageLog::Instance().Of({WM_DESTROY, WM_NCDESTROY}), expected);
  EXPECT_EQ(seen_in_ncdestroy, 99);
  for (HWND window : {parent, child, grandchild, owned}) EXPECT_FALSE(IsWindow(window));
}

// Collects the windows EnumChildWindows hands over; a window named in
// `destroy_at` is destroyed when it is reached.
struct Enumerated {
  std::vector<HWND> seen;
  // Null matches no enumerated window, so an object left at its defaults just collects.
  HWND destroy_at = nullptr;
  HWND destroyed = nullptr;
  // The callback is a plain function pointer, so the object to fill travels through the LPARAM and
  // must outlive the enumeration.
  static BOOL CALLBACK Add(HWND window, LPARAM self) {
    auto* list = reinterpret_cast<Enumerated*>(self);
    list->seen.push_back(window);
    // Reaching `destroy_at` is the trigger; the window taken down is `destroyed`, which may sit
    // elsewhere in the tree.
    if (window == list->destroy_at) DestroyWindow(list->destroyed);
    return TRUE;
  }
};

// The windows are made in an order that differs from the expected walk: b1 comes before a1, yet
// the whole subtree of a is listed before b. The second top-level window, its child and the owned
// popup must not appear.
TEST_F(Windows, ChildWindowsAreEnumeratedDepthFirstInTheOrderTheyWereMade) {
  HWND top = MakeWindow("top");
  HWND a = MakeWindow("a", WS_CHILD, top, 1);
  HWND b = MakeWindow("b", WS_CHILD, top, 2);
  HWND b1 = MakeWindow("b1", WS_CHILD, b, 3);
  HWND a1 = MakeWindow("a1", WS_CHILD, a, 4);
  HWND a1x = MakeWindow("a1x", WS_CHILD, a1, 5);
  HWND a2 = MakeWindow("a2", WS_CHILD, a, 6);
  HWND other = MakeWindow("other");
  HWND other_child = MakeWindow("other child", WS_CHILD, other, 7);
  HWND owned = MakeWindow("owned", WS_POPUP, top);
  ASSERT_TRUE(top && a && b && b1 && a1 && a1x && a2 && other && other_child && owned);

  Enumerated all;
  EXPECT_TRUE(EnumChildWindows(top, &Enumerated::Add, reinterpret_cast<LPARAM>(&all)));
  EXPECT_EQ(all.seen, (std::vector<HWND>{a, a1, a1x, a2, b, b1}));

  Enumerated below_a;
  EnumChildWindows(a, &Enumerated::Add, reinterpret_cast<LPARAM>(&below_a));
  EXPECT_EQ(below_a.seen, (std::vector<HWND>{a1, a1x, a2}));
  Enumerated leaf;
  EnumChildWindows(a2, &Enumerated::Add, reinterpret_cast<LPARAM>(&leaf));
  EXPECT_TRUE(leaf.seen.empty());

  // A window destroyed by an earlier callback is not handed over.
  Enumerated destroying;
  // Reaching a1 destroys b1, which would have come last. The walk still goes on through a1x, a2
  // and b, and ends there.
  destroying.destroy_at = a1;
  destroying.destroyed = b1;
  EnumChildWindows(top, &Enumerated::Add, reinterpret_cast<LPARAM>(&destroying));
  EXPECT_EQ(destroying.seen, (std::vector<HWND>{a, a1, a1x, a2, b}));
}

TEST_F(Windows, AHandlerMayDestroyItsOwnWindow) {
  HWND window = MakeWindow("self");
  MessageLog::Instance().handler = [](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 1) {
      DestroyWindow(w);
      // Still inside the destroyed window's own procedure, 5 means that its data reads as zero and
      // its handle is dead; 6 means that one of these does not hold.
      return GetWindowLongPtrA(w, GWLP_USERDATA) == 0 && !IsWindow(w) ? 5 : 6;
    }
    return std::nullopt;
  };
  // The handler's answer must reach the sender although the window went away during the call.
  EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 5);
  EXPECT_FALSE(IsWindow(window));
  // The handler is still installed and would answer 5 or 6, so a result of 0 shows that the
  // message was not delivered.
  EXPECT_EQ(SendMessageA(window, WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Windows, OnlyTheOwnerThreadDestroysAndAThreadsWindowsDieWithIt) {
  HWND mine = MakeWindow("mine");
  HWND theirs = nullptr;
  BOOL destroyed_from_other = TRUE;
  DWORD error = 0;
  // Joining at once makes the results visible here and ends the thread before the checks on its
  // window.
  std::thread([&] {
    theirs = MakeWindow("theirs");
    destroyed_from_other = DestroyWindow(mine);
    // The last error belongs to the calling thread, so it has to be read here and not after the
    // join.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed_from_other);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(mine));
  ASSERT_NE(theirs, nullptr);
  // The thread never destroyed its window; ending was enough to remove both the handle and the
  // title from lookup.
  EXPECT_FALSE(IsWindow(theirs));
  EXPECT_EQ(FindWindowA(nullptr, "theirs"), nullptr);
}

TEST_F(Windows, SetWindowPosSendsChangingChangedMoveAndSize) {
  HWND window = MakeWindow("pos", WS_OVERLAPPEDWINDOW);
  MessageLog::Instance().Clear();
  // Position and size become edges: 50 + 300 gives a right edge of 350, and 60 + 200 a bottom edge
  // of 260.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 50, 60, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(MessageLog::Instance().KindsOf({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  RECT rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 50);
  EXPECT_EQ(rect.top, 60);
  EXPECT_EQ(rect.right, 350);
  EXPECT_EQ(rect.bottom, 260);
  RECT client;
  GetClientRect(window, &client);
  // The sizing frame takes 4 pixels on each side, so a width of 300 leaves 292. The height also
  // loses the caption.
  EXPECT_EQ(client.right, 300 - 8);
  EXPECT_EQ(client.bottom, 200 - 8 - GetSystemMetrics(SM_CYCAPTION));
  auto sizes = MessageLog::Instance().Of({WM_SIZE});
  // WM_SIZE carries the client size, not the window size, with the width in the low word and the
  // height in the high word.
  EXPECT_EQ(sizes.back().lparam, MAKELONG(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));

  // A handler that strips SWP_SHOWWINDOW keeps the window hidden.
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    // The message points at the very WINDOWPOS about to be applied, so a change made here decides
    // what happens. The handler still returns nothing and lets the default processing run.
    if (message == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lparam)->flags &= ~SWP_SHOWWINDOW;
    return std::nullopt;
  };
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  EXPECT_FALSE(IsWindowVisible(window));
  MessageLog::Instance().handler = nullptr;
  // The same call without the handler shows the window, so it was the stripped flag that kept it
  // hidden. The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(Windows, MinimisingWithoutActivationLeavesActiveAndForegroundAlone) {
  HWND first = MakeWindow("first", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND second = MakeWindow("second", WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(GetForegroundWindow(), first);
  // ShowWindow returns whether the window was visible before, and this one was made without
  // WS_VISIBLE. Afterwards it counts as visible although it is minimised.
  EXPECT_FALSE(ShowWindow(second, SW_SHOWMINNOACTIVE));
  EXPECT_TRUE(IsIconic(second));
  EXPECT_TRUE(IsWindowVisible(second));
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(GetForegroundWindow(), first);
  // Unlike the call above, SW_RESTORE activates, so both the active and the foreground window move
  // to `second`.
  ShowWindow(second, SW_RESTORE);
  EXPECT_FALSE(IsIconic(second));
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetForegroundWindow(), second);
}

TEST_F(Windows, PlacementRoundTripsThroughMinimisedAndMaximisedStates) {
  HWND window = MakeWindow("placed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  ShowWindow(window, SW_SHOWMAXIMIZED);
  RECT rect;
  GetWindowRect(window, &rect);
  // A maximised window covers the work area and pushes its 4-pixel frame beyond it: the left edge
  // is 0 - 4, and the bottom edge is 738 + 4 = 742.
  EXPECT_EQ(rect.left, -4);
  EXPECT_EQ(rect.bottom, 768 - 30 + 4);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // The normal position keeps the rectangle from before maximising, not the one on screen now.
  EXPECT_EQ(placement.rcNormalPosition.left, 100);
  EXPECT_EQ(placement.rcNormalPosition.right, 400);

  // Goes from maximised straight to minimised with a new normal rectangle. The flags are 0, so
  // WPF_RESTORETOMAXIMIZED is not set and the restore below lands on that rectangle.
  WINDOWPLACEMENT wanted{sizeof(WINDOWPLACEMENT), 0, SW_SHOWMINIMIZED, {-1, -1}, {-1, -1}, RECT{30, 40, 330, 240}};
  ASSERT_TRUE(SetWindowPlacement(window, &wanted));
  WINDOWPLACEMENT back{};
  GetWindowPlacement(window, &back);
  EXPECT_EQ(back.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_EQ(back.rcNormalPosition.left, 30);
  EXPECT_EQ(back.rcNormalPosition.bottom, 240);
  ShowWindow(window, SW_RESTORE);
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 330);
}

TEST_F(Windows, EnablingSendsWmEnableAndReportsThePreviousState) {
  HWND window = MakeWindow("enable");
  // The result tells whether the window was disabled before the call, so the three calls give
  // false, true and true.
  EXPECT_FALSE(EnableWindow(window, FALSE));
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_TRUE(EnableWindow(window, FALSE));
  EXPECT_TRUE(EnableWindow(window, TRUE));
  EXPECT_TRUE(IsWindowEnabled(window));
  // Three calls but two messages: disabling a window that is already disabled changes nothing and
  // sends none.
  EXPECT_EQ(MessageLog::Instance().Of({WM_ENABLE}).size(), 2u);
}

TEST_F(Windows, FocusAndActivationNotifyBothWindows) {
  HWND first = MakeWindow("first", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND edit = MakeWindow("edit", WS_CHILD | WS_VISIBLE, first, 3);
  MessageLog::Instance().Clear();
  // The visible top-level window took the focus when it was made, so it is returned as the
  // previous holder.
  EXPECT_EQ(SetFocus(edit), first);
  EXPECT_EQ(GetFocus(), edit);
  // Each message names the other window in its wparam: the loser learns who gets the focus, the
  // winner who had it.
  EXPECT_EQ((MessageLog::Instance().Of({WM_KILLFOCUS, WM_SETFOCUS})),
            (std::vector<Logged>{{first, WM_KILLFOCUS, reinterpret_cast<WPARAM>(edit), 0},
                                 {edit, WM_SETFOCUS, reinterpret_cast<WPARAM>(first), 0}}));
  // The focus is in the child at this point, so disabling the parent must take it away from there
  // as well.
  EnableWindow(first, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);  // a disabled window keeps no focus
}

TEST_F(Windows, TheVirtualScreenHasClassicMetrics) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // The work area is the screen without the bottom 30 rows: 768 - 30 = 738.
  EXPECT_EQ(work.bottom, 738);
  EXPECT_EQ(work.right, 1024);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  RECT rect{0, 0, 100, 100};
  // Grows a client rectangle to the window around it. The left side gains the 4-pixel frame; the
  // top gains that frame and 19 more for the caption.
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(rect.left, -4);
  EXPECT_EQ(rect.top, -23);
}

// The paint search skips the windows its last search found hidden at the
// front of the list; after every change to any window it must answer as the
// plain test of each window in turn.
TEST_F(Windows, ASearchForTheFirstVisibleWindowSkipsHiddenOnesOnlyWhileNothingWasShownOrReparented) {
  HWND shown_parent = MakeWindow("shown parent", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{0, 0, 80, 80});
  HWND hidden_parent = MakeWindow("hidden parent", WS_POPUP, nullptr, 0, RECT{0, 0, 80, 80});
  std::vector<HWND> children;
  // Children 0, 3 and 6 carry WS_VISIBLE, but the odd ones go to the shown parent. At the start
  // child 3 is therefore the one child that is really visible.
  for (int i = 0; i < 8; ++i)
    children.push_back(MakeWindow("child", WS_CHILD | (i % 3 ? 0 : WS_VISIBLE), i % 2 ? shown_parent : hidden_parent,
                                  i + 1, RECT{0, 0, 10, 10}));
  std::vector<HWND> windows = children;
  windows.push_back(hidden_parent);
  windows.push_back(shown_parent);
  // Kept through all the steps, so that anything it remembers from before a change is put to the
  // test after it.
  WindowDirectory::HiddenFront hidden_front;
  const unsigned seed = 36;
  // A fixed seed repeats the same steps on the same C library, and a failure prints it with the
  // step number.
  std::srand(seed);
  for (int step = 0; step < 400; ++step) {
    HWND window = windows[static_cast<std::size_t>(std::rand()) % windows.size()];
    HWND child = children[static_cast<std::size_t>(std::rand()) % children.size()];
    switch (std::rand() % 6) {
      case 0:
        ShowWindow(window, SW_HIDE);
        break;
      case 1:
        ShowWindow(window, SW_SHOWNA);
        break;
      case 2:
        // Flips the style bit without going through ShowWindow, so visibility also changes by this
        // second route.
        SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) ^ WS_VISIBLE);
        break;
      case 3:
        // The child's own style stays as it was, but its visibility may change with the new
        // parent.
        SetParent(child, GetParent(child) == shown_parent ? hidden_parent : shown_parent);
        break;
      case 4: {
        // A window destroyed and another made in its place in the list.
        auto at = std::find(children.begin(), children.end(), child);
        // Parent and style have to be read before the window is destroyed, because the handle
        // answers for nothing afterwards.
        HWND parent = GetParent(child);
        DWORD visible = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)) & WS_VISIBLE;
        DestroyWindow(child);
        *at = MakeWindow("remade", WS_CHILD | visible, parent, 9, RECT{0, 0, 10, 10});
        // `child` is a copy and still holds the old handle, so the new one can take the same place
        // in the second list.
        std::replace(windows.begin(), windows.end(), child, *at);
        break;
      }
      // Moves one to three of the ten entries from the front to the back, so hidden windows
      // skipped before may no longer lead the list.
      default:
        // The list changes as update areas come and go.
        std::rotate(windows.begin(), windows.begin() + 1 + std::rand() % 3, windows.end());
        break;
    }
    std::vector<std::uint32_t> values;
    for (HWND w : windows) values.push_back(HandleValue(w));
    // Live handles start at 1, so 0 is free to mean that no window in the list is visible.
    std::uint32_t expected = 0;
    // The plain reference answer: IsWindowVisible also takes the ancestors into account, and the
    // first hit in list order wins.
    for (HWND w : windows)
      if (IsWindowVisible(w)) {
        expected = HandleValue(w);
        break;
      }
    ASSERT_EQ(WindowDirectory::Current().FirstVisibleWithAncestors(values, hidden_front), expected)
        << "seed " << seed << " step " << step;
  }
}

}  // namespace
}  // namespace platform::ui::testing
