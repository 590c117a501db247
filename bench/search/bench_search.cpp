// The contact picker over 100,000 contacts: opening the window, jumping to the last page, typing a
// filter word, sorting by a column. Each step (statements, formatting and the paint that shows it)
// is timed against the statements it ran, run bare through the sqlite3 C API on the same file in the
// same run; the median of several runs is printed. Run by hand: bench_search [rows].
#include "db/QamDatabases.h"
#include "search/ContactPicker.h"
#include "search/SearchModel.h"
#include "search/SearchVTS.h"
#include "search/mSzukaj.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Odd, so Median has a true middle value: of 7 sorted times it takes the fourth.
constexpr int Runs = 7;

// Every value follows from the row number, so two runs over the same number of rows search the
// same contacts. Every fourth contact has an empty pfirma, which gives the sort by Firma a large
// block of equal keys.
void FillContacts(TQamDatabase &db, int rows) {
    // The contacts' table as the client creates it from the server's createtable directive.
    db.CreateTable("zv_kontakty", "pfirma;varchar;250;;0@pimie;varchar;100;;0@pnazwisko;varchar;100;;0@"
                                  "padres;varchar;250;;0@pmiejscowosc;varchar;100;;0@pnip;varchar;30;;0@"
                                  "ptelefon1;varchar;50;;0@pemail;varchar;250;;0@idu;int;;;0@");
    const QStringList firms = {"Piekarnia",  "Hurtownia",  "Biuro Rachunkowe", "Zakład Stolarski",
                               "Kancelaria", "Apteka",     "Warsztat",         "Drukarnia",
                               "Księgarnia", "Przychodnia"};
    const QStringList names = {"Jan", "Anna", "Piotr", "Katarzyna", "Tomasz", "Małgorzata", "Paweł", "Ewa"};
    // With 20 surnames, each held for seven rows in a row, Nowak falls to about 5% of the contacts
    // and Nowakowski, which contains it, to another 5%.
    const QStringList surnames = {"Nowak",      "Kowalski",    "Wiśniewski", "Wójcik",    "Kowalczyk",
                                  "Kamiński",   "Lewandowski", "Zieliński",  "Szymański", "Woźniak",
                                  "Dąbrowski",  "Kozłowski",   "Jankowski",  "Mazur",     "Krawczyk",
                                  "Piotrowski", "Grabowski",   "Nowakowski", "Pawłowski", "Michalski"};
    const QStringList towns = {"Warszawa", "Kraków", "Łódź", "Wrocław", "Poznań", "Gdańsk", "Lublin"};
    // One transaction around all the inserts; otherwise SQLite would commit each row by itself and
    // filling would take far longer.
    db.BeginTransaction();
    for (int i = 1; i <= rows; ++i) {
        const QString firm =
            i % 4 == 0 ? QString() : firms.at(i % firms.size()) + QStringLiteral(" nr %1").arg(i);
        // The three-string arg fills %1 to %3 at once, then each later arg fills the lowest number
        // left, so %4 puts the row number in the address, the telephone and the e-mail. Row 15
        // becomes "Apteka nr 15", Ewa Wiśniewski, Kraków, pnip 5260000015. The values are quoted
        // as they stand, so the lists above must hold no apostrophe.
        db.ExecSQL(
            QStringLiteral("INSERT INTO zv_kontakty (pfirma, pimie, pnazwisko, padres, pmiejscowosc, pnip, "
                           "ptelefon1, pemail, idu) VALUES ('%1','%2','%3','ul. Polna %4','%5','%6',"
                           "'600 %4','kontakt%4@firma.pl',1)")
                .arg(firm, names.at(i % names.size()), surnames.at((i / 7) % surnames.size()))
                .arg(i)
                .arg(towns.at(i % towns.size()))
                .arg(QStringLiteral("%1").arg(5260000000LL + i)));
    }
    // The bare connection is a separate one and sees only committed rows.
    db.Commit();
}

// The statements run bare: prepared, stepped, every column read as text.
class TBare {
public:
    // Read-only opening does not create a file, so the database must already exist here.
    explicit TBare(const QString &file) {
        sqlite3_open_v2(file.toUtf8().constData(), &fDB, SQLITE_OPEN_READONLY, nullptr);
    }
    ~TBare() { sqlite3_close(fDB); }

    // A statement that does not prepare is reported on stderr and adds next to nothing to the bare
    // time, so the ratio of that step then means little.
    qint64 Run(const QString &sql) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(fDB, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(fDB));
            return 0;
        }
        qint64 bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // Asked for before the byte count: this call turns a number into text, and the
                // count is then that text's length.
                sqlite3_column_text(statement, i);
                bytes += sqlite3_column_bytes(statement, i);
            }
        }
        sqlite3_finalize(statement);
        return bytes;
    }

private:
    sqlite3 *fDB = nullptr;
};

double Ms(const std::function<void()> &step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sorts its own copy, so the caller's runs keep their order. The list must not be empty; an even
// count gives the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Shows what the window's last step changed.
void Paint(TfSzukaj &window) {
    // Queued events go first, so that the repaint shows their effect; repaint draws at once,
    // inside the timed step, where update would only schedule it.
    QCoreApplication::processEvents();
    window.Grid().viewport()->repaint();
}

// The statements the window ran in a step: those added to what it had run before, or all it ran
// since a refresh started it over.
QStringList NewStatements(const QStringList &before, const QStringList &after) {
    // With A, B before and A, B, C after, the step ran C; with only D after, the list was started
    // over and D is the whole step.
    if (after.size() >= before.size() && after.mid(0, before.size()) == before)
        return after.mid(before.size());
    return after;
}

// Both time lists get one entry per run.
struct TStep {
    const char *name = "";
    std::vector<double> window{}, bare{};
    QStringList statements{};
};

void Print(const TStep &step) {
    const double window = Median(step.window), bare = Median(step.bare);
    std::printf("%-34s %8.1f ms   bare sqlite3 %8.1f ms   ratio %4.2f   %s\n", step.name, window, bare,
                window / bare, window <= 100.0 ? "" : "OVER 100 ms");
}

} // namespace

int main(int argc, char **argv) {
    // Must precede QApplication, which picks its platform plugin when constructed; a platform set
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.db");
    TQamDatabase db("sqlite", QString(), QString(), QString(), file);
    FillContacts(db, rows);
    TBare bare(file);

    TStep open{"opening the window"}, last{"jumping to the last page"}, word{"typing a filter word (Nowak)"},
        wordCounted{"  ... until all its rows are counted"}, none{"typing a word found nowhere"},
        noneRead{"  ... until every range is read"}, sort{"sorting by Firma"},
        sortBack{"sorting by Firma, descending"};
    // Declared after the application and the database, so it is destroyed before both.
    std::unique_ptr<TfSzukaj> window;
    // Times one step of the window and then the statements it ran, bare.
    const auto measure = [&](TStep &step, const std::function<void()> &action) {
        // Before the first step there is no window and nothing to subtract; the action must have
        // created one by the time it returns.
        const QStringList before = window ? window->Model().StatementsRun() : QStringList();
        step.window.push_back(Ms(action));
        const QStringList statements = NewStatements(before, window->Model().StatementsRun());
        step.bare.push_back(Ms([&] {
            for (const QString &sql : statements)
                bare.Run(sql);
        }));
    };
    for (int run = 0; run < Runs; ++run) {
        // The old window is destroyed outside the timing, and the opening step starts with no
        // earlier statements.
        window.reset();
        measure(open, [&] {
            window = std::make_unique<TfSzukaj>(db);
            ConfigureContactPicker(*window);
            window->show();
            Paint(*window);
        });
        measure(last, [&] {
            window->Grid().scrollToBottom();
            Paint(*window);
        });
        auto *search = window->findChild<QLineEdit *>("eSzukaj");
        measure(word, [&] {
            search->setText("Nowak");
            Paint(*window);
        });
        // Carries on from the step before without touching the filter; events must be processed in
        // the loop for the count to advance.
        measure(wordCounted, [&] {
            while (window->Model().Counting())
                QCoreApplication::processEvents();
        });
        // No list in FillContacts contains this word.
        measure(none, [&] {
            search->setText("Zakopane");
            Paint(*window);
        });
        measure(noneRead, [&] {
            while (window->Model().Counting())
                QCoreApplication::processEvents();
        });
        // Untimed, and done before measure notes the statements already run, so those of the
        // clearing itself are not charged to the sort.
        search->clear();
        measure(sort, [&] {
            window->VTSHeaderClick(2);
            Paint(*window);
        });
        // The same column again: this step relies on the click before it to have the order to
        // reverse.
        measure(sortBack, [&] {
            window->VTSHeaderClick(2);
            Paint(*window);
        });
    }
    std::printf("search window over %d contacts, median of %d runs\n", rows, Runs);
    for (const TStep *step : {&open, &last, &word, &wordCounted, &none, &noneRead, &sort, &sortBack})
        Print(*step);
    return 0;
}
