/*
 * Holds the module's one application object, which empties the common driver key on
 * initialisation.
 */
#include "hub/hub_app.h"

#include "status/common/profile.h"

namespace vigilhub {

namespace {
CVigilHubApp the_app;
}  // namespace

BOOL CVigilHubApp::InitInstance() {
  status::ClearCommonKey();
  return TRUE;
}

CVigilHubApp& VigilHubApp() { return the_app; }

}  // namespace vigilhub
