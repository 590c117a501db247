// The program's built-in skins: named themes made of a palette on the Fusion style (with the skin's
// accents on the tabs, scroll bars and calendar arrows that stand out, and coloured texts kept
// readable), and the colours of the named skin sections that lists and editors paint with ("EDIT",
// "SELECTION", "LRGN", "FONTCOLOR").
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QApplication;

struct TQamSkin {
    QString Name;
    QColor Window;    // window and panel background
    QColor Base;      // edit box background (section "EDIT")
    QColor Text;      // text (section "FONTCOLOR")
    QColor Button;    // buttons and tab headers
    QColor Selection; // highlighted rows and the selection (section "SELECTION")
    QColor Region;    // frames of related items (section "LRGN")
};

// Every built-in skin, the default ("Garnet (internal)") first.
const QList<TQamSkin> &QamSkins();
QStringList QamSkinNames();
QString QamDefaultSkinName();
// The skin of that name; nullptr when there is none.
const TQamSkin *QamFindSkin(const QString &name);

QPalette QamSkinPalette(const TQamSkin &skin);
// The colour of a named section of the skin; invalid for an unknown section.
QColor QamSkinSectionColor(const TQamSkin &skin, const QString &section);

// The colour value of the program's colour functions (red in the low byte).
qint32 QamColorValue(const QColor &color);
// A text colour the system gives ("online" yellow, a project's status, an overdue red) as the palette
// shows it: the same hue, darkened or lightened to a contrast of 4.5:1 on its pages and edit boxes.
QColor QamReadableTextColor(const QPalette &palette, const QColor &color);
// The scroll bars' empty groove (the page colour) and their handle, in the frames' hue, standing out
// from the groove as text would.
QColor QamScrollGrooveColor(const QPalette &palette);
QColor QamScrollHandleColor(const QPalette &palette);
// Arrows drawn on a bar of the selection colour (the calendar's month arrows).
QColor QamSelectionArrowColor(const QPalette &palette);

// Puts the skin on the whole application; nullptr brings back the style the program started with.
void QamApplySkin(QApplication &application, const TQamSkin *skin);

// The program's icon (window, tray), drawn in the skin's colours.
QIcon QamProgramIcon();
