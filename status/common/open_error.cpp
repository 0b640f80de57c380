/*
 * Reports a failed start in a message box and repeats the same text on standard error. The text is
 * settled by how far the look-up gets: no model, no loadable library, or the library's own
 * strings. The standard error line follows each MessageBoxA call, so it appears once the box is
 * dismissed.
 */
#include "open_error.h"

#include <string>

#include "component_paths.h"
#include "owned_module.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "shell_note.h"

namespace status {

void ShowOpenError(const OpenErrorTexts& texts, LPCSTR model, UINT caption_id, UINT text_id, UINT tail_id) {
  constexpr UINT kStyle = MB_ICONWARNING | MB_OK;
  if (model == nullptr || model[0] == '\0') {
    MessageBoxA(nullptr, texts.no_model, kStatusProgramCaption, kStyle);
    TellShellOfBox(texts.program, texts.no_model);
    return;
  }
  const std::string path = GetResDllPathFromIni(nullptr, model);
  // An empty path gives an empty holder, so an unknown library and one that fails to load take the
  // same branch.
  OwnedModule library(path.empty() ? nullptr : LoadLibraryA(path.c_str()));
  if (!library) {
    MessageBoxA(nullptr, texts.with_model, kStatusProgramCaption, kStyle);
    TellShellOfBox(texts.program, texts.with_model);
    return;
  }
  // Strings the library lacks come out empty.
  char caption[260] = {};
  char text[260] = {};
  char tail[260] = {};
  LoadStringA(library.get(), caption_id, caption, sizeof caption);
  LoadStringA(library.get(), text_id, text, sizeof text);
  LoadStringA(library.get(), tail_id, tail, sizeof tail);
  const std::string message = std::string(text) + tail;
  MessageBoxA(nullptr, message.c_str(), caption, kStyle);
  TellShellOfBox(texts.program, message);
}

}  // namespace status
