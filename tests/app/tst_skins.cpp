// The built-in skins' colours, checked by WCAG contrast (4.5:1) from the skins' own colours: the
// system's coloured texts on the pages and edit boxes (with their hue kept), selected text, the scroll
// bar's handle on its groove (also as drawn), the calendar's month arrows on the selection colour
// (also as drawn).
// And the result-code message as the message window renders it: point sizes, no break inside "i/lub".
#include "app/QamSkins.h"
#include "app/ResultCodes.h"
#include "app/mMessage.h"
#include "util/QamInlineUtils.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

namespace {

double Contrast(const QColor &a, const QColor &b) {
    return QamContrastRatio(QamColorValue(a), QamColorValue(b));
}

} // namespace

class TestSkins : public QObject {
    Q_OBJECT

private slots:
    void contrast_data() {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QList<QColor>>("backgrounds");
        QTest::addColumn<QColor>("hueOf"); // invalid: the hue is not checked
        // The colours the system gives texts in the lists.
        const QList<QPair<const char *, QColor>> system{{"online, W trakcie realizacji", QColor(255, 255, 0)},
                                                        {"Zaakceptowany", QColor(0, 255, 0)},
                                                        {"Zakończony", QColor(0x90, 0x90, 0x90)},
                                                        {"Anulowany", QColor(0xC0, 0xC0, 0xC0)},
                                                        {"offline", QColor(128, 128, 128)},
                                                        {"overdue", QColor(255, 0, 0)}};
        for (const TQamSkin &skin : QamSkins()) {
            const QPalette palette = QamSkinPalette(skin);
            const auto row = [&](const char *pair) {
                return &QTest::newRow(qPrintable(skin.Name + QStringLiteral(": ") + QString::fromUtf8(pair)));
            };
            for (const auto &[name, color] : system)
                *row(name) << QamReadableTextColor(palette, color) << QList<QColor>{skin.Window, skin.Base}
                           << color;
            *row("text") << skin.Text << QList<QColor>{skin.Window, skin.Base} << QColor();
            *row("selected text") << palette.color(QPalette::HighlightedText) << QList<QColor>{skin.Selection}
                                  << QColor();
            *row("scroll bar handle on its groove")
                << QamScrollHandleColor(palette) << QList<QColor>{skin.Window} << skin.Region;
            *row("month arrow on the calendar's bar")
                << QamSelectionArrowColor(palette) << QList<QColor>{skin.Selection} << QColor();
        }
    }
    void contrast() {
        QFETCH(QColor, foreground);
        QFETCH(QList<QColor>, backgrounds);
        QFETCH(QColor, hueOf);
        for (const QColor &background : backgrounds)
            QVERIFY2(Contrast(foreground, background) >= 4.5,
                     qPrintable(foreground.name() + QStringLiteral(" on ") + background.name() +
                                QStringLiteral(": ") + QString::number(Contrast(foreground, background))));
        if (hueOf.isValid() && hueOf.hslHue() >= 0)
            QVERIFY2(qAbs(foreground.hslHue() - hueOf.hslHue()) <= 3, qPrintable(foreground.name()));
    }

    // The scroll bar as drawn: the handle stands out from the empty groove on every skin.
    void scrollBarDrawn() {
        auto &application = *qApp;
        for (const TQamSkin &skin : QamSkins()) {
            QamApplySkin(static_cast<QApplication &>(application), &skin);
            QScrollBar bar(Qt::Vertical);
            bar.resize(16, 300);
            bar.setRange(0, 100);
            bar.setPageStep(25);
            bar.setValue(0);
            const QImage image = bar.grab().toImage();
            QStyleOptionSlider option;
            option.initFrom(&bar);
            option.orientation = Qt::Vertical;
            option.minimum = 0;
            option.maximum = 100;
            option.pageStep = 25;
            option.sliderPosition = option.sliderValue = 0;
            const QRect handle =
                bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
            const QRect groove =
                bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
            const QColor handleColor = image.pixelColor(handle.center());
            const QColor grooveColor = image.pixelColor(groove.center().x(), groove.bottom() - 4);
            QVERIFY2(Contrast(handleColor, grooveColor) >= 4.5,
                     qPrintable(skin.Name + QLatin1Char(' ') + handleColor.name() + QStringLiteral(" on ") +
                                grooveColor.name()));
        }
        QamApplySkin(static_cast<QApplication &>(application), nullptr);
    }

    // The calendar's month arrows, on a calendar made before the first skin, as drawn on its bar.
    void calendarArrows() {
        auto &application = static_cast<QApplication &>(*qApp);
        QCalendarWidget calendar;
        calendar.show();
        for (const TQamSkin &skin : QamSkins()) {
            QamApplySkin(application, &skin);
            for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
                const auto *button = calendar.findChild<QToolButton *>(QLatin1String(name));
                QVERIFY(button);
                const QImage arrow = button->icon().pixmap(QSize(16, 16)).toImage();
                QColor drawn;
                for (int y = 0; y < arrow.height(); ++y)
                    for (int x = 0; x < arrow.width(); ++x)
                        if (arrow.pixelColor(x, y).alpha() == 255)
                            drawn = arrow.pixelColor(x, y);
                // The skin's own arrow (the style's default one may pass the contrast by chance).
                QCOMPARE(drawn, QamSelectionArrowColor(QamSkinPalette(skin)));
            }
        }
        QamApplySkin(application, nullptr);
    }

    // The result-code message: the system's size 10 is 10 points, and the phrase "i/lub" is never
    // broken, however narrow the text.
    void resultCodeMessage() {
        const TErrorCodeReport report = ErrorCodeReport(rcBadLogin, nullptr);
        const TfMessage message(NL2BR(report.Body), report.Title);
        const QLabel *text = message.findChild<QLabel *>(QStringLiteral("lTresc"));
        QVERIFY(text);
        QTextDocument document;
        document.setDefaultFont(text->font());
        document.setHtml(text->text());
        const QTextBlock first = document.firstBlock();
        QVERIFY(first.text().startsWith(QStringLiteral("Podano zły login")));
        QCOMPARE(first.begin().fragment().charFormat().fontPointSize(), 10.0);
        for (int width = 40; width <= 400; width += 10) {
            document.setTextWidth(width);
            document.documentLayout()->blockBoundingRect(first); // lays the block out
            const QTextLayout *layout = first.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QString lineText = first.text().mid(line.textStart(), line.textLength()).trimmed();
                QVERIFY2(!lineText.endsWith(QLatin1Char('/')),
                         qPrintable(QString::number(width) + ": " + lineText));
            }
        }
    }
};

QTEST_MAIN(TestSkins)
#include "tst_skins.moc"
