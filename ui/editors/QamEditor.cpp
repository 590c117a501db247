/*
 * Base dialog for one database record: it fetches the row, fills the controls from it and sends
 * them back on saving. FormCreate finds the controls by object name and resets the ids, so it has
 * to run after the controls exist and before Load. Load fetches the record at once or leaves that
 * to the timer, depending on fastRead; AutoRunTimer does the work in both cases. LoadID is the
 * record still to be fetched and ID the one a save goes to, with "0" meaning none or new. Tag is
 * 10 after a successful save.
 */
#include "ui/editors/QamEditor.h"

#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/QamFormKeys.h"
#include "ui/lists/QamListItems.h"
#include "util/QamError.h"
#include "util/QamUserPrompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcEditor, "zorvek.editors", QtWarningMsg)

const QString NoId = QStringLiteral("0");

} // namespace

TQamEditor::TQamEditor(TEditorHost &host, const QString &table, const QString &saveCommand, QWidget *parent)
    : QDialog(parent), AutoRun(new QTimer(this)), fHost(host), fTable(table), fSaveCommand(saveCommand) {
    // The timer cannot fire before control returns to the event loop, so FormCreate and Load come
    // first when they are called straight after construction.
    AutoRun->setInterval(20);
    connect(AutoRun, &QTimer::timeout, this, &TQamEditor::AutoRunTimer);
    AutoRun->start();
    // Key preview: the window sees the keys of its controls before they do (QDialog's own Escape
    // and Enter handling included).
    qApp->installEventFilter(this);
}

TQamEditor::~TQamEditor() = default;

void TQamEditor::FormCreate() {
    fLabelTop = findChild<QLabel *>(QStringLiteral("labelTop"));
    fPC = findChild<QTabWidget *>(QStringLiteral("PC"));
    if (auto *ok = findChild<QPushButton *>(QStringLiteral("btnOK"))) {
        // Keeps QDialog from pressing this button on Enter by itself; keys go through eventFilter.
        ok->setAutoDefault(false);
        connect(ok, &QPushButton::clicked, this, [this, ok] { btnOKClick(ok); });
    }
    if (auto *cancel = findChild<QPushButton *>(QStringLiteral("btnAnuluj"))) {
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &TQamEditor::btnAnulujClick);
    }
    if (fPC)
        fPC->setCurrentIndex(0);
    LoadID = NoId;
    ID = NoId;
    fHost.RegisterCreateWindow(this);
}

QWidget *TQamEditor::FirstPage() const {
    return fPC ? fPC->widget(0) : nullptr;
}

void TQamEditor::TryFocus(QWidget *control) {
    if (control && control->isEnabled())
        control->setFocus();
}

bool TQamEditor::Load(const QString &aid) {
    LoadID = aid.trimmed().isEmpty() ? NoId : aid;
    if (fHost.GetFromConfigInt(QStringLiteral("fastRead"), 1) != 1) {
        // Shown at once, loaded by the timer: nothing to type into until the record is there.
        if (LoadID != NoId)
            LockUnlockForm(this, FirstPage(), false);
        return true;
    }
    AutoRun->stop();
    if (LoadID == NoId)
        return true;
    AutoRunTimer();
    // LoadID serves as the success flag: AutoRunTimer puts it back to "0" only once the record is
    // filled in, and leaves the id standing on an error or when LoadRecord returns false.
    return LoadID == NoId;
}

void TQamEditor::AutoRunTimer() {
    // Stopped first, because a repeating timer would otherwise start the same load again.
    AutoRun->stop();
    if (LoadID.isEmpty() || LoadID == NoId) {
        LockUnlockForm(this, FirstPage(), true);
        return;
    }
    QStringList params{QStringLiteral("table=") + fTable, QStringLiteral("rowid=") + LoadID};
    QString value;
    int code = 0;
    try {
        code = fHost.SendCommand(this, QStringLiteral("getrow"), &params, value);
    } catch (const EQamError &error) {
        ShowError(error.Message());
        return;
    }
    if (code != 10) {
        fHost.ShowErrorCode(code, &params);
        // A window shown before its record came stays usable: a save from it adds a new record.
        if (isVisible())
            LockUnlockForm(this, FirstPage(), true);
        return;
    }
    // Set before LoadRecord so that an override can already use it. From here params holds the
    // lines of the answer, no longer the request.
    ID = LoadID;
    QStringList names;
    AutoFillForm(params.join(QLatin1String("\r\n")), this, &names);
    if (!LoadRecord(names))
        return;
    if (fLabelTop)
        fLabelTop->setText(RecordName());
    setWindowTitle(EditCaption());
    LoadID = NoId;
    // Unlocking comes before the focus, since TryFocus passes over a disabled control.
    LockUnlockForm(this, FirstPage(), true);
    TryFocus(FocusControl());
}

bool TQamEditor::LoadRecord(const QStringList &names) {
    Q_UNUSED(names);
    return true;
}

QStringList TQamEditor::SaveParams() {
    QStringList params;
    GetFieldsFromForm(params, this);
    params.append(QStringLiteral("rowid=") + ID);
    return params;
}

void TQamEditor::RefreshAfterSave() {
    fHost.RefreshTable(fTable);
}

// A null Sender means save only: the window stays open and RefreshAfterSave is not called. With a
// Sender the dialog is also accepted.
void TQamEditor::btnOKClick(QObject *Sender) {
    if (!CheckFields())
        return;
    QStringList params = SaveParams();
    QString value;
    int code = 0;
    try {
        code = fHost.SendCommand(this, fSaveCommand, &params, value);
    } catch (const EQamError &error) {
        // Set before the message is shown, so that a close arriving while it is open already finds
        // the flag.
        fSaveFailed = true;
        ShowError(error.Message());
        return;
    }
    if (code != 10) {
        qCInfo(lcEditor) << fSaveCommand << "refused with" << code;
        fSaveFailed = true;
        fHost.ShowErrorCode(code, &params);
        return;
    }
    fSaveFailed = false;
    Tag = 10;
    Saved(value);
    if (!Sender)
        return;
    RefreshAfterSave();
    fClosingByUser = true;
    accept();
}

void TQamEditor::btnAnulujClick() {
    Tag = 0;
    fClosingByUser = true;
    reject();
}

// params is taken by value because SendCommand overwrites it with the result lines. value and
// lines are written only on success, which is code 10; on failure the user has already been told,
// so callers just stop.
bool TQamEditor::Send(const QString &command, QStringList params, QString *value, QStringList *lines) {
    QString result;
    try {
        const int code = fHost.SendCommand(this, command, &params, result);
        if (code != 10) {
            fHost.ShowErrorCode(code, &params);
            return false;
        }
    } catch (const EQamError &error) {
        qCWarning(lcEditor) << command << "failed:" << error.Message();
        fHost.Prompt().ShowPlainMessage(error.Message());
        return false;
    }
    if (value)
        *value = result;
    if (lines)
        *lines = params;
    return true;
}

void TQamEditor::RefreshList(TQamListItems &list, const char *what) const {
    // Taken anew at each refresh, since the session database is null while logged out; the list is
    // then emptied instead of queried.
    list.fQamDB = fHost.SessionDatabase();
    if (list.fQuery.isEmpty() || !list.fQamDB)
        return list.Clear();
    try {
        list.Refresh();
    } catch (const EQamError &error) {
        qCWarning(lcEditor) << what << "not listed:" << error.Message();
    }
}

void TQamEditor::ShowError(const QString &text) {
    qCWarning(lcEditor) << "database error:" << text;
    fHost.Prompt().ShowPlainMessage(text);
}

void TQamEditor::setVisible(bool visible) {
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        if (layout())
            layout()->activate(); // a fixed-size window takes its size from its layout
        // In an available area of 1920 by 1040 at the origin the centre is (959, 519), so a 600 by
        // 400 window goes to (659, 319). move() sets WA_Moved, so later shows keep the position.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::setVisible(visible);
}

void TQamEditor::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fHost.RegisterShowWindow(this);
    TryFocus(FocusControl());
}

// A spontaneous event comes from the window system, such as the title bar's close button, and
// passes; a close() made by the program does not.
void TQamEditor::closeEvent(QCloseEvent *event) {
    // After a failed save only the user closes the window: the logout that follows a lost
    // connection closes the record windows, and what was typed would be gone.
    if (fSaveFailed && !fClosingByUser && !event->spontaneous()) {
        qCInfo(lcEditor) << "kept open: its last save failed";
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Installed on the application, this sees the events of other windows too. isAncestorOf holds only
// within one window, so keys typed in a dialog opened from here are left to that dialog.
bool TQamEditor::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    return DefaultFormKeyDown(this, static_cast<QKeyEvent *>(event));
}
