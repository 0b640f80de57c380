// Toolbars, status bars and tooltips as the preview frame and the queue
// window use them.
#include <cstring>

#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/controls.h"

namespace platform::ui::testing {
namespace {

// Builds real controls under one frame window, drives them mostly with messages, and checks what
// the control reports, where it sits and what reached its parent. Commands are judged through the
// shared MessageLog, cleared just before the input whose results are counted and then filtered by
// sender. Tooltip texts flow the other way: a handler installed in that log answers the control's
// WM_NOTIFY while the triggering message is still being sent. Toolbar tests add buttons before
// asking for item rectangles, whose centres become the mouse positions. A handler may hold
// references to a test's locals, so it is reset before the test returns.
class Bars : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The rectangle holds edges, so the frame is 600 by 440 outside. Its client area is smaller by
    // caption and borders, which is why the tests ask GetClientRect instead of using these
    // numbers.
    frame_ = MakeWindow("preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{40, 40, 640, 480});
  }
  HWND MakeToolbar(DWORD style = 0) {
    // Created with no size, as the bar lays itself out along the parent's top edge. For a child
    // window the menu argument carries the control id, widened to pointer size before the cast.
    HWND bar = CreateWindowExA(0, TOOLBARCLASSNAME, nullptr, WS_CHILD | WS_VISIBLE | CCS_TOP | style, 0, 0, 0, 0, frame_,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(0xE800)), nullptr, nullptr);
    // The control must know the caller's TBBUTTON size before the first button is added, so this
    // stays ahead of any TB_ADDBUTTONS.
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    return bar;
  }
  static TBBUTTON Button(int command, BYTE style = TBSTYLE_BUTTON, int image = 0) {
    TBBUTTON button{};
    button.iBitmap = image;
    button.idCommand = command;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = style;
    // -1 means no text. The zero left by the initialiser would instead name the first entry of the
    // bar's string list.
    button.iString = -1;
    return button;
  }
  // Packs the centre of a rectangle as a mouse message wants it, x in the low word and y in the
  // high word: 0,0 to 82,25 gives 41,12.
  static LPARAM At(const RECT& r) {
    return MAKELONG(static_cast<WORD>((r.left + r.right) / 2), static_cast<WORD>((r.top + r.bottom) / 2));
  }
  // A control's WM_COMMAND carries its window handle in lParam, so commands from menus or other
  // controls drop out. The log's order is kept, and callers rely on it when they index the result.
  std::vector<Logged> CommandsFrom(HWND control) {
    std::vector<Logged> result;
    for (const Logged& entry : MessageLog::Instance().Of({WM_COMMAND}))
      if (reinterpret_cast<HWND>(entry.lparam) == control) result.push_back(entry);
    return result;
  }
  HWND frame_ = nullptr;
};

TEST_F(Bars, ToolbarButtonsAreFoundEnabledPressedAndCheckedByCommandId) {
  HWND bar = MakeToolbar();
  TBBUTTON buttons[] = {Button(57607), Button(32794), Button(0, TBSTYLE_SEP), Button(32792, TBSTYLE_CHECK),
                        Button(32802)};
  ASSERT_TRUE(SendMessageA(bar, TB_ADDBUTTONSA, 5, reinterpret_cast<LPARAM>(buttons)));
  EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 5);
  // The separator takes up an index too: 57607 is 0, 32794 is 1, the separator is 2 and 32792 is
  // 3.
  EXPECT_EQ(SendMessageA(bar, TB_COMMANDTOINDEX, 32792, 0), 3);
  struct Case {
    const char* name;
    UINT set;
    UINT ask;
    int command;
    BOOL on;
  };
  // The rows share one bar and their effects stay: 32802 is still pressed and 57607 still hidden
  // when the checks after the loop look at them.
  for (const Case& c : {Case{"disabled", TB_ENABLEBUTTON, TB_ISBUTTONENABLED, 32794, FALSE},
                        Case{"enabled again", TB_ENABLEBUTTON, TB_ISBUTTONENABLED, 32794, TRUE},
                        Case{"pressed", TB_PRESSBUTTON, TB_ISBUTTONPRESSED, 32802, TRUE},
                        Case{"checked", TB_CHECKBUTTON, TB_ISBUTTONCHECKED, 32792, TRUE},
                        Case{"hidden", TB_HIDEBUTTON, TB_ISBUTTONHIDDEN, 57607, TRUE}}) {
    SCOPED_TRACE(c.name);
    // The flag travels in the low word of lParam, and the message names the button by command id,
    // not by index.
    EXPECT_TRUE(SendMessageA(bar, c.set, static_cast<WPARAM>(c.command), MAKELONG(c.on, 0)));
    EXPECT_EQ(SendMessageA(bar, c.ask, static_cast<WPARAM>(c.command), 0), c.on);
  }
  EXPECT_FALSE(SendMessageA(bar, TB_ENABLEBUTTON, 12345, TRUE)) << "no such command";
  // Pressing adds its bit to the state and leaves the enabled bit alone.
  EXPECT_EQ(SendMessageA(bar, TB_GETSTATE, 32802, 0), TBSTATE_ENABLED | TBSTATE_PRESSED);
  // A hidden button takes no room: the next one moves to the left edge.
  RECT first{};
  // This message takes an index, so 1 is button 32794, the neighbour of the hidden 57607 at index
  // 0.
  SendMessageA(bar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&first));
  EXPECT_EQ(first.left, 0);
}

TEST_F(Bars, ToolbarRedrawsOnlyWhenAButtonStateChanges) {
  HWND bar = MakeToolbar();
  TBBUTTON buttons[] = {Button(57607), Button(32792, TBSTYLE_CHECK)};
  ASSERT_TRUE(SendMessageA(bar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons)));
  // Lets the bar settle its size before the loop, so that layout work is not mistaken for a redraw
  // caused by a state change.
  SendMessageA(bar, TB_AUTOSIZE, 0, 0);
  struct Case {
    const char* name;
    UINT set;
    int command;
    BOOL on;
    bool redraws;
  };
  // Order matters, since each row starts from the state the earlier ones left: "disabled again"
  // redraws nothing only because the row before it already disabled 57607.
  for (const Case& c : {Case{"enabled as it was", TB_ENABLEBUTTON, 57607, TRUE, false},
                        Case{"unchecked as it was", TB_CHECKBUTTON, 32792, FALSE, false},
                        Case{"disabled", TB_ENABLEBUTTON, 57607, FALSE, true},
                        Case{"disabled again", TB_ENABLEBUTTON, 57607, FALSE, false},
                        Case{"checked", TB_CHECKBUTTON, 32792, TRUE, true}}) {
    SCOPED_TRACE(c.name);
    // Empties the update region, so whatever is in it afterwards comes from the one message sent
    // next.
    ValidateRect(bar, nullptr);
    // The result is TRUE even for rows that change nothing: it tells that the command was found,
    // not that its state moved.
    EXPECT_TRUE(SendMessageA(bar, c.set, static_cast<WPARAM>(c.command), MAKELONG(c.on, 0)));
    EXPECT_EQ(GetUpdateRect(bar, nullptr, FALSE) != FALSE, c.redraws);
  }
}

TEST_F(Bars, ClicksOnEnabledButtonsSendTheCommandAndChecksToggle) {
  HWND bar = MakeToolbar();
  TBBUTTON buttons[] = {Button(57607), Button(32817), Button(32823, TBSTYLE_CHECK)};
  SendMessageA(bar, TB_ADDBUTTONSA, 3, reinterpret_cast<LPARAM>(buttons));
  SendMessageA(bar, TB_SETBUTTONSIZE, 0, MAKELONG(82, 25));
  // A picture of 75 by 2 fits inside the 82 by 25 button, and the widths checked below expect the
  // button size to stay as set.
  SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELONG(75, 2));
  SendMessageA(bar, TB_ENABLEBUTTON, 32817, FALSE);
  RECT rects[3];
  // Measured only after both sizes are set, as the clicks below aim at these rectangles.
  for (int i = 0; i < 3; ++i) SendMessageA(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rects[i]));
  EXPECT_EQ(rects[0].right - rects[0].left, 82);
  EXPECT_EQ(rects[0].bottom - rects[0].top, 25);
  EXPECT_EQ(rects[1].left, 82);
  MessageLog::Instance().Clear();
  // Presses and releases inside each button in turn, with the disabled one in the middle, so the
  // two commands expected are those of the first and third.
  for (const RECT& r : rects) {
    SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, At(r));
    SendMessageA(bar, WM_LBUTTONUP, 0, At(r));
  }
  auto commands = CommandsFrom(bar);
  ASSERT_EQ(commands.size(), 2u) << "the disabled button sends nothing";
  EXPECT_EQ(LOWORD(commands[0].wparam), 57607);
  EXPECT_EQ(LOWORD(commands[1].wparam), 32823);
  // Nothing here sent TB_CHECKBUTTON; the click alone made the bar check the button.
  EXPECT_TRUE(SendMessageA(bar, TB_ISBUTTONCHECKED, 32823, 0));
  // Released away from the button: no command.
  MessageLog::Instance().Clear();
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, At(rects[0]));
  // The drag ends on another enabled button, which shows that neither the button pressed nor the
  // one under the release sends a command.
  SendMessageA(bar, WM_MOUSEMOVE, MK_LBUTTON, At(rects[2]));
  SendMessageA(bar, WM_LBUTTONUP, 0, At(rects[2]));
  EXPECT_TRUE(CommandsFrom(bar).empty());
  // The pressed look must not stay behind when the release happens elsewhere.
  EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONPRESSED, 57607, 0));
}

TEST_F(Bars, ButtonTextsReadBackAndTheBarSitsAtTheTopOfItsParent) {
  HWND bar = MakeToolbar();
  TBBUTTON buttons[] = {Button(57607), Button(32817)};
  SendMessageA(bar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons));
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = const_cast<char*>("Imprimir");
  EXPECT_TRUE(SendMessageA(bar, TB_SETBUTTONINFOA, 57607, reinterpret_cast<LPARAM>(&info)));
  char text[6];
  // Filled with non-zero bytes, so the terminator found later must have been written by the
  // control. Six bytes leave room for five characters of "Imprimir" and the NUL.
  std::memset(text, 'x', sizeof text);
  info.pszText = text;
  info.cchText = sizeof text;
  // Success returns the button's index, here 0, so zero is no failure; an unknown command gives
  // -1, as checked below.
  EXPECT_EQ(SendMessageA(bar, TB_GETBUTTONINFOA, 57607, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_STREQ(text, "Impri") << "cut to the buffer, with its NUL";
  // Without a buffer the message only returns the length. It is still 8, so the short read above
  // did not cut the stored text.
  EXPECT_EQ(SendMessageA(bar, TB_GETBUTTONTEXTA, 57607, 0), 8);
  EXPECT_EQ(SendMessageA(bar, TB_GETBUTTONINFOA, 999, reinterpret_cast<LPARAM>(&info)), -1);
  SendMessageA(bar, TB_AUTOSIZE, 0, 0);
  RECT bar_rect, frame_client;
  GetWindowRect(bar, &bar_rect);
  GetClientRect(frame_, &frame_client);
  // GetWindowRect answers in screen coordinates and GetClientRect in client ones, so the corner is
  // converted before it is compared.
  POINT origin{bar_rect.left, bar_rect.top};
  ScreenToClient(frame_, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(bar_rect.right - bar_rect.left, frame_client.right);
  EXPECT_GT(bar_rect.bottom - bar_rect.top, 22);
}

TEST_F(Bars, StatusPanesTakeTheWidthsOfTheirTexts) {
  HWND status = CreateWindowExA(0, STATUSCLASSNAME, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_,
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(0xE801)), nullptr, nullptr);
  ASSERT_NE(status, nullptr);
  RECT bar, client;
  GetWindowRect(status, &bar);
  GetClientRect(frame_, &client);
  POINT origin{bar.left, bar.bottom};
  ScreenToClient(frame_, &origin);
  EXPECT_EQ(origin.y, client.bottom) << "along the parent's bottom edge";
  EXPECT_EQ(bar.right - bar.left, client.right);

  const char* texts[] = {"A ler documento...", "Total : 12", "Página Actual : 3", "Cópias : 1", "Impressora : demo"};
  HDC dc = GetDC(status);
  HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  int widths[5];
  for (int i = 0; i < 5; ++i) {
    SIZE size{};
    // Measured with the default GUI font, which is selected out again before the device context is
    // released.
    GetTextExtentPoint32A(dc, texts[i], static_cast<int>(std::strlen(texts[i])), &size);
    widths[i] = size.cx;
  }
  SelectObject(dc, previous);
  ReleaseDC(status, dc);
  // Pane 0 stretches; panes 1 to 4 are as wide as their texts, from the right edge.
  int edges[5];
  int right = client.right;
  // SB_SETPARTS wants the right edge of each pane, so the edges are worked out from the last pane
  // backwards. In a client area 600 wide with a last text of 100, edges[4] is 600 and edges[3] is
  // 498; the 2 spare pixels are the gap that SB_GETRECT leaves out, and pane 4 reads back as 100.
  for (int i = 4; i >= 1; --i) {
    edges[i] = right;
    right -= widths[i] + 2;
  }
  edges[0] = right;
  ASSERT_TRUE(SendMessageA(status, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(edges)));
  for (int i = 0; i < 5; ++i) SendMessageA(status, SB_SETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(texts[i]));
  // Pane 0 is left out because it takes the remaining width, whatever its text measures.
  for (int i = 1; i < 5; ++i) {
    SCOPED_TRACE(texts[i]);
    RECT pane{};
    ASSERT_TRUE(SendMessageA(status, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&pane)));
    EXPECT_EQ(pane.right - pane.left, widths[i]);
    LRESULT length = SendMessageA(status, SB_GETTEXTLENGTHA, static_cast<WPARAM>(i), 0);
    EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(length)), std::strlen(texts[i]));
    // SB_GETTEXT is given no buffer size, so the string is made long enough first: the length from
    // the low word plus one for the NUL.
    std::string read(static_cast<std::size_t>(LOWORD(static_cast<DWORD_PTR>(length))) + 1, '\0');
    SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(read.data()));
    EXPECT_STREQ(read.c_str(), texts[i]);
  }
  int read_edges[5];
  EXPECT_EQ(SendMessageA(status, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(read_edges)), 5);
  EXPECT_EQ(read_edges[4], client.right);
  EXPECT_FALSE(SendMessageA(status, SB_SETTEXTA, 7, reinterpret_cast<LPARAM>("no such pane")));
  EXPECT_FALSE(SendMessageA(status, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(edges)));
  // The parent's new size moves the bar to its new bottom.
  MoveWindow(frame_, 40, 40, 500, 300, TRUE);
  // The bar finds its place from its parent when it gets WM_SIZE, so the message is passed on by
  // hand and needs no sizes in it.
  SendMessageA(status, WM_SIZE, 0, 0);
  GetClientRect(frame_, &client);
  GetWindowRect(status, &bar);
  origin = POINT{bar.left, bar.bottom};
  ScreenToClient(frame_, &origin);
  EXPECT_EQ(origin.y, client.bottom);
}

// The text a TTN_NEEDTEXT handler gives, and whether the tip shows it.
struct TipCase {
  const char* name;
  std::string text;
  bool into_buffer;  // copied into szText (all 80 bytes used when 80 or more), else pointed at
  bool shown;
};

TEST_F(Bars, ATooltipShowsItsToolsTextOnlyWhenItEndsInsideTheEightyByteBuffer) {
  HWND button = CreateWindowExA(0, WC_BUTTON, "&Cancel", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, frame_,
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(30021)), nullptr, nullptr);
  // TTS_ALWAYSTIP lets the tip appear even while its owner window is inactive, so the result does
  // not hang on activation.
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, frame_,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  // With this flag uId is a window handle: the whole button is the tool, no rectangle is needed,
  // and the handle comes back as idFrom in the request.
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = frame_;
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  ASSERT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  // The tip reads a pointed-at text after the handler has returned, so the text lives outside the
  // handler.
  static std::string pointed;
  for (const TipCase& c : {TipCase{"short, in the buffer", "Cancel selected print job(s).", true, true},
                           TipCase{"79 characters", std::string(79, 'a'), true, true},
                           TipCase{"80 characters fill the buffer without a NUL", std::string(80, 'b'), true, false},
                           TipCase{"a longer text pointed at", std::string(120, 'c'), false, true},
                           TipCase{"empty", "", true, false}}) {
    SCOPED_TRACE(c.name);
    UINT_PTR asked_for = 0;
    MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY) return std::nullopt;
      auto* request = reinterpret_cast<NMTTDISPINFOA*>(lparam);
      if (request->hdr.code != TTN_NEEDTEXT) return 0;
      asked_for = request->hdr.idFrom;
      if (c.into_buffer) {
        // At most 80 bytes are copied. For 79 characters the next line puts the NUL at index 79;
        // for 80 it is skipped and the buffer has no end mark.
        std::memcpy(request->szText, c.text.data(), std::min<std::size_t>(c.text.size(), sizeof request->szText));
        if (c.text.size() < sizeof request->szText) request->szText[c.text.size()] = 0;
      } else {
        pointed = c.text;
        request->lpszText = pointed.data();
      }
      return 0;
    };
    // The tip does not see the button's mouse messages by itself, so one is handed to it, at a
    // point inside the button.
    MSG move{button, WM_MOUSEMOVE, 0, MAKELONG(5, 5), 0, {}};
    SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
    // Zeroed on each pass, so this proves the text was asked for again and not kept from the
    // previous case.
    EXPECT_EQ(asked_for, reinterpret_cast<UINT_PTR>(button));
    EXPECT_EQ(IsWindowVisible(tip) != FALSE, c.shown);
    if (c.shown) {
      char shown[256];
      GetWindowTextA(tip, shown, sizeof shown);
      EXPECT_EQ(std::string(shown), c.text);
    }
    // Leaving the tool hides the tip.
    MSG away{frame_, WM_MOUSEMOVE, 0, MAKELONG(400, 300), 0, {}};
    SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&away));
    EXPECT_FALSE(IsWindowVisible(tip));
  }
  MessageLog::Instance().handler = nullptr;
}

TEST_F(Bars, AToolbarWithTipsAsksItsParentByCommandId) {
  HWND bar = MakeToolbar(TBSTYLE_TOOLTIPS);
  TBBUTTON buttons[] = {Button(57607), Button(32794)};
  SendMessageA(bar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons));
  HWND tip = reinterpret_cast<HWND>(SendMessageA(bar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  UINT_PTR asked_for = 0;
  MessageLog::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message != WM_NOTIFY) return std::nullopt;
    auto* request = reinterpret_cast<NMTTDISPINFOA*>(lparam);
    if (request->hdr.code != TTN_NEEDTEXT) return 0;
    // For a toolbar's own tip idFrom is the button's command id, where the tool registered by
    // window above gave a handle.
    asked_for = request->hdr.idFrom;
    std::strcpy(request->szText, "Zoom");
    return 0;
  };
  RECT second{};
  SendMessageA(bar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  // The move goes to the bar alone; passing it on to the tip is the bar's own work.
  SendMessageA(bar, WM_MOUSEMOVE, 0, At(second));
  EXPECT_EQ(asked_for, 32794u);
  EXPECT_TRUE(IsWindowVisible(tip));
  // Reset before the window is destroyed, since destruction sends messages and the handler refers
  // to a local.
  MessageLog::Instance().handler = nullptr;
  DestroyWindow(bar);
  EXPECT_FALSE(IsWindow(tip)) << "the bar's own tooltip control goes with it";
}

TEST_F(Bars, HandlersThatDestroyABarInsideItsNotificationEndTheCallCleanly) {
  // A toolbar whose parent destroys it on its command.
  HWND bar = MakeToolbar(TBSTYLE_TOOLTIPS);
  TBBUTTON buttons[] = {Button(57607)};
  SendMessageA(bar, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(buttons));
  RECT first{};
  SendMessageA(bar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  MessageLog::Instance().handler = [bar](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // This runs while the bar is still inside its WM_LBUTTONUP, so the bar has to return without
    // using its window again. The IsWindow test keeps a second command from destroying it twice.
    if (message == WM_COMMAND && IsWindow(bar)) DestroyWindow(bar);
    return std::nullopt;
  };
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, At(first));
  SendMessageA(bar, WM_LBUTTONUP, 0, At(first));
  EXPECT_FALSE(IsWindow(bar));

  // A tooltip whose tool's owner destroys it while answering TTN_NEEDTEXT.
  HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, frame_, nullptr, nullptr,
                             nullptr);
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = frame_;
  tool.uId = 7;
  // Without TTF_IDISHWND the tool is this area of the frame's client and uId is a plain number;
  // the point 10,10 relayed below falls inside it.
  tool.rect = RECT{0, 0, 100, 100};
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  MessageLog::Instance().handler = [tip](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == TTN_NEEDTEXT && IsWindow(tip)) {
      // The answer is written first, while the tip that sent the request still exists.
      std::strcpy(reinterpret_cast<NMTTDISPINFOA*>(lparam)->szText, "gone");
      DestroyWindow(tip);
    }
    return std::nullopt;
  };
  MSG move{frame_, WM_MOUSEMOVE, 0, MAKELONG(10, 10), 0, {}};
  SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
  EXPECT_FALSE(IsWindow(tip));
  MessageLog::Instance().handler = nullptr;
}

}  // namespace
}  // namespace platform::ui::testing
