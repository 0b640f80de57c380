// Calls on the controls of a dialog by id.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/last_error.h"
#include "platform/mul_div.h"
#include "platform/ui/internal/dialog_state.h"
#include "platform/ui/user.h"

namespace {

// Shared lookup for the calls below. On a missing control it sets the last error itself, so a
// caller only has to return its own failure value.
HWND item_or_fail(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return control;
}

}  // namespace

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = item_or_fail(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // Emptied before the lookup, so a missing control leaves an empty string instead of whatever the
  // buffer held.
  if (buffer && size > 0) buffer[0] = 0;
  HWND control = item_or_fail(dialog, id);
  return control ? static_cast<UINT>(GetWindowTextA(control, buffer, size)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  // The same 32 bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
  // not.
  std::string text = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

// A return of 0 can be a real value or a failure; translated tells them apart. It is cleared first
// and set only once every check has passed, so the early returns need not touch it.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  if (translated) *translated = FALSE;
  HWND control = item_or_fail(dialog, id);
  if (!control) return 0;
  int length = GetWindowTextLengthA(control);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(control, text.data(), length + 1);
  // Cuts the padding at the first NUL; leftover NULs would fail the end-of-text check further
  // down.
  text.resize(std::char_traits<char>::length(text.c_str()));
  // Leading blanks, an optional minus for signed numbers, digits, trailing blanks: nothing else.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (is_signed && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::size_t digits_start = i;
  unsigned long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so a
    // long run of digits cannot wrap the 64-bit total.
    if (value > 0xFFFFFFFFull) return 0;
    ++i;
  }
  // No digit was read: empty text, only blanks, or a lone "-".
  if (i == digits_start) return 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return 0;
  // The signed range is lopsided: "-2147483648" passes, "2147483648" does not.
  if (is_signed && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  // Negated in 64 bits, where 2147483648 has a negative; "-1" returns 0xFFFFFFFF.
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = item_or_fail(dialog, id);
  if (!control) return FALSE;
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = item_or_fail(dialog, id);
  return control ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

// The range includes last, and gaps in the ids are skipped. It fails only if no id in the range
// has a control; a check outside the range clears the whole group.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  bool found = false;
  for (int id = first; id <= last; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) continue;
    found = true;
    SendMessageA(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (!found) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return found ? TRUE : FALSE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = item_or_fail(dialog, id);
  return control ? SendMessageA(control, message, wparam, lparam) : 0;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  auto state = platform::ui::DialogStateOf(dialog);
  if (!state) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (!rect) return platform::Fail(ERROR_INVALID_PARAMETER);
  // Horizontal units are quarters of base_x, vertical ones eighths of base_y. With a base of 8 by
  // 16, 10 units come to 20 pixels either way.
  rect->left = MulDiv(rect->left, state->base_x, 4);
  rect->right = MulDiv(rect->right, state->base_x, 4);
  rect->top = MulDiv(rect->top, state->base_y, 8);
  rect->bottom = MulDiv(rect->bottom, state->base_y, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }
