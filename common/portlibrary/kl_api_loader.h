// CKLApiLoader: the binding to the bidirectional port library "KLAPI.DLL". It
// loads the library, resolves its ten entries by name and initialises it;
// the holder calls the entries directly. Initialisations are counted by the
// library, so several bindings may live in one process at once.
#pragma once

#include "common/portlibrary/port_library.h"
#include "platform/framework/object.h"
#include "platform/modules.h"

class CKLApiLoader : public CObject {
 public:
  CKLApiLoader();
  ~CKLApiLoader() override;
  CKLApiLoader(const CKLApiLoader&) = delete;
  CKLApiLoader& operator=(const CKLApiLoader&) = delete;

  // 1 when KLInitialize returned 0, else 0.
  int IsReady() const { return m_ready; }

  int m_ready = 0;
  HMODULE m_module = nullptr;
  int m_initResult = -1;  // -1 before KLInitialize was called
  KLInitializeProc m_KLInitialize = nullptr;
  KLReleaseProc m_KLRelease = nullptr;
  KLGetDeviceIDProc m_KLGetDeviceID = nullptr;
  KLGetAvailableChannelProc m_KLGetAvailableChannel = nullptr;
  KLOpenChannelProc m_KLOpenChannel = nullptr;
  KLCloseChannelProc m_KLCloseChannel = nullptr;
  KLSetOptionProc m_KLSetOption = nullptr;
  KLReceiveCancelProc m_KLReceiveCancel = nullptr;
  KLGetStatusProc m_KLGetStatus = nullptr;
  KLReceiveProc m_KLReceive = nullptr;
};
