#include "common/portlibrary/kl_api_loader.h"

namespace {

template <class Proc>
bool Resolve(HMODULE module, const char* name, Proc& entry) {
  entry = platform::EntryAs<Proc>(GetProcAddress(module, name));
  return entry != nullptr;
}

}  // namespace

CKLApiLoader::CKLApiLoader() {
  m_module = LoadLibraryA("KLAPI.DLL");
  if (!m_module) return;
  // The first missing entry stops the binding before KLInitialize is called.
  if (!Resolve(m_module, "KLInitialize", m_KLInitialize) || !Resolve(m_module, "KLRelease", m_KLRelease) ||
      !Resolve(m_module, "KLGetDeviceID", m_KLGetDeviceID) ||
      !Resolve(m_module, "KLGetAvailableChannel", m_KLGetAvailableChannel) ||
      !Resolve(m_module, "KLOpenChannel", m_KLOpenChannel) || !Resolve(m_module, "KLCloseChannel", m_KLCloseChannel) ||
      !Resolve(m_module, "KLSetOption", m_KLSetOption) || !Resolve(m_module, "KLReceiveCancel", m_KLReceiveCancel) ||
      !Resolve(m_module, "KLGetStatus", m_KLGetStatus) || !Resolve(m_module, "KLReceive", m_KLReceive))
    return;
  m_initResult = m_KLInitialize();
  m_ready = m_initResult == 0 ? 1 : 0;
}

CKLApiLoader::~CKLApiLoader() {
  // A positive KLInitialize result is released too; a negative one is not.
  if (m_initResult >= 0 && m_KLRelease && m_KLRelease() > 0) m_initResult = 0;
  if (m_module) FreeLibrary(m_module);
}
