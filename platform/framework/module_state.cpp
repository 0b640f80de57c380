/*
 * Holds the module-wide state in plain globals and the per-thread state in three platform
 * thread-local slots. Getters supply the fallbacks: the resource module falls back to the
 * instance, the instance to the program's own handle, and the thread object to the application.
 * The Afx functions at the end only forward to these accessors. The class list is filled through
 * RegisterModuleClass during static initialisation and read when a class is looked up by name.
 */
#include "platform/framework/module_state.h"

#include <mutex>

#include "platform/framework/app.h"
#include "platform/modules.h"
#include "platform/thread_storage.h"

namespace framework {
namespace {

// Constant-initialised so that run-time classes can register during static
// initialisation, before any other object of the module is built.
CRuntimeClass* module_classes = nullptr;
HINSTANCE module_instance = nullptr;
HINSTANCE module_resource = nullptr;
CWinApp* module_application = nullptr;

struct ThreadSlots {
  DWORD thread_object = TLS_OUT_OF_INDEXES;
  DWORD pending_creation = TLS_OUT_OF_INDEXES;
  DWORD current_message = TLS_OUT_OF_INDEXES;
  ThreadSlots() {
    thread_object = TlsAlloc();
    pending_creation = TlsAlloc();
    current_message = TlsAlloc();
  }
  // A slot whose allocation failed still holds TLS_OUT_OF_INDEXES and is skipped.
  ~ThreadSlots() {
    if (current_message != TLS_OUT_OF_INDEXES) TlsFree(current_message);
    if (thread_object != TLS_OUT_OF_INDEXES) TlsFree(thread_object);
    if (pending_creation != TLS_OUT_OF_INDEXES) TlsFree(pending_creation);
  }
};

// Built on first use, so the slots exist even when the first caller runs during another source
// file's static initialisation.
ThreadSlots& Slots() {
  static ThreadSlots slots;
  return slots;
}

}  // namespace

HINSTANCE ModuleInstance() { return module_instance ? module_instance : GetModuleHandleA(nullptr); }
void SetModuleInstance(HINSTANCE instance) { module_instance = instance; }

CRuntimeClass* ModuleClassList() { return module_classes; }
// Links the class in at the head, so the newest registration is found first. Register a record
// only once: the head registered again would point to itself and a search of the list would not
// end.
void RegisterModuleClass(CRuntimeClass* runtime_class) {
  runtime_class->m_pNextClass = module_classes;
  module_classes = runtime_class;
}

CWinApp* ModuleApplication() { return module_application; }
void SetModuleApplication(CWinApp* app) { module_application = app; }

// A thread that has set no object of its own gets the application, which is NULL until one is set.
CWinThread* CurrentThreadObject() {
  auto* thread = static_cast<CWinThread*>(TlsGetValue(Slots().thread_object));
  return thread ? thread : module_application;
}
void SetCurrentThreadObject(CWinThread* thread) { TlsSetValue(Slots().thread_object, thread); }

CWnd* PendingCreation() { return static_cast<CWnd*>(TlsGetValue(Slots().pending_creation)); }
void SetPendingCreation(CWnd* window) { TlsSetValue(Slots().pending_creation, window); }

const MSG* CurrentMessage() { return static_cast<const MSG*>(TlsGetValue(Slots().current_message)); }
void SetCurrentMessage(const MSG* message) { TlsSetValue(Slots().current_message, const_cast<MSG*>(message)); }

HINSTANCE ModuleResource() { return module_resource ? module_resource : ModuleInstance(); }
void SetModuleResource(HINSTANCE resource) { module_resource = resource; }

}  // namespace framework

CWinApp* AfxGetApp() { return framework::ModuleApplication(); }
CWinThread* AfxGetThread() { return framework::CurrentThreadObject(); }
CWnd* AfxGetMainWnd() {
  CWinThread* thread = framework::CurrentThreadObject();
  return thread ? thread->GetMainWnd() : nullptr;
}
HINSTANCE AfxGetInstanceHandle() { return framework::ModuleInstance(); }
HINSTANCE AfxGetResourceHandle() { return framework::ModuleResource(); }
void AfxSetResourceHandle(HINSTANCE resource) { framework::SetModuleResource(resource); }
