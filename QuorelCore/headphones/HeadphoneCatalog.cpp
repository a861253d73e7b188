/*
 * Loads the JSON catalog once into a function-local static, from which the brand list and the
 * per-brand and per-id lookups are derived; brands() builds on all(), so the first call of either
 * reads the resource. The language guarantees a static local is initialized exactly once, even
 * when threads race to reach it.
 */
#include "HeadphoneCatalog.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <exception>

namespace quorel::HeadphoneCatalog {

std::vector<HeadphoneProfile> load(const QString& path)
{
    QFile file(path);
    // Any failure, from a file that will not open to one non-object entry or a decode that throws,
    // yields an empty catalog rather than a partial one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
    std::vector<HeadphoneProfile> result;
    try {
        for (const QJsonValue& entry : document.array()) {
            if (!entry.isObject()) return {};
            result.push_back(HeadphoneProfile::fromJson(entry.toObject()).sanitized());
        }
    } catch (const std::exception&) {
        return {};
    }
    return result;
}

QStringList brandsOf(const std::vector<HeadphoneProfile>& profiles)
{
    QStringList result;
    for (const HeadphoneProfile& profile : profiles)
        if (!result.contains(profile.brand)) result.append(profile.brand);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so brands the collator ranks equal keep their first-seen order.
    std::stable_sort(result.begin(), result.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return result;
}

const std::vector<HeadphoneProfile>& all()
{
    static const std::vector<HeadphoneProfile> catalog = load(QString::fromLatin1(resourcePath));
    return catalog;
}

const QStringList& brands()
{
    static const QStringList sorted = brandsOf(all());
    return sorted;
}

std::vector<HeadphoneProfile> profiles(const QString& brand)
{
    std::vector<HeadphoneProfile> result;
    // Exact, case-sensitive comparison; matching profiles are returned as copies.
    for (const HeadphoneProfile& profile : all())
        if (profile.brand == brand) result.push_back(profile);
    return result;
}

std::optional<HeadphoneProfile> profile(const QString& id)
{
    for (const HeadphoneProfile& profile : all())
        if (profile.id == id) return profile;
    return std::nullopt;
}

}  // namespace quorel::HeadphoneCatalog
