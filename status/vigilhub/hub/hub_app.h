// CVigilHubApp: the library's application object. Loading the library clears
// the driver key string, the only state vigilhub keeps between calls.
#pragma once

#include "platform/framework/app.h"

namespace vigilhub {

class CVigilHubApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};

// The application object of this module.
CVigilHubApp& VigilHubApp();

}  // namespace vigilhub
