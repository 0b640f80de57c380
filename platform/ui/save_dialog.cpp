// The save dialog: a "#32770" window with the file name that the responder
// or the UI script answers with a Windows path, or cancels.
#include <algorithm>
#include <cstring>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "platform/threads.h"
#include "platform/ui/internal/dialog_state.h"
#include "platform/ui/user.h"

namespace platform::ui {
namespace {

constexpr int kFileNameEdit = 1152;
// Asks the save dialog to offer itself again after a declined overwrite.
constexpr UINT kOfferAgain = WM_USER + 0x100;
// A responder that keeps naming files it will not overwrite is stopped after this many offers.
constexpr int kMaximumOffers = 16;

thread_local DWORD t_save_error = 0;

struct SaveRun {
  OPENFILENAMEA* request;
  std::string caption;
  std::string chosen;
  ModalEvent* event = nullptr;
  int offers = 1;
};

DialogTemplate save_template(const std::string& caption, const std::string& proposed, bool with_controls) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.point_size = 8;
  t.face = "MS Sans Serif";
  t.title = caption;
  t.cx = 240;
  t.cy = 50;
  if (!with_controls) return t;
  auto item = [&](const char* class_name, int id, DWORD style, short x, short y, short cx, short cy, std::string text) {
    DialogItem i;
    i.class_name = class_name;
    i.id = id;
    i.style = WS_VISIBLE | style;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.title.text = std::move(text);
    t.items.push_back(std::move(i));
  };
  item("Static", -1, 0, 7, 9, 50, 8, "File &name:");
  item("Edit", kFileNameEdit, WS_TABSTOP | WS_BORDER | 0x0080 /* ES_AUTOHSCROLL */, 60, 7, 173, 12, proposed);
  item("Button", IDOK, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 129, 29, 50, 14, "&Save");
  item("Button", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 183, 29, 50, 14, "Cancel");
  return t;
}

bool exists(const std::string& windows_path) { return GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The path with the default extension when its name has none.
std::string with_extension(std::string path, const char* extension) {
  std::size_t name = path.find_last_of("\\/");
  name = name == std::string::npos ? 0 : name + 1;
  if (extension && *extension && path.find('.', name) == std::string::npos) path += std::string(".") + extension;
  return path;
}

// Takes a path the responder gave; false keeps the dialog open.
void take_path(HWND dialog, SaveRun& run, const std::string& given) {
  std::string path = with_extension(given, run.request->lpstrDefExt);
  if ((run.request->Flags & OFN_OVERWRITEPROMPT) && exists(path)) {
    std::string question = path + " already exists.\nDo you want to replace it?";
    if (MessageBoxA(dialog, question.c_str(), run.caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
      run.event->Reopen();
      PostMessageA(dialog, kOfferAgain, 0, 0);
      return;
    }
  }
  run.chosen = path;
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK save_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* run = reinterpret_cast<SaveRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      return TRUE;
    case WM_COMMAND:
      if (!run) return FALSE;
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      } else if (LOWORD(wparam) == IDOK) {
        char name[1024];
        GetDlgItemTextA(dialog, kFileNameEdit, name, sizeof name);
        if (*name) take_path(dialog, *run, name);
      }
      return TRUE;
    case kOfferAgain:
      if (!run || !run->event) return TRUE;
      if (++run->offers > kMaximumOffers || !OfferModalEvent(*run->event)) EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// Copies the chosen path into the caller's record; false when it does not fit.
bool fill_request(OPENFILENAMEA& request, const std::string& path) {
  if (path.size() + 1 > request.nMaxFile) {
    t_save_error = FNERR_BUFFERTOOSMALL;
    // The first two bytes tell the size needed, as callers of this error expect.
    if (request.nMaxFile >= 2) {
      WORD needed = static_cast<WORD>(std::min<std::size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(request.lpstrFile, &needed, sizeof needed);
    }
    return false;
  }
  std::memcpy(request.lpstrFile, path.c_str(), path.size() + 1);
  std::size_t name = path.find_last_of("\\/");
  name = name == std::string::npos ? 0 : name + 1;
  std::size_t dot = path.find('.', name);
  request.nFileOffset = static_cast<WORD>(name);
  request.nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : dot + 1);
  if (request.lpstrFileTitle && request.nMaxFileTitle > 0) {
    std::size_t count = std::min<std::size_t>(path.size() - name, request.nMaxFileTitle - 1);
    std::memcpy(request.lpstrFileTitle, path.data() + name, count);
    request.lpstrFileTitle[count] = 0;
  }
  return true;
}

}  // namespace
}  // namespace platform::ui

using namespace platform::ui;

DWORD CommDlgExtendedError() { return t_save_error; }

BOOL GetSaveFileNameA(LPOPENFILENAMEA request) {
  t_save_error = 0;
  if (!request || request->lStructSize != sizeof(OPENFILENAMEA)) {
    t_save_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!request->lpstrFile || request->nMaxFile == 0) {
    t_save_error = FNERR_INVALIDFILENAME;
    return FALSE;
  }
  request->lpstrFile[request->nMaxFile - 1] = 0;  // a proposed name without its NUL is cut
  SaveRun run{request, request->lpstrTitle ? request->lpstrTitle : "Save As", {}, nullptr, 1};
  HWND owner = request->hwndOwner && IsWindow(request->hwndOwner) ? request->hwndOwner : nullptr;
  HWND dialog = nullptr;
  for (bool with_controls : {true, false}) {
    dialog = CreateDialogFromTemplate(request->hInstance, save_template(run.caption, request->lpstrFile, with_controls),
                                      owner, save_procedure, reinterpret_cast<LPARAM>(&run), 0, true);
    if (dialog) break;
  }
  if (!dialog) return FALSE;
  ModalEvent event;
  event.kind = ModalKind::save_dialog;
  event.text = request->lpstrFile;
  run.event = &event;
  event.finish = [dialog, &run](INT_PTR result, const std::string* path) {
    if (path) take_path(dialog, run, *path);
    else EndDialog(dialog, result == IDOK ? IDCANCEL : result);
  };
  // With nobody to answer, the dialog is cancelled.
  INT_PTR result = RunModalDialog(dialog, owner, event, [](ModalEvent& unanswered) { unanswered.Answer(IDCANCEL); });
  if (result != IDOK || run.chosen.empty()) return FALSE;
  return fill_request(*request, run.chosen) ? TRUE : FALSE;
}
