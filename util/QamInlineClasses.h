// TMLista: a small ordered list of named entries, each with a text value, an extra text value and
// two byte-string values. The database object keeps its table, user and firm lists in it; the search
// window looks display names up with FindValueExt. Names are stored lower-cased and need not be unique.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class TMListaItem {
public:
    TMListaItem(const QString &lA, const QString &lB, const QString &lC);
    TMListaItem(const QString &lA, const QByteArray &lB, const QByteArray &lC);

    QString Name; // always lower case
    QString Value;
    QString ValueExt;     // extra value, e.g. a table's display name
    QByteArray AnsiValue; // byte values of AnsiAdd
    QByteArray AnsiValueExt;
};

class TMLista {
public:
    TMLista() = default;

    // Removes all items.
    void Clear();
    // Appends an item; answers its index.
    int Add(const QString &lA, const QString &lB, const QString &lC = QString());
    int AnsiAdd(const QString &lA, const QByteArray &lB, const QByteArray &lC = QByteArray());
    // Sets the Value of the first item whose Name equals lA exactly (so only a lower-case lA can
    // match) and answers -1; otherwise appends and answers the new index.
    int AddOrReplace(const QString &lA, const QString &lB);
    int AnsiAddOrReplace(const QString &lA, const QByteArray &lB);
    int getCount() const { return static_cast<int>(fLista.size()); }
    // Fields of the item at index; empty outside 0 .. count - 1.
    QString GetIndexName(int index) const;
    QString GetIndexValue(int index) const;
    QString GetIndexValueExt(int index) const;
    // Value (ValueExt, AnsiValue as text) of the first item named lA (any case); lDefault when none.
    QString FindValue(const QString &lA, const QString &lDefault) const;
    QString FindValueExt(const QString &lA, const QString &lDefault) const;
    QString AnsiFindValue(const QString &lA, const QByteArray &lDefault) const;
    // Reverse lookup: the Name of the first item whose Value equals lA lower-cased; lDefault when none.
    QString FindValueD(const QString &lA, const QString &lDefault) const;

private:
    const TMListaItem *Find(const QString &lA) const;

    QList<TMListaItem> fLista; // in insertion order
    QString fTempData1;        // kept for the list's callers; not used
    QString fTempData2;
};
