// The menu bar driven from the keyboard, as DefWindowProc runs it for
// WM_SYSCOMMAND SC_KEYMENU: Alt or F10 highlights the bar's first item,
// Alt+letter opens the item of that mnemonic; arrows move along the bar and
// within the open popups, Enter or a mnemonic chooses, Escape closes a popup
// (the bar last), Alt, F10 or a click leaves. The owner sees the messages a
// real menu brings, and a chosen command arrives as a posted WM_COMMAND.
#include <cctype>
#include <string>
#include <vector>

#include "platform/ui/internal/menu_table.h"
#include "platform/ui/menus.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// The character after a single '&' in a menu text, lower case; 0 when none.
char menu_mnemonic(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

struct OpenMenuLevel {
  HMENU menu = nullptr;
  std::vector<MenuItemView> items;
  int highlighted = -1;
};

class KeyboardMenuSession {
 public:
  KeyboardMenuSession(HWND window, HMENU bar, ModalLoop& loop) : window_(window), loop_(loop) {
    levels_.push_back(OpenMenuLevel{bar, MenuItems(bar), -1});
  }

  void Start(char mnemonic) {
    if (mnemonic) {
      if (!ChooseByMnemonic(mnemonic)) loop_.End(0);
    } else {
      Highlight(first_selectable(levels_.back(), 0, 1));
    }
  }

  // True for every keyboard message: while the menu is open it takes them all.
  bool Filter(const MSG& message) {
    switch (message.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        Key(static_cast<int>(message.wParam));
        return true;
      case WM_CHAR:
      case WM_SYSCHAR:
        ChooseByMnemonic(static_cast<char>(message.wParam));
        return true;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        return true;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_NCLBUTTONDOWN:
        loop_.End(0);
        return true;
      default:
        return false;
    }
  }

  UINT chosen() const { return chosen_; }

  // An answer from the responder or uictl: an enabled command anywhere in the bar.
  bool Answer(UINT command) {
    if (!has_enabled_command(levels_.front().menu, command, 0)) return false;
    chosen_ = command;
    loop_.End(0);
    return true;
  }

 private:
  static bool has_enabled_command(HMENU menu, UINT command, int depth) {
    if (depth > 16) return false;
    for (const MenuItemView& item : MenuItems(menu)) {
      if (item.flags & (MF_GRAYED | MF_DISABLED)) continue;
      if (item.submenu ? has_enabled_command(item.submenu, command, depth + 1)
                       : (!(item.flags & MF_SEPARATOR) && item.id == command))
        return true;
    }
    return false;
  }

  static int first_selectable(const OpenMenuLevel& level, int from, int step) {
    int count = static_cast<int>(level.items.size());
    if (count == 0) return -1;
    auto wrapped = [count](int i) { return (i % count + count) % count; };
    for (int n = 0, i = wrapped(from); n < count; ++n, i = wrapped(i + step))
      if (!(level.items[static_cast<std::size_t>(i)].flags & MF_SEPARATOR)) return i;
    return -1;
  }

  void Highlight(int index) {
    OpenMenuLevel& level = levels_.back();
    level.highlighted = index;
    if (index < 0) return;
    const MenuItemView& item = level.items[static_cast<std::size_t>(index)];
    bool popup = item.submenu != nullptr;
    UINT flags = (item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | MF_HILITE | (popup ? MF_POPUP : 0);
    WORD id = static_cast<WORD>(popup ? static_cast<UINT>(index) : item.id);
    SendMessageA(window_, WM_MENUSELECT, static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(id, static_cast<WORD>(flags)))),
                 reinterpret_cast<LPARAM>(level.menu));
  }

  // Opens the highlighted item's popup; false when it has none.
  bool OpenHighlighted() {
    const OpenMenuLevel& level = levels_.back();
    if (level.highlighted < 0) return false;
    const MenuItemView& item = level.items[static_cast<std::size_t>(level.highlighted)];
    if (!item.submenu) return false;
    HMENU submenu = item.submenu;
    SendMessageA(window_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(submenu),
                 MAKELONG(static_cast<WORD>(level.highlighted), FALSE));
    // Read after WM_INITMENUPOPUP: the owner may have changed the items.
    levels_.push_back(OpenMenuLevel{submenu, MenuItems(submenu), -1});
    Highlight(first_selectable(levels_.back(), 0, 1));
    return true;
  }

  void CloseInnermost() {
    levels_.pop_back();
    Highlight(levels_.back().highlighted);
  }

  // Moves along the bar; an open popup follows to the new item.
  void MoveOnBar(int step) {
    bool was_open = levels_.size() > 1;
    levels_.resize(1);
    OpenMenuLevel& bar = levels_.front();
    int from = bar.highlighted < 0 ? 0 : bar.highlighted + step;
    Highlight(first_selectable(bar, from, step));
    if (was_open) OpenHighlighted();
  }

  // Chooses or opens the highlighted item of the innermost level.
  void Activate() {
    const OpenMenuLevel& level = levels_.back();
    if (level.highlighted < 0) return;
    const MenuItemView& item = level.items[static_cast<std::size_t>(level.highlighted)];
    if (item.submenu) {
      OpenHighlighted();
      return;
    }
    // A grayed item closes the menu without a command.
    if (!(item.flags & (MF_GRAYED | MF_DISABLED))) chosen_ = item.id;
    loop_.End(0);
  }

  void Key(int key) {
    bool on_bar = levels_.size() == 1;
    switch (key) {
      case VK_MENU:
      case VK_F10:
        loop_.End(0);
        return;
      case VK_ESCAPE:
        if (on_bar) loop_.End(0);
        else CloseInnermost();
        return;
      case VK_LEFT:
        if (levels_.size() > 2) CloseInnermost();
        else MoveOnBar(-1);
        return;
      case VK_RIGHT:
        if (!on_bar && OpenHighlighted()) return;
        MoveOnBar(1);
        return;
      case VK_UP:
      case VK_DOWN: {
        if (on_bar) {
          OpenHighlighted();
          return;
        }
        int step = key == VK_DOWN ? 1 : -1;
        const OpenMenuLevel& level = levels_.back();
        int from = level.highlighted < 0 ? (step > 0 ? 0 : static_cast<int>(level.items.size()) - 1) : level.highlighted + step;
        Highlight(first_selectable(level, from, step));
        return;
      }
      case VK_RETURN:
        if (on_bar) OpenHighlighted();
        else Activate();
        return;
      default:
        return;
    }
  }

  // The innermost level's item of this mnemonic is highlighted, then opened
  // or chosen; false when there is none.
  bool ChooseByMnemonic(char character) {
    char wanted = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    if (!std::isalnum(static_cast<unsigned char>(wanted))) return false;
    const OpenMenuLevel& level = levels_.back();
    for (std::size_t i = 0; i < level.items.size(); ++i) {
      if (menu_mnemonic(level.items[i].text) != wanted) continue;
      Highlight(static_cast<int>(i));
      Activate();
      return true;
    }
    return false;
  }

  HWND window_;
  ModalLoop& loop_;
  std::vector<OpenMenuLevel> levels_;
  UINT chosen_ = 0;
};

}  // namespace

void TrackMenuBarByKeyboard(HWND window, char mnemonic) {
  HMENU bar = GetMenu(window);
  // A window a modal loop holds disabled offers its menus to nobody.
  if (!bar || !IsWindowEnabled(window)) return;
  SendMessageA(window, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageA(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  // The owner stays enabled: the loop is given no window to disable. The
  // keys queued after the one that opened the menu drive it; once they are
  // used up with the menu still open, it is a popup menu's modal event that
  // the responder or uictl choose may answer with a command (0: none).
  ModalLoop loop(nullptr);
  KeyboardMenuSession session(window, bar, loop);
  loop.SetMessageFilter([&session](MSG& message) { return session.Filter(message); });
  ModalEvent event;
  event.kind = ModalKind::popup_menu;
  event.window = window;
  event.owner = window;
  event.template_id = MenuResourceId(bar);
  event.finish = [&](INT_PTR result, const std::string*) {
    if (result == 0) loop.End(0);
    else if (!session.Answer(static_cast<UINT>(result))) event.Reopen();
  };
  session.Start(mnemonic);
  RunModalEvent(loop, event, nullptr);
  bool quit = loop.quit_received();
  if (!IsWindow(window)) return;
  SendMessageA(window, WM_MENUSELECT, static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(0, 0xFFFF))), 0);
  SendMessageA(window, WM_EXITMENULOOP, FALSE, 0);
  if (session.chosen() && !quit) PostMessageA(window, WM_COMMAND, session.chosen(), 0);
}

}  // namespace platform::ui
