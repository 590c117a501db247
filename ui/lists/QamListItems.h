// The list control behind every list of the program: one panel per row of a local query, stacked
// in a scrolling area and filled by the host's handler, with a hidden quick-search bar, a hover
// highlight and double clicks that report the row's id. Panels are made only for the rows that come
// into view (or that a caller asks for), from a pool that only grows and is reused by every refresh
// and scroll, so a list of a hundred thousand rows costs about as much as the few rows on screen.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QMenu;
class QScrollArea;
class QTimer;
class QWidget;
class TQamDatabase;
class TQamTable;
class TQamListItem;
class TQamListItems;

// How a child control of a row follows its panel when the panel is resized.
enum class TQamAnchor {
    Right,     // keeps its distance to the right edge
    LeftRight, // keeps both distances, so it stretches with the width
    Client,    // fills the whole panel
};

// The visual frame of one row: raised, or lowered while highlighted. It passes pointer, double
// click and context-menu events of itself and of its registered children to its item.
class TQamItemPanel : public QFrame {
    Q_OBJECT
public:
    TQamItemPanel(TQamListItem *item, QWidget *parent);

    bool IsLowered() const { return frameShadow() == QFrame::Sunken; }
    void SetLowered(bool lowered);
    // From now on child follows the panel's width (and, for Client, its height) as told.
    void Anchor(QWidget *child, TQamAnchor anchor);
    // Passes a width change that the children have not seen yet on to the anchored children
    // (a hidden panel is told of its new size only when it is shown again).
    void SyncAnchors();
    // From now on the panel's height follows child, a stretching child whose height depends on its
    // width (word-wrapped text): bottomMargin below it while it is shown, below its top while not.
    void FitHeightTo(QWidget *child, int bottomMargin);
    bool HasFittedChild() const { return fFitted != nullptr; }
    // Measures the fitted child for the panel's current width and sets the panel's height from it;
    // true when the height changed.
    bool FitHeight();
    // The menu this row opens on a right click; none lets the click reach the list's own menu.
    void SetPopupMenu(QMenu *menu);
    QMenu *PopupMenu() const;
    // The item forgets the panel when it is cleared; the panel then ignores its events.
    void DetachItem() { fItem = nullptr; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TAnchored {
        QWidget *fChild; // a child of this panel; children live as long as the panel
        TQamAnchor fAnchor;
    };
    TQamListItem *fItem;        // the row this panel shows; none once the row is cleared
    QPointer<QMenu> fPopupMenu; // the host's menu, not owned
    std::vector<TAnchored> fAnchored;
    int fAnchorWidth;           // the width the anchored children were placed for
    QWidget *fFitted = nullptr; // the child the height follows, or none
    int fFittedMargin = 0;      // room below it
};

// A one-line label that ends its text with an ellipsis where the text does not fit its width, so
// that a long name stops before the controls at the row's right (the "Pracuj" button).
class TQamElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text as the label shows it at its current width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One registered child control of a row: the panel owns the control, this only names it.
struct TQamComponentItem {
    QWidget *fComponent; // the control on the panel
    QString fName;       // its registered name, lower case
};

// One row of a list: its panel and the child controls the fill handler registered on it.
class TQamListItem {
public:
    // AParent: the widget the panel sits on (its holder on the list's area); AMParent: the list.
    TQamListItem(QWidget *AParent, TQamListItems *AMParent);
    ~TQamListItem();
    TQamListItem(const TQamListItem &) = delete;
    TQamListItem &operator=(const TQamListItem &) = delete;

    // Registers control C under name N (kept lower-cased); its double clicks reach the row.
    void Add(QWidget *C, const QString &N);
    // The control registered under N (case-insensitive), or none.
    QWidget *Find(const QString &N) const;
    // C itself when it is registered on this row, else none.
    QWidget *Find(const QObject *C) const;
    template <class T>
    T *FindAs(const QString &N) const {
        return qobject_cast<T *>(Find(N));
    }
    // Forgets all registrations; the controls stay on the panel.
    void ClearItems();

    TQamItemPanel *Panel() const { return fPanel; }
    TQamListItems *Parent() const { return fParent; }
    // The popup menu of this row's panel (the host's, not owned).
    void SetPopupMenu(QMenu *menu);

    // A double click on the panel or on a registered child.
    void DblClickPanel();
    // The pointer entered the panel (or one of its children).
    void sPanelMouseEnter();

    QString fID = QStringLiteral("0"); // id of the row shown, set by the fill handler
    QString fTagField;                 // free text for the host

private:
    friend class TQamListItems;
    QPointer<TQamItemPanel> fPanel; // owned; its parent widget may already have deleted it
    std::vector<TQamComponentItem> fItems;
    TQamListItems *fParent;
    int fRow = -1;      // the row of the list's last refresh it shows; -1 while it is free
    quint64 fUsed = 0;  // when it was last made, asked for or in view (the list's clock)
};

// The list: a hidden search bar and a scrolling area of pooled row panels on a host's widget.
// A refresh keeps the query's rows and makes the entries of the rows in view; the others are made
// when they scroll in or when a caller asks for them (Item, FindItemByID), placed first at the height
// of the refresh's first row. An entry out of view goes back to the pool when the pool is full and
// another row needs one, so a caller keeps an entry only for as long as it works on it.
class TQamListItems : public QObject {
    Q_OBJECT
public:
    using TOnAdd = std::function<void(TQamListItem *, TQamTable *)>;
    using TOnDblClick = std::function<void(TQamListItem *)>;
    using TOnDblClick2 = std::function<void(const QString &)>;
    using TItemAction = std::function<void(TQamListItem *)>;

    // Builds the search bar and the scrolling area on AParent (appended to its box layout, or to
    // a new one when it has none). AQamDB may be none until login opens the local database.
    TQamListItems(QWidget *AParent, TQamDatabase *AQamDB, QObject *AOwner = nullptr);
    ~TQamListItems() override;

    // Reloads the rows; WH is an extra condition (the search condition) or empty.
    void Refresh(const QString &WH = QString());
    // Free every item of the pool; the empty-list label shows.
    void Clear() { ClearItems(); }
    void ClearItems();

    // The entry of the first row whose id is exactly id, made now when it has none; without such a
    // row, the first item of the pool (left from earlier rows, hidden) with that id.
    TQamListItem *FindItemByID(qint64 id) const;
    TQamListItem *FindItemByID(const QString &id) const;
    // The item already made with id (of a row or left in the pool), never making one.
    TQamListItem *FindMadeItemByID(const QString &id) const;
    // A row of the last refresh has id.
    bool HasRowID(const QString &id) const;
    // Does action to every item of the pool now, and to every entry made later until the next
    // refresh, so that an entry made by scrolling shows what one made by the refresh would.
    void ApplyToEntries(const TItemAction &action);
    // With no Sender the highlighted item; with a Sender the item that has it registered.
    TQamListItem *FindItem(const QObject *Sender = nullptr) const;
    // Keeps the highlight when the pointer leaves the row (while a popup menu is open).
    void LockSelect() { fLockSelect = true; }
    bool IsSelectLocked() const { return fLockSelect; }

    // The host's side of the quick search (its key and wheel handling calls these).
    bool IsQuickSearchVisible() const;
    // Shows the search bar holding c, focused, caret after it; the key's release then filters.
    void OpenQuickSearch(QChar c);
    // Hides a visible search bar and refreshes without condition; false when it was hidden.
    bool CloseQuickSearch();
    // One wheel step at globalPos: scrolls one line when the point lies strictly inside the
    // scrolling area; false when it does not.
    bool WheelStep(const QPoint &globalPos, bool down);

    // The menu of the scrolling area (the host's, not owned); rows get theirs from the handler.
    void SetPopupMenu(QMenu *menu);
    QMenu *PopupMenu() const;

    // The statement a refresh runs: the base query, the conditions joined by AND, the order.
    static QString BuildStatement(const QString &query, const QString &where, const QString &WH,
                                  const QString &orderBy);
    // The search condition for the typed text over the comma-separated columns searchBy.
    static QString SearchCondition(const QString &searchBy, const QString &text);

    // Items in the pool.
    int Count() const { return int(fItems.size()); }
    // Below VisItems(): the entry of row index, made now when it has none (a made entry counts as part
    // of the list's state, so this stays const). From VisItems() on: item index of the pool.
    TQamListItem *Item(int index) const;
    // Rows of the last refresh.
    int VisItems() const { return fVisItems; }
    QScrollArea *Scroll() const;
    QWidget *Area() const { return fArea; }
    QLabel *NotFoundLabel() const { return fNotFound; }
    QFrame *PanelSearch() const { return fPanelSearch; }
    QLineEdit *PanelSearchEdit() const { return fPanelSearchEdit; }

    // Handlers of the rows' pointer events and of the highlight timer.
    void sPanelMouseEnter(TQamListItem *item);
    void sPanelMouseLeave();
    void sonTimer();
    void DblClick(TQamListItem *item);
    // Key handling of the search edit box.
    bool SearchEditKeyPress(int key);
    void SearchEditKeyUp();

    TQamDatabase *fQamDB; // where the rows come from; not owned, none while logged out
    QString fQuery;       // base statement ("SELECT * FROM zv_projekty")
    QString fWhere;       // standing condition, ANDed to the search condition; may be empty
    QString fOrderBy;     // ORDER BY list without the keywords; may be empty
    QString fSearchBy;    // comma-separated columns the search bar looks in; may be empty
    TOnAdd onAdd;         // fill handler, once per row
    TOnDblClick onDblClick;
    TOnDblClick2 onDblClick2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void AreaContextMenu(const QPoint &pos);
    void FitArea();
    // Lays out the hidden page of a stacked widget (a tab) this list sits on at the size of the
    // page showing, so that rows are filled at the width they will be shown with.
    void TakeShownPageSize();
    // Measures again the made rows whose height depends on the width.
    void FitRowHeights();
    // Moves the made panels to their rows and sizes the area to the rows; a height that changed above
    // the view scrolls by as much, so that the rows in view stay where they are.
    void PlaceRows();
    // Makes the entries of the rows that lie in the viewport.
    void MakeRowsInView();
    // The entry of row, made when it has none.
    TQamListItem *MakeRow(int row);
    // The pool item that is to show row: its own index when free, any free one, a new one while the
    // pool is under its budget, else the one longest unused out of view (taken from its row).
    TQamListItem *ItemForRow(int row);
    // Fills item from row through the fill handler and what ApplyToEntries asked; the panel's height.
    int Fill(TQamListItem *item, int row);
    // Takes the height a row's entry was filled with, moving the rows below it.
    void SetRowHeight(int row, int height);
    bool RowInView(int row) const;
    // The row whose id is id, or -1; the ids are read from the rows once per refresh when first asked.
    int RowOfID(const QString &id) const;

    QTimer *fTimer;                                    // 25 ms: drops the highlight after the pointer left
    QPointer<QFrame> fPanelSearch;                     // owned through the host's widget
    QLineEdit *fPanelSearchEdit;                       // child of fPanelSearch
    QPointer<QScrollArea> fScroll;                     // owned through the host's widget
    QWidget *fArea;                                    // the scrolled widget; the panels sit in bands on it
    QLabel *fNotFound;                                 // empty-list text, set by the host
    QPointer<QMenu> fPopupMenu;                        // menu of the scrolling area, not owned
    std::vector<std::unique_ptr<TQamListItem>> fItems; // the pool, in order of creation
    std::unique_ptr<TQamTable> fTable;                 // the rows of the last refresh, held in memory
    int fTableRow = 0;                                 // the row fTable stands on
    std::vector<int> fTops;       // top of every row in the area, and past the last one its bottom
    std::vector<int> fRowItem;    // pool index of every row's entry, -1 while it has none
    mutable QHash<QString, int> fRowByID; // first row of every id, read when first asked
    mutable bool fIDsRead = false;
    std::vector<TItemAction> fActions; // what ApplyToEntries asked since the refresh
    quint64 fClock = 0;                // counts the uses of entries
    int fShiftAbove = 0;               // height gained above the view, still to scroll by
    int fVisItems = 0;                 // rows of the last refresh
    int fContentBottom = 5;            // bottom of the last row
    int fAreaWidth = 0;                // width the panels were last fitted to
    bool fLaidOut = false;             // the viewport has had its real size
    bool fBusy = false;                // a refresh or a placing runs: scrolling makes nothing
    bool fLockSelect = false;
};
