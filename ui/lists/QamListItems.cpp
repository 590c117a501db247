// The pooled list control: panels are created once and reused by every later refresh, placed in
// one pass from the heights their fill handler leaves, with redrawing suspended meanwhile.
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
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

Q_LOGGING_CATEGORY(lcListItems, "zorvek.lists.items", QtInfoMsg)

namespace {

constexpr int HighlightDelayMs = 25; // the highlight outlives the pointer by this much
constexpr int SearchBarHeight = 30;
constexpr int RowMargin = 5; // left margin of the rows and the gap between them
// The width a list fills its rows at before it has ever been laid out (a window that starts hidden);
// the rows are fitted to the real width when the list is first shown.
constexpr int UnshownAreaWidth = 400;
// The panels sit in bands of this many rows, and only the bands in view are shown. A widget with
// thousands of direct children makes every change of one of them cost time in proportion to all of
// them, and showing thousands of panels at once costs as much as building them.
constexpr size_t BandRows = 32;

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
    connect(fScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TQamListItems::ShowBandsInView);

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
    fVisItems = 0;
    TakeShownPageSize();
    {
        TOffScreen offScreen(fArea);
        TRedrawPause pause(fScroll);
        QScrollBar *bar = fScroll->verticalScrollBar();
        if (bar->value() > 0)
            bar->setValue(0);

        const QString statement = BuildStatement(fQuery, fWhere, WH, fOrderBy);
        std::unique_ptr<TQamTable> table = fQamDB->GetTable(statement, false);
        int position = RowMargin;
        int bandTop = 0; // position of the first row of the current band
        for (; table && !table->GetEOF(); table->Next()) {
            const size_t index = size_t(fVisItems);
            QWidget *band = Band(index);
            if (index % BandRows == 0) {
                bandTop = position;
                band->move(0, bandTop - bar->value());
            }
            TQamListItem *item;
            if (index < fItems.size()) {
                item = fItems[index].get();
            } else {
                const int width =
                    fItems.empty() ? fArea->width() - 2 * RowMargin : fItems.back()->Panel()->width();
                fItems.push_back(std::make_unique<TQamListItem>(band, this));
                item = fItems.back().get();
                item->Panel()->setGeometry(RowMargin, item->Panel()->y(), width, item->Panel()->height());
            }
            TQamItemPanel *panel = item->Panel();
            panel->move(panel->x(), position - bandTop);
            panel->SyncAnchors();
            if (panel->isHidden()) // (showing polishes at once, also off screen)
                panel->setVisible(true);
            ++fVisItems;
            if (onAdd)
                onAdd(item, table.get());
            position += panel->height() + RowMargin;
            band->resize(fAreaWidth, position - bandTop);
        }
        table.reset();

        for (size_t i = size_t(fVisItems); i < fItems.size(); ++i) {
            TQamItemPanel *panel = fItems[i]->Panel();
            if (!panel->isHidden())
                panel->setVisible(false);
            panel->SetLowered(false); // a row that is not shown is not the one the pointer is on
        }
        fContentBottom = position;
        FitArea();
        fNotFound->setVisible(fVisItems == 0);
    }
    qCDebug(lcListItems) << "refreshed" << fVisItems << "rows, pool" << fItems.size();
}

void TQamListItems::ClearItems() {
    fItems.clear();
    for (QWidget *band : fBands)
        band->deleteLater(); // its panels are already on their way out
    fBands.clear();
    fVisItems = 0;
    fContentBottom = RowMargin;
    if (fScroll) {
        FitArea();
        fNotFound->setVisible(true);
    }
}

QWidget *TQamListItems::Band(size_t index) {
    const size_t band = index / BandRows;
    while (fBands.size() <= band) {
        auto *widget = new QWidget(fArea);
        widget->setObjectName(QStringLiteral("band"));
        widget->resize(fAreaWidth, 0);
        widget->hide();
        fBands.push_back(widget);
    }
    return fBands[band];
}

void TQamListItems::ShowBandsInView() {
    if (!fScroll)
        return;
    const int top = fScroll->verticalScrollBar()->value();
    const int bottom = top + fScroll->viewport()->height();
    const size_t used = (size_t(fVisItems) + BandRows - 1) / BandRows;
    for (size_t i = 0; i < fBands.size(); ++i) {
        QWidget *band = fBands[i];
        const bool inView = i < used && band->y() < bottom && band->y() + band->height() > top;
        if (band->isHidden() == inView)
            band->setVisible(inView);
    }
}

TQamListItem *TQamListItems::FindItemByID(qint64 id) const {
    return FindItemByID(QString::number(id));
}

TQamListItem *TQamListItems::FindItemByID(const QString &id) const {
    for (const auto &item : fItems)
        if (item->fID == id)
            return item.get();
    return nullptr;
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
    for (int i = 0; i < fVisItems; ++i) {
        TQamListItem *other = fItems[size_t(i)].get();
        if (other != item)
            other->Panel()->SetLowered(false);
    }
    item->Panel()->SetLowered(true);
}

void TQamListItems::sPanelMouseLeave() {
    if (!fLockSelect)
        fTimer->start();
}

void TQamListItems::sonTimer() {
    fTimer->stop();
    for (int i = 0; i < fVisItems; ++i)
        fItems[size_t(i)]->Panel()->SetLowered(false);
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
        for (QWidget *band : fBands)
            band->resize(width, band->height());
        for (const auto &item : fItems) {
            TQamItemPanel *panel = item->Panel();
            panel->resize(panel->width() + delta, panel->height());
        }
        fNotFound->setGeometry(RowMargin, 50, width - 2 * RowMargin, 50);
        if (FitRowHeights())
            PlaceRows();
    }
    fArea->resize(width, std::max(fContentBottom, viewport->height()));
    ShowBandsInView();
}

bool TQamListItems::FitRowHeights() {
    bool changed = false;
    for (int i = 0; i < fVisItems; ++i) {
        TQamItemPanel *panel = fItems[size_t(i)]->Panel();
        if (panel->HasFittedChild() && panel->FitHeight())
            changed = true;
    }
    return changed;
}

void TQamListItems::PlaceRows() {
    int position = RowMargin;
    int bandTop = 0;
    for (size_t i = 0; i < size_t(fVisItems); ++i) {
        QWidget *band = fBands[i / BandRows];
        if (i % BandRows == 0) {
            bandTop = position;
            band->move(0, bandTop);
        }
        TQamItemPanel *panel = fItems[i]->Panel();
        panel->move(panel->x(), position - bandTop);
        position += panel->height() + RowMargin;
        band->resize(fAreaWidth, position - bandTop);
    }
    fContentBottom = position;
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
