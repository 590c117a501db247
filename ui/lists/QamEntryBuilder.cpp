/*
 * Fills pooled list entries by finding each control by name on the row's panel and creating it
 * there only the first time. Placement, fonts and anchors are set on creation, while whatever
 * differs from row to row is written on later calls too, so a reused panel does not show the
 * previous row's values. EnsureFonts must run first, as the line heights are 0 until then. The
 * small setters at the end compare before they write, which keeps refilling a panel cheap.
 */
#include "ui/lists/QamEntryBuilder.h"

#include "db/QamDatabases.h"
#include "ui/lists/TabContents.h"
#include "util/QamInlineUtils.h"

#include <QFontMetrics>
#include <QFrame>
#include <QProgressBar>

// Labels take their font and height when created, so a later change of base reaches only labels
// made after it.
void TQamEntryBuilder::EnsureFonts(const QFont &base) {
    if (fBaseFont && *fBaseFont == base)
        return;
    fBaseFont = base;
    fFont12 = base;
    fFont12.setPointSize(12);
    fFont10 = base;
    fFont10.setPointSize(10);
    fFont10Bold = fFont10;
    fFont10Bold.setBold(true);
    fLine12 = QFontMetrics(fFont12).height();
    fLine10 = QFontMetrics(fFont10).height();
}

QLabel *TQamEntryBuilder::Label(TQamListItem *item, const QString &name, const QFont &font, int height,
                                bool &created) {
    auto *label = Ensure<QLabel>(item, name, created);
    if (created) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->resize(label->width(), height);
    }
    return label;
}

QFrame *TQamEntryBuilder::Frame(TQamListItem *item, const std::optional<QColor> &color, bool shown) {
    bool created;
    auto *ramka = Ensure<QFrame>(item, QStringLiteral("ramka"), created);
    if (created) {
        ramka->setFrameShape(QFrame::Box);
        ramka->setFrameShadow(QFrame::Plain);
        ramka->setLineWidth(4);
        // Being the size of the whole panel, the frame has to lie beneath its siblings or it would
        // cover them.
        ramka->lower();
        item->Panel()->Anchor(ramka, TQamAnchor::Client);
    }
    SetForeground(ramka, color);
    SetShown(ramka, shown);
    return ramka;
}

QLabel *TQamEntryBuilder::DateLabel(TQamListItem *item) {
    bool created;
    QLabel *data = Label(item, QStringLiteral("data"), fFont10, fLine10, created);
    if (created) {
        TQamItemPanel *panel = item->Panel();
        // On a panel 390 wide the label starts at 255 and ends at 380. Anchor takes the panel's
        // current width as its baseline, so the geometry must be set before anchoring.
        data->setGeometry(panel->width() - 125 - 10, 8, 125, fLine10);
        data->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->Anchor(data, TQamAnchor::Right);
    }
    return data;
}

void TQamEntryBuilder::HtmlText(TQamListItem *item, const QString &name, int top, const QString &text) {
    bool created;
    auto *label = Ensure<QLabel>(item, name, created);
    TQamItemPanel *panel = item->Panel();
    if (created) {
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(fFont10);
        // Height 0 is a placeholder: FitHeight replaces it with the height the wrapped text needs
        // at this width.
        label->setGeometry(10, top, panel->width() - 10 - 5, 0);
        panel->Anchor(label, TQamAnchor::LeftRight);
        panel->FitHeightTo(label, 8);
    }
    if (label->y() != top) // a pooled panel may have shown a row with other lines above
        label->move(label->x(), top);
    const QString html = RichText(label, NL2BR(text.trimmed()));
    if (!html.isEmpty())
        SetText(label, html);
    SetShown(label, !html.isEmpty());
    // Must come after the text and visibility are set, because both decide the height. With top 40
    // and text 30 high the panel becomes 40 + 30 + 8 = 78; with the label hidden it shrinks to 48.
    panel->FitHeight();
}

QProgressBar *TQamEntryBuilder::Bar(TQamListItem *item, int left, int top) {
    bool created;
    auto *pasek = Ensure<QProgressBar>(item, QStringLiteral("pasek"), created);
    if (created) {
        TQamItemPanel *panel = item->Panel();
        pasek->setRange(0, 100);
        pasek->setTextVisible(false);
        pasek->setGeometry(left, top, panel->width() - left - 10, 15);
        panel->Anchor(pasek, TQamAnchor::LeftRight);
    }
    return pasek;
}

void TQamEntryBuilder::ShowProgress(QProgressBar *bar, int ppostep) {
    // QProgressBar ignores a value outside its range, so without the limit 130 would leave the
    // previous row's progress standing.
    if (ppostep >= 0)
        bar->setValue(std::min(ppostep, 100));
    SetShown(bar, ppostep >= 0);
}

// left, top, rightMargin and valueHeight count only when the controls are created; on a reused
// panel the lines stay where they were first put.
int TQamEntryBuilder::ContactLines(TQamListItem *item, TQamTable *table, int left, int top, int rightMargin,
                                   int valueHeight) {
    static const struct {
        QString caption, value, text, column;
    } lines[] = {{QStringLiteral("telefon_et"), QStringLiteral("telefon"), QStringLiteral("Telefon:"),
                  QStringLiteral("ptelefon1")},
                 {QStringLiteral("email_et"), QStringLiteral("email"), QStringLiteral("E-mail:"),
                  QStringLiteral("pemail")}};
    TQamItemPanel *panel = item->Panel();
    bool created;
    for (const auto &line : lines) {
        QLabel *caption = Label(item, line.caption, fFont10, fLine10, created);
        if (created) {
            caption->setGeometry(left, top, 60, fLine10);
            caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            caption->setText(line.text);
        }
        QLabel *value = Label(item, line.value, fFont10Bold, valueHeight, created);
        if (created) {
            const int valueLeft = caption->x() + caption->width() + 10;
            value->setGeometry(valueLeft, caption->y(), panel->width() - valueLeft - rightMargin, valueHeight);
            panel->Anchor(value, TQamAnchor::LeftRight);
        }
        SetText(value, IfNoEmpty(table->GetFieldByName(line.column), QStringLiteral("---")));
        // Steps from the caption's actual position, not from the argument. With top 30 and a line
        // height of 16 the lines lie at 30 and 46, and 62 is returned; valueHeight does not enter
        // into it.
        top = caption->y() + fLine10;
    }
    return top;
}

void TQamEntryBuilder::SetText(QLabel *label, const QString &text) {
    if (label->text() != text)
        label->setText(text);
}

void TQamEntryBuilder::SetAutoSizeText(QLabel *label, const QString &text) {
    if (label->text() == text)
        return;
    label->setText(text);
    // Only the width follows the text; the height given at creation stays.
    label->resize(label->sizeHint().width(), label->height());
}

void TQamEntryBuilder::SetShown(QWidget *control, bool shown) {
    // isHidden is the control's own flag. isVisible would also be false under a hidden parent, as
    // during a refresh, and would cause needless calls.
    if (control->isHidden() == shown)
        control->setVisible(shown);
}

void TQamEntryBuilder::SetForeground(QWidget *widget, const std::optional<QColor> &color) {
    const bool ownPalette = widget->testAttribute(Qt::WA_SetPalette);
    if (!color) {
        if (ownPalette)
            widget->setPalette(QPalette());
        return;
    }
    if (ownPalette && widget->palette().color(QPalette::WindowText) == *color)
        return;
    // Starts from an empty palette so that only WindowText is fixed and the other roles still
    // follow the skin.
    QPalette palette;
    palette.setColor(QPalette::WindowText, *color);
    widget->setPalette(palette);
}

int TQamEntryBuilder::FieldAsInt(TQamTable *table, const QString &name, int otherwise) {
    bool ok = false;
    // " 42 " gives 42, while an empty, fractional or overflowing value gives otherwise.
    const int value = table->GetFieldByName(name).trimmed().toInt(&ok);
    return ok ? value : otherwise;
}

QString TQamEntryBuilder::RichText(const QWidget *label, const QString &html) {
    const QPalette &palette = label->palette();
    return QamRichText(html, {ColorValue(palette.color(QPalette::Window)), ColorValue(palette.color(QPalette::Base))});
}

qint32 TQamEntryBuilder::ColorValue(const QColor &color) {
    // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. Alpha is dropped, so the result is
    // never negative.
    return qint32(color.red()) | (qint32(color.green()) << 8) | (qint32(color.blue()) << 16);
}
