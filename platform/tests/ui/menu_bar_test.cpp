// The menu bar of a window: its band leaves the client area (rectangles,
// coordinates, hit tests, WM_SIZE when it comes or goes), and it is driven
// from the keyboard as real input: Alt or F10, arrows, Enter, Escape and
// mnemonics, with the responder answering a menu the keys leave open.
#include <vector>

#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

// Packs two coordinates as a mouse or size message carries them, x in the low word and y in the
// high one: (300, 150) gives 0x0096012C. Each is cut to 16 bits first, and the step through DWORD
// stops a negative y from spreading its sign over the upper half of a 64-bit LPARAM, which would
// break the equality checks below.
LPARAM point_lparam(int x, int y) {
  return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y))));
}

// Empties the queue and returns as soon as nothing is waiting, so a test never blocks here. Key
// messages are dispatched without TranslateMessage, so this loop makes no character messages out
// of them.
void pump_bar_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Menu 131 of the test resource library: "&File" { "&Print\tCtrl+P" 100,
// "&Recent" { "One" 201, "Two" 202 grayed }, "Página" 110 checked },
// "&Help" { "&About" 300 }.
class MenuBar : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    // Loaded as a data file because the tests need its menu resources and no code from it.
    module_ = LoadLibraryExA("uimenures.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
  }
  // The base fixture is torn down before the library goes. GoogleTest runs TearDown even when an
  // assertion in SetUp failed, so module_ can still be null here.
  void TearDown() override {
    UiTest::TearDown();
    if (module_) FreeLibrary(module_);
  }
  // Loads a new menu for each frame, because a window destroys its menu bar along with itself. The
  // frame is then made foreground and focused, since injected keys go to the window that has the
  // focus.
  HWND MakeFrameWithMenu() {
    HMENU menu = LoadMenuA(module_, MAKEINTRESOURCEA(131));
    HWND frame = CreateWindowExA(0, kLoggingClass, "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200,
                                 nullptr, menu, nullptr, nullptr);
    SetForegroundWindow(frame);
    SetFocus(frame);
    return frame;
  }
  // Lists the WM_COMMAND parameters in the order they were logged. The whole wparam is kept: for a
  // menu choice its high word is 0, so it compares equal to the bare item id.
  std::vector<WPARAM> commands() const {
    std::vector<WPARAM> seen;
    for (const auto& m : MessageLog::Instance().Of({WM_COMMAND})) seen.push_back(m.wparam);
    return seen;
  }
  HMODULE module_ = nullptr;
};

TEST_F(MenuBar, ItsBandIsTakenFromTheClientArea) {
  // Covers the same screen rectangle as the frame (40 + 300 = 340, 30 + 200 = 230) with the same
  // styles, so any difference between the two client areas comes from the menu bar.
  HWND plain = MakeWindow("plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{40, 30, 340, 230});
  HWND frame = MakeFrameWithMenu();
  int band = GetSystemMetrics(SM_CYMENU);
  RECT plain_client, client;
  GetClientRect(plain, &plain_client);
  GetClientRect(frame, &client);
  EXPECT_EQ(client.right, plain_client.right);
  EXPECT_EQ(client.bottom, plain_client.bottom - band);
  POINT plain_origin{0, 0}, origin{0, 0};
  ClientToScreen(plain, &plain_origin);
  ClientToScreen(frame, &origin);
  EXPECT_EQ(origin.x, plain_origin.x);
  EXPECT_EQ(origin.y, plain_origin.y + band);
  // The round trip must take off the same band that ClientToScreen added; a conversion that forgot
  // it would give a y other than 0.
  POINT back = origin;
  ScreenToClient(frame, &back);
  EXPECT_EQ(back.y, 0);
  // AdjustWindowRectEx with a menu gives back the window from its client area.
  RECT window_rect, adjusted = client;
  GetWindowRect(frame, &window_rect);
  ASSERT_TRUE(AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, TRUE, 0));
  // Heights are compared, not positions: the adjusted rectangle grows around a client area at (0,
  // 0), while the window's is in screen coordinates.
  EXPECT_EQ(adjusted.bottom - adjusted.top, window_rect.bottom - window_rect.top);

  // The points are measured from the client origin: half a band up is the middle of the bar, a
  // full band and three rows more is already caption, and one row down is client area.
  struct Probe {
    const char* what;
    POINT screen;
    LRESULT hit;
  } probes[] = {{"the band", {origin.x + 5, origin.y - band / 2}, HTMENU},
                {"the caption above it", {origin.x + 5, origin.y - band - 3}, HTCAPTION},
                {"the client area below it", {origin.x + 5, origin.y + 1}, HTCLIENT}};
  for (const auto& p : probes)
    EXPECT_EQ(SendMessageA(frame, WM_NCHITTEST, 0, point_lparam(p.screen.x, p.screen.y)), p.hit) << p.what;

  // Taking the bar away gives the band back and tells the window its new size.
  MessageLog::Instance().Clear();
  // Kept because SetMenu with a null menu detaches the bar without destroying it, and the same
  // handle is put back below.
  HMENU menu = GetMenu(frame);
  ASSERT_TRUE(SetMenu(frame, nullptr));
  GetClientRect(frame, &client);
  EXPECT_EQ(client.bottom, plain_client.bottom);
  auto sizes = MessageLog::Instance().Of({WM_SIZE});
  ASSERT_EQ(sizes.size(), 1u);
  // WM_SIZE carries the client width in its low word and the height in its high word, so the
  // height here must already include the returned band.
  EXPECT_EQ(sizes[0].lparam, point_lparam(plain_client.right, plain_client.bottom));
  ASSERT_TRUE(SetMenu(frame, menu));
  GetClientRect(frame, &client);
  EXPECT_EQ(client.bottom, plain_client.bottom - band);
  // The log is not cleared between the steps, so the count adds up: one message for taking the bar
  // away and one for putting it back. It must still be 2 after the call that changes nothing.
  EXPECT_EQ(MessageLog::Instance().Of({WM_SIZE}).size(), 2u);
  // Setting the same bar again changes nothing.
  ASSERT_TRUE(SetMenu(frame, menu));
  EXPECT_EQ(MessageLog::Instance().Of({WM_SIZE}).size(), 2u);
}

TEST_F(MenuBar, ASnapshotShowsTheClientAreaBelowTheBand) {
  // The client area paints itself red; a snapshot puts it below the bar's band.
  MessageLog::Instance().handler = [](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without the BeginPaint and EndPaint pair
    // WM_PAINT would keep coming back.
    HDC dc = BeginPaint(w, &paint);
    RECT client;
    GetClientRect(w, &client);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &client, red);
    DeleteObject(red);
    EndPaint(w, &paint);
    return 0;
  };
  // Made after the handler is set, so that the first paint the frame gets is already the red one.
  HWND frame = MakeFrameWithMenu();
  RasterPicture picture;
  ASSERT_TRUE(ShootWindowTree(frame, picture));
  RECT window_rect, client;
  GetWindowRect(frame, &window_rect);
  GetClientRect(frame, &client);
  POINT origin{0, 0};
  ClientToScreen(frame, &origin);
  // The picture's pixel (0, 0) is the window's top left corner, so the client origin is turned
  // from screen coordinates into an offset within the window.
  int left = origin.x - window_rect.left, top = origin.y - window_rect.top;
  EXPECT_EQ(picture.At(left + 3, top), RGB(255, 0, 0)) << "the client area's first row";
  EXPECT_EQ(picture.At(left + 3, top + client.bottom - 1), RGB(255, 0, 0)) << "its last row";
  EXPECT_NE(picture.At(left + 3, top - 1), RGB(255, 0, 0)) << "the band is not client area";
  // The band shows the bar: menu colour with the items' texts on it.
  int band = GetSystemMetrics(SM_CYMENU), menu_colour = 0, text = 0;
  // Counts over the first 60 columns of the band, where each comparison adds 0 or 1. With a band
  // of 20 rows that is 1200 pixels, and more than 600 of them must have the menu colour. The text
  // needs just over 10, which leaves room for differences in the font.
  for (int y = top - band; y < top; ++y)
    for (int x = left; x < left + 60; ++x) {
      COLORREF seen = picture.At(x, y);
      menu_colour += seen == GetSysColor(COLOR_MENU);
      text += seen == GetSysColor(COLOR_MENUTEXT);
    }
  EXPECT_GT(menu_colour, 60 * band / 2);
  EXPECT_GT(text, 10) << "\"File\" and \"Help\" are written on it";
  // The log is one shared instance, so the handler is taken off again instead of being left for
  // whatever uses the log next.
  MessageLog::Instance().handler = nullptr;
}

TEST_F(MenuBar, KeysOpenItMoveThroughItAndChooseAsAUserWould) {
  // One inner list is one press: {VK_MENU, 'F'} is F struck while Alt is down, whereas {VK_MENU},
  // {VK_DOWN} lets go of Alt before Down. An empty commands list means that no WM_COMMAND may
  // arrive.
  struct Case {
    const char* what;
    std::vector<std::vector<int>> keys;  // each pressed in turn, the keys before the last held
    std::vector<WPARAM> commands;
  };
  // The expected ids follow from walking menu 131. In the case with two Lefts, Alt+F opens File on
  // Print, Down goes to Recent and Right opens its submenu; the first Left closes that, the second
  // wraps from File to Help with its popup open, and Enter picks About, 300.
  const Case cases[] = {
      {"Alt, Down, Enter", {{VK_MENU}, {VK_DOWN}, {VK_RETURN}}, {100}},
      {"F10, Right, Enter opens Help, Enter", {{VK_F10}, {VK_RIGHT}, {VK_RETURN}, {VK_RETURN}}, {300}},
      {"Alt+F then the mnemonic P", {{VK_MENU, 'F'}, {'P'}}, {100}},
      {"Alt+H then A", {{VK_MENU, 'H'}, {'A'}}, {300}},
      {"into a submenu with Right", {{VK_MENU, 'F'}, {VK_DOWN}, {VK_RIGHT}, {VK_RETURN}}, {201}},
      {"a grayed item closes without a command", {{VK_MENU, 'F'}, {VK_DOWN}, {VK_RIGHT}, {VK_DOWN}, {VK_RETURN}}, {}},
      {"Up from the first item wraps to the last", {{VK_MENU, 'F'}, {VK_UP}, {VK_RETURN}}, {110}},
      {"Left closes the submenu, then moves the open popup along the bar",
       {{VK_MENU, 'F'}, {VK_DOWN}, {VK_RIGHT}, {VK_LEFT}, {VK_LEFT}, {VK_RETURN}},
       {300}},
      {"Escape closes the popup, then the bar", {{VK_MENU}, {VK_DOWN}, {VK_ESCAPE}, {VK_ESCAPE}}, {}},
      {"Alt again leaves the bar", {{VK_MENU}, {VK_MENU}}, {}},
      {"a mnemonic no item has opens nothing", {{VK_MENU, 'Z'}}, {}},
      {"a key between Alt's press and release keeps the bar shut", {{VK_MENU, VK_LEFT}}, {}},
  };
  for (const Case& c : cases) {
    HWND frame = MakeFrameWithMenu();
    // Cleared after the frame is made, so messages from its creation and from the previous case do
    // not count.
    MessageLog::Instance().Clear();
    for (const auto& keys : c.keys) PressKeys(keys);
    // A key after the menu closed reaches the window again.
    PressKeys({'X'});
    pump_bar_messages();
    EXPECT_EQ(commands(), c.commands) << c.what;
    auto after = MessageLog::Instance().Of({WM_KEYDOWN});
    // Stops the test before back() is called on an empty vector, which would be undefined
    // behaviour.
    ASSERT_FALSE(after.empty()) << c.what;
    EXPECT_EQ(after.back().wparam, static_cast<WPARAM>('X')) << c.what;
    DestroyWindow(frame);
  }
}

TEST_F(MenuBar, TheOwnerSeesTheMessagesOfAMenuOpenedFromTheKeyboard) {
  HWND frame = MakeFrameWithMenu();
  HMENU menu = GetMenu(frame);
  HMENU file = GetSubMenu(menu, 0);
  MessageLog::Instance().Clear();
  // Alt selects File on the bar, Down opens its popup on Print, the next Down moves to Recent and
  // Enter opens the submenu on One. Each of the three Escapes then undoes one level.
  PressKeys({VK_MENU});
  PressKeys({VK_DOWN});
  PressKeys({VK_DOWN});
  PressKeys({VK_RETURN});
  PressKeys({VK_ESCAPE});
  PressKeys({VK_ESCAPE});
  PressKeys({VK_ESCAPE});
  pump_bar_messages();
  auto seen = MessageLog::Instance().Of(
      {WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT, WM_COMMAND});
  // Builds the wparam of WM_MENUSELECT: an item's id, or a submenu's position, in the low word and
  // the flags in the high one. Print gives 0x00800064 and Recent, at position 1, gives 0x00900001.
  auto select = [](WORD id, UINT flags) { return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(id, static_cast<WORD>(flags)))); };
  HMENU recent = GetSubMenu(file, 1);
  // Order matters as well as content. The lparam of WM_INITMENUPOPUP is the popup's position in
  // its parent, 0 for File and 1 for Recent. Going back with Escape selects the parent item again
  // but initialises no popup a second time, and flags of 0xFFFF with a null menu report that the
  // menu has closed.
  std::vector<Logged> expected{
      {frame, WM_ENTERMENULOOP, FALSE, 0},
      {frame, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0},
      {frame, WM_MENUSELECT, select(0, MF_HILITE | MF_POPUP), reinterpret_cast<LPARAM>(menu)},
      {frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0},
      {frame, WM_MENUSELECT, select(100, MF_HILITE), reinterpret_cast<LPARAM>(file)},
      {frame, WM_MENUSELECT, select(1, MF_HILITE | MF_POPUP), reinterpret_cast<LPARAM>(file)},
      {frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 1},
      {frame, WM_MENUSELECT, select(201, MF_HILITE), reinterpret_cast<LPARAM>(recent)},
      // Escape closes the submenu, back on "&Recent"; then the popup; then the bar.
      {frame, WM_MENUSELECT, select(1, MF_HILITE | MF_POPUP), reinterpret_cast<LPARAM>(file)},
      {frame, WM_MENUSELECT, select(0, MF_HILITE | MF_POPUP), reinterpret_cast<LPARAM>(menu)},
      {frame, WM_MENUSELECT, 0xFFFF0000u, 0},
      {frame, WM_EXITMENULOOP, FALSE, 0}};
  EXPECT_EQ(seen, expected);
}

TEST_F(MenuBar, AMenuTheKeysLeaveOpenIsAnsweredByTheResponder) {
  // Pairs the id the responder gives with what Answer must return for it and the commands the
  // window must see afterwards.
  struct Case {
    const char* what;
    INT_PTR answer;
    bool accepted;
    std::vector<WPARAM> commands;
  } cases[] = {{"an enabled command", 110, true, {110}},
               {"nothing", 0, true, {}},
               {"a grayed command is refused", 202, false, {}}};
  for (const Case& c : cases) {
    HWND frame = MakeFrameWithMenu();
    MessageLog::Instance().Clear();
    int offered = 0;
    // SetResponder hands back the one it replaces. This lambda refers to locals of the loop body,
    // so it has to be taken off again before they go out of scope.
    Responder previous = SetResponder([&](ModalEvent& event) {
      ++offered;
      EXPECT_EQ(event.kind, ModalKind::popup_menu) << c.what;
      EXPECT_EQ(event.window, frame) << c.what;
      EXPECT_EQ(event.template_id, 131) << c.what;
      EXPECT_EQ(event.Answer(c.answer), c.accepted) << c.what;
      // A refused answer leaves the menu open and the event unanswered, so 0, meaning no choice,
      // is given to end it.
      if (!c.accepted) {
        EXPECT_TRUE(event.Answer(0)) << c.what;
      }
    });
    // The keys stop with the File popup open and neither Enter nor Escape to follow, which is the
    // state that makes the menu turn to the responder.
    PressKeys({VK_MENU});
    PressKeys({VK_DOWN});
    pump_bar_messages();
    SetResponder(previous);
    // The refused case answers twice, but within a single offer, so the count stays at 1.
    EXPECT_EQ(offered, 1) << c.what;
    EXPECT_EQ(commands(), c.commands) << c.what;
    DestroyWindow(frame);
  }
}

}  // namespace
}  // namespace platform::ui::testing
