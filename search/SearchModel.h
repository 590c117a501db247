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

class TSearchModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int GlobalPoIle = 80; // rows per page
    static constexpr int MaxCells = 50;    // cells kept per row
    // The percentage of a "progress" cell (its text is not shown).
    static constexpr int ProgressRole = Qt::UserRole + 1;

    TSearchModel(TQamDatabase &db, const TSearchVTS &vts, QObject *parent);
    ~TSearchModel() override;

    // Counts the rows of countSql and reads the first page of selectSql. A database error empties the
    // model and is raised again.
    void Reload(const QString &selectSql, const QString &countSql);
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
    const TPage &Page(qint64 number) const;
    TPage ReadPage(TQamTable &table) const;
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
};
