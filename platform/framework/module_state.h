// What the framework keeps per module: each program and library links its own
// copy of the framework (hidden symbols), so each has its own application
// object, instance and resource module, run-time class list and window map.
// Per-thread state (the thread object, the window being created) lives in
// thread-local slots of the platform, one set per module.
#pragma once

#include "platform/ui/ui_types.h"

struct CRuntimeClass;
class CWinApp;
class CWinThread;
class CWnd;

namespace framework {

// This module's instance handle: set by the program entry or the library's
// attach; until then the program's.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

CRuntimeClass* ModuleClassList();
void RegisterModuleClass(CRuntimeClass* runtime_class);

CWinApp* ModuleApplication();
void SetModuleApplication(CWinApp* app);

// The thread object of the calling thread in this module (the application
// for the thread that runs it), or NULL.
CWinThread* CurrentThreadObject();
void SetCurrentThreadObject(CWinThread* thread);

// The framework window whose creation this thread started: the window
// procedure attaches it to the first handle it sees.
CWnd* PendingCreation();
void SetPendingCreation(CWnd* window);

// The message the calling thread's framework window procedure is handling
// (for CWnd::Default), or NULL.
const MSG* CurrentMessage();
void SetCurrentMessage(const MSG* message);

HINSTANCE ModuleResource();
void SetModuleResource(HINSTANCE resource);

}  // namespace framework

// The framework's usual names for the module's state.
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
CWinThread* AfxGetThread();
HINSTANCE AfxGetInstanceHandle();
// The module dialogs, strings, menus, icons and toolbars come from.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resource);
