// The task-bar icon program's application object; the framework's entry runs it.
#include "tray_vigil_app.h"

trayvigil::CTrayVigilApp theApp;
