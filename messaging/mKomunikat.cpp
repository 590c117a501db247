// The web-page window (see the header).
#include "messaging/mKomunikat.h"

#include "messaging/MessagingHost.h"
#include "messaging/RestrictedWebPage.h"
#include "ui/editors/QamFormKeys.h"
#include "ui_mKomunikat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWebEngineView>

// Shows one web page in a dialog whose size, resizability and modal flag come from a list of
// texts. The constructor wires the view to its request blocker; Apply then reads the list and
// starts the load, so Modal() means something only after it. When a load finishes, the page's
// source is fetched asynchronously and searched for the close marker, and PageChecked follows
// whether or not the dialog was closed.
bool HasCloseMarker(const QString &html) {
    return html.contains(QLatin1String("#closewindow#"), Qt::CaseInsensitive);
}

TfKomunikat::TfKomunikat(TMessagingHost &host, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfKomunikat>()), fHost(host) {
    ui->setupUi(this);
    fHost.RegisterCreateWindow(this);
    fBlocker = RestrictWebView(ui->Podglad, this);
    connect(ui->btnOK, &QPushButton::clicked, this, [this] {
        setResult(1);
        close();
    });
    connect(ui->Podglad, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        if (!title.isEmpty())
            setWindowTitle(title);
    });
    connect(ui->Podglad, &QWebEngineView::loadFinished, this, [this](bool) {
        // toHtml answers later, when the window may be gone; the guarded pointer is null by then.
        QPointer<TfKomunikat> self(this);
        ui->Podglad->page()->toHtml([self](const QString &html) {
            if (!self)
                return;
            if (HasCloseMarker(html))
                self->close();
            emit self->PageChecked();
        });
    });
    qApp->installEventFilter(this);
}

TfKomunikat::~TfKomunikat() = default;

QWebEngineView *TfKomunikat::View() const {
    return ui->Podglad;
}

void TfKomunikat::Apply(const QStringList &L) {
    const QUrl url = QUrl::fromUserInput(L.value(0));
    // Must precede the load: with no origin set the blocker would refuse the page itself.
    fBlocker->SetAllowedOrigin(url);
    // Gives 0 for an entry that is missing, not a number or not above 0, and that side then keeps
    // its present size: "640" and "" set the width to 640 and leave the height.
    const auto positive = [&L](int i) {
        bool isNumber = false;
        const int value = L.value(i).trimmed().toInt(&isNumber);
        return isNumber && value > 0 ? value : 0;
    };
    QSize wanted = size();
    if (const int width = positive(1))
        wanted.setWidth(width);
    if (const int height = positive(2))
        wanted.setHeight(height);
    resize(wanted);
    if (L.value(3) == QLatin1String("true"))
        setSizeGripEnabled(true);
    else
        setFixedSize(wanted);
    fModal = L.value(4) == QLatin1String("true");
    ui->Podglad->load(url);
}

void TfKomunikat::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fHost.RegisterShowWindow(this);
}

bool TfKomunikat::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // The filter is installed on the whole application, so key presses meant for other windows
    // pass through here too and must be let go.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // There is no "Anuluj" here: Escape does nothing (a dialog's own Escape would hide the window).
    if (key->key() == Qt::Key_Escape)
        return true;
    return DefaultFormKeyDown(this, key);
}
