// The dialog manager, dialog items, message boxes, the save dialog, the
// responder and UI scripts.
#include <cstring>
#include <fstream>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/ui_script.h"

namespace platform::ui::testing {
namespace {

// Test stand-ins for the control classes: a push button that reports clicks,
// a static and an edit that takes typed characters.
LRESULT CALLBACK test_button(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The button keeps no data of its own: the check state lives in the window's user data and the
  // default or plain look in the low type bits of its style, so two buttons never share state.
  switch (m) {
    case WM_GETDLGCODE:
      // The reply is worked out from the current style each time, so a BM_SETSTYLE sent by the
      // dialog manager shows in the next answer.
      return DLGC_BUTTON | (((GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) ? DLGC_DEFPUSHBUTTON
                                                                                               : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONUP:
    case BM_CLICK:
      // The notice is sent, not posted, so the dialog procedure has run, and may have called
      // EndDialog, before the click returns. The low word carries the control id and the high word
      // BN_CLICKED.
      SendMessageA(GetParent(w), WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(GetDlgCtrlID(w)), BN_CLICKED)),
                   reinterpret_cast<LPARAM>(w));
      return 0;
    case BM_SETCHECK:
      SetWindowLongPtrA(w, GWLP_USERDATA, static_cast<LONG_PTR>(wp));
      return 0;
    case BM_GETCHECK:
      return GetWindowLongPtrA(w, GWLP_USERDATA);
    case BM_SETSTYLE:
      // Only the type bits are replaced; WS_TABSTOP, WS_CHILD and the other style bits must
      // survive, or the button would drop out of the tab order.
      SetWindowLongA(w, GWL_STYLE, static_cast<LONG>((GetWindowLongA(w, GWL_STYLE) & ~BS_TYPEMASK) | (wp & BS_TYPEMASK)));
      return 0;
    default:
      return DefWindowProcA(w, m, wp, lp);
  }
}

// DLGC_STATIC tells the dialog manager that this control takes no keyboard input. Its text is kept
// by DefWindowProcA.
LRESULT CALLBACK test_static(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcA(w, m, wp, lp);
}

// The window text is the edit's whole content. There is no caret: a typed character goes to the
// end and backspace takes the last one away.
LRESULT CALLBACK test_edit(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_GETDLGCODE:
      // DLGC_HASSETSEL makes the dialog manager select the text when Tab arrives here.
      // DLGC_WANTTAB and DLGC_WANTALLKEYS are left out, so Tab and Enter stay with the dialog
      // manager.
      return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_CHAR: {
      char text[256];
      // At most 255 characters are read back, so longer text would be cut by the next typed
      // character.
      GetWindowTextA(w, text, sizeof text);
      std::string next = text;
      // 0x08 is backspace: "12" becomes "1". The empty check matters because pop_back on an empty
      // string is undefined.
      if (wp == 0x08) {
        if (!next.empty()) next.pop_back();
      } else {
        // Every other code is appended unfiltered, so a Tab that got past the dialog manager would
        // show up in the text as a character.
        next += static_cast<char>(wp);
      }
      SetWindowTextA(w, next.c_str());
      return 0;
    }
    case EM_SETSEL:
      SetWindowLongPtrA(w, GWLP_USERDATA, 1);  // selected
      return 0;
    default:
      return DefWindowProcA(w, m, wp, lp);
  }
}

// Called from SetUp before each test, so it must cope with classes that are already there.
void register_test_controls() {
  struct Class {
    const char* name;
    WNDPROC procedure;
  } classes[] = {{"Button", test_button}, {"Static", test_static}, {"Edit", test_edit}};
  for (const auto& c : classes) {
    WNDCLASSA info;
    // Registering a name twice fails, so a class that is already known is left as it is, with the
    // procedure it has.
    if (GetClassInfoA(nullptr, c.name, &info)) continue;
    // The fields are given by position: style, procedure, class and window extra bytes, instance,
    // icon, cursor, background, menu, name. No extra bytes are needed, since the controls store
    // their state in GWLP_USERDATA.
    WNDCLASSA wc{0, c.procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, c.name};
    RegisterClassA(&wc);
  }
}

// A writer of standard dialog templates, written apart from the reader.
struct ItemSpec {
  WORD atom;  // 0x80 button, 0x81 edit, 0x82 static; 0 for class_name
  const char* class_name;
  // Written as 16 bits, so -1, the usual id of a label, becomes 0xFFFF.
  int id;
  const char* text;
  // WS_CHILD and WS_VISIBLE are added by dialog_bytes and need not be given here.
  DWORD style;
  // In dialog units, not pixels, measured from the dialog's client area.
  short x, y, cx, cy;
};

// Low byte first: 0x1234 is written as 34 12. Higher bits are dropped, which lets callers pass a
// negative short cast to unsigned.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, DWORD v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// UTF-8 text as UTF-16 (the test texts stay within the first plane).
void put_text(std::vector<std::uint8_t>& out, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned c = *p++;
    if (c >= 0xE0) {
      // A three-byte sequence: four bits from the lead byte and six from each of the two that
      // follow. The text must be well formed, as the following bytes are not checked.
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (c >= 0xC0) {
      // For example, the bytes C3 A3 give (0x03 << 6) | 0x23 = 0xE3, the code of "ã".
      c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
      p += 1;
    }
    put16(out, c);
  }
  // The closing zero word is written for empty text too, so "" takes exactly two bytes.
  put16(out, 0);
}

// Writes the header, the title, the font and then the items, in the order of the standard template
// format. The vector must start empty because the item alignment is counted from its first byte.
std::vector<std::uint8_t> dialog_bytes(const char* title, DWORD style, short cx, short cy,
                                       const std::vector<ItemSpec>& items) {
  std::vector<std::uint8_t> out;
  // A point size and a face name are written for every dialog, so DS_SETFONT must be set; without
  // it a reader would take the font bytes for the first item.
  put32(out, style | DS_SETFONT);
  put32(out, 0);
  // The count follows two 32-bit fields and so starts at byte 8, which the damaged-template test
  // relies on when it overwrites it.
  put16(out, static_cast<unsigned>(items.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(cx));
  put16(out, static_cast<unsigned>(cy));
  put16(out, 0);  // no menu
  put16(out, 0);  // the dialog class
  put_text(out, title);
  put16(out, 8);
  put_text(out, "MS Sans Serif");
  // Each item header must start on a four-byte boundary. If the text before it ends at byte 70,
  // two zero bytes are added and the item starts at 72.
  for (const auto& item : items) {
    while (out.size() % 4) out.push_back(0);
    put32(out, item.style | WS_CHILD | WS_VISIBLE);
    put32(out, 0);
    for (short v : {item.x, item.y, item.cx, item.cy}) put16(out, static_cast<unsigned>(v));
    put16(out, static_cast<unsigned>(item.id) & 0xFFFF);
    if (item.atom) {
      // 0xFFFF says that a class number follows instead of a class name.
      put16(out, 0xFFFF);
      put16(out, item.atom);
    } else {
      put_text(out, item.class_name);
    }
    put_text(out, item.text);
    // The length of the creation data: none, so the next item follows after the padding.
    put16(out, 0);
  }
  return out;
}

// WS_SYSMENU with WS_CAPTION gives the dialog the close box that one of the key tests clicks.
constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The go-to-page dialog's shape: a label, an edit and the default button 1008.
std::vector<std::uint8_t> go_to_page() {
  // There is no button with the id IDCANCEL, so a "command 2" event in these tests comes from the
  // dialog manager itself, not from a pressed control.
  return dialog_bytes("Go to", kPopup, 180, 50,
                      {{0x82, nullptr, -1, "Page:", 0, 7, 7, 60, 8},
                       {0x81, nullptr, 1007, "", WS_TABSTOP | WS_BORDER, 70, 7, 60, 12},
                       {0x80, nullptr, 1008, "Go", WS_TABSTOP | BS_DEFPUSHBUTTON, 130, 28, 43, 14}});
}

// Carries data both ways: a test sets init_result and end_in_init beforehand, and the dialog
// procedure fills in events and edit_text.
struct DialogRun {
  std::vector<std::string> events;
  // TRUE lets the dialog manager put the focus on the first tab stop; FALSE would leave the focus
  // to the procedure.
  int init_result = TRUE;
  bool end_in_init = false;
  std::string edit_text;  // edit 1007 when 1008 was pressed
};
// A dialog procedure has no parameter for the test object, so it reaches the test's record through
// this pointer. It is set only between SetUp and TearDown, and recording_procedure must not run
// outside that time.
DialogRun* g_run = nullptr;

INT_PTR CALLBACK recording_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // 77 is unlike any button id used here, so a test can tell that the result came from this
      // call.
      if (g_run->end_in_init) EndDialog(dialog, 77);
      return g_run->init_result;
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;  // an edit's focus and change notices
      g_run->events.push_back("command " + std::to_string(LOWORD(wparam)));
      if (LOWORD(wparam) == 1008) {
        // The text is read while the command is being handled, because the controls are gone once
        // the modal call has returned.
        char text[64];
        GetDlgItemTextA(dialog, 1007, text, sizeof text);
        g_run->edit_text = text;
      }
      // Other commands are recorded but leave the dialog open, so a test must finish with Escape,
      // the close box or button 1008.
      if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == 1008) EndDialog(dialog, LOWORD(wparam));
      return TRUE;
    case WM_HELP:
      g_run->events.push_back("help " + std::to_string(reinterpret_cast<const HELPINFO*>(lparam)->iCtrlId));
      return TRUE;
    case WM_CONTEXTMENU:
      g_run->events.push_back("context menu");
      return TRUE;
    default:
      return FALSE;
  }
}

// gtest makes a new fixture object for each test, so run_ starts empty every time; g_run points to
// it while the test runs.
class Dialogs : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_test_controls();
    g_run = &run_;
  }
  void TearDown() override {
    g_run = nullptr;
    UiTest::TearDown();
  }
  DialogRun run_;
};

std::string text_of(HWND window) {
  char text[256];
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(Dialogs, TemplateItemsSurviveWithIdsClassesTextsStylesAndPixelRectangles) {
  auto bytes = go_to_page();
  HWND dialog = platform::ui::CreateDialogFromBytes(nullptr, bytes, nullptr, recording_procedure, 0, 165);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(DialogTemplateId(dialog), 165);
  char class_name[64];
  GetClassNameA(dialog, class_name, sizeof class_name);
  EXPECT_STREQ(class_name, "#32770");
  // Origin and size are rounded apart. For button 1008, y is 28 * 13 / 8 = 45.5, so 46, and the
  // height is 14 * 13 / 8 = 22.75, so 23; the bottom is 46 + 23 = 69. Converting the bottom edge
  // 42 in one step would give 68.25, so 68.
  struct Row {
    int id;
    const char* class_name;
    const char* text;
    RECT pixels;  // dialog units at base units 6 x 13: x * 6 / 4, y * 13 / 8, rounded
  } rows[] = {{-1, "Static", "Page:", {11, 11, 101, 24}},
              {1007, "Edit", "", {105, 11, 195, 31}},
              {1008, "Button", "Go", {195, 46, 260, 69}}};
  for (const auto& row : rows) {
    HWND control = GetDlgItem(dialog, row.id);
    ASSERT_TRUE(control) << row.id;
    GetClassNameA(control, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, row.class_name);
    EXPECT_EQ(text_of(control), row.text);
    RECT rect;
    GetWindowRect(control, &rect);
    // GetWindowRect answers in screen coordinates; taking off the screen position of the client
    // origin makes them comparable with the table.
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    EXPECT_EQ(rect.left - origin.x, row.pixels.left) << row.id;
    EXPECT_EQ(rect.top - origin.y, row.pixels.top) << row.id;
    EXPECT_EQ(rect.right - origin.x, row.pixels.right) << row.id;
    EXPECT_EQ(rect.bottom - origin.y, row.pixels.bottom) << row.id;
  }
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, 1007), GWL_STYLE) & WS_TABSTOP);
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 270);  // 180 * 6 / 4
  EXPECT_EQ(client.bottom, 81);  // 50 * 13 / 8
  // Four horizontal units and eight vertical ones make one base unit, so (4, 8) must give exactly
  // (6, 13).
  RECT units{4, 8, 8, 16};
  ASSERT_TRUE(MapDialogRect(dialog, &units));
  EXPECT_EQ(units.left, 6);
  EXPECT_EQ(units.top, 13);
  EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(1008, DC_HASDEFID));
  // The first tab stop has the focus after WM_INITDIALOG answered TRUE.
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1007));
  // A modeless dialog has no loop that ends it, so the test destroys it.
  DestroyWindow(dialog);
}

TEST_F(Dialogs, AControlOfAClassAnotherModuleRegistersIsMadeByNameWithTheDialogFont) {
  auto bytes = dialog_bytes("Meter", kPopup, 100, 60, {{0, kLoggingClass, 1020, "ink", WS_TABSTOP, 4, 4, 30, 50}});
  HWND dialog = platform::ui::CreateDialogFromBytes(nullptr, bytes, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(dialog);
  HWND meter = GetDlgItem(dialog, 1020);
  ASSERT_TRUE(meter);
  // Exactly one WM_SETFONT is expected, and its handle must be the one the dialog reports. The
  // check against zero below keeps two missing fonts from passing as equal.
  auto fonts = MessageLog::Instance().Of({WM_SETFONT});
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].window, meter);
  EXPECT_EQ(fonts[0].wparam, static_cast<WPARAM>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  EXPECT_NE(fonts[0].wparam, 0u);
  EXPECT_EQ(text_of(meter), "ink");
  DestroyWindow(dialog);
}

TEST_F(Dialogs, TemplatesThatDoNotFitTheirSizeFailCreationCleanly) {
  auto bytes = go_to_page();
  // Tries every proper prefix, from no bytes to all but the last one; the full template is left
  // out because it is valid.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    std::span<const std::uint8_t> cut(bytes.data(), size);
    // Cleared in each round so that the error checked below cannot be left over from the round
    // before.
    SetLastError(0);
    EXPECT_FALSE(platform::ui::CreateDialogFromBytes(nullptr, cut, nullptr, recording_procedure, 0, 0)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << size;
    EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, cut, nullptr, recording_procedure, 0, 0), -1) << size;
  }
  EXPECT_TRUE(ListWindows().empty());
  // A count of items beyond what the bytes hold, and an unknown control atom.
  auto many = bytes;
  // Changes the low byte of the item count from 3 to 255, while the bytes still hold three items.
  many[8] = 0xFF;
  EXPECT_FALSE(ReadDialogTemplate(many, 1252));
  auto unknown_atom = dialog_bytes("x", kPopup, 10, 10, {{0x90, nullptr, 1, "a", 0, 0, 0, 1, 1}});
  EXPECT_FALSE(ReadDialogTemplate(unknown_atom, 1252));
  // A class nobody registered fails creation, and no window is left.
  auto unknown_class = dialog_bytes("x", kPopup, 10, 10, {{0, "NoSuchClass", 1, "a", 0, 0, 0, 1, 1}});
  // This template can be read; it fails only when the control's window is to be made, after the
  // dialog itself may already exist. That is why the window list is checked again.
  EXPECT_FALSE(platform::ui::CreateDialogFromBytes(nullptr, unknown_class, nullptr, nullptr, 0, 0));
  EXPECT_TRUE(ListWindows().empty());
}

TEST_F(Dialogs, TemplateTextsComeInTheCodePage) {
  auto bytes = dialog_bytes("Página", kPopup, 10, 10, {{0x82, nullptr, 5, "Não", 0, 0, 0, 10, 10}});
  auto parsed = ReadDialogTemplate(bytes, 1252);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->title, "P\xE1gina");
  // Six bytes, one for each character: "á" takes two bytes in the UTF-8 source but one in code
  // page 1252.
  EXPECT_EQ(parsed->title.size(), 6u);
  EXPECT_EQ(parsed->items[0].title.text, "N\xE3o");
  EXPECT_EQ(parsed->face, "MS Sans Serif");
  EXPECT_EQ(parsed->point_size, 8);
  // A character that code page 932 lacks makes the template unreadable there.
  EXPECT_FALSE(ReadDialogTemplate(bytes, 932));
}

TEST_F(Dialogs, KeysEnterEscapeTabAndTheCloseBoxAsTheDialogManagerGivesThem) {
  struct Row {
    const char* what;
    std::function<void(HWND)> act;
    INT_PTR result;
    std::vector<std::string> events;
  } rows[] = {
      {"Enter presses the default button", [](HWND) { PressKeys({VK_RETURN}); }, 1008, {"command 1008"}},
      {"Escape gives IDCANCEL", [](HWND) { PressKeys({VK_ESCAPE}); }, IDCANCEL, {"command 2"}},
      {"the close box gives IDCANCEL",
       [](HWND d) {
         RECT box = CloseBoxRect(d);
         InjectClick(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
       },
       IDCANCEL, {"command 2"}},
      {"a click on the button", [](HWND d) { ClickControl(d, 1008); }, 1008, {"command 1008"}},
      {"Tab then Enter on the focused push button",
       [](HWND) {
         // The focus starts on edit 1007, and button 1008 is the only other tab stop, so one Tab
         // reaches it.
         PressKeys({VK_TAB});
         PressKeys({VK_RETURN});
       },
       1008, {"command 1008"}},
      {"F1 asks for help, then Escape", [](HWND) {
         // Help is reported for 1007 because the edit has the focus. It does not end the dialog,
         // so Escape has to follow.
         PressKeys({VK_F1});
         PressKeys({VK_ESCAPE});
       }, IDCANCEL, {"help 1007", "command 2"}},
  };
  auto bytes = go_to_page();
  for (const auto& row : rows) {
    // run_ is shared by all rows, so events of the previous row would otherwise be compared again.
    run_.events.clear();
    // The responder holds row by reference. That holds good because DialogBoxFromBytes returns
    // only when the dialog has ended, within the same round of the loop.
    SetResponder([&](ModalEvent& event) {
      EXPECT_EQ(event.kind, ModalKind::dialog);
      EXPECT_EQ(event.template_id, 165);
      EXPECT_EQ(event.caption, "Go to");
      row.act(event.window);
    });
    EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, bytes, nullptr, recording_procedure, 0, 165), row.result)
        << row.what;
    EXPECT_EQ(run_.events, row.events) << row.what;
  }
  // Typed characters reach the edit; Tab, Shift+Tab and Enter do not, and
  // Enter on the edit presses the default button.
  SetResponder([&](ModalEvent&) {
    // Tab moves to the button and Shift+Tab back to the edit, so Enter is pressed with the focus
    // on the edit. Had the edit received the Tab, its text would not be exactly "12".
    TypeText("12");
    PressKeys({VK_TAB});
    PressKeys({VK_SHIFT, VK_TAB});
    PressKeys({VK_RETURN});
  });
  run_.events.clear();
  EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, bytes, nullptr, recording_procedure, 0, 165), 1008);
  EXPECT_EQ(run_.edit_text, "12");
}

TEST_F(Dialogs, TabSelectsAnEditsTextAndGetDlgItemIntReadsOnlyNumbers) {
  auto bytes = go_to_page();
  HWND dialog = platform::ui::CreateDialogFromBytes(nullptr, bytes, nullptr, recording_procedure, 0, 0);
  ASSERT_TRUE(dialog);
  // The large values lie at the limits: 4294967295 is the largest unsigned value and 4294967296 is
  // one too many; 2147483648 is one more than a signed int holds. Spaces around a number are
  // accepted, letters after it are not.
  struct Row {
    const char* text;
    BOOL is_signed;
    UINT value;
    BOOL translated;
  } rows[] = {{"12", FALSE, 12, TRUE},          {" 7 ", FALSE, 7, TRUE},       {"abc", FALSE, 0, FALSE},
              {"", FALSE, 0, FALSE},            {"12x", FALSE, 0, FALSE},      {"-3", TRUE, static_cast<UINT>(-3), TRUE},
              {"-3", FALSE, 0, FALSE},          {"4294967295", FALSE, 4294967295u, TRUE},
              {"4294967296", FALSE, 0, FALSE},  {"2147483648", TRUE, 0, FALSE}};
  for (const auto& row : rows) {
    SetDlgItemTextA(dialog, 1007, row.text);
    // 2 is neither TRUE nor FALSE, so the check also shows that the function wrote to the flag.
    BOOL translated = 2;
    EXPECT_EQ(GetDlgItemInt(dialog, 1007, &translated, row.is_signed), row.value) << row.text;
    EXPECT_EQ(translated, row.translated) << row.text;
  }
  // The value is above the signed range, so it comes out as "4000000000" only when written as
  // unsigned.
  SetDlgItemInt(dialog, 1007, 4000000000u, FALSE);
  // Room for three characters and the NUL. The "zzz" makes a call that writes nothing visible.
  char text[4] = "zzz";
  EXPECT_EQ(GetDlgItemTextA(dialog, 1007, text, sizeof text), 3u);
  EXPECT_STREQ(text, "400");  // cut with a NUL
  EXPECT_EQ(GetDlgItemTextA(dialog, 4242, text, sizeof text), 0u);
  // The buffer held "400" from the call before, so a missing control must empty it, not leave it
  // alone.
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  EXPECT_TRUE(CheckDlgButton(dialog, 1008, BST_CHECKED));
  EXPECT_FALSE(CheckDlgButton(dialog, 4242, BST_CHECKED));
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  // DM_SETDEFID moves the default look between buttons.
  SendMessageA(dialog, DM_SETDEFID, 1008, 0);
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog, 1008), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  DestroyWindow(dialog);
}

TEST_F(Dialogs, TheContextHelpButtonThenAClickOnAControlGivesWmHelpForIt) {
  // DS_CONTEXTHELP in the template must turn up as the extended style WS_EX_CONTEXTHELP on the
  // window, which the responder checks first.
  auto bytes = dialog_bytes("Help", kPopup | DS_CONTEXTHELP, 180, 50,
                            {{0x81, nullptr, 1007, "", WS_TABSTOP | WS_BORDER, 70, 7, 60, 12},
                             {0x80, nullptr, 1008, "Go", WS_TABSTOP | BS_DEFPUSHBUTTON, 130, 28, 43, 14}});
  SetResponder([](ModalEvent& event) {
    EXPECT_TRUE(GetWindowLongA(event.window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    RECT help = ContextHelpBoxRect(event.window);
    InjectClick(POINT{(help.left + help.right) / 2, (help.top + help.bottom) / 2});
    ClickControl(event.window, 1008);  // asks for help, does not press
    ClickControl(event.window, 1008);  // presses
  });
  EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, bytes, nullptr, recording_procedure, 0, 0), 1008);
  // The order proves the point: had the first click on the button pressed it, the dialog would
  // have ended without a help event.
  EXPECT_EQ(run_.events, (std::vector<std::string>{"help 1008", "command 1008"}));
}

TEST_F(Dialogs, ATemplateMissingFromALanguageLibraryComesFromTheProgram) {
  ::platform::testing::InstallBuiltModules();
  HMODULE language = LoadLibraryA("uilang.dll");
  ASSERT_NE(language, nullptr);
  std::vector<std::string> captions;
  // The caption shows which module the template came from, since both the library and the program
  // have a dialog 160.
  SetResponder([&](ModalEvent& event) {
    captions.push_back(event.caption + " " + std::to_string(event.template_id));
    event.Answer(IDOK);
  });
  // 160 is found in the library itself, 159 only in the program, and a null module goes straight
  // to the program's own 160.
  EXPECT_EQ(DialogBoxParamA(language, MAKEINTRESOURCEA(160), nullptr, nullptr, 0), IDOK);
  EXPECT_EQ(DialogBoxParamA(language, MAKEINTRESOURCEA(159), nullptr, nullptr, 0), IDOK);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(160), nullptr, nullptr, 0), IDOK);
  EXPECT_EQ(captions, (std::vector<std::string>{"L\xEDngua 160 160", "From the program 159", "Program 160 160"}));
  // 999 is in neither module. The modal call reports failure as -1, the modeless one as a null
  // window.
  EXPECT_EQ(DialogBoxParamA(language, MAKEINTRESOURCEA(999), nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(CreateDialogParamA(language, MAKEINTRESOURCEA(999), nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(FreeLibrary(language));
}

TEST_F(Dialogs, EndDialogInInitDialogReturnsWithoutShowing) {
  run_.end_in_init = true;
  // The responder is called only for a dialog that is being run, so a call here fails the test.
  SetResponder([](ModalEvent&) { ADD_FAILURE() << "the dialog was run"; });
  EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, go_to_page(), nullptr, recording_procedure, 0, 0), 77);
  EXPECT_TRUE(ListWindows().empty());
}

TEST_F(Dialogs, ARightClickOnAControlGivesTheDialogWmContextMenu) {
  SetResponder([](ModalEvent& event) {
    HWND edit = GetDlgItem(event.window, 1007);
    RECT rect;
    GetWindowRect(edit, &rect);
    // Two pixels in from the corner is still inside the edit. The edit does not handle the right
    // button, so DefWindowProcA turns it into WM_CONTEXTMENU and passes that to the parent dialog.
    InjectClick(POINT{rect.left + 2, rect.top + 2}, VK_RBUTTON);
    PressKeys({VK_ESCAPE});
  });
  EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, go_to_page(), nullptr, recording_procedure, 0, 0), IDCANCEL);
  EXPECT_EQ(run_.events, (std::vector<std::string>{"context menu", "command 2"}));
}

TEST_F(Dialogs, AModalDialogWhoseOwnerDiesEndsItsLoop) {
  HWND owner = MakeWindow("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  SetResponder([owner](ModalEvent& event) {
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(event.owner, owner);
    // Destroying an owner also destroys the windows it owns, so the dialog goes without EndDialog
    // ever being called. The modal loop must notice this and return 0 instead of waiting forever.
    DestroyWindow(owner);
  });
  EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, go_to_page(), owner, recording_procedure, 0, 0), 0);
  EXPECT_TRUE(ListWindows().empty());
}

class MessageBoxes : public Dialogs {};

TEST_F(MessageBoxes, ABoxIsADialogWithItsOwnerDisabledAndTheResponderPressesCancel) {
  HWND owner = MakeWindow("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Emptied first, so that the single entry expected below can only be this box.
  ClearMessageBoxLog();
  SetResponder([owner](ModalEvent& event) {
    EXPECT_EQ(event.kind, ModalKind::message_box);
    EXPECT_EQ(event.text, "Print it?");
    EXPECT_EQ(event.caption, "Preview");
    EXPECT_FALSE(IsWindowEnabled(owner));
    char class_name[16];
    GetClassNameA(event.window, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, "#32770");
    EXPECT_TRUE(FindWindowA("#32770", "Preview"));
    EXPECT_EQ(text_of(GetDlgItem(event.window, IDCANCEL)), "Cancel");
    EXPECT_TRUE(ClickControl(event.window, IDCANCEL));
  });
  EXPECT_EQ(MessageBoxA(owner, "Print it?", "Preview", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(FindWindowA("#32770", "Preview"));
  auto log = MessageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].answer, IDCANCEL);
  EXPECT_EQ(log[0].text, "Print it?");
}

TEST_F(MessageBoxes, WithoutAResponderThePolicyAnswersAndEscapeFollowsTheButtons) {
  SetResponder(nullptr);
  // The answers are used up in order, one for each box: the first call gets IDNO, the second
  // IDYES.
  SetMessageBoxAnswers({IDNO, IDYES});
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDYES);
  // With no answers left, the default button decides; the second button of Yes, No, Cancel is No.
  SetMessageBoxAnswers({});
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  // Escape stands for Cancel where there is such a button, and for OK in a box that has only OK.
  struct Row {
    UINT type;
    int escape_gives;
  } rows[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_RETRYCANCEL, IDCANCEL}};
  for (const auto& row : rows) {
    SetResponder([](ModalEvent&) { PressKeys({VK_ESCAPE}); });
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", row.type), row.escape_gives) << row.type;
  }
  // A box without Cancel ignores Escape; the responder then answers.
  SetResponder([](ModalEvent& event) {
    PressKeys({VK_ESCAPE});
    // Posted, so the box's own loop takes it after the responder has returned. The result IDNO
    // shows that the Escape before it did not close the box.
    PostMessageA(event.window, WM_INKHOST_ANSWER, IDNO, 0);
  });
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDNO);
}

INT_PTR CALLBACK timer_box_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_TIMER:
      // The timer must stop first: MessageBoxA runs its own message loop, where the 10 ms timer
      // would fire again and open further boxes.
      KillTimer(dialog, wparam);
      // The box's answer becomes the dialog's result, which is how the test sees that the inner
      // box was answered.
      EndDialog(dialog, MessageBoxA(dialog, "In the timer", "Timer", MB_OKCANCEL));
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(MessageBoxes, ABoxInsideADialogsTimerHandlerIsAnsweredToo) {
  std::vector<std::string> seen;
  SetResponder([&](ModalEvent& event) {
    seen.push_back(std::string(ModalKindName(event.kind)) + " " + event.caption);
    // The responder returns with the dialog still open. Its loop then delivers WM_TIMER, the
    // handler opens the box, and the responder is called a second time for that box.
    if (event.kind == ModalKind::dialog) SetTimer(event.window, 7, 10, nullptr);  // the box comes from its handler
    if (event.kind == ModalKind::message_box) ClickControl(event.window, IDCANCEL);
  });
  EXPECT_EQ(platform::ui::DialogBoxFromBytes(nullptr, go_to_page(), nullptr, timer_box_procedure, 0, 0), IDCANCEL);
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog Go to", "box Timer"}));
}

class SaveDialog : public Dialogs {
 protected:
  // Runs one save request. chosen receives whatever the buffer holds afterwards, also on failure,
  // and a successful call must have picked a file named out.prn.
  BOOL Ask(DWORD flags, std::string& chosen, const char* proposed = "") {
    char file[MAX_PATH] = {};
    // The buffer is zeroed and its last byte is never written, so a long proposal is cut but still
    // ends in a NUL.
    std::strncpy(file, proposed, sizeof file - 1);
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    // Pairs of description and pattern, each ended by a NUL, with one more NUL to close the list.
    request.lpstrFilter = "Print file\0*.prn\0\0";
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrDefExt = "prn";
    request.Flags = flags;
    BOOL result = GetSaveFileNameA(&request);
    chosen = file;
    if (result) {
      // The offsets count from the start of the buffer: in "C:\out.prn" the name begins at 3 and
      // the extension at 7.
      EXPECT_STREQ(file + request.nFileOffset, "out.prn");
      EXPECT_STREQ(file + request.nFileExtension, "prn");
    }
    return result;
  }
};

TEST_F(SaveDialog, APathOrCancelAndOverwriteIsAskedForAnExistingFile) {
  std::string chosen;
  SetResponder([](ModalEvent& event) {
    EXPECT_EQ(event.kind, ModalKind::save_dialog);
    EXPECT_EQ(event.caption, "Save As");
    EXPECT_EQ(event.text, "doc");
    // Given without an extension, so the result "C:\out.prn" shows that the default extension was
    // added.
    event.AnswerPath("C:\\out");
  });
  EXPECT_TRUE(Ask(OFN_OVERWRITEPROMPT, chosen, "doc"));
  EXPECT_EQ(chosen, "C:\\out.prn");

  SetResponder([](ModalEvent& event) { ClickControl(event.window, IDCANCEL); });
  EXPECT_FALSE(Ask(0, chosen));
  // Zero tells a cancelled dialog from one that failed, as both return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  SetResponder(nullptr);
  EXPECT_FALSE(Ask(0, chosen));  // nobody answers: cancelled

  // Up to here the file did not exist, so OFN_OVERWRITEPROMPT asked nothing. It is made now for
  // the two rounds below.
  HANDLE file = CreateFileA("C:\\out.prn", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  for (int box_answer : {IDYES, IDNO}) {
    std::vector<std::string> seen;
    SetResponder([&](ModalEvent& event) {
      // Recorded before the branches, so a size of 1 further down means the first save dialog and
      // a larger one the dialog offered again.
      seen.push_back(ModalKindName(event.kind));
      if (event.kind == ModalKind::message_box) {
        EXPECT_EQ(event.text, "C:\\out.prn already exists.\nDo you want to replace it?");
        event.Answer(box_answer);
      } else if (seen.size() == 1) {
        event.AnswerPath("C:\\out.prn");
      } else {
        event.Answer(IDCANCEL);  // offered again after "No": the user gives up
      }
    });
    EXPECT_EQ(Ask(OFN_OVERWRITEPROMPT, chosen), box_answer == IDYES);
    std::vector<std::string> expected{"save", "box"};
    if (box_answer == IDNO) expected.push_back("save");
    EXPECT_EQ(seen, expected);
  }
  // A path longer than the caller's buffer fails with the size needed.
  SetResponder([](ModalEvent& event) { event.AnswerPath("C:\\" + std::string(400, 'a') + ".prn"); });
  // The path has 3 + 400 + 4 = 407 characters, while the buffer holds MAX_PATH, which is 260.
  EXPECT_FALSE(Ask(0, chosen));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

TEST(UiScriptReader, RulesAndTheirErrors) {
  std::string error;
  auto script = ParseUiScript(
      "# answers\n"
      "dialog 159: click 2\n"
      "dialog \"Go to\": type \"12;3\"; key Ctrl+Shift+F4; answer IDOK\n"
      "box \"Alloc\": IDNO\n"
      "save: C:\\out.prn\n"
      "save: cancel\n"
      "menu 801: 900\n",
      error);
  ASSERT_TRUE(script) << error;
  // Seven lines give six rules, because the "#" line is a comment.
  ASSERT_EQ(script->rules.size(), 6u);
  EXPECT_EQ(script->rules[0].id, 159);
  EXPECT_EQ(script->rules[0].actions[0].value, 2);
  EXPECT_EQ(script->rules[1].caption, "Go to");
  ASSERT_EQ(script->rules[1].actions.size(), 3u);
  // The semicolon inside the quotes belongs to the text; only those outside separate actions,
  // which is why this rule has three.
  EXPECT_EQ(script->rules[1].actions[0].text, "12;3");
  EXPECT_EQ(script->rules[1].actions[1].keys, (std::vector<int>{VK_CONTROL, VK_SHIFT, VK_F4}));
  EXPECT_EQ(script->rules[1].actions[2].value, IDOK);
  EXPECT_EQ(script->rules[2].answer, IDNO);
  EXPECT_EQ(script->rules[3].path, "C:\\out.prn");
  EXPECT_TRUE(script->rules[4].cancel);
  EXPECT_EQ(script->rules[5].answer, 900);
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {{"dialog 159 click 2", "line 1: bad id"}, {"save cancel", "line 1: a rule needs ':' before what to do"},
              {"\n\nwindow 3: click 1", "line 3: unknown rule 'window'"},
              {"dialog 0: click 1", "line 1: id out of range"},
              {"dialog 159: press 1", "line 1: unknown action 'press'"},
              {"dialog 159: key Hyper", "line 1: unknown key 'Hyper'"},
              {"dialog 159: type \"abc", "line 1: unterminated text"},
              {"box 12: IDOK", "line 1: a box is named by its caption in double quotes"},
              {"save: out.prn", "line 1: a save answer is a Windows path such as C:\\out.prn, or cancel"},
              {"menu 801:", "line 1: nothing to do after ':'"},
              {"box \"x\": IDMAYBE", "line 1: bad answer 'IDMAYBE'"}};
  for (const auto& row : rows) {
    // Cleared so that a message from the row before cannot pass for this one.
    error.clear();
    EXPECT_FALSE(ParseUiScript(row.text, error)) << row.text;
    EXPECT_EQ(error, row.error) << row.text;
  }
}

}  // namespace
}  // namespace platform::ui::testing
