// The show program's application object; the framework's entry runs it.
#include "vigilshow_app.h"

vigilshow::CVigilShowApp theApp;
