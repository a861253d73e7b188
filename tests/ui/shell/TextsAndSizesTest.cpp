// Sizes and texts as a user meets them: the main window's first size is its content's, alerts
// hold their title and a sentence on one line, and the texts say what happens on this system.

#include "ShellHarness.h"

#include "MainView.h"
#include "MainWindow.h"
#include "OnboardingState.h"
#include "OnboardingView.h"
#include "OutputPanel.h"
#include "Sidebar.h"
#include "Studio.h"
#include "WindowChrome.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorel;

// The central widget gets exactly the 1120 x 640 content size. The window is taller by the menu
// bar's height, so the bar sits above the content and not inside it.
TEST(TextsAndSizes, TheFirstSizeIsTheContentsAndTheMenuBarComesOnTop)
{
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    MainWindow window(*h.model, *h.updater, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();  // the first layout runs after the current pass
    ASSERT_TRUE(window.menuBar()->isVisible());
    EXPECT_EQ(window.centralWidget()->size(), QSize(1120, 640));
    EXPECT_EQ(window.height(), 640 + window.menuBar()->height());
}

TEST(TextsAndSizes, AnAlertHoldsItsTitleAndASentenceOnOneLine)
{
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    MainWindow window(*h.model, *h.updater, false);
    window.show();
    for (AppLanguage language : appLanguage::allCases) {
        h.setLanguage(language);
        // The same sentence is shown in each language, through the system model's error.
        const QString sentence = L10n::text("The sound server is not running.", language);
        h.system().setError(sentence);
        ASSERT_TRUE(
            test::waitUntil([&] { return window.view()->alertBox() && window.view()->alertBox()->isVisible(); }));
        QMessageBox* box = window.view()->alertBox();
        // Found by the object name QMessageBox gives its informative label.
        const auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(), sentence);
        // One line: the label is as wide as the sentence, and no taller than with all the room.
        EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(sentence));
        EXPECT_EQ(message->heightForWidth(message->width()), message->heightForWidth(QWIDGETSIZE_MAX));
        // The title beside the window manager's buttons and icon.
        QFont bold = box->font();
        bold.setBold(true);
        EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 150);
        // The alert is closed, and the test waits until it is gone so the next language raises a
        // fresh one.
        box->escapeButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return !window.view()->alertBox(); }));
    }
}

TEST(TextsAndSizes, TheWelcomeBulletKeepsItsTypographicApostrophe)
{
    // A new harness per language, so each view is built with its language already set.
    for (AppLanguage language : appLanguage::allCases) {
        test::ShellHarness h;
        h.setLanguage(language);
        OnboardingState state;
        OnboardingView view(*h.model, state);
        const QStringList texts = test::visibleTexts(&view);
        // English needs the typographic apostrophe, not a straight one.
        const QString expected =
            language == AppLanguage::english
                ? QString::fromUtf8("Everything happens in this computer’s memory. Nothing is recorded or sent.")
                : QString::fromUtf8("Tudo acontece na memória deste computador. Nada é gravado nem enviado.");
        EXPECT_TRUE(texts.contains(expected)) << texts.join(" | ").toStdString();
    }
}

TEST(TextsAndSizes, NoPermissionIsPromisedThatThisSystemNeverAsksFor)
{
    // The engine's status and error texts, as both string tables hold them.
    QFile table(QStringLiteral(QUOREL_SOURCE_DIR "/QuorelLocalization/resources/pt-BR.lproj/Localizable.strings"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << table.fileName().toStdString();
    const QString text = QString::fromUtf8(table.readAll());
    for (const char* macOS :
         {"System Audio Recording", "Gravação de Áudio do Sistema", "click Allow", "clique em Permitir", "may ask for"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(macOS))) << macOS;
    // The "Starting…" entry must be present word for word, ellipses included, in both its key and
    // its translation.
    EXPECT_TRUE(text.contains(QString::fromUtf8(
        "\"Starting… Quorel becomes the default output while processing runs.\" = \"Iniciando… o Quorel vira a "
        "saída padrão enquanto o processamento está ligado.\";")));
}

TEST(TextsAndSizes, TheSidebarStatusAndTheOutputPickerHoldTheirLongestTextsInBothLanguages)
{
    // The engine is started and the Output tab selected before the window is built. The first page
    // is then the Output panel, and the sidebar shows its "processing" status.
    for (AppLanguage language : appLanguage::allCases) {
        SCOPED_TRACE(appLanguage::rawValue(language).toStdString());
        test::ShellHarness h;
        UserDefaults::standard().setBoolean(OnboardingState::key, true);
        h.setLanguage(language);
        h.start();
        h.model->setTab(MainTab::output);
        MainWindow window(*h.model, *h.updater, false);
        window.show();
        QCoreApplication::processEvents();

        // "Processing system audio" whole, on as many lines as it takes.
        Sidebar* sidebar = window.view()->sidebar();
        ASSERT_EQ(sidebar->statusText(), L10n::text("Processing system audio", language));
        QLabel* status = nullptr;
        // The status label is found by matching its text. The last match wins.
        for (QLabel* label : sidebar->findChildren<QLabel*>())
            if (label->text() == sidebar->statusText()) status = label;
        ASSERT_TRUE(status);
        // Laying the text out with word wrap at the label's width, in a 1000-high box, gives the
        // height and width the text needs.
        const QRect needed = status->fontMetrics().boundingRect(QRect(0, 0, status->contentsRect().width(), 1000),
                                                                Qt::TextWordWrap, status->text());
        // Either the label wraps, or the whole text fits in a single line's height.
        EXPECT_TRUE(status->wordWrap() || needed.height() <= status->fontMetrics().height());
        EXPECT_LE(needed.height(), status->contentsRect().height()) << "the status is cut";
        EXPECT_LE(needed.width(), status->contentsRect().width());

        // "Device disconnected" fits the picker's text field.
        auto* output = window.view()->page()->findChild<OutputPanel*>();
        ASSERT_TRUE(output);
        QComboBox* picker = output->picker();
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.rect = picker->rect();
        // The edit field is the part of the combo box where the text is drawn. It is narrower than
        // the box because the arrow takes room.
        const QRect field =
            picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
        EXPECT_LE(picker->fontMetrics().horizontalAdvance(L10n::text("Device disconnected", language)), field.width());
    }
}

TEST(TextsAndSizes, TextButtonsStayLegibleOnTheirCardWhenDisabled)
{
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    h.model->setTab(MainTab::output);
    MainWindow window(*h.model, *h.updater, false);
    window.show();
    QCoreApplication::processEvents();
    auto* output = window.view()->page()->findChild<OutputPanel*>();
    ASSERT_TRUE(output);
    // The colours its style sheet gives the text, enabled and disabled, laid over the card.
    const QString sheet = output->maximumButton()->styleSheet();
    // Matches only 8-digit hex colours. QColor reads #AARRGGBB with the alpha first.
    const QRegularExpression colours(QStringLiteral("color: (#[0-9a-f]{8})"));
    int checked = 0;
    for (const QRegularExpressionMatch& match : colours.globalMatch(sheet)) {
        const QColor colour(match.captured(1));
        // Each colour's opaque part is mixed over the card by its alpha, which is what the user
        // sees. That result is then held to a contrast of at least 4.5 against the card.
        const QColor shown =
            Studio::mix(Studio::panel(), QColor(colour.red(), colour.green(), colour.blue()), colour.alphaF());
        EXPECT_GE(Studio::contrast(shown, Studio::panel()), 4.5) << match.captured(1).toStdString();
        ++checked;
    }
    // Exactly two colours are expected, one for enabled text and one for disabled.
    EXPECT_EQ(checked, 2) << sheet.toStdString();
}
