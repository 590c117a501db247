// The ordered name/value list TMLista.
#include "util/QamInlineClasses.h"

TMListaItem::TMListaItem(const QString &lA, const QString &lB, const QString &lC)
    : Name(lA.toLower()), Value(lB), ValueExt(lC) {}

// Value and ValueExt stay empty here, so FindValue on such an entry answers empty text, not
// lDefault.
TMListaItem::TMListaItem(const QString &lA, const QByteArray &lB, const QByteArray &lC)
    : Name(lA.toLower()), AnsiValue(lB), AnsiValueExt(lC) {}

void TMLista::Clear() {
    fLista.clear();
}

int TMLista::Add(const QString &lA, const QString &lB, const QString &lC) {
    fLista.append(TMListaItem(lA, lB, lC));
    return getCount() - 1;
}

int TMLista::AnsiAdd(const QString &lA, const QByteArray &lB, const QByteArray &lC) {
    fLista.append(TMListaItem(lA, lB, lC));
    return getCount() - 1;
}

int TMLista::AddOrReplace(const QString &lA, const QString &lB) {
    for (TMListaItem &item : fLista) {
        if (item.Name == lA) {
            // Only Value changes; ValueExt and the byte values of the entry stay as they were.
            item.Value = lB;
            return -1;
        }
    }
    return Add(lA, lB);
}

// Works as AddOrReplace does, but on AnsiValue: an entry that Add made under the same name gets
// its byte value set and keeps its Value.
int TMLista::AnsiAddOrReplace(const QString &lA, const QByteArray &lB) {
    for (TMListaItem &item : fLista) {
        if (item.Name == lA) {
            item.AnsiValue = lB;
            return -1;
        }
    }
    return AnsiAdd(lA, lB);
}

QString TMLista::GetIndexName(int index) const {
    return index >= 0 && index < getCount() ? fLista.at(index).Name : QString();
}

QString TMLista::GetIndexValue(int index) const {
    return index >= 0 && index < getCount() ? fLista.at(index).Value : QString();
}

QString TMLista::GetIndexValueExt(int index) const {
    return index >= 0 && index < getCount() ? fLista.at(index).ValueExt : QString();
}

// A linear search in which the first of several equal names wins. The pointer leads into fLista
// and holds only until the list next changes, so the Find... methods read it at once.
const TMListaItem *TMLista::Find(const QString &lA) const {
    const QString name = lA.toLower();
    for (const TMListaItem &item : fLista) {
        if (item.Name == name)
            return &item;
    }
    return nullptr;
}

QString TMLista::FindValue(const QString &lA, const QString &lDefault) const {
    const TMListaItem *item = Find(lA);
    return item ? item->Value : lDefault;
}

QString TMLista::FindValueExt(const QString &lA, const QString &lDefault) const {
    const TMListaItem *item = Find(lA);
    return item ? item->ValueExt : lDefault;
}

// Byte values are text in the system code page, which is UTF-8 here.
QString TMLista::AnsiFindValue(const QString &lA, const QByteArray &lDefault) const {
    // An entry made by Add is found as well; it has no byte value, so the answer is empty and
    // lDefault is not used.
    const TMListaItem *item = Find(lA);
    return QString::fromUtf8(item ? item->AnsiValue : lDefault);
}

QString TMLista::FindValueD(const QString &lA, const QString &lDefault) const {
    const QString value = lA.toLower();
    for (const TMListaItem &item : fLista) {
        if (item.Value == value)
            return item.Name;
    }
    // The name answered is the stored one, in lower case, whatever spelling was added.
    return lDefault;
}
