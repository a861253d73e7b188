/*
 * Builds one card holding three stacked views (idle, running and done) and keeps exactly one of
 * them visible, matching the phase of the BlindTestModel it owns. Every button only forwards to
 * that model. The model's changed signal then runs refresh, which rewrites every text in the
 * current language and switches the view through showPhase. Hiding or destroying the panel
 * discards a test that is still running.
 */
#include "BlindTestPanel.h"

#include "BlindTestModel.h"
#include "BoostModel.h"
#include "CardHeader.h"
#include "FocusRing.h"
#include "L10n.h"
#include "LanguageBinding.h"
#include "PanelHeading.h"
#include "PanelWidgets.h"
#include "Studio.h"
#include "StudioButton.h"
#include "StudioPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quorel {

using PanelWidgets::label;

// test_ is a Qt child of the panel, so it outlives the destructor body and is deleted afterwards
// by QObject's own destructor.
BlindTestPanel::BlindTestPanel(BoostModel& model, std::shared_ptr<RandomSource> random, QWidget* parent)
    : QWidget(parent), model_(model), test_(new BlindTestModel(std::move(random), this))
{
    StudioPanel* card = StudioPanel::filling(this);
    card->contentLayout()->setSpacing(12);

    const CardHeader header = addCardHeader(card, QStringLiteral("eye.slash"));
    heading_ = header.heading;
    // The counter sits at the right end of the heading row; refresh shows it only while a test
    // runs.
    counter_ = label(11, QFont::Medium, Studio::secondary(), card);
    header.row->addWidget(counter_);

    // Idle.
    idle_ = new QWidget(card);
    auto* idleRow = new QHBoxLayout(idle_);
    idleRow->setContentsMargins(0, 0, 0, 0);
    explanation_ = label(11, QFont::Normal, Studio::secondary(), idle_);
    explanation_->setWordWrap(true);
    idleRow->addWidget(explanation_, 1);
    idleRow->addSpacing(12);
    // Button texts start empty; the refresh at the end of the constructor fills every one of them.
    start_ = new StudioButton(QString(), true, idle_);
    idleRow->addWidget(start_, 0, Qt::AlignVCenter);
    card->contentLayout()->addWidget(idle_);
    // Each start hands the current BoostModel to the test; "Try again" does the same.
    connect(start_, &QAbstractButton::clicked, this, [this] { test_->start(model_); });

    // Running.
    running_ = new QWidget(card);
    auto* runningColumn = new QVBoxLayout(running_);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    runningColumn->setSpacing(12);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(10);
    listenA_ = new StudioButton(QString(), false, running_);
    listenB_ = new StudioButton(QString(), false, running_);
    for (StudioButton* listen : {listenA_, listenB_}) {
        // The fixed width keeps both listen buttons equally wide whatever text, symbol or
        // prominence refresh gives them: 90 plus the style's padding on both sides.
        listen->setFixedWidth(90 + 2 * StudioButtonStyle::horizontalPadding);
        choices->addWidget(listen);
    }
    choices->addStretch(1);
    preferA_ = new StudioButton(QString(), false, running_);
    preferB_ = new StudioButton(QString(), false, running_);
    noDifference_ = new StudioButton(QString(), false, running_);
    choices->addWidget(preferA_);
    choices->addWidget(preferB_);
    choices->addWidget(noDifference_);
    cancel_ = PanelWidgets::textButton(11, QFont::Normal, Studio::secondary(), running_);
    choices->addWidget(cancel_);
    runningColumn->addLayout(choices);
    note_ = label(10, QFont::Normal, Studio::withOpacity(Studio::secondary(), 0.8), running_);
    note_->setWordWrap(true);
    runningColumn->addWidget(note_);
    card->contentLayout()->addWidget(running_);
    connect(listenA_, &QAbstractButton::clicked, this, [this] { test_->listen(QStringLiteral("A")); });
    connect(listenB_, &QAbstractButton::clicked, this, [this] { test_->listen(QStringLiteral("B")); });
    connect(preferA_, &QAbstractButton::clicked, this, [this] { test_->choose(QStringLiteral("A")); });
    connect(preferB_, &QAbstractButton::clicked, this, [this] { test_->choose(QStringLiteral("B")); });
    // An empty choice is how the model is told there was no difference.
    connect(noDifference_, &QAbstractButton::clicked, this, [this] { test_->choose(std::nullopt); });
    connect(cancel_, &QPushButton::clicked, this, [this] { test_->cancel(); });
    // Escape ends a running test as its cancel does, wherever the focus is in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), cancel_);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // The phase check makes Escape do nothing while the card is idle or done.
        if (test_->phase() == BlindTestModel::Phase::running) test_->cancel();
    });

    // Done.
    done_ = new QWidget(card);
    auto* doneColumn = new QVBoxLayout(done_);
    doneColumn->setContentsMargins(0, 0, 0, 0);
    doneColumn->setSpacing(6);
    summary_ = label(12, QFont::Medium, Studio::text(), done_);
    summary_->setWordWrap(true);
    doneColumn->addWidget(summary_);
    auto* verdictRow = new QHBoxLayout;
    verdict_ = label(11, QFont::Normal, Studio::secondary(), done_);
    verdict_->setWordWrap(true);
    verdictRow->addWidget(verdict_, 1);
    tryAgain_ = new StudioButton(QString(), false, done_);
    close_ = new StudioButton(QString(), false, done_);
    verdictRow->addWidget(tryAgain_);
    verdictRow->addWidget(close_);
    doneColumn->addLayout(verdictRow);
    card->contentLayout()->addWidget(done_);
    connect(tryAgain_, &QAbstractButton::clicked, this, [this] { test_->start(model_); });
    connect(close_, &QAbstractButton::clicked, this, [this] { test_->cancel(); });

    // Every change in the test, such as a round advancing or a side being listened to, repaints
    // the whole card through refresh.
    connect(test_, &BlindTestModel::changed, this, &BlindTestPanel::refresh);
    LanguageBinding::follow(this, &BlindTestPanel::refresh);
    // Sets every text and shows only the view for the model's current phase.
    refresh();
}

// Runs while test_ is still alive, since child objects are deleted only after this body.
BlindTestPanel::~BlindTestPanel() { dropRunningTest(); }

void BlindTestPanel::hideEvent(QHideEvent* event)
{
    // The base handler runs first, then a running test is dropped; tests that are idle or done are
    // left as they are.
    QWidget::hideEvent(event);
    dropRunningTest();
}

void BlindTestPanel::dropRunningTest()
{
    // A test left unseen must not keep the side hidden; the sound stays as the user last heard it.
    if (test_->phase() == BlindTestModel::Phase::running) test_->discard();
}

void BlindTestPanel::showPhase(BlindTestModel::Phase phase)
{
    // Any phase other than idle or running selects the done view.
    QWidget* shown = phase == BlindTestModel::Phase::idle      ? idle_
                     : phase == BlindTestModel::Phase::running ? running_
                                                               : done_;
    // refresh runs on every model change, including each listen, so focus moves only when the view
    // actually switches, not when it was already visible.
    const bool wasShown = !shown->isHidden();
    // The focus on a view that goes moves to the first control of the one that comes, taken the
    // same way; left to Qt it would move on as if by Tab, out of the card to the sidebar.
    QWidget* focused = QApplication::focusWidget();
    // Focus is carried over only if it was somewhere inside this panel; focus elsewhere in the
    // window is left alone.
    const bool hadFocus = focused && isAncestorOf(focused);
    // Read before any view is hidden, while the focused widget is still in place.
    const bool fromKeyboard = hadFocus && FocusRing::showsRing(*focused);
    // The new view is shown before the old one is hidden, so focus can land on its first control
    // before hiding the old view would push focus onward.
    shown->setVisible(true);
    if (hadFocus && !wasShown) {
        QWidget* first = phase == BlindTestModel::Phase::idle      ? static_cast<QWidget*>(start_)
                         : phase == BlindTestModel::Phase::running ? static_cast<QWidget*>(listenA_)
                                                                   : static_cast<QWidget*>(tryAgain_);
        // The reason carries over whether the previous focus came from the keyboard, so the new
        // control is focused the same way.
        first->setFocus(fromKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason);
    }
    // Hidden only after the focus has moved, so hiding a view never leaves focus inside a hidden
    // widget.
    for (QWidget* view : {idle_, running_, done_})
        if (view != shown) view->setVisible(false);
}

void BlindTestPanel::refresh()
{
    const AppLanguage language = L10n::language();
    const BlindTestModel::Phase phase = test_->phase();
    heading_->setTitle(L10n::text(QStringLiteral("Blind A/B test"), language));
    counter_->setVisible(phase == BlindTestModel::Phase::running);
    // round() counts from zero: round() == 0 reads "Round 1 of" followed by
    // BlindTestModel::rounds.
    counter_->setText(L10n::text(QStringLiteral("Round {0} of {1}"), language, QString::number(test_->round() + 1),
                                 QString::number(BlindTestModel::rounds)));
    showPhase(phase);

    explanation_->setText(L10n::text(
        QStringLiteral("Five rounds. In each round, A and B are randomly assigned to original and processed audio. "
                       "Choose what sounds better without knowing which is which."),
        language));
    start_->setText(L10n::text(QStringLiteral("Start"), language));

    const std::optional<QString>& listening = test_->listening();
    const std::pair<StudioButton*, QString> sides[] = {{listenA_, QStringLiteral("A")},
                                                       {listenB_, QStringLiteral("B")}};
    for (const auto& [button, side] : sides) {
        // An optional compares equal to a string only when it holds that exact value, so with
        // nothing being listened to, neither button is marked as heard.
        const bool heard = listening == side;
        button->setText(L10n::text(QStringLiteral("Listen to {0}"), language, side));
        button->setSymbol(heard ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.wave.2"));
        button->setProminent(heard);
    }
    preferA_->setText(L10n::text(QStringLiteral("I prefer A"), language));
    preferB_->setText(L10n::text(QStringLiteral("I prefer B"), language));
    noDifference_->setText(L10n::text(QStringLiteral("No difference"), language));
    cancel_->setText(L10n::text(QStringLiteral("Cancel"), language));
    note_->setText(L10n::text(
        QStringLiteral("Keep something playing. Listen to A and B as often as you like before choosing."), language));

    // Summary and verdict are taken from the model on every refresh, even when the done view is
    // hidden.
    summary_->setText(test_->summary(language));
    verdict_->setText(test_->verdict(language));
    tryAgain_->setText(L10n::text(QStringLiteral("Try again"), language));
    close_->setText(L10n::text(QStringLiteral("Close"), language));
}

}  // namespace quorel
