/*
 * Helpers that create and style the panel's text widgets. Each one uses Studio::font and sets the
 * colour through the label palette's WindowText role. withCode HTML-escapes the text and wraps
 * each backtick-delimited run in a monospace span. setTextWithCode switches a label to rich text
 * so those spans render.
 */
#include "PanelText.h"

#include "Studio.h"

#include <QLabel>
#include <QStringList>

namespace quorel::PanelText {

QLabel* label(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* text = new QLabel(parent);
    text->setFont(Studio::font(pixelSize, weight));
    setColour(text, colour);
    return text;
}

QFont monoFont(int pixelSize, QFont::Weight weight)
{
    QFont font = Studio::font(pixelSize, weight);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return font;
}

QLabel* mono(int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    QLabel* text = label(pixelSize, weight, colour, parent);
    // Only the font is replaced, so the colour that label() set is kept.
    text->setFont(monoFont(pixelSize, weight));
    return text;
}

void setColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QString withCode(const QString& text)
{
    // For "a `b` c" the parts are "a ", "b" and " c", and only the odd-indexed part, b, is
    // wrapped. For "a `b" the last odd part has no closing backtick, so the backtick is put back
    // literally.
    const QStringList parts = text.split(QLatin1Char('`'));
    QString rich;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString escaped = parts[i].toHtmlEscaped();
        if (i % 2 == 0)
            rich += escaped;
        else if (i + 1 == parts.size())  // no closing backtick
            rich += QLatin1Char('`') + escaped;
        else
            rich += QStringLiteral("<span style=\"font-family:'DejaVu Sans Mono',monospace\">") + escaped
                    + QStringLiteral("</span>");
    }
    return rich;
}

void setTextWithCode(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::RichText);
    label->setText(withCode(text));
}

QLabel* badge(qreal tracking, QWidget* parent)
{
    QLabel* text = label(8, QFont::DemiBold, Studio::cyan(), parent);
    QFont font = text->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    text->setFont(font);
    return text;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // Auto-fill paints the 1-pixel widget with its palette's Window colour, which is set to
    // Studio::line().
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Studio::line());
    line->setPalette(palette);
    return line;
}

}  // namespace quorel::PanelText
