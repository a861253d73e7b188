// The Automation page on the real automation model with a fake front-application source.
#include "AutomationPanel.h"
#include "PagesTest.h"
#include "PresetPicker.h"
#include "StudioButton.h"
#include "StudioSwitch.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace quorel;
using namespace quorel::test;

namespace {

// Returns the first action whose text matches exactly, or nullptr when none does; callers trigger
// the result at once, so the text must match the menu entry character for character.
QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Flattens the menu into its entry texts and writes each separator as "—", so one expected list
// also shows where the separator falls, as in {"Firefox", "—", "Refresh list"}.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Chooses the row with `id` as a user does (the picker's activated signal).
void choose(PresetPicker* picker, const QString& id)
{
    // findData gives -1 when no row carries this id; the assertion then returns from this helper
    // only, marking the test failed before an index of -1 is set.
    const int index = picker->findData(id);
    ASSERT_GE(index, 0) << qPrintable(id);
    // Qt emits activated only for user interaction, never for setCurrentIndex alone, so the signal
    // is emitted by hand to stand for a user's choice, as distinct from programmatic index
    // changes.
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

// Same as choose, for a time picker whose rows carry minutes after midnight as data, e.g. 690 for
// 11:30.
void chooseTime(QComboBox* picker, int minutes)
{
    const int index = picker->findData(minutes);
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

// What a label shows: its text as read, and the runs of it set in the monospaced design.
struct ShownText {
    // The label's text with markup removed, as a reader sees it.
    QString plain;
    // Every fragment whose first font family is the monospaced one, in document order.
    QStringList mono;
};

ShownText shown(const QLabel* label)
{
    // Rich text is parsed as HTML so tags are not read as characters; any other format is taken
    // literally.
    QTextDocument document;
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    ShownText text{document.toPlainText(), {}};
    // A QTextFragment is a run of one character format inside a block, so a code span arrives as
    // its own fragment; value(0) yields an empty string when no family is set, which never
    // matches.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto run = block.begin(); !run.atEnd(); ++run) {
            const QTextFragment fragment = run.fragment();
            if (fragment.charFormat().fontFamilies().toStringList().value(0) == "DejaVu Sans Mono")
                text.mono << fragment.text();
        }
    return text;
}

}  // namespace

class AutomationPage : public PagesTest {
protected:
    // Builds the panel on the fixture's shared model and shows it through the fixture's show with
    // 780, so visibility checks and clicks reach real widgets.
    AutomationPanel* makePanel()
    {
        auto* panel = new AutomationPanel(*model);
        show(panel, 780);
        return panel;
    }
    // Replaces the fake front-application source's list, then has the automation model re-read it,
    // so the next menu built sees the new apps.
    void running(std::vector<DesktopApplication> apps)
    {
        front->running = std::move(apps);
        model->automation().refreshRunningApps();
    }
};

// Exercises the panel's static helpers without building any widget.
TEST(AutomationLogic, OfferedAppsTimesAndShortcuts)
{
    const std::vector<RunningApp> running{
        {"org.a", "Alpha", ""}, {"org.b", "Beta", ""}, {"org.a", "Alpha", ""}, {"org.c", "Gamma", ""}};
    // Four running entries become two: the second org.a is a duplicate and org.c already has a
    // rule; the first-seen order org.a, org.b is kept.
    const auto offered = AutomationPanel::offeredApps(running, {{"org.c", "Gamma", "builtin.music"}});
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].bundleID, "org.a");
    EXPECT_EQ(offered[1].bundleID, "org.b");
    // With no selected preset a new rule gets the neutral built-in; a selected id passes through
    // unchanged.
    EXPECT_EQ(AutomationPanel::newRulePreset(std::nullopt), "builtin.neutral");
    EXPECT_EQ(AutomationPanel::newRulePreset(QString("custom.X")), "custom.X");
    const auto times = AutomationPanel::timeChoices();
    // Half-hour steps over a day: 24 × 2 = 48 choices, from 0 to 23 × 60 + 30 = 1410 minutes.
    ASSERT_EQ(times.size(), 48u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(times.back(), 1410);
    // Hours and minutes are both written with two digits: 1320 is 22 × 60, so "22:00", and 30
    // gives "00:30".
    EXPECT_EQ(AutomationPanel::timeText(1320), "22:00");
    EXPECT_EQ(AutomationPanel::timeText(30), "00:30");
    // The shortcuts share the Ctrl+Alt+Super modifiers and differ only in the last key.
    EXPECT_EQ(AutomationPanel::shortcutText(Action::toggle), "Ctrl+Alt+Super+B");
    EXPECT_EQ(AutomationPanel::shortcutText(Action::boostUp), "Ctrl+Alt+Super+↑");
    EXPECT_EQ(AutomationPanel::shortcutText(Action::previousPreset), "Ctrl+Alt+Super+←");
}

TEST_F(AutomationPage, EmptyPageAndDefaults)
{
    make();
    AutomationPanel* panel = makePanel();
    // With no rules the empty text shows and no rows exist; with the fixture's default front
    // source the unavailable note stays hidden.
    EXPECT_TRUE(panel->emptyText()->isVisible());
    EXPECT_TRUE(panel->ruleRows().empty());
    EXPECT_FALSE(panel->unavailableText()->isVisible());
    // Night defaults: off, 22:00 to 07:00, the movies-night preset, and the same 48 half-hour rows
    // as timeChoices.
    EXPECT_FALSE(panel->nightSwitch()->isChecked());
    EXPECT_EQ(panel->startPicker()->currentText(), "22:00");
    EXPECT_EQ(panel->endPicker()->currentText(), "07:00");
    EXPECT_EQ(panel->startPicker()->count(), 48);
    EXPECT_EQ(panel->nightPresetPicker()->currentID(), "builtin.movies-night");
    EXPECT_EQ(panel->nightPresetPicker()->currentText(), "Movies at night");
    // The night picker's section titles hold no "My presets" heading in this state.
    EXPECT_FALSE(panel->nightPresetPicker()->titles().contains("My presets"));
    EXPECT_TRUE(panel->shortcutsSwitch()->isChecked());
    // Six shortcut rows, each a pair of the key text (first) and the action text (second).
    ASSERT_EQ(panel->shortcutRows().size(), 6);
    EXPECT_EQ(panel->shortcutRows()[0].first->text(), "Ctrl+Alt+Super+B");
    EXPECT_EQ(panel->shortcutRows()[3].second->text(), "Boost −1 dB");
    // The command is shown as code, without its backticks.
    const ShownText intro = shown(panel->urlIntro());
    // The plain reading keeps no backticks, and the single monospaced run is the command alone.
    EXPECT_EQ(intro.plain, "For scripts or a terminal (xdg-open):");
    EXPECT_EQ(intro.mono, QStringList{"xdg-open"});
}

TEST_F(AutomationPage, AddAppListsEachIdOnceAndLeavesRuledAppsOut)
{
    make();
    AutomationPanel* panel = makePanel();
    // Rhythmbox is given first and firefox twice, yet the menu shows each id once, sorted by name.
    running({{"org.gnome.Rhythmbox", "Rhythmbox", ""}, {"firefox", "Firefox", ""}, {"firefox", "Firefox", ""}});
    // The entries are read after aboutToShow is emitted, as a real popup would emit it, so the
    // list reflects the running apps at that moment.
    emit panel->addAppMenu()->aboutToShow();
    EXPECT_EQ(menuTexts(panel->addAppMenu()), (QStringList{"Firefox", "Rhythmbox", "—", "Refresh list"}));

    // No preset selected: the neutral one.
    model->change([](DSPSettings& s) {
        s.loudness = 0.37f;
        s.bands[3] = 1.5f;
    });
    menuItem(panel->addAppMenu(), "Rhythmbox")->trigger();
    ASSERT_EQ(model->automation().rules().size(), 1u);
    EXPECT_EQ(model->automation().rules()[0].presetID, "builtin.neutral");
    // A selected preset goes to the next rule.
    model->apply(*BuiltInPresets::preset("builtin.music"));
    emit panel->addAppMenu()->aboutToShow();
    // Rhythmbox now has a rule and drops out of the offer.
    EXPECT_EQ(menuTexts(panel->addAppMenu()), (QStringList{"Firefox", "—", "Refresh list"}));
    menuItem(panel->addAppMenu(), "Firefox")->trigger();
    ASSERT_EQ(panel->ruleRows().size(), 2u);
    // Rows are sorted by name, so Firefox, added second, is row 0 and Rhythmbox row 1.
    EXPECT_EQ(panel->ruleRows()[0].name->text(), "Firefox");  // sorted by name
    EXPECT_EQ(panel->ruleRows()[0].picker->currentID(), "builtin.music");
    EXPECT_FALSE(panel->emptyText()->isVisible());
    emit panel->addAppMenu()->aboutToShow();
    // With both apps ruled only the separator and the refresh entry remain.
    EXPECT_EQ(menuTexts(panel->addAppMenu()), (QStringList{"—", "Refresh list"}));

    // Removing a rule offers its application again.
    QTest::mouseClick(panel->ruleRows()[1].remove, Qt::LeftButton);
    emit panel->addAppMenu()->aboutToShow();
    EXPECT_EQ(menuTexts(panel->addAppMenu()), (QStringList{"Rhythmbox", "—", "Refresh list"}));
}

TEST_F(AutomationPage, ChangeARulesPresetAndRemoveTheActiveOne)
{
    make();
    // bands[9] = 2 is the user's sound before any rule acts; `before` keeps it for comparison once
    // the active rule is removed.
    model->change([](DSPSettings& s) { s.bands[9] = 2; });
    const DSPSettings before = model->settings();
    // Rules are added Beta first, yet the rows come out Alpha first.
    model->automation().setRule("org.b", "Beta", "builtin.music");
    model->automation().setRule("org.a", "Alpha", "builtin.movies");
    AutomationPanel* panel = makePanel();
    ASSERT_EQ(panel->ruleRows().size(), 2u);
    EXPECT_EQ(panel->ruleRows()[0].bundleID, "org.a");
    EXPECT_EQ(panel->ruleRows()[0].remove->accessibleName(), "Remove rule for Alpha");

    // Row 1 is Beta; choosing a preset rewrites only its presetID and keeps the bundle id and name
    // in the model's entry at index 1.
    choose(panel->ruleRows()[1].picker, "builtin.games");
    ASSERT_EQ(model->automation().rules().size(), 2u);
    EXPECT_EQ(model->automation().rules()[1].bundleID, "org.b");
    EXPECT_EQ(model->automation().rules()[1].presetID, "builtin.games");
    EXPECT_EQ(model->automation().rules()[1].name, "Beta");

    // Bringing org.b to the front makes its rule active and selects the preset just chosen for it.
    front->activate("org.b");
    ASSERT_EQ(model->automation().activeRuleBundleID(), "org.b");
    EXPECT_EQ(model->presets().selectedID(), "builtin.games");
    // The badge pointer is null on rows without the active rule, so it is asserted before its text
    // is read.
    EXPECT_FALSE(panel->ruleRows()[0].badge);
    ASSERT_TRUE(panel->ruleRows()[1].badge);
    EXPECT_EQ(panel->ruleRows()[1].badge->text(), "ACTIVE");

    // Removing the active rule ends it, and the bands return to those saved in `before`, with
    // bands[9] at 2.
    QTest::mouseClick(panel->ruleRows()[1].remove, Qt::LeftButton);
    EXPECT_FALSE(model->automation().activeRuleBundleID());
    EXPECT_EQ(model->settings().bands, before.bands);
    ASSERT_EQ(panel->ruleRows().size(), 1u);
    EXPECT_EQ(panel->ruleRows()[0].bundleID, "org.a");
}

TEST_F(AutomationPage, RedrawsNeverWriteARuleOrTheNight)
{
    make();
    // The rule names a preset id with no preset behind it, and the night starts at 22:05 with a
    // missing preset; redraws must show these without replacing them.
    model->automation().setRule("org.a", "Alpha", "custom.gone");
    NightSchedule night = model->automation().night();
    night.startMinutes = 1325;  // off the 30-minute grid
    night.presetID = "custom.missing";
    model->automation().setNight(night);
    // The counters are connected before the panel is built, so writes during construction count
    // too.
    int nightWrites = 0, ruleWrites = 0;
    QObject::connect(&model->automation(), &AutomationModel::nightChanged, [&] { ++nightWrites; });
    QObject::connect(&model->automation(), &AutomationModel::rulesChanged, [&] { ++ruleWrites; });
    AutomationPanel* panel = makePanel();
    // Two language switches, a preset change and a refresh each force the pickers to redraw.
    setLanguage(AppLanguage::portuguese);
    model->apply(*BuiltInPresets::preset("builtin.music"));
    model->automation().refreshRunningApps();
    setLanguage(AppLanguage::english);
    EXPECT_EQ(nightWrites, 0);
    EXPECT_EQ(ruleWrites, 0);
    // 22:05 is shown although it is not on the half-hour grid.
    EXPECT_EQ(panel->startPicker()->currentText(), "22:05");
    // Unknown preset ids leave both pickers at index -1 rather than falling back to some other
    // row.
    EXPECT_EQ(panel->nightPresetPicker()->currentIndex(), -1);
    EXPECT_EQ(panel->ruleRows()[0].picker->currentIndex(), -1);
    EXPECT_EQ(model->automation().night().startMinutes, 1325);
    EXPECT_EQ(model->automation().rules()[0].presetID, "custom.gone");
}

TEST_F(AutomationPage, NightTimesPresetAndTheBadgeAtOnce)
{
    make();
    AutomationPanel* panel = makePanel();   // the clock says 12:00
    chooseTime(panel->startPicker(), 690);  // 11:30
    chooseTime(panel->endPicker(), 780);    // 13:00
    choose(panel->nightPresetPicker(), "builtin.voice");
    EXPECT_EQ(model->automation().night().startMinutes, 690);
    EXPECT_EQ(model->automation().night().endMinutes, 780);
    EXPECT_EQ(model->automation().night().presetID, "builtin.voice");
    // The window 11:30–13:00 covers the clock's 12:00, yet the badge stays hidden while the switch
    // is off.
    EXPECT_FALSE(panel->nightBadge()->isVisible());

    // Turning the night on inside its window activates it at once and selects its preset.
    QTest::mouseClick(panel->nightSwitch(), Qt::LeftButton);
    EXPECT_TRUE(model->automation().night().enabled);
    EXPECT_TRUE(model->automation().nightActive());
    EXPECT_TRUE(panel->nightBadge()->isVisible());
    EXPECT_EQ(model->presets().selectedID(), "builtin.voice");

    // Moving the end alone re-evaluates the window without waiting for the clock, and the badge
    // follows.
    chooseTime(panel->endPicker(), 720);  // the window closes before now
    EXPECT_FALSE(model->automation().nightActive());
    EXPECT_FALSE(panel->nightBadge()->isVisible());
}

TEST_F(AutomationPage, StoredTimesOffTheHalfHourShowInBothLanguagesAndSurviveTheOtherChoice)
{
    make();
    NightSchedule night = model->automation().night();
    // 1439 and 1 both lie off the 30-minute grid.
    night.startMinutes = 1439;  // 23:59
    night.endMinutes = 1;       // 00:01
    model->automation().setNight(night);
    AutomationPanel* panel = makePanel();
    // The stored times show in both languages without being rounded to a grid row.
    for (AppLanguage language : {AppLanguage::english, AppLanguage::portuguese}) {
        setLanguage(language);
        EXPECT_EQ(panel->startPicker()->currentText(), "23:59");
        EXPECT_EQ(panel->endPicker()->currentText(), "00:01");
    }
    // The rows stay in time order: 00:01 right after 00:00, 23:59 last.
    EXPECT_EQ(panel->endPicker()->itemText(1), "00:01");
    EXPECT_EQ(panel->startPicker()->itemText(panel->startPicker()->count() - 1), "23:59");

    // Choosing 07:00 writes only the end; the start keeps its off-grid 1439.
    chooseTime(panel->endPicker(), 420);  // only the end changes
    EXPECT_EQ(model->automation().night().startMinutes, 1439);
    EXPECT_EQ(model->automation().night().endMinutes, 420);
    EXPECT_EQ(panel->startPicker()->currentText(), "23:59");
    EXPECT_EQ(panel->endPicker()->currentText(), "07:00");
    // Back to the 48 grid rows: the 00:01 row existed only while 1 was stored.
    EXPECT_EQ(panel->endPicker()->count(), 48);  // the row of a time no longer stored is gone
}

TEST_F(AutomationPage, SwitchesWriteTheirFlags)
{
    make();
    AutomationPanel* panel = makePanel();
    // Each click writes its flag, and the switch state follows the model.
    QTest::mouseClick(panel->shortcutsSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model->automation().hotkeysEnabled());
    EXPECT_FALSE(panel->shortcutsSwitch()->isChecked());
    QTest::mouseClick(panel->rulesSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model->automation().rulesEnabled());
    // The other direction: a write to the model moves the switch.
    model->automation().setRulesEnabled(true);
    EXPECT_TRUE(panel->rulesSwitch()->isChecked());
}

TEST_F(AutomationPage, WithoutTheFrontApplicationRulesAreUnavailable)
{
    // Set before make() so the model is built with the front source unavailable.
    frontAvailable = false;
    make();
    model->automation().setRule("org.a", "Alpha", "builtin.music");
    AutomationPanel* panel = makePanel();
    // Existing rules stay listed, but no new rule can be added.
    EXPECT_TRUE(panel->unavailableText()->isVisible());
    EXPECT_FALSE(panel->addAppButton()->isEnabled());
    EXPECT_EQ(panel->ruleRows().size(), 1u);
}

// The rules card says what the session's source cannot see, in both languages, and follows it.
TEST_F(AutomationPage, TheRulesCardSaysWhatTheSessionCannotSee)
{
    make();
    AutomationPanel* panel = makePanel();
    EXPECT_FALSE(panel->unavailableText()->isVisible());
    // Xwayland beside a desktop that tells nothing: the rules work for X11 programs.
    front->setAvailability(true, FrontApplicationLimit::X11ProgramsOnly);
    EXPECT_TRUE(panel->unavailableText()->isVisible());
    EXPECT_TRUE(panel->addAppButton()->isEnabled());
    EXPECT_EQ(panel->unavailableText()->text(),
              "Per-app presets see only X11 apps in this session: this Wayland desktop does not tell other apps which "
              "app is in front, so only apps running through XWayland are recognized.");
    // Then the X server goes.
    front->setAvailability(false, FrontApplicationLimit::X11ProgramsOnly);
    EXPECT_FALSE(panel->addAppButton()->isEnabled());
    EXPECT_EQ(panel->unavailableText()->text(),
              "Per-app presets are unavailable: the connection to the desktop was lost.");
    // The text follows both the limit and the language without the panel being rebuilt.
    front->setAvailability(false, FrontApplicationLimit::UnsupportedDesktop);
    setLanguage(AppLanguage::portuguese);
    EXPECT_EQ(panel->unavailableText()->text(),
              "Presets por app não estão disponíveis nesta sessão: este ambiente Wayland não informa aos outros apps "
              "qual app está em primeiro plano.");
    // GNOME Shell with our extension installed but not enabled: how to enable it.
    front->setAvailability(true, FrontApplicationLimit::ExtensionDisabled);
    EXPECT_TRUE(panel->addAppButton()->isEnabled());
    EXPECT_EQ(panel->unavailableText()->text(),
              "Presets por app precisam da extensão do Quorel para o GNOME Shell, que está instalada mas não ativada: "
              "ative \"Quorel front application\" no app Extensões ou execute o comando gnome-extensions enable "
              "front-application@quorel.app (se o GNOME Shell ainda não a conhecer, saia da sessão e entre de novo "
              "antes). Até lá, só os apps que rodam pelo XWayland são reconhecidos.");
    setLanguage(AppLanguage::english);
    EXPECT_EQ(panel->unavailableText()->text(),
              "Per-app presets need Quorel's GNOME Shell extension, which is installed but not enabled: turn on "
              "\"Quorel front application\" in the Extensions app, or run the command gnome-extensions enable "
              "front-application@quorel.app (log out and back in first if GNOME Shell does not know it yet). Until "
              "then only apps running through XWayland are recognized.");
    // With no limit and a working source the note hides again.
    front->setAvailability(true, FrontApplicationLimit::None);
    EXPECT_FALSE(panel->unavailableText()->isVisible());
    EXPECT_TRUE(panel->addAppButton()->isEnabled());
}

// Wayland with no portal answering: the shortcuts card says so, in both languages, and follows
// the service when it comes and goes.
TEST_F(AutomationPage, ShortcutsCardFollowsTheirAvailability)
{
    make();
    AutomationPanel* panel = makePanel();
    // With the service available the usage note shows and the unavailable text is hidden.
    EXPECT_TRUE(panel->shortcutsNote()->isVisible());
    EXPECT_FALSE(panel->shortcutsUnavailableText()->isVisible());
    // The two texts swap when the service goes, and swap back when it returns.
    shortcuts->setAvailable(false);
    EXPECT_FALSE(panel->shortcutsNote()->isVisible());
    EXPECT_TRUE(panel->shortcutsUnavailableText()->isVisible());
    EXPECT_EQ(panel->shortcutsUnavailableText()->text(),
              "Global shortcuts are unavailable in this session: no shortcut service answers on this desktop.");
    setLanguage(AppLanguage::portuguese);
    EXPECT_EQ(
        panel->shortcutsUnavailableText()->text(),
        "Os atalhos globais não estão disponíveis nesta sessão: nenhum serviço de atalhos responde neste ambiente.");
    // The note comes back in the language chosen while it was hidden.
    shortcuts->setAvailable(true);
    EXPECT_TRUE(panel->shortcutsNote()->isVisible());
    EXPECT_FALSE(panel->shortcutsUnavailableText()->isVisible());
    EXPECT_EQ(panel->shortcutsNote()->text(), "Funcionam em qualquer app.");
}

TEST_F(AutomationPage, PortugueseTexts)
{
    make();
    // The language is set before the panel is built, so its first texts are already Portuguese.
    setLanguage(AppLanguage::portuguese);
    model->automation().setRule("org.a", "Alpha", "builtin.music");
    AutomationPanel* panel = makePanel();
    const ShownText intro = shown(panel->urlIntro());
    EXPECT_EQ(intro.plain, "Para scripts ou um terminal (xdg-open):");
    EXPECT_EQ(intro.mono, QStringList{"xdg-open"});
    EXPECT_EQ(panel->addAppButton()->text(), "Adicionar app");
    EXPECT_EQ(panel->shortcutsNote()->text(), "Funcionam em qualquer app.");
    // Preset names are translated; the shortcut keys and the app's own name are not.
    EXPECT_EQ(panel->ruleRows()[0].picker->currentText(), "Música");
    EXPECT_EQ(panel->shortcutRows()[0].first->text(), "Ctrl+Alt+Super+B");
    EXPECT_EQ(panel->ruleRows()[0].name->text(), "Alpha");
}
