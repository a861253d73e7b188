/*
 * Builds the automation page and keeps it in step with the model: per-app rules, the night
 * schedule, global shortcuts and URL command examples, each in its own card. The constructor
 * builds the cards once and connects to the automation model. User actions only write to the
 * model, and the model's change signals drive refresh(), rebuildRules() and refreshNight(), which
 * redraw from model state. refreshTexts() sets every language-dependent text and ends with
 * refresh(), so a language change also redraws the rule rows and the night pickers. Rule rows and
 * the Add app menu are rebuilt from scratch on every change rather than updated in place.
 */
#include "AutomationPanel.h"

#include "AutomationModel.h"
#include "BoostModel.h"
#include "BuiltInPresets.h"
#include "CardHeader.h"
#include "DesktopEntryIndex.h"
#include "GnomeFrontApplicationSource.h"
#include "L10n.h"
#include "LocalizationModel.h"
#include "PanelFormat.h"
#include "LanguageBinding.h"
#include "PanelHeading.h"
#include "PanelText.h"
#include "PresetLibrary.h"
#include "PresetPicker.h"
#include "Studio.h"
#include "StudioButton.h"
#include "StudioPanel.h"
#include "StudioSwitch.h"
#include "Symbols.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace quorel {

namespace {

// Every note on the page wraps at the card's width instead of widening the card.
QLabel* wrapped(int pixelSize, const QColor& colour, QWidget* parent)
{
    QLabel* label = PanelText::label(pixelSize, QFont::Normal, colour, parent);
    label->setWordWrap(true);
    return label;
}

StudioPanel* card(QWidget* parent, int spacing)
{
    // Every card passes the same 18 to StudioPanel; only the spacing between rows differs among
    // the four cards.
    auto* panel = new StudioPanel(parent, 18);
    panel->contentLayout()->setSpacing(spacing);
    return panel;
}

// What the rules card says of a session whose front application is not (wholly) known.
QString limitText(FrontApplicationLimit limit, AppLanguage language)
{
    // None breaks out to the empty string below. refresh() also hides the label in that case, so
    // this text is never seen.
    switch (limit) {
    case FrontApplicationLimit::None: break;
    case FrontApplicationLimit::X11ProgramsOnly:
        return L10n::text("Per-app presets see only X11 apps in this session: this Wayland desktop does not tell other "
                          "apps which app is in front, so only apps running through XWayland are recognized.",
                          language);
    case FrontApplicationLimit::NoDisplay:
        return L10n::text("Per-app presets are unavailable: there is no graphical session.", language);
    case FrontApplicationLimit::UnsupportedDesktop:
        return L10n::text("Per-app presets are unavailable in this session: this Wayland desktop does not tell other "
                          "apps which app is in front.",
                          language);
    case FrontApplicationLimit::ConnectionLost:
        return L10n::text("Per-app presets are unavailable: the connection to the desktop was lost.", language);
    // The command built from the extension's UUID takes the place of {0}, so the translated
    // sentence carries it verbatim.
    case FrontApplicationLimit::ExtensionDisabled:
        return L10n::text("Per-app presets need Quorel's GNOME Shell extension, which is installed but not enabled: "
                          "turn on \"Quorel front application\" in the Extensions app, or run the command {0} (log out "
                          "and back in first if GNOME Shell does not know it yet). Until then only apps running "
                          "through XWayland are recognized.",
                          language,
                          QStringLiteral("gnome-extensions enable %1")
                              .arg(QLatin1String(GnomeFrontApplicationSource::extensionUUID)));
    }
    return {};
}

}  // namespace

std::vector<RunningApp> AutomationPanel::offeredApps(const std::vector<RunningApp>& running,
                                                     const std::vector<AppRule>& rules)
{
    // The set is seeded with every id that has a rule, then grows as apps are offered. One set
    // thus drops both apps that already have a rule and repeated ids among the running apps.
    // Example: rules for a, running a, b, b, c gives b, c, in running order.
    QSet<QString> taken;
    for (const AppRule& rule : rules) taken.insert(rule.bundleID);
    std::vector<RunningApp> offered;
    for (const RunningApp& app : running) {
        if (taken.contains(app.bundleID)) continue;
        taken.insert(app.bundleID);  // each id once
        offered.push_back(app);
    }
    return offered;
}

QString AutomationPanel::newRulePreset(const std::optional<QString>& selectedID)
{
    // With no preset selected, a new rule gets the built-in neutral preset.
    return selectedID.value_or(QString::fromLatin1(BuiltInPresets::neutralID));
}

std::vector<int> AutomationPanel::timeChoices()
{
    std::vector<int> times;
    // Every half hour of a day: 0, 30, ..., 1410, which is 48 values in ascending order.
    // refreshNight's binary_search and lower_bound rely on that order.
    for (int v = 0; v < 1440; v += 30) times.push_back(v);
    return times;
}

QString AutomationPanel::timeText(int64_t minutes)
{
    // Hours and minutes come from integer division: 90 gives 01:30, and 1410 gives 23:30.
    return PanelFormat::printf("%02lld:%02lld", static_cast<long long>(minutes / 60),
                               static_cast<long long>(minutes % 60));
}

QString AutomationPanel::shortcutText(Action action)
{
    QString key;
    switch (action) {
    // The four arrow actions show arrow symbols, and every other action shows action::keysym() in
    // upper case. All of them follow the same three modifiers, for example Ctrl+Alt+Super+↑.
    case Action::boostUp: key = QStringLiteral("\u2191"); break;
    case Action::boostDown: key = QStringLiteral("\u2193"); break;
    case Action::nextPreset: key = QStringLiteral("\u2192"); break;
    case Action::previousPreset: key = QStringLiteral("\u2190"); break;
    default: key = action::keysym(action).toUpper(); break;
    }
    return QStringLiteral("Ctrl+Alt+Super+") + key;
}

QIcon AutomationPanel::applicationIcon(const QString& icon)
{
    // An empty name gives a null icon, which callers test with isNull().
    if (icon.isEmpty()) return {};
    // An absolute path is loaded only if the file exists; any other name is looked up in the icon
    // theme.
    if (QFileInfo(icon).isAbsolute()) return QFileInfo::exists(icon) ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}

// entries_ owns a DesktopEntryIndex, which ruleIcon() consults when a rule's app is not running or
// has no usable icon.
AutomationPanel::AutomationPanel(BoostModel& model, QWidget* parent)
    : QWidget(parent), model_(model), entries_(std::make_unique<DesktopEntryIndex>())
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(14);

    page->addWidget(buildRulesCard());
    page->addWidget(buildNightCard());
    // Shortcuts beside URL commands.
    auto* lower = new QHBoxLayout;
    lower->setSpacing(14);
    // The shortcuts card has to be built before the URL card, which sizes its header from
    // hotkeysSwitch_.
    lower->addWidget(buildShortcutsCard(), 1, Qt::AlignTop);
    lower->addWidget(buildUrlCard(), 1, Qt::AlignTop);
    page->addLayout(lower);

    AutomationModel& automation = model_.automation();
    connect(&automation, &AutomationModel::rulesEnabledChanged, this, &AutomationPanel::refresh);
    // Changes to the rules, the active rule or the running apps touch only the rule rows. Changes
    // to enabling, availability and hotkeys go through refresh(), which also rebuilds the rules
    // and the night card.
    connect(&automation, &AutomationModel::rulesChanged, this, &AutomationPanel::rebuildRules);
    connect(&automation, &AutomationModel::activeRuleChanged, this, &AutomationPanel::rebuildRules);
    connect(&automation, &AutomationModel::runningAppsChanged, this, &AutomationPanel::rebuildRules);
    connect(&automation, &AutomationModel::availabilityChanged, this, &AutomationPanel::refresh);
    connect(&automation, &AutomationModel::nightChanged, this, &AutomationPanel::refreshNight);
    connect(&automation, &AutomationModel::nightActiveChanged, this, &AutomationPanel::refreshNight);
    connect(&automation, &AutomationModel::hotkeysEnabledChanged, this, &AutomationPanel::refresh);
    // A change to the custom presets alters what every preset picker offers, so the rule rows and
    // the night picker are both rebuilt.
    connect(&model_.presets(), &PresetLibrary::customChanged, this, [this] {
        rebuildRules();
        refreshNight();
    });
    LanguageBinding::follow(this, &AutomationPanel::refreshTexts);
    // This first call fills all texts and also pushes the model's state into the widgets.
    refreshTexts();
}

AutomationPanel::~AutomationPanel() = default;

// Per-app rules: the switch, Add app, the notes and one row per rule.
StudioPanel* AutomationPanel::buildRulesCard()
{
    StudioPanel* rules = card(this, 14);
    const CardHeader rulesHeader = addCardHeader(rules, QStringLiteral("app.badge"));
    rulesHeading_ = rulesHeader.heading;
    rulesSwitch_ = new StudioSwitch(rules);
    rulesHeader.row->addWidget(rulesSwitch_);
    rulesHeader.row->addSpacing(8);
    addApp_ = new StudioButton(QString(), true, rules);
    addApp_->setSymbol(QStringLiteral("plus"));
    rulesHeader.row->addWidget(addApp_);
    addAppMenu_ = new QMenu(this);
    rulesNote_ = wrapped(11, Studio::secondary(), rules);
    rules->addFullWidth(rulesNote_);
    unavailable_ = wrapped(11, Studio::withOpacity(Studio::cyan(), 0.9), rules);
    rules->addFullWidth(unavailable_);
    empty_ = wrapped(11, Studio::withOpacity(Studio::secondary(), 0.8), rules);
    rules->addFullWidth(empty_);
    ruleList_ = new QWidget(rules);
    ruleLayout_ = new QVBoxLayout(ruleList_);
    ruleLayout_->setContentsMargins(0, 0, 0, 0);
    ruleLayout_->setSpacing(6);
    rules->addFullWidth(ruleList_);
    // clicked fires only on user action, not on setChecked(), so refresh() can set the switch from
    // the model without writing the value back.
    connect(rulesSwitch_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.automation().setRulesEnabled(on); });
    connect(addApp_, &QAbstractButton::clicked, this,
            [this] { addAppMenu_->popup(addApp_->mapToGlobal(QPoint(0, addApp_->height() + 2))); });
    // The menu is filled anew each time it opens, so it reflects the running apps and rules at
    // that moment.
    connect(addAppMenu_, &QMenu::aboutToShow, this, &AutomationPanel::rebuildAddMenu);
    return rules;
}

// Night mode: the switch and badge, the time span and preset, a note.
StudioPanel* AutomationPanel::buildNightCard()
{
    StudioPanel* night = card(this, 12);
    const CardHeader nightHeader = addCardHeader(night, QStringLiteral("moon.stars"));
    nightHeading_ = nightHeader.heading;
    nightBadge_ = PanelText::badge(0.8, night);
    // Index 1 puts the badge right after the header row's first item.
    nightHeader.row->insertWidget(1, nightBadge_);
    nightSwitch_ = new StudioSwitch(night);
    nightHeader.row->addWidget(nightSwitch_);
    auto* schedule = new QHBoxLayout;
    schedule->setSpacing(16);
    // The lambda captures night and schedule by value, since they are pointers. It writes the
    // created widgets through the reference parameters, so each call fills one pair of title and
    // picker members.
    auto timePicker = [night, schedule](QLabel*& title, QComboBox*& picker) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(6);
        title = PanelText::label(11, QFont::Normal, Studio::secondary(), night);
        picker = new QComboBox(night);
        picker->setFixedWidth(84);
        // Each row's data holds its minutes as a qlonglong; the handlers read the value back with
        // itemData() instead of mapping the index.
        for (int v : timeChoices()) picker->addItem(timeText(v), QVariant::fromValue<qlonglong>(v));
        pair->addWidget(title);
        pair->addWidget(picker);
        schedule->addLayout(pair);
    };
    timePicker(fromTitle_, start_);
    timePicker(toTitle_, end_);
    applyText_ = PanelText::label(11, QFont::Normal, Studio::secondary(), night);
    schedule->addWidget(applyText_);
    nightPreset_ = new PresetPicker(night);
    nightPreset_->setFixedWidth(200);
    schedule->addWidget(nightPreset_);
    schedule->addStretch(1);
    night->contentLayout()->addLayout(schedule);
    nightNote_ = wrapped(11, Studio::secondary(), night);
    night->addFullWidth(nightNote_);

    connect(nightSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        // Each handler copies the whole schedule, changes one field and writes the schedule back,
        // so the other fields keep their stored values.
        NightSchedule schedule = model_.automation().night();
        schedule.enabled = on;
        model_.automation().setNight(schedule);
    });
    // activated is emitted only for a user's choice, so refreshNight's setCurrentIndex calls do
    // not reach the model.
    connect(start_, &QComboBox::activated, this, [this](int index) {
        NightSchedule schedule = model_.automation().night();
        schedule.startMinutes = start_->itemData(index).toLongLong();
        model_.automation().setNight(schedule);
    });
    connect(end_, &QComboBox::activated, this, [this](int index) {
        NightSchedule schedule = model_.automation().night();
        schedule.endMinutes = end_->itemData(index).toLongLong();
        model_.automation().setNight(schedule);
    });
    connect(nightPreset_, &PresetPicker::presetChosen, this, [this](const QString& id) {
        NightSchedule schedule = model_.automation().night();
        schedule.presetID = id;
        model_.automation().setNight(schedule);
    });
    return night;
}

// Global shortcuts: the switch and one line per action.
StudioPanel* AutomationPanel::buildShortcutsCard()
{
    StudioPanel* shortcuts = card(this, 10);
    const CardHeader shortcutsHeader = addCardHeader(shortcuts, QStringLiteral("keyboard"));
    shortcutsHeading_ = shortcutsHeader.heading;
    hotkeysSwitch_ = new StudioSwitch(shortcuts);
    shortcutsHeader.row->addWidget(hotkeysSwitch_);
    // Starting at 70 gives short key texts a column at least that wide.
    int keysWidth = 70;
    // The first pass creates all the labels and measures the widest key text. The second pass
    // gives every key column that width, so the action labels line up.
    for (Action action : action::allCases) {
        QLabel* keys = PanelText::mono(10, QFont::Medium, Studio::violet(), shortcuts);
        keys->setText(shortcutText(action));
        keysWidth = std::max(keysWidth, keys->sizeHint().width());
        QLabel* label = PanelText::label(11, QFont::Normal, Studio::secondary(), shortcuts);
        shortcuts_.append(qMakePair(keys, label));
    }
    for (const auto& [keys, label] : shortcuts_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        keys->setFixedWidth(keysWidth);
        row->addWidget(keys);
        row->addWidget(label, 1);
        shortcuts->contentLayout()->addLayout(row);
    }
    shortcutsNote_ = wrapped(10, Studio::withOpacity(Studio::secondary(), 0.8), shortcuts);
    shortcuts->addFullWidth(shortcutsNote_);
    shortcutsUnavailable_ = wrapped(10, Studio::withOpacity(Studio::cyan(), 0.9), shortcuts);
    shortcuts->addFullWidth(shortcutsUnavailable_);
    shortcuts->contentLayout()->addStretch(1);
    connect(hotkeysSwitch_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.automation().setHotkeysEnabled(on); });
    return shortcuts;
}

// URL commands: examples to copy.
StudioPanel* AutomationPanel::buildUrlCard()
{
    StudioPanel* url = card(this, 10);
    const CardHeader urlHeader = addCardHeader(url, QStringLiteral("link"));
    urlHeading_ = urlHeader.heading;
    // As tall as the shortcuts card's heading row with its switch.
    urlHeader.row->addSpacerItem(
        new QSpacerItem(0, hotkeysSwitch_->sizeHint().height(), QSizePolicy::Fixed, QSizePolicy::Fixed));
    urlIntro_ = wrapped(11, Studio::secondary(), url);
    url->addFullWidth(urlIntro_);
    // The examples are fixed strings, left untranslated, and selectable so they can be copied.
    const char* examples[] = {"quorel://toggle",
                              "quorel://on · quorel://off",
                              "quorel://compare",
                              "quorel://preset/Filmes",
                              "quorel://boost/6 · boost/up · boost/down",
                              "quorel://next · quorel://previous"};
    for (const char* example : examples) {
        QLabel* line = PanelText::mono(10, QFont::Normal, Studio::withOpacity(Studio::text(), 0.85), url);
        line->setText(QString::fromUtf8(example));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        url->contentLayout()->addWidget(line);
    }
    urlNote_ = wrapped(10, Studio::withOpacity(Studio::secondary(), 0.8), url);
    url->addFullWidth(urlNote_);
    url->contentLayout()->addStretch(1);
    return url;
}

void AutomationPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show that the application itself triggers refreshes the running apps. Spontaneous
    // shows from the window system, such as un-minimising, do not.
    if (!event->spontaneous()) model_.automation().refreshRunningApps();
}

void AutomationPanel::refreshTexts()
{
    const AppLanguage language = L10n::language();
    rulesHeading_->setTitle(L10n::text("Per-app presets", language));
    rulesSwitch_->setAccessibleName(L10n::text("Switch presets for the foreground app", language));
    addApp_->setText(L10n::text("Add app", language));
    rulesNote_->setText(L10n::text("When the foreground app has a rule, its preset is applied. Your previous settings "
                                   "return when you leave. Boost stays the same.",
                                   language));
    empty_->setText(
        L10n::text("No rules yet. Open an app and use “Add app” to assign the currently selected preset.", language));
    nightHeading_->setTitle(L10n::text("Night mode", language));
    nightBadge_->setText(L10n::text("ACTIVE", language));
    nightSwitch_->setAccessibleName(L10n::text("Enable scheduled night mode", language));
    fromTitle_->setText(L10n::text("From", language));
    toTitle_->setText(L10n::text("to", language));
    // The pickers take their accessible names from the titles just set, so these lines must follow
    // the two above.
    start_->setAccessibleName(fromTitle_->text());
    end_->setAccessibleName(toTitle_->text());
    applyText_->setText(L10n::text("apply", language));
    nightPreset_->setAccessibleName(L10n::text("Night preset", language));
    nightNote_->setText(L10n::text("The selected preset is applied during these hours. Try “Movies at night” for less "
                                   "bass and clearer voices. Your settings return afterward.",
                                   language));
    shortcutsHeading_->setTitle(L10n::text("Global shortcuts", language));
    hotkeysSwitch_->setAccessibleName(L10n::text("Enable global shortcuts", language));
    // Labels are matched to actions by index, which works because buildShortcutsCard() appended
    // the pairs in allCases order.
    for (size_t i = 0; i < action::allCases.size(); ++i)
        shortcuts_[qsizetype(i)].second->setText(action::label(action::allCases[i], language));
    shortcutsNote_->setText(L10n::text("Work in any app.", language));
    shortcutsUnavailable_->setText(L10n::text("Global shortcuts are unavailable in this session: no shortcut service "
                                              "answers on this desktop.",
                                              language));
    urlHeading_->setTitle(L10n::text("URL commands", language));
    // The backticks mark xdg-open as code, which is shown in the monospaced face.
    PanelText::setTextWithCode(urlIntro_, L10n::text("For scripts or a terminal (`xdg-open`):", language));
    urlNote_->setText(L10n::text("Open .quorelpreset and .corvantapreset files in the app to import them.", language));
    // refresh() redraws the limit note and the rule rows, whose texts also depend on the language.
    refresh();
}

void AutomationPanel::refresh()
{
    const AutomationModel& automation = model_.automation();
    rulesSwitch_->setChecked(automation.rulesEnabled());
    hotkeysSwitch_->setChecked(automation.hotkeysEnabled());
    const bool available = automation.rulesAvailable();
    const FrontApplicationLimit limit = automation.rulesLimit();
    unavailable_->setText(limitText(limit, L10n::language()));
    unavailable_->setVisible(limit != FrontApplicationLimit::None);
    // Add app follows rulesAvailable() alone, while the note's visibility follows the limit, so
    // the two are set independently.
    addApp_->setEnabled(available);
    // Exactly one of the two shortcut notes is visible at any time.
    shortcutsNote_->setVisible(automation.shortcutsAvailable());
    shortcutsUnavailable_->setVisible(!automation.shortcutsAvailable());
    rebuildRules();
    refreshNight();
}

void AutomationPanel::refreshNight()
{
    const AutomationModel& automation = model_.automation();
    const NightSchedule& night = automation.night();
    nightSwitch_->setChecked(night.enabled);
    // The badge follows nightActive() as the model reports it, not merely whether the schedule is
    // enabled.
    nightBadge_->setVisible(automation.nightActive());
    // A stored time off the half-hour rows (written by an older version or by hand) gets a row
    // of its own, in time order, for as long as it is the stored one.
    auto show = [](QComboBox* picker, int64_t minutes) {
        // The picker's signals are blocked while rows are removed, inserted and selected, so
        // nothing here reaches the model.
        const QSignalBlocker blocker(picker);
        const std::vector<int> grid = timeChoices();
        // Walking backwards keeps the indices of rows not yet visited valid while off-grid rows
        // are removed. Afterwards the rows match the grid again.
        for (int i = picker->count() - 1; i >= 0; --i)
            if (!std::binary_search(grid.begin(), grid.end(), picker->itemData(i).toLongLong())) picker->removeItem(i);
        int index = picker->findData(QVariant::fromValue<qlonglong>(minutes));
        if (index < 0) {
            // Since the rows now match the grid, the lower-bound position in the grid is also the
            // row position. For example, 75 minutes finds 90 at index 3 and is inserted there as
            // 01:15, between 01:00 and 01:30.
            index = int(std::lower_bound(grid.begin(), grid.end(), minutes) - grid.begin());
            picker->insertItem(index, timeText(minutes), QVariant::fromValue<qlonglong>(minutes));
        }
        picker->setCurrentIndex(index);
    };
    show(start_, night.startMinutes);
    show(end_, night.endMinutes);
    // The night picker is rebuilt from the preset library for the current language, with the
    // stored preset id passed along.
    nightPreset_->rebuild(model_.presets(), L10n::language(), night.presetID);
}

QIcon AutomationPanel::ruleIcon(const QString& bundleID)
{
    // The running app's own icon wins. If it gives nothing loadable, the loop stops and the
    // desktop entry with the same id is tried.
    for (const RunningApp& app : model_.automation().runningApps())
        if (app.bundleID == bundleID) {
            const QIcon icon = applicationIcon(app.icon);
            if (!icon.isNull()) return icon;
            break;
        }
    if (const std::optional<DesktopEntry> entry = entries_->byID(bundleID)) return applicationIcon(entry->icon);
    // An app that is neither running with an icon nor listed in the desktop entries gets a null
    // icon, and its row shows no icon.
    return {};
}

void AutomationPanel::rebuildRules()
{
    const AppLanguage language = L10n::language();
    const AutomationModel& automation = model_.automation();
    // Old rows are taken out of the layout and hidden at once but deleted later. A rebuild can
    // start from a row's own remove button or picker, whose signal is still being delivered.
    for (RuleRow& row : rows_) {
        ruleLayout_->removeWidget(row.row);
        row.row->hide();
        row.row->deleteLater();
    }
    rows_.clear();
    const std::vector<AppRule>& rules = automation.rules();
    // With no rules, the empty note takes the list's place.
    empty_->setVisible(rules.empty());
    ruleList_->setVisible(!rules.empty());
    for (const AppRule& rule : rules) {
        RuleRow row;
        row.bundleID = rule.bundleID;
        row.row = new QWidget(ruleList_);
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        const QIcon icon = ruleIcon(rule.bundleID);
        // Only rows with an icon get the 20 px icon label. Its pixmap is made at the panel's
        // device pixel ratio so it stays sharp.
        if (!icon.isNull()) {
            row.icon = new QLabel(row.row);
            row.icon->setPixmap(icon.pixmap(QSize(20, 20), devicePixelRatioF()));
            row.icon->setFixedSize(20, 20);
            line->addWidget(row.icon);
        }
        row.name = PanelText::label(12, QFont::Medium, Studio::text(), row.row);
        row.name->setFixedWidth(180);
        // Names wider than 180 px are cut with an ellipsis; the tooltip carries the full name.
        row.name->setText(QFontMetrics(row.name->font()).elidedText(rule.name, Qt::ElideRight, 180));
        row.name->setToolTip(rule.name);
        line->addWidget(row.name);
        row.picker = new PresetPicker(row.row);
        row.picker->setFixedWidth(220);
        row.picker->rebuild(model_.presets(), language, rule.presetID);
        row.picker->setAccessibleName(L10n::text("Preset", language));
        line->addWidget(row.picker);
        // The id and name are copied for the lambdas, which outlive this loop and the rules vector
        // they came from.
        const QString bundleID = rule.bundleID;
        const QString name = rule.name;
        connect(row.picker, &PresetPicker::presetChosen, this,
                [this, bundleID, name](const QString& id) { model_.automation().setRule(bundleID, name, id); });
        // Only the row whose id equals the model's active rule id, if there is one, gets the
        // ACTIVE badge.
        if (automation.activeRuleBundleID() && *automation.activeRuleBundleID() == rule.bundleID) {
            row.badge = PanelText::badge(0.8, row.row);
            row.badge->setText(L10n::text("ACTIVE", language));
            line->addWidget(row.badge);
        }
        line->addStretch(1);
        row.remove = new StudioButton(QString(), false, row.row);
        row.remove->setSymbol(QStringLiteral("trash"));
        row.remove->setAccessibleName(L10n::text("Remove rule for {0}", language, rule.name));
        row.remove->setToolTip(row.remove->accessibleName());
        // The button only asks the model to remove the rule; rows are redrawn only through the
        // model's signals.
        connect(row.remove, &QAbstractButton::clicked, this,
                [this, bundleID] { model_.automation().removeRule(bundleID); });
        line->addWidget(row.remove);
        ruleLayout_->addWidget(row.row);
        rows_.push_back(row);
    }
}

void AutomationPanel::rebuildAddMenu()
{
    const AppLanguage language = L10n::language();
    const AutomationModel& automation = model_.automation();
    addAppMenu_->clear();
    // Only running apps without a rule are offered, each id once.
    for (const RunningApp& app : offeredApps(automation.runningApps(), automation.rules())) {
        QAction* item = addAppMenu_->addAction(applicationIcon(app.icon), app.name);
        const RunningApp chosen = app;
        connect(item, &QAction::triggered, this, [this, chosen] {
            // The new rule takes whichever preset is selected when the item is chosen, or the
            // neutral preset if none is selected.
            model_.automation().setRule(chosen.bundleID, chosen.name, newRulePreset(model_.presets().selectedID()));
        });
    }
    // The separator and Refresh list end the menu even when no app is offered.
    addAppMenu_->addSeparator();
    QAction* refresh = addAppMenu_->addAction(L10n::text("Refresh list", language));
    // Refreshing asks the model for the running apps again; the menu itself is rebuilt the next
    // time it opens.
    connect(refresh, &QAction::triggered, this, [this] { model_.automation().refreshRunningApps(); });
}

}  // namespace quorel
