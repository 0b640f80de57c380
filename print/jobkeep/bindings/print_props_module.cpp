/*
 * Finds the print-properties library through the printer's string catalogue and forwards calls to
 * it. The constructor does the lookup and the load once; afterwards each wrapper fetches its entry
 * by list position, casts it to the function type written there and calls it. A failed lookup or
 * load leaves library_ empty for the life of the object, and the wrappers then answer null or 0.
 */
#include "bindings/print_props_module.h"

#include "bindings/string_catalog_module.h"

namespace jobkeep {

namespace {

// Positions in the constructor's list, not ordinals: kPropsCopy is 1 and picks ordinal 208,
// kPropsRelease is 2 and picks 201. The two lists must change together.
enum PropsEntry : std::size_t { kPropsCreate, kPropsCopy, kPropsRelease, kPropsIsSame, kPropsGetDevMode, kPropsGetOption, kPropsSetOption, kPropsGetPaper };

}  // namespace

CPrintPropsModule::CPrintPropsModule(const char* printer_name) {
  CStringCatalogModule catalogue(printer_name, nullptr);
  // name points to the catalogue's own string, so Load has to run while catalogue is alive, before
  // the constructor returns.
  if (const char* name = LibraryNameOf(catalogue, kCataloguePrintPropsLibrary)) {
    library_.Load(name, {{200, true}, {208, true}, {201, true}, {202, true}, {203, true}, {204, true}, {205, true},
                         {206, true}});
  }
}

HGLOBAL CPrintPropsModule::CreatePrintProperties(LPCSTR path) {
  auto entry = library_.Entry<HGLOBAL (*)(LPCSTR)>(kPropsCreate);
  return entry ? entry(path) : nullptr;
}

HGLOBAL CPrintPropsModule::CopyPrintProperties(HGLOBAL handle) {
  auto entry = library_.Entry<HGLOBAL (*)(HGLOBAL)>(kPropsCopy);
  return entry ? entry(handle) : nullptr;
}

BOOL CPrintPropsModule::ReleasePrintProperties(HGLOBAL handle) {
  auto entry = library_.Entry<BOOL (*)(HGLOBAL)>(kPropsRelease);
  return entry ? entry(handle) : 0;
}

BOOL CPrintPropsModule::IsSameProperty(HGLOBAL a, HGLOBAL b, int mode) {
  auto entry = library_.Entry<BOOL (*)(HGLOBAL, HGLOBAL, int)>(kPropsIsSame);
  return entry ? entry(a, b, mode) : 0;
}

int CPrintPropsModule::Get_DevModeProperty(HGLOBAL handle, LPVOID devmode) {
  auto entry = library_.Entry<int (*)(HGLOBAL, LPVOID)>(kPropsGetDevMode);
  return entry ? entry(handle, devmode) : 0;
}

int CPrintPropsModule::Get_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID out, int size) {
  auto entry = library_.Entry<int (*)(HGLOBAL, int, int, LPVOID, int)>(kPropsGetOption);
  return entry ? entry(handle, id, variant, out, size) : 0;
}

int CPrintPropsModule::Set_ReplayOption(HGLOBAL handle, int id, int variant, LPVOID in, int size) {
  auto entry = library_.Entry<int (*)(HGLOBAL, int, int, LPVOID, int)>(kPropsSetOption);
  return entry ? entry(handle, id, variant, in, size) : 0;
}

int CPrintPropsModule::Get_PaperString(HGLOBAL handle, int kind, LPSTR out, int size) {
  auto entry = library_.Entry<int (*)(HGLOBAL, int, LPSTR, int)>(kPropsGetPaper);
  return entry ? entry(handle, kind, out, size) : 0;
}

}  // namespace jobkeep
