// The control program's application object; the framework's entry runs it.
#include "vigilctl_app.h"

vigilctl::CVigilCtlApp theApp;
