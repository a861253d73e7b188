/*
 * Checks the MenuBarPanel and the ComparisonSwitch over a ShellHarness's model with no main
 * window. Each test builds a harness and a widget over its model, then either clicks the widget or
 * changes the model directly. It reads back both the model and the widget's texts, colours or
 * selection, because each widget must follow changes made elsewhere as well as its own clicks.
 * Covered: the status while off and on, value texts in two languages, a single slider step, the
 * preset menu's sections and selection, and the order of shutdown and quit.
 */
#include "ShellHarness.h"

#include "BuiltInPresets.h"
#include "ComparisonSwitch.h"
#include "MenuBarPanel.h"
#include "Sidebar.h"
#include "PowerButton.h"
#include "PresetLibrary.h"
#include "PresetMenuButton.h"
#include "SelectableButton.h"
#include "Studio.h"
#include "StudioButton.h"
#include "StudioSlider.h"

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorel;

TEST(MenuBarPanel, StatusFollowsActivityAndTheComparisonOnly)
{
    test::ShellHarness h;
    MenuBarPanel panel(*h.model);
    EXPECT_EQ(panel.statusText(), "Off");
    // While off, the dot is the secondary colour at half opacity.
    EXPECT_EQ(panel.statusDotColour(), Studio::withOpacity(Studio::secondary(), 0.5));
    EXPECT_FALSE(panel.powerButton()->isOn());
    EXPECT_EQ(panel.powerButton()->toolTip(), "Enable Boost");
    EXPECT_EQ(panel.powerButton()->accessibleName(), "Enable processing");
    h.model->setProcessed(false);
    EXPECT_EQ(panel.statusText(), "Off");  // off wins whatever the comparison

    // The power button starts processing. The comparison was set to original above, so the status
    // reads "Original sound" and the dot turns cyan until processed is set again.
    QTest::mouseClick(panel.powerButton(), Qt::LeftButton);
    h.settle();
    ASSERT_TRUE(h.system().isActive());
    EXPECT_EQ(panel.statusText(), "Original sound");
    EXPECT_EQ(panel.statusDotColour(), Studio::cyan());
    h.model->setProcessed(true);
    EXPECT_EQ(panel.statusText(), "Processing");
    EXPECT_EQ(panel.powerButton()->toolTip(), "Turn off");
    EXPECT_EQ(panel.powerButton()->accessibleName(), "Turn off processing");
    // An error is not the panel's to show.
    h.system().setError(QString("Something broke."));
    EXPECT_EQ(panel.statusText(), "Processing");
    // The status is the sidebar's, shortened to its first word, in either language.
    Sidebar sidebar(*h.model);
    // The language ends on Portuguese after this loop, hence "Processando" below.
    for (AppLanguage language : {AppLanguage::english, AppLanguage::portuguese}) {
        h.setLanguage(language);
        EXPECT_EQ(sidebar.statusText().section(' ', 0, 0), panel.statusText());
    }
    EXPECT_EQ(panel.statusText(), "Processando");
}

TEST(MenuBarPanel, ValueTextsFollowTheLanguageAndRoundHalvesAway)
{
    test::ShellHarness h;
    MenuBarPanel panel(*h.model);
    h.model->change([](DSPSettings& s) {
        s.boostDB = 0;
        // 0.125 is 12.5 %, which rounds away from zero to "13%".
        s.loudness = 0.125f;
        s.driveAmount = 0;
        s.levelerStrength = 1;
    });
    // The order is boost, loudness, drive, then leveler, with boost signed and given one decimal
    // place.
    EXPECT_EQ(panel.valueTexts(), (QStringList{"+0.0 dB", "13%", "0%", "100%"}));
    h.setLanguage(AppLanguage::portuguese);
    // Portuguese writes the decimal with a comma.
    EXPECT_EQ(panel.valueTexts(), (QStringList{"+0,0 dB", "13%", "0%", "100%"}));
    h.model->change([](DSPSettings& s) { s.boostDB = 6; });
    EXPECT_EQ(panel.valueTexts()[0], "+6,0 dB");
    EXPECT_EQ(MenuBarPanel::percentText(0.5f), "50%");
    EXPECT_EQ(MenuBarPanel::percentText(0.025f), "3%");  // 2.5 rounds away from zero
}

TEST(MenuBarPanel, ASliderChangesOnlyItsOwnField)
{
    test::ShellHarness h;
    MenuBarPanel panel(*h.model);
    h.model->change([](DSPSettings& s) {
        s.boostDB = 3;
        s.loudness = 0.2f;
        s.driveAmount = 0.4f;
        s.levelerStrength = 0.6f;
    });
    const DSPSettings before = h.model->settings();
    panel.slider(2)->setFocus();
    // increase returns whether the slider moved. One step takes drive from 0.4 to 0.45.
    ASSERT_TRUE(panel.slider(2)->increase());  // Drive, one step of 0.05
    DSPSettings expected = before;
    expected.driveAmount = 0.45f;
    EXPECT_NEAR(h.model->settings().driveAmount, 0.45f, 1e-5);
    // The actual drive value is copied in, so the exact comparison that follows tests only that
    // every other field is unchanged. The near check above already allowed for float error in 0.4
    // + 0.05.
    expected.driveAmount = h.model->settings().driveAmount;
    EXPECT_EQ(h.model->settings(), expected);
    EXPECT_EQ(panel.valueTexts(), (QStringList{"+3.0 dB", "20%", "45%", "60%"}));
}

TEST(MenuBarPanel, ThePresetMenuHasNoEmptySectionAndTheLabelFollowsTheSelection)
{
    test::ShellHarness h;
    MenuBarPanel panel(*h.model);
    ASSERT_TRUE(h.model->presets().custom().empty());
    // The fresh store selects nothing until a preset is applied.
    h.model->change([](DSPSettings& s) { s.boostDB = 7.5f; });
    if (!h.model->presets().selected()) {
        EXPECT_EQ(panel.presetButton()->text(), "Custom");
        EXPECT_EQ(panel.presetButton()->symbol(), "slider.horizontal.3");
    }
    QMenu* menu = panel.presetMenu();
    QStringList sections;
    int items = 0;
    // Separators carry the section titles, and every other action is one built-in preset.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            sections << action->text();
        else
            ++items;
    }
    // No custom presets exist, so no "My presets" section may appear, not even an empty one.
    EXPECT_EQ(sections, (QStringList{"Use", "Music", "Device", "Tone"}));  // no "My presets"
    EXPECT_EQ(items, int(BuiltInPresets::all().size()));

    // Choosing an item applies that preset; the label follows.
    const SoundPreset movies = *BuiltInPresets::preset("builtin.movies");
    // Items are matched by the preset id in their data and triggered as a click would be.
    for (QAction* action : menu->actions())
        if (action->data().toString() == movies.id) action->trigger();
    EXPECT_EQ(h.model->presets().selectedID(), movies.id);
    EXPECT_EQ(panel.presetButton()->text(), movies.localizedName());
    EXPECT_EQ(panel.presetButton()->symbol(), movies.symbol);
}

TEST(MenuBarPanel, QuitShutsDownFirstAndKeepsTheStoredChoice)
{
    test::ShellHarness h;
    MenuBarPanel panel(*h.model);
    h.start();
    ASSERT_TRUE(h.system().isActive());
    ASSERT_EQ(h.storedActive(), true);
    QStringList order;
    // Records "shutdown" when activity goes off, and "quit" when the panel asks to quit. The click
    // must stop processing before it asks to quit.
    QObject::connect(&h.system(), &SystemModel::activeChanged, [&] {
        if (!h.system().isActive()) order << "shutdown";
    });
    QObject::connect(&panel, &MenuBarPanel::quitRequested, [&] { order << "quit"; });
    QTest::mouseClick(panel.quitButton(), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"shutdown", "quit"}));
    EXPECT_FALSE(h.system().isActive());
    // Quitting leaves the stored choice active, so stopping here is not saved as the user's
    // choice.
    EXPECT_EQ(h.storedActive(), true);  // processing resumes at the next login
    EXPECT_EQ(panel.quitButton()->text(), "Quit");
    EXPECT_EQ(panel.openButton()->text(), "Open Quorel");
}

TEST(ComparisonSwitch, ATapSetsTheFlagAndConfiguresAtOnce)
{
    test::ShellHarness h;
    ComparisonSwitch control(*h.model);
    EXPECT_TRUE(control.processedSegment()->isSelected());
    EXPECT_FALSE(control.originalSegment()->isSelected());
    // The spy counts settingsChanged. Zero afterwards means the comparison flag is not handled as
    // a settings change.
    QSignalSpy saved(h.model.get(), &BoostModel::settingsChanged);
    QTest::mouseClick(control.originalSegment(), Qt::LeftButton);
    EXPECT_FALSE(h.model->processed());
    EXPECT_FALSE(h.system().processed());  // handed over at once, no debounce
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(control.originalSegment()->isSelected());
    // Assistive tools must see the tapped segment as selected, under the name "Original".
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control.originalSegment());
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->state().selected);
    EXPECT_EQ(face->text(QAccessible::Name), "Original");
    // A change from elsewhere moves the highlight.
    h.model->setProcessed(true);
    EXPECT_TRUE(control.processedSegment()->isSelected());
    EXPECT_EQ(control.toolTip(), "Compare the original audio with your settings. Shortcut: Ctrl+B.");
}
