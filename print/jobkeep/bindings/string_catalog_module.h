// CStringCatalogModule: the printer's string catalogue through textcat,
// built for one lookup and destroyed right after it.
#pragma once

#include "bindings/ordinal_library.h"

namespace jobkeep {

// Catalogue string ids the program looks up.
enum CatalogueString : int {
  kCatalogueHelpFile = 3,
  kCatalogueMailboxLibrary = 18,
  kCataloguePrintPropsLibrary = 19,
  kCatalogueLanguageLibrary = 20,
  kCataloguePreviewLibrary = 24,
};

class CStringCatalogModule {
 public:
  CStringCatalogModule(const char* printer_name, const char* driver_name);
  ~CStringCatalogModule();
  CStringCatalogModule(const CStringCatalogModule&) = delete;
  CStringCatalogModule& operator=(const CStringCatalogModule&) = delete;

  // The catalogue's string, or NULL without a catalogue; it lives as long as the binding.
  const char* GetString(int id);
  bool loaded() const { return library_.loaded(); }

 private:
  OrdinalLibrary library_;
  void* catalogue_ = nullptr;
};

// A catalogue string that names a library, or NULL when it is absent or not a plain library name.
const char* LibraryNameOf(CStringCatalogModule& catalogue, int id);

}  // namespace jobkeep
