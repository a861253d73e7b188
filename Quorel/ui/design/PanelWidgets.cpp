/*
 * Builds the small widgets the feature cards share (labels, hairlines, text buttons) and adjusts
 * existing ones: letter spacing, live readings that avoid relayouts, and alert widths. Each
 * builder creates its widget under `parent`, which then owns it, and styles it with Studio's fonts
 * and colours. setReading keeps a hidden twin label as a child of the label it measures; the twin
 * is created on first use and found again by object name on later calls.
 */
#include "PanelWidgets.h"

#include "Decoration.h"
#include "Studio.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

namespace quorel::PanelWidgets {

QLabel* label(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    // The colour goes into the palette's WindowText role, which QLabel draws its text with, rather
    // than into a style sheet.
    auto* label = new QLabel(parent);
    label->setFont(Studio::font(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel* monoLabel(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    QLabel* made = label(pixelSize, weight, colour, parent);
    QFont font = made->font();
    // Starts from the full interface label and swaps only the families: DejaVu Sans Mono first,
    // the generic monospace family where it is missing.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    made->setFont(font);
    return made;
}

QWidget* hairline(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QWidget(parent);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    // Without auto-fill the widget paints nothing, and the Window colour set below would never
    // show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Studio::line());
    line->setPalette(palette);
    return line;
}

namespace {

// A disabled text button's colour: `colour` faded into the card, but no further than it stays
// legible there (4.5:1).
QColor dimmed(const QColor& colour)
{
    // mix() goes from the panel at t 0 to `colour` at t 1. The loop therefore starts at the
    // faintest shade, 40% of the way, and steps by 5 until a shade reaches 4.5:1 against the
    // panel, returning the first one that does. If no shade up to 95% does, the full colour is
    // used.
    for (int percent = 40; percent < 100; percent += 5) {
        const QColor faded = Studio::mix(Studio::panel(), colour, percent / 100.0);
        if (Studio::contrast(faded, Studio::panel()) >= 4.5) return faded;
    }
    return colour;
}

}  // namespace

QPushButton* textButton(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Studio::font(pixelSize, weight));
    // Both states go into one style sheet with the colours written as #AARRGGBB, so translucent
    // colours keep their alpha.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 3px 6px; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(colour.name(QColor::HexArgb), dimmed(colour).name(QColor::HexArgb)));
    return button;
}

void setTracking(QLabel* label, qreal pixels)
{
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
    label->setFont(font);
}

void setReading(QLabel* label, const QString& text)
{
    // An unchanged text returns at once, so repeating a reading costs nothing.
    if (label->text() == text) return;
    // A QLabel's hint never falls below its minimum size, so the text is measured on a hidden
    // twin inside the label (same font and style; hidden, it lays nothing out).
    static const QString twinName = QStringLiteral("quorel-reading-measure");
    auto* twin = label->findChild<QLabel*>(twinName, Qt::FindDirectChildrenOnly);
    if (!twin) {
        twin = new QLabel(label);
        twin->setObjectName(twinName);
        twin->hide();
        Decoration::mark(twin);
    }
    twin->setText(text);
    label->setText(text);
    const QSize hint = twin->sizeHint();
    // setFixedSize is called only when the bounds differ, so a new text of the same measured size
    // leaves the geometry untouched.
    if (label->minimumSize() != hint || label->maximumSize() != hint) label->setFixedSize(hint);
}

void fitAlert(QMessageBox* box)
{
    // The window manager's title bar holds its buttons and an icon beside the title.
    constexpr int titleBarChrome = 200;
    constexpr int widest = 520;
    // The informative text is preferred; without one the main message label is fitted.
    auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!message) message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!message) return;
    const QFontMetrics textMetrics(message->font());
    int sentence = 0;
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?…])\\s+"));
    // Splitting on whitespace after . ! ? or … keeps each sentence's end mark. The widest sentence
    // sets the minimum, so no sentence has to wrap.
    for (const QString& part : message->text().split(sentenceEnd, Qt::SkipEmptyParts))
        sentence = std::max(sentence, textMetrics.horizontalAdvance(part));
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int title = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + titleBarChrome;
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the room falls back to the 520 px cap.
    const int room = screen ? screen->availableGeometry().width() - 80 : widest;
    // The title is measured against the whole box: the label sits inside its margins (about 48).
    message->setMinimumWidth(std::clamp(std::max(sentence, title - 48), 0, std::min(widest, room)));
}

}  // namespace quorel::PanelWidgets
