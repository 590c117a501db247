// The pieces list entries are made of, for the main window's tabs and the editors' pages alike: the
// fonts of names (12 pt) and texts (10 pt, plain and bold), controls found by name on a pooled panel
// or made there once, the frame, the right-hand date, the HTML text under a name, the progress bar
// and the phone and e-mail lines. A fill handler asks for each control, which is created and placed
// only on a fresh panel, then sets the row's values.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <optional>

#include "ui/lists/QamListItems.h"

class QFrame;
class QProgressBar;
class TQamTable;

class TQamEntryBuilder {
public:
    // The fonts below from the panels' font; made again only when that font changes.
    void EnsureFonts(const QFont &base);
    const QFont &Font12() const { return fFont12; }         // names
    const QFont &Font10() const { return fFont10; }         // captions and texts
    const QFont &Font10Bold() const { return fFont10Bold; } // values
    int Line12() const { return fLine12; }                  // line heights of those fonts
    int Line10() const { return fLine10; }

    // The control registered under name on the row; created, registered and shown when missing
    // (created tells which).
    template <class T>
    static T *Ensure(TQamListItem *item, const QString &name, bool &created) {
        if (QWidget *found = item->Find(name)) {
            created = false;
            T *typed = qobject_cast<T *>(found);
            Q_ASSERT(typed); // each handler registers each name with one kind of control
            return typed;
        }
        auto *control = new T(item->Panel());
        control->setObjectName(name);
        item->Add(control, name);
        SetShown(control, true);
        created = true;
        return control;
    }
    // A one-line plain text label of the given font and height.
    static QLabel *Label(TQamListItem *item, const QString &name, const QFont &font, int height, bool &created);
    // The frame around a whole entry (line width 4) in color, none giving the inherited (skin's)
    // colour; shown or hidden.
    static QFrame *Frame(TQamListItem *item, const std::optional<QColor> &color, bool shown);
    // The right-hand date of reminder, notification and thread entries, 125 wide, in font 10.
    QLabel *DateLabel(TQamListItem *item);
    // The system's HTML text (line breaks kept) word-wrapped from top on, under the name; the
    // panel's height follows it. Hidden when empty.
    void HtmlText(TQamListItem *item, const QString &name, int top, const QString &text);
    // The progress bar (0 to 100, height 15) from left to 10 before the right edge, at top.
    static QProgressBar *Bar(TQamListItem *item, int left, int top);
    // A bar's value; hidden for a negative one (no progress).
    static void ShowProgress(QProgressBar *bar, int ppostep);
    // "Telefon:" and "E-mail:" with the row's ptelefon1 and pemail ("---" when empty): captions from
    // left on, values up to rightMargin before the panel's edge, valueHeight tall. The top of what
    // follows.
    int ContactLines(TQamListItem *item, TQamTable *table, int left, int top, int rightMargin, int valueHeight);

    // Text changes that leave an unchanged label alone (a change lays it out again).
    static void SetText(QLabel *label, const QString &text);
    // ... and the width following the text.
    static void SetAutoSizeText(QLabel *label, const QString &text);
    // Shows or hides a control only when that changes it: showing polishes the control at once,
    // even on a row that is off screen, which is costly under a style sheet.
    static void SetShown(QWidget *control, bool shown);
    // The foreground colour of a label or frame; none gives back the inherited (skin's) colour.
    static void SetForeground(QWidget *widget, const std::optional<QColor> &color);
    // A column as an integer; otherwise when it is not a number.
    static int FieldAsInt(TQamTable *table, const QString &name, int otherwise);
    // The system's HTML as label shows it (QamRichText), its colours readable on the skin's pages.
    static QString RichText(const QWidget *label, const QString &html);
    // The 32-bit colour value of the program's colour functions (red in the low byte).
    static qint32 ColorValue(const QColor &color);

private:
    std::optional<QFont> fBaseFont; // the panels' font the fonts were made from
    QFont fFont12, fFont10, fFont10Bold;
    int fLine12 = 0, fLine10 = 0;
};
