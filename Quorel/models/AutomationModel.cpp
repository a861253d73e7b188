/*
 * Keeps the per-app rules, the night schedule and the shortcut switch in one JSON record under
 * `key`, read in the constructor and rewritten by persist() after each change. Until attach()
 * hands it the root model, every evaluation and action returns at once, because `model_` is null.
 * attach() connects the shortcut handler, the front-application signal and the night timer. When a
 * rule or the night window takes effect, the settings in force are kept first and given back when
 * it ends, each in its own snapshot.
 */
#include "AutomationModel.h"

#include "BoostModel.h"
#include "FrontApplicationSource.h"
#include "PresetLibrary.h"
#include "ShortcutBackend.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quorel {

namespace {

// Localized, case-insensitive ascending order of display names; a stable sort keeps equal
// names in their previous order.
template <typename T>
void sortByName(std::vector<T>& items)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(),
                     [&collator](const T& a, const T& b) { return collator.compare(a.name, b.name) < 0; });
}

std::optional<QString> requiredString(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<bool> requiredBool(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

// JSON numbers arrive as doubles: NaN, infinities, fractions and magnitudes above 9e15 are
// refused, which keeps the cast within exactly representable integers. For example, 1320.0 gives
// 1320 and 1320.5 gives none.
std::optional<int64_t> requiredInteger(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(number);
}

}  // namespace

// A null clock falls back to Clock::system(), so the night timer always has a clock to run on.
AutomationModel::AutomationModel(UserDefaults store, std::shared_ptr<Clock> clock,
                                 std::unique_ptr<FrontApplicationSource> frontApplications,
                                 std::unique_ptr<ShortcutBackend> shortcuts, QObject* parent)
    : QObject(parent), store_(std::move(store)), clock_(clock ? std::move(clock) : Clock::system()),
      front_(std::move(frontApplications)), hotKeys_(std::move(shortcuts))
{
    const QString storeKey = QString::fromLatin1(key);
    // A missing record leaves the member defaults and sets nothing aside; only a present record
    // that fails to decode is set aside.
    if (const std::optional<QString> data = store_.string(storeKey)) {
        if (const std::optional<Stored> stored = decode(data->toUtf8())) {
            rulesEnabled_ = stored->rulesEnabled;
            rules_ = stored->rules;
            night_ = stored->night;
            hotkeysEnabled_ = stored->hotkeysEnabled;
        } else {
            // Defaults for all four; the unreadable record is kept aside before persist() replaces it.
            store_.setAsideUnreadable(storeKey);
        }
    }
    if (front_)
        connect(front_.get(), &FrontApplicationSource::availabilityChanged, this,
                &AutomationModel::availabilityChanged);
    connect(&hotKeys_, &HotKeyCenter::availabilityChanged, this, &AutomationModel::availabilityChanged);
}

AutomationModel::~AutomationModel() = default;

// All or nothing: one missing or mistyped key, or one rule that is not an object, rejects the
// whole record, so a half-read record never mixes with defaults.
std::optional<AutomationModel::Stored> AutomationModel::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Stored stored;
    const std::optional<bool> rulesEnabled = requiredBool(object, "rulesEnabled");
    const std::optional<bool> hotkeysEnabled = requiredBool(object, "hotkeysEnabled");
    const QJsonValue rules = object.value(QLatin1String("rules"));
    const QJsonValue night = object.value(QLatin1String("night"));
    if (!rulesEnabled || !hotkeysEnabled || !rules.isArray() || !night.isObject()) return std::nullopt;
    stored.rulesEnabled = *rulesEnabled;
    stored.hotkeysEnabled = *hotkeysEnabled;
    for (const QJsonValue& item : rules.toArray()) {
        if (!item.isObject()) return std::nullopt;
        const QJsonObject rule = item.toObject();
        const auto bundleID = requiredString(rule, "bundleID");
        const auto name = requiredString(rule, "name");
        const auto presetID = requiredString(rule, "presetID");
        if (!bundleID || !name || !presetID) return std::nullopt;
        stored.rules.push_back({*bundleID, *name, *presetID});
    }
    // Minutes must be whole numbers; decode does not check their range, which is left to
    // NightSchedule.
    const QJsonObject nightObject = night.toObject();
    const auto enabled = requiredBool(nightObject, "enabled");
    const auto start = requiredInteger(nightObject, "startMinutes");
    const auto end = requiredInteger(nightObject, "endMinutes");
    const auto presetID = requiredString(nightObject, "presetID");
    if (!enabled || !start || !end || !presetID) return std::nullopt;
    stored.night = {*enabled, *start, *end, *presetID};
    return stored;
}

// The minutes are written as doubles because that is how QJsonValue holds numbers; requiredInteger
// accepts them back as long as they are whole.
QByteArray AutomationModel::encode(const Stored& stored)
{
    QJsonArray rules;
    for (const AppRule& rule : stored.rules)
        rules.append(QJsonObject{{"bundleID", rule.bundleID}, {"name", rule.name}, {"presetID", rule.presetID}});
    const QJsonObject night{{"enabled", stored.night.enabled},
                            {"startMinutes", static_cast<double>(stored.night.startMinutes)},
                            {"endMinutes", static_cast<double>(stored.night.endMinutes)},
                            {"presetID", stored.night.presetID}};
    const QJsonObject object{{"rulesEnabled", stored.rulesEnabled},
                             {"rules", rules},
                             {"night", night},
                             {"hotkeysEnabled", stored.hotkeysEnabled}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A failed write is reported through the root model's error message, so before attach() it goes
// unreported.
void AutomationModel::persist()
{
    const QByteArray json = encode({rulesEnabled_, rules_, night_, hotkeysEnabled_});
    if (!store_.setString(QString::fromLatin1(key), QString::fromUtf8(json)) && model_)
        model_->system().setErrorMessage(
            LocalizedMessage::make("Could not save the settings file {0}.", store_.filePath()));
}

bool AutomationModel::rulesAvailable() const { return front_ && front_->isAvailable(); }

FrontApplicationLimit AutomationModel::rulesLimit() const
{
    return front_ ? front_->limit() : FrontApplicationLimit::NoDisplay;
}

// An empty id counts as unknown, so no rule can match an application that gives none.
std::optional<QString> AutomationModel::frontApplicationID() const
{
    if (!rulesAvailable()) return std::nullopt;
    const std::optional<DesktopApplication> front = front_->frontApplication();
    if (!front || front->id.isEmpty()) return std::nullopt;
    return front->id;
}

// Each setter emits, stores, and then acts, so the new choice takes effect at once instead of at
// the next front change or night tick.
void AutomationModel::setRulesEnabled(bool enabled)
{
    rulesEnabled_ = enabled;
    emit rulesEnabledChanged();
    persist();
    evaluateFrontmost();
}

void AutomationModel::setNight(const NightSchedule& night)
{
    night_ = night;
    emit nightChanged();
    persist();
    evaluateNight();
}

void AutomationModel::setHotkeysEnabled(bool enabled)
{
    hotkeysEnabled_ = enabled;
    emit hotkeysEnabledChanged();
    persist();
    if (enabled)
        hotKeys_.registerKeys();
    else
        hotKeys_.unregisterKeys();
}

// The equality check means the signal fires only on a real change.
void AutomationModel::setActiveRule(const std::optional<QString>& bundleID)
{
    if (activeRuleBundleID_ == bundleID) return;
    activeRuleBundleID_ = bundleID;
    emit activeRuleChanged();
}

void AutomationModel::setNightActive(bool active)
{
    if (nightActive_ == active) return;
    nightActive_ = active;
    emit nightActiveChanged();
}

// The handler and the timer capture a QPointer, so a shortcut or tick arriving after this object
// is destroyed does nothing. UniqueConnection keeps a second attach() from evaluating each front
// change twice. The running list and the night state are computed at once rather than waiting for
// the first tick.
void AutomationModel::attach(BoostModel* model)
{
    model_ = model;
    QPointer<AutomationModel> self(this);
    hotKeys_.handler = [self](Action action) {
        if (self) self->perform(action);
    };
    if (hotkeysEnabled_) hotKeys_.registerKeys();
    if (front_) {
        connect(front_.get(), &FrontApplicationSource::frontApplicationChanged, this,
                &AutomationModel::evaluateFrontmost, Qt::UniqueConnection);
    }
    nightTimer_ = clock_->schedule(
        nightInterval,
        [self] {
            if (self) self->evaluateNight();
        },
        true);
    refreshRunningApps();
    evaluateNight();
}

// When Quorel itself is in front, nothing changes, so opening its window leaves another app's rule
// in force. When rules are off, any active rule is undone. An app with no rule, or a rule whose
// preset no longer exists, restores the settings from before the rule.
void AutomationModel::evaluateFrontmost()
{
    if (!model_) return;
    const std::optional<QString> front = frontApplicationID();
    if (!rulesEnabled_ || !front || *front == QLatin1String(FrontApplicationSource::ownApplicationID)) {
        if (!rulesEnabled_) restoreFromRule();
        return;
    }
    const auto rule =
        std::find_if(rules_.begin(), rules_.end(), [&front](const AppRule& r) { return r.bundleID == *front; });
    const std::optional<SoundPreset> preset =
        rule != rules_.end() ? model_->presets().find(rule->presetID) : std::nullopt;
    if (!preset) {
        if (activeRuleBundleID_) restoreFromRule();
        return;
    }
    // The snapshot is taken only when no rule is active. Going from one app's rule straight to
    // another's therefore still keeps the settings from before the first rule.
    if (!activeRuleBundleID_) settingsBeforeRule_ = model_->settings();
    // When the same app stays in front, the preset is applied again only if the settings have
    // drifted from it.
    if (activeRuleBundleID_ == *front && preset->matches(model_->settings())) return;
    setActiveRule(*front);
    model_->apply(*preset);
}

// The snapshot is cleared after use, so the next rule takes a fresh one.
void AutomationModel::restoreFromRule()
{
    if (!model_ || !activeRuleBundleID_) return;
    setActiveRule(std::nullopt);
    if (settingsBeforeRule_) model_->restore(*settingsBeforeRule_);
    settingsBeforeRule_.reset();
}

// Works in minutes since local midnight; for example, 22:30 gives 1350. An invalid time counts as
// 0.
void AutomationModel::evaluateNight()
{
    if (!model_) return;
    const QTime time = clock_->currentDateTime().toLocalTime().time();
    const int64_t minutes = time.isValid() ? time.hour() * 60 + time.minute() : 0;
    // Leaving the window, or turning the schedule off, gives back the settings kept on entry.
    if (!night_.enabled || !night_.isOpen(minutes)) {
        if (nightActive_) {
            setNightActive(false);
            if (settingsBeforeNight_) model_->restore(*settingsBeforeNight_);
            settingsBeforeNight_.reset();
        }
        return;
    }
    // While the window stays open, each tick returns here, so the preset is not applied again over
    // changes the user made.
    if (nightActive_) return;
    const std::optional<SoundPreset> preset = model_->presets().find(night_.presetID);
    // A missing preset leaves night mode off; the next tick tries again, in case the preset has
    // appeared by then.
    if (!preset) return;
    settingsBeforeNight_ = model_->settings();
    setNightActive(true);
    model_->apply(*preset);
}

// Empty ids and Quorel itself are left out, so neither can be offered for a rule. A missing name
// falls back to the id.
void AutomationModel::refreshRunningApps()
{
    std::vector<RunningApp> apps;
    if (rulesAvailable()) {
        for (const DesktopApplication& app : front_->runningApplications()) {
            if (app.id.isEmpty() || app.id == QLatin1String(FrontApplicationSource::ownApplicationID)) continue;
            apps.push_back({app.id, app.name.isEmpty() ? app.id : app.name, app.icon});
        }
    }
    sortByName(apps);
    runningApps_ = std::move(apps);
    emit runningAppsChanged();
}

// Looks up the rule by bundle id and updates it in place, so setRule never adds a second rule for
// the same app. The new rule is evaluated at once, in case its app is already in front.
void AutomationModel::setRule(const QString& bundleID, const QString& name, const QString& presetID)
{
    const auto existing =
        std::find_if(rules_.begin(), rules_.end(), [&bundleID](const AppRule& r) { return r.bundleID == bundleID; });
    if (existing != rules_.end()) {
        existing->presetID = presetID;
        existing->name = name;
    } else {
        rules_.push_back({bundleID, name, presetID});
    }
    sortByName(rules_);
    emit rulesChanged();
    persist();
    evaluateFrontmost();
}

// The settings are restored only if the removed rule was the one in force; removing any other rule
// leaves the sound as it is.
void AutomationModel::removeRule(const QString& bundleID)
{
    std::erase_if(rules_, [&bundleID](const AppRule& r) { return r.bundleID == bundleID; });
    emit rulesChanged();
    if (activeRuleBundleID_ == bundleID) restoreFromRule();
    persist();
}

void AutomationModel::perform(Action action)
{
    if (!model_) return;
    BoostModel& model = *model_;
    switch (action) {
    case Action::toggle: model.system().setActive(!model.system().isActive()); break;
    // Flips the processed flag and then pushes it to the system; without configureSystem the
    // change would stay in the model only.
    case Action::compare:
        model.setProcessed(!model.processed());
        model.configureSystem();
        break;
    case Action::boostUp: model.adjustBoost(1); break;
    case Action::boostDown: model.adjustBoost(-1); break;
    case Action::nextPreset: model.cyclePreset(1); break;
    case Action::previousPreset: model.cyclePreset(-1); break;
    }
}

}  // namespace quorel
