/*
 * Shows a three-step, window-modal first-run dialog: welcome, permission to process audio, then a
 * starting preset. The constructor builds a fixed frame once. That frame holds the title, the step
 * line, the language combo, an empty content slot and the Skip, Back and Forward buttons, which
 * drive OnboardingState. Changes to the step, the language, the settings, the preset selection or
 * the system state all call refresh. refresh rewrites the frame's texts and then calls buildStep.
 * buildStep throws the old content away, builds the current step anew, reorders Tab and gives the
 * focus back to the control in the same place.
 */
#include "OnboardingView.h"

#include "BoostModel.h"
#include "BrandIcon.h"
#include "BuiltInPresets.h"
#include "FocusRing.h"
#include "L10n.h"
#include "LanguageBinding.h"
#include "LocalizationModel.h"
#include "OnboardingState.h"
#include "PresetLibrary.h"
#include "StatusDot.h"
#include "Studio.h"
#include "StudioButton.h"
#include "Symbols.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorel {

namespace {

// The colour goes in through the WindowText palette role. Wrapping is on by default; single-line
// labels such as the step counter and the status word pass false.
QLabel* textLabel(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(parent);
    label->setFont(Studio::font(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    return label;
}

// Returns a layout, not a widget, so the caller must add it under parent. The icon is aligned to
// the top so it stays beside the first line of a wrapped text.
QHBoxLayout* bullet(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new SymbolView(symbol, 13, Studio::violet(), parent);
    icon->setFixedWidth(20);
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = textLabel(12, QFont::Normal, Studio::text(), parent);
    label->setText(text);
    row->addWidget(label, 1);
    return row;
}

// A starting preset: its symbol over its name, highlighted while it is the selected preset.
class PresetCard : public QAbstractButton {
public:
    // The highlight is fixed at construction and the card never updates it. A new selection only
    // shows because buildStep makes new cards.
    PresetCard(const SoundPreset& preset, bool selected, QWidget* parent)
        : QAbstractButton(parent), symbol_(preset.symbol), selected_(selected)
    {
        setText(preset.localizedName());
        setFixedHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(60);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
    }
    QSize sizeHint() const override { return {100, 64}; }
    bool isHighlighted() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        QPainterPath shape;
        shape.addRoundedRect(bounds, 10, 10);
        // The unselected fill is white at alpha qRound(8.925) = 9.
        painter.fillPath(shape, selected_ ? Studio::withOpacity(Studio::violet(), 0.14)
                                          : QColor(255, 255, 255, qRound(0.035 * 255)));
        QPainterPath outline;
        // The outline is inset by half a pixel so the 1-pixel pen falls on whole pixels, and
        // radius 9.5 keeps it concentric with the fill's 10.
        outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
        painter.setPen(QPen(selected_ ? Studio::withOpacity(Studio::violet(), 0.35) : Studio::line(), 1));
        painter.drawPath(outline);
        const QColor colour = selected_ ? Studio::violet() : Studio::secondary();
        const QFont font = Studio::font(10, QFont::Medium);
        const QFontMetricsF metrics(font);
        // The measuring box is two lines tall, so a name can take at most two lines.
        const QRectF textRect(6, 0, bounds.width() - 12, metrics.height() * 2);
        const QRectF needed = metrics.boundingRect(textRect, Qt::AlignHCenter | Qt::TextWordWrap, text());
        // Capped at two line heights, so a longer name is clipped rather than pushing the symbol
        // up.
        const qreal textHeight = std::min(needed.height(), metrics.height() * 2);
        const qreal total = 16 + 6 + textHeight;
        // Centres the 16-pixel symbol, a 6-pixel gap and the text as one block. With a 13-pixel
        // line height and a one-line name, total is 35 and top is (64 - 35) / 2 = 14.5, so the
        // text starts at 36.5.
        const qreal top = (bounds.height() - total) / 2;
        Symbols::draw(painter, symbol_, QRectF(bounds.center().x() - 8, top, 16, 16), colour);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(6, top + 22, bounds.width() - 12, textHeight), Qt::AlignHCenter | Qt::TextWordWrap,
                         text());
        // The ring is painted last so it sits above the fill and the outline.
        FocusRing::drawIfFocused(painter, *this, 10);
    }

private:
    QString symbol_;
    bool selected_;
};

}  // namespace

// The cards follow this order. An ID that BuiltInPresets does not know is skipped in buildPresets.
const QStringList OnboardingView::startingPresetIDs{"builtin.macbook-speakers", "builtin.movies", "builtin.music",
                                                    "builtin.voice"};

OnboardingView::OnboardingView(BoostModel& model, OnboardingState& state, QWidget* parent, QStringList presetIDs)
    : QDialog(parent), model_(model), state_(state), presetIDs_(std::move(presetIDs))
{
    // Blocks input only to the parent window's chain, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Studio::background());
    palette.setColor(QPalette::WindowText, Studio::text());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);
    // SetFixedSize makes the dialog take its layout's size hint, so the sheet shrinks or grows as
    // each step is rebuilt.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The sheet is 560 wide; its height follows the step.
    auto* strut = new QWidget(this);
    // 560 minus the two 28-pixel margins leaves 504. The zero-height strut sets the content width
    // without taking any height.
    strut->setFixedSize(560 - 2 * 28, 0);
    column->addWidget(strut);
    // Cancels the 22-pixel spacing that follows the invisible strut, so the header starts right at
    // the top margin.
    column->addSpacing(-22);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BrandIcon(44, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = textLabel(20, QFont::DemiBold, Studio::text(), this, true);  // long titles wrap; the sheet stays 560 wide
    titles->addWidget(title_);
    step_ = textLabel(11, QFont::Normal, Studio::secondary(), this, false);
    titles->addWidget(step_);
    header->addLayout(titles, 1);  // the free width goes to the title, which wraps only when it must
    language_ = new QComboBox(this);
    language_->setFixedWidth(115);
    // Each item carries the language's raw value as its data; refresh selects the item by that
    // data.
    for (AppLanguage language : appLanguage::allCases)
        language_->addItem(appLanguage::nativeName(language), appLanguage::rawValue(language));
    header->addWidget(language_);
    column->addLayout(header);
    // activated fires only when the user picks an item, so refresh's setCurrentIndex does not feed
    // back into setLanguage. A raw value that does not parse is ignored.
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (auto language = appLanguage::fromRawValue(language_->itemData(index).toString()))
            LocalizationModel::shared().setLanguage(*language);
    });

    contentSlot_ = new QVBoxLayout;
    contentSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(contentSlot_);

    auto* buttons = new QHBoxLayout;
    skip_ = new StudioButton(QString(), false, this);
    back_ = new StudioButton(QString(), false, this);
    forward_ = new StudioButton(QString(), true, this);
    // StrongFocus lets the buttons take focus by both click and Tab, so orderTabs can place them
    // and the focus ring can show on them.
    for (StudioButton* button : {skip_, back_, forward_}) button->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    column->addLayout(buttons);
    // Skip completes the onboarding from any step.
    connect(skip_, &QAbstractButton::clicked, this, [this] { state_.complete(); });
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // The guard keeps the step from going below 0.
        if (state_.step() > 0) state_.setStep(state_.step() - 1);
    });
    connect(forward_, &QAbstractButton::clicked, this, [this] {
        // Steps 0 and 1 advance; step 2 completes the onboarding instead.
        if (state_.step() != 2)
            state_.setStep(state_.step() + 1);
        else
            state_.complete();
    });

    connect(&state_, &OnboardingState::stepChanged, this, &OnboardingView::refresh);
    connect(&state_, &OnboardingState::presentedChanged, this, [this](bool presented) {
        // Once the state no longer counts as presented (after completing, for example), a
        // still-visible dialog closes as accepted.
        if (!presented && isVisible()) QDialog::done(QDialog::Accepted);
    });
    // Every one of these triggers a full refresh, which rebuilds the content, so the permission
    // step's button, dot and status follow the live system state.
    LanguageBinding::follow(this, &OnboardingView::refresh);
    connect(&model_, &BoostModel::settingsChanged, this, &OnboardingView::refresh);
    connect(&model_.presets(), &PresetLibrary::selectedIDChanged, this, &OnboardingView::refresh);
    connect(&model_.system(), &SystemModel::activeChanged, this, &OnboardingView::refresh);
    connect(&model_.system(), &SystemModel::statusChanged, this, &OnboardingView::refresh);
    connect(&model_.system(), &SystemModel::flagsChanged, this, &OnboardingView::refresh);
    // The first build; content_ is still null, so removeStep has nothing to take away.
    refresh();
}

QString OnboardingView::titleText() const { return title_->text(); }
QString OnboardingView::stepText() const { return step_->text(); }

void OnboardingView::reject()
{
    // The state hears of the close before QDialog hides the sheet.
    state_.setPresented(false);
    QDialog::reject();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The sheet opens on its default action with the ring, so that the keyboard's place shows.
    forward_->setFocus(Qt::OtherFocusReason);
    // Marks the focus as keyboard focus so the ring shows even though no Tab key was pressed.
    FocusRing::markFromKeyboard(*forward_);
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // The forward button is the sheet's default action.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() emits clicked, so Return takes the same path as a mouse press on Forward.
        forward_->click();
        return;
    }
    // Other keys, including Esc (which leads to reject), keep QDialog's handling.
    QDialog::keyPressEvent(event);
}

void OnboardingView::refresh()
{
    const AppLanguage language = L10n::language();
    const int step = state_.step();
    // Any step other than 0 or 1 gets the preset title.
    if (step == 0)
        title_->setText(L10n::text("Welcome to {0}", language, QStringLiteral("Quorel")));
    else if (step == 1)
        title_->setText(L10n::text("Permission to process audio", language));
    else
        title_->setText(L10n::text("Choose a starting point", language));
    // Shown one-based, so step 1 reads "Step 2 of 3".
    step_->setText(L10n::text("Step {0} of 3", language, QString::number(step + 1)));
    language_->setAccessibleName(L10n::text("Language", language));
    // Keeps the combo matched to the shared language, including a language changed from elsewhere.
    language_->setCurrentIndex(language_->findData(appLanguage::rawValue(LocalizationModel::shared().language())));

    skip_->setText(L10n::text("Skip", language));
    back_->setText(L10n::text("Back", language));
    // Back is hidden on the first step.
    back_->setVisible(step > 0);
    forward_->setText(step == 2 ? L10n::text("Finish", language) : L10n::text("Continue", language));
    // Rebuilds the content even when the step is unchanged, so model changes reach the step's
    // controls.
    buildStep();
}

QList<QWidget*> OnboardingView::stepControls() const
{
    QList<QWidget*> found;
    // Walks the focus chain once, from the dialog back around to it. It keeps only widgets inside
    // the current content that accept Tab, so labels and the dot are left out.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (content_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) found << w;
    return found;
}

void OnboardingView::buildStep()
{
    const AppLanguage language = L10n::language();
    // Must come before content_ is replaced: it reads the focus out of the old content and clears
    // the old per-step pointers.
    const StepFocus focus = removeStep();
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const int step = state_.step();
    if (step == 0)
        buildWelcome(*layout, language);
    else if (step == 1)
        buildPermission(*layout, language);
    else
        buildPresets(*layout, language);
    // The content joins the layout after the buttons already exist, which is why orderTabs has to
    // run.
    contentSlot_->addWidget(content_);
    orderTabs();
    // Recorded so the next removeStep can tell a rebuild of the same step from a change of step.
    builtStep_ = step;
    // Runs after orderTabs because restoreFocus indexes stepControls in the new order.
    restoreFocus(focus);
}

OnboardingView::StepFocus OnboardingView::removeStep()
{
    // A control of the step that had the focus (a preset card just clicked, "Enable now") hands
    // it to its successor in the new build, taken the same way, rather than Qt moving it on to
    // "Skip" as the old one hides.
    StepFocus focus;
    if (content_) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && content_->isAncestorOf(focused)) {
            // A position is kept only when the same step is rebuilt; after a step change at is -1
            // and no focus is restored.
            focus.at = builtStep_ == state_.step() ? stepControls().indexOf(focused) : -1;
            focus.fromKeyboard = FocusRing::showsRing(*focused);
            // Focus is parked on Forward before hiding the content, and the reason mirrors whether
            // the ring was showing.
            forward_->setFocus(focus.fromKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason);
        }
        content_->hide();
        // refresh can be reached from a signal of a widget inside this content, and deleteLater
        // defers the deletion until control returns to the event loop.
        content_->deleteLater();
    }
    // Between steps, and for steps not shown, these accessors return null or empty.
    enable_ = nullptr;
    soundSettings_ = nullptr;
    statusWord_ = nullptr;
    cards_.clear();
    return focus;
}

void OnboardingView::buildWelcome(QVBoxLayout& layout, AppLanguage language)
{
    // The bullets are parented to content_, which buildStep sets before calling here.
    layout.addLayout(bullet(QStringLiteral("speaker.wave.3.fill"),
                            L10n::text("More volume with control: Boost, Loudness, a 31-band equalizer and a "
                                       "limiter to keep peaks in check.",
                                       language),
                            content_));
    layout.addLayout(bullet(QStringLiteral("macbook"),
                            L10n::text("Works with all system audio: music, video, calls and games, without "
                                       "setting up each app.",
                                       language),
                            content_));
    layout.addLayout(bullet(QStringLiteral("lock.shield"),
                            L10n::text("Everything happens in this computer’s memory. Nothing is recorded or "
                                       "sent.",
                                       language),
                            content_));
}

void OnboardingView::buildPermission(QVBoxLayout& layout, AppLanguage language)
{
    SystemModel& system = model_.system();
    QLabel* explanation = textLabel(12, QFont::Normal, Studio::text(), content_);
    explanation->setText(L10n::text("To process sound from other apps, {0} becomes the default output while "
                                    "processing runs. It passes the audio on in real time and does not record "
                                    "anything.",
                                    language, QStringLiteral("Quorel")));
    layout.addWidget(explanation);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // The active state is read once. The button text, its enabled state, the dot and the word all
    // follow it, and activeChanged rebuilds the step.
    const bool active = system.isActive();
    enable_ = new StudioButton(
        active ? L10n::text("Processing is active", language) : L10n::text("Enable now", language), !active, content_);
    // Disabled while active, so restoreFocus finds this control disabled and the focus stays on
    // Forward.
    enable_->setEnabled(!active);
    connect(enable_, &QAbstractButton::clicked, this, [this] { model_.system().setActive(true); });
    actions->addWidget(enable_);
    // The settings button appears only when permission is needed and the settings can be opened.
    if (system.needsPermission() && system.canOpenSoundSettings()) {
        soundSettings_ = new StudioButton(L10n::text("Open sound settings", language), false, content_);
        connect(soundSettings_, &QAbstractButton::clicked, this, [this] { model_.system().openPrivacySettings(); });
        actions->addWidget(soundSettings_);
    }
    actions->addStretch(1);
    auto* dot = new StatusDot(6, content_);
    dot->setColour(active ? Studio::cyan() : Studio::withOpacity(Studio::secondary(), 0.5));
    actions->addWidget(dot, 0, Qt::AlignVCenter);
    statusWord_ = textLabel(11, QFont::Normal, Studio::secondary(), content_, false);
    statusWord_->setText(active ? L10n::text("Working", language) : L10n::text("Idle", language));
    actions->addWidget(statusWord_);
    layout.addLayout(actions);
    QLabel* status = textLabel(11, QFont::Normal, Studio::secondary(), content_);
    status->setText(system.status().localized(language));
    layout.addWidget(status);
}

void OnboardingView::buildPresets(QVBoxLayout& layout, AppLanguage language)
{
    QLabel* explanation = textLabel(12, QFont::Normal, Studio::text(), content_);
    explanation->setText(L10n::text("A preset adjusts the equalizer, bass cut, Loudness and limiter. Boost "
                                    "remains your volume control.",
                                    language));
    layout.addWidget(explanation);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    const std::optional<QString>& selected = model_.presets().selectedID();
    for (const QString& id : presetIDs_) {
        const std::optional<SoundPreset> preset = BuiltInPresets::preset(id);
        // Unknown IDs are skipped, so there can be fewer cards than IDs.
        if (!preset) continue;
        auto* card = new PresetCard(*preset, selected && *selected == preset->id, content_);
        // The preset is copied into the lambda so it outlives the loop's optional.
        const SoundPreset chosen = *preset;
        connect(card, &QAbstractButton::clicked, this, [this, chosen] { model_.apply(chosen); });
        // Stretch 1 on every card splits the row's width evenly.
        cards->addWidget(card, 1);
        cards_.append(card);
    }
    layout.addLayout(cards);
    QLabel* hint = textLabel(11, QFont::Normal, Studio::secondary(), content_);
    hint->setText(L10n::text("Then compare with Ctrl+B to switch between original and processed sound.", language));
    layout.addWidget(hint);
}

void OnboardingView::orderTabs()
{
    // Tab follows reading order: the language, the step's own controls, then the buttons below
    // (the step is built after the buttons, so Qt would visit it last).
    QList<QWidget*> order{language_};
    // On step 2 with four cards, the order is language, card 1 to card 4, Skip, Back, Forward.
    // Each setTabOrder call links a widget to the next one.
    order << stepControls() << skip_ << back_ << forward_;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void OnboardingView::restoreFocus(StepFocus focus)
{
    // -1 means there is nothing to restore: no step control had the focus, or the step changed.
    if (focus.at < 0) return;
    const QList<QWidget*> rebuilt = stepControls();
    // A control now disabled ("Processing is active") leaves the focus on "Continue".
    if (focus.at < rebuilt.size() && rebuilt[focus.at]->isEnabled())
        rebuilt[focus.at]->setFocus(focus.fromKeyboard ? Qt::OtherFocusReason : Qt::MouseFocusReason);
}

}  // namespace quorel
