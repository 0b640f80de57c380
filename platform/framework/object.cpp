/*
 * Implements run-time class checks and creation by name over linked CRuntimeClass records. Kinship
 * follows the base-class functions from record to record, while lookup by name walks the module's
 * separate list of registered classes.
 */
#include "platform/framework/object.h"

#include <cstring>

#include "platform/framework/module_state.h"

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* runtime_class) const {
  return GetRuntimeClass()->IsDerivedFrom(runtime_class);
}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Compares record addresses, not names. A class counts as derived from itself, and a NULL base
// gives FALSE because the walk ends before comparing it.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr) {
    if (c == base) return TRUE;
  }
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR class_name) {
  if (class_name == nullptr) return nullptr;
  for (CRuntimeClass* c = framework::ModuleClassList(); c != nullptr; c = c->m_pNextClass) {
    if (std::strcmp(c->m_lpszClassName, class_name) == 0) return c;
  }
  return nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCSTR class_name) {
  CRuntimeClass* c = FromName(class_name);
  return c ? c->CreateObject() : nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* new_class) { framework::RegisterModuleClass(new_class); }
