// The message window.
#include "app/mMessage.h"

#include "app/QamSkins.h"
#include "ui_mMessage.h"
#include "util/QamInlineUtils.h"

#include <QScreen>
#include <QStyle>

// Builds the dialog once, then places it each time it is shown. The constructor renders the text
// against the label's own palette, and an empty title hides the title panel and sets the message
// margins to 5 pixels. showEvent centres the window in its screen's available area, so a position
// from an earlier showing is not kept.
TfMessage::TfMessage(const QString &html, const QString &title, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfMessage>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    const QPalette &colors = ui->lTresc->palette();
    ui->lTresc->setText(QamRichText(
        html, {QamColorValue(colors.color(QPalette::Window)), QamColorValue(colors.color(QPalette::Base))}));
    if (title.isEmpty()) {
        ui->panelTytul->hide();
        ui->layoutMessage->setContentsMargins(5, 5, 5, 5);
    } else {
        setWindowTitle(title);
        ui->lTytul->setText(title);
    }
    // Grows with the text, then keeps that size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfMessage::~TfMessage() = default;

QString TfMessage::Html() const {
    return ui->lTresc->text();
}

bool TfMessage::TitleShown() const {
    // isHidden() reflects the constructor's explicit hide(), so the answer holds before the dialog
    // is shown, when isVisible() would be false.
    return !ui->panelTytul->isHidden();
}

void TfMessage::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (const QScreen *screen = this->screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry())
                 .topLeft());
}
