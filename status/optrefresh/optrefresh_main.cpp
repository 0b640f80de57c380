// The option updater's application object; the framework's entry runs it.
#include "run/opt_refresh_app.h"

optrefresh::COptRefreshApp theApp;
