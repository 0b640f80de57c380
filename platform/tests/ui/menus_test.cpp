// Menus: templates, building and changing, the system menu, pop-up menus as
// modal loops and choices made as a user would.
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"

namespace platform::ui::testing {
namespace {

using Menus = UiTest;

// Delivers everything queued and returns once nothing is left. A menu choice posts its command
// instead of sending it, so tests call this before they look for WM_COMMAND or WM_SYSCOMMAND in
// the log.
void pump_menu_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The test resource library (menus 131, 801 and the broken 802).
class MenuResources {
 public:
  // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed load leaves module_
  // null and it is up to the test to check module().
  MenuResources() {
    ::platform::testing::InstallBuiltModules();
    module_ = LoadLibraryExA("uimenures.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~MenuResources() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

// Restores the previous responder when the test ends.
class ScopedResponder {
 public:
  // Keeps the responder that SetResponder replaced so the destructor can put it back. Declare the
  // object after any locals its lambda captures by reference: it is then destroyed first, and the
  // lambda is no longer installed when they go.
  explicit ScopedResponder(Responder responder) : previous_(SetResponder(std::move(responder))) {}
  ~ScopedResponder() { SetResponder(previous_); }

 private:
  Responder previous_;
};

// A version 0 template written item by item.
class MenuTemplate {
 public:
  // The header is two zero words: the version, and the number of extra header bytes to skip before
  // the first item.
  MenuTemplate() { word(0), word(0); }
  // Appends one item: flags, id, then the UTF-16 text with its NUL. item(MF_END, 2, u"Two") writes
  // the words 0x80, 2, 'T', 'w', 'o', 0, which is 12 bytes. The items after a popup are its
  // children until one carries MF_END, which marks the last item of a level.
  MenuTemplate& item(WORD flags, WORD id, const char16_t* text) {
    word(flags);
    // A popup has no id in this layout, so the argument is ignored for it; writing one would be
    // read as the first character of its text.
    if (!(flags & MF_POPUP)) word(id);
    for (const char16_t* c = text; *c; ++c) word(*c);
    word(0);
    return *this;
  }
  // Writes the low byte first, as templates store their words: 0x0110 becomes 10 01. Returns the
  // object so calls can be chained.
  MenuTemplate& word(WORD value) {
    bytes.push_back(static_cast<BYTE>(value & 0xFF));
    bytes.push_back(static_cast<BYTE>(value >> 8));
    return *this;
  }
  // Open to the tests, which damage single bytes or cut the end off to get broken templates.
  std::vector<BYTE> bytes;
};

TEST_F(Menus, ATemplateLoadsWithItsSubmenusStatesAndCodePageTexts) {
  MenuResources resources;
  ASSERT_NE(resources.module(), nullptr);
  HMENU menu = LoadMenuA(resources.module(), MAKEINTRESOURCEA(131));
  ASSERT_NE(menu, nullptr);
  // Each submenu level is indented by two spaces. The tab in the Print text is shown escaped, and
  // the accented letter is the single byte E1 of code page 1252.
  EXPECT_EQ(DescribeMenu(menu),
            "popup \"&File\"\n"
            "  100 \"&Print\\tCtrl+P\"\n"
            "  popup \"&Recent\"\n"
            "    201 \"One\"\n"
            "    202 \"Two\" grayed\n"
            "  110 \"P\xE1gina\" checked\n"
            "popup \"&Help\"\n"
            "  300 \"&About\"\n");
  // "Página" is six bytes in code page 1252.
  char text[32];
  EXPECT_EQ(GetMenuStringA(menu, 110, text, sizeof text, MF_BYCOMMAND), 6);
  EXPECT_STREQ(text, "P\xE1gina");
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1));  // a submenu has no command
  HMENU file = GetSubMenu(menu, 0);
  EXPECT_EQ(GetMenuItemID(file, 0), 100u);
  // For a submenu the state holds the number of its items in the second byte: File has three, so
  // the value is 0x310, with MF_POPUP as 0x10.
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION), (3u << 8) | MF_POPUP);
  // The tray menu's separator is written as an empty item with command 0.
  HMENU tray = LoadMenuA(resources.module(), MAKEINTRESOURCEA(801));
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(GetMenuState(GetSubMenu(tray, 0), 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(file));  // submenus go with their menu
  EXPECT_TRUE(DestroyMenu(tray));
}

TEST_F(Menus, TemplatesThatDoNotFitTheirSizeFailCleanly) {
  MenuResources resources;
  // Reset before each failing call, so that an error left by an earlier one cannot satisfy the
  // check.
  SetLastError(0);
  EXPECT_EQ(LoadMenuA(resources.module(), MAKEINTRESOURCEA(802)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetLastError(0);
  // A menu that is not in the library has to be told apart from 802, which is found but does not
  // parse.
  EXPECT_EQ(LoadMenuA(resources.module(), MAKEINTRESOURCEA(803)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  MenuTemplate good;
  // File has no MF_END because Last follows it on the top level. One and Two are its children; the
  // MF_END on Two ends the submenu and the one on Last ends the menu.
  good.item(MF_POPUP, 0, u"&File").item(0, 1, u"One").item(MF_END, 2, u"Two").item(MF_END, 3, u"Last");
  // The complete template must load first, or the refusals of its prefixes would prove nothing.
  HMENU whole = LoadMenuFromTemplate(good.bytes.data(), good.bytes.size());
  ASSERT_NE(whole, nullptr);
  DestroyMenu(whole);
  // Every shorter prefix is refused.
  for (std::size_t size = 0; size < good.bytes.size(); ++size) {
    SetLastError(0);
    EXPECT_EQ(LoadMenuFromTemplate(good.bytes.data(), size), nullptr) << size;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << size;
  }
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  MenuTemplate extended;
  extended.bytes[0] = 1;  // version 1 is the extended layout
  extended.item(MF_END, 1, u"x");
  MenuTemplate header_past_end;
  // The low byte of the second header word: it claims 64 extra header bytes in a template of 12
  // bytes in all, so the items would start beyond its end.
  header_past_end.bytes[2] = 0x40;
  header_past_end.item(MF_END, 1, u"x");
  MenuTemplate deep;
  // Each popup is the last item of its level and holds the next one, with a plain item at the
  // innermost level. The structure is complete, so the nesting depth is what gets it refused.
  for (int level = 0; level < 17; ++level) deep.item(MF_POPUP | MF_END, 0, u"p");
  deep.item(MF_END, 1, u"x");
  MenuTemplate unterminated;
  unterminated.item(MF_END, 1, u"x");
  // Two bytes are exactly the closing NUL word, so the flags, the id and the letter itself are
  // still there.
  unterminated.bytes.resize(unterminated.bytes.size() - 2);
  Case cases[] = {{"an extended template", extended.bytes},
                  {"a header running past the end", header_past_end.bytes},
                  {"seventeen levels", deep.bytes},
                  {"a text without its NUL", unterminated.bytes}};
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadMenuFromTemplate(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.what;
  }
}

TEST_F(Menus, ItemsAreBuiltAndChangedByCommandOrPosition) {
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 10, "Ten"));
  ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
  // For a popup the id argument carries the submenu's handle. The submenu is still empty here;
  // what is appended to it afterwards shows up under this item, since both refer to the same menu.
  ASSERT_TRUE(AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sub"));
  ASSERT_TRUE(AppendMenuA(sub, MF_STRING, 20, "Twenty"));
  // Inserting at position 0 moves the others down: Five, Ten, separator, Sub. The positions used
  // below count from this order.
  ASSERT_TRUE(InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, 5, "Five"));
  ASSERT_TRUE(InsertMenuA(menu, 20, MF_BYCOMMAND | MF_STRING, 19, "Nineteen"));  // before 20, in its submenu
  EXPECT_FALSE(InsertMenuA(menu, 99, MF_BYCOMMAND, 1, "x"));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

  // Check and enable answer the previous state; by command they reach submenus.
  EXPECT_EQ(CheckMenuItem(menu, 20, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  // Being told MF_CHECKED as the previous state proves that the call before it really set the mark
  // on the item in the submenu.
  EXPECT_EQ(CheckMenuItem(menu, 20, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  // Position 1 is now Ten, so the next call, which names it by its id 10, must find it grayed.
  EXPECT_EQ(EnableMenuItem(menu, 1, MF_BYPOSITION | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  // A missing item answers -1 because 0 is already taken: it is MF_ENABLED, a valid previous
  // state.
  EXPECT_EQ(EnableMenuItem(menu, 77, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(CheckMenuItem(menu, 77, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));

  ASSERT_TRUE(SetMenuDefaultItem(menu, 10, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 10u);
  // TRUE asks for the position instead of the id, and Ten stands at position 1.
  EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), 1u);
  EXPECT_FALSE(SetMenuDefaultItem(menu, 20, FALSE));  // only the menu's own items
  ASSERT_TRUE(ModifyMenuA(menu, 1, MF_BYPOSITION | MF_STRING, 11, "Eleven"));
  EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(-1));  // the new item is not the default
  EXPECT_EQ(DescribeMenu(menu),
            "5 \"Five\"\n"
            "11 \"Eleven\"\n"
            "separator\n"
            "popup \"Sub\"\n"
            "  19 \"Nineteen\"\n"
            "  20 \"Twenty\"\n");

  // RemoveMenu leaves the submenu alive, DeleteMenu destroys it.
  ASSERT_TRUE(RemoveMenu(menu, 3, MF_BYPOSITION));
  // The submenu was only detached, so it can be appended again. With Five, Eleven and the
  // separator before it, it is back at position 3, where DeleteMenu then finds it.
  EXPECT_TRUE(IsMenu(sub));
  ASSERT_TRUE(AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sub"));
  ASSERT_TRUE(DeleteMenu(menu, 3, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_FALSE(DeleteMenu(menu, 42, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  // The handle died with the deleted item, and attaching it again must be refused rather than
  // leave the menu with a dangling submenu.
  EXPECT_FALSE(AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "gone"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);

  // GetMenuString cuts with a NUL and answers the length for a NULL buffer.
  char small[4];
  EXPECT_EQ(GetMenuStringA(menu, 11, nullptr, 0, MF_BYCOMMAND), 6);
  // Four bytes hold three characters and the NUL, so the answer is the 3 characters copied, not
  // the full length of 6.
  EXPECT_EQ(GetMenuStringA(menu, 11, small, sizeof small, MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, "Ele");
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

TEST_F(Menus, TheSystemMenuFollowsTheFrameAndItsItemsArriveAsSystemCommands) {
  HWND frame = MakeWindow("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Apart from the frame, whose close box is clicked below.
  HWND dialog = MakeWindow("dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, nullptr, 0, RECT{400, 300, 500, 400});
  HWND plain = MakeWindow("plain", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{400, 300, 500, 400});
  // Restore is grayed because the frame is neither minimized nor maximized.
  EXPECT_EQ(DescribeMenu(GetSystemMenu(frame, FALSE)),
            "SC_RESTORE \"&Restore\" grayed\n"
            "SC_MOVE \"&Move\"\n"
            "SC_SIZE \"&Size\"\n"
            "SC_MINIMIZE \"Mi&nimize\"\n"
            "SC_MAXIMIZE \"Ma&ximize\"\n"
            "separator\n"
            "SC_CLOSE \"&Close\\tAlt+F4\" default\n");
  // Without a sizing border or minimize and maximize boxes the items for them are left out, not
  // grayed.
  EXPECT_EQ(DescribeMenu(GetSystemMenu(dialog, FALSE)),
            "SC_MOVE \"&Move\"\n"
            "separator\n"
            "SC_CLOSE \"&Close\\tAlt+F4\" default\n");
  // A window without WS_SYSMENU has no system menu to hand out.
  EXPECT_EQ(GetSystemMenu(plain, FALSE), nullptr);
  EXPECT_EQ(GetSystemMenu(frame, FALSE), GetSystemMenu(frame, FALSE));  // one copy per window

  // As the queue window and the status window change theirs.
  HMENU system = GetSystemMenu(frame, FALSE);
  ASSERT_TRUE(AppendMenuA(system, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(system, MF_STRING, 16, "&About..."));
  ASSERT_TRUE(DeleteMenu(system, SC_SIZE, MF_BYCOMMAND));
  // The return value is the previous state, which may be 0, so success is tested as anything but
  // -1.
  ASSERT_NE(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), -1);
  std::string dump = DescribeWindowMenus(frame);
  EXPECT_EQ(dump.find("SC_SIZE"), std::string::npos);
  EXPECT_NE(dump.find("SC_CLOSE \"&Close\\tAlt+F4\" grayed default\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("16 \"&About...\"\n"), std::string::npos) << dump;

  // The last argument picks the system menu instead of the menu bar, which is why the choice
  // arrives as WM_SYSCOMMAND and not as WM_COMMAND.
  ASSERT_TRUE(ChooseMenuCommand(frame, 16, true));
  EXPECT_FALSE(ChooseMenuCommand(frame, SC_CLOSE, true));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  pump_menu_messages();
  auto commands = MessageLog::Instance().Of({WM_SYSCOMMAND});
  // Just the one for item 16: the refused choice of the grayed Close must not have posted
  // anything.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wparam, 16u);
  auto selected = MessageLog::Instance().Of({WM_MENUSELECT});
  // One choice gives two selections: the item itself, flagged as belonging to the system menu, and
  // then the closing one with flags of 0xFFFF.
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(LOWORD(selected[0].wparam), 16);
  EXPECT_TRUE(HIWORD(selected[0].wparam) & MF_SYSMENU);
  EXPECT_EQ(HIWORD(selected[1].wparam), 0xFFFF);  // the menu closed

  // With Close disabled neither the close box nor Alt+F4 closes the window.
  MessageLog::Instance().Clear();
  // Taken once and used for both clicks, each in the middle of the box; the frame does not move in
  // between.
  RECT close = CloseBoxRect(frame);
  InjectClick(POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2});
  SetForegroundWindow(frame);
  // Alt stays down while F4 is pressed and released, and comes up after it; otherwise F4 would
  // arrive as a plain key.
  InjectKey(VK_MENU, true);
  InjectKeyPress(VK_F4);
  InjectKey(VK_MENU, false);
  pump_menu_messages();
  EXPECT_TRUE(IsWindow(frame));
  // The log was cleared above, so an empty result shows that neither the click nor the keys got as
  // far as a system command.
  EXPECT_TRUE(MessageLog::Instance().Of({WM_SYSCOMMAND}).empty());
  // Enabled again, the close box closes it (a click elsewhere first, so the
  // next one is no double click).
  EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  InjectClick(POINT{100, 100});
  InjectClick(POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2});
  pump_menu_messages();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsMenu(system));  // the copy went with its window

  // Reverting drops the copy; the next call makes a fresh one.
  HMENU first = GetSystemMenu(dialog, FALSE);
  // Marks this copy as changed, so that finding Move again at the end shows the later copy was
  // built anew.
  DeleteMenu(first, SC_MOVE, MF_BYCOMMAND);
  EXPECT_EQ(GetSystemMenu(dialog, TRUE), nullptr);
  EXPECT_FALSE(IsMenu(first));
  EXPECT_NE(DescribeMenu(GetSystemMenu(dialog, FALSE)).find("SC_MOVE"), std::string::npos);
}

TEST_F(Menus, AMenuBarCommandBringsTheMessagesOfAUserChoiceAndGoesWithItsWindow) {
  MenuResources resources;
  HWND frame = MakeWindow("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = MakeWindow("child", WS_CHILD | WS_VISIBLE, frame, 5);
  HMENU menu = LoadMenuA(resources.module(), MAKEINTRESOURCEA(131));
  ASSERT_TRUE(SetMenu(frame, menu));
  // A child window uses its menu slot for its id, 5 here, so it cannot take a menu bar.
  EXPECT_FALSE(SetMenu(child, menu));
  EXPECT_EQ(GetMenu(frame), menu);
  HMENU file = GetSubMenu(menu, 0);
  HMENU recent = GetSubMenu(file, 1);

  ASSERT_TRUE(ChooseMenuCommand(frame, 201));
  pump_menu_messages();
  auto seen = MessageLog::Instance().Of({WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT, WM_COMMAND});
  // The popups on the way to item 201 are initialised from the outside in, File at position 0 and
  // then Recent at position 1. The selection is 0x008000C9, that is 201 with MF_HILITE. The
  // command comes last, after the selection that reports the menu closed.
  std::vector<Logged> expected{
      {frame, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0},
      {frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0},
      {frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 1},
      {frame, WM_MENUSELECT, static_cast<DWORD>(MAKELONG(201, MF_HILITE)), reinterpret_cast<LPARAM>(recent)},
      {frame, WM_MENUSELECT, 0xFFFF0000u, 0},
      {frame, WM_COMMAND, 201, 0}};
  EXPECT_EQ(seen, expected);

  // A grayed item cannot be chosen; a missing one is reported.
  EXPECT_FALSE(ChooseMenuCommand(frame, 202));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(ChooseMenuCommand(frame, 999));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  // Item 201 was accepted a moment ago, so the refusal now comes from the disabled window and not
  // from the item.
  EnableWindow(frame, FALSE);
  EXPECT_FALSE(ChooseMenuCommand(frame, 201));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EnableWindow(frame, TRUE);
  EXPECT_NE(DescribeWindowMenus(frame).find("menu\n  popup \"&File\"\n"), std::string::npos);

  DestroyWindow(frame);
  // The bar belongs to the window it was set on, so the test must not destroy it a second time.
  EXPECT_FALSE(IsMenu(menu));

  // A top-level window made with a menu has it as its menu bar from its first message on.
  HMENU given = LoadMenuA(resources.module(), MAKEINTRESOURCEA(131));
  // Filled in by the handler while CreateWindowExA is still running, before the caller has the
  // window's handle; asking after the call would not show when the menu was attached.
  HMENU seen_at_create = nullptr;
  MessageLog::Instance().handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_CREATE) seen_at_create = GetMenu(w);
    return std::nullopt;
  };
  HWND with_menu = CreateWindowExA(0, kLoggingClass, "with menu", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, given,
                                   nullptr, nullptr);
  ASSERT_NE(with_menu, nullptr);
  EXPECT_EQ(seen_at_create, given);
  EXPECT_EQ(GetMenu(with_menu), given);
  DestroyWindow(with_menu);
  EXPECT_FALSE(IsMenu(given));
}

TEST_F(Menus, APopupMenuRunsAsAModalLoopThatTheResponderAnswersOrCancels) {
  MenuResources resources;
  HWND owner = MakeWindow("tray", WS_OVERLAPPEDWINDOW);
  HMENU tray = LoadMenuA(resources.module(), MAKEINTRESOURCEA(801));
  HMENU popup = GetSubMenu(tray, 0);
  // The tray window's own steps: item 0 becomes the printer, the default item.
  ASSERT_TRUE(ModifyMenuA(popup, 0, MF_BYPOSITION | MF_STRING, 900, "Printer One"));
  ASSERT_TRUE(SetMenuDefaultItem(popup, 900, FALSE));

  // The answer function runs inside the menu's loop, and result is what TrackPopupMenu then
  // returns. With TPM_RETURNCMD that is the chosen id, or 0 for none, and no command is posted;
  // without it the call returns TRUE even when the menu is cancelled.
  struct Case {
    const char* what;
    UINT flags;
    std::function<void(ModalEvent&)> answer;
    BOOL result;
    std::vector<WPARAM> commands;  // WM_COMMAND posted afterwards
  };
  // The same choice shows up in two ways: "chosen" picks 900 without TPM_RETURNCMD and gives TRUE
  // plus one WM_COMMAND of 900, while "returned" picks 901 with it and gives 901 and no command.
  Case cases[] = {
      {"chosen", TPM_RIGHTBUTTON, [](ModalEvent&) { EXPECT_TRUE(ChoosePopupMenuItem(900)); }, TRUE, {900}},
      {"answered", TPM_RIGHTBUTTON, [](ModalEvent& event) { EXPECT_TRUE(event.Answer(900)); }, TRUE, {900}},
      {"cancelled", TPM_RIGHTBUTTON, [](ModalEvent&) { EXPECT_TRUE(EndMenu()); }, TRUE, {}},
      {"answered nothing", TPM_RETURNCMD, [](ModalEvent& event) { EXPECT_TRUE(event.Answer(0)); }, 0, {}},
      {"returned", TPM_RETURNCMD, [](ModalEvent&) { EXPECT_TRUE(ChoosePopupMenuItem(901)); }, 901, {}},
      {"escape", 0, [owner](ModalEvent&) { PostMessageA(owner, WM_KEYDOWN, VK_ESCAPE, 0); }, TRUE, {}},
      {"refused then cancelled", 0,
       [popup](ModalEvent&) {
         EnableMenuItem(popup, 901, MF_BYCOMMAND | MF_GRAYED);
         EXPECT_FALSE(ChoosePopupMenuItem(901));
         EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
         EXPECT_FALSE(ChoosePopupMenuItem(555));
         EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
         // The cases share one popup, so the item is enabled again before this one ends; left
         // grayed, it would change what later cases see.
         EnableMenuItem(popup, 901, MF_BYCOMMAND | MF_ENABLED);
         EndMenu();
       },
       TRUE, {}},
      {"a refused answer keeps it open for the next", TPM_RETURNCMD,
       [popup](ModalEvent& event) {
         EnableMenuItem(popup, 901, MF_BYCOMMAND | MF_GRAYED);
         EXPECT_FALSE(event.Answer(901));
         EXPECT_FALSE(event.Answer(555));
         // Both refusals, for a grayed id and for an unknown one, must leave the menu running so
         // that a valid answer can still follow.
         OpenPopupMenu still;
         EXPECT_TRUE(CurrentPopupMenu(still));
         EnableMenuItem(popup, 901, MF_BYCOMMAND | MF_ENABLED);
         EXPECT_TRUE(event.Answer(901));
         // Item 900 is enabled, so it is turned down solely because the event already has its
         // answer.
         EXPECT_FALSE(event.Answer(900)) << "answered once";
       },
       901, {}},
  };
  for (const auto& c : cases) {
    MessageLog::Instance().Clear();
    // Starts empty for each case, so the checks after the loop cannot pass on values from the case
    // before.
    OpenPopupMenu seen{};
    bool owner_enabled = false;
    // Installed for one pass of the loop and taken off at its end. A failing ASSERT in the lambda
    // leaves the lambda, not the test, so the checks after TrackPopupMenu still run.
    ScopedResponder responder([&](ModalEvent& event) {
      ASSERT_TRUE(CurrentPopupMenu(seen));
      EXPECT_EQ(event.kind, ModalKind::popup_menu);
      EXPECT_EQ(seen.loop, event.loop);
      EXPECT_EQ(event.window, owner);
      EXPECT_EQ(event.template_id, 801) << "a submenu of menu resource 801";
      EXPECT_EQ(RunningModalEvent(owner), &event);
      // A pop-up menu, unlike a modal dialog, leaves its owner enabled. The state is noted while
      // the menu is open and checked once it has closed.
      owner_enabled = IsWindowEnabled(owner);
      // Another pop-up cannot open while this one is.
      EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, owner, nullptr));
      c.answer(event);
    });
    // Returns after the whole modal loop has run, so by then the responder above has been called
    // and seen is filled in.
    EXPECT_EQ(TrackPopupMenu(popup, c.flags, 30, 40, 0, owner, nullptr), c.result) << c.what;
    OpenPopupMenu after;
    EXPECT_FALSE(CurrentPopupMenu(after));
    EXPECT_EQ(seen.menu, popup) << c.what;
    EXPECT_EQ(seen.owner, owner) << c.what;
    EXPECT_EQ(seen.at.x, 30);
    EXPECT_TRUE(owner_enabled) << c.what;
    auto init = MessageLog::Instance().Of({WM_INITMENUPOPUP});
    // Exactly one, although the responder also tried to open a second pop-up: the refused attempt
    // must not notify the owner.
    ASSERT_EQ(init.size(), 1u) << c.what;
    EXPECT_EQ(init[0].wparam, reinterpret_cast<WPARAM>(popup));
    // The command is posted, so it is still in the queue when TrackPopupMenu returns and has to be
    // dispatched before the log can show it.
    pump_menu_messages();
    std::vector<WPARAM> commands;
    for (const auto& m : MessageLog::Instance().Of({WM_COMMAND})) commands.push_back(m.wparam);
    EXPECT_EQ(commands, c.commands) << c.what;
  }
  // The printer item must still be the default after all the choices, refusals and state changes
  // made on this popup.
  EXPECT_NE(DescribeMenu(popup).find("900 \"Printer One\" default\n"), std::string::npos);

  // Nothing open: nothing to choose or end.
  EXPECT_FALSE(ChoosePopupMenuItem(900));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_FALSE(EndMenu());
  EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x1234), 0, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  // The popup is a submenu of this menu and goes with it, so it needs no call of its own.
  DestroyMenu(tray);
}

TEST_F(Menus, APopupWhoseOwnerIsDestroyedClosesWithoutAChoice) {
  HWND owner = MakeWindow("doomed owner");
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING, 7, "Seven");
  // The owner goes in a handler run inside the menu's loop; nobody answers the menu.
  MessageLog::Instance().handler = [](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Runs when the menu's loop dispatches the message the responder posted. Posting puts the
    // destruction after the responder's return, at a point where the menu has been offered and
    // left unanswered.
    if (message == WM_USER + 9) DestroyWindow(w);
    return std::nullopt;
  };
  ScopedResponder responder([owner](ModalEvent& event) {
    EXPECT_EQ(event.template_id, 0) << "a menu built in code";
    PostMessageA(owner, WM_USER + 9, 0, 0);
  });
  // With TPM_RETURNCMD a 0 means that nothing was chosen. That the call returns at all shows that
  // the loop notices its owner is gone.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
  EXPECT_FALSE(IsWindow(owner));
  OpenPopupMenu open;
  EXPECT_FALSE(CurrentPopupMenu(open));
  // The popup was created on its own and never attached to a window, so it outlives the owner and
  // the test has to destroy it.
  DestroyMenu(popup);
}

TEST_F(Menus, APopupWithoutNotificationsSendsNoMenuMessages) {
  HWND owner = MakeWindow("owner");
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING, 7, "Seven");
  ScopedResponder responder([](ModalEvent& event) { event.Answer(7); });
  // The choice still comes back as the return value; TPM_NONOTIFY silences the messages to the
  // owner, not the result.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_NONOTIFY | TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 7);
  // Dispatches whatever is queued first, so that a wrongly posted command would be in the log when
  // it is checked for being empty.
  pump_menu_messages();
  EXPECT_TRUE(MessageLog::Instance().Of({WM_INITMENUPOPUP, WM_MENUSELECT, WM_COMMAND}).empty());
  DestroyMenu(popup);
}

}  // namespace
}  // namespace platform::ui::testing
