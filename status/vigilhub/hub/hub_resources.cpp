/*
 * Makes the model's language library the current resource module for as long as the object lives
 * and puts the former one back on destruction. Either failure shows a box and leaves library_
 * null, which the destructor reads as nothing to undo.
 */
#include "hub/hub_resources.h"

#include <string>

#include "platform/framework/module_state.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"

namespace vigilhub {

HubResources::HubResources(const char* model) {
  // Each request names its own model: the driver key follows it.
  status::ClearCommonKey();
  status::SetCommonKey(nullptr, model != nullptr ? model : "");
  const std::string path = status::GetResDllPathFromIni(nullptr, model != nullptr ? model : "");
  if (path.empty()) {
    MessageBoxA(nullptr, kNoLibraryText, kHubCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  library_ = LoadLibraryA(path.c_str());
  if (library_ == nullptr) {
    MessageBoxA(nullptr, kLibraryFailedText, kHubCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  previous_ = AfxGetResourceHandle();
  AfxSetResourceHandle(library_);
}

HubResources::~HubResources() {
  if (library_ == nullptr) return;
  // Restored before the free, so the current resource handle does not name an unloaded module.
  AfxSetResourceHandle(previous_);
  FreeLibrary(library_);
}

}  // namespace vigilhub
