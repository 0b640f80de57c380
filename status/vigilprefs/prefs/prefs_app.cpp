/*
 * Holds the module's one application object and gives callers a reference to it.
 */
#include "prefs/prefs_app.h"

namespace vigilprefs {

namespace {
CVigilPrefsApp the_app;
}  // namespace

CVigilPrefsApp& VigilPrefsApp() { return the_app; }

}  // namespace vigilprefs
