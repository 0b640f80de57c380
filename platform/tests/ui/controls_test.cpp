// The standard controls: buttons, statics and edit controls as a dialog and
// its user see them.
#include <cstring>

#include "platform/system_info.h"
#include "platform/testing/golden_picture.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

using Buttons = UiTest;
using Statics = UiTest;
using Edits = UiTest;

// Drains the calling thread's queue and returns as soon as it is empty, because PeekMessageA does
// not wait as GetMessageA would. Injected mouse input and pending paints take effect in here, so
// tests pump after injecting and before they look at the results.
void pump_control_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The result is in screen coordinates, as GetWindowRect gives them and as the mouse injection
// takes them. A window from x 110 to 210 has its centre at 160.
POINT control_centre(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The rectangle is in the parent's client coordinates, given as edges and turned into a size here:
// the default 10, 10, 110, 35 makes a control of 100 by 25. For a child window the menu argument
// carries the control's id, which comes back in the low word of WM_COMMAND's wparam and in CtlID
// of a draw request.
HWND make_control(const char* window_class, const char* text, DWORD style, HWND parent, int id,
                  RECT rect = RECT{10, 10, 110, 35}) {
  return CreateWindowExA(0, window_class, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}

std::string WindowTextOfForTest(HWND window) {
  char buffer[512];
  // At most 511 characters and the NUL fit, so longer text comes back cut. A length of 0 stands
  // for empty text and for a failed call alike, and both give an empty string.
  int length = GetWindowTextA(window, buffer, sizeof buffer);
  return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

// A copy of the fields, because the DRAWITEMSTRUCT behind lparam is the sender's and can be read
// only while the message is being handled.
struct DrawSeen {
  UINT action;
  UINT state;
  UINT id;
  UINT type;
};

// Records every WM_DRAWITEM the parent gets, with the record's fields as they were.
std::vector<DrawSeen>& draw_items() {
  // One list for the whole test program, so it outlives each test. Whoever counts entries has to
  // clear it first.
  static std::vector<DrawSeen> seen;
  return seen;
}

// Empties the list and replaces the log's current handler with one that records draw requests and
// answers them with TRUE without drawing anything. Other messages get no answer from it. Call it
// after the first paints have been pumped if those should not be counted.
void watch_draw_items() {
  draw_items().clear();
  MessageLog::Instance().handler = [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_DRAWITEM) {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      draw_items().push_back(DrawSeen{item->itemAction, item->itemState, item->CtlID, item->CtlType});
      return TRUE;
    }
    return std::nullopt;
  };
}

// A control's WM_COMMAND carries the control's handle in lparam, which is what tells its notices
// from those of its siblings. The whole log is searched, so notices from before the last Clear are
// gone but all later ones count, whatever their notification code.
std::vector<Logged> commands_from(HWND control) {
  std::vector<Logged> result;
  for (const Logged& entry : MessageLog::Instance().Of({WM_COMMAND}))
    if (reinterpret_cast<HWND>(entry.lparam) == control) result.push_back(entry);
  return result;
}

// Follows one press, one release and one loss of focus, clearing the recorded draws between the
// steps so that each step's requests can be checked alone.
TEST_F(Buttons, AnOwnerDrawnButtonIsDrawnSelectedWhilePressedAndHearsFocusChanges) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND button = make_control(WC_BUTTON, "icon", BS_OWNERDRAW, dialog, 317);
  HWND other = make_control(WC_BUTTON, "other", BS_PUSHBUTTON, dialog, 2, RECT{10, 50, 110, 75});
  ASSERT_TRUE(button && other);
  // The first paint and any other messages from creation are handled before the watch starts;
  // otherwise front() could be a whole-button draw instead of the focus change.
  pump_control_messages();
  watch_draw_items();
  POINT centre = control_centre(button);
  InjectMouseButton(VK_LBUTTON, true, centre);
  pump_control_messages();
  ASSERT_FALSE(draw_items().empty());
  // Pressing gives the focus first, then draws the pressed look.
  EXPECT_EQ(draw_items().front().action, ODA_FOCUS);
  EXPECT_TRUE(draw_items().front().state & ODS_FOCUS);
  EXPECT_EQ(draw_items().back().action, ODA_SELECT);
  // The mask leaves other state bits out of the comparison, while both of these must be set: the
  // button keeps the focus look when the pressed look is added.
  EXPECT_EQ(draw_items().back().state & (ODS_SELECTED | ODS_FOCUS), ODS_SELECTED | ODS_FOCUS);
  EXPECT_EQ(draw_items().back().id, 317u);
  EXPECT_EQ(draw_items().back().type, ODT_BUTTON);
  EXPECT_TRUE(commands_from(button).empty()) << "no click before the release";

  draw_items().clear();
  // Released over the same point as the press, so this completes a click: one redraw without the
  // selected bit and one notice to the parent.
  InjectMouseButton(VK_LBUTTON, false, centre);
  pump_control_messages();
  ASSERT_EQ(draw_items().size(), 1u);
  EXPECT_EQ(draw_items()[0].action, ODA_SELECT);
  EXPECT_FALSE(draw_items()[0].state & ODS_SELECTED);
  auto clicks = commands_from(button);
  ASSERT_EQ(clicks.size(), 1u);
  // BN_CLICKED is 0, so the packed value is simply 317; the comparison checks the id and the
  // notification code together.
  EXPECT_EQ(clicks[0].wparam, static_cast<WPARAM>(MAKELONG(317, BN_CLICKED)));

  draw_items().clear();
  // No pump follows, since SetFocus sends its messages directly and the button that loses the
  // focus must ask for its redraw before the call returns.
  SetFocus(other);
  ASSERT_EQ(draw_items().size(), 1u);
  EXPECT_EQ(draw_items()[0].action, ODA_FOCUS);
  EXPECT_FALSE(draw_items()[0].state & ODS_FOCUS);
}

TEST_F(Buttons, AReleaseOutsideTheButtonIsNoClick) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND button = make_control(WC_BUTTON, "OK", BS_DEFPUSHBUTTON, dialog, 1);
  pump_control_messages();
  // Drops what creation and the first paint logged, so the last check sees only commands caused by
  // the press and the release.
  MessageLog::Instance().Clear();
  InjectMouseButton(VK_LBUTTON, true, control_centre(button));
  pump_control_messages();
  EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, static_cast<LRESULT>(BST_PUSHED));
  // The button is 100 by 25, so its edges lie about 50 and 12 pixels from the centre. An offset of
  // 200 and 100 is well outside in both directions.
  POINT outside{control_centre(button).x + 200, control_centre(button).y + 100};
  InjectMouseMove(outside);  // the button holds the mouse: it hears the move and lets go of its pushed look
  InjectMouseButton(VK_LBUTTON, false, outside);
  pump_control_messages();
  EXPECT_EQ(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  EXPECT_TRUE(commands_from(button).empty());
}

// Clicks each kind of button in turn and compares its check state after every click, then makes
// sure that the parent heard of each click even where the check did not change.
TEST_F(Buttons, ChecksFollowTheirKind) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  struct Case {
    const char* name;
    DWORD style;
    // The expected state after the first click, the second and so on. The length of the list is
    // also the number of clicks made and of notices expected.
    std::vector<LRESULT> checks_after_clicks;
  };
  for (const Case& c : {Case{"automatic check box", BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED}},
                        Case{"plain check box: the program checks it", BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED}},
                        Case{"automatic three states", BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
                        Case{"push button has no check", BS_PUSHBUTTON, {BST_UNCHECKED}}}) {
    SCOPED_TRACE(c.name);
    HWND box = make_control(WC_BUTTON, "box", c.style, dialog, 206);
    MessageLog::Instance().Clear();
    for (LRESULT expected : c.checks_after_clicks) {
      // BM_CLICK does the press and the release inside the call, so the new check state can be
      // read at once without pumping.
      SendMessageA(box, BM_CLICK, 0, 0);
      EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), expected);
    }
    EXPECT_EQ(commands_from(box).size(), c.checks_after_clicks.size());
    // The next case uses the same id and the same place in the dialog, so the old box goes first.
    DestroyWindow(box);
  }
}

TEST_F(Buttons, AnAutomaticRadioButtonUnchecksTheOthersOfItsGroupOnly) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  // WS_GROUP starts a group that runs up to the next control with that style. Here a and b form
  // one group, and c starts another.
  HWND a = make_control(WC_BUTTON, "a", BS_AUTORADIOBUTTON | WS_GROUP, dialog, 1);
  HWND b = make_control(WC_BUTTON, "b", BS_AUTORADIOBUTTON, dialog, 2);
  HWND c = make_control(WC_BUTTON, "c", BS_AUTORADIOBUTTON | WS_GROUP, dialog, 3);
  // BM_SETCHECK sets one button without acting on its group, which allows a and c to be prepared
  // separately. Only the click on b runs the automatic unchecking: a is cleared, b is set and c
  // stays checked.
  SendMessageA(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED)) << "another group";
}

TEST_F(Buttons, SetStyleMakesADefaultButtonAndDialogCodesFollow) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND button = make_control(WC_BUTTON, "Next", BS_PUSHBUTTON | WS_TABSTOP, dialog, 233);
  // The dialog code tells a dialog whether a button is an ordinary or a default push button, so it
  // has to change together with the style below.
  EXPECT_TRUE(SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
  SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // BM_SETSTYLE may replace only the button's type bits. The mask also takes in WS_TABSTOP and
  // WS_CHILD, which would be lost if the whole style word were overwritten.
  EXPECT_EQ(GetWindowLongA(button, GWL_STYLE) & (BS_TYPEMASK | WS_TABSTOP | WS_CHILD),
            static_cast<LONG>(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_CHILD));
  EXPECT_TRUE(SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
}

// The button's own code is still on the call stack when the parent destroys it, so after notifying
// the parent it must not go on using its state. Each style takes a different path to that point: a
// plain click, a click that changes a check, and a draw request.
TEST_F(Buttons, AParentThatDestroysTheButtonInItsClickHandlerEndsNothingElse) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  for (DWORD style : {BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_OWNERDRAW}) {
    SCOPED_TRACE(style);
    HWND button = make_control(WC_BUTTON, "go", style, dialog, 40);
    MessageLog::Instance().handler = [button](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
      if ((message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) || message == WM_DRAWITEM) {
        // A button can send more than one of these messages, so the handler checks that the window
        // still exists before destroying it.
        if (IsWindow(button)) DestroyWindow(button);
        return 0;
      }
      return std::nullopt;
    };
    pump_control_messages();
    POINT centre = control_centre(button);
    InjectClick(centre);
    pump_control_messages();
    EXPECT_FALSE(IsWindow(button));
    SendMessageA(button, BM_CLICK, 0, 0);  // a dead handle: nothing happens
    // The handler holds this round's button handle, so it is removed before the next round creates
    // another button.
    MessageLog::Instance().handler = nullptr;
  }
}

TEST_F(Statics, TextIsPaintedInTheParentsColoursAndOwnerDrawnOnesAskTheParent) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND label = make_control(WC_STATIC, "Sheets", SS_LEFT, dialog, 301);
  HWND picture = make_control(WC_STATIC, "", SS_OWNERDRAW, dialog, 30025, RECT{10, 50, 110, 90});
  watch_draw_items();
  ClearRecordedCalls();
  // UpdateWindow paints a window with a pending update region inside the call. The controls are
  // new and nothing has been pumped, so their first paint happens here, after the recording was
  // cleared.
  UpdateWindow(label);
  UpdateWindow(picture);
  bool text_drawn = false;
  for (const RecordedCall& call : RecordedCalls())
    if (call.window == label && call.call == "DrawText" && call.text == "Sheets") text_drawn = true;
  EXPECT_TRUE(text_drawn);
  EXPECT_FALSE(MessageLog::Instance().Of({WM_CTLCOLORSTATIC}).empty());
  // Exactly one request shows that the ordinary label drew its own text and only the SS_OWNERDRAW
  // one asked the parent.
  ASSERT_EQ(draw_items().size(), 1u);
  EXPECT_EQ(draw_items()[0].type, ODT_STATIC);
  EXPECT_EQ(draw_items()[0].id, 30025u);
  EXPECT_EQ(draw_items()[0].action, ODA_DRAWENTIRE);
}

TEST_F(Statics, ImagesAreKeptByKind) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND picture = make_control(WC_STATIC, "", SS_BITMAP, dialog, 207);
  // The bitmap gets no initial pixels, so their contents are undefined. The test looks only for a
  // blit call and not at the colours.
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  // STM_SETIMAGE returns the image it replaces, which is 0 for a control that had none.
  EXPECT_EQ(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  EXPECT_EQ(SendMessageA(picture, STM_GETIMAGE, IMAGE_ICON, 0), 0);
  ClearRecordedCalls();
  UpdateWindow(picture);
  bool blitted = false;
  for (const RecordedCall& call : RecordedCalls())
    if (call.window == picture && (call.call == "BitBlt" || call.call == "StretchBlt")) blitted = true;
  EXPECT_TRUE(blitted);
  // The control still refers to the bitmap and does not own it, so the control is destroyed first
  // and the test then deletes the bitmap.
  DestroyWindow(picture);
  DeleteObject(bitmap);
}

TEST_F(Edits, TextAndSelectionRoundTripAndBuffersAreCutWithANul) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND edit = make_control(WC_EDIT, "status text", ES_LEFT | ES_AUTOHSCROLL, dialog, 212, RECT{10, 10, 210, 30});
  // Room for six characters and the NUL, so "status text" with its 11 characters is cut to
  // "status". The fill with 'x' keeps a stray zero byte from hiding a missing terminator.
  char buffer[7];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetWindowTextA(edit, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "status");
  EXPECT_EQ(GetWindowTextLengthA(edit), 11);
  // From 0 to -1 selects all the text. The 9s below match neither expected end, so a call that
  // writes nothing is noticed.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  DWORD start = 9, end = 9;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 11u);
  SendMessageA(edit, EM_SETSEL, 7, 3);  // reversed: the same selection
  // The selection from 3 to 7 covers "tus " in "status text". Replacing it leaves "sta", "RING"
  // and "text" joined together.
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("RING"));
  EXPECT_EQ(WindowTextOfForTest(edit), "staRINGtext");
  SetWindowTextA(edit, "line one\r\nline two");  // a single-line edit keeps the first line
  EXPECT_EQ(WindowTextOfForTest(edit), "line one");
}

TEST_F(Edits, TypingEditsUnlessReadOnlyAndTellsTheParent) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND edit = make_control(WC_EDIT, "", ES_LEFT, dialog, 306, RECT{10, 10, 210, 30});
  SetFocus(edit);
  MessageLog::Instance().Clear();
  // The characters are sent straight to the edit, past the queue and key translation, so each one
  // has been handled when the call returns.
  for (char c : std::string("ab")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
  SendMessageA(edit, WM_CHAR, '\b', 0);
  SendMessageA(edit, WM_CHAR, 'c', 0);
  EXPECT_EQ(WindowTextOfForTest(edit), "ac");
  EXPECT_EQ(SendMessageA(edit, EM_GETMODIFY, 0, 0), TRUE);
  std::size_t changes = 0;
  // The comparison adds 1 or 0, so other notices from the edit are ignored. Four changes are
  // expected: a, b, the backspace that removes b, and c.
  for (const Logged& entry : commands_from(edit)) changes += HIWORD(entry.wparam) == EN_CHANGE;
  EXPECT_EQ(changes, 4u);
  POINT caret{};
  GetCaretPos(&caret);
  EXPECT_GT(caret.x, 2) << "the caret follows the typing";

  SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & ES_READONLY);
  // A character and the Delete key are both tried, because they reach the edit as different
  // messages and the read-only state has to stop each of them.
  SendMessageA(edit, WM_CHAR, 'z', 0);
  SendMessageA(edit, WM_KEYDOWN, 0x2E, 0);  // Delete
  EXPECT_EQ(WindowTextOfForTest(edit), "ac");
  // Read-only text still selects.
  SendMessageA(edit, WM_KEYDOWN, 0x24, 0);  // Home
  DWORD start = 9, end = 9;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Home moves the caret to the start without extending a selection, so both ends are 0 rather
  // than the 9s set above.
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
}

TEST_F(Edits, AMultiLineEditWrapsAndScrollsOnlyWhenTheTextDoesNotFit) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 500, 400});
  HWND edit = make_control(WC_EDIT, "short", ES_MULTILINE | ES_READONLY | WS_VSCROLL, dialog, 318,
                           RECT{10, 10, 210, 60});
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  // The edit was created with WS_VSCROLL, but "short" fits. It therefore drops the style itself
  // and reports no scroll information until longer text arrives.
  EXPECT_FALSE(GetScrollInfo(edit, SB_VERT, &info));
  EXPECT_FALSE(GetWindowLongA(edit, GWL_STYLE) & WS_VSCROLL);
  std::string many;
  // Each of the 12 lines ends in a line break, so an empty thirteenth line follows the last one.
  // That gives a line count of 13 and a scroll range from 0 to 12, and the page must be smaller
  // than 13 for the bar to be needed.
  for (int i = 0; i < 12; ++i) many += "line " + std::to_string(i) + "\r\n";
  SetWindowTextA(edit, many.c_str());
  EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 13);
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 12);
  EXPECT_GT(info.nPage, 0u);
  EXPECT_LT(info.nPage, 13u);
  EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & WS_VSCROLL);
  // A long line without breaks wraps at word boundaries to the width.
  SetWindowTextA(edit, "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll");
  EXPECT_GT(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 1);
  // Every word is four letters and a space, so words start at offsets 0, 5, 10 and so on. Any
  // other remainder means the line was broken inside a word or before its space.
  EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, 1, 0) % 5, 0) << "lines begin at a word";
}

// Under code page 932 a wrapped line never ends between the two bytes of a
// double-byte character.
TEST_F(Edits, AMultiLineEditWrapsBetweenDoubleByteCharacters) {
  ASSERT_TRUE(::platform::SetMachineLocale(0x0411));
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 500, 400});
  // The single-byte letter in front puts the start of each two-byte character at an odd offset: 1,
  // 3, 5 and so on. A later line that begins at an even offset would have split a character.
  std::string text = "a";
  for (int i = 0; i < 60; ++i) text += "\x92\x86";  // the kanji for "middle", no spaces
  HWND edit = make_control(WC_EDIT, text.c_str(), ES_MULTILINE | ES_READONLY, dialog, 318, RECT{10, 10, 210, 200});
  LRESULT lines = SendMessageA(edit, EM_GETLINECOUNT, 0, 0);
  ASSERT_GT(lines, 3);
  for (LRESULT line = 1; line < lines; ++line)
    EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0) % 2, 1) << "line " << line;
}

using ControlShots = UiTest;

// A point of a child's client area in its top-level window's picture.
POINT in_picture(HWND top, HWND child, POINT client) {
  // Goes through screen coordinates and then subtracts the top window's outer corner. With the top
  // window at 50, 50 and a child at 10, 10, the child's point 6, 12 is 66, 72 on the screen and
  // 16, 22 in the picture.
  ClientToScreen(child, &client);
  RECT top_rect;
  GetWindowRect(top, &top_rect);
  return POINT{client.x - top_rect.left, client.y - top_rect.top};
}

TEST_F(ControlShots, APictureShowsTheControlsState) {
  ::platform::testing::InstallBuiltModules();
  HWND top = CreateWindowExA(0, kLoggingClass, "shot", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
  HWND check = make_control(WC_BUTTON, "Sound", BS_AUTOCHECKBOX, top, 202, RECT{10, 10, 110, 35});
  HWND edit = make_control(WC_EDIT, "", ES_LEFT | WS_BORDER, top, 318, RECT{120, 10, 220, 30});
  // LVS_SHOWSELALWAYS keeps the selection visible without the focus, which the list is never given
  // here, so the row colour can be checked below.
  HWND list = make_control(WC_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS, top, 30026, RECT{10, 50, 310, 150});
  HWND icon = make_control(WC_STATIC, "", SS_ICON, top, 204, RECT{330, 10, 362, 42});
  SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_APPLICATION)), 0);
  LVCOLUMNA column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT;
  column.cx = 200;
  column.pszText = const_cast<char*>("Document Name");
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_STATE;
  item.pszText = const_cast<char*>("report.doc");
  // stateMask says which bits of state count, so the selected bit has to be in both for the row to
  // start out selected.
  item.state = item.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  SendMessageA(check, BM_SETCHECK, BST_CHECKED, 0);
  // LVM_GETITEMRECT reads the wanted part from the left field and then overwrites the structure
  // with that part's rectangle, in the list's client coordinates.
  RECT label{LVIR_LABEL, 0, 0, 0};
  SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&label));

  RasterPicture picture;
  ASSERT_TRUE(ShootWindowTree(top, picture));
  RECT check_client;
  GetClientRect(check, &check_client);
  POINT mark = in_picture(top, check, POINT{6, check_client.bottom / 2});
  EXPECT_EQ(picture.At(mark.x, mark.y), GetSysColor(COLOR_WINDOWTEXT)) << "the check mark";
  // Close to the right edge and one row below the top of the label, to meet the row's background
  // rather than the letters of its text.
  POINT selected = in_picture(top, list, POINT{label.right - 3, label.top + 1});
  EXPECT_EQ(picture.At(selected.x, selected.y), GetSysColor(COLOR_HIGHLIGHT)) << "the selected row";
  RECT edit_client;
  GetClientRect(edit, &edit_client);
  POINT field = in_picture(top, edit, POINT{edit_client.right - 3, edit_client.bottom / 2});
  EXPECT_EQ(picture.At(field.x, field.y), GetSysColor(COLOR_WINDOW)) << "the edit field";
  // Counts the pixels that differ from the dialog background in the icon's 32 by 32 area. Over 50
  // of 1024 is enough to show that something was drawn, without tying the test to the exact look
  // of the icon.
  int icon_pixels = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      POINT at = in_picture(top, icon, POINT{x, y});
      icon_pixels += picture.At(at.x, at.y) != GetSysColor(COLOR_BTNFACE);
    }
  EXPECT_GT(icon_pixels, 50) << "the icon is drawn";

  SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
  // The picture is taken again after the change, and the same point is read, so the colour
  // difference comes from the check state alone.
  ASSERT_TRUE(ShootWindowTree(top, picture));
  EXPECT_EQ(picture.At(mark.x, mark.y), GetSysColor(COLOR_WINDOW)) << "no mark once unchecked";
}

// Each state of a check box and a radio button, drawn as a person sees it: a
// tick for a checked box (grey when indeterminate), a dot for a radio button.
TEST_F(ControlShots, CheckBoxesAndRadioButtonsShowTheirStateInTheBox) {
  ::platform::testing::InstallBuiltModules();
  // The style and check value to draw, and the name of the stored picture to compare with, which
  // also labels a failure.
  struct Case {
    DWORD style;
    WPARAM check;
    const char* golden;
  } const cases[] = {
      {BS_AUTOCHECKBOX, BST_UNCHECKED, "check_box_unchecked"},
      {BS_AUTOCHECKBOX, BST_CHECKED, "check_box_checked"},
      {BS_AUTO3STATE, BST_INDETERMINATE, "check_box_indeterminate"},
      {BS_AUTORADIOBUTTON, BST_CHECKED, "radio_button_checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    HWND top = CreateWindowExA(0, kLoggingClass, "shot", WS_POPUP | WS_VISIBLE, 50, 50, 80, 30, nullptr, nullptr,
                               nullptr, nullptr);
    HWND box = make_control(WC_BUTTON, "Icon", c.style, top, 206, RECT{4, 4, 64, 22});
    // The state is set directly, so the indeterminate box needs no series of clicks to get there.
    SendMessageA(box, BM_SETCHECK, c.check, 0);
    RasterPicture picture;
    ASSERT_TRUE(ShootWindowTree(top, picture));
    ::platform::testing::ExpectGoldenPicture(::platform::testing::PartOfShot(picture, top, box), UI_TEST_DATA,
                                             c.golden, "UI_UPDATE_GOLDENS");
    // Destroying the top window destroys its child box too, so each case starts with no windows
    // left from the one before.
    DestroyWindow(top);
  }
}

}  // namespace
}  // namespace platform::ui::testing

namespace platform::ui::testing {
namespace {

using ScrollBars = UiTest;

TEST_F(ScrollBars, ARangeBeyondThePageShowsTheBarAndTakesItsWidthFromTheClientArea) {
  HWND window = MakeWindow("view", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{10, 10, 410, 310});
  RECT before;
  GetClientRect(window, &before);
  // The range 0 to 999 holds 1000 positions and a page covers 200 of them, so the last position
  // that still shows a full page is 999 - 200 + 1 = 800. That is why 950 becomes 800 below, while
  // 300 stays and -5 becomes 0.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 200, 0, 0};
  EXPECT_EQ(SetScrollInfo(window, SB_VERT, &info, TRUE), 0);
  EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_VSCROLL);
  RECT after;
  GetClientRect(window, &after);
  EXPECT_EQ(after.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  struct Case {
    const char* name;
    int position;
    int expected;
  };
  for (const Case& c : {Case{"inside", 300, 300}, Case{"past the last page", 950, 800}, Case{"before the start", -5, 0}}) {
    SCOPED_TRACE(c.name);
    SetScrollPos(window, SB_VERT, c.position, TRUE);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), c.expected);
  }
  SCROLLINFO read{sizeof read, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &read));
  EXPECT_EQ(read.nMax, 999);
  EXPECT_EQ(read.nPage, 200u);
  // A range that fits the page takes the bar away again.
  info = SCROLLINFO{sizeof info, SIF_RANGE | SIF_PAGE, 0, 100, 200, 0, 0};
  // The range 0 to 100 is smaller than the page of 200, so there is nothing to scroll and the
  // client area gets its full width back.
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VSCROLL);
  GetClientRect(window, &after);
  EXPECT_EQ(after.right, before.right);
  // Bad calls fail cleanly.
  SCROLLINFO wrong{3, SIF_ALL, 0, 0, 0, 0, 0};
  // The size field is 3, which matches no SCROLLINFO, so the call has to refuse the structure
  // instead of filling it.
  EXPECT_FALSE(GetScrollInfo(window, SB_VERT, &wrong));
  EXPECT_FALSE(GetScrollInfo(window, 7, &read));
  EXPECT_FALSE(GetScrollInfo(reinterpret_cast<HWND>(0x7FFF0001), SB_HORZ, &read));
  // Both values start at 1 to show that the call writes them: a bar that was never set up reports
  // success and an empty range from 0 to 0.
  int low = 1, high = 1;
  EXPECT_TRUE(GetScrollRange(window, SB_HORZ, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
}

TEST_F(ScrollBars, APressOnABarAsksTheWindowToScrollByThePartPressed) {
  HWND window = MakeWindow("view", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{10, 10, 410, 310});
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 200, 0, 0};
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  RECT client;
  GetClientRect(window, &client);
  POINT corner{client.right, client.bottom};
  ClientToScreen(window, &corner);
  // The vertical bar lies just right of the client area, so half its width beyond the client's
  // right edge is its middle line. The arrows and the track are all pressed along it.
  int bar_x = corner.x + GetSystemMetrics(SM_CXVSCROLL) / 2;
  POINT top_left{0, 0};
  ClientToScreen(window, &top_left);
  struct Case {
    const char* name;
    POINT point;
    WORD request;
  };
  // Each point picks one part of the bar by height. The arrows are at its two ends, and the thumb
  // begins right below the up arrow because the position is 0. A point 40 pixels above the bottom
  // is past the down arrow but still below the thumb, which fills only about a fifth of the track.
  for (const Case& c : {Case{"the down arrow", POINT{bar_x, corner.y - 3}, SB_LINEDOWN},
                        Case{"the up arrow", POINT{bar_x, top_left.y + 3}, SB_LINEUP},
                        Case{"the track below the thumb", POINT{bar_x, corner.y - 40}, SB_PAGEDOWN},
                        Case{"the thumb at the top", POINT{bar_x, top_left.y + GetSystemMetrics(SM_CXVSCROLL) + 2},
                             SB_THUMBPOSITION}}) {
    SCOPED_TRACE(c.name);
    pump_control_messages();
    MessageLog::Instance().Clear();
    InjectClick(c.point);
    pump_control_messages();
    auto scrolls = MessageLog::Instance().Of({WM_VSCROLL});
    // A click gives a pair: the request for the part pressed, then SB_ENDSCROLL when the button is
    // let go.
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(LOWORD(scrolls[0].wparam), c.request);
    EXPECT_EQ(LOWORD(scrolls[1].wparam), SB_ENDSCROLL);
    EXPECT_TRUE(MessageLog::Instance().Of({WM_HSCROLL}).empty());
  }
}

TEST_F(Edits, AParentThatDestroysTheEditOnItsChangeNoticeEndsTheTypingCleanly) {
  HWND dialog = MakeWindow("dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 400, 300});
  HWND edit = make_control(WC_EDIT, "", ES_LEFT, dialog, 306, RECT{10, 10, 210, 30});
  SetFocus(edit);
  MessageLog::Instance().handler = [edit](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    // The edit is destroyed from inside its own handling of WM_CHAR, so once the notice returns it
    // must not touch its text, caret or window again.
    if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE && IsWindow(edit)) DestroyWindow(edit);
    return std::nullopt;
  };
  SendMessageA(edit, WM_CHAR, 'a', 0);
  EXPECT_FALSE(IsWindow(edit));
  // The handle is dead by now, so this character must go nowhere and do no harm.
  SendMessageA(edit, WM_CHAR, 'b', 0);
  MessageLog::Instance().handler = nullptr;
}

}  // namespace
}  // namespace platform::ui::testing
