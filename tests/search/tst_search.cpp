// The search window against a real SQLite file: what typed texts find, pages read as the grid scrolls,
// sorting by header clicks, the picker's answer, keys, and how display types show their values.
#include "db/QamDatabases.h"
#include "search/ContactPicker.h"
#include "search/SearchModel.h"
#include "search/SearchVTS.h"
#include "search/mSzukaj.h"
#include "util/QamInlineUtils.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The contacts' table as the server's createtable directive describes it (the columns the picker uses).
const QString ContactsBody =
    QStringLiteral("pfirma;varchar;250;;0@pimie;varchar;100;;0@pnazwisko;varchar;100;;0@"
                   "pnip;varchar;30;;0@pemail;varchar;250;;0@");

// One contact as UTF-8 literals, which CreateContacts turns into QString. It has no id field: the
// id follows from the insert order, so moving an entry in Fixture changes the ids that the tests
// expect.
struct TContact {
    const char *firma, *imie, *nazwisko, *email;
};

// Ids 1..8 in this order.
const TContact Fixture[] = {
    {"Piekarnia Złoty Kłos", "Jan", "Kowalski", "jan@piekarnia.pl"},
    {"Biuro O'Brien", "Anna", "Nowak", "anna@obrien.pl"},
    {"100% Zdrowia", "Ewa", "Wiśniewska", "ewa@zdrowie.pl"},
    {"Firma_Testowa", "Adam", "Mały", "adam@testowa.pl"},
    {"FirmaXTestowa", "Olga", "Duża", "olga@x.pl"},
    {"Dom\\Ogród", "Irena", "Sad", "irena@sad.pl"},
    {"", "Piotr", "Zieliński", "piotr@poczta.pl"},
    {"100 procent", "Jan", "Nowicki", "jn@procent.pl"},
};

// Collects stored cell 0, the record's id, from top to bottom, so one comparison checks both which
// rows were found and their order. It sees just the rows the model has at that moment; while
// Counting() is true the list can be short.
QStringList AllIds(TSearchModel &model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.StoredCell(row, 0);
    return ids;
}

} // namespace

// Each test and each data row gets its own database from init. A test fills the table first, then
// opens a window, acts on its widgets and reads the answer from the model. Model column 0 is the
// indicator column, while StoredCell leaves it out: header section 4 is stored cell 3, and stored
// cell 0 is the id.
class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedText_data();
    void typedText();
    void firmaTemplate_data();
    void firmaTemplate();
    void paging_data();
    void paging();
    void countInRanges();
    void sortByHeaderClicks();
    void pickerDoubleClick();
    void keys();
    void displayTypes_data();
    void displayTypes();
    void timeConstants_data();
    void timeConstants();

private:
    void CreateContacts(int count);
    void Exec(const QString &sql) { fDB->ExecSQL(sql); }
    std::unique_ptr<TfSzukaj> OpenPicker();

    // Declared before fDB because members are destroyed in reverse order: the database has to let
    // go of user.db before the folder holding it is removed.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<TQamDatabase> fDB;
};

// Runs before every data row too, so ids start again from 1 each time and no test sees rows that
// another one inserted.
void TestSearch::init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    fDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                         fDir->filePath(QStringLiteral("user.db")));
    // ContactsBody names no id column, yet the tests compare ids and one condition uses
    // zv_kontakty.id, so CreateTable has to supply it.
    QVERIFY(fDB->CreateTable(QStringLiteral("zv_kontakty"), ContactsBody));
}

// The database goes first: QTemporaryDir deletes its folder when destroyed, and an open file can
// keep that from succeeding on some systems.
void TestSearch::cleanup() {
    fDB.reset();
    fDir.reset();
}

// The fixture contacts, or count numbered ones ("Firma 001" ...) when count > 0.
void TestSearch::CreateContacts(int count) {
    // One transaction around all inserts; otherwise SQLite would commit each of up to 161 rows
    // separately, which is slow.
    fDB->BeginTransaction();
    if (count == 0) {
        for (const TContact &c : Fixture) {
            // Just the firm passes through AddSlashes, as it alone holds a quote in the fixture
            // (Biuro O'Brien). The four values go to a single arg call, which fills all places in
            // one pass, so a percent sign within a value is not taken for a placeholder.
            Exec(
                QStringLiteral(
                    "INSERT INTO zv_kontakty (pfirma, pimie, pnazwisko, pemail) VALUES ('%1','%2','%3','%4')")
                    .arg(fDB->AddSlashes(QString::fromUtf8(c.firma)), QString::fromUtf8(c.imie),
                         QString::fromUtf8(c.nazwisko), QString::fromUtf8(c.email)));
        }
    }
    // Does not run when count is 0. Numbers are padded to three digits, so 7 gives "Firma 007",
    // and row n of an unsorted list holds id n + 1.
    for (int i = 1; i <= count; ++i)
        Exec(QStringLiteral("INSERT INTO zv_kontakty (pfirma) VALUES ('Firma %1')")
                 .arg(i, 3, 10, QLatin1Char('0')));
    fDB->Commit();
}

// Returns a configured window that is not shown yet; its model can be read at once, so contacts
// must be inserted before this call. The window works on *fDB and therefore has to be gone before
// cleanup, which holds as each test keeps it in a local variable.
std::unique_ptr<TfSzukaj> TestSearch::OpenPicker() {
    auto window = std::make_unique<TfSzukaj>(*fDB);
    ConfigureContactPicker(*window);
    return window;
}

// Each row pairs a typed text with the ids it must find, in table order. Several fixture contacts
// exist as near misses, so a search that matches too much fails as well as one that matches too
// little.
void TestSearch::typedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    const QStringList all = {"1", "2", "3", "4", "5", "6", "7", "8"};
    QTest::newRow("empty") << "" << all;
    QTest::newRow("blanks only") << "   " << all;
    QTest::newRow("plain word, any case") << "PIEKARNIA" << QStringList{"1"};
    QTest::newRow("word in a hidden column") << "Zieliński" << QStringList{"7"};
    // SQLite's built-in LIKE ignores case for ASCII letters only, so finding "ń" by "Ń" needs case
    // folding beyond it.
    QTest::newRow("Polish word typed in capitals") << "ZIELIŃSKI" << QStringList{"7"};
    // Every word must match, but not in the same column. Contact 8 is also a Jan and drops out for
    // lack of "kowalski"; the double blank adds no empty word.
    QTest::newRow("two words, each in its column") << "jan  kowalski" << QStringList{"1"};
    QTest::newRow("two words, only one matches") << "anna kowalski" << QStringList{};
    QTest::newRow("quote") << "O'Brien" << QStringList{"2"};
    // As a LIKE wildcard the percent sign would also let in contact 8, "100 procent". In the next
    // row an underscore taken as a wildcard would add contact 5, "FirmaXTestowa".
    QTest::newRow("percent is no wildcard") << "100%" << QStringList{"3"};
    QTest::newRow("underscore is no wildcard") << "Firma_" << QStringList{"4"};
    QTest::newRow("backslash") << "Dom\\O" << QStringList{"6"};
    QTest::newRow("no match") << "Zakopane" << QStringList{};
    QTest::newRow("number, found in the id") << "7" << QStringList{"7"};
    // "jan" alone finds contacts 1 and 8; the condition then removes 1. The words and the
    // condition both have to hold.
    QTest::newRow("word and where: condition") << "jan where: zv_kontakty.id > 1;" << QStringList{"8"};
    // The semicolon inside 'a;b' must not end the condition: cut there, the quote would stay open
    // and the second half, which picks Ewa, would be lost.
    QTest::newRow("where: with ; inside quotes")
        << "where: pfirma <> 'a;b' AND pimie = 'Ewa';" << QStringList{"3"};
    // A condition that is still being typed is left out, and the word before it searches alone:
    // "anna" gives contact 2.
    QTest::newRow("where: without closing ;") << "anna where: pimie = " << QStringList{"2"};
    // Put between parentheses this text would read (1=1) OR (1=1) and hold for every row. The
    // expected answer is no rows at all, not the full list.
    QTest::newRow("where: leaving its parentheses") << "where: 1=1) OR (1=1;" << QStringList{};
    QTest::newRow("where: hiding the rest in a comment") << "where: 1=1 --;" << QStringList{};
    QTest::newRow("where: then a second statement")
        << "where: 1=1; DELETE FROM zv_kontakty; DROP TABLE zv_kontakty;" << QStringList{};
}

// Setting the text starts the search through the line edit, and the result is read without waiting
// for the event loop. GlobalCount and the listed ids are compared separately, since a right count
// could still go with wrong rows.
void TestSearch::typedText() {
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    CreateContacts(0);
    const auto window = OpenPicker();
    window->findChild<QLineEdit *>(QStringLiteral("eSzukaj"))->setText(text);
    QCOMPARE(window->Model().GlobalCount(), qint64(ids.size()));
    QCOMPARE(AllIds(window->Model()), ids);
    // Nothing typed runs as a statement of its own.
    QCOMPARE(fDB->CountSQL(QStringLiteral("SELECT count(*) FROM zv_kontakty")), 8);
}

// A missing part must leave no blank behind: without a firm the cell reads "Jan Kowalski", with no
// space in front.
void TestSearch::firmaTemplate_data() {
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("imie");
    QTest::addColumn<QString>("nazwisko");
    QTest::addColumn<QString>("shown");
    QTest::newRow("all three") << "Piekarnia"
                               << "Jan"
                               << "Kowalski"
                               << "Piekarnia Jan Kowalski";
    QTest::newRow("no firm") << ""
                             << "Jan"
                             << "Kowalski"
                             << "Jan Kowalski";
    QTest::newRow("only a firm") << "Piekarnia"
                                 << ""
                                 << ""
                                 << "Piekarnia";
}

// Model column 2 shows a text joined from three stored columns. The values go into the SQL as they
// are, so data rows must not contain a quote.
void TestSearch::firmaTemplate() {
    QFETCH(QString, firma);
    QFETCH(QString, imie);
    QFETCH(QString, nazwisko);
    QFETCH(QString, shown);
    Exec(QStringLiteral("INSERT INTO zv_kontakty (pfirma, pimie, pnazwisko) VALUES ('%1','%2','%3')")
             .arg(firma, imie, nazwisko));
    const auto window = OpenPicker();
    QCOMPARE(window->Model().data(window->Model().index(0, 2), Qt::DisplayRole).toString(), shown);
}

// Sizes around the page length of 80: one short of a page, exactly one, one row over, and two full
// pages plus one row.
void TestSearch::paging_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("79") << 79;
    QTest::newRow("80") << 80;
    QTest::newRow("81") << 81;
    QTest::newRow("161") << 161;
}

void TestSearch::paging() {
    QFETCH(int, rows);
    CreateContacts(rows);
    const auto window = OpenPicker();
    TSearchModel &model = window->Model();
    QCOMPARE(model.rowCount(), rows);
    // PagesRead holds the offset of each page's first row. All rows are counted by now, but just
    // the page at offset 0 has been fetched.
    QCOMPARE(model.PagesRead(), std::vector<qint64>{0});

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTableView &grid = window->Grid();
    grid.scrollToBottom();
    QApplication::processEvents();
    // Painting makes the grid ask the model for the visible cells; without it the pages at the
    // bottom might not be read before the check.
    grid.viewport()->repaint();

    // Only the first page and the pages of the rows on screen were read.
    const int top = grid.rowAt(0);
    // rowAt gives -1 when the viewport reaches below the last row, so the last row is taken
    // instead.
    int bottom = grid.rowAt(grid.viewport()->height() - 1);
    if (bottom < 0)
        bottom = rows - 1;
    QCOMPARE(bottom, rows - 1);
    std::vector<qint64> expected{0};
    // Integer division turns rows into page numbers. With 161 rows and, say, top 150 and bottom
    // 160, the pages are 1 and 2, giving offsets 0, 80 and 160. Page 0 is skipped here because it
    // is already in the list.
    for (qint64 page = top / 80; page <= bottom / 80; ++page) {
        if (page > 0)
            expected.push_back(page * 80);
    }
    QCOMPARE(model.PagesRead(), expected);
    // Rows 79 and 80 lie on either side of the first page border, where an offset wrong by one
    // would show. The smaller data sets lack one or both, hence the range check.
    for (const int row : {top, bottom, 79, 80}) {
        if (row < rows)
            QCOMPARE(model.StoredCell(row, 0), QString::number(row + 1));
    }
    QCOMPARE(model.data(model.index(rows - 1, 2), Qt::DisplayRole).toString(),
             QStringLiteral("Firma %1").arg(rows, 3, 10, QLatin1Char('0')));
}

void TestSearch::countInRanges() {
    CreateContacts(161);
    const auto window = OpenPicker();
    TSearchModel &model = window->Model();
    // Must be set before the text, because the search started by setText uses it: 161 rows then
    // come as ranges of 50, 50, 50 and 11.
    model.CountRangeRows = 50;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    window->findChild<QLineEdit *>(QStringLiteral("eSzukaj"))->setText(QStringLiteral("Firma"));
    // The rows of the first range are there at once; the rest grows from the event loop.
    QVERIFY(model.Counting());
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.StoredCell(49, 0), QStringLiteral("50"));
    QTRY_VERIFY(!model.Counting());
    QCOMPARE(model.rowCount(), 161);
    QVERIFY(inserted.size() >= 1);
    // The first page was filled from two ranges; the next pages follow it.
    for (const int row : {50, 79, 80, 160})
        QCOMPARE(model.StoredCell(row, 0), QString::number(row + 1));

    // A new search drops the ranges of the previous one; a rare word's row shows once its range is read.
    window->findChild<QLineEdit *>(QStringLiteral("eSzukaj"))->setText(QStringLiteral("irma"));
    QVERIFY(model.Counting());
    // No event loop runs between the two searches, so the ranges of "irma" are still pending when
    // this one starts. Row 107 lies in the third range, 101 to 150, so the first range gives no
    // rows and the count begins at 0.
    window->findChild<QLineEdit *>(QStringLiteral("eSzukaj"))->setText(QStringLiteral("Firma 107"));
    QCOMPARE(model.rowCount(), 0);
    QTRY_VERIFY(!model.Counting());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.StoredCell(0, 0), QStringLiteral("107"));
}

void TestSearch::sortByHeaderClicks() {
    CreateContacts(0);
    const auto window = OpenPicker();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QHeaderView *header = window->Grid().horizontalHeader();
    const auto click = [header](int section) {
        // Aims at the middle of the section, away from its edges, where a press would start
        // resizing the column.
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    TSearchModel &model = window->Model();
    const int firma = 2;

    // The order follows the stored firm, not the text shown: contact 7 has no firm and comes
    // first, although its cell reads "Piotr Zieliński", which would sort last.
    click(firma);
    // Binary order: " " before "%", "X" before "_".
    QCOMPARE(AllIds(model), (QStringList{"7", "8", "3", "2", "6", "5", "4", "1"}));
    QCOMPARE(header->sortIndicatorSection(), firma);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(model.data(model.index(0, firma), Qt::BackgroundRole).value<QColor>(), QColor(0xF7, 0xF7, 0xF7));

    click(firma);
    QCOMPARE(AllIds(model), (QStringList{"1", "4", "5", "6", "2", "3", "8", "7"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Another column starts ascending again.
    click(4);
    QCOMPARE(model.StoredCell(0, 3), QStringLiteral("adam@testowa.pl"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // A right click changes nothing; the indicator column removes the sort.
    QTest::mouseClick(header->viewport(), Qt::RightButton, {},
                      QPoint(header->sectionViewportPosition(firma) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), 4);
    // Without a sort the rows return to id order, and both the arrow and the column's grey
    // background disappear.
    click(0);
    QCOMPARE(AllIds(model), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    QVERIFY(!header->isSortIndicatorShown());
    QVERIFY(!model.data(model.index(0, firma), Qt::BackgroundRole).isValid());
}

void TestSearch::pickerDoubleClick() {
    CreateContacts(0);
    const auto window = OpenPicker();
    // open() shows the dialog and returns at once; exec() would block here and the clicks below
    // would never be sent.
    window->open();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTableView &grid = window->Grid();
    QWidget *viewport = grid.viewport();

    // A double-click's first press selects the row, as the system delivers it.
    const QPoint third = grid.visualRect(window->Model().index(2, 2)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, third);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, third);
    QVERIFY(!window->isVisible());
    // Tag carries the chosen contact's id: the third row of the unsorted list is id 3.
    QCOMPARE(window->Tag(), 3);
    QCOMPARE(window->result(), int(QDialog::Accepted));

    // A double-click below the rows selects nothing: no choice.
    window->open();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QPoint below(50, viewport->height() - 3);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    QVERIFY(!grid.selectionModel()->hasSelection());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    QVERIFY(!window->isVisible());
    // The earlier choice of 3 must not survive into this run; 0 means nothing was chosen.
    QCOMPARE(window->Tag(), 0);
}

void TestSearch::keys() {
    CreateContacts(0);
    const auto window = OpenPicker();
    window->open();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("eSzukaj"));
    QTableView &grid = window->Grid();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("nowak"));
    // "nowak" matches contact 2 alone, as "Nowicki" differs at the fourth letter. The focus has to
    // stay in the field, or later letters would be lost while typing.
    QCOMPARE(window->Model().GlobalCount(), qint64(1));
    QVERIFY(search->hasFocus());

    QTest::keyClick(search, Qt::Key_Down);
    QVERIFY(grid.hasFocus());
    QCOMPARE(grid.currentIndex(), window->Model().index(0, 1));
    // The focus never rests on the indicator column.
    grid.setCurrentIndex(window->Model().index(0, 0));
    QCOMPARE(grid.currentIndex().column(), 1);

    // The grid has a current row at this point, yet Escape closes the window without choosing it.
    QTest::keyClick(&grid, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->Tag(), 0);
}

// fType is the column's stored type and fmType the way it is displayed. Both matter: Unix seconds
// become a date in an int column but stay plain digits in a varchar one.
void TestSearch::displayTypes_data() {
    QTest::addColumn<QString>("fType");
    QTest::addColumn<QString>("fmType");
    QTest::addColumn<QString>("value"); // an SQL literal
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("progress"); // -1: not a progress cell

    // 1357041600 is 2013-01-01 12:00:00 on the program's clock.
    QTest::newRow("date from Unix seconds") << "int"
                                            << "date"
                                            << "1357041600"
                                            << "2013-01-01" << -1;
    QTest::newRow("time from Unix seconds") << "timestamp"
                                            << "time"
                                            << "1357041600"
                                            << "12:00:00" << -1;
    QTest::newRow("date-time from Unix seconds") << "int"
                                                 << "datetime"
                                                 << "1357045205"
                                                 << "2013-01-01 13:00:05" << -1;
    QTest::newRow("midnight drops the time") << "int"
                                             << "varchar"
                                             << "1357084800"
                                             << "2013-01-02" << -1;
    QTest::newRow("no date") << "int"
                             << "date"
                             << "0"
                             << "---" << -1;
    QTest::newRow("empty date") << "int"
                                << "date"
                                << "''"
                                << "---" << -1;
    QTest::newRow("seconds in a text column stay") << "varchar"
                                                   << "date"
                                                   << "1357041600"
                                                   << "1357041600" << -1;
    // The value is looked up in the list "0", "1", "2" and replaced by the caption at the same
    // place, so 1 gives "W toku". A value outside the list, such as 7, is shown unchanged.
    QTest::newRow("select, known value") << "int"
                                         << "select"
                                         << "1"
                                         << "W toku" << -1;
    QTest::newRow("select, unknown value") << "int"
                                           << "select"
                                           << "7"
                                           << "7" << -1;
    // Progress cells have no text; their number comes through ProgressRole, rounded (42.6 gives
    // 43) and kept within 0 to 100.
    QTest::newRow("progress rounded") << "double"
                                      << "progress"
                                      << "42.6"
                                      << "" << 43;
    QTest::newRow("progress over 100") << "double"
                                       << "progress"
                                       << "150"
                                       << "" << 100;
    QTest::newRow("progress below 0") << "double"
                                      << "progress"
                                      << "-5"
                                      << "" << 0;
    QTest::newRow("price") << "double"
                           << "price"
                           << "'1234.5'"
                           << "1 234.50" << -1;
    QTest::newRow("no date of the old kind") << "varchar"
                                             << "varchar"
                                             << "'1900-12-30'"
                                             << "---" << -1;
    // The CR LF pair becomes a single bar, and the blanks at both ends go.
    QTest::newRow("lines joined, trimmed") << "varchar"
                                           << "varchar"
                                           << "' a' || char(13,10) || 'b '"
                                           << "a|b" << -1;
}

void TestSearch::displayTypes() {
    QFETCH(QString, fType);
    QFETCH(QString, fmType);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QFETCH(int, progress);
    // Column v has no declared type, so SQLite keeps each literal as written: 1357041600 stays a
    // number and '1234.5' stays text.
    Exec(QStringLiteral("CREATE TABLE zv_test (id INTEGER PRIMARY KEY, v)"));
    // The value is placed in the statement as SQL, which lets a data row use an expression such as
    // char(13,10).
    Exec(QStringLiteral("INSERT INTO zv_test (v) VALUES (") + value + QLatin1Char(')'));
    TfSzukaj window(*fDB);
    TSearchVTS &vts = window.SearchVTS();
    vts.setTable(QStringLiteral("zv_test"));
    vts.AddColumn(std::make_unique<TColumnVTS>(
        "v", "Wartość", "left", fType, fmType, QStringList{"0", "1", "2"},
        QStringList{"Nowy", "W toku", "Zakończony"}, true, 100, false, false, true, QString()));
    window.CreateTable(true);
    const QModelIndex cell = window.Model().index(0, 1);
    QCOMPARE(window.Model().data(cell, Qt::DisplayRole).toString(), shown);
    const QVariant percent = window.Model().data(cell, TSearchModel::ProgressRole);
    // An invalid variant becomes -1, so the same comparison also checks that other display types
    // offer no progress value.
    QCOMPARE(percent.isValid() ? percent.toInt() : -1, progress);
}

void TestSearch::timeConstants_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("replaced");
    const QDateTime now(QDate(2013, 1, 1), QTime(12, 0, 0));
    QTest::newRow("date") << "d = :now_date:"
                          << "d = '2013-01-01'";
    QTest::newRow("date-time, upper case") << "d < #NOW_DATETIME#"
                                           << "d < '2013-01-01 12:00:00'";
    // The day runs from 00:01 to 23:59 here, not from midnight to midnight. These tokens give bare
    // Unix seconds, while the date tokens above give quoted text.
    QTest::newRow("day start and end") << "t BETWEEN :today_start: AND #today_end#"
                                       << QStringLiteral("t BETWEEN %1 AND %2")
                                              .arg(DateTimeToUnix(QDateTime(now.date(), QTime(0, 1))))
                                              .arg(DateTimeToUnix(QDateTime(now.date(), QTime(23, 59))));
    QTest::newRow("now") << "t < :today_now:" << QStringLiteral("t < %1").arg(DateTimeToUnix(now));
    QTest::newRow("unknown token stays") << ":pfirma:"
                                         << ":pfirma:";
}

// The moment is passed in, the same as in the data rows, so the result does not depend on when the
// test runs.
void TestSearch::timeConstants() {
    QFETCH(QString, text);
    QFETCH(QString, replaced);
    QCOMPARE(ReplaceConstants(*fDB, text, QDateTime(QDate(2013, 1, 1), QTime(12, 0, 0))), replaced);
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
