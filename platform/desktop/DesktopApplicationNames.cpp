/*
 * Turns window app ids into desktop applications. One app id resolves to our own application, to a
 * desktop entry found by id or by window class, or else to an application named after the id
 * itself; a list of app ids becomes a list without duplicates.
 */
#include "DesktopApplicationNames.h"

#include <QSet>

namespace quorel {

DesktopApplication ownDesktopApplication()
{
    return {FrontApplicationSource::ownApplicationID, QStringLiteral("Quorel"),
            FrontApplicationSource::ownApplicationID};
}

DesktopApplication applicationOfEntry(const DesktopEntry& entry)
{
    return {entry.id, entry.name.isEmpty() ? entry.id : entry.name, entry.icon};
}

std::optional<DesktopApplication> applicationOfAppID(DesktopEntryIndex& entries, const QString& appID)
{
    if (appID.isEmpty()) return std::nullopt;
    if (appID == QLatin1String(FrontApplicationSource::ownApplicationID)) return ownDesktopApplication();
    if (auto entry = entries.byID(appID)) return applicationOfEntry(*entry);
    if (auto entry = entries.byWindowClass(appID, appID)) return applicationOfEntry(*entry);
    // No entry matched, so the app id serves as both id and name, with no icon.
    return DesktopApplication{appID, appID, {}};
}

std::vector<DesktopApplication> applicationsOfAppIDs(DesktopEntryIndex& entries, const QStringList& appIDs)
{
    std::vector<DesktopApplication> result;
    QSet<QString> seen;
    for (const QString& appID : appIDs) {
        std::optional<DesktopApplication> application = applicationOfAppID(entries, appID);
        // Different app ids can resolve to the same entry; the seen set keeps only the first, so
        // the result follows the order in which each application first appears.
        if (!application || seen.contains(application->id)) continue;
        seen.insert(application->id);
        result.push_back(std::move(*application));
    }
    return result;
}

}  // namespace quorel
