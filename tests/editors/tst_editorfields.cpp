// The editors' value table and name-based machinery on plain widgets (offscreen): each control kind
// both ways, the window's order and the page filter, filling from row documents (odd and malformed
// ones included), locking, the live field checks and the shared keys.
#include "ui/editors/QamEditorControls.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/editors/QamFormKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window with one control of every kind, on two pages, in a known order.
struct TForm {
    // Declared first because pc takes its address as parent. The other widgets end up below it, so
    // destroying the window deletes them all.
    QWidget window;
    QTabWidget *pc = new QTabWidget(&window);
    // Made without a parent; addTab in the constructor hands both pages to the tab widget, which
    // then owns them.
    QWidget *page1 = new QWidget;
    QWidget *page2 = new QWidget;
    // Unset until the constructor body runs Add for them.
    QLineEdit *pnazwa;
    QPlainTextEdit *popis;
    QCheckBox *pstan;
    QProgressBar *pprocent;
    TQamColumnComboBox *cbOpiekun;
    TQamDatePicker *pdata_termin;
    TQamDatePicker *pdata;
    QComboBox *pkategoria;
    QSpinBox *pilosc;
    QLabel *lnazwa;

    // Makes a control that can be found by its object name, the key the name-based functions work
    // with. The page must already have a layout, as it is used unchecked here. The order of the
    // Add calls is the order windowOrderAndPages expects.
    template <class T>
    T *Add(QWidget *page, const char *name) {
        auto *control = new T(page);
        control->setObjectName(QLatin1String(name));
        page->layout()->addWidget(control);
        return control;
    }

    TForm() {
        pc->setObjectName(QStringLiteral("PC"));
        new QVBoxLayout(page1);
        new QVBoxLayout(page2);
        pc->addTab(page1, QStringLiteral("Dane podstawowe"));
        pc->addTab(page2, QStringLiteral("Dodatkowe"));
        lnazwa = Add<QLabel>(page1, "lnazwa");
        pnazwa = Add<QLineEdit>(page1, "pnazwa");
        popis = Add<QPlainTextEdit>(page1, "popis");
        pstan = Add<QCheckBox>(page1, "pstan");
        pdata_termin = Add<TQamDatePicker>(page1, "pdata_termin");
        pdata = Add<TQamDatePicker>(page1, "pdata");
        // Makes this picker carry a time as well, so it sends "2030-05-06 07:08:09" where
        // pdata_termin sends the date alone.
        pdata->SetDateAndTime(true);
        pprocent = Add<QProgressBar>(page2, "pprocent");
        cbOpiekun = Add<TQamColumnComboBox>(page2, "cbOpiekun");
        // One id is the beginning of the other, so a match on part of an id would pick the wrong
        // row.
        cbOpiekun->AddItem(QStringLiteral("1"), QStringLiteral("Jan Kowalski"));
        cbOpiekun->AddItem(QStringLiteral("12"), QStringLiteral("Anna Nowak"));
        // A combo box selects its first item by itself; -1 starts it with no selection, which is
        // sent as an empty value.
        cbOpiekun->setCurrentIndex(-1);
        pkategoria = Add<QComboBox>(page2, "pkategoria");
        // A combo box without items can hold a text of its own only when it is editable.
        pkategoria->setEditable(true);
        pilosc = Add<QSpinBox>(page2, "pilosc");
        // The default range is 0 to 99, which would turn the -7 of valueTable into 0.
        pilosc->setRange(-1000, 1000);
    }

    // The form as "name=value" entries; a null page takes the whole window.
    QStringList Fields(QWidget *page = nullptr) {
        QStringList fields;
        GetFieldsFromForm(fields, &window, page);
        return fields;
    }
};

// In the form a date-only picker sends, so it can be compared with a picker's value directly.
const QString Today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

} // namespace

// The tests share no widgets: each builds its own form or window, so they can run alone and in any
// order.
class TestEditorFields : public QObject {
    Q_OBJECT

private slots:
    void valueTable_data();
    void valueTable();
    void noValueKinds();
    void windowOrderAndPages();
    void fillFromRowDocument();
    void malformedDocuments_data();
    void malformedDocuments();
    void lockUnlock();
    void fieldCheckColours();
    void formKeys();
};

// The columns are the control's name, the text given to it and the text it must give back. The
// last two differ where a control trims, converts or rejects what it gets.
void TestEditorFields::valueTable_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("sent");
    // Outer blanks go, while the quotes and the semicolon inside stay.
    QTest::newRow("edit box trimmed") << "pnazwa"
                                      << "  Jan; \"Kowalski\"  "
                                      << "Jan; \"Kowalski\"";
    // A CR LF pair is sent as the six characters "#13#10", from an edit box as from a memo.
    QTest::newRow("edit box line break") << "pnazwa"
                                         << "a\r\nb"
                                         << "a#13#10b";
    QTest::newRow("memo two lines") << "popis"
                                    << "pierwszy\r\ndrugi"
                                    << "pierwszy#13#10drugi";
    // Tags must come back as characters, not as formatting, and the emoji takes two UTF-16 units
    // that must stay together.
    QTest::newRow("memo markup") << "popis"
                                 << "<b>]]></b> 😀"
                                 << "<b>]]></b> 😀";
    QTest::newRow("check box 1") << "pstan"
                                 << "1"
                                 << "1";
    QTest::newRow("check box 0") << "pstan"
                                 << "0"
                                 << "0";
    // Anything but "1" clears the tick: "tak" is neither an error nor a yes.
    QTest::newRow("check box other text") << "pstan"
                                          << "tak"
                                          << "0";
    QTest::newRow("progress bar") << "pprocent"
                                  << "42"
                                  << "42";
    QTest::newRow("progress bar not a number") << "pprocent"
                                               << "abc"
                                               << "0";
    QTest::newRow("column combo box") << "cbOpiekun"
                                      << "12"
                                      << "12";
    // Ids are compared exactly: the trailing blank keeps "1 " from matching "1". The call still
    // succeeds and leaves nothing selected.
    QTest::newRow("column combo box, no such id") << "cbOpiekun"
                                                  << "1 "
                                                  << "";
    QTest::newRow("date") << "pdata_termin"
                          << "2024-02-29"
                          << "2024-02-29";
    QTest::newRow("date from a date-time") << "pdata_termin"
                                           << "2024-02-29 13:45:10"
                                           << "2024-02-29";
    // 1970-01-01 stands for "no date": the picker loses its tick and sends the same value back.
    QTest::newRow("no date") << "pdata_termin"
                             << "1970-01-01"
                             << "1970-01-01";
    QTest::newRow("no date as date-time") << "pdata_termin"
                                          << "1970-01-01 00:00:00"
                                          << "1970-01-01";
    // The day-first form is not understood, and the picker falls back to the current day rather
    // than to "no date".
    QTest::newRow("date not readable: today") << "pdata_termin"
                                              << "31.12.2024" << Today;
    QTest::newRow("date-time") << "pdata"
                               << "2030-05-06 07:08:09"
                               << "2030-05-06 07:08:09";
    // A missing time becomes midnight.
    QTest::newRow("date-time from a date") << "pdata"
                                           << "2030-05-06"
                                           << "2030-05-06 00:00:00";
    QTest::newRow("no date-time") << "pdata"
                                  << "1970-01-01 00:00:00"
                                  << "1970-01-01 00:00:00";
    QTest::newRow("no date-time as date") << "pdata"
                                          << "1970-01-01"
                                          << "1970-01-01 00:00:00";
    QTest::newRow("free-text combo box") << "pkategoria"
                                         << " Biuro "
                                         << "Biuro";
    QTest::newRow("number edit") << "pilosc"
                                 << "-7"
                                 << "-7";
}

// Sets the received text, reads it back, then feeds the result in again. The second reading must
// equal the first, so a value that is loaded and saved repeatedly does not drift.
void TestEditorFields::valueTable() {
    QFETCH(QString, control);
    QFETCH(QString, received);
    QFETCH(QString, sent);
    TForm form;
    QWidget *widget = QamFindControl(&form.window, control.toUpper()); // names match in any case
    QVERIFY(widget);
    QVERIFY(QamSetControlValue(widget, received));
    // A marker that no row expects, so a call that returns true without writing the value is
    // caught.
    QString value = QStringLiteral("untouched");
    QVERIFY(QamControlValue(widget, value));
    QCOMPARE(value, sent);
    // What is sent comes back as it went.
    QVERIFY(QamSetControlValue(widget, value.replace(QLatin1String("#13#10"), QLatin1String("\r\n"))));
    QString again;
    QVERIFY(QamControlValue(widget, again));
    // Compared with sent rather than value, because replace changed value in place.
    QCOMPARE(again, sent);
}

// Controls without a value make both functions return false and leave the caller's string alone,
// which the marker text shows.
void TestEditorFields::noValueKinds() {
    TForm form;
    QString value = QStringLiteral("untouched");
    QVERIFY(!QamControlValue(form.lnazwa, value));
    QVERIFY(!QamSetControlValue(form.lnazwa, QStringLiteral("x")));
    QVERIFY(!QamControlValue(form.pc, value));
    QCOMPARE(value, QStringLiteral("untouched"));
    // A picker whose tick box is hidden stays ticked until a value clears it; picking a date ticks it.
    form.pdata_termin->SetCheckBoxVisible(false);
    QVERIFY(QamControlValue(form.pdata_termin, value));
    QCOMPARE(value, Today);
    // The "no date" value clears the tick even though the box is hidden.
    QamSetControlValue(form.pdata_termin, QStringLiteral("1970-01-01"));
    QVERIFY(!form.pdata_termin->Checked());
    // The editor stays usable while unticked; with the box hidden, picking a date there is what
    // ticks the picker again.
    QVERIFY(form.pdata_termin->Editor()->isEnabled());
    form.pdata_termin->Editor()->setDate(QDate(2031, 1, 2));
    QVERIFY(QamControlValue(form.pdata_termin, value));
    QCOMPARE(value, QStringLiteral("2031-01-02"));
}

// Gives some controls values and leaves the others at their defaults, then compares the complete
// list of entries, so a missing, extra or misplaced one fails.
void TestEditorFields::windowOrderAndPages() {
    TForm form;
    form.pnazwa->setText(QStringLiteral("Nazwa"));
    form.popis->setPlainText(QStringLiteral("a\nb"));
    // Without the tick this picker sends 1970-01-01 instead of the current day.
    form.pdata_termin->SetChecked(false);
    form.pdata->SetDateTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    // The memo's single "\n" goes out as "#13#10". The label lnazwa has no entry, as it carries no
    // value.
    const QStringList page1{"pnazwa=Nazwa", "popis=a#13#10b", "pstan=0", "pdata_termin=1970-01-01",
                            "pdata=2030-01-02 03:04:05"};
    const QStringList page2{"pprocent=0", "cbOpiekun=", "pkategoria=", "pilosc=0"};
    QCOMPARE(form.Fields(), page1 + page2);
    QCOMPARE(form.Fields(form.page1), page1);
    QCOMPARE(form.Fields(form.page2), page2);
    // A control that goes away leaves the window's index.
    delete form.popis;
    QVERIFY(!form.Fields().join(u'|').contains(QLatin1String("popis")));
    QVERIFY(!QamFindControl(&form.window, QStringLiteral("popis")));
}

// The elements differ from the control names in case (PNAZWA, cbopiekun) and still find them.
// Those without a control, id and idu, change nothing in the window but are reported in names.
void TestEditorFields::fillFromRowDocument() {
    TForm form;
    // Not the default 0, so a reset of fields missing from the document would show.
    form.pilosc->setValue(5);
    QStringList names;
    AutoFillForm(QStringLiteral("<data><id>7</id><PNAZWA>Zakupy &amp;lt;b&gt; &amp; ]]&gt;</PNAZWA>"
                                "<popis>raz\r\ndwa</popis><idu>12</idu><cbopiekun>12</cbopiekun>"
                                "<pdata>2030-05-06 07:08:09</pdata><pstan>1</pstan></data>"),
                 &form.window, &names);
    // Entities are decoded once: "&amp;lt;b&gt;" becomes "&lt;b>". Decoding the result again would
    // give "<b>".
    QCOMPARE(form.pnazwa->text(), QStringLiteral("Zakupy &lt;b> & ]]>"));
    QCOMPARE(form.popis->toPlainText(), QStringLiteral("raz\ndwa"));
    QCOMPARE(form.cbOpiekun->SelectedId(), QStringLiteral("12"));
    QVERIFY(form.pstan->isChecked());
    QCOMPARE(form.pilosc->value(), 5); // no element: kept
    // The list follows the document's order, with names in lower case and line breaks as "#13#10".
    QCOMPARE(names, (QStringList{"id=7", "pnazwa=Zakupy &lt;b> & ]]>", "popis=raz#13#10dwa", "idu=12",
                                 "cbopiekun=12", "pdata=2030-05-06 07:08:09", "pstan=1"}));
}

// None of these holds a readable row, though two of them contain a pnazwa value that must not
// reach the form.
void TestEditorFields::malformedDocuments_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "  \r\n ";
    QTest::newRow("plain text") << "pnazwa=Zmieniona";
    QTest::newRow("only a closing tag") << "</data>";
    QTest::newRow("unclosed comment") << "<!-- <data><pnazwa>Zmieniona</pnazwa></data>";
    // 20000 opening brackets in a row must neither exhaust the stack nor fill anything.
    QTest::newRow("deep nesting") << QString(20000, u'<');
}

void TestEditorFields::malformedDocuments() {
    QFETCH(QString, document);
    TForm form;
    // A text other than the default, so that clearing the form would be noticed as well as filling
    // it.
    form.pnazwa->setText(QStringLiteral("Przed"));
    const QStringList before = form.Fields();
    QStringList names;
    AutoFillForm(document, &form.window, &names);
    QCOMPARE(form.Fields(), before);
    QCOMPARE(names, QStringList());
}

// With a page given, the controls on that page are switched and the tab widget and other page are
// left alone. With a null page the tab widget itself is disabled, and Qt disables everything
// inside along with it.
void TestEditorFields::lockUnlock() {
    TForm form;
    LockUnlockForm(&form.window, form.page1, false);
    QVERIFY(!form.pnazwa->isEnabled());
    QVERIFY(!form.pdata->isEnabled());
    QVERIFY(form.pprocent->isEnabled());
    QVERIFY(form.pc->isEnabled());
    LockUnlockForm(&form.window, form.page1, true);
    QVERIFY(form.pnazwa->isEnabled());
    LockUnlockForm(&form.window, nullptr, false);
    QVERIFY(!form.pc->isEnabled());
}

void TestEditorFields::fieldCheckColours() {
    QLineEdit nip;
    QPalette palette = nip.palette();
    // A colour of its own, so the last check can tell the remembered colour from a default one.
    palette.setColor(QPalette::Text, QColor(0x20, 0x30, 0x40));
    nip.setPalette(palette);
    ConnectFieldCheck(&nip, QStringLiteral("#NIP#"));
    const auto colour = [&nip] { return nip.palette().color(QPalette::Text); };
    // The weighted sum of the first nine digits is 225, and 225 mod 11 is 5. The last digit must
    // therefore be 5: 94 at the end fails and 95 passes.
    nip.setText(QStringLiteral("526-025-09-94"));
    QCOMPARE(colour(), QColor(Qt::red));
    // A second wrong value in a row: had the check stored the current colour again, it would now
    // remember red and could not restore the first one.
    nip.setText(QStringLiteral("526-025-09-9")); // still wrong: the remembered colour stays
    QCOMPARE(colour(), QColor(Qt::red));
    nip.setText(QStringLiteral("526-025-09-95"));
    QCOMPARE(colour(), QColor(0x20, 0x30, 0x40));

    QLineEdit email;
    ConnectFieldCheck(&email, QStringLiteral("#EMAIL#"));
    const QColor normal = email.palette().color(QPalette::Text);
    // The box starts empty, and setting an empty text again is no change; "x" makes the next line
    // one that triggers the check.
    email.setText(QStringLiteral("x"));
    email.setText(QString()); // an empty e-mail box is wrong too
    QCOMPARE(email.palette().color(QPalette::Text), QColor(Qt::red));
    email.setText(QStringLiteral("jan@firma.pl"));
    QCOMPARE(email.palette().color(QPalette::Text), normal);
}

// Passes key events straight to DefaultFormKeyDown, whose result tells whether the key was used
// up. The widgets are created in the order Enter is to walk through, since Qt's default tab order
// follows creation.
void TestEditorFields::formKeys() {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit(&window);
    auto *memo = new QPlainTextEdit(&window);
    auto *second = new QLineEdit(&window);
    auto *ok = new QPushButton(QStringLiteral("Zapisz"), &window);
    ok->setObjectName(QStringLiteral("btnOK"));
    for (QWidget *widget : {static_cast<QWidget *>(first), static_cast<QWidget *>(memo),
                            static_cast<QWidget *>(second), static_cast<QWidget *>(ok)})
        layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // QApplication::focusWidget reports a widget only while its window is active.
    QApplication::setActiveWindow(&window);
    first->setFocus();
    // Counts over the whole test, so the final count of 1 also shows that neither Enter nor Escape
    // pressed the button.
    QSignalSpy clicked(ok, &QPushButton::clicked);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QVERIFY(DefaultFormKeyDown(&window, &enter));
    QCOMPARE(QApplication::focusWidget(), memo);
    QVERIFY(!DefaultFormKeyDown(&window, &enter)); // a memo takes its line breaks
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QVERIFY(!DefaultFormKeyDown(&window, &escape)); // no "btnAnuluj": nothing happens
    QKeyEvent ctrlEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    // The focus is still in the memo, so Ctrl+Enter presses "btnOK" even from where a plain Enter
    // is left to the control.
    QVERIFY(DefaultFormKeyDown(&window, &ctrlEnter));
    QCOMPARE(clicked.count(), 1);
}

// The test class is declared in a .cpp file, so the moc output has to be included below it.
QTEST_MAIN(TestEditorFields)
#include "tst_editorfields.moc"
