// Built-in skins. Each one is a palette for the Fusion style, which a thin proxy marks the selected
// tab and the pages' edge with; the desktop's own style comes back when skins are switched off.
// No application style sheet: under one every widget is polished through the style-sheet style,
// which makes building list entries several times slower.
#include "app/QamSkins.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Fusion with the skin's accents: the selected tab's caption bold in the selection colour, and a
// line of that colour along the bottom of the pages, above the tabs.
class TQamSkinStyle : public QProxyStyle {
public:
    TQamSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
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
        if (element != CE_TabBarTabLabel || !tab || !(tab->state & State_Selected)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionTab selected(*tab);
        selected.palette.setColor(QPalette::WindowText, tab->palette.color(QPalette::Highlight));
        painter->save();
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
        QProxyStyle::drawControl(element, &selected, painter, widget);
        painter->restore();
    }
};

} // namespace

const QList<TQamSkin> &QamSkins() {
    static const QList<TQamSkin> skins{
        {QStringLiteral("Garnet (internal)"), QColor(0xf5eef0), QColor(0xffffff), QColor(0x2b1a20),
         QColor(0xeadce1), QColor(0x8e1b3a), QColor(0xc2798d)},
        {QStringLiteral("Graphite (internal)"), QColor(0x2e3136), QColor(0x3a3e44), QColor(0xe4e6ea),
         QColor(0x454a52), QColor(0x4f7cb3), QColor(0x7b838e)},
        {QStringLiteral("Azure (internal)"), QColor(0xeef4fa), QColor(0xffffff), QColor(0x16283a),
         QColor(0xdce8f4), QColor(0x2f6fb2), QColor(0x86abd3)},
        {QStringLiteral("Meadow (internal)"), QColor(0xf0f5ec), QColor(0xffffff), QColor(0x1f2b18),
         QColor(0xdfe9d6), QColor(0x4d8a2f), QColor(0x9cc07f)},
    };
    return skins;
}

QStringList QamSkinNames() {
    QStringList names;
    for (const TQamSkin &skin : QamSkins())
        names.append(skin.Name);
    return names;
}

QString QamDefaultSkinName() {
    return QamSkins().constFirst().Name;
}

const TQamSkin *QamFindSkin(const QString &name) {
    for (const TQamSkin &skin : QamSkins())
        if (skin.Name == name)
            return &skin;
    return nullptr;
}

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
    palette.setColor(QPalette::PlaceholderText, skin.Region);
    palette.setColor(QPalette::Disabled, QPalette::Text, skin.Region);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, skin.Region);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, skin.Region);
    return palette;
}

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

void QamApplySkin(QApplication &application, const TQamSkin *skin) {
    // The style the desktop gave the program, remembered before the first skin replaces it.
    static const QString desktopStyle = application.style()->name();
    const bool skinned = dynamic_cast<TQamSkinStyle *>(application.style()) != nullptr;
    if (skin && !skinned)
        application.setStyle(new TQamSkinStyle);
    else if (!skin &&
             (skinned || application.style()->name().compare(desktopStyle, Qt::CaseInsensitive) != 0))
        application.setStyle(QStyleFactory::create(desktopStyle));
    application.setPalette(skin ? QamSkinPalette(*skin) : application.style()->standardPalette());
}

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
    painter.end();
    return QIcon(pixmap);
}
