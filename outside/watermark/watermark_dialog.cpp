// The watermark dialog: a modal dialog owned by the caller's window that
// lists the entries and edits the chosen entry number, its position and size;
// the position and size fields follow the entry number as it is typed, a
// chosen text entry gets a picture of its text, and a freely placed entry
// whose size or picture changed gets the rectangle of its new box. A preset in
// state/watermark.ini ([Dialog]: Cancel=1, Index=N, Position=P, Size=S)
// answers it the moment it shows; otherwise the scripted user does.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "watermark_library.h"

namespace watermark {

namespace {

constexpr std::size_t kHelpNameBytes = 260;

struct DialogState {
  std::vector<WATERMARKINFO> table;
  int index = -1;
  int shown = -1;  // the entry whose position and size the fields show, -1 none
};

std::optional<int> PresetNumber(const char* key) {
  auto value = platform::ReadProfileValue(platform::StateFolder() / "watermark.ini", "Dialog", key);
  if (!value || value->empty()) return std::nullopt;
  try {
    return std::stoi(*value);
  } catch (...) {
    return std::nullopt;
  }
}

std::string Hex(const void* handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

// The resource module by its file name: a module handle is an address, which
// says nothing to a reader and differs from run to run.
std::string ModuleName(HMODULE module) {
  if (module == nullptr) return "NULL";
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(module, path, sizeof path) == 0) return "(unknown module)";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

void LogCall(HWND owner, HMODULE resources, int count, int index, DWORD header_value, int width, int height,
             const int (&fixed)[5], const BYTE* help) {
  std::string line = "WatermarkDialog owner=" + Hex(owner) + " resources=" + ModuleName(resources) +
                     " count=" + std::to_string(count) + " index=" + std::to_string(index) +
                     " header=" + std::to_string(header_value & 0xFFFF) + " size=" + std::to_string(width) + "x" +
                     std::to_string(height) + " fixed=";
  for (int i = 0; i < 5; ++i) line += (i ? "," : "") + std::to_string(fixed[i]);
  if (help == nullptr) {
    line += " help=NULL";
  } else {
    WORD flags = 0;
    std::memcpy(&flags, help + kHelpNameBytes, sizeof flags);
    line += " help=\"" + std::string(reinterpret_cast<const char*>(help), strnlen(reinterpret_cast<const char*>(help), kHelpNameBytes)) +
            "\" flags=" + std::to_string(flags);
  }
  std::ofstream(platform::StateFolder() / "watermark-calls.log", std::ios::app) << line << "\n";
}

bool InTable(const DialogState& state, int index) {
  return index >= 0 && index < static_cast<int>(state.table.size());
}

// The entry number field as a signed 16-bit index, when it holds one.
std::optional<int> EntryNumber(HWND dialog) {
  BOOL ok = FALSE;
  const int number = static_cast<int>(GetDlgItemInt(dialog, kEntryEdit, &ok, TRUE));
  if (!ok || number < -32768 || number > 32767) return std::nullopt;
  return number;
}

// Fills the position and size fields from entry `index` (empty for an index
// outside the table).
void ShowEntry(HWND dialog, DialogState& state, int index) {
  state.shown = InTable(state, index) ? index : -1;
  if (state.shown < 0) {
    SetDlgItemTextA(dialog, kPositionEdit, "");
    SetDlgItemTextA(dialog, kSizeEdit, "");
    return;
  }
  const WATERMARKINFO& entry = state.table[static_cast<std::size_t>(index)];
  SetDlgItemInt(dialog, kPositionEdit, entry.position, FALSE);
  SetDlgItemInt(dialog, kSizeEdit, entry.size_percent, FALSE);
}

// Takes the controls' values into the state: the selection, and the chosen
// entry's position and size where they hold numbers. The fields are only
// taken for the entry they show, never onto another one.
void ReadControls(HWND dialog, DialogState& state) {
  if (auto chosen = EntryNumber(dialog)) state.index = *chosen;
  if (!InTable(state, state.index) || state.index != state.shown) return;
  WATERMARKINFO& entry = state.table[static_cast<std::size_t>(state.index)];
  BOOL ok = FALSE;
  const UINT position = GetDlgItemInt(dialog, kPositionEdit, &ok, FALSE);
  if (ok && position <= 0xFFFF) entry.position = static_cast<WORD>(position);
  const UINT size = GetDlgItemInt(dialog, kSizeEdit, &ok, FALSE);
  if (ok && size >= 1 && size <= 100) entry.size_percent = static_cast<WORD>(size);
}

// A chosen text entry is shown by a picture of its text, made now.
void MakeChosenTextPicture(DialogState& state) {
  if (!InTable(state, state.index)) return;
  WATERMARKINFO& entry = state.table[static_cast<std::size_t>(state.index)];
  if (entry.kind == 0) CreateTextWatermarkBitmap(entry, entry.picture_path);
}

void ApplyPreset(HWND dialog) {
  if (PresetNumber("Cancel").value_or(0) != 0) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  if (auto index = PresetNumber("Index")) SetDlgItemInt(dialog, kEntryEdit, static_cast<UINT>(*index), TRUE);
  if (auto position = PresetNumber("Position")) SetDlgItemInt(dialog, kPositionEdit, static_cast<UINT>(*position), FALSE);
  if (auto size = PresetNumber("Size")) SetDlgItemInt(dialog, kSizeEdit, static_cast<UINT>(*size), FALSE);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<DialogState*>(lparam);
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      std::string list;
      for (std::size_t i = 0; i < state->table.size(); ++i) {
        const WATERMARKINFO& entry = state->table[i];
        list += std::to_string(i) + ": " +
                (entry.kind == 0 ? EntryText(entry) : std::string(entry.picture_path, strnlen(entry.picture_path, 260))) +
                "\r\n";
      }
      SetDlgItemTextA(dialog, kEntryList, list.c_str());
      SetDlgItemInt(dialog, kEntryEdit, static_cast<UINT>(state->index), TRUE);
      ShowEntry(dialog, *state, state->index);
      if (std::ifstream(platform::StateFolder() / "watermark.ini")) ApplyPreset(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (state == nullptr) return FALSE;
      if (LOWORD(wparam) == kEntryEdit && HIWORD(wparam) == EN_CHANGE) {
        // A field that holds no number yet (being retyped) leaves the others.
        if (auto number = EntryNumber(dialog); number && *number != state->shown) ShowEntry(dialog, *state, *number);
        return TRUE;
      }
      if (LOWORD(wparam) == IDOK) {
        ReadControls(dialog, *state);
        MakeChosenTextPicture(*state);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string EntryText(const WATERMARKINFO& entry) {
  const char* text = reinterpret_cast<const char*>(&entry) + kTextOffset;
  return std::string(text, strnlen(text, kTextBytes));
}

}  // namespace watermark

extern "C" HGLOBAL WatermarkDialog(HWND owner, HMODULE resources, WATERMARKINFO* table, int* count, DWORD* index,
                                   DWORD header_value, int width, int height, int a, int b, int c, int d, int e,
                                   void* help) {
  using namespace watermark;
  const int given = count != nullptr && table != nullptr && *count > 0 ? *count : 0;
  const int selected = index != nullptr ? static_cast<SHORT>(*index & 0xFFFF) : -1;
  const int fixed[5] = {a, b, c, d, e};
  LogCall(owner, resources, count != nullptr ? *count : 0, selected, header_value, width, height, fixed,
          static_cast<const BYTE*>(help));
  DialogState state;
  state.table.assign(table, table + given);
  state.index = selected;
  const INT_PTR answer = DialogBoxParamA(ThisModule(), MAKEINTRESOURCEA(kDialogTemplate), owner, DialogProcedure,
                                         reinterpret_cast<LPARAM>(&state));
  if (answer != IDOK) return nullptr;
  // A freely placed entry whose size or picture changed keeps its top-left
  // corner, its rectangle the new box.
  if (state.index >= 0 && state.index < given) {
    WATERMARKINFO& chosen = state.table[static_cast<std::size_t>(state.index)];
    const WATERMARKINFO& before = table[state.index];
    if (chosen.size_percent != before.size_percent ||
        std::strncmp(chosen.picture_path, before.picture_path, sizeof chosen.picture_path) != 0)
      RefitFreePlacement(chosen, width, height);
  }
  const std::size_t bytes = std::max<std::size_t>(state.table.size(), 1) * sizeof(WATERMARKINFO);
  HGLOBAL block = GlobalAlloc(GPTR, bytes);
  if (block == nullptr) return nullptr;
  if (!state.table.empty()) std::memcpy(block, state.table.data(), state.table.size() * sizeof(WATERMARKINFO));
  if (count != nullptr) *count = static_cast<int>(state.table.size());
  if (index != nullptr) *index = (*index & 0xFFFF0000u) | static_cast<WORD>(static_cast<SHORT>(state.index));
  return block;
}
