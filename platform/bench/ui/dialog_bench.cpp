// Dialog costs, each beside a baseline measured in the same run:
//   a 30-control dialog from a template, created, initialised and destroyed
//   (target 1 ms)  vs  the same 31 windows made by CreateWindowEx and destroyed
//   ui_bench --benchmark_filter=Dialog
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/user.h"

namespace {

// Gives the dialog manager no special key handling and leaves the rest to the default procedure.
LRESULT CALLBACK plain_control(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_GETDLGCODE) return 0;
  return DefWindowProcA(w, m, wp, lp);
}

// Stand-ins for the control classes when none are registered.
void register_controls() {
  // Names that are already registered are skipped, so existing controls are the ones measured, and
  // a repeated call adds nothing.
  for (const char* name : {"Button", "Static", "Edit"}) {
    WNDCLASSA info;
    if (GetClassInfoA(nullptr, name, &info)) continue;
    WNDCLASSA wc{0, plain_control, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, name};
    RegisterClassA(&wc);
  }
}

// Low byte first, as a dialog template stores its words: 0x1234 becomes 34 12. Bits above the
// sixteenth are dropped, so a DWORD needs two calls.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Widens each character to a 16-bit unit. The cast to unsigned char keeps a character from 0x80 up
// from being sign-extended into the high byte. Empty text still writes its terminator.
void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
  for (char c : text) put16(out, static_cast<unsigned char>(c));
  put16(out, 0);
}

struct Control {
  WORD atom;
  DWORD style;
  int x, y, cx, cy;
  std::string text;
};

// Ten rows of a label, an edit and a check box.
std::vector<Control> thirty_controls() {
  std::vector<Control> controls;
  for (int row = 0; row < 10; ++row) {
    // The last row starts at 7 + 9 * 16 = 151 and its tallest control ends at 163, inside the
    // dialog's height of 170 units.
    int y = 7 + row * 16;
    controls.push_back({0x82, 0, 7, y, 60, 8, "Label " + std::to_string(row)});
    controls.push_back({0x81, WS_TABSTOP | WS_BORDER, 70, y, 80, 12, ""});
    controls.push_back({0x80, WS_TABSTOP | 0x3, 160, y, 60, 12, "Option " + std::to_string(row)});
  }
  return controls;
}

// Lays out a DLGTEMPLATE, its variable-length tail and then the items, all as 16-bit words. The
// order and the padding are the format itself, so a word added or left out shifts everything after
// it.
std::vector<std::uint8_t> template_bytes(const std::vector<Control>& controls) {
  std::vector<std::uint8_t> out;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  put16(out, style & 0xFFFF);
  put16(out, style >> 16);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(controls.size()));
  for (int v : {0, 0, 230, 170}) put16(out, static_cast<unsigned>(v));
  // Two zero words: no menu, and the default dialog class.
  put16(out, 0);
  put16(out, 0);
  put_text(out, "Thirty");
  // The point size and face name belong here only because the style has DS_SETFONT. Without that
  // flag a parser would take them for the first item.
  put16(out, 8);
  put_text(out, "MS Sans Serif");
  int id = 1000;
  // Each item must start on a 4-byte boundary, and the texts before it vary in length.
  for (const auto& c : controls) {
    while (out.size() % 4) out.push_back(0);
    DWORD item_style = c.style | WS_CHILD | WS_VISIBLE;
    put16(out, item_style & 0xFFFF);
    put16(out, item_style >> 16);
    put16(out, 0);
    put16(out, 0);
    for (int v : {c.x, c.y, c.cx, c.cy}) put16(out, static_cast<unsigned>(v));
    // Ids follow the order of the controls, so the first row gets 1000, 1001 and 1002. The
    // initialisation relies on these numbers.
    put16(out, static_cast<unsigned>(id++));
    // 0xFFFF says that the next word is a class atom and not the start of a class name.
    put16(out, 0xFFFF);
    put16(out, c.atom);
    put_text(out, c.text);
    // No creation data follows the item.
    put16(out, 0);
  }
  return out;
}

INT_PTR CALLBACK initialising_procedure(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  SetDlgItemTextA(dialog, 1001, "42");
  CheckDlgButton(dialog, 1002, BST_CHECKED);
  return TRUE;
}

void BM_DialogThirtyControlsFromTemplate(benchmark::State& state) {
  register_controls();
  auto bytes = template_bytes(thirty_controls());
  for (auto _ : state) {
    HWND dialog = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr,
                                             initialising_procedure, 0);
    if (!dialog) {
      state.SkipWithError("the dialog was not made");
      return;
    }
    DestroyWindow(dialog);
  }
}
BENCHMARK(BM_DialogThirtyControlsFromTemplate);

// The same windows made directly, with the same text and the same first-item
// initialisation, in pixels already.
void BM_DialogBaselineSameWindowsByCreateWindowEx(benchmark::State& state) {
  register_controls();
  auto controls = thirty_controls();
  for (auto _ : state) {
    // The dialog's 230 x 170 units come to 345 x 276 pixels, which leaves 6 and 25 pixels for the
    // frame and caption.
    HWND parent = CreateWindowExA(WS_EX_DLGMODALFRAME, "Static", "Thirty", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                                  351, 301, nullptr, nullptr, nullptr, nullptr);
    int id = 1000;
    for (const auto& c : controls) {
      const char* name = c.atom == 0x80 ? "Button" : c.atom == 0x81 ? "Edit" : "Static";
      // Scales units to pixels for a 6 x 13 font, multiplying first so that only the result is
      // cut. The second row's edit at 70, 23 sized 80 x 12 lands at 105, 37 sized 120 x 19.
      CreateWindowExA(WS_EX_NOPARENTNOTIFY, name, c.text.c_str(), c.style | WS_CHILD | WS_VISIBLE, c.x * 3 / 2,
                      c.y * 13 / 8, c.cx * 3 / 2, c.cy * 13 / 8, parent,
                      reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id++)), nullptr, nullptr);
    }
    SetWindowTextA(GetDlgItem(parent, 1001), "42");
    DestroyWindow(parent);
  }
}
BENCHMARK(BM_DialogBaselineSameWindowsByCreateWindowEx);

}  // namespace
