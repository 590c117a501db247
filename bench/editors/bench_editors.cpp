// The editors' costs. 1. Open, fill, save and reopen a contact in the contact editor against a
// zorvek-server on loopback (demo account), as a user does; the anchor is the same two commands
// (addcontact, getrow) sent through the main window without any editor. 2. AutoFillForm and
// GetFieldsFromForm on a window of 30 controls; the anchor is a hand-written fill of the same
// controls from the same row document (each element to its control by position, typed calls), so
// the ratio is the price of finding controls by name (goal: at most 2x).
//   bench_editors [--contacts N] [--fills N] [--server PATH]
#include "BenchSession.h"
#include "app/mGlowny.h"
#include "bench/BenchServer.h"
#include "db/QamDatabases.h"
#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/mDodajKontakt.h"
#include "util/QamGlobals.h"
#include "xml/QamXMLProvider.h"

#include "ui_mDodajKontakt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Takes the argument after name as a number. An option that is absent or stands last gives
// fallback, but a value that is not a number gives 0, because toInt() returns 0 for it.
int argValue(const QStringList &args, const char *name, int fallback) {
    const int at = int(args.indexOf(QLatin1String(name)));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// 1. ----------------------------------------------------------------------------------------------

bool benchContacts(const QString &address, int count) {
    // Declared before the session so that it is destroyed after it: the window's settings and data
    // live in this folder.
    QTemporaryDir root;
    TBenchSession session(root.path(), address);
    if (!session.loggedIn())
        return false;
    TfGlowny &window = *session.window;
    TScriptedPrompt &prompt = session.prompt;

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        // A new editor for each contact, so building the form is part of the measured time, as is
        // building the second one that reopens the contact.
        TfDodajKontakt editor(window.EditorHost());
        editor.Load(QStringLiteral("0"));
        // The quotes, Polish letters and angle bracket make the name pass through whatever
        // escaping lies on the way; the number keeps the names distinct.
        editor.Form()->pfirma->setText(QStringLiteral("Firma %1 \"Zażółć\" <b>").arg(i));
        editor.Form()->pnazwisko->setText(QStringLiteral("Kowalski"));
        editor.Form()->pemail->setText(QStringLiteral("jan%1@firma.pl").arg(i));
        editor.Form()->pnip->setText(QStringLiteral("526-025-09-95"));
        editor.btnOKClick(editor.Form()->btnOK);
        // The saved contact's id is taken as the highest in the local table, which works because
        // this loop adds contacts one at a time.
        const QString id =
            window.QamDB->GetValue(QStringLiteral("SELECT MAX(id) FROM zv_kontakty"), QStringLiteral("0"));
        TfDodajKontakt reopened(window.EditorHost());
        // Tag is tested first: after a failed save the highest id could belong to an earlier
        // contact, whose surname is also Kowalski, and the reopening would seem to succeed.
        if (editor.Tag != 10 || !reopened.Load(id) ||
            reopened.Form()->pnazwisko->text() != QLatin1String("Kowalski"))
            return false;
    }
    // Mean milliseconds per contact, with the id query and the checks included: 4 s for 200
    // contacts gives 20 ms.
    const double editorMs = double(timer.nsecsElapsed()) / 1e6 / count;

    timer.restart();
    for (int i = 0; i < count; ++i) {
        // The same field values as typed into the editor above, with rowid=0 for a new contact, so
        // both halves save equal data.
        QStringList params{QStringLiteral("pfirma=Firma %1 \"Zażółć\" <b>").arg(i),
                           QStringLiteral("pnazwisko=Kowalski"),
                           QStringLiteral("pemail=jan%1@firma.pl").arg(i),
                           QStringLiteral("pnip=526-025-09-95"), QStringLiteral("rowid=0")};
        QString value;
        if (window.SendCommand(nullptr, QStringLiteral("addcontact"), &params, value) != 10)
            return false;
        // value still holds the answer to addcontact, used here as the new row's id; the next call
        // then overwrites it with the row.
        params = {QStringLiteral("table=zv_kontakty"), QStringLiteral("rowid=") + value};
        if (window.SendCommand(nullptr, QStringLiteral("getrow"), &params, value) != 10)
            return false;
    }
    const double commandsMs = double(timer.nsecsElapsed()) / 1e6 / count;
    std::printf("contact open-fill-save-reopen: %.2f ms per contact (%d contacts)\n", editorMs, count);
    std::printf("  anchor addcontact + getrow alone: %.2f ms; ratio %.2fx\n", commandsMs,
                editorMs / commandsMs);
    // A message left in the prompt fails the benchmark even when each contact was saved, though
    // the figures are already printed.
    return prompt.Messages.isEmpty();
}

// 2. ----------------------------------------------------------------------------------------------

// A window of 30 controls: 24 edit boxes, 2 memos, 2 check boxes, a date-time picker, an owner list.
struct TWindow30 {
    // Owns the controls: Add() makes each one its child, so the plain pointers below must not be
    // deleted separately.
    QWidget window;
    QList<QLineEdit *> edits;
    QPlainTextEdit *memo1, *memo2;
    QCheckBox *check1, *check2;
    TQamDatePicker *picker;
    TQamColumnComboBox *owner;
    QString document;

    template <class T>
    T *Add(const QString &name) {
        auto *control = new T(&window);
        // The object name ties a control to its element in the document; HandFill also uses the
        // edit boxes' names as field names.
        control->setObjectName(name);
        return control;
    }

    // Creates the controls and writes the document in one order: 24 edits, two memos, two check
    // boxes, the date, the owner. HandFill steps through the elements by position, so a control
    // added or moved here must be moved there too.
    TWindow30() {
        document = QStringLiteral("<data>");
        for (int i = 0; i < 24; ++i) {
            edits.append(Add<QLineEdit>(QStringLiteral("pedit%1").arg(i)));
            // arg() replaces each %1, so i = 0 gives <pedit0>Wartość pola 0</pedit0>.
            document += QStringLiteral("<pedit%1>Wartość pola %1</pedit%1>").arg(i);
        }
        memo1 = Add<QPlainTextEdit>(QStringLiteral("popis"));
        memo2 = Add<QPlainTextEdit>(QStringLiteral("puwagi"));
        check1 = Add<QCheckBox>(QStringLiteral("pstan"));
        check2 = Add<QCheckBox>(QStringLiteral("pprywatny"));
        picker = Add<TQamDatePicker>(QStringLiteral("pdata"));
        picker->SetDateAndTime(true);
        owner = Add<TQamColumnComboBox>(QStringLiteral("cbopiekun"));
        for (int i = 1; i <= 5; ++i)
            owner->AddItem(QString::number(i), QStringLiteral("Użytkownik %1").arg(i));
        // The line break in popis makes both fills convert line ends, and cbopiekun 3 selects one
        // of the five users added above.
        document += QStringLiteral("<popis>Pierwszy\r\ndrugi</popis><puwagi>Uwagi</puwagi><pstan>1</pstan>"
                                   "<pprywatny>0</pprywatny><pdata>2030-05-06 07:08:09</pdata>"
                                   "<cbopiekun>3</cbopiekun></data>");
    }

    // The same work written out by hand: element i goes to the control of position i.
    void HandFill(QStringList &fields) {
        // Parsing is part of the hand-written work, since AutoFillForm is also given the document
        // as text.
        TXMLDocument xml;
        xml.fCode = document;
        xml.setActive(true);
        // Each step below moves one sibling on; after the 24 edits node stands at popis. A missing
        // element would shift the later values or end in a null node.
        const IXMLNode *node = xml.fDocumentElement->fChildNodes.GetNode(0);
        for (QLineEdit *edit : std::as_const(edits)) {
            edit->setText(node->Text());
            node = node->NextSibling();
        }
        memo1->setPlainText(node->Text().replace(QLatin1String("\r\n"), QLatin1String("\n")));
        node = node->NextSibling();
        memo2->setPlainText(node->Text().replace(QLatin1String("\r\n"), QLatin1String("\n")));
        node = node->NextSibling();
        check1->setChecked(node->Text() == QLatin1String("1"));
        node = node->NextSibling();
        check2->setChecked(node->Text() == QLatin1String("1"));
        node = node->NextSibling();
        picker->SetDateTime(QDateTime::fromString(node->Text(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        picker->SetChecked(true);
        node = node->NextSibling();
        owner->SelectId(node->Text());

        // Trims the value and writes a line break as the literal text #13#10: the memo's
        // "Pierwszy", newline, "drugi" becomes Pierwszy#13#10drugi.
        const auto text = [](const QString &value) {
            return value.trimmed().replace(QLatin1String("\n"), QLatin1String("#13#10"));
        };
        // The fields follow the order of creation, because benchFill compares the two lists entry
        // by entry.
        for (QLineEdit *edit : std::as_const(edits))
            fields.append(edit->objectName() + QLatin1Char('=') + text(edit->text()));
        fields.append(QStringLiteral("popis=") + text(memo1->toPlainText()));
        fields.append(QStringLiteral("puwagi=") + text(memo2->toPlainText()));
        fields.append(QStringLiteral("pstan=") +
                      (check1->isChecked() ? QLatin1String("1") : QLatin1String("0")));
        fields.append(QStringLiteral("pprywatny=") +
                      (check2->isChecked() ? QLatin1String("1") : QLatin1String("0")));
        fields.append(QStringLiteral("pdata=") +
                      picker->DateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        fields.append(QStringLiteral("cbopiekun=") + owner->SelectedId());
    }
};

bool benchFill(int count) {
    // Separate windows, so that neither fill can pass the comparison on values the other left
    // behind.
    TWindow30 named, direct;
    QStringList byName, byHand;
    AutoFillForm(named.document, &named.window);
    GetFieldsFromForm(byName, &named.window);
    direct.HandFill(byHand);
    // The ratio means something only if both ways yield the same fields, so one untimed pass of
    // each is compared before any timing.
    if (byName != byHand) {
        std::printf("the two fills disagree:\n  %s\n  %s\n", qPrintable(byName.join(u'|')),
                    qPrintable(byHand.join(u'|')));
        return false;
    }
    // Alternating rounds, the best of each kept, so that neither profits from a quieter moment.
    double bestNamed = 1e18, bestDirect = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            QStringList fields;
            AutoFillForm(named.document, &named.window);
            GetFieldsFromForm(fields, &named.window);
        }
        // Nanoseconds per fill and read-back, divided by 1000 only when printed: 150000 becomes
        // 150.0 us.
        bestNamed = std::min(bestNamed, double(timer.nsecsElapsed()) / count);
        timer.restart();
        for (int i = 0; i < count; ++i) {
            // HandFill appends, so each turn needs an empty list; a shared one would grow and add
            // its own cost.
            QStringList fields;
            direct.HandFill(fields);
        }
        bestDirect = std::min(bestDirect, double(timer.nsecsElapsed()) / count);
    }
    std::printf("AutoFillForm + GetFieldsFromForm, 30 controls: %.1f us per round trip (%d rounds x 5)\n",
                bestNamed / 1000, count);
    std::printf("  anchor hand-written fill of the same controls: %.1f us; ratio %.2fx (goal <= 2x)\n",
                bestDirect / 1000, bestNamed / bestDirect);
    // The goal of 2x is only printed; a slower result does not fail the run.
    return true;
}

} // namespace

// Runs the fill benchmark first, as it needs no server, then starts one for the contacts. The exit
// code is 1 when the fills disagree, the server does not start or the contact run fails.
int main(int argc, char **argv) {
    // Set before QApplication is constructed, which picks its platform plugin then; offscreen lets
    // the windows work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Each variable's name doubles as its folder's name under home, which keeps the run away from
    // the user's own settings and data.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, home.filePath(QLatin1String(name)).toLocal8Bit());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int contacts = argValue(args, "--contacts", 200);
    const int fills = argValue(args, "--fills", 2000);
    const int at = int(args.indexOf(QStringLiteral("--server")));
    const QString binary = at >= 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral(ZORVEK_SERVER_BIN);

    if (!benchFill(fills))
        return 1;
    // Declared before server, so the folder is removed only after the process object is gone.
    QTemporaryDir serverData;
    QProcess server;
    const QString address = startServer(server, binary, serverData.path());
    if (address.isEmpty()) {
        std::printf("zorvek-server did not start\n");
        return 1;
    }
    // The result is kept until the server has been stopped, so a failed run also ends it in the
    // normal way.
    const bool ok = benchContacts(address, contacts);
    server.terminate();
    server.waitForFinished(10000);
    if (!ok)
        std::printf("a contact was not saved or reopened\n");
    return ok ? 0 : 1;
}
