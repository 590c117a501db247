// The pooled list control: a refresh reads the rows into memory and fills only the entries in view;
// scrolling fills the rows that come in, on panels taken from the pool, placed from the heights their
// fill handler leaves (a row not filled yet is as high as the refresh's first row).
#include "ui/lists/QamListItems.h"

#include "db/QamDatabases.h"
#include "util/QamInlineUtils.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcListItems, "zorvek.lists.items", QtInfoMsg)

namespace {

constexpr int HighlightDelayMs = 25; // the highlight outlives the pointer by this much
constexpr int SearchBarHeight = 30;
constexpr int RowMargin = 5; // left margin of the rows and the gap between them
// The width a list fills its rows at before it has ever been laid out (a window that starts hidden);
// the rows are fitted to the real width when the list is first shown.
constexpr int UnshownAreaWidth = 400;
// The pool grows to this many items before an entry out of view is taken for another row: a few
// screens of rows, so that scrolling back and forth seldom fills a row again.
constexpr size_t PoolBudget = 64;

// Suspends the drawing of a widget and its children for one scope, then repaints it once, also
// when the scope is left by an error.
class TRedrawPause {
public:
    explicit TRedrawPause(QWidget *widget) : fWidget(widget) { fWidget->setUpdatesEnabled(false); }
    ~TRedrawPause() { fWidget->setUpdatesEnabled(true); } // re-enabling repaints everything
    TRedrawPause(const TRedrawPause &) = delete;
    TRedrawPause &operator=(const TRedrawPause &) = delete;

private:
    QWidget *fWidget;
};

// Takes the rows off screen while a refresh fills them: nothing inside a hidden widget is laid out,
// announced or drawn piece by piece, so a refresh costs time in proportion to its rows. The area
// comes back, with the focus it held, when the scope ends, also when it ends by an error.
class TOffScreen {
public:
    explicit TOffScreen(QWidget *area) : fArea(area), fShown(!area->isHidden()) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && area->isAncestorOf(focus))
            fFocus = focus;
        if (fShown)
            fArea->hide();
    }
    ~TOffScreen() {
        if (fShown)
            fArea->show();
        if (fFocus && fFocus->isVisible())
            fFocus->setFocus();
    }
    TOffScreen(const TOffScreen &) = delete;
    TOffScreen &operator=(const TOffScreen &) = delete;

private:
    QWidget *fArea;
    bool fShown;              // the area was showing before
    QPointer<QWidget> fFocus; // a control of a row that had the focus
};

} // namespace

// ---- TQamItemPanel ----

TQamItemPanel::TQamItemPanel(TQamListItem *item, QWidget *parent) : QFrame(parent), fItem(item) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setGeometry(10, 10, 150, 10);
    fAnchorWidth = width();
}

void TQamItemPanel::SetLowered(bool lowered) {
    if (IsLowered() != lowered)
        setFrameShadow(lowered ? QFrame::Sunken : QFrame::Raised);
}

void TQamItemPanel::SetPopupMenu(QMenu *menu) {
    fPopupMenu = menu;
}

QMenu *TQamItemPanel::PopupMenu() const {
    return fPopupMenu;
}

void TQamItemPanel::Anchor(QWidget *child, TQamAnchor anchor) {
    SyncAnchors();
    fAnchored.push_back({child, anchor});
    if (anchor == TQamAnchor::Client)
        child->setGeometry(rect());
}

void TQamItemPanel::SyncAnchors() {
    const int delta = width() - fAnchorWidth;
    fAnchorWidth = width();
    for (const TAnchored &anchored : fAnchored) {
        QWidget *child = anchored.fChild;
        switch (anchored.fAnchor) {
        case TQamAnchor::Right:
            if (delta != 0)
                child->move(child->x() + delta, child->y());
            break;
        case TQamAnchor::LeftRight:
            if (delta != 0)
                child->resize(child->width() + delta, child->height());
            break;
        case TQamAnchor::Client:
            if (child->geometry() != rect())
                child->setGeometry(rect());
            break;
        }
    }
}

void TQamItemPanel::FitHeightTo(QWidget *child, int bottomMargin) {
    fFitted = child;
    fFittedMargin = bottomMargin;
}

bool TQamItemPanel::FitHeight() {
    if (!fFitted)
        return false;
    SyncAnchors();
    int bottom = fFitted->y();
    if (!fFitted->isHidden()) {
        const int height = fFitted->heightForWidth(fFitted->width());
        if (height >= 0 && height != fFitted->height())
            fFitted->resize(fFitted->width(), height);
        bottom += fFitted->height();
    }
    const int height = bottom + fFittedMargin;
    if (height == this->height())
        return false;
    resize(width(), height);
    return true;
}

void TQamItemPanel::enterEvent(QEnterEvent *event) {
    QFrame::enterEvent(event);
    if (fItem)
        fItem->sPanelMouseEnter();
}

void TQamItemPanel::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    if (fItem)
        fItem->Parent()->sPanelMouseLeave();
}

void TQamItemPanel::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
    if (fItem)
        fItem->DblClickPanel();
}

void TQamItemPanel::contextMenuEvent(QContextMenuEvent *event) {
    if (!fItem || !fPopupMenu) {
        event->ignore(); // the list's own menu, if any, takes it
        return;
    }
    event->accept();
    fItem->Parent()->LockSelect();
    fPopupMenu->popup(event->globalPos());
}

void TQamItemPanel::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    SyncAnchors();
}

bool TQamItemPanel::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonDblClick && fItem) {
        fItem->DblClickPanel();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// ---- TQamElidedLabel ----

QString TQamElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TQamElidedLabel::paintEvent(QPaintEvent *event) {
    Q_UNUSED(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

// ---- TQamListItem ----

TQamListItem::TQamListItem(QWidget *AParent, TQamListItems *AMParent)
    : fPanel(new TQamItemPanel(this, AParent)), fParent(AMParent) {}

TQamListItem::~TQamListItem() {
    ClearItems();
    if (fPanel) {
        // Deferred: the row may be cleared from inside an event of its own panel or children.
        fPanel->DetachItem();
        fPanel->hide();
        fPanel->deleteLater();
    }
}

void TQamListItem::Add(QWidget *C, const QString &N) {
    fItems.push_back({C, N.toLower()});
    C->installEventFilter(fPanel);
}

QWidget *TQamListItem::Find(const QString &N) const {
    for (const TQamComponentItem &component : fItems)
        if (component.fName.compare(N, Qt::CaseInsensitive) == 0)
            return component.fComponent;
    return nullptr;
}

QWidget *TQamListItem::Find(const QObject *C) const {
    for (const TQamComponentItem &component : fItems)
        if (component.fComponent == C)
            return component.fComponent;
    return nullptr;
}

void TQamListItem::ClearItems() {
    fItems.clear();
}

void TQamListItem::SetPopupMenu(QMenu *menu) {
    fPanel->SetPopupMenu(menu);
}

void TQamListItem::DblClickPanel() {
    fParent->DblClick(this);
}

void TQamListItem::sPanelMouseEnter() {
    fParent->sPanelMouseEnter(this);
}

// ---- TQamListItems ----

TQamListItems::TQamListItems(QWidget *AParent, TQamDatabase *AQamDB, QObject *AOwner)
    : QObject(AOwner), fQamDB(AQamDB) {
    fTimer = new QTimer(this);
    fTimer->setObjectName(QStringLiteral("fTimer"));
    fTimer->setInterval(HighlightDelayMs);
    connect(fTimer, &QTimer::timeout, this, &TQamListItems::sonTimer);

    fPanelSearch = new QFrame(AParent);
    fPanelSearch->setObjectName(QStringLiteral("PanelSearch"));
    fPanelSearch->setFixedHeight(SearchBarHeight);
    fPanelSearch->hide();
    fPanelSearchEdit = new QLineEdit(fPanelSearch);
    fPanelSearchEdit->setObjectName(QStringLiteral("PanelSearchEdit"));
    auto *searchLayout = new QHBoxLayout(fPanelSearch);
    searchLayout->setContentsMargins(5, 5, 5, 5);
    searchLayout->addWidget(fPanelSearchEdit);
    fPanelSearchEdit->installEventFilter(this);

    fScroll = new QScrollArea(AParent);
    fScroll->setObjectName(QStringLiteral("fScroll"));
    fScroll->setFrameShape(QFrame::NoFrame);
    fScroll->setWidgetResizable(false);
    fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fArea = new QWidget;
    fArea->setObjectName(QStringLiteral("fArea"));
    fArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fArea, &QWidget::customContextMenuRequested, this, &TQamListItems::AreaContextMenu);
    fScroll->setWidget(fArea);
    fScroll->viewport()->installEventFilter(this);
    connect(fScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TQamListItems::MakeRowsInView);

    fNotFound = new QLabel(fArea);
    fNotFound->setObjectName(QStringLiteral("NotFoundLabel"));
    fNotFound->setAlignment(Qt::AlignCenter);
    fNotFound->setWordWrap(true);
    QFont font = fNotFound->font();
    font.setPointSize(10);
    fNotFound->setFont(font);

    if (AParent) {
        auto *box = qobject_cast<QBoxLayout *>(AParent->layout());
        if (!box && !AParent->layout()) {
            box = new QVBoxLayout(AParent);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
        }
        if (box) {
            box->addWidget(fPanelSearch);
            box->addWidget(fScroll, 1);
        }
    }
    fScroll->show(); // the host's widget may be showing already
    FitArea();
}

TQamListItems::~TQamListItems() {
    fItems.clear();
    delete fPanelSearch.data();
    delete fScroll.data();
}

QString TQamListItems::BuildStatement(const QString &query, const QString &where, const QString &WH,
                                      const QString &orderBy) {
    QString condition;
    if (!WH.isEmpty() && !where.isEmpty())
        condition = WH + QStringLiteral(" AND ") + where;
    else if (!where.isEmpty())
        condition = where;
    else
        condition = WH;

    QString statement = query;
    if (!condition.isEmpty())
        statement += (query.contains(QStringLiteral(" WHERE ")) ? QStringLiteral(" AND ")
                                                                : QStringLiteral(" WHERE ")) +
                     condition;
    if (!orderBy.isEmpty())
        statement += QStringLiteral(" ORDER BY ") + orderBy;
    return statement;
}

QString TQamListItems::SearchCondition(const QString &searchBy, const QString &text) {
    QStringList columns;
    QamRozbij(columns, searchBy, QStringLiteral(","), false);
    if (columns.isEmpty())
        return QString();
    // Doubling every double quote keeps the typed text inside its literal.
    QString pattern = text.trimmed();
    pattern.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    QStringList comparisons;
    comparisons.reserve(columns.size());
    for (const QString &column : std::as_const(columns))
        comparisons << column + QStringLiteral(" LIKE \"%") + pattern + QStringLiteral("%\"");
    return QLatin1Char('(') + comparisons.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

void TQamListItems::Refresh(const QString &WH) {
    if (!fQamDB || !fScroll)
        return;
    const QScopedValueRollback busy(fBusy, true);
    TakeShownPageSize();
    {
        TOffScreen offScreen(fArea);
        TRedrawPause pause(fScroll);
        QScrollBar *bar = fScroll->verticalScrollBar();
        if (bar->value() > 0)
            bar->setValue(0);

        // A statement the database refuses leaves the rows of the refresh before.
        const QString statement = BuildStatement(fQuery, fWhere, WH, fOrderBy);
        std::unique_ptr<TQamTable> table = fQamDB->GetTable(statement, false);
        const int rows = table ? table->RRowCount() : 0; // reads them all into memory
        fTable = std::move(table);
        fTableRow = 0;
        fVisItems = rows;
        fRowItem.assign(size_t(rows), -1);
        fRowByID.clear();
        fIDsRead = false;
        fActions.clear();
        fShiftAbove = 0;
        for (const auto &item : fItems)
            item->fRow = -1; // a panel still under the pointer keeps its highlight if it shows a row again

        // The first row's height stands for every row not made yet.
        fTops.assign(size_t(rows) + 1, RowMargin);
        if (rows > 0) {
            const int height = Fill(ItemForRow(0), 0);
            for (size_t i = 1; i <= size_t(rows); ++i)
                fTops[i] = fTops[i - 1] + height + RowMargin;
        }
        fContentBottom = fTops.back();
        fBusy = false;
        FitArea(); // makes the rows in view
        fBusy = true;

        for (const auto &item : fItems) {
            if (item->fRow >= 0)
                continue;
            TQamItemPanel *panel = item->Panel();
            if (!panel->isHidden())
                panel->setVisible(false);
            panel->SetLowered(false); // a row that is not shown is not the one the pointer is on
        }
        fNotFound->setVisible(fVisItems == 0);
    }
    qCDebug(lcListItems) << "refreshed" << fVisItems << "rows, pool" << fItems.size();
}

void TQamListItems::ClearItems() {
    std::vector<QWidget *> holders;
    for (const auto &item : fItems)
        if (TQamItemPanel *panel = item->Panel())
            holders.push_back(panel->parentWidget());
    fItems.clear();
    for (QWidget *holder : holders)
        holder->deleteLater(); // its panel is already on its way out
    fTable.reset();
    fRowItem.clear();
    fTops.clear();
    fRowByID.clear();
    fIDsRead = false;
    fActions.clear();
    fShiftAbove = 0;
    fVisItems = 0;
    fContentBottom = RowMargin;
    if (fScroll) {
        FitArea();
        fNotFound->setVisible(true);
    }
}

TQamListItem *TQamListItems::Item(int index) const {
    if (index >= 0 && index < fVisItems)
        return const_cast<TQamListItems *>(this)->MakeRow(index);
    return fItems.at(size_t(index)).get();
}

TQamListItem *TQamListItems::MakeRow(int row) {
    const int index = fRowItem[size_t(row)];
    if (index >= 0) {
        TQamListItem *item = fItems[size_t(index)].get();
        item->fUsed = ++fClock;
        return item;
    }
    TQamListItem *item = ItemForRow(row);
    SetRowHeight(row, Fill(item, row));
    if (!fBusy) {
        {
            const QScopedValueRollback busy(fBusy, true);
            PlaceRows();
        }
        MakeRowsInView(); // a height changed above the view has moved it
    }
    return item;
}

TQamListItem *TQamListItems::ItemForRow(int row) {
    auto take = [&](TQamListItem *item) {
        if (item->fRow >= 0) {
            fRowItem[size_t(item->fRow)] = -1;
            item->Panel()->SetLowered(false); // out of view, so not under the pointer
        }
        item->fRow = row;
        return item;
    };
    if (size_t(row) < fItems.size() && fItems[size_t(row)]->fRow < 0)
        return take(fItems[size_t(row)].get());
    TQamListItem *oldest = nullptr;
    for (const auto &item : fItems) {
        if (item->fRow < 0)
            return take(item.get());
        if (fItems.size() >= PoolBudget && (!oldest || item->fUsed < oldest->fUsed) && !RowInView(item->fRow))
            oldest = item.get();
    }
    if (oldest)
        return take(oldest);
    const int width = fItems.empty() ? fArea->width() - 2 * RowMargin : fItems.back()->Panel()->width();
    // Each panel sits on a holder of its own, shown only while its row is in view.
    auto *holder = new QWidget(fArea);
    holder->setObjectName(QStringLiteral("holder"));
    holder->hide();
    fItems.push_back(std::make_unique<TQamListItem>(holder, this));
    TQamItemPanel *panel = fItems.back()->Panel();
    panel->setGeometry(RowMargin, 0, width, panel->height());
    return take(fItems.back().get());
}

int TQamListItems::Fill(TQamListItem *item, int row) {
    // The rows are in memory: moving to the nearest of the first, the current and the last row is cheap.
    if (row < fTableRow - row) {
        fTable->MoveFirst();
        fTableRow = 0;
    } else if (fVisItems - 1 - row < std::abs(row - fTableRow)) {
        fTable->MoveLast();
        fTableRow = fVisItems - 1;
    }
    for (; fTableRow < row; ++fTableRow)
        fTable->Next();
    for (; fTableRow > row; --fTableRow)
        fTable->Previous();

    size_t index = 0;
    while (fItems[index].get() != item)
        ++index;
    fRowItem[size_t(row)] = int(index);
    item->fUsed = ++fClock;
    TQamItemPanel *panel = item->Panel();
    panel->parentWidget()->move(0, fTops[size_t(row)]);
    panel->SyncAnchors();
    if (panel->isHidden()) // (showing polishes at once, also off screen)
        panel->setVisible(true);
    if (onAdd)
        onAdd(item, fTable.get());
    for (const TItemAction &action : fActions)
        action(item);
    return panel->height();
}

void TQamListItems::SetRowHeight(int row, int height) {
    const int delta = height - (fTops[size_t(row) + 1] - fTops[size_t(row)] - RowMargin);
    if (delta == 0)
        return;
    if (fScroll && fTops[size_t(row) + 1] - RowMargin <= fScroll->verticalScrollBar()->value())
        fShiftAbove += delta;
    for (size_t i = size_t(row) + 1; i < fTops.size(); ++i)
        fTops[i] += delta;
    fContentBottom = fTops.back();
}

bool TQamListItems::RowInView(int row) const {
    const int top = fScroll->verticalScrollBar()->value();
    const int bottom = top + fScroll->viewport()->height();
    return fTops[size_t(row)] < bottom && fTops[size_t(row) + 1] - RowMargin > top;
}

void TQamListItems::MakeRowsInView() {
    if (!fScroll || fBusy || fVisItems == 0)
        return;
    const QScopedValueRollback busy(fBusy, true);
    QScrollBar *bar = fScroll->verticalScrollBar();
    int top;
    do {
        top = bar->value();
        const int bottom = top + fScroll->viewport()->height();
        // The first row whose bottom lies below the top of the view.
        auto first = std::upper_bound(fTops.begin() + 1, fTops.end(), top + RowMargin);
        for (int row = int(first - fTops.begin()) - 1; row < fVisItems && fTops[size_t(row)] < bottom; ++row)
            MakeRow(row);
        PlaceRows();
    } while (bar->value() != top); // the area changed its height under the view
}

void TQamListItems::PlaceRows() {
    for (const auto &item : fItems) {
        QWidget *holder = item->Panel()->parentWidget();
        const bool inView = item->fRow >= 0 && RowInView(item->fRow);
        if (item->fRow >= 0) {
            const size_t row = size_t(item->fRow);
            const QRect geometry(0, fTops[row], fAreaWidth, fTops[row + 1] - fTops[row] - RowMargin);
            if (holder->geometry() != geometry)
                holder->setGeometry(geometry);
        }
        if (holder->isHidden() == inView)
            holder->setVisible(inView);
    }
    fArea->resize(fAreaWidth, std::max(fContentBottom, fScroll->viewport()->height()));
    if (fShiftAbove != 0) {
        QScrollBar *bar = fScroll->verticalScrollBar();
        bar->setValue(bar->value() + std::exchange(fShiftAbove, 0));
    }
}

int TQamListItems::RowOfID(const QString &id) const {
    if (!fIDsRead && fTable) {
        fIDsRead = true;
        auto *self = const_cast<TQamListItems *>(this);
        fRowByID.reserve(fVisItems);
        // The fill handlers take an entry's id from the row's id column.
        if (fTable->FieldExists(QStringLiteral("id"))) {
            self->fTable->MoveFirst();
            for (int row = 0; row < fVisItems; ++row, self->fTable->Next()) {
                const QString rowID = fTable->GetFieldByName(QStringLiteral("id"));
                if (!fRowByID.contains(rowID))
                    fRowByID.insert(rowID, row);
            }
            self->fTable->MoveFirst();
        }
        self->fTableRow = 0;
    }
    return fRowByID.value(id, -1);
}

TQamListItem *TQamListItems::FindItemByID(qint64 id) const {
    return FindItemByID(QString::number(id));
}

TQamListItem *TQamListItems::FindItemByID(const QString &id) const {
    const int row = RowOfID(id);
    if (row >= 0)
        return Item(row);
    return FindMadeItemByID(id);
}

TQamListItem *TQamListItems::FindMadeItemByID(const QString &id) const {
    TQamListItem *left = nullptr; // an item left from earlier rows
    for (const auto &item : fItems) {
        if (item->fID != id)
            continue;
        if (item->fRow >= 0)
            return item.get();
        if (!left)
            left = item.get();
    }
    return left;
}

bool TQamListItems::HasRowID(const QString &id) const {
    return RowOfID(id) >= 0;
}

void TQamListItems::ApplyToEntries(const TItemAction &action) {
    for (const auto &item : fItems)
        action(item.get());
    fActions.push_back(action);
}

TQamListItem *TQamListItems::FindItem(const QObject *Sender) const {
    for (const auto &item : fItems) {
        if (Sender ? item->Find(Sender) != nullptr : item->Panel()->IsLowered())
            return item.get();
    }
    return nullptr;
}

bool TQamListItems::IsQuickSearchVisible() const {
    return fPanelSearch && !fPanelSearch->isHidden();
}

void TQamListItems::OpenQuickSearch(QChar c) {
    if (!fPanelSearch)
        return;
    fPanelSearch->show();
    fPanelSearchEdit->setText(QString(c.toUpper()));
    fPanelSearchEdit->setFocus();
    fPanelSearchEdit->deselect();
    fPanelSearchEdit->setCursorPosition(fPanelSearchEdit->text().size());
}

bool TQamListItems::CloseQuickSearch() {
    if (!IsQuickSearchVisible())
        return false;
    fPanelSearch->hide();
    Refresh();
    return true;
}

bool TQamListItems::WheelStep(const QPoint &globalPos, bool down) {
    if (!fScroll || !fScroll->isVisible())
        return false;
    const QPoint local = fScroll->mapFromGlobal(globalPos);
    if (!fScroll->rect().adjusted(1, 1, -1, -1).contains(local))
        return false;
    fScroll->verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                                     : QAbstractSlider::SliderSingleStepSub);
    return true;
}

void TQamListItems::SetPopupMenu(QMenu *menu) {
    fPopupMenu = menu;
}

QMenu *TQamListItems::PopupMenu() const {
    return fPopupMenu;
}

QScrollArea *TQamListItems::Scroll() const {
    return fScroll;
}

void TQamListItems::AreaContextMenu(const QPoint &pos) {
    if (!fPopupMenu)
        return;
    LockSelect();
    fPopupMenu->popup(fArea->mapToGlobal(pos));
}

void TQamListItems::sPanelMouseEnter(TQamListItem *item) {
    fTimer->stop();
    fLockSelect = false;
    for (const auto &other : fItems)
        if (other.get() != item && other->fRow >= 0)
            other->Panel()->SetLowered(false);
    item->Panel()->SetLowered(true);
}

void TQamListItems::sPanelMouseLeave() {
    if (!fLockSelect)
        fTimer->start();
}

void TQamListItems::sonTimer() {
    fTimer->stop();
    for (const auto &item : fItems)
        if (item->fRow >= 0)
            item->Panel()->SetLowered(false);
}

void TQamListItems::DblClick(TQamListItem *item) {
    const QString id = item->fID; // the handlers may refresh the list under the item
    if (onDblClick)
        onDblClick(item);
    if (onDblClick2)
        onDblClick2(id);
}

bool TQamListItems::SearchEditKeyPress(int key) {
    return key == Qt::Key_Escape;
}

void TQamListItems::SearchEditKeyUp() {
    if (!IsQuickSearchVisible()) // the release of the Escape that closed the bar (and listed all)
        return;
    Refresh(SearchCondition(fSearchBy, fPanelSearchEdit->text()));
}

bool TQamListItems::eventFilter(QObject *watched, QEvent *event) {
    if (watched == fPanelSearchEdit) {
        if (event->type() == QEvent::KeyPress)
            return SearchEditKeyPress(static_cast<QKeyEvent *>(event)->key());
        if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            SearchEditKeyUp();
    } else if (fScroll && watched == fScroll->viewport() && event->type() == QEvent::Resize) {
        FitArea();
    }
    return QObject::eventFilter(watched, event);
}

void TQamListItems::FitArea() {
    QWidget *viewport = fScroll->viewport();
    int width = viewport->width();
    if (fScroll->isVisible())
        fLaidOut = true;
    else if (!fLaidOut) // rows filled at the first size would squeeze their controls to nothing
        width = std::max(width, UnshownAreaWidth);
    if (width != fAreaWidth) {
        const int delta = width - fAreaWidth;
        fAreaWidth = width;
        for (const auto &item : fItems) {
            TQamItemPanel *panel = item->Panel();
            panel->resize(panel->width() + delta, panel->height());
        }
        fNotFound->setGeometry(RowMargin, 50, width - 2 * RowMargin, 50);
        FitRowHeights();
    }
    if (fBusy || fVisItems == 0)
        PlaceRows();
    else
        MakeRowsInView();
}

void TQamListItems::FitRowHeights() {
    for (const auto &item : fItems) {
        TQamItemPanel *panel = item->Panel();
        if (item->fRow >= 0 && panel->HasFittedChild() && panel->FitHeight())
            SetRowHeight(item->fRow, panel->height());
    }
}

void TQamListItems::TakeShownPageSize() {
    if (fScroll->isVisible())
        return;
    QWidget *page = fScroll;
    QStackedWidget *stack = nullptr;
    while (page->parentWidget() && !(stack = qobject_cast<QStackedWidget *>(page->parentWidget())))
        page = page->parentWidget();
    if (!stack || !stack->isVisible())
        return; // nothing shows yet: the rows are fitted when the list is first shown
    // A page that is not showing is neither resized nor laid out with its stack.
    page->setGeometry(stack->contentsRect());
    QList<QWidget *> chain;
    for (QWidget *widget = fScroll->parentWidget(); widget != stack; widget = widget->parentWidget())
        chain.prepend(widget);
    for (QWidget *widget : std::as_const(chain))
        if (QLayout *layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    // The scrolling area places its viewport when it is told of its size, which a hidden widget is
    // told only when shown: tell it now, as showing it would.
    if (fScroll->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent event(fScroll->size(), QSize());
        QCoreApplication::sendEvent(fScroll, &event);
        fScroll->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    fLaidOut = true;
    FitArea();
}
