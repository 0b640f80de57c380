/*
 * Runs the wizard as a chain of modal dialogs made from one template. RunWizardPages shows the
 * procedure held in state->current_page; a button that moves on writes the neighbour's procedure
 * there and ends the dialog with its own identifier, which sends the loop round again. The values
 * 1, and 2 or 0, leave the loop as finished and cancelled. The state reaches a page as the
 * WM_INITDIALOG parameter, stays in the window's user data and carries the window position to the
 * next page.
 */
#include "pages/wizard_pages.h"

#include "drawing/page_drawing.h"
#include "platform/resources.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/richedit.h"
#include "platform/ui/user.h"
#include "resources/wizard_resources.h"

namespace inkwizard {
namespace {

constexpr int kTextSize = 512;  // texts and labels: at most 511 characters

struct PageContent {
  UINT text;
  UINT main_label;
  UINT second_label;  // 0: the second button is hidden
  LONG first_picture; // 0: no picture
};

// Row n - 1 serves page n. The rows without a second label (pages 2, 3 and 6) have no back entry
// in BuildPageTable either; page 1 has a label but no way back, and its second button cancels.
constexpr PageContent kPages[kPageCount] = {
    {26135, 27501, 27508, 0},     {26139, 27503, 0, 0},         {26140, 27501, 0, 31900},
    {26141, 27501, 27502, 31910}, {26142, 27501, 27502, 31600}, {26134, 27503, 0, 0},
};

constexpr int kAlwaysHidden[] = {20102, 20103, 20300, 20302, 20303, 20304, 20312, 20313, 20314, 20315, 20316};

// Null for messages that arrive before WM_INITDIALOG has stored the pointer, which is why
// page_procedure tests the state.
INKWIZSTATE* page_state(HWND page) { return reinterpret_cast<INKWIZSTATE*>(GetWindowLongPtrA(page, GWLP_USERDATA)); }

void hide(HWND page, int id) { ShowWindow(GetDlgItem(page, id), SW_HIDE); }

void start_page(HWND page, int number, INKWIZSTATE* state) {
  const PageContent& content = kPages[number - 1];
  // Stored first, because moving the window further down sends WM_MOVE, whose handler needs the
  // state.
  SetWindowLongPtrA(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  state->current_page_window = page;

  for (int id : kAlwaysHidden) hide(page, id);
  hide(page, kTextPlaceholder);
  if (!content.second_label) hide(page, kSecondButton);
  if (!content.first_picture) hide(page, kPictureControl);

  char text[kTextSize] = "";
  LoadStringA(state->text_library, content.text, text, sizeof text);
  HWND control = nullptr;
  if (CreatePageText(page, &control, GetDlgItem(page, kTextPlaceholder))) {
    SetWindowTextA(control, text);
    // Posted, not sent, so the caret goes to the start after this setup has returned to the
    // message loop.
    PostMessageA(control, EM_SETSEL, 0, 0);
    PostMessageA(control, EM_HIDESELECTION, TRUE, 0);
  }
  state->text_control = control;
  // Comes after the text is set, as an empty control would never need to scroll.
  FlattenPageText(state);

  char label[kTextSize] = "";
  LoadStringA(state->text_library, content.main_label, label, sizeof label);
  SetDlgItemTextA(page, kMainButton, label);
  if (content.second_label) {
    LoadStringA(state->text_library, content.second_label, label, sizeof label);
    SetDlgItemTextA(page, kSecondButton, label);
  }
  SendMessageA(page, DM_SETDEFID, kMainButton, 0);
  SetFocus(GetDlgItem(page, kMainButton));

  // Page 1 is centred and leaves it to the WM_MOVE handler to record where it stands; later pages
  // open at the place the user last left the wizard.
  if (number == 1) {
    CenterOnScreen(page);
  } else if (state->saved_x != -1) {
    SetWindowPos(page, nullptr, state->saved_x, state->saved_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else {
    CenterOnScreen(page);
    RECT rect{};
    GetWindowRect(page, &rect);
    state->saved_x = rect.left;
    state->saved_y = rect.top;
  }
  SetWindowTextA(page, state->title);
  if (content.first_picture) StartAnimation(page, state, content.first_picture);
}

// The row's entry: 0 back, 1 self, 2 next.
DLGPROC row_entry(const INKWIZSTATE* state, int number, int column) {
  // Page 4, next: (4 - 1) * 3 + 2 = 11, which holds page 5's procedure.
  return state->page_table[(number - 1) * 3 + column];
}

INT_PTR page_procedure(int number, HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  INKWIZSTATE* state = message == WM_INITDIALOG ? reinterpret_cast<INKWIZSTATE*>(lparam) : page_state(page);
  const PageContent& content = kPages[number - 1];
  switch (message) {
    case WM_INITDIALOG:
      start_page(page, number, state);
      return FALSE;  // the focus is set
    case WM_MOVE:
      if (state) {
        RECT rect{};
        GetWindowRect(page, &rect);
        state->saved_x = rect.left;
        state->saved_y = rect.top;
      }
      return FALSE;
    case WM_PAINT:
      // TRUE keeps the default handling away, so the update region must be emptied here or Windows
      // would go on sending WM_PAINT.
      ValidateRect(page, nullptr);
      return TRUE;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      // For these messages a dialog procedure returns the brush itself, not TRUE or FALSE.
      return static_cast<INT_PTR>(DefWindowProcA(page, message, wparam, lparam));
    case WM_CLOSE:
      if (state) StopAnimation(page, state);
      EndDialog(page, 2);
      return TRUE;
    case WM_TIMER:
      if (state && wparam == kAnimationTimer && content.first_picture) NextFrame(page, state, content.first_picture);
      return TRUE;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (!state || !item || item->CtlID != static_cast<UINT>(kPictureControl)) return FALSE;
      PaintFrame(page, item, state);
      return TRUE;
    }
    // Catches a page that ended without stopping its animation; after the main button or Cancel
    // this is a second StopAnimation call.
    case WM_DESTROY:
      if (state) StopAnimation(page, state);
      return FALSE;
    case WM_COMMAND: {
      if (!state) return FALSE;
      int id = LOWORD(wparam);
      if (id == IDCANCEL) {
        StopAnimation(page, state);
        EndDialog(page, 2);
        return TRUE;
      }
      if (id == kMainButton) {
        StopAnimation(page, state);
        if (number == kPageCount) {
          EndDialog(page, 1);
        } else {
          // Set before the dialog ends, since the loop reads it for the next page. Button
          // identifiers such as 20100 differ from the loop's end values 0, 1, 2 and -1.
          state->current_page = row_entry(state, number, 2);
          EndDialog(page, kMainButton);
        }
        return TRUE;
      }
      if (id == kSecondButton) {
        if (number == 1) {
          // With a null back entry on a page other than the first, the press is taken and the page
          // stays open.
          EndDialog(page, 2);
        } else if (row_entry(state, number, 0)) {
          state->current_page = row_entry(state, number, 0);
          StopAnimation(page, state);
          EndDialog(page, kSecondButton);
        }
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// A DLGPROC has no parameter for a page number, so each instance is a separate function that
// carries its own.
template <int Number>
INT_PTR CALLBACK page(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return page_procedure(Number, window, message, wparam, lparam);
}

}  // namespace

const DLGPROC kPageProcedures[kPageCount] = {page<1>, page<2>, page<3>, page<4>, page<5>, page<6>};

void BuildPageTable(DLGPROC table[kPageTableSize]) {
  const DLGPROC* p = kPageProcedures;
  const DLGPROC rows[kPageTableSize] = {
      nullptr, p[0], p[1],  //
      nullptr, p[1], p[2],  //
      nullptr, p[2], p[3],  //
      p[2],    p[3], p[4],  //
      p[3],    p[4], p[5],  //
      nullptr, p[5], nullptr,
  };
  for (int i = 0; i < kPageTableSize; ++i) table[i] = rows[i];
}

void CenterOnScreen(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // A window 400 wide on a screen of 1024 gets x = (1024 - 400) / 2 = 312; one larger than the
  // screen gets a negative position.
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

WORD RunWizardPages(INKWIZSTATE* state) {
  if (!LoadWizardResources(state)) {
    // A load can fail with the text library already in the state, so it is released here too.
    UnloadWizardResources(state);
    return kResourcesMissing;
  }
  char title[80] = "";
  LoadStringA(state->text_library, kTitleString, title, sizeof title);
  // Points into this function's stack, so it is cleared again before returning.
  state->title = title;
  // Entry 1 is the self column of page 1.
  state->current_page = state->page_table[1];
  state->saved_x = -1;
  WORD result = kCancelled;
  for (;;) {
    for (auto& frame : state->frame_table) frame = nullptr;
    state->frame_count = 0;
    INT_PTR ended = DialogBoxParamA(state->text_library, MAKEINTRESOURCEA(kPageTemplate), state->owner,
                                    state->current_page, reinterpret_cast<LPARAM>(state));
    if (ended == -1) {  // the page cannot be shown: showing it again would fail again
      result = kResourcesMissing;
      break;
    }
    // DialogBoxParamA itself gives 0 for an invalid owner window; result is still kCancelled at
    // this point.
    if (ended == 2 || ended == 0) break;
    if (ended == 1) {
      result = kFinished;
      break;
    }
  }
  state->title = nullptr;
  state->text_control = nullptr;
  state->current_page_window = nullptr;
  UnloadWizardResources(state);
  return result;
}

}  // namespace inkwizard
