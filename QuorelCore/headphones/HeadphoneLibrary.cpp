/*
 * Keeps the user's imported headphone profiles as one compact JSON array string under customKey in
 * a UserDefaults store. The constructor decodes that array. Import and delete each build a changed
 * copy of the list and persist it. Only then do they swap the copy in and emit customChanged, so a
 * throwing write leaves both memory and store as they were.
 */
#include "HeadphoneLibrary.h"

#include "AudioFailure.h"

#include "AutoEqParser.h"
#include "UserFile.h"
#include "UserNames.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <exception>

namespace quorel {

HeadphoneLibrary::HeadphoneLibrary(QObject* parent) : HeadphoneLibrary(UserDefaults::standard(), parent) {}

HeadphoneLibrary::HeadphoneLibrary(UserDefaults store, QObject* parent) : QObject(parent), store_(std::move(store))
{
    const std::optional<QString> stored = store_.string(QLatin1String(customKey));
    if (!stored) return;
    // A parse error yields a null document, which fails the isArray check and takes the same path
    // as a bad entry.
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    try {
        if (!document.isArray()) throw std::runtime_error("not a list of profiles");
        for (const QJsonValue& entry : document.array()) {
            if (!entry.isObject()) throw std::runtime_error("not a profile object");
            custom_.push_back(HeadphoneProfile::fromJson(entry.toObject()).sanitized());
        }
    } catch (const std::exception&) {
        custom_.clear();  // unreadable: start empty, keeping the stored text aside
        store_.setAsideUnreadable(QLatin1String(customKey));
    }
}

QString HeadphoneLibrary::profileName(const QString& path)
{
    QString name = QFileInfo(path).completeBaseName();
    // Example: "HD 600 ParametricEQ.txt" has the base name "HD 600 ParametricEQ" and becomes "HD
    // 600"; "HD600ParametricEQ" loses the unspaced suffix instead. completeBaseName drops only the
    // last extension.
    for (QLatin1String suffix :
         {QLatin1String(" ParametricEQ"), QLatin1String(" FixedBandEQ"), QLatin1String("ParametricEQ")})
        if (name.endsWith(suffix)) name.chop(suffix.size());
    return name;
}

HeadphoneProfile HeadphoneLibrary::importProfile(const QString& path)
{
    HeadphoneProfile profile = parseAutoEQ(UserFile::readText(path), profileName(path));
    const auto existing = std::find_if(custom_.begin(), custom_.end(), [&](const HeadphoneProfile& p) {
        return userNames::same(p.name, profile.name);
    });
    // The list changes only once the store holds it, so a failed write changes nothing.
    std::vector<HeadphoneProfile> list = custom_;
    if (existing != custom_.end()) {
        profile.id = existing->id;
        // existing points into custom_, but list is a copy of the same size, so its offset
        // addresses the same entry.
        list[size_t(existing - custom_.begin())] = profile;
    } else {
        list.insert(list.begin(), profile);
    }
    persist(list);
    custom_ = std::move(list);
    emit customChanged();
    return profile;
}

void HeadphoneLibrary::deleteProfile(const HeadphoneProfile& profile)
{
    if (profile.isBuiltIn()) return;
    std::vector<HeadphoneProfile> list = custom_;
    const auto removed = std::erase_if(list, [&](const HeadphoneProfile& p) { return p.id == profile.id; });
    // Writes even when nothing matched, storing the list unchanged.
    persist(list);
    custom_ = std::move(list);
    if (removed > 0) emit customChanged();
}

void HeadphoneLibrary::persist(const std::vector<HeadphoneProfile>& profiles)
{
    QJsonArray list;
    for (const HeadphoneProfile& profile : profiles) list.append(profile.toJson());
    // setString reports failure by returning false; the thrown message carries the store's file
    // path.
    if (!store_.setString(QLatin1String(customKey),
                          QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))))
        throw AudioFailure::localized(
            LocalizedMessage::make("Could not save the settings file {0}.", store_.filePath()));
}

}  // namespace quorel
