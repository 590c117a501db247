// The search window: a grid over one local table described by a TSearchVTS, filtered by the words of
// its search box, sorted by a header click and, as a picker, closed by a double-click that leaves the
// picked row's id in Tag(). Rows come from TSearchModel page by page as the grid shows them.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QTableView;
class TQamDatabase;
class TSearchModel;
class TSearchVTS;

namespace Ui {
class TfSzukaj;
}

class TfSzukaj : public QDialog {
    Q_OBJECT

public:
    // The window reads db, which must outlive it. Registering the window with the main window (so
    // that a logout closes it) is the caller's part.
    TfSzukaj(TQamDatabase &db, QWidget *parent = nullptr);
    ~TfSzukaj() override;

    TSearchVTS &SearchVTS() { return *fSearchVTS; }
    TSearchModel &Model() { return *fModel; }
    QTableView &Grid();

    // Header columns from SearchVTS().Columns; refreshed at once when RefreshNow.
    void CreateTable(bool RefreshNow);
    // Builds and runs the statement and shows its first rows. This program always asks for a fresh
    // start; the selection and top row are not kept across a refresh.
    void RefreshTable(bool FromBegin = true, bool UstawZaznaczony = true, bool Speed = false,
                      const QString &AutoSELID = QString());
    // Runs the statement of the current search text and sort; a database error empties the grid and
    // is raised again.
    void ShowTables();
    // Sorting as a header click on the grid's section (0, the indicator column, removes the sort).
    void VTSHeaderClick(int section);
    // The picker's double-click: Tag() becomes the first selected row's first cell, and the window closes.
    void VTSDblClick();

    // The picked row's id; 0 when none was picked.
    int Tag() const { return fTag; }
    // A double-click picks the row and closes the window.
    bool CloseOnDblClick = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FocusFirstDataColumn(const QModelIndex &current, const QModelIndex &previous);

    std::unique_ptr<Ui::TfSzukaj> ui;
    TQamDatabase &QamDB;
    std::unique_ptr<TSearchVTS> fSearchVTS;
    TSearchModel *fModel; // owned by the window
    int fSortColumn = -1; // index into the columns; -1 unsorted
    Qt::SortOrder fSortOrder = Qt::AscendingOrder;
    int fTag = 0;
};
