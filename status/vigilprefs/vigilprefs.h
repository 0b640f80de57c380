// The export of vigilprefs, the monitoring-preferences library, by ordinal 1
// and by name: the preferences dialog of one printer and, when the user
// confirms it, the printer's task-bar icon brought in line with it.
#pragma once

extern "C" {
// 0 confirmed (settings saved, icon handled), 1 cancelled, -1 a resource
// library did not load, -3 any other end of the dialog.
int InkvigilSetting(const char* printer, const char* model, const char* port, const char* resource_library,
                    const char* status_library);
}
