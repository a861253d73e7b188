// The blind A/B test card: it stays blind (both comparison switches blank, both status lines on
// processed) while it runs, counts the answers, and a test is dropped when its card leaves the
// screen or goes away: the switches show the side last heard again, which keeps playing.
#include "BlindTestModel.h"
#include "BlindTestPanel.h"
#include "BoostPanel.h"
#include "ComparisonSwitch.h"
#include "FocusRing.h"
#include "MainView.h"
#include "MenuBarPanel.h"
#include "OnboardingState.h"
#include "OutputPanel.h"
#include "Backdrop.h"
#include "PanelsTest.h"
#include "ScriptedRandom.h"
#include "SelectableButton.h"
#include "Sidebar.h"
#include "StudioButton.h"
#include "UpdateChecker.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quorel;
using namespace quorel::test;

namespace {

// Side A plays processed in rounds 1, 3 and 4.
const std::vector<bool> draws{true, false, true, true, false};

// The fixture puts the Boost card and the blind test card on one page, with a menu bar panel and a
// sidebar on the same model. This lets each test check every place that could reveal the playing
// side.
class BlindTestCard : public PanelsTest {
protected:
    void SetUp() override
    {
        // With the scripted draws, round i plays processed on A when draws[i] is true. In round 0,
        // A is processed and B is the original.
        make([](BoostModel::Options& options) { options.random = std::make_shared<ScriptedRandom>(draws); });
        page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        boost = new BoostPanel(*model, model->system(), page);
        blind = new BlindTestPanel(*model, nullptr, page);
        layout->addWidget(boost);
        layout->addWidget(blind);
        // The backdrop wraps the page; hiding it takes the card off screen, which one test relies
        // on.
        backdrop = std::make_unique<Backdrop>(page);
        tray = std::make_unique<MenuBarPanel>(*model);
        sidebar = std::make_unique<Sidebar>(*model);
    }

    // Nothing on screen tells which side plays.
    void expectBlind()
    {
        // Both switches and both of their segments must show no selection.
        for (ComparisonSwitch* comparison : {boost->comparisonSwitch(), tray->comparisonSwitch()}) {
            for (SelectableButton* segment : {comparison->originalSegment(), comparison->processedSegment()}) {
                EXPECT_FALSE(segment->isSelected());
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(segment);
                ASSERT_TRUE(accessible);
                EXPECT_FALSE(accessible->state().selected) << "assistive technologies must not hear the side either";
            }
        }
        // While the test runs, the status lines say processing whatever side actually plays.
        EXPECT_EQ(sidebar->statusText(), "Processing system audio");
        EXPECT_EQ(tray->statusText(), "Processing");
    }
    // After a finished or cancelled test, processed audio plays and both switches select it again.
    void expectProcessedShown()
    {
        EXPECT_FALSE(model->blindTestRunning());
        EXPECT_TRUE(model->processed());
        EXPECT_TRUE(model->system().processed());
        EXPECT_TRUE(boost->comparisonSwitch()->processedSegment()->isSelected());
        EXPECT_TRUE(tray->comparisonSwitch()->processedSegment()->isSelected());
    }
    // The test dropped with the original last heard: no longer blind, still the original.
    void expectOriginalShown()
    {
        EXPECT_FALSE(model->blindTestRunning());
        EXPECT_FALSE(model->processed());
        EXPECT_FALSE(model->system().processed());
        EXPECT_TRUE(boost->comparisonSwitch()->originalSegment()->isSelected());
        EXPECT_TRUE(tray->comparisonSwitch()->originalSegment()->isSelected());
        // Also checks that the tray switch does not select both segments at once.
        EXPECT_FALSE(tray->comparisonSwitch()->processedSegment()->isSelected());
    }
    // The side that plays the original in `round`.
    static QString originalSide(int round) { return draws[size_t(round)] ? "B" : "A"; }

    QWidget* page = nullptr;
    BoostPanel* boost = nullptr;
    BlindTestPanel* blind = nullptr;
    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<MenuBarPanel> tray;
    std::unique_ptr<Sidebar> sidebar;
};

}  // namespace

TEST_F(BlindTestCard, StaysBlindThroughoutAndEndsOnProcessed)
{
    // Before the start, only the idle view shows and there is no round counter.
    EXPECT_TRUE(blind->idleView()->isVisibleTo(blind));
    EXPECT_FALSE(blind->counter()->isVisibleTo(blind));
    blind->startButton()->click();
    settle();
    ASSERT_EQ(blind->test().phase(), BlindTestModel::Phase::running);
    // Starting the test turns system processing on.
    EXPECT_TRUE(model->system().isActive());
    EXPECT_TRUE(blind->runningView()->isVisibleTo(blind));
    EXPECT_EQ(blind->counter()->text(), "Round 1 of 5");
    expectBlind();

    // Rounds 1-4: listen to both, prefer the processed side; round 5: no difference.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(blind->counter()->text(), QString("Round %1 of 5").arg(round + 1));
        EXPECT_FALSE(blind->listenButton(0)->isProminent());
        EXPECT_FALSE(blind->listenButton(1)->isProminent());
        // Listen button index of the original side: 0 for A, 1 for B.
        const int original = originalSide(round) == "A" ? 0 : 1;
        blind->listenButton(original)->click();
        // Listening to the original side switches the system to unprocessed, yet nothing on screen
        // may show it.
        EXPECT_FALSE(model->system().processed()) << "the original path reaches the engine";
        EXPECT_TRUE(blind->listenButton(original)->isProminent());
        EXPECT_EQ(blind->listenButton(original)->symbol(), "speaker.wave.2.fill");
        expectBlind();
        // The other side is the processed one.
        blind->listenButton(1 - original)->click();
        EXPECT_TRUE(model->system().processed());
        EXPECT_FALSE(blind->listenButton(original)->isProminent());
        expectBlind();
        // Four preferences for the processed side and one "no difference" give the 4 / 0 / 1
        // summary checked below.
        if (round < 4)
            (1 - original == 0 ? blind->preferAButton() : blind->preferBButton())->click();
        else
            blind->noDifferenceButton()->click();
    }
    ASSERT_EQ(blind->test().phase(), BlindTestModel::Phase::done);
    EXPECT_TRUE(blind->doneView()->isVisibleTo(blind));
    EXPECT_FALSE(blind->counter()->isVisibleTo(blind));
    EXPECT_EQ(blind->summary()->text(),
              "You preferred processed audio in 4 of 5 rounds, original audio in 0, and heard no difference in 1.");
    EXPECT_EQ(blind->verdict()->text(), "A clear preference for your settings.");
    expectProcessedShown();
    EXPECT_EQ(sidebar->statusText(), "Processing system audio");

    blind->closeButton()->click();
    EXPECT_EQ(blind->test().phase(), BlindTestModel::Phase::idle);
}

// Starting (or trying again) while processing runs must not stop and restart it: the sound
// would drop out and the default output would be handed to a new device mid-test.
TEST_F(BlindTestCard, StartingWhileProcessingRunsKeepsItRunning)
{
    // Processing is already live before the start; any stop or restart during the test would emit
    // activeChanged and be counted by the spy.
    goLive(0.1f, MeterReading{-120, -20, -20, 0, 0, 0});
    ASSERT_TRUE(model->system().isActive());
    QSignalSpy activeChanges(&model->system(), &SystemModel::activeChanged);
    blind->startButton()->click();
    settle();
    // Five answers finish the test, and Try again starts the next one without settling processing
    // again.
    for (int round = 0; round < 5; ++round) blind->preferAButton()->click();
    blind->tryAgainButton()->click();
    settle();
    EXPECT_TRUE(model->system().isActive());
    EXPECT_EQ(activeChanges.count(), 0);
    EXPECT_EQ(blind->test().phase(), BlindTestModel::Phase::running);
    // The stored active flag is still true, so processing was never switched off.
    EXPECT_TRUE(UserDefaults::standard().boolean("Corvanta.System.Active.v1").value_or(false));
}

TEST_F(BlindTestCard, OriginalPreferredAndCancel)
{
    blind->startButton()->click();
    // Each round the original side is preferred, which produces the "original won" verdict.
    for (int round = 0; round < 5; ++round)
        (originalSide(round) == "A" ? blind->preferAButton() : blind->preferBButton())->click();
    EXPECT_EQ(blind->verdict()->text(), "The original won: reduce Boost or Loudness and try again.");
    blind->tryAgainButton()->click();
    EXPECT_EQ(blind->test().phase(), BlindTestModel::Phase::running);
    EXPECT_EQ(blind->counter()->text(), "Round 1 of 5");
    // In round 1, A is the processed side, so the cancel below follows hearing processed audio.
    blind->listenButton(0)->click();
    blind->cancelButton()->click();
    EXPECT_EQ(blind->test().phase(), BlindTestModel::Phase::idle);
    expectProcessedShown();
}

TEST_F(BlindTestCard, HidingTheCardMidTestKeepsTheSideLastHeard)
{
    blind->startButton()->click();
    // In round 0 the original plays on B.
    blind->listenButton(originalSide(0) == "A" ? 0 : 1)->click();
    ASSERT_FALSE(model->processed());
    // Recorded so the check below shows that hiding sends no new engine configuration.
    const int configured = configureCount;
    // Hiding the backdrop takes the card off screen and drops the test.
    backdrop->hide();  // the window hidden
    EXPECT_EQ(blind->test().phase(), BlindTestModel::Phase::idle);
    expectOriginalShown();
    EXPECT_EQ(configureCount, configured) << "the engine is left as the last Listen set it";
    // Shown again, the card starts over from its idle view.
    backdrop->show();
    EXPECT_TRUE(blind->idleView()->isVisibleTo(blind));
}

TEST_F(BlindTestCard, DestroyingTheCardMidTestKeepsTheSideLastHeard)
{
    // A card without a parent that is never shown; its test is driven through the model directly.
    auto* unseen = new BlindTestPanel(*model);
    unseen->test().start(*model);
    unseen->test().listen(originalSide(0));
    ASSERT_FALSE(model->processed());
    ASSERT_TRUE(model->blindTestRunning());
    // Deleting the card drops its test.
    delete unseen;
    expectOriginalShown();
}

TEST_F(BlindTestCard, LeavingThePageMidTestKeepsTheSideLastHeard)
{
    // MainView needs an update checker, so one is built on the fixture's clock and the standard
    // store.
    UpdateChecker::Options updaterOptions;
    updaterOptions.clock = clock;
    updaterOptions.store = UserDefaults::standard();
    UpdateChecker updater(updaterOptions);
    model->setTab(MainTab::boost);
    MainView view(*model, updater);
    // The view is shown to Qt but never appears on screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoreApplication::processEvents();
    BlindTestPanel* card = view.page()->findChild<BlindTestPanel*>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(view.page()->findChild<BoostPanel*>());
    card->startButton()->click();
    card->listenButton(originalSide(0) == "A" ? 0 : 1)->click();
    ASSERT_FALSE(model->processed());
    // Changing the tab leaves the Boost page and drops the running test at once.
    model->setTab(MainTab::output);
    EXPECT_FALSE(model->blindTestRunning());
    EXPECT_FALSE(model->processed()) << "the comparison stays as the last Listen left it";
    EXPECT_FALSE(model->system().processed());
    // After the event loop runs, the Output page has replaced the Boost page.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.page()->findChild<OutputPanel*>());
}

TEST_F(BlindTestCard, AStartedTestTakesTheFocusAndEscapeCancelsIt)
{
    UpdateChecker::Options updaterOptions;
    updaterOptions.clock = clock;
    updaterOptions.store = UserDefaults::standard();
    UpdateChecker updater(updaterOptions);
    model->setTab(MainTab::boost);
    // Marks onboarding as done, so no introduction covers the window.
    UserDefaults::standard().setBoolean(OnboardingState::key, true);  // no introduction over the window
    MainView view(*model, updater);
    view.resize(1120, 640);
    view.show();
    view.activateWindow();
    // The keyboard focus checks below need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    BlindTestPanel* card = view.page()->findChild<BlindTestPanel*>();
    ASSERT_TRUE(card);
    // "Start" from the keyboard: the focus goes to "Listen to A" with its ring, not on out of
    // the card (the sidebar's website link came next).
    card->startButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card->startButton(), Qt::Key_Space);
    ASSERT_EQ(card->test().phase(), BlindTestModel::Phase::running);
    // On failure, the message names the class of the widget that has the focus.
    EXPECT_EQ(QApplication::focusWidget(), card->listenButton(0))
        << "the focus on " << QApplication::focusWidget()->metaObject()->className();
    EXPECT_TRUE(FocusRing::showsRing(*card->listenButton(0)));
    QTest::keyClick(card->listenButton(0), Qt::Key_Space);
    // Space on the focused "Listen to A" button starts listening to side A.
    ASSERT_EQ(card->test().listening(), std::optional<QString>("A"));
    // Escape ends it as "Cancel" does; the focus comes back to "Start".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(card->test().phase(), BlindTestModel::Phase::idle);
    expectProcessedShown();
    EXPECT_EQ(QApplication::focusWidget(), card->startButton());

    // Started with a click and the focus then elsewhere in the window: Escape still ends it.
    QTest::mouseClick(card->startButton(), Qt::LeftButton);
    ASSERT_EQ(card->test().phase(), BlindTestModel::Phase::running);
    // The focus is moved outside the card, to the sidebar's website link; Escape must still end
    // the test.
    view.sidebar()->websiteLink()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(card->test().phase(), BlindTestModel::Phase::idle);
    expectProcessedShown();
}
