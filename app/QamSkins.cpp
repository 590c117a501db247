// Built-in skins. Each one is a palette for the Fusion style, which a thin proxy marks the selected
// tab and the pages' edge with, and keeps the system's coloured texts, the scroll bars and the
// calendar's arrows readable in; the desktop's own style comes back when skins are switched off.
// No application style sheet: under one every widget is polished through the style-sheet style,
// which makes building list entries several times slower.
#include "app/QamSkins.h"

#include "util/QamInlineUtils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace {

// The inverse of QamColorValue, with red in the low byte: 0x3A1B8E gives red 0x8E, green 0x1B and
// blue 0x3A.
QColor FromColorValue(qint32 value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// A month arrow of the calendar, drawn when it is shown, so that it follows a change of skin.
class TArrowIconEngine : public QIconEngine {
public:
    explicit TArrowIconEngine(bool left) : fLeft(left) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = QamSelectionArrowColor(QGuiApplication::palette());
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.4f);
        // The arrow is sized from the shorter side. In a 16 by 16 rectangle half is 4 and the
        // centre (8, 8), so a left arrow has its tip at x = 4 and its base at x = 12, from y = 3.2
        // to 12.8.
        const qreal half = qMin(rect.width(), rect.height()) / 4.0;
        const QPointF centre = QRectF(rect).center();
        const qreal tip = fLeft ? -half : half;
        const QPointF points[] = {centre + QPointF(tip, 0), centre + QPointF(-tip, -half * 1.2),
                                  centre + QPointF(-tip, half * 1.2)};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawPolygon(points, 3);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents, so it is cleared before the arrow is painted on it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // The side is the engine's whole state; the colour is looked up at each paint.
    QIconEngine *clone() const override { return new TArrowIconEngine(fLeft); }

private:
    bool fLeft;
};

// Fusion with the skin's accents: the selected tab's caption bold in the selection colour, a line of
// that colour along the bottom of the pages, above the tabs, scroll bar handles that stand out from
// their groove, month arrows readable on the calendar's title bar, and texts of the system's colours
// kept readable on the pages.
class TQamSkinStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    TQamSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override {
        // Only enabled text in the two page roles is adjusted. Disabled text stays pale on purpose
        // of its palette group, and other roles, such as button or highlighted text, lie on
        // backgrounds that QamReadableTextColor does not compare with.
        if (!enabled || (textRole != QPalette::WindowText && textRole != QPalette::Text)) {
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
            return;
        }
        // The caller's palette is const, so the readable colour goes into a copy used for this one
        // call.
        QPalette readable(palette);
        readable.setColor(textRole, QamReadableTextColor(palette, palette.color(textRole)));
        QProxyStyle::drawItemText(painter, rect, flags, readable, enabled, text, textRole);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // Fusion draws the arrows; the groove and the handle are flat, in colours apart.
        QStyleOptionSlider arrows(*bar);
        // Clearing these bits leaves the arrow buttons to Fusion; the groove and the handle are
        // painted below, groove first, as the handle lies on it.
        arrows.subControls &=
            ~(SC_ScrollBarGroove | SC_ScrollBarSlider | SC_ScrollBarAddPage | SC_ScrollBarSubPage);
        QProxyStyle::drawComplexControl(control, &arrows, painter, widget);
        const QColor groove = QamScrollGrooveColor(bar->palette);
        painter->fillRect(subControlRect(control, bar, SC_ScrollBarGroove, widget), groove);
        // With minimum equal to maximum there is nothing to scroll, so the bar stays an empty
        // groove.
        if (!(bar->subControls & SC_ScrollBarSlider) || bar->minimum == bar->maximum)
            return;
        // Both conditions are needed: State_Sunken alone could also mean that an arrow or the
        // groove is held down.
        const bool pressed = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
        const QColor handle =
            pressed ? FromColorValue(QamReadableColor(QamColorValue(bar->palette.color(QPalette::Highlight)),
                                                      QamColorValue(groove)))
                    : QamScrollHandleColor(bar->palette);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(handle);
        // An inset of 2 pixels on each side leaves groove visible around the handle: a 16 pixel
        // wide slider is drawn 12 wide.
        const QRectF slider =
            QRectF(subControlRect(control, bar, SC_ScrollBarSlider, widget)).adjusted(2, 2, -2, -2);
        painter->drawRoundedRect(slider, 3, 3);
        painter->restore();
    }

    // The calendar's month buttons get their arrows whenever the style reaches them: when they are
    // made, and when a skin is put on a window that already has them.
    void polish(QWidget *widget) override {
        // The button is recognised by the object names Qt gives the month buttons inside
        // QCalendarWidget; without a match it keeps its icon. The QIcon owns the engine passed to
        // it.
        QProxyStyle::polish(widget);
        const QString name = widget->objectName();
        if (auto *button = qobject_cast<QToolButton *>(widget);
            button && (name == QLatin1String("qt_calendar_prevmonth") ||
                       name == QLatin1String("qt_calendar_nextmonth")))
            button->setIcon(QIcon(new TArrowIconEngine(name == QLatin1String("qt_calendar_prevmonth"))));
    }
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        // The frame is drawn first, so that the accent line lies over its bottom edge.
        // QRect::bottom() is the last row inside: for top 0 and height 100 it is 99, and the line
        // fills rows 98 and 99.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_FrameTabWidget) {
            const QRect rect = option->rect;
            painter->fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2),
                              option->palette.color(QPalette::Highlight));
        }
    }

    // Every tab is wide enough for its caption in bold, as it is drawn when selected.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override {
        // The base size already includes the caption in the normal font, so only the difference is
        // added: a caption 60 wide normally and 66 in bold widens the tab by 6. Since this applies
        // to every tab, selecting one does not shift the others.
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        if (type == CT_TabBarTab && tab && widget) {
            QFont bold = widget->font();
            bold.setBold(true);
            result.rwidth() += QFontMetrics(bold).horizontalAdvance(tab->text) -
                               QFontMetrics(widget->font()).horizontalAdvance(tab->text);
        }
        return result;
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        // Everything but the label of a selected tab goes to Fusion unchanged.
        if (element != CE_TabBarTabLabel || !tab || !(tab->state & State_Selected)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The option is const, so the accent colour is set on a copy. The bold caption relies on
        // the extra width reserved in sizeFromContents.
        QStyleOptionTab selected(*tab);
        selected.palette.setColor(QPalette::WindowText, tab->palette.color(QPalette::Highlight));
        // Saving and restoring keeps the bold font from reaching whatever is drawn next with this
        // painter.
        painter->save();
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
        QProxyStyle::drawControl(element, &selected, painter, widget);
        painter->restore();
    }
};

} // namespace

// Built once on first use and never changed, so references and the pointers from QamFindSkin stay
// valid while the program runs. Values follow the field order of TQamSkin, and colours are written
// with red in the high byte, the reverse of QamColorValue.
const QList<TQamSkin> &QamSkins() {
    static const QList<TQamSkin> skins{
        {QStringLiteral("Garnet (internal)"), QColor(0xf5eef0), QColor(0xffffff), QColor(0x2b1a20),
         QColor(0xeadce1), QColor(0x8e1b3a), QColor(0xc2798d)},
        {QStringLiteral("Graphite (internal)"), QColor(0x2e3136), QColor(0x3a3e44), QColor(0xe4e6ea),
         QColor(0x454a52), QColor(0x4a74a8), QColor(0x7b838e)},
        {QStringLiteral("Azure (internal)"), QColor(0xeef4fa), QColor(0xffffff), QColor(0x16283a),
         QColor(0xdce8f4), QColor(0x2f6fb2), QColor(0x86abd3)},
        {QStringLiteral("Meadow (internal)"), QColor(0xf0f5ec), QColor(0xffffff), QColor(0x1f2b18),
         QColor(0xdfe9d6), QColor(0x437a28), QColor(0x9cc07f)},
    };
    return skins;
}

QStringList QamSkinNames() {
    QStringList names;
    for (const TQamSkin &skin : QamSkins())
        names.append(skin.Name);
    return names;
}

// Relies on the list having at least one entry; reordering it changes the default.
QString QamDefaultSkinName() {
    return QamSkins().constFirst().Name;
}

// The match is exact, including case and the "(internal)" part of the name. The result points into
// the shared list and must not be deleted.
const TQamSkin *QamFindSkin(const QString &name) {
    for (const TQamSkin &skin : QamSkins())
        if (skin.Name == name)
            return &skin;
    return nullptr;
}

// The constructor derives the remaining shades, such as those for edges and shadows, from the
// button and window colours; the roles set below then replace its guesses.
QPalette QamSkinPalette(const TQamSkin &skin) {
    QPalette palette(skin.Button, skin.Window);
    palette.setColor(QPalette::Base, skin.Base);
    palette.setColor(QPalette::AlternateBase, skin.Window);
    palette.setColor(QPalette::Text, skin.Text);
    palette.setColor(QPalette::WindowText, skin.Text);
    palette.setColor(QPalette::ButtonText, skin.Text);
    palette.setColor(QPalette::ToolTipText, skin.Text);
    palette.setColor(QPalette::ToolTipBase, skin.Base);
    palette.setColor(QPalette::Highlight, skin.Selection);
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, skin.Selection);
    // QamScrollHandleColor reads this role back to get the frames' hue, so changing it also
    // recolours the scroll bar handles.
    palette.setColor(QPalette::PlaceholderText, skin.Region);
    // setColor without a group writes all groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, skin.Region);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, skin.Region);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, skin.Region);
    return palette;
}

// The colour #8e1b3a becomes 0x3A1B8E. Alpha is dropped, so a translucent colour comes back opaque
// from FromColorValue.
qint32 QamColorValue(const QColor &color) {
    return qint32(color.red()) | (qint32(color.green()) << 8) | (qint32(color.blue()) << 16);
}

// Both backgrounds are passed because the same text may stand on a page or in an edit box.
QColor QamReadableTextColor(const QPalette &palette, const QColor &color) {
    return FromColorValue(
        QamReadableColor(QamColorValue(color), {QamColorValue(palette.color(QPalette::Window)),
                                                QamColorValue(palette.color(QPalette::Base))}));
}

QColor QamScrollGrooveColor(const QPalette &palette) {
    return palette.color(QPalette::Window);
}

// Starts from the placeholder role, where QamSkinPalette keeps the skin's Region colour, and
// adjusts it against the groove.
QColor QamScrollHandleColor(const QPalette &palette) {
    return FromColorValue(QamReadableColor(QamColorValue(palette.color(QPalette::PlaceholderText)),
                                           QamColorValue(QamScrollGrooveColor(palette))));
}

QColor QamSelectionArrowColor(const QPalette &palette) {
    return FromColorValue(QamReadableColor(QamColorValue(palette.color(QPalette::HighlightedText)),
                                           QamColorValue(palette.color(QPalette::Highlight))));
}

// Section names are compared with case. Callers can test isValid() on the result to detect a name
// not listed here.
QColor QamSkinSectionColor(const TQamSkin &skin, const QString &section) {
    if (section == QLatin1String("EDIT"))
        return skin.Base;
    if (section == QLatin1String("SELECTION"))
        return skin.Selection;
    if (section == QLatin1String("LRGN"))
        return skin.Region;
    if (section == QLatin1String("FONTCOLOR"))
        return skin.Text;
    return QColor();
}

// The static below is set on the first call only, so that call must come before anything else
// replaces the desktop's style. The application owns the styles given to setStyle.
void QamApplySkin(QApplication &application, const TQamSkin *skin) {
    // The style the desktop gave the program, remembered before the first skin replaces it.
    static const QString desktopStyle = application.style()->name();
    // Tells whether a skin is already in use. Going from one skin to another then changes only the
    // palette and keeps the style object.
    const bool skinned = dynamic_cast<TQamSkinStyle *>(application.style()) != nullptr;
    if (skin && !skinned)
        application.setStyle(new TQamSkinStyle);
    else if (!skin &&
             (skinned || application.style()->name().compare(desktopStyle, Qt::CaseInsensitive) != 0))
        application.setStyle(QStyleFactory::create(desktopStyle));
    // Comes after the style change, since standardPalette must be asked of the style now in place.
    application.setPalette(skin ? QamSkinPalette(*skin) : application.style()->standardPalette());
}

// Needs the application object, as QPixmap does. The background is the default skin's selection
// colour and stays the same under every skin.
QIcon QamProgramIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x8e1b3a));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}
