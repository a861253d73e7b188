#pragma once

#include "DesktopEntryIndex.h"
#include "FrontApplicationSource.h"

#include <QStringList>

#include <vector>

namespace quorel {

// Our own application, as every front-application source names it.
DesktopApplication ownDesktopApplication();

// The application of a desktop entry (named by its id when it has no name).
DesktopApplication applicationOfEntry(const DesktopEntry& entry);

// The application a Wayland app id names, so that it gets the id an X11 window of the same
// program gets: the entry of that id, else the entry whose StartupWMClass is the app id, else
// the entry whose id is it in another letter case, else the app id itself. Our own app id is our own
// application; an empty app id names none.
std::optional<DesktopApplication> applicationOfAppID(DesktopEntryIndex& entries, const QString& appID);

// The applications of the windows whose app ids are `appIDs`, as applicationOfAppID() names them:
// each once, in the order of its first window; app ids that name none are left out.
std::vector<DesktopApplication> applicationsOfAppIDs(DesktopEntryIndex& entries, const QStringList& appIDs);

}  // namespace quorel
