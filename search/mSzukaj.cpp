// The search window: the form, its keys, the header's sort clicks and the picker's double-click.
#include "search/mSzukaj.h"

#include "db/QamDatabases.h"
#include "search/SearchModel.h"
#include "search/SearchVTS.h"
#include "ui/editors/QamFormKeys.h"
#include "ui_mSzukaj.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

// Also the smallest width a header section may take, so the fixed widths of icon and image columns
// have to stay at or above it.
constexpr int IndicatorWidth = 20;
constexpr int RowHeight = 19;
constexpr int IconWidth = 24;
constexpr int ImageSize = 48;

// Paints the indicator column (a framed cell in the window's button colour, an arrow at the focused
// row) and "progress" cells as progress bars; everything else as the style draws it.
class TSearchDelegate : public QStyledItemDelegate {
public:
    TSearchDelegate(QTableView *view) : QStyledItemDelegate(view), fView(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (index.column() == 0) {
            PaintIndicator(painter, option, index);
            return;
        }
        // An invalid variant marks a cell that holds no progress value, so the model alone decides
        // which cells become bars.
        const QVariant percent = index.data(TSearchModel::ProgressRole);
        if (!percent.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent.toInt();
        bar.text = QString::number(bar.progress) + QLatin1Char('%');
        bar.textVisible = true;
        // The style reads the bar's direction from this state flag; without it the bar would be
        // drawn as a vertical one.
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }

private:
    void PaintIndicator(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const {
        // The same painter goes on to draw other cells, so the pen and the antialiasing hint set
        // below must not outlive this call.
        painter->save();
        painter->fillRect(option.rect, option.palette.button());
        painter->setPen(Qt::black);
        // A one-pixel outline reaches one pixel past its rectangle on the right and at the bottom.
        // For a cell 20 wide and 19 high the rectangle is 19 by 18, and the frame then ends
        // exactly on the cell's last pixels.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        // Only the rows are compared, so the arrow shows whichever column is current. Without a
        // current cell the row is -1 and no arrow is drawn.
        if (fView->currentIndex().row() == index.row()) {
            const QRectF cell = option.rect;
            const QPointF middle = cell.center();
            QPainterPath arrow;
            arrow.moveTo(middle.x() - 3, middle.y() - 5);
            arrow.lineTo(middle.x() + 3, middle.y());
            arrow.lineTo(middle.x() - 3, middle.y() + 5);
            arrow.closeSubpath();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(arrow, option.palette.buttonText());
        }
        painter->restore();
    }

    QTableView *fView; // the grid it paints; its parent
};

} // namespace

TfSzukaj::TfSzukaj(TQamDatabase &db, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfSzukaj>()), QamDB(db),
      fSearchVTS(std::make_unique<TSearchVTS>()), fModel(new TSearchModel(db, *fSearchVTS, this)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    QTableView *grid = ui->VTS;
    grid->setModel(fModel);
    grid->setItemDelegate(new TSearchDelegate(grid));
    // The indicator column marks the focused row; the row header would repeat it.
    grid->verticalHeader()->hide();
    // The header bounds its default section size by this minimum, so a style's larger minimum
    // would otherwise make the rows taller than RowHeight.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    QHeaderView *header = grid->horizontalHeader();
    header->setSectionsMovable(true);
    // Keeps the indicator column leftmost while the other columns can be dragged.
    header->setFirstSectionMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // The last shown column takes what the widths leave, so that no empty header remains on the right.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(IndicatorWidth);
    connect(header, &QHeaderView::sectionClicked, this, &TfSzukaj::VTSHeaderClick);
    // setModel gives the grid a new selection model, so this connection has to come after it, and
    // another setModel call would leave it tied to the old one.
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfSzukaj::FocusFirstDataColumn);
    connect(ui->eSzukaj, &QLineEdit::textChanged, this, [this] { RefreshTable(true, true, false); });

    ui->eSzukaj->installEventFilter(this);
    grid->installEventFilter(this);
    // Mouse events arrive at the viewport and key presses at the grid itself, so the filter has to
    // sit on both.
    grid->viewport()->installEventFilter(this);
}

// The model is a child of the window and is deleted by the base class, later than the fSearchVTS
// member it refers to.
TfSzukaj::~TfSzukaj() {
    // The grid may still ask for headers while the dialog hides, after the description is gone.
    ui->VTS->setModel(nullptr);
}

QTableView &TfSzukaj::Grid() {
    return *ui->VTS;
}

// Expects the columns to be filled in already. Conditions in WhereGroup are dropped here, so they
// have to be added after this call, with RefreshNow false when the first statement needs them.
void TfSzukaj::CreateTable(bool RefreshNow) {
    fSearchVTS->WhereGroup.clear();
    fModel->Clear();
    QTableView *grid = ui->VTS;
    QHeaderView *header = grid->horizontalHeader();
    int rowHeight = RowHeight;
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    grid->setColumnWidth(0, IndicatorWidth);
    for (size_t i = 0; i < fSearchVTS->Columns.size(); ++i) {
        const TColumnVTS &column = *fSearchVTS->Columns[i];
        // Section 0 is the indicator, so Columns[0] is shown in section 1, Columns[1] in section 2
        // and so on.
        const int section = int(i) + 1;
        grid->setColumnHidden(section, !column.fVisible);
        int width = column.fWidth;
        QHeaderView::ResizeMode mode = QHeaderView::Interactive;
        if (column.fmType == QLatin1String("icon")) {
            width = IconWidth;
            mode = QHeaderView::Fixed;
        } else if (column.fmType == QLatin1String("image")) {
            width = ImageSize;
            // One image column raises the height of all rows, even when that column is hidden,
            // because visibility is not checked here.
            rowHeight = ImageSize;
            mode = QHeaderView::Fixed;
        }
        header->setSectionResizeMode(section, mode);
        grid->setColumnWidth(section, width);
    }
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    if (RefreshNow)
        RefreshTable(true, true, false);
}

// Only FromBegin has an effect. An exception from ShowTables leaves before the scrolling.
void TfSzukaj::RefreshTable(bool FromBegin, bool UstawZaznaczony, bool Speed, const QString &AutoSELID) {
    Q_UNUSED(UstawZaznaczony);
    Q_UNUSED(Speed);
    Q_UNUSED(AutoSELID);
    ShowTables();
    if (FromBegin)
        ui->VTS->scrollToTop();
}

void TfSzukaj::ShowTables() {
    const TSearchStatements statements = BuildSearchStatements(
        QamDB, *fSearchVTS, ui->eSzukaj->text(), fSortColumn, fSortOrder, QDateTime::currentDateTime());
    // Without a statement there is nothing to run, and the grid keeps the rows it has.
    if (statements.Select.isEmpty())
        return;
    fModel->Reload(statements);
}

void TfSzukaj::VTSHeaderClick(int section) {
    // This test must come first: while unsorted, section 0 would give -1, equal to fSortColumn,
    // and be taken for a second click on the sorted column. From unsorted, a click on section 3
    // sets fSortColumn to 2, ascending; another click there turns it to descending, and a click on
    // section 0 sets it back to -1.
    if (section <= 0) {
        fSortColumn = -1;
    } else if (section - 1 == fSortColumn) {
        fSortOrder = fSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        fSortColumn = section - 1;
        fSortOrder = Qt::AscendingOrder;
    }
    QHeaderView *header = ui->VTS->horizontalHeader();
    header->setSortIndicatorShown(fSortColumn >= 0);
    // The indicator counts header sections, one more than the column index.
    header->setSortIndicator(fSortColumn >= 0 ? fSortColumn + 1 : -1, fSortOrder);
    fModel->SetSortColumn(fSortColumn);
    RefreshTable(true, true, false);
}

void TfSzukaj::VTSDblClick() {
    if (!CloseOnDblClick)
        return;
    int first = -1;
    // The selection does not promise row order, so the topmost row is searched for: with rows 7, 3
    // and 5 selected, first ends as 3.
    for (const QModelIndex &row : ui->VTS->selectionModel()->selectedRows()) {
        if (first < 0 || row.row() < first)
            first = row.row();
    }
    bool number = false;
    const int id = first < 0 ? 0 : fModel->StoredCell(first, 0).toInt(&number);
    // number stays false both when no row is selected and when the cell is not a whole number, so
    // either case gives 0. The window is accepted all the same.
    fTag = number ? id : 0;
    accept();
}

void TfSzukaj::FocusFirstDataColumn(const QModelIndex &current, const QModelIndex &previous) {
    QTableView *grid = ui->VTS;
    // The indicator cells of both rows show whether their row holds the focus.
    grid->viewport()->update(grid->visualRect(fModel->index(previous.row(), 0)));
    grid->viewport()->update(grid->visualRect(fModel->index(current.row(), 0)));
    if (!current.isValid() || current.column() != 0)
        return;
    for (int section = 1; section < fModel->columnCount(); ++section) {
        if (!grid->isColumnHidden(section)) {
            // This raises currentChanged again and re-enters this method, but the nested call
            // finds a column other than 0 and returns. NoUpdate moves the focus and leaves the
            // selected rows as they are.
            grid->selectionModel()->setCurrentIndex(fModel->index(current.row(), section),
                                                    QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

bool TfSzukaj::eventFilter(QObject *watched, QEvent *event) {
    QTableView *grid = ui->VTS;
    // With CloseOnDblClick off, the double-click goes on to the grid's normal handling.
    if (event->type() == QEvent::MouseButtonDblClick && watched == grid->viewport() && CloseOnDblClick) {
        VTSDblClick();
        return true;
    }
    if (event->type() != QEvent::KeyPress || (watched != ui->eSzukaj && watched != grid))
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Escape closes the window although it has no "Anuluj" button.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        reject();
        return true;
    }
    if (watched == ui->eSzukaj && key->key() == Qt::Key_Down) {
        grid->setFocus(Qt::OtherFocusReason);
        // A current cell from an earlier visit is kept. Otherwise the row at the top of the
        // visible area is taken; rowAt gives -1 when it finds none, which becomes row 0.
        if (!grid->currentIndex().isValid() && fModel->rowCount() > 0)
            grid->setCurrentIndex(fModel->index(std::max(grid->rowAt(0), 0), 1));
        return true;
    }
    // A key handled by DefaultFormKeyDown is consumed and does not reach the box or the grid.
    return DefaultFormKeyDown(this, key) || QDialog::eventFilter(watched, event);
}
