/*
 * Builds the compact panel: a header with the name, a status dot and line and the power button,
 * then four slider rows for DSPSettings amounts, the preset menu button beside the comparison
 * switch, a divider, and Open and Quit. Sliders write into the model through model_.change. Every
 * model, preset, activity and language signal goes to refresh, which sets all texts, the dot and
 * the slider positions from the current state. The preset menu is filled only by
 * rebuildPresetMenu, each time it opens or is asked for. rows_ keeps the rows in addRow order,
 * which slider(row) and valueTexts follow.
 */
#include "MenuBarPanel.h"

#include "BoostModel.h"
#include "BrandIcon.h"
#include "ComparisonSwitch.h"
#include "L10n.h"
#include "LanguageBinding.h"
#include "PanelFormat.h"
#include "PowerButton.h"
#include "PresetCategory.h"
#include "PresetLibrary.h"
#include "PresetMenuButton.h"
#include "StatusDot.h"
#include "Studio.h"
#include "StudioButton.h"
#include "StudioSlider.h"
#include "Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorel {

namespace {

// A label with the given font, its text coloured through the palette's WindowText role.
QLabel* label(const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

}  // namespace

QString MenuBarPanel::percentText(float value) { return PanelFormat::percentText(value); }

MenuBarPanel::MenuBarPanel(BoostModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    // The width is fixed at panelWidth; the height follows the content.
    setFixedWidth(panelWidth);
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // 1. Header: icon, name and status, the power button.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new BrandIcon(26, this));
    auto* nameStack = new QVBoxLayout;
    nameStack->setSpacing(1);
    QLabel* name = label(Studio::font(13, QFont::DemiBold), Studio::text(), this);
    name->setText(QStringLiteral("Quorel"));
    nameStack->addWidget(name);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    statusDot_ = new StatusDot(5, this);
    statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusText_ = label(Studio::font(10), Studio::secondary(), this);
    statusRow->addWidget(statusText_);
    statusRow->addStretch(1);
    nameStack->addLayout(statusRow);
    header->addLayout(nameStack);
    header->addStretch(1);
    power_ = new PowerButton(this);
    header->addWidget(power_);
    column->addLayout(header);
    // Toggles processing; the button's look follows later, through activeChanged and refresh.
    connect(power_, &QAbstractButton::clicked, this,
            [this] { model_.system().setActive(!model_.system().isActive()); });

    // 2 to 5. The four amounts.
    addRow("Boost", &DSPSettings::boostDB, 0, 12, 0.5f, QStringLiteral("dB"));
    addRow("Loudness", &DSPSettings::loudness, 0, 1, 0.05f, QStringLiteral("%"));
    addRow("Drive", &DSPSettings::driveAmount, 0, 1, 0.05f, QStringLiteral("%"));
    addRow("Auto level", &DSPSettings::levelerStrength, 0, 1, 0.05f, QStringLiteral("%"));
    // The rows are laid out only once all four exist: title and value on one line, the slider
    // below them.
    for (const Row& row : rows_) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->addWidget(row.title);
        line->addStretch(1);
        line->addWidget(row.value);
        stack->addLayout(line);
        stack->addWidget(row.slider);
        column->addLayout(stack);
    }

    // 6. Preset menu and comparison.
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(8);
    presetButton_ = new PresetMenuButton(this);
    presetMenu_ = new QMenu(this);
    presetButton_->setMenu(presetMenu_);
    // Built when it opens: rebuilding it from a refresh could delete the action being chosen.
    connect(presetMenu_, &QMenu::aboutToShow, this, &MenuBarPanel::rebuildPresetMenu);
    presetRow->addWidget(presetButton_, 1);
    comparison_ = new ComparisonSwitch(model_, this);
    comparison_->setFixedWidth(170);
    presetRow->addWidget(comparison_);
    column->addLayout(presetRow);

    // 7. Divider.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Studio::line());
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // 8. Open and Quit.
    auto* bottom = new QHBoxLayout;
    // Empty here; refresh gives it its localized text.
    open_ = new StudioButton(QString(), false, this);
    bottom->addWidget(open_);
    bottom->addStretch(1);
    quit_ = new QPushButton(this);
    quit_->setFlat(true);
    quit_->setFont(Studio::font(11));
    quit_->setCursor(Qt::PointingHandCursor);
    quit_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 3px 6px; }")
            .arg(Studio::secondary().name()));
    bottom->addWidget(quit_);
    column->addLayout(bottom);
    connect(open_, &QAbstractButton::clicked, this, &MenuBarPanel::openRequested);
    connect(quit_, &QAbstractButton::clicked, this, [this] {
        // The system shuts down before quitRequested is emitted.
        model_.system().shutdown();
        emit quitRequested();
    });

    // Each of these signals leads to a full refresh of the panel.
    connect(&model_, &BoostModel::settingsChanged, this, &MenuBarPanel::refresh);
    connect(&model_, &BoostModel::processedChanged, this, &MenuBarPanel::refresh);
    connect(&model_, &BoostModel::blindTestRunningChanged, this, &MenuBarPanel::refresh);
    connect(&model_.system(), &SystemModel::activeChanged, this, &MenuBarPanel::refresh);
    connect(&model_.presets(), &PresetLibrary::selectedIDChanged, this, &MenuBarPanel::refresh);
    connect(&model_.presets(), &PresetLibrary::customChanged, this, &MenuBarPanel::refresh);
    LanguageBinding::follow(this, &MenuBarPanel::refresh);
    refresh();
}

void MenuBarPanel::addRow(const char* titleKey, float DSPSettings::*field, float lo, float hi, float step,
                          const QString& unit)
{
    // Fields in order: title label, value label in violet, slider, the DSPSettings member and the
    // untranslated title key, which refresh translates.
    Row row{label(Studio::font(11, QFont::Medium), Studio::text(), this),
            label(Studio::font(11, QFont::DemiBold), Studio::violet(), this), new StudioSlider(Qt::Horizontal, this),
            field, titleKey};
    row.slider->setValueRange(lo, hi);
    row.slider->setStep(step);
    row.slider->setUnit(unit);
    row.slider->setFixedHeight(18);
    // Captures the member pointer, so each slider writes only its own field: moving the Drive
    // slider to 0.4 sets settings.driveAmount to 0.4 inside model_.change.
    connect(row.slider, &StudioSlider::valueEdited, this, [this, field](float value) {
        model_.change([field, value](DSPSettings& settings) { settings.*field = value; });
    });
    rows_.push_back(row);
}

QString MenuBarPanel::statusText() const { return statusText_->text(); }
// statusDot_ is always created as a StatusDot, which this cast relies on.
QColor MenuBarPanel::statusDotColour() const { return static_cast<StatusDot*>(statusDot_)->colour(); }
// Rows are counted in addRow order: 0 Boost, 1 Loudness, 2 Drive, 3 Auto level.
StudioSlider* MenuBarPanel::slider(int row) const { return rows_.at(size_t(row)).slider; }
QAbstractButton* MenuBarPanel::quitButton() const { return quit_; }

QMenu* MenuBarPanel::presetMenu() const
{
    // Fills the menu before returning it, so callers see the current presets without opening it.
    const_cast<MenuBarPanel*>(this)->rebuildPresetMenu();
    return presetMenu_;
}

QStringList MenuBarPanel::valueTexts() const
{
    QStringList texts;
    for (const Row& row : rows_) texts << row.value->text();
    return texts;
}

void MenuBarPanel::refresh()
{
    const AppLanguage language = L10n::language();
    const bool active = model_.system().isActive();
    // A blind test hides which side plays: the status line then always reads processed.
    const bool processed = model_.processed() || model_.blindTestRunning();

    auto* dot = static_cast<StatusDot*>(statusDot_);
    // Off shows a half-transparent secondary dot and the text Off; on shows a cyan dot and either
    // the processed or the original state.
    if (!active) {
        dot->setColour(Studio::withOpacity(Studio::secondary(), 0.5));
        statusText_->setText(L10n::text("Off", language));
    } else {
        dot->setColour(Studio::cyan());
        statusText_->setText(processed ? L10n::text("Processing", language) : L10n::text("Original sound", language));
    }

    power_->setOn(active);
    power_->setToolTip(active ? L10n::text("Turn off", language) : L10n::text("Enable Boost", language));
    power_->setAccessibleName(active ? L10n::text("Turn off processing", language)
                                     : L10n::text("Enable processing", language));

    const DSPSettings& settings = model_.settings();
    for (Row& row : rows_) {
        const float value = settings.*(row.field);
        // The key is translated again on each refresh, so a language change relabels both the row
        // and the slider.
        const QString title = L10n::render(QString::fromUtf8(row.titleKey), {}, language);
        row.title->setText(title);
        row.slider->setLabel(title);
        // The slider follows the stored value, so a change made elsewhere moves it too.
        row.slider->setValue(value);
        // Boost shows as signed dB with one decimal, so 6.5 reads +6.5 dB; the other rows go
        // through percentText.
        if (row.field == &DSPSettings::boostDB)
            row.value->setText("+" + L10n::number(value, 1, language) + " dB");
        else
            row.value->setText(percentText(value));
    }

    const std::optional<SoundPreset> selected = model_.presets().selected();
    // Without a selected preset, the button shows the Custom title and a generic slider symbol.
    presetButton_->setSymbol(selected ? selected->symbol : QStringLiteral("slider.horizontal.3"));
    presetButton_->setText(selected ? selected->localizedName(language) : L10n::text("Custom", language));
    presetButton_->setAccessibleName(presetButton_->text());

    open_->setText(L10n::text("Open {0}", language, QStringLiteral("Quorel")));
    quit_->setText(L10n::text("Quit", language));
    // Texts change width with the language, so the layout is asked to measure the panel again.
    updateGeometry();
    update();
}

void MenuBarPanel::rebuildPresetMenu()
{
    // clear drops the previous actions, so each opening lists the library as it is now.
    presetMenu_->clear();
    const AppLanguage language = L10n::language();
    for (PresetCategory category : presetCategory::allCases) {
        const std::vector<SoundPreset> presets = model_.presets().presets(category);
        // Empty categories get no section header.
        if (presets.empty()) continue;
        presetMenu_->addSection(presetCategory::title(category, language));
        for (const SoundPreset& preset : presets) {
            QAction* action = presetMenu_->addAction(preset.localizedName(language));
            // The preset's id is stored on the action as its data.
            action->setData(preset.id);
            // The preset is captured by value, so a click applies what was listed even if the
            // library changes before the click.
            connect(action, &QAction::triggered, this, [this, preset] { model_.apply(preset); });
        }
    }
}

void MenuBarPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the whole panel with the studio background, since the panel itself does not auto-fill.
    painter.fillRect(rect(), Studio::background());
}

}  // namespace quorel
