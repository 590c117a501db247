// Rows of the search grid read page by page and formatted by their column's display type.
#include "search/SearchModel.h"

#include "db/QamDatabases.h"
#include "search/SearchVTS.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include <QColor>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>

// Feeds a grid with rows read page by page, keeping a limited number of pages in memory. Reload
// takes the statements and finds the row count either at once or by walking through rowid ranges
// from a timer; data() then goes through Row and Page, which reads a page that is not held.
// FormatPage turns database values into display texts when a page is read, so painting only looks
// them up. Forget drops all this state and raises fGeneration, which makes timer work left from an
// earlier load end without effect.
Q_LOGGING_CATEGORY(lcSearchModel, "zorvek.search.rows", QtWarningMsg)

namespace {

// The background of the column the grid is sorted by.
const QColor SortColumnColor(0xF7, 0xF7, 0xF7);

// The database type says the value is a number, the display type that it is to be read as a
// moment: "int" shown as "date" is a time, "int" shown as "int" stays a number.
bool IsUnixTimeColumn(const TColumnVTS &column) {
    static const QStringList shownAsTime = {QStringLiteral("string"), QStringLiteral("varchar"),
                                            QStringLiteral("date"), QStringLiteral("time"),
                                            QStringLiteral("datetime")};
    return (column.fType == QLatin1String("timestamp") || column.fType == QLatin1String("int")) &&
           shownAsTime.contains(column.fmType);
}

// The template with ":name:" replaced by the row's value of the result column of that name, then the
// separators left by empty values cleaned away.
QString FillTemplate(const QString &pattern, const QStringList &names, const TQamTable &table) {
    QString text = pattern;
    for (int i = 0; i < names.size(); ++i) {
        const QString token = QLatin1Char(':') + names.at(i) + QLatin1Char(':');
        if (text.contains(token))
            text.replace(token, table.GetFields(i));
    }
    // With the middle value empty, ":a:, :b:, :c:" becomes "X, , Y", and removing " ," leaves "X,
    // Y".
    text = text.remove(QLatin1String(" ,")).trimmed();
    return text.remove(QLatin1String(",,")).trimmed();
}

int Alignment(const TColumnVTS &column) {
    if (column.fAlign == QLatin1String("left"))
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (column.fAlign == QLatin1String("right"))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return int(Qt::AlignCenter);
}

} // namespace

TSearchModel::TSearchModel(TQamDatabase &db, const TSearchVTS &vts, QObject *parent)
    : QAbstractTableModel(parent), fDB(db), fVTS(vts) {}

TSearchModel::~TSearchModel() = default;

void TSearchModel::Reload(const TSearchStatements &statements) {
    beginResetModel();
    Forget();
    fGlobalSQL = statements.Select;
    try {
        if (statements.RangeColumn.isEmpty()) {
            const qint64 first = qint64(ReadPage(0).size());
            // A first page that is not full holds every row.
            fGlobalCount =
                first < GlobalPoIle ? first : std::max<qint64>(Run(statements.Count).toLongLong(), 0);
        } else {
            fCountSql = statements.Count;
            fRangeColumn = statements.RangeColumn;
            fRangeSelect = statements.Filtered;
            // The part before the dot is the table: "zv_kontakty.id" gives "zv_kontakty".
            const QString table = fRangeColumn.section(QLatin1Char('.'), 0, 0);
            // Ranges leave out their lower end, so the walk starts one below the smallest rowid:
            // with rowids 5 to 90 it starts at 4.
            fCountedTo = Run(QStringLiteral("SELECT min(rowid) - 1 FROM ") + table).toLongLong();
            fMaxRowid = Run(QStringLiteral("SELECT max(rowid) FROM ") + table).toLongLong();
            // With no filtered statement the first page is read directly. If it is not full it
            // already holds every row, and moving fCountedTo to the end leaves no range to count.
            if (fRangeSelect.isEmpty()) {
                const qint64 first = qint64(ReadPage(0).size());
                fGlobalCount = first;
                if (first < GlobalPoIle)
                    fCountedTo = fMaxRowid;
            } else {
                fPages[0]; // filled range by range
            }
            // The model reset is still open here, so this first range is added without insert
            // signals.
            if (Counting())
                ReadNextRange(false);
        }
    } catch (const EQamError &) {
        // The reset has to be closed on this path too, or the view would be left in the middle of
        // it; the caller gets the error and an empty model.
        Forget();
        endResetModel();
        throw;
    }
    endResetModel();
}

void TSearchModel::Clear() {
    beginResetModel();
    Forget();
    endResetModel();
}

void TSearchModel::Forget() {
    ++fGeneration;
    fPages.clear();
    fPageOrder.clear();
    fPagesRead.clear();
    fStatementsRun.clear();
    fGlobalCount = 0;
    fCountedTo = fMaxRowid = fCounted = 0;
}

QString TSearchModel::Run(const QString &sql) const {
    fStatementsRun << sql;
    return fDB.GetValue(sql, QStringLiteral("0"));
}

// Counts the rows of one rowid range and, while the first page is not full, takes that page's next
// rows from the same range. It then schedules itself for the next range until the largest rowid is
// reached. Pass announce as false only inside a model reset.
void TSearchModel::ReadNextRange(bool announce) {
    const qint64 from = fCountedTo;
    // With fCountedTo 4, fMaxRowid 90 and ranges of 50, the walk covers 5 to 54, then 55 to 90.
    // The floor of 1 keeps it moving should CountRangeRows be 0 or less.
    const qint64 to = std::min(fMaxRowid, from + std::max<qint64>(CountRangeRows, 1));
    const QString range = QStringLiteral(" AND ") + fRangeColumn + QStringLiteral(" > ") +
                          QString::number(from) + QStringLiteral(" AND ") + fRangeColumn +
                          QStringLiteral(" <= ") + QString::number(to);
    TPage &first = fPages[0];
    // -1 means the range's count is still unknown and the count statement must be run.
    qint64 found = -1;
    if (!fRangeSelect.isEmpty() && qint64(first.size()) < GlobalPoIle) {
        // The first page is still being filled: its next rows come from this range.
        const qint64 wanted = GlobalPoIle - qint64(first.size());
        const QString sql = fRangeSelect + range + QStringLiteral(" ORDER BY ") + fRangeColumn +
                            QStringLiteral(" LIMIT ") + QString::number(wanted);
        fStatementsRun << sql;
        const std::unique_ptr<TQamTable> table = fDB.GetTableInline(sql);
        TPage rows = table ? FormatPage(*table) : TPage();
        // If 30 rows were wanted and 12 came, the range holds exactly 12. A full 30 may have been
        // cut off by the limit, so the range is then counted separately.
        if (qint64(rows.size()) < wanted)
            found = qint64(rows.size()); // every row of the range
        std::move(rows.begin(), rows.end(), std::back_inserter(first));
    }
    if (found < 0)
        found = Run(fCountSql + range).toLongLong();
    fCounted += found;
    fCountedTo = to;
    // fGlobalCount may already include a first page read by Reload, ahead of what the ranges have
    // counted; taking the larger keeps the grid from shrinking.
    const qint64 count = std::max(fCounted, fGlobalCount);
    if (count > fGlobalCount) {
        // Rows below the count so far exist whatever their order, so they can be shown already.
        if (announce)
            beginInsertRows(QModelIndex(), rowCount(), int(std::min<qint64>(count, INT_MAX)) - 1);
        // The count may change only between the begin and end signals. Going from 40 to 65 rows
        // announces rows 40 to 64.
        fGlobalCount = count;
        if (announce)
            endInsertRows();
    }
    if (!Counting())
        return;
    // The zero timer returns to the event loop between ranges, so the window keeps responding. The
    // captured generation shows whether Reload or Clear has run since.
    QTimer::singleShot(0, this, [this, generation = fGeneration] {
        if (generation != fGeneration)
            return;
        try {
            ReadNextRange(true);
        } catch (const EQamError &error) {
            // A failed range ends the walk; the rows found so far stay in the grid.
            qCWarning(lcSearchModel) << "rows not read further:" << error.Message();
            fCountedTo = fMaxRowid;
        }
    });
}

void TSearchModel::SetSortColumn(int column) {
    fSortColumn = column;
    // Only the background role is announced, because the texts do not change with the sort column.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

int TSearchModel::rowCount(const QModelIndex &parent) const {
    // The view counts rows in int; a table beyond that shows its first 2^31 - 1 rows.
    return parent.isValid() ? 0 : int(std::min<qint64>(fGlobalCount, std::numeric_limits<int>::max()));
}

int TSearchModel::columnCount(const QModelIndex &parent) const {
    // Column 0 of the grid is an extra one without data, so grid column 3 shows Columns[2].
    return parent.isValid() ? 0 : int(fVTS.Columns.size()) + 1;
}

const TSearchModel::TPage &TSearchModel::Page(qint64 number) const {
    if (const auto found = fPages.find(number); found != fPages.end())
        return found->second;
    try {
        return ReadPage(number);
    } catch (const EQamError &error) {
        // Asked for while painting: the rows stay empty rather than the paint failing.
        qCWarning(lcSearchModel) << "page" << number << "not read:" << error.Message();
        // The empty page is stored, so a failing statement is not repeated at each repaint; it
        // stays until the next Reload or Clear.
        return fPages.emplace(number, TPage()).first->second;
    }
}

const TSearchModel::TPage &TSearchModel::ReadPage(qint64 number) const {
    const qint64 offset = number * GlobalPoIle;
    fPagesRead.push_back(offset);
    // The window is appended here rather than left to GetTable, which keeps a statement that
    // already mentions " limit " (a typed word may) unwindowed.
    const QString sql = fGlobalSQL + QStringLiteral(" LIMIT ") + QString::number(GlobalPoIle) +
                        QStringLiteral(" OFFSET ") + QString::number(offset);
    fStatementsRun << sql;
    const std::unique_ptr<TQamTable> table = fDB.GetTableInline(sql);
    TPage page = table ? FormatPage(*table) : TPage();
    // The first page stays; it may be being filled range by range.
    if (number > 0) {
        // The page read longest ago goes first, however recently it was shown. Page 0 is not in
        // this list and so is not evicted.
        if (fPageOrder.size() >= MaxPages) {
            fPages.erase(fPageOrder.front());
            fPageOrder.pop_front();
        }
        fPageOrder.push_back(number);
    }
    // The reference holds until the page is evicted or the model is cleared, so callers should use
    // it at once and not keep it.
    return fPages.insert_or_assign(number, std::move(page)).first->second;
}

TSearchModel::TPage TSearchModel::FormatPage(TQamTable &table) const {
    QStringList names;
    // Names are lower-cased here, so the ":name:" tokens of a template must be written in lower
    // case to match.
    for (int i = 0; i < table.RColCount(); ++i)
        names << table.GetColumns(i).toLower();
    TPage page;
    page.reserve(GlobalPoIle);
    for (; !table.GetEOF(); table.Next()) {
        TRow row;
        // Counts result columns, which exist only for selected columns; advancing it for the
        // others would shift the cells that follow.
        int field = 0;
        for (const auto &column : fVTS.Columns) {
            // Cells beyond MaxCells are not stored, and StoredCell answers with empty text for
            // them.
            if (row.cells.size() >= MaxCells)
                break;
            QString text;
            try {
                if (column->Selected())
                    text = FormatField(*column, table, field++, row);
                // The template replaces the text just formatted, but the FormatField call above is
                // still needed to move field on.
                if (!column->fShowValue.isEmpty())
                    text = FillTemplate(column->fShowValue, names, table);
            } catch (const EQamError &error) {
                // A bad value costs its own cell, not the page. field was advanced before the
                // call, so the next cells stay in step.
                qCWarning(lcSearchModel) << "cell of" << column->fName << "left empty:" << error.Message();
                text.clear();
            }
            // Line breaks would spoil a one-line cell: "a\r\nb" is stored as "a|b".
            row.cells << text.trimmed().replace(QLatin1String("\r\n"), QLatin1String("|"));
        }
        page.push_back(std::move(row));
    }
    return page;
}

QString TSearchModel::FormatField(const TColumnVTS &column, const TQamTable &table, int field,
                                  TRow &row) const {
    const QString &type = column.fmType;
    if (type == QLatin1String("image")) {
        // The picture is kept beside the cells, whose text stays empty; data() hands it out as the
        // decoration.
        row.picture = QImage::fromData(table.FieldAsBlob(field), "JPEG");
        return QString();
    }
    const QString value = table.GetFields(field);
    if (type == QLatin1String("filesize")) {
        // The error thrown for text that is not a number is caught in FormatPage, which leaves the
        // cell empty.
        bool number = false;
        const qint64 size = value.trimmed().toLongLong(&number);
        if (!number)
            throw EQamError(QStringLiteral("'") + value + QStringLiteral("' is not a valid integer value"));
        return SizeText ? SizeText(size) : QString::number(size);
    }
    if (type == QLatin1String("tablename")) {
        // Only the part before the first "#" is looked up: "a#5" gives "a".
        const QString name = value.section(QLatin1Char('#'), 0, 0);
        return fDB.ListaTabel.FindValueExt(name, name);
    }
    if (type == QLatin1String("progress")) {
        // Stored as "#" and a whole percent kept within 0 to 100: "45.6" becomes "#46", "130"
        // becomes "#100", and text that is not a number "#0".
        const double percent = value.trimmed().toDouble();
        return QLatin1Char('#') +
               QString::number(std::clamp(std::isfinite(percent) ? qRound(percent) : 0, 0, 100));
    }
    if (type == QLatin1String("price"))
        return KorektaS2P(value);
    if (IsUnixTimeColumn(column)) {
        const QString seconds = value.trimmed();
        if (seconds.isEmpty() || seconds == QLatin1String("0"))
            return QStringLiteral("---");
        const QDateTime moment = UnixToDateTime(qint32(seconds.toLongLong()));
        if (type == QLatin1String("date"))
            return moment.toString(QStringLiteral("yyyy-MM-dd"));
        if (type == QLatin1String("time"))
            return moment.toString(QStringLiteral("hh:mm:ss"));
        return QamDateTimeToStr(moment);
    }
    if (type == QLatin1String("select")) {
        // fL1 holds stored values and fL2 their captions: with {"0", "1"} and {"No", "Yes"}, "1"
        // shows "Yes". A value without a caption is shown as it is.
        const qsizetype at = column.fL1.indexOf(value);
        return at >= 0 && at < column.fL2.size() ? column.fL2.at(at) : value;
    }
    return value;
}

const TSearchModel::TRow *TSearchModel::Row(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    // With pages of 100, row 257 is entry 57 of page 2. The page can be shorter than the count
    // promised, for instance after a failed read, and the result is then null.
    const TPage &page = Page(row / GlobalPoIle);
    const size_t at = size_t(row % GlobalPoIle);
    return at < page.size() ? &page[at] : nullptr;
}

QString TSearchModel::StoredCell(int row, int cell) const {
    const TRow *stored = Row(row);
    return stored && cell >= 0 && cell < stored->cells.size() ? stored->cells.at(cell) : QString();
}

QVariant TSearchModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() == 0)
        return QVariant();
    const int cell = index.column() - 1;
    const TColumnVTS &column = *fVTS.Columns[size_t(cell)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const QString text = StoredCell(index.row(), cell);
        if (text == QLatin1String("1900-12-30"))
            return QStringLiteral("---");
        // Text starting with "#" is the stored form of a progress value, so it is held back here
        // and ProgressRole gives the number.
        return text.startsWith(QLatin1Char('#')) ? QString() : text;
    }
    case ProgressRole: {
        const QString text = StoredCell(index.row(), cell);
        if (column.fmType != QLatin1String("progress") || !text.startsWith(QLatin1Char('#')))
            return QVariant();
        return text.mid(1).toInt();
    }
    case Qt::DecorationRole:
        if (column.fmType == QLatin1String("image")) {
            const TRow *stored = Row(index.row());
            return stored && !stored->picture.isNull() ? QVariant(stored->picture) : QVariant();
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return Alignment(column);
    case Qt::BackgroundRole:
        // fSortColumn counts the described columns, not the grid's: 0 colours grid column 1.
        return cell == fSortColumn ? QVariant(SortColumnColor) : QVariant();
    default:
        return QVariant();
    }
}

QVariant TSearchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Section 0 is the extra column and has no caption; the upper check keeps the index below
    // within Columns.
    if (orientation != Qt::Horizontal || section <= 0 || section > int(fVTS.Columns.size()))
        return QVariant();
    const TColumnVTS &column = *fVTS.Columns[size_t(section - 1)];
    if (role == Qt::DisplayRole)
        return column.fValue;
    if (role == Qt::TextAlignmentRole)
        return Alignment(column);
    return QVariant();
}

Qt::ItemFlags TSearchModel::flags(const QModelIndex &index) const {
    // Cells can be selected but not edited, since the editable flag is left out.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
