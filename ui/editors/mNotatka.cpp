/*
 * Edits one note and keeps its attachments page tied to the note's ID. Loading a note, and saving
 * one before its first attachment, both end in OdswiezTabelki, which hands the ID to the list. A
 * new note has an empty or "0" ID until Saved takes the one the save returned. Keys and wheel
 * steps pass through the event filter to the list while its page is shown.
 */
#include "ui/editors/mNotatka.h"

#include "ui/editors/QamAttachmentList.h"
#include "ui/editors/mProjektEntries.h"
#include "ui/lists/QamListItems.h"

#include "ui_mNotatka.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QWheelEvent>

namespace {

Q_LOGGING_CATEGORY(lcNotatka, "zorvek.editors.note", QtWarningMsg)

} // namespace

TfNotatka::TfNotatka(TEditorHost &host, QWidget *parent)
    : TQamEditor(host, QStringLiteral("zv_notatki"), QStringLiteral("addnote"), parent),
      ui(std::make_unique<Ui::TfNotatka>()) {
    ui->setupUi(this);
    fZalaczniki = new TQamAttachmentList(*this, ui->pgZalaczniki);
    // A new note is saved (the window stays open) before its first attachment is added.
    fZalaczniki->BeforeAdd = [this] {
        if (ID.isEmpty() || ID == QLatin1String("0"))
            btnOKClick(nullptr);
        // Adding is given up when Tag is not 10 and the note still has no ID; false tells the list
        // to stop.
        if (Tag != 10 && (ID.isEmpty() || ID == QLatin1String("0"))) {
            qCInfo(lcNotatka) << "note not saved, no attachment added";
            return false;
        }
        OdswiezTabelki();
        return true;
    };
    connect(ui->btnDodajZalacznik, &QPushButton::clicked, this,
            [this] { DodajEdytujZalacznik(QStringLiteral("0")); });
    FormCreate();
    OdswiezTabelki();
}

TfNotatka::~TfNotatka() = default;

void TfNotatka::OdswiezTabelki() {
    fZalaczniki->ShowNote(ID);
}

void TfNotatka::DodajEdytujZalacznik(const QString &aid) {
    fZalaczniki->DodajEdytujZalacznik(aid);
}

bool TfNotatka::LoadRecord(const QStringList &names) {
    Q_UNUSED(names);
    OdswiezTabelki();
    return true;
}

QString TfNotatka::RecordName() const {
    return ui->pnazwa->text().trimmed();
}

void TfNotatka::Saved(const QString &resultValue) {
    // An empty result keeps the ID already held, so a known note does not turn into a new one.
    if (!resultValue.isEmpty())
        ID = resultValue;
}

QWidget *TfNotatka::FocusControl() const {
    return ui->pnazwa;
}

bool TfNotatka::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    auto *widget = qobject_cast<QWidget *>(watched);
    if ((type != QEvent::KeyPress && type != QEvent::Wheel) || !widget || widget->window() != this)
        return TQamEditor::eventFilter(watched, event);
    TQamListItems *list = ui->PC->currentWidget() == ui->pgZalaczniki ? &fZalaczniki->List() : nullptr;
    if (type == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A negative delta such as -120 passes true to WheelStep. A zero delta, as from a sideways
        // wheel, or another page gives false, so the event goes on to the widget.
        const int delta = wheel->angleDelta().y();
        return list && delta != 0 && list->WheelStep(wheel->globalPosition().toPoint(), delta < 0);
    }
    // The first widget the key reaches decides: a key this handles is consumed there, one it leaves
    // is left alike on the way up through the parents.
    if (ListPageKeyDown(list, static_cast<QKeyEvent *>(event)))
        return true;
    return TQamEditor::eventFilter(watched, event);
}
