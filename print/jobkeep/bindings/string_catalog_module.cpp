/*
 * Opens a printer's string catalogue and looks up strings by id. A non-null catalogue_ implies a
 * loaded library, which is why the lookup and the destructor test only the pointer.
 */
#include "bindings/string_catalog_module.h"

namespace jobkeep {

namespace {

using CreateHandle = int (*)(void** handle, LPCSTR printer_name, LPCSTR driver_name);
using GetStringEntry = LPSTR (*)(void* handle, int id);
using DeleteHandle = int (*)(void* handle);

enum CatalogEntry : std::size_t { kCatalogCreate, kCatalogGetString, kCatalogGetPlural, kCatalogDelete };

}  // namespace

CStringCatalogModule::CStringCatalogModule(const char* printer_name, const char* driver_name) {
  if (!library_.Load("textcat.DLL", {{10, true}, {11, true}, {12, false}, {13, true}})) return;
  // The create entry returns 0 for success. Otherwise catalogue_ is cleared, whatever the call
  // stored there, so the destructor deletes nothing.
  if (library_.Entry<CreateHandle>(kCatalogCreate)(&catalogue_, printer_name, driver_name) != 0) {
    catalogue_ = nullptr;
    library_.Unload();
  }
}

CStringCatalogModule::~CStringCatalogModule() {
  // Runs before library_ is destroyed, so the delete entry is still mapped.
  if (catalogue_ != nullptr) library_.Entry<DeleteHandle>(kCatalogDelete)(catalogue_);
}

const char* CStringCatalogModule::GetString(int id) {
  if (catalogue_ == nullptr) return nullptr;
  return library_.Entry<GetStringEntry>(kCatalogGetString)(catalogue_, id);
}

const char* LibraryNameOf(CStringCatalogModule& catalogue, int id) {
  const char* name = catalogue.GetString(id);
  return IsPlainLibraryName(name) ? name : nullptr;
}

}  // namespace jobkeep
