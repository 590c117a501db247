// The item list control and the tab contents against a real SQLite file: pooling and layout of a
// refresh, statements and the quick search, highlight, popup and double click, and what each
// tab's entry shows for its row.
#include "db/QamDatabases.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The clock handed to the tab contents and to DostosujDate instead of the real one. The expected
// texts are counted from this day: 2013-05-09 gives "(-1 dzień)" or "wczoraj", 2013-05-10 gives
// "dziś". Moving it means recomputing those data rows.
const QDateTime Now(QDate(2013, 5, 10), QTime(12, 0, 0));
// Differs from the red, grey and silver expected elsewhere, so a label found in this colour must
// have taken it from the host's SkinTextColor.
const QColor SkinText(0x12, 0x34, 0x56);

// The main window's side of the tab contents, recording what is asked of it.
class TFakeHost : public TTabHost {
public:
    QString UserID() const override { return fUser; }
    QString AktywnyProjektID() const override { return fProject; }
    const QStringList &StatusyA() const override { return fStatusyA; }
    const QStringList &StatusyB() const override { return fStatusyB; }
    std::optional<QColor> SkinSectionColor(const QString &section) const override {
        // A section that was not inserted yields nullopt rather than a default colour, which is
        // how a test plays a host with skins off: it leaves fSections empty.
        return fSections.contains(section) ? std::optional<QColor>(fSections.value(section)) : std::nullopt;
    }
    std::optional<QColor> SkinTextColor() const override { return fText; }
    // The same menu is offered whichever list asks. That notifications still end up without one,
    // as configuredLists and textEntries expect, is therefore decided by the tab contents and not
    // by this host.
    QMenu *ListPopupMenu(TTabList) const override { return fMenu; }
    // The calls are written down as "name:argument" in the order they come, so comparing fCalls
    // with a one-element list also proves that nothing else was called.
    void PracujClick(qint64 projectId) override { fCalls << QStringLiteral("Pracuj:%1").arg(projectId); }
    void WyslijWiadomosc2(const QString &id) override { fCalls << "WyslijWiadomosc2:" + id; }
    void DodajEdytujProjekt(const QString &id) override { fCalls << "DodajEdytujProjekt:" + id; }
    void DodajEdytujZadanie(const QString &id) override { fCalls << "DodajEdytujZadanie:" + id; }
    void DodajEdytujKalendarz2(const QString &id) override { fCalls << "DodajEdytujKalendarz2:" + id; }
    void DodajEdytujNotatke(const QString &id) override { fCalls << "DodajEdytujNotatke:" + id; }
    void PowiadomienieClick(const QString &id) override { fCalls << "PowiadomienieClick:" + id; }

    // User 7 and project 3 are the values the inserted rows are matched against: reminders with
    // idu 7 and tasks with id_projekt 3 belong in the lists, those with idu 8 or id_projekt 4 do
    // not.
    QString fUser = QStringLiteral("7");
    QString fProject = QStringLiteral("3");
    // Two parallel lists: the presence code of the contact whose id is at index i of fStatusyA is
    // at index i of fStatusyB. Both must grow together.
    QStringList fStatusyA, fStatusyB;
    QHash<QString, QColor> fSections;
    std::optional<QColor> fText;
    // Not owned. The tests point it at a menu on their own stack, and init() clears it by
    // assigning a new host before the next test runs.
    QMenu *fMenu = nullptr;
    QStringList fCalls;
};

void SendEnter(QWidget *widget) {
    // The event is sent straight to the widget, so its handler has run on return and the real
    // pointer does not move. Enter events do not travel up to the parent, so a test that wants
    // both a label and its panel entered has to send two.
    QEnterEvent event(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
    QCoreApplication::sendEvent(widget, &event);
}

void SendLeave(QWidget *widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

void SendContextMenu(QWidget *widget, const QPoint &pos) {
    // Unlike an enter event, a context menu event that a widget ignores is passed on to its
    // parent, so one sent to a label can be answered by the row's panel.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
}

// Ids of the rows a list shows, in display order.
QStringList VisibleIds(const TQamListItems &list) {
    QStringList ids;
    // VisItems() counts rows of the result, not entries on screen, so in a long list this asks for
    // rows that were never scrolled to. Item() has to supply an entry for them too, since its
    // result is used without a check.
    for (int i = 0; i < list.VisItems(); ++i)
        ids << list.Item(i)->fID;
    return ids;
}

QList<int> LoweredRows(const TQamListItems &list) {
    QList<int> rows;
    // Runs over the whole pool by Count(), not just over the rows of the result, so that a hidden
    // entry left lowered would show up as well.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Item(i)->Panel()->IsLowered())
            rows << i;
    return rows;
}

// Where a list's entries and every control on them are, in the list's area.
QList<QRect> EntryGeometry(const TQamListItems &list) {
    QList<QRect> geometry;
    for (int i = 0; i < list.VisItems(); ++i) {
        TQamItemPanel *panel = list.Item(i)->Panel();
        geometry << QRect(panel->mapTo(list.Area(), QPoint(0, 0)), panel->size());
        // A hidden child adds an empty rectangle instead of being skipped, which keeps the results
        // of two lists comparable index by index. isHidden() reports an explicit hide only;
        // isVisible() would be false for every control of a list on a tab page behind another,
        // which hiddenTabEntriesFit compares.
        for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            geometry << (child->isHidden() ? QRect() : child->geometry());
    }
    return geometry;
}

// Empty when the panels on screen are exactly those of the rows in the viewport, each showing its
// own row ("wiersz <id>") at its place below the rows before it; else what differs. ids: the rows
// in order; heights: of the rows not 40 high.
QString CheckOnScreen(const TQamListItems &list, const QStringList &ids, const QHash<QString, int> &heights = {}) {
    const int top = list.Scroll()->verticalScrollBar()->value();
    const int bottom = top + list.Scroll()->viewport()->height();
    QStringList expected;
    // Rows start 5 below the top of the area with a gap of 5 after each, so with the usual height
    // of 40 the tops are 5, 50, 95 and so on, 45 apart.
    int position = 5;
    for (const QString &id : ids) {
        const int height = heights.value(id, 40);
        // A row counts as in view when at least one pixel of it is. Row 1 covers 5 to 44: scrolled
        // to 44 it is still expected, scrolled to 45 the sum 5 + 40 is no longer greater and it is
        // not.
        if (position < bottom && position + height > top)
            expected << QString("%1@%2").arg(id).arg(position);
        position += height + 5;
    }
    QMap<int, QString> shown; // by top
    for (TQamItemPanel *panel : list.Area()->findChildren<TQamItemPanel *>()) {
        // Skips panels kept in the pool or parked out of sight. It needs the page itself to be on
        // screen, as isVisible() is false below a hidden ancestor.
        if (!panel->isVisible())
            continue;
        // Goes from a control on the panel back to its item, the same lookup the list offers its
        // host, so a panel handed to another row must be registered under that row by now.
        const TQamListItem *item = list.FindItem(panel->findChild<QLabel *>());
        const int y = panel->mapTo(list.Area(), QPoint(0, 0)).y();
        // Compares the text with the id, which catches an entry that was given a new row's id but
        // still shows the previous row's contents.
        if (!item || item->FindAs<QLabel>("nazwa")->text() != "wiersz " + item->fID)
            return QString("the panel at %1 shows another row").arg(y);
        shown.insert(y, QString("%1@%2").arg(item->fID).arg(y));
    }
    // Child order is the order of creation and says nothing about position once panels are reused.
    // The map sorts by top, so its values come out from top to bottom like the expected list.
    const QStringList actual = shown.values();
    // Returning the difference as text lets a caller compare with QString() and see both lists of
    // "id@top" in the failure message.
    return actual == expected ? QString()
                              : "shown " + actual.join(' ') + ", expected " + expected.join(' ');
}

QStringList Ids(int first, int last) {
    // Both ends are included: Ids(1, 3) gives "1", "2", "3", and an empty list results when last
    // is below first.
    QStringList ids;
    for (int id = first; id <= last; ++id)
        ids << QString::number(id);
    return ids;
}

QColor TextColor(QWidget *widget) {
    // Reads the palette, so it sees a colour set there but not one written into rich text. The
    // project status carries its colour in FONT markup and is therefore compared as text instead.
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// Qt Test calls the private slots in turn, with init() and cleanup() around each function and
// around each row of its _data function, so no test sees rows, widgets or recorded calls of
// another. The tests down to deletingRowsWhileScrolled use the plain table "t" through MakeList;
// those after it let TTabContents configure the list against the zv_ tables.
class tst_lists : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refreshReusesThePool();
    void emptyResultAndFailures();
    void statement_data();
    void statement();
    void quickSearch_data();
    void quickSearch();
    void laterRowTakesTheWidthAbove();
    void scrollingShowsTheRowsInView();
    void highlightFollowsThePointer();
    void popupActsOnItsRow();
    void doubleClickReportsTheRow();
    void entriesFollowTheScroll();
    void scrolledInRowsShowTheRefresh();
    void rowsNeverShown();
    void highlightStaysWithItsRow();
    void deletingRowsWhileScrolled();

    void configuredLists_data();
    void configuredLists();
    void contactEntry_data();
    void contactEntry();
    void projectEntry_data();
    void projectEntry();
    void taskEntry_data();
    void taskEntry();
    void textEntries_data();
    void textEntries();
    void dostosujDate_data();
    void dostosujDate();
    void hiddenTabEntriesFit_data();
    void hiddenTabEntriesFit();
    void longNameStopsBeforeButton_data();
    void longNameStopsBeforeButton();

private:
    void Exec(const QString &sql) { fDB->ExecSQL(sql); }
    // Inserts one row; a null value writes NULL.
    void Insert(const QString &table, const QVariantMap &values);
    // Called by the tests that need it and not by init(), because the tests of the bare list get
    // along with table "t".
    void CreateTabTables();
    // A list of the generic table "t" whose entries show pnazwa and take their height from h.
    std::unique_ptr<TQamListItems> MakeList(QWidget *page);
    // One entry of a tab list built from the first row of its table.
    TQamListItem *FirstEntry(TTabList which, TQamListItems &list, TTabContents &contents);

    // Holds the database file, so it has to outlive fDB; cleanup() resets the members from the
    // last one back to this one.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<TQamDatabase> fDB;
    std::unique_ptr<QWidget> fWindow;
    // Owned by fWindow as its child widget. The pointer is good from init() to cleanup() and is
    // set anew for the next test.
    QWidget *fPage = nullptr;
    TFakeHost fHost;
};

// Points the configuration, data and temporary directories at a scratch directory, so that what
// the code under test stores there does not touch the user's own files. The directory is static
// because the variables refer to it until the process ends.
void tst_lists::initTestCase() {
    static QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
}

void tst_lists::init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    fDB =
        std::make_unique<TQamDatabase>("sqlite", QString(), QString(), QString(), fDir->filePath("test.db"));
    // A new file per test makes the automatic ids start at 1 again, and the tests count on it: the
    // n-th row inserted has id n.
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, pnazwa VARCHAR(250), popis TEXT, h INT)");
    fWindow = std::make_unique<QWidget>();
    // The height matters to the tests. At 45 per ordinary row about eleven fit, so the lists of
    // ten rows or fewer are wholly in view while those of 200 to 1000 rows must scroll.
    fWindow->resize(400, 500);
    auto *layout = new QVBoxLayout(fWindow.get());
    layout->setContentsMargins(0, 0, 0, 0);
    fPage = new QWidget(fWindow.get());
    layout->addWidget(fPage);
    fWindow->show();
    // Panels report isVisible() and their final sizes only once the window is shown and laid out,
    // so tests must not start before that.
    QVERIFY(QTest::qWaitForWindowExposed(fWindow.get()));
    QCursor::setPos(fWindow->frameGeometry().bottomRight() + QPoint(100, 100)); // the pointer is ours
    // A fresh host drops the recorded calls, colours and presence codes of the previous test along
    // with its menu pointer.
    fHost = TFakeHost();
}

void tst_lists::cleanup() {
    // The widgets go first, then the connection, then the directory with the file it had open. The
    // lists are locals of the test functions and are gone by now, so none is left using the page
    // or the database.
    fWindow.reset();
    fDB.reset();
    fDir.reset();
}

void tst_lists::Insert(const QString &table, const QVariantMap &values) {
    QStringList columns, literals;
    // A QVariantMap runs in key order, not in the order written at the call. Names and literals
    // are gathered in the same pass, so they stay matched.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns << it.key();
        // Numbers are quoted too. SQLite converts '40' to an integer when it stores it in an INT
        // column but keeps 'abc' there as text, which the row "progress not a number" of
        // projectEntry_data depends on.
        literals << (it.value().isNull() ? QStringLiteral("NULL")
                                         : "'" + fDB->AddSlashes(it.value().toString()) + "'");
    }
    Exec("INSERT INTO " + table + " (" + columns.join(",") + ") VALUES (" + literals.join(",") + ")");
}

std::unique_ptr<TQamListItems> tst_lists::MakeList(QWidget *page) {
    // The list borrows the page and the connection, so the caller must let go of it before
    // cleanup() runs. A local variable in the test does that.
    auto list = std::make_unique<TQamListItems>(page, fDB.get());
    list->fQuery = "SELECT * FROM t";
    list->fOrderBy = "id";
    // Runs whenever an entry is given a row, whether the entry is new or reused. It must therefore
    // set everything that depends on the row and create controls only the first time.
    list->onAdd = [](TQamListItem *item, TQamTable *table) {
        item->fID = table->GetFieldByName("id");
        auto *label = item->FindAs<QLabel>("nazwa");
        // Missing only on an entry filled for the first time. Without this check each reuse would
        // add another label, and refreshReusesThePool would find the number of widgets grown.
        if (!label) {
            label = new QLabel(item->Panel());
            item->Add(label, "Nazwa");
            // Ties both edges of the label to the panel, so it widens with the row;
            // laterRowTakesTheWidthAbove measures that.
            item->Panel()->Anchor(label, TQamAnchor::LeftRight);
            label->show();
        }
        label->setText(table->GetFieldByName("pnazwa"));
        // Rows inserted without h give 0 here and fall back to 40, the height CheckOnScreen
        // assumes for rows it is not told about.
        const int height = table->GetFieldByName("h").toInt();
        item->Panel()->resize(item->Panel()->width(), height > 0 ? height : 40);
    };
    return list;
}

void tst_lists::refreshReusesThePool() {
    // The heights 21 to 30 add up to 255, and with eleven gaps of 5 the rows take 310, less than
    // the window's 500. All ten are in view, which is why the pool holds exactly ten entries.
    for (int i = 1; i <= 10; ++i)
        Insert("t", {{"pnazwa", QString("wiersz %1").arg(i)}, {"h", 20 + i}});
    auto list = MakeList(fPage);
    list->Refresh();
    QCOMPARE(list->Count(), 10);
    QCOMPARE(list->VisItems(), 10);
    QVERIFY(!list->NotFoundLabel()->isVisible());

    Exec("DELETE FROM t WHERE id>3");
    // Changes both text and height of the three rows left, so an entry that was reused but not
    // filled again would fail on either.
    Exec("UPDATE t SET pnazwa='nowy ' || id, h=30+id");
    const qsizetype widgets = QApplication::allWidgets().size();
    list->Refresh();
    QCOMPARE(QApplication::allWidgets().size(), widgets); // nothing created for rows already pooled
    QCOMPARE(list->Count(), 10);
    QCOMPARE(list->VisItems(), 3);
    QCOMPARE(VisibleIds(*list), QStringList({"1", "2", "3"}));
    int top = 5;
    for (int i = 0; i < 3; ++i) {
        TQamItemPanel *panel = list->Item(i)->Panel();
        QVERIFY(panel->isVisible());
        // With heights 31, 32 and 33 the tops come to 5, 41 and 78, and the loop leaves top at
        // 116, the least height the area must have below.
        QCOMPARE(panel->mapTo(list->Area(), QPoint(0, 0)).y(), top);
        QCOMPARE(panel->height(), 31 + i);
        // The label was added as "Nazwa" and MakeList looks it up as "nazwa", so lookup by name
        // must ignore case.
        QCOMPARE(list->Item(i)->FindAs<QLabel>("NAZWA")->text(), QString("nowy %1").arg(i + 1));
        top += panel->height() + 5;
    }
    for (int i = 3; i < 10; ++i) {
        QVERIFY(list->Item(i)->Panel()->isHidden());
        QCOMPARE(list->Item(i)->fID, QString::number(i + 1)); // hidden items keep their last row
    }
    // The lookup by id reaches hidden entries as well: row 9 was deleted, yet its entry still
    // answers for it. A result that is not null does not mean the row is still in the list.
    QCOMPARE(list->FindItemByID(9), list->Item(8));
    QCOMPARE(list->FindItemByID("11"), nullptr);
    QVERIFY(list->Area()->height() >= top);
}

void tst_lists::emptyResultAndFailures() {
    Insert("t", {{"pnazwa", "a"}});
    Insert("t", {{"pnazwa", "b"}});
    auto list = MakeList(fPage);
    list->NotFoundLabel()->setText("Brak wpisów");

    list->fQamDB = nullptr; // logged out: nothing happens at all
    list->Refresh();
    QCOMPARE(list->Count(), 0);
    list->fQamDB = fDB.get();

    list->Refresh();
    QCOMPARE(list->VisItems(), 2);
    // A valid statement that matches nothing: the entries are hidden but stay in the pool, and the
    // label for an empty list takes their place. This differs from the failing statement further
    // down, which throws.
    list->fWhere = "1=0";
    list->Refresh();
    QCOMPARE(list->VisItems(), 0);
    QCOMPARE(list->Count(), 2);
    QVERIFY(list->Item(0)->Panel()->isHidden());
    QVERIFY(list->NotFoundLabel()->isVisible());
    QCOMPARE(list->NotFoundLabel()->text(), QString("Brak wpisów"));

    list->fQuery = "SELECT * FROM brak_tabeli";
    QVERIFY_THROWS_EXCEPTION(EQamError, list->Refresh());
    QVERIFY(list->Scroll()->updatesEnabled()); // drawing resumes after the error

    // Unlike a refresh without rows, which left Count() at 2, this gives up the pool itself.
    list->Clear();
    QCOMPARE(list->Count(), 0);
    QVERIFY(list->NotFoundLabel()->isVisible());
}

void tst_lists::statement_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("ids");

    const QString all = "SELECT * FROM t";
    // In SQLite a double-quoted word that names no column is read as a text literal. Of the rows
    // ala, bal, kot, las and dom the condition matches ids 1, 2 and 4.
    const QString search = "(pnazwa LIKE \"%a%\")";
    QTest::newRow("no condition") << all << ""
                                  << ""
                                  << "" << all << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("search only") << all << "" << search << "id DESC"
                                 << all + " WHERE " + search + " ORDER BY id DESC"
                                 << QStringList{"4", "2", "1"};
    // The search comes before the standing condition and the two are joined by AND: ids 1, 2 and 4
    // contain an "a", and id<4 leaves 1 and 2.
    QTest::newRow("standing and search") << all << "(id<4)" << search << ""
                                         << all + " WHERE " + search + " AND (id<4)" << QStringList{"1", "2"};
    // The blank after the condition is kept, hence two blanks before ORDER BY in the expected
    // text. Sorted downwards by name the rows are las, kot, dom, bal, ala, which are ids 4, 3, 5,
    // 2, 1.
    QTest::newRow("standing (1=1) and order") << all << "(1=1) "
                                              << ""
                                              << "pnazwa DESC" << all + " WHERE (1=1)  ORDER BY pnazwa DESC"
                                              << QStringList{"4", "3", "5", "2", "1"};
    // A query that already has a WHERE must be extended with AND instead of a second WHERE. Ids 2,
    // 4 and 5 would be candidates by id>1 and id<5 together with 3; the search for "a" leaves 2
    // and 4.
    QTest::newRow("base with WHERE") << all + " WHERE id>1"
                                     << "(id<5)" << search << ""
                                     << all + " WHERE id>1 AND " + search + " AND (id<5)"
                                     << QStringList{"2", "4"};
}

void tst_lists::statement() {
    QFETCH(QString, query);
    QFETCH(QString, where);
    QFETCH(QString, search);
    QFETCH(QString, orderBy);
    QFETCH(QString, statement);
    QFETCH(QStringList, ids);
    for (const char *name : {"ala", "bal", "kot", "las", "dom"})
        Insert("t", {{"pnazwa", name}});

    // The text is checked on its own first, then the same parts are run through a list, so a
    // statement that reads as expected but selects other rows is still noticed.
    QCOMPARE(TQamListItems::BuildStatement(query, where, search, orderBy), statement);
    auto list = MakeList(fPage);
    list->fQuery = query;
    list->fWhere = where;
    list->fOrderBy = orderBy;
    // The search condition belongs to this one refresh, while fWhere stays with the list for later
    // ones.
    list->Refresh(search);
    QCOMPARE(VisibleIds(*list), ids);
}

void tst_lists::quickSearch_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ids");

    // Row 5 has "ala" in popis and not in its name, so this also shows that the columns named in
    // fSearchBy are joined by OR.
    QTest::newRow("letters, any case") << "ala" << QStringList{"1", "5"};
    QTest::newRow("a double quote") << "\"" << QStringList{"2"};
    QTest::newRow("a quoted word") << "\"x\"" << QStringList{"2"};
    // If the typed quote closed the literal, the rest would become a condition that is true for
    // each row and the whole table would show. Taken as plain text it is found nowhere.
    QTest::newRow("a quote cannot end the literal") << "x\" OR \"1\"=\"1" << QStringList{};
    QTest::newRow("blanks around are dropped") << "  bob  " << QStringList{"3"};
    // The pattern "%%" matches text of any length but not NULL. Rows 1 to 3 pass by pnazwa
    // although popis is NULL, row 5 passes by either column, and row 4 has NULL in both.
    QTest::newRow("empty text") << "" << QStringList{"1", "2", "3", "5"}; // not all searched columns null
}

void tst_lists::quickSearch() {
    QFETCH(QString, typed);
    QFETCH(QStringList, ids);
    Insert("t", {{"pnazwa", "Ala ma kota"}});
    Insert("t", {{"pnazwa", "Cytat \"x\" w nazwie"}});
    Insert("t", {{"pnazwa", "Bob"}});
    Insert("t", {{"pnazwa", QVariant()}});
    Insert("t", {{"pnazwa", "Ewa"}, {"popis", "ala w opisie"}});
    auto list = MakeList(fPage);
    list->fSearchBy = "pnazwa,popis";
    list->Refresh();

    // The key that opened the bar is the start of the search text: it arrives as a capital, and
    // the cursor stands behind it so that further typing goes on from there.
    list->OpenQuickSearch(QChar('k'));
    QLineEdit *edit = list->PanelSearchEdit();
    QVERIFY(list->IsQuickSearchVisible());
    QCOMPARE(edit->text(), QString("K"));
    QCOMPARE(edit->cursorPosition(), 1);
    edit->clear();
    // With nothing to type there would be no key at all, so a Backspace in the empty box stands in
    // to have the search run with empty text.
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, typed);
    QCOMPARE(VisibleIds(*list), ids);

    QTest::keyClick(edit, Qt::Key_Escape); // swallowed by the box, the host closes the bar
    QVERIFY(list->IsQuickSearchVisible());
    // The box keeps the text as typed, blanks included; they are dropped only when the condition
    // is built.
    QCOMPARE(edit->text(), typed);
    // Closing reports whether the bar was open and shows the full list again. That brings back row
    // 4, which no search could match. The second call below finds the bar closed and returns
    // false.
    QVERIFY(list->CloseQuickSearch());
    QVERIFY(!list->IsQuickSearchVisible());
    QCOMPARE(list->VisItems(), 5);
    QVERIFY(!list->CloseQuickSearch());
}

void tst_lists::laterRowTakesTheWidthAbove() {
    Insert("t", {{"pnazwa", "pierwszy"}});
    auto list = MakeList(fPage);
    // A copy of the filler, because onAdd itself is about to be replaced by a function that calls
    // it.
    const TQamListItems::TOnAdd fill = list->onAdd;
    int createdWidth = -1;
    list->onAdd = [&](TQamListItem *item, TQamTable *table) {
        // Taken before the filler runs and only at the first call, so it is the width the list
        // itself gave to the first panel: that of the area less 5 on either side.
        if (createdWidth < 0)
            createdWidth = item->Panel()->width();
        fill(item, table);
        if (item->fID == "1")
            item->Panel()->resize(200, item->Panel()->height());
    };
    list->Refresh();
    QCOMPARE(createdWidth, list->Area()->width() - 10);
    QVERIFY(createdWidth != 200);

    Insert("t", {{"pnazwa", "drugi"}});
    list->Refresh();
    // The second entry is made by the second refresh and starts with the width of the row above,
    // here the 200 set by hand, and not with the area's width less 10.
    QCOMPARE(list->Item(1)->Panel()->width(), 200);

    // Widening the list stretches every row and its stretching children by the same amount.
    QLabel *label = list->Item(1)->FindAs<QLabel>("nazwa");
    const int viewport = list->Scroll()->viewport()->width();
    const int labelWidth = label->width();
    fWindow->resize(fWindow->width() + 150, fWindow->height());
    // A resized window reaches the list through the event loop, so the test waits for the viewport
    // to change before it works out the difference.
    QTRY_VERIFY(list->Scroll()->viewport()->width() > viewport);
    const int delta = list->Scroll()->viewport()->width() - viewport;
    // Rows grow by the difference and are not set to the full width: if the viewport gains 150, a
    // row of 200 becomes 350 and keeps its distance from the right edge.
    QCOMPARE(list->Item(0)->Panel()->width(), 200 + delta);
    QCOMPARE(list->Item(1)->Panel()->width(), 200 + delta);
    QCOMPARE(label->width(), labelWidth + delta);
    QCOMPARE(list->Area()->width(), list->Scroll()->viewport()->width());
}

void tst_lists::scrollingShowsTheRowsInView() {
    // The recursive query counts from 1 to 200 and inserts the rows in that order, so the id and
    // the number in the name agree.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
         "INSERT INTO t (pnazwa, h) SELECT 'wiersz ' || i, 40 FROM n");
    auto list = MakeList(fPage);
    list->Refresh();
    QCOMPARE(list->VisItems(), 200);
    TQamItemPanel *first = list->Item(0)->Panel();
    TQamItemPanel *last = list->Item(199)->Panel();
    QVERIFY(first->isVisible());
    // isHidden() reports only a hide of the panel itself. Not hidden and yet not visible means
    // that something above the panel keeps it off the screen.
    QVERIFY(!last->isHidden()); // a shown row of the list, only not on screen yet
    QVERIFY(!last->isVisible());

    QScrollBar *bar = list->Scroll()->verticalScrollBar();
    // The range must cover rows that were never on screen: 200 rows of 45 and the first gap make
    // 9005, less the height of the viewport.
    QCOMPARE(bar->maximum(), 200 * 45 + 5 - list->Scroll()->viewport()->height());
    bar->setValue(bar->maximum());
    QVERIFY(last->isVisible());
    QVERIFY(!first->isVisible());

    // The host's wheel handling: one line per step, only with the pointer inside the list.
    const QPoint inside = list->Scroll()->mapToGlobal(QPoint(20, 20));
    // The second argument is the direction: false moves up by one single step, true moves down.
    // The result says whether the point was inside the list, so the host knows if the wheel turn
    // was used.
    QVERIFY(list->WheelStep(inside, false));
    QCOMPARE(bar->value(), bar->maximum() - bar->singleStep());
    QVERIFY(list->WheelStep(inside, true));
    QCOMPARE(bar->value(), bar->maximum());
    // Five pixels left of the list is outside: the step is refused and the bar stays where it was.
    QVERIFY(!list->WheelStep(list->Scroll()->mapToGlobal(QPoint(-5, 20)), false));
    QCOMPARE(bar->value(), bar->maximum());

    list->Refresh(); // back to the top
    QCOMPARE(bar->value(), 0);
    QVERIFY(first->isVisible());
    QVERIFY(!last->isVisible());
}

void tst_lists::highlightFollowsThePointer() {
    for (int i = 1; i <= 3; ++i)
        Insert("t", {{"pnazwa", QString::number(i)}});
    auto list = MakeList(fPage);
    list->Refresh();
    // The timer is found by its object name. It runs between leaving a row and dropping the
    // highlight, and the tests read its state to tell a pending drop from a cancelled one.
    auto *timer = list->findChild<QTimer *>("fTimer");
    QVERIFY(timer);

    SendEnter(list->Item(0)->Panel());
    QCOMPARE(LoweredRows(*list), QList<int>{0});
    // Quickly on to the next row (the pointer over a child counts as over the row).
    SendLeave(list->Item(0)->Panel());
    SendEnter(list->Item(1)->FindAs<QLabel>("nazwa"));
    SendEnter(list->Item(1)->Panel());
    // Entering the next row moves the highlight at once and stops the timer that leaving the first
    // row had started. Were it still running, it would clear the new highlight a moment later.
    QCOMPARE(LoweredRows(*list), QList<int>{1});
    QVERIFY(!timer->isActive());
    QCOMPARE(list->FindItem(), list->Item(1));

    SendLeave(list->Item(1)->Panel()); // off the list: gone after a moment
    QVERIFY(timer->isActive());
    // The highlight must outlast the leave event for the timer's interval, so this polls until it
    // is gone instead of checking at once.
    QTRY_COMPARE(LoweredRows(*list), QList<int>{});
    QCOMPARE(list->FindItem(), nullptr);

    // A row that a refresh hides is no longer the one under the pointer.
    SendEnter(list->Item(2)->Panel());
    // Row 3, which has the highlight, falls out of the result. FindItem() is what a menu action
    // asks for its row, so it must not return an entry that is no longer shown.
    list->fWhere = "id<3";
    list->Refresh();
    QCOMPARE(list->FindItem(), nullptr);
}

void tst_lists::popupActsOnItsRow() {
    for (int i = 1; i <= 3; ++i)
        Insert("t", {{"pnazwa", QString::number(i)}});
    QMenu menu;
    QAction *remove = menu.addAction("Usuń");
    auto list = MakeList(fPage);
    QString actedOn;
    connect(remove, &QAction::triggered, &menu, [&] {
        // Asks for the row when the action is triggered and not when the menu opens. The list must
        // still know the row although the pointer has moved into the menu.
        TQamListItem *item = list->FindItem();
        actedOn = item ? item->fID : QString("none");
    });
    const TQamListItems::TOnAdd fill = list->onAdd;
    list->onAdd = [&](TQamListItem *item, TQamTable *table) {
        fill(item, table);
        // Each entry gets the menu for clicks on its row; the list gets the same menu separately
        // below, for clicks on empty space.
        item->SetPopupMenu(&menu);
    };
    list->SetPopupMenu(&menu);
    list->Refresh();
    auto *timer = list->findChild<QTimer *>("fTimer");

    // Right click on a child of the second row, then into the menu: the row stays the one acted on.
    SendEnter(list->Item(1)->Panel());
    // The menu has to open without waiting for a choice. With a blocking exec() this call would
    // not return and the lines below would not run while the menu is open.
    SendContextMenu(list->Item(1)->FindAs<QLabel>("nazwa"), QPoint(2, 2));
    QVERIFY(menu.isVisible());
    QVERIFY(list->IsSelectLocked());
    SendLeave(list->Item(1)->Panel());
    // Opening the menu locked the selection, so leaving the row does not start the timer and row 2
    // stays the one FindItem() returns.
    QVERIFY(!timer->isActive());
    remove->trigger();
    QCOMPARE(actedOn, QString("2"));
    menu.close();

    // Entering a row again unlocks; a right click on empty space acts on no row.
    SendEnter(list->Item(0)->Panel());
    QVERIFY(!list->IsSelectLocked());
    SendLeave(list->Item(0)->Panel());
    // Lets the highlight run out first. Otherwise FindItem() would still return row 1 when the
    // menu is opened over empty space.
    QTRY_COMPARE(LoweredRows(*list), QList<int>{});
    // Three rows end at 140, far above the bottom of the area, so this point has no row under it.
    SendContextMenu(list->Area(), QPoint(5, list->Area()->height() - 5));
    QVERIFY(menu.isVisible());
    remove->trigger();
    QCOMPARE(actedOn, QString("none"));
    menu.close();
}

void tst_lists::doubleClickReportsTheRow() {
    for (int i = 1; i <= 3; ++i)
        Insert("t", {{"pnazwa", QString::number(i)}});
    auto list = MakeList(fPage);
    QStringList calls;
    list->onDblClick = [&](TQamListItem *item) { calls << "item:" + item->fID; };
    list->onDblClick2 = [&](const QString &id) { calls << "id:" + id; };
    list->Refresh();

    // Once on the panel itself and once on its label: a label passes the double click on to its
    // parent, so both must report the row. For each click the callback with the item runs before
    // the one with the id.
    QTest::mouseDClick(list->Item(1)->Panel(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseDClick(list->Item(2)->FindAs<QLabel>("nazwa"), Qt::LeftButton);
    QCOMPARE(calls, QStringList({"item:2", "id:2", "item:3", "id:3"}));
}

void tst_lists::entriesFollowTheScroll() {
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
         "INSERT INTO t (pnazwa) SELECT 'wiersz ' || i FROM n");
    auto list = MakeList(fPage);
    list->Refresh();
    QCOMPARE(list->VisItems(), 1000);
    QScrollBar *bar = list->Scroll()->verticalScrollBar();
    // 1000 rows of 45 and the first gap make 45005. The range must be right from the start,
    // although only the first few rows have an entry.
    QCOMPARE(bar->maximum(), 1000 * 45 + 5 - list->Scroll()->viewport()->height());
    const QStringList ids = Ids(1, 1000);
    QCOMPARE(CheckOnScreen(*list, ids), QString());

    // Down page by page, then back by single lines and jumps: always the rows in view.
    while (bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(CheckOnScreen(*list, ids), QString());
    }
    // Picked for the edges. At 22517 row 501, which starts at 22505, is cut by the upper edge; at
    // 22500 row 500 has just left, as it ends there, and the view begins in the gap. 0 to 40000 is
    // a jump with no row in common.
    for (int value : {bar->maximum() - 7, 22517, 22500, 3, 0, 40000}) {
        bar->setValue(value);
        QCOMPARE(CheckOnScreen(*list, ids), QString());
    }
    // A view holds about a dozen rows, so a pool below 100 after passing through 1000 rows shows
    // that entries scrolled out are given to the rows scrolled in.
    QVERIFY2(list->Count() < 100, qPrintable(QString::number(list->Count()))); // entries are reused
}

void tst_lists::scrolledInRowsShowTheRefresh() {
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
         "INSERT INTO t (pnazwa) SELECT 'wiersz ' || i FROM n");
    auto list = MakeList(fPage);
    list->Refresh();
    QStringList tags;
    // The function is applied to the entries that exist now and is kept for those filled later by
    // scrolling, until the next refresh. Right after the call it has seen only some of the 300
    // rows.
    list->ApplyToEntries([&](TQamListItem *item) {
        item->fTagField = "oznaczony";
        tags << item->fID;
    });
    QVERIFY(!tags.isEmpty() && tags.size() < 300);
    Exec("UPDATE t SET pnazwa='zmieniony'"); // until the next refresh the list shows the rows it read

    QScrollBar *bar = list->Scroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // CheckOnScreen expects "wiersz 300" and the like, although the table now says otherwise: rows
    // scrolled in are filled from what the refresh read and not queried again.
    QCOMPARE(CheckOnScreen(*list, Ids(1, 300)), QString());
    QVERIFY(tags.contains("300"));
    QCOMPARE(list->Item(299)->fTagField, QString("oznaczony"));
    // Row 151 was jumped over and never shown. Asking for its item makes the entry, and the kept
    // function is applied to it on that path too.
    QCOMPARE(list->Item(150)->fTagField, QString("oznaczony"));

    list->Refresh(); // the rows as they are now, and the entries made from now on are left as filled
    tags.clear();
    bar->setValue(bar->maximum());
    QCOMPARE(list->Item(299)->FindAs<QLabel>("nazwa")->text(), QString("zmieniony"));
    // Nothing was noted since the clear(), so the refresh has dropped the kept function. A caller
    // that wants it applied to the new contents must call ApplyToEntries again.
    QCOMPARE(tags, QStringList());
}

void tst_lists::rowsNeverShown() {
    // Rows 120 and 150 are 50 higher than the rest. The list cannot know this before their entries
    // are filled, so until then it counts them at 40 like the others.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
         "INSERT INTO t (pnazwa, h) SELECT 'wiersz ' || i, CASE WHEN i IN (120, 150) THEN 90 ELSE 40 END FROM n");
    const QHash<QString, int> heights{{"120", 90}, {"150", 90}};
    auto list = MakeList(fPage);
    list->Refresh();
    // The id can be checked without making an entry, as FindMadeItemByID still returns nothing for
    // the same row two lines down.
    QVERIFY(list->HasRowID("150"));
    QVERIFY(!list->HasRowID("201"));
    QCOMPARE(list->FindMadeItemByID("150"), nullptr);

    // Found below the view: made at its place, taller than the rows were taken to be.
    TQamListItem *item = list->FindItemByID(150);
    QVERIFY(item);
    QCOMPARE(item->fID, QString("150"));
    QCOMPARE(item->FindAs<QLabel>("nazwa")->text(), QString("wiersz 150"));
    QVERIFY(!item->Panel()->isHidden());
    QCOMPARE(list->FindMadeItemByID("150"), item);
    QScrollBar *bar = list->Scroll()->verticalScrollBar();
    // Filling row 150 revealed its real height, so the range grows by 90 - 40 = 50. Row 120 is
    // still counted at 40, which is why the check below names only row 150.
    QCOMPARE(bar->maximum(), 200 * 45 + 5 + 50 - list->Scroll()->viewport()->height());
    bar->setValue(149 * 45);
    QCOMPARE(CheckOnScreen(*list, Ids(1, 200), {{"150", 90}}), QString());
    // 149 rows of 45 lie above it and the first gap of 5, so its top is at 6710, just below the
    // upper edge of the view scrolled to 6705.
    QCOMPARE(item->Panel()->mapTo(list->Area(), QPoint(0, 0)).y(), 5 + 149 * 45);

    // Found above the view: the rows in view stay where they are on screen.
    bar->setValue(bar->maximum());
    QList<int> before;
    // Positions are taken relative to the viewport, that is, where the rows appear on screen.
    for (int row = 190; row < 200; ++row)
        before << list->Item(row)->Panel()->mapTo(list->Scroll()->viewport(), QPoint(0, 0)).y();
    // Row 120 lies above the view and turns out 50 higher, which pushes the rows below it down by
    // 50 in the area. The scroll position has to move by the same amount, or the rows on screen
    // would jump.
    QVERIFY(list->FindItemByID("120"));
    QList<int> after;
    for (int row = 190; row < 200; ++row)
        after << list->Item(row)->Panel()->mapTo(list->Scroll()->viewport(), QPoint(0, 0)).y();
    QCOMPARE(after, before);
    QCOMPARE(CheckOnScreen(*list, Ids(1, 200), heights), QString());

    // The search reaches rows that never showed; a row it leaves out is no longer one of the list.
    list->Refresh(TQamListItems::SearchCondition("pnazwa", "wiersz 19"));
    QCOMPARE(VisibleIds(*list), QStringList({"19", "190", "191", "192", "193", "194", "195", "196", "197",
                                             "198", "199"}));
    QCOMPARE(list->FindItemByID(199), list->Item(10));
    QVERIFY(!list->HasRowID("150"));
    // The lookup may still return a pooled entry that last showed this row, but then a hidden one.
    // HasRowID() is what tells whether the row belongs to the list.
    TQamListItem *left = list->FindItemByID(150);
    QVERIFY(!left || left->Panel()->isHidden());
}

void tst_lists::highlightStaysWithItsRow() {
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
         "INSERT INTO t (pnazwa) SELECT 'wiersz ' || i FROM n");
    auto list = MakeList(fPage);
    list->Refresh();
    SendEnter(list->Item(1)->Panel());
    list->LockSelect(); // as while a menu is open: the highlight outlives the pointer
    SendLeave(list->Item(1)->Panel());

    // Paging through the list passes the highlighted panel on to other rows, which show raised.
    const auto lowered = [&] {
        QStringList ids;
        // Looks at the panels and not at the rows, because asking for rows by index could make
        // entries and so disturb what is being observed.
        for (TQamItemPanel *panel : list->Area()->findChildren<TQamItemPanel *>())
            if (panel->IsLowered())
                ids << list->FindItem(panel->findChild<QLabel *>())->fID;
        return ids;
    };
    QScrollBar *bar = list->Scroll()->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // Row 2 is either in view and lowered or it has no lowered panel. If its panel kept the
        // look when passed on, the id of some other row would appear here.
        QVERIFY(lowered().isEmpty() || lowered() == QStringList{"2"});
    }
    QVERIFY(list->Count() < list->VisItems()); // the panels were passed on

    bar->setValue(0);
    // Entering another row ends the lock and takes the highlight from row 2, even though row 2 may
    // by now be shown by another panel than the one that was entered.
    SendEnter(list->Item(4)->Panel());
    QCOMPARE(lowered(), QStringList{"5"});
    QCOMPARE(list->FindItem(), list->Item(4));
}

void tst_lists::deletingRowsWhileScrolled() {
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
         "INSERT INTO t (pnazwa) SELECT 'wiersz ' || i FROM n");
    auto list = MakeList(fPage);
    list->Refresh();
    QScrollBar *bar = list->Scroll()->verticalScrollBar();
    // Puts row 151 at the top of the view, inside the range deleted next, so the refresh has to
    // cope with the rows in view being gone.
    bar->setValue(150 * 45);
    QVERIFY(list->FindMadeItemByID("160"));
    const int pool = list->Count();

    Exec("DELETE FROM t WHERE id BETWEEN 100 AND 250");
    list->Refresh();
    QCOMPARE(bar->value(), 0);
    // Ids 100 to 250 are 151 rows, which leaves 149 of 300: 1 to 99 followed directly by 251 to
    // 300.
    QCOMPARE(list->VisItems(), 149);
    // The pool does not shrink when the result does.
    QVERIFY(list->Count() >= pool);
    const QStringList ids = Ids(1, 99) + Ids(251, 300);
    QCOMPARE(VisibleIds(*list), ids);
    while (bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(CheckOnScreen(*list, ids), QString());
    }
    const TQamListItem *deleted = list->FindItemByID(160);
    QVERIFY(!deleted || deleted->Panel()->isHidden());
}

// ---- tab contents ----

void tst_lists::CreateTabTables() {
    // The statements set up by TTabContents run against these tables, so each column they name has
    // to exist here under the same name.
    Exec("CREATE TABLE zv_kontakty (id INTEGER PRIMARY KEY AUTOINCREMENT, pfirma VARCHAR(250), "
         "pimie VARCHAR(100), pnazwisko VARCHAR(100), ptelefon1 VARCHAR(50), pemail VARCHAR(250), idu INT)");
    Exec("CREATE TABLE zv_projekty (id INTEGER PRIMARY KEY AUTOINCREMENT, pnazwa VARCHAR(250), popis TEXT, "
         "pstatus INT, pdata_termin DATE, ppostep INT, ppriorytet INT, aktywny INT, id_zadania INT)");
    Exec(
        "CREATE TABLE zv_zadania (id INTEGER PRIMARY KEY AUTOINCREMENT, id_projekt INT, pnazwa VARCHAR(250), "
        "popis TEXT, pstatus INT, pdata_termin DATE, ppostep INT, id_projekt_rel INT)");
    Exec("CREATE TABLE zv_kalendarz (id INTEGER PRIMARY KEY AUTOINCREMENT, idu INT, pdata DATETIME, typ INT, "
         "pstan INT, pnazwa VARCHAR(250), popis TEXT)");
    Exec("CREATE TABLE zv_notatki (id INTEGER PRIMARY KEY AUTOINCREMENT, pnazwa VARCHAR(250), ptresc TEXT)");
    Exec("CREATE TABLE zv_powiadomienia (id INTEGER PRIMARY KEY AUTOINCREMENT, add_time INT, idu INT, "
         "pnazwa VARCHAR(250), popis VARCHAR(1000), ptyp INT, param1 INT, param2 INT)");
}

TQamListItem *tst_lists::FirstEntry(TTabList which, TQamListItems &list, TTabContents &contents) {
    // Configure must come before the refresh: the tests build their lists without a database, and
    // it is this call that supplies the connection and the query. The result is null when the tab
    // has no row, which the callers check first.
    contents.Configure(which, &list, fDB.get());
    list.Refresh();
    return list.VisItems() > 0 ? list.Item(0) : nullptr;
}

void tst_lists::configuredLists_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("opened");

    // Firm, surname and name are compared in that order. Contact 2 has an empty firm and so comes
    // before Alfa and Zeta, even though the entry shows Nowak for it.
    QTest::newRow("contacts by firm, surname, name")
        << int(TTabList::Kontakty) << QStringList{"2", "3", "1"} << "WyslijWiadomosc2:2";
    QTest::newRow("projects") << int(TTabList::Projekty) << QStringList{"1", "2"} << "DodajEdytujProjekt:1";
    // Tasks 1 and 3 belong to the host's project 3 and share a deadline, so the names decide: "Z
    // a" before "Z b". Task 2 belongs to project 4 and is left out.
    QTest::newRow("tasks of the active project")
        << int(TTabList::Zadania) << QStringList{"3", "1"} << "DodajEdytujZadanie:3";
    // Reminder 3 is another user's and reminder 4 is tomorrow's. The other two are ordered by
    // time, 09:00 before 15:00.
    QTest::newRow("the user's reminders of today")
        << int(TTabList::Kalendarz) << QStringList{"2", "1"} << "DodajEdytujKalendarz2:2";
    QTest::newRow("notes by name") << int(TTabList::Notatki) << QStringList{"2", "1"}
                                   << "DodajEdytujNotatke:2";
    QTest::newRow("notifications, newest first")
        << int(TTabList::Powiadomienia) << QStringList{"2", "3", "1"} << "PowiadomienieClick:2";
}

void tst_lists::configuredLists() {
    QFETCH(int, which);
    QFETCH(QStringList, ids);
    QFETCH(QString, opened);
    CreateTabTables();
    Insert("zv_kontakty", {{"pfirma", "Zeta"}, {"pnazwisko", "A"}, {"pimie", "A"}});
    Insert("zv_kontakty", {{"pfirma", ""}, {"pnazwisko", "Nowak"}, {"pimie", "Jan"}});
    Insert("zv_kontakty", {{"pfirma", "Alfa"}, {"pnazwisko", "B"}, {"pimie", "B"}});
    Insert("zv_projekty", {{"pnazwa", "P1"}, {"pstatus", 1}, {"pdata_termin", "2013-06-01"}});
    Insert("zv_projekty", {{"pnazwa", "P2"}, {"pstatus", 2}, {"pdata_termin", "2013-06-01"}});
    Insert("zv_zadania", {{"id_projekt", 3}, {"pnazwa", "Z b"}, {"pdata_termin", "2013-06-01"}});
    Insert("zv_zadania", {{"id_projekt", 4}, {"pnazwa", "Z a"}, {"pdata_termin", "2013-06-01"}});
    Insert("zv_zadania", {{"id_projekt", 3}, {"pnazwa", "Z a"}, {"pdata_termin", "2013-06-01"}});
    Insert("zv_kalendarz", {{"idu", 7}, {"pdata", "2013-05-10 15:00:00"}, {"pnazwa", "później"}});
    Insert("zv_kalendarz", {{"idu", 7}, {"pdata", "2013-05-10 09:00:00"}, {"pnazwa", "rano"}});
    Insert("zv_kalendarz", {{"idu", 8}, {"pdata", "2013-05-10 10:00:00"}, {"pnazwa", "nie moje"}});
    Insert("zv_kalendarz", {{"idu", 7}, {"pdata", "2013-05-11 09:00:00"}, {"pnazwa", "jutro"}});
    Insert("zv_notatki", {{"pnazwa", "b"}, {"ptresc", "x"}});
    Insert("zv_notatki", {{"pnazwa", "a"}, {"ptresc", "y"}});
    Insert("zv_powiadomienia", {{"add_time", 100}, {"pnazwa", "n1"}});
    Insert("zv_powiadomienia", {{"add_time", 300}, {"pnazwa", "n2"}});
    Insert("zv_powiadomienia", {{"add_time", 200}, {"pnazwa", "n3"}});

    QMenu menu;
    fHost.fMenu = &menu;
    // The clock is passed as a function, which lets the contents ask for the time whenever they
    // need it and the test answer with a fixed one.
    TTabContents contents(fHost, [] { return Now; });
    TQamListItems list(fPage, nullptr);
    contents.Configure(TTabList(which), &list, fDB.get());
    list.Refresh();
    QCOMPARE(VisibleIds(list), ids);
    QCOMPARE(list.PopupMenu(), TTabList(which) == TTabList::Powiadomienia ? nullptr : &menu);
    // The text for an empty list is set by Configure and not when the list turns out empty, so it
    // can be checked here although tasks are showing.
    if (TTabList(which) == TTabList::Zadania)
        QCOMPARE(list.NotFoundLabel()->text(), QString("Wybierz projekt, na którym chcesz pracować!"));

    // The entry builders of the tabs must follow the same rule as the filler in MakeList: a second
    // refresh fills existing controls and creates none.
    const qsizetype widgets = QApplication::allWidgets().size();
    list.Refresh();
    QCOMPARE(QApplication::allWidgets().size(), widgets);

    QTest::mouseDClick(list.Item(0)->Panel(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(fHost.fCalls, QStringList{opened});
}

void tst_lists::contactEntry_data() {
    QTest::addColumn<QString>("pfirma");
    QTest::addColumn<QString>("ptelefon1");
    QTest::addColumn<QString>("pemail");
    QTest::addColumn<QString>("presence"); // empty: no code was ever recorded
    QTest::addColumn<QColor>("edit");      // invalid: skins off
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("statusColor");
    QTest::addColumn<bool>("darkPicture");

    const QColor grey(128, 128, 128);
    // The firm is shown without its blanks, a missing phone number becomes "---", and a contact
    // absent from the host's presence lists gets "--" in grey.
    QTest::newRow("firm with blanks, never seen") << "  Kervalo  "
                                                  << ""
                                                  << "biuro@kervalo.pl"
                                                  << "" << QColor() << "Kervalo"
                                                  << "---"
                                                  << "biuro@kervalo.pl"
                                                  << "--" << grey << false;
    // Without a firm the name is made of surname and first name. An address of blanks alone counts
    // as missing, and the dark EDIT colour calls for the other picture.
    QTest::newRow("no firm, online, dark skin") << ""
                                                << " 600 100 200 "
                                                << "  "
                                                << "1" << QColor(0x20, 0x20, 0x20) << "Nowak Jan"
                                                << "600 100 200"
                                                << "---"
                                                << "online" << QColor(255, 255, 0) << true;
    QTest::newRow("offline, light skin") << "Firma"
                                         << "1"
                                         << "a@b.pl"
                                         << "2" << QColor(0xf0, 0xf0, 0xf0) << "Firma"
                                         << "1"
                                         << "a@b.pl"
                                         << "offline" << grey << false;
    // The mean of 128, 128 and 129 is 128.33, which must still count as dark. The row pins the
    // limit from just above 128, where rounding or a weighted brightness could change the outcome.
    QTest::newRow("edit brightness 128.3 is dark") << "Firma"
                                                   << "1"
                                                   << "a@b.pl"
                                                   << "3" << QColor(128, 128, 129) << "Firma"
                                                   << "1"
                                                   << "a@b.pl"
                                                   << "--" << grey << true;
    // A code with no text of its own leaves the label as it was, which on a new entry is empty,
    // and differs from the "--" of a contact without a code.
    QTest::newRow("unknown code leaves the label") << "Firma"
                                                   << ""
                                                   << ""
                                                   << "9" << QColor() << "Firma"
                                                   << "---"
                                                   << "---"
                                                   << "" << grey << false;
}

void tst_lists::contactEntry() {
    QFETCH(QString, pfirma);
    QFETCH(QString, ptelefon1);
    QFETCH(QString, pemail);
    QFETCH(QString, presence);
    QFETCH(QColor, edit);
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QString, email);
    QFETCH(QString, status);
    QFETCH(QColor, statusColor);
    QFETCH(bool, darkPicture);
    CreateTabTables();
    Insert("zv_kontakty", {{"id", 31},
                           {"pfirma", pfirma},
                           {"pnazwisko", "Nowak"},
                           {"pimie", "Jan"},
                           {"ptelefon1", ptelefon1},
                           {"pemail", pemail}});
    // Another contact comes first and is online, so contact 31 must be found by its position in
    // the list. Reading the code at index 0 would show it online too.
    fHost.fStatusyA = QStringList{"5"};
    fHost.fStatusyB = QStringList{"1"};
    if (!presence.isEmpty()) {
        fHost.fStatusyA << "31";
        fHost.fStatusyB << presence;
    }
    // An invalid colour is not inserted, so the host answers nullopt for EDIT and the light
    // picture is expected.
    if (edit.isValid())
        fHost.fSections.insert("EDIT", edit);
    TTabContents contents(fHost, [] { return Now; });
    TQamListItems list(fPage, nullptr);

    TQamListItem *item = FirstEntry(TTabList::Kontakty, list, contents);
    QVERIFY(item);
    QCOMPARE(item->fID, QString("31"));
    QCOMPARE(item->FindAs<QLabel>("nazwisko")->text(), name);
    QCOMPARE(item->FindAs<QLabel>("telefon_et")->text(), QString("Telefon:"));
    QCOMPARE(item->FindAs<QLabel>("telefon")->text(), phone);
    QCOMPARE(item->FindAs<QLabel>("email_et")->text(), QString("E-mail:"));
    QCOMPARE(item->FindAs<QLabel>("email")->text(), email);
    QLabel *statusLabel = item->FindAs<QLabel>("status");
    QCOMPARE(statusLabel->text(), status);
    QCOMPARE(TextColor(statusLabel), statusColor);
    // Equal cache keys mean the same shared pixmap, which saves comparing pixels but requires
    // ContactPicture to hand out one kept picture per kind.
    QCOMPARE(item->FindAs<QLabel>("obrazek")->pixmap().cacheKey(),
             contents.ContactPicture(darkPicture).cacheKey());
    QCOMPARE(item->Panel()->height(), 75);
    QCOMPARE(item->Panel()->PopupMenu(), fHost.fMenu);

    // A code that arrives later is shown again by the next refresh.
    const qsizetype index = fHost.fStatusyA.indexOf("31");
    // Overwrites the code if the contact already has one and adds it to both lists otherwise,
    // which keeps the indexes matched.
    if (index >= 0)
        fHost.fStatusyB[index] = "1";
    else
        fHost.fStatusyA << "31", fHost.fStatusyB << "1";
    list.Refresh();
    // The label fetched before the refresh is read again: the refresh reuses the entry, so the
    // pointer stays good and must show the new code.
    QCOMPARE(statusLabel->text(), QString("online"));
    QCOMPARE(TextColor(statusLabel), QColor(255, 255, 0));
}

void tst_lists::projectEntry_data() {
    QTest::addColumn<QString>("pstatus");
    QTest::addColumn<QString>("termin");
    QTest::addColumn<QVariant>("ppostep");
    QTest::addColumn<QString>("aktywny");
    QTest::addColumn<QString>("idZadania");
    QTest::addColumn<QString>("dataText");
    QTest::addColumn<QColor>("dataColor");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<bool>("pracujVisible");
    QTest::addColumn<bool>("pracujEnabled");
    QTest::addColumn<bool>("barVisible");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("framed");

    const QColor red(255, 0, 0);
    const QVariant none;
    // The deadline is one day before the fixed date, so the count is -1 with the singular "dzień",
    // and the date is red. NULL progress hides the bar, and the entry is 79 high.
    QTest::newRow("overdue by one day, no progress")
        << "1"
        << "2013-05-09" << none << "0"
        << "0"
        << "2013-05-09 (-1 dzień)" << red << "<FONT COLOR=\"#ffff00\">W trakcie realizacji</FONT>" << true
        << true << false << 79 << false;
    // Three days late takes the plural "dni". Progress 0 is a value and not a missing one, so the
    // bar shows and adds 15 to the height: 94 instead of 79.
    QTest::newRow("overdue by three days, progress 0")
        << "0"
        << "2013-05-07" << QVariant("0") << "0"
        << "0"
        << "2013-05-07 (-3 dni)" << red << "Wprowadzony" << true << true << true << 94 << false;
    // The day of the deadline itself is not late: no count is added and the date keeps the skin's
    // text colour. An empty id_zadania means no frame, just like 0.
    QTest::newRow("due today") << "2"
                               << "2013-05-10" << QVariant("55") << "0"
                               << ""
                               << "2013-05-10" << SkinText << "Zgłoszony do akceptacji" << true << true
                               << true << 94 << false;
    // An id_zadania other than 0 draws the frame around the entry.
    QTest::newRow("due tomorrow, commissioned")
        << "3"
        << "2013-05-11" << none << "0"
        << "12"
        << "2013-05-11" << SkinText << "<FONT COLOR=\"#00ff00\">Zaakceptowany</FONT>" << true << true << false
        << 79 << true;
    // The date 1970-01-01 stands for no deadline. It must not be counted as decades overdue, so it
    // is tested before the comparison with today. For the active project the button stays in view
    // but cannot be pressed.
    QTest::newRow("no deadline, being worked on")
        << "1"
        << "1970-01-01" << none << "1"
        << "0"
        << "Nieokreślony" << SkinText << "<FONT COLOR=\"#ffff00\">W trakcie realizacji</FONT>" << true
        << false << false << 79 << false;
    // The status colour wins over the red of a late deadline, though the count of days stays. The
    // button is hidden for a finished project, while its enabled state still depends on aktywny
    // alone.
    QTest::newRow("completed and overdue: grey")
        << "4"
        << "2013-05-07" << none << "0"
        << "0"
        << "2013-05-07 (-3 dni)" << QColor(0x90, 0x90, 0x90) << "<FONT COLOR=\"#909090\">Zakończony</FONT>"
        << false << true << false << 79 << false;
    QTest::newRow("cancelled: silver")
        << "5"
        << "2013-05-11" << QVariant("100") << "0"
        << "0"
        << "2013-05-11" << QColor(0xC0, 0xC0, 0xC0) << "<FONT COLOR=\"#C0C0C0\">Anulowany</FONT>" << false
        << true << true << 94 << false;
    // The column holds the text "abc", which is treated like NULL: no bar and the lower height,
    // instead of a bar at 0.
    QTest::newRow("progress not a number")
        << "1"
        << "2013-05-11" << QVariant("abc") << "0"
        << "0"
        << "2013-05-11" << SkinText << "<FONT COLOR=\"#ffff00\">W trakcie realizacji</FONT>" << true << true
        << false << 79 << false;
}

void tst_lists::projectEntry() {
    QFETCH(QString, pstatus);
    QFETCH(QString, termin);
    QFETCH(QVariant, ppostep);
    QFETCH(QString, aktywny);
    QFETCH(QString, idZadania);
    QFETCH(QString, dataText);
    QFETCH(QColor, dataColor);
    QFETCH(QString, statusText);
    QFETCH(bool, pracujVisible);
    QFETCH(bool, pracujEnabled);
    QFETCH(bool, barVisible);
    QFETCH(int, height);
    QFETCH(bool, framed);
    CreateTabTables();
    // Blanks around the name and the description are there to be trimmed, and the expected name
    // and tooltip below have none.
    Insert("zv_projekty", {{"id", 41},
                           {"pnazwa", " Projekt "},
                           {"popis", "  Opis projektu  "},
                           {"pstatus", pstatus},
                           {"pdata_termin", termin},
                           {"ppostep", ppostep},
                           {"ppriorytet", -1},
                           {"aktywny", aktywny},
                           {"id_zadania", idZadania}});
    fHost.fText = SkinText;
    fHost.fSections.insert("SELECTION", QColor(9, 8, 7));
    // On a dark page the system's status colours are readable as they are (on a light one they are
    // darkened, see tst_skins).
    QPalette dark = fPage->palette();
    // Both the window and the base colour are made dark, before the list is created, so that its
    // widgets take them over from the page.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    fPage->setPalette(dark);
    TTabContents contents(fHost, [] { return Now; });
    TQamListItems list(fPage, nullptr);

    TQamListItem *item = FirstEntry(TTabList::Projekty, list, contents);
    QVERIFY(item);
    // The entry carries the project's ppriorytet as text in its tag field, so the host can read it
    // without a query.
    QCOMPARE(item->fTagField, QString("-1"));
    QCOMPARE(item->FindAs<QLabel>("nazwa")->text(), QString("Projekt"));
    QCOMPARE(item->FindAs<QLabel>("nazwa")->toolTip(), QString("Opis projektu"));
    QCOMPARE(item->FindAs<QLabel>("status")->text(), statusText);
    QLabel *data = item->FindAs<QLabel>("data");
    QCOMPARE(data->text(), dataText);
    QCOMPARE(TextColor(data), dataColor);
    auto *pracuj = item->FindAs<QPushButton>("pracuj");
    QCOMPARE(pracuj->text(), QString("Pracuj"));
    QCOMPARE(pracuj->isVisible(), pracujVisible);
    QCOMPARE(pracuj->isEnabled(), pracujEnabled);
    auto *pasek = item->FindAs<QProgressBar>("pasek");
    QCOMPARE(pasek->isVisible(), barVisible);
    if (barVisible)
        QCOMPARE(pasek->value(), ppostep.toInt());
    QCOMPARE(item->Panel()->height(), height);
    auto *ramka = item->FindAs<QFrame>("ramka");
    QCOMPARE(ramka->isVisible(), framed);
    // Checked whether or not the frame shows: it must cover the whole panel, including the extra
    // height when the progress bar is there.
    QCOMPARE(ramka->geometry(), item->Panel()->rect());
    QCOMPARE(TextColor(ramka), QColor(9, 8, 7));

    // A click does nothing on a disabled button, so it is tried only where the button is usable;
    // the id reaching the host shows that the button knows its row.
    if (pracujVisible && pracujEnabled) {
        QTest::mouseClick(pracuj, Qt::LeftButton);
        QCOMPARE(fHost.fCalls, QStringList{"Pracuj:41"});
    }
}

void tst_lists::taskEntry_data() {
    QTest::addColumn<QString>("pstatus");
    QTest::addColumn<QString>("termin");
    QTest::addColumn<QString>("idProjektRel");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QColor>("dataColor");
    QTest::addColumn<bool>("framed");

    // Tasks take their frame from id_projekt_rel where projects use id_zadania.
    QTest::newRow("reported, commissioned") << "2"
                                            << "2013-05-11"
                                            << "4"
                                            << "Zgłoszony do akceptacji" << SkinText << true;
    // Here tasks part from projects: a finished late task keeps its red date, and its status is
    // plain text without a colour.
    QTest::newRow("completed and overdue stays red") << "4"
                                                     << "2013-05-09"
                                                     << "0"
                                                     << "Zakończony" << QColor(255, 0, 0) << false;
    QTest::newRow("unknown status leaves the label") << "9"
                                                     << "1970-01-01"
                                                     << ""
                                                     << "" << SkinText << false;
}

void tst_lists::taskEntry() {
    QFETCH(QString, pstatus);
    QFETCH(QString, termin);
    QFETCH(QString, idProjektRel);
    QFETCH(QString, statusText);
    QFETCH(QColor, dataColor);
    QFETCH(bool, framed);
    CreateTabTables();
    // Long enough to show that the tooltip holds the whole description; only the blanks around it
    // are dropped.
    const QString longText = QString(300, QChar('x'));
    Insert("zv_zadania", {{"id_projekt", 3},
                          {"pnazwa", "Zadanie"},
                          {"popis", "  " + longText + " "},
                          {"pstatus", pstatus},
                          {"pdata_termin", termin},
                          {"id_projekt_rel", idProjektRel}});
    fHost.fText = SkinText;
    fHost.fSections.insert("LRGN", QColor(1, 2, 3));
    TTabContents contents(fHost, [] { return Now; });
    TQamListItems list(fPage, nullptr);

    TQamListItem *item = FirstEntry(TTabList::Zadania, list, contents);
    QVERIFY(item);
    // Projects and tasks look alike, but only projects have the button, so code shared by both
    // must cope with its absence.
    QCOMPARE(item->Find("pracuj"), nullptr);
    QCOMPARE(item->FindAs<QLabel>("nazwa")->toolTip(), longText);
    QCOMPARE(item->FindAs<QLabel>("status")->text(), statusText);
    QCOMPARE(TextColor(item->FindAs<QLabel>("data")), dataColor);
    QCOMPARE(item->FindAs<QFrame>("ramka")->isVisible(), framed);
    QCOMPARE(TextColor(item->FindAs<QFrame>("ramka")), QColor(1, 2, 3));
    // The height of a project entry without a progress bar.
    QCOMPARE(item->Panel()->height(), 79);
}

void tst_lists::textEntries_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("when"); // pdata of a reminder, add_time of a notification
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("html"); // empty: the description is hidden

    const auto unix = [](const QDateTime &wallClock) {
        // Reads the wall clock time as if it were UTC, which is how add_time is expected to be
        // turned back into text. The local time zone takes no part, so 08:15 comes out as 08:15 on
        // any machine.
        return QString::number(QDateTime(wallClock.date(), wallClock.time(), Qt::UTC).toSecsSinceEpoch());
    };
    const int kalendarz = int(TTabList::Kalendarz);
    const int notatki = int(TTabList::Notatki);
    const int powiadomienia = int(TTabList::Powiadomienia);
    QTest::newRow("reminder without description") << kalendarz << "2013-05-10 10:00:00"
                                                  << ""
                                                  << "dziś, 10:00:00"
                                                  << "";
    // Blanks at the ends go and each line break, here "\r\n", becomes one BR. A break counted
    // twice would add an empty line.
    QTest::newRow("reminder of two lines") << kalendarz << "2013-05-10 15:30:00"
                                           << " linia 1\r\nlinia 2 "
                                           << "dziś, 15:30:00"
                                           << "linia 1<BR />linia 2";
    QTest::newRow("note") << notatki << ""
                          << "treść\nnotatki"
                          << ""
                          << "treść<BR />notatki";
    QTest::newRow("blank note") << notatki << ""
                                << "   "
                                << ""
                                << "";
    // Markup in a notification is passed through to the label unchanged and is not escaped.
    QTest::newRow("notification of yesterday")
        << powiadomienia << unix(QDateTime(QDate(2013, 5, 9), QTime(8, 15))) << "Od <b>Jana</b>"
        << "wczoraj, 08:15:00"
        << "Od <b>Jana</b>";
    // Midnight is shown as the day alone, "dziś", without ", 00:00:00".
    QTest::newRow("notification of midnight")
        << powiadomienia << unix(QDateTime(QDate(2013, 5, 10), QTime(0, 0))) << ""
        << "dziś"
        << "";
    QTest::newRow("notification of last week")
        << powiadomienia << unix(QDateTime(QDate(2013, 5, 1), QTime(8, 15))) << ""
        << "2013-05-01 08:15:00"
        << "";
}

void tst_lists::textEntries() {
    QFETCH(int, which);
    QFETCH(QString, when);
    QFETCH(QString, text);
    QFETCH(QString, dateText);
    QFETCH(QString, html);
    CreateTabTables();
    // The controls are named differently from tab to tab: notes show their text in "ptresc", and
    // notifications their title in "pnazwa".
    QString nameLabel = "nazwa", textLabel = "popis";
    switch (TTabList(which)) {
    case TTabList::Kalendarz:
        Insert("zv_kalendarz", {{"idu", 7}, {"pdata", when}, {"pnazwa", "Spotkanie"}, {"popis", text}});
        break;
    case TTabList::Notatki:
        Insert("zv_notatki", {{"pnazwa", "Notatka"}, {"ptresc", text}});
        textLabel = "ptresc";
        break;
    default:
        Insert("zv_powiadomienia", {{"add_time", when}, {"pnazwa", "Nowa wiadomość"}, {"popis", text}});
        nameLabel = "pnazwa";
        break;
    }
    QMenu menu;
    fHost.fMenu = &menu;
    TTabContents contents(fHost, [] { return Now; });
    TQamListItems list(fPage, nullptr);

    TQamListItem *item = FirstEntry(TTabList(which), list, contents);
    QVERIFY(item);
    // Notes have an empty dateText because no date is expected of them; looking for the label is
    // skipped then.
    if (!dateText.isEmpty())
        QCOMPARE(item->FindAs<QLabel>("data")->text(), dateText);
    QLabel *name = item->FindAs<QLabel>(nameLabel);
    QLabel *label = item->FindAs<QLabel>(textLabel);
    QVERIFY(name && label);
    const int gap = TTabList(which) == TTabList::Powiadomienia ? 0 : 2;
    // Holds for a hidden description too. It is still placed below the name, because the height of
    // the panel is worked out from its position.
    QCOMPARE(label->y(), name->y() + name->height() + gap);
    QCOMPARE(label->isVisible(), !html.isEmpty());
    if (html.isEmpty()) {
        // A hidden description adds nothing: the panel ends 8 below the place where it would
        // start. When it shows, its height is added to the same sum.
        QCOMPARE(item->Panel()->height(), label->y() + 8);
    } else {
        QCOMPARE(label->text(), html);
        QVERIFY(label->height() >= label->fontMetrics().height());
        QCOMPARE(item->Panel()->height(), label->height() + label->y() + 8);
    }
    QCOMPARE(item->Panel()->PopupMenu(), TTabList(which) == TTabList::Powiadomienia ? nullptr : &menu);
}

void tst_lists::dostosujDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("today") << "2013-05-10"
                           << "dziś";
    QTest::newRow("yesterday") << "2013-05-09"
                               << "wczoraj";
    QTest::newRow("two days ago") << "2013-05-08"
                                  << "przedwczoraj";
    QTest::newRow("tomorrow") << "2013-05-11"
                              << "jutro";
    QTest::newRow("in two days") << "2013-05-12"
                                 << "pojutrze";
    // Only the two days either side of today have words; a date further off is returned as it
    // came.
    QTest::newRow("ten days ago") << "2013-04-30"
                                  << "2013-04-30";
    // The time is kept and set behind the word after a comma. Only the date decides the word, so
    // one second before midnight is still "wczoraj".
    QTest::newRow("yesterday with time") << "2013-05-09 23:59:59"
                                         << "wczoraj, 23:59:59";
    QTest::newRow("in two days with time") << "2013-05-12 08:00:00"
                                           << "pojutrze, 08:00:00";
    QTest::newRow("in three days with time") << "2013-05-13 08:00:00"
                                             << "2013-05-13 08:00:00";
    QTest::newRow("not a date") << "wkrótce"
                                << "wkrótce";
    // Looks like a date but is not one. Text that cannot be read as a date, or as a date with a
    // time, is returned unchanged and does not become an empty string.
    QTest::newRow("no such day") << "2013-02-30"
                                 << "2013-02-30";
    QTest::newRow("no such hour") << "2013-05-10 25:00:00"
                                  << "2013-05-10 25:00:00";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_lists::dostosujDate() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(DostosujDate(text, Now.date()), expected);
}

// Creates the QApplication that the widgets need and runs the class. The moc output is included
// below because a Q_OBJECT class declared in a .cpp file needs it there; the slots defined after
// it are ordinary members and are run like the others.
QTEST_MAIN(tst_lists)
#include "tst_lists.moc"

void tst_lists::hiddenTabEntriesFit_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("windowShown"); // false: filled before the window shows, as from the tray
    QTest::newRow("notes") << int(TTabList::Notatki) << true;
    QTest::newRow("reminders") << int(TTabList::Kalendarz) << true;
    QTest::newRow("notifications") << int(TTabList::Powiadomienia) << true;
    QTest::newRow("contacts") << int(TTabList::Kontakty) << true;
    QTest::newRow("projects") << int(TTabList::Projekty) << true;
    QTest::newRow("notes, window not shown yet") << int(TTabList::Notatki) << false;
    QTest::newRow("contacts, window not shown yet") << int(TTabList::Kontakty) << false;
}

void tst_lists::hiddenTabEntriesFit() {
    QFETCH(int, which);
    QFETCH(bool, windowShown);
    CreateTabTables();
    // The four cases that decide an entry's height: one line, none, a text that wraps depending on
    // the width, and one with line breaks of its own. They make the four rows expected in each
    // list.
    const QString texts[] = {
        "Krótko.", "",
        "Długi opis, który zawija się w kilku wierszach, gdy lista jest wąska, a w jednym "
        "lub dwóch, gdy jest szeroka: słowa, słowa i jeszcze więcej słów o niczym.",
        "linia 1\nlinia 2\nlinia 3"};
    for (const QString &text : texts) {
        Insert("zv_notatki", {{"pnazwa", "Notatka"}, {"ptresc", text}});
        Insert("zv_kalendarz",
               {{"idu", 7}, {"pdata", "2013-05-10 10:00:00"}, {"pnazwa", "Przypomnienie"}, {"popis", text}});
        Insert("zv_powiadomienia", {{"add_time", 1368000000}, {"pnazwa", "Powiadomienie"}, {"popis", text}});
        Insert("zv_kontakty",
               {{"pfirma", text.left(20)}, {"ptelefon1", "600 100 200"}, {"pemail", "a@b.pl"}});
        Insert("zv_projekty", {{"pnazwa", text.left(30)},
                               {"popis", text},
                               {"pstatus", 1},
                               {"ppostep", 40},
                               {"pdata_termin", "2013-06-01"}});
    }
    // The main window's frame: a page showing and a page behind it, each with a panel above the list.
    QWidget window;
    window.resize(420, 520);
    auto *tabs = new QTabWidget(&window);
    tabs->setTabPosition(QTabWidget::South);
    (new QVBoxLayout(&window))->addWidget(tabs);
    QWidget *pages[2];
    for (QWidget *&page : pages) {
        // Created without a parent; addTab below hands the page to the tab widget, which owns it
        // from then on.
        page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *top = new QFrame(page);
        top->setFixedHeight(34);
        layout->addWidget(top);
        tabs->addTab(page, "strona");
    }
    TTabContents contents(fHost, [] { return Now; });
    // Declared after the window and the contents, so the lists are destroyed before the pages they
    // sit on and the object that configured them.
    TQamListItems shown(pages[0], nullptr), hidden(pages[1], nullptr);
    contents.Configure(TTabList(which), &shown, fDB.get());
    contents.Configure(TTabList(which), &hidden, fDB.get());
    // At this point the page has not been laid out, so the entries are built at a provisional
    // width and must be fitted once the real one is known.
    if (!windowShown)
        hidden.Refresh();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (windowShown)
        hidden.Refresh(); // behind the page showing, as at login
    tabs->setCurrentIndex(1);
    // Bringing the page to the front gives the hidden list its real width; the events processed
    // next let it settle before the pages are switched back.
    QTRY_VERIFY(hidden.Scroll()->isVisible());
    QCoreApplication::processEvents();
    tabs->setCurrentIndex(0);
    QTRY_VERIFY(shown.Scroll()->isVisible());
    // Filled while its page is on screen at the final size, so this list serves as the reference
    // for the other.
    shown.Refresh();
    QCoreApplication::processEvents();
    QCOMPARE(hidden.VisItems(), 4);
    QCOMPARE(EntryGeometry(hidden), EntryGeometry(shown));

    // A narrower window wraps the texts again; the rows stay one below the other.
    TQamListItems &list = shown;
    const int viewport = list.Scroll()->viewport()->width();
    window.resize(300, window.height());
    // Waits for the layout to pass the new width on; until then the rows still have the old one.
    QTRY_VERIFY(list.Scroll()->viewport()->width() < viewport);
    int top = 5;
    for (int i = 0; i < list.VisItems(); ++i) {
        TQamItemPanel *panel = list.Item(i)->Panel();
        QCOMPARE(panel->mapTo(list.Area(), QPoint(0, 0)).y(), top);
        // Rows follow the narrower viewport at 5 from either side, and their tops must add up with
        // the heights the newly wrapped texts have given them.
        QCOMPARE(panel->width(), list.Scroll()->viewport()->width() - 10);
        top += panel->height() + 5;
    }
    const QList<QRect> resized = EntryGeometry(list);
    // Fitting existing entries to a new width must lead to the same geometry as filling them at
    // that width.
    list.Refresh();
    QCOMPARE(resized, EntryGeometry(list));
}

void tst_lists::longNameStopsBeforeButton_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elided");
    const QString longName = "Wdrożenie systemu obiegu dokumentów w oddziałach regionalnych spółki";
    QTest::newRow("project, long name") << int(TTabList::Projekty) << longName << true;
    QTest::newRow("project, short name") << int(TTabList::Projekty) << "Strona" << false;
    QTest::newRow("task, long name") << int(TTabList::Zadania) << longName << true;
}

void tst_lists::longNameStopsBeforeButton() {
    QFETCH(int, which);
    QFETCH(QString, name);
    QFETCH(bool, elided);
    CreateTabTables();
    // The project is not the active one, so its button is there and the name has to end before it.
    Insert("zv_projekty", {{"pnazwa", name}, {"pstatus", 1}, {"pdata_termin", "2013-06-01"}, {"aktywny", 0}});
    Insert("zv_zadania",
           {{"id_projekt", 3}, {"pnazwa", name}, {"pstatus", 1}, {"pdata_termin", "2013-06-01"}});
    TTabContents contents(fHost, [] { return Now; });
    TQamListItems list(fPage, nullptr);
    TQamListItem *item = FirstEntry(TTabList(which), list, contents);
    QVERIFY(item);
    auto *nazwa = item->FindAs<TQamElidedLabel>("nazwa");
    QVERIFY(nazwa);
    // The label keeps the full name in text(); only what it draws, ShownText(), is shortened.
    QCOMPARE(nazwa->text(), name);
    auto *pracuj = item->FindAs<QPushButton>("pracuj");
    // At the list's width and after the window narrowed and widened again.
    for (int width : {0, 300, 600}) {
        if (width) {
            fWindow->resize(width, fWindow->height());
            QTRY_COMPARE(item->Panel()->width(), list.Scroll()->viewport()->width() - 10);
        }
        const QString shown = nazwa->ShownText();
        // U+2026 is the single ellipsis character and not three dots. The long name is expected to
        // be cut even at 600, and the short one to be whole even at 300.
        QCOMPARE(shown.endsWith(QChar(0x2026)), elided);
        QVERIFY(nazwa->fontMetrics().horizontalAdvance(shown) <= nazwa->contentsRect().width());
        // A task has no button, so there the name may run to the edge of the panel.
        const int end = pracuj ? pracuj->geometry().left() : item->Panel()->width();
        QVERIFY2(nazwa->geometry().right() < end, qPrintable(QString::number(width)));
    }
}
