// The rows of the search grid, produced on demand: the row count comes from the count statement, and
// a row is read (with the 79 others of its page of 80, LIMIT/OFFSET) and formatted only when the view
// asks for it. Column 0 is the indicator column; column i + 1 shows Columns[i].
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QStringList>

#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

class TQamDatabase;
class TQamTable;
class TSearchVTS;
class TColumnVTS;
struct TSearchStatements;

class TSearchModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int GlobalPoIle = 80; // rows per page
    static constexpr int MaxCells = 50;    // cells kept per row
    // The percentage of a "progress" cell (its text is not shown).
    static constexpr int ProgressRole = Qt::UserRole + 1;

    TSearchModel(TQamDatabase &db, const TSearchVTS &vts, QObject *parent);
    ~TSearchModel() override;

    // Reads the first rows and counts them. A statement with conditions over a big table is read in
    // rowid ranges of CountRangeRows (its first page filled and its rows counted range by range): the
    // first range before Reload returns, the others from the event loop, the row count growing as
    // they come, so that typing never waits for a whole scan. Otherwise the first page is read and,
    // when it is full, the count statement run. A database error empties the model and is raised
    // again.
    void Reload(const TSearchStatements &statements);
    // No rows; the columns follow the description again.
    void Clear();
    // Columns[column] is the sort column (its background light grey); -1 for none.
    void SetSortColumn(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The stored text of a row's cell (0 = the first column of the description), filled on demand.
    QString StoredCell(int row, int cell) const;
    qint64 GlobalCount() const { return fGlobalCount; }
    const QString &GlobalSQL() const { return fGlobalSQL; }
    // Offsets of the pages read since the last Reload, in reading order.
    const std::vector<qint64> &PagesRead() const { return fPagesRead; }
    // The statements run since the last Reload, in order.
    const QStringList &StatementsRun() const { return fStatementsRun; }
    // Whether rowid ranges are still being read.
    bool Counting() const { return fCountedTo < fMaxRowid; }

    qint64 CountRangeRows = 25000;

    // How a "filesize" column writes its number (the main window passes its DostosujSize); the
    // number as it stands when none is set.
    std::function<QString(qint64)> SizeText;

private:
    struct TRow {
        QStringList cells;
        QImage picture;
    };
    using TPage = std::vector<TRow>;

    const TRow *Row(int row) const;
    // A page, read when it is not kept; a page that cannot be read is empty.
    const TPage &Page(qint64 number) const;
    // Reads a page; raises database errors.
    const TPage &ReadPage(qint64 number) const;
    TPage FormatPage(TQamTable &table) const;
    // Reads (while the first page is not full) and counts the next rowid range, grows the row count
    // by what it found (announced to the view outside a reset) and schedules the next range.
    void ReadNextRange(bool announce);
    // Drops the rows, pages and any counting under way, without telling the view.
    void Forget();
    QString Run(const QString &sql) const;
    QString FormatField(const TColumnVTS &column, const TQamTable &table, int field, TRow &row) const;

    TQamDatabase &fDB;
    const TSearchVTS &fVTS;
    QString fGlobalSQL;
    qint64 fGlobalCount = 0;
    int fSortColumn = -1;
    // Pages read so far by number; the oldest are dropped beyond MaxPages.
    static constexpr size_t MaxPages = 64;
    mutable std::unordered_map<qint64, TPage> fPages;
    mutable std::deque<qint64> fPageOrder;
    mutable std::vector<qint64> fPagesRead;
    mutable QStringList fStatementsRun;
    // Reading in rowid ranges: the statements, the rowid they append conditions on, how far it got.
    QString fCountSql;
    QString fRangeSelect; // empty when the first page is read as a whole
    QString fRangeColumn;
    qint64 fCountedTo = 0;
    qint64 fMaxRowid = 0;
    qint64 fCounted = 0;
    quint64 fGeneration = 0; // changes with every Reload and Clear, so that a late range is dropped
};
