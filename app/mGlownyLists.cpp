// The popup menus of the main window's lists: their entries, the enabling of the edit and delete
// actions for the entry under the pointer, refreshing a list from the server, and the projects
// list's order, priorities and hidden statuses and the contacts list's own-contacts filter, which
// are settings kept across restarts.
#include "app/mGlowny.h"

#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"

#include "ui_mGlowny.h"

#include <QLoggingCategory>
#include <QMenu>

namespace {

// The contacts condition is logged at debug level and stays hidden until a logging rule enables
// this category.
Q_LOGGING_CATEGORY(lcLists, "zorvek.glowny.lists", QtWarningMsg)

// The hide entries' settings and conditions, in the order of the menu.
const struct {
    // The array index ties a row to its menu entry: CreateListMenus appends fHideEntries in this
    // order and ukryjProjekty reads both with the same index. New rows also need an object name at
    // the same place in hideNames.
    const char *Text;
    const char *Setting;
    // Starts with AND, because it is appended to a condition that already holds "(1=1) ".
    const char *Condition;
} HideEntries[] = {
    {"Ukryj projekty zrealizowane", "HiddenProject1", " AND (pstatus<>4)"},
    {"Ukryj projekty anulowane", "HiddenProject2", " AND (pstatus<>5)"},
    {"Ukryj projekty zaplanowane", "HiddenProject3", " AND (pstatus<>0)"},
};

} // namespace

// Builds the menus and fills the lists of sort, priority and hide entries that the handlers below
// walk through. It has to run once, before those handlers: a second run would append every entry
// again, and ukryjProjekty indexes fHideEntries without checking its size.
void TfGlowny::CreateListMenus() {
    const auto newMenu = [this](const char *name) {
        auto *menu = new QMenu(this);
        menu->setObjectName(QLatin1String(name));
        // aboutToShow comes before the menu is drawn, so the entries are enabled for the current
        // pointer position each time it opens.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { popupPopup(menu); });
        return menu;
    };
    const auto addEntry = [](QMenu *menu, const char *name, const QString &text) {
        QAction *entry = menu->addAction(text);
        entry->setObjectName(QLatin1String(name));
        return entry;
    };
    // The add actions show Insert, which the window's key handling gives to the page's add action.
    // As a shortcut it acts only where the action alone has it: in its open menu or on its button,
    // not on the window, where the five would be ambiguous.
    const auto addAdd = [this](QMenu *menu, QAction *action) {
        removeAction(action);
        action->setShortcut(QKeySequence(Qt::Key_Insert));
        action->setShortcutContext(Qt::WidgetShortcut);
        // Some platforms and styles leave shortcuts out of context menus, so showing it is
        // requested explicitly.
        action->setShortcutVisibleInContextMenu(true);
        menu->addAction(action);
    };
    // Records which list an entry refreshes, so that one handler, OdswiezTabele, serves all of
    // them. The helper is captured by reference and used only during this function; the connected
    // lambda keeps copies of the pointers it needs later.
    const auto addRefresh = [this, &addEntry](QMenu *menu, const char *name, TTabList list) {
        QAction *entry = addEntry(menu, name, QStringLiteral("Odśwież listę"));
        fRefreshEntries.insert(entry, list);
        connect(entry, &QAction::triggered, this, [this, entry] { OdswiezTabele(entry); });
    };

    popupKontakty = newMenu("popupKontakty");
    mnWyslijWiadomosc = addEntry(popupKontakty, "mnWyslijWiadomosc", QStringLiteral("Wyślij wiadomość"));
    connect(mnWyslijWiadomosc, &QAction::triggered, this, &TfGlowny::mnWyslijWiadomoscClick);
    popupKontakty->addSeparator();
    addAdd(popupKontakty, ui->acDodajKontakt);
    popupKontakty->addAction(ui->acEdytujKontakt);
    popupKontakty->addAction(ui->acUsunKontakt);
    popupKontakty->addSeparator();
    mnTylkoSwojeKontakty =
        addEntry(popupKontakty, "mnTylkoSwojeKontakty", QStringLiteral("Pokaż tylko swoje kontakty"));
    // A checkable action switches its state before it sends triggered, so the handler already
    // reads the new choice from isChecked().
    mnTylkoSwojeKontakty->setCheckable(true);
    // The entry is passed as Sender to mark a real click. A null Sender makes the handler load the
    // stored choice instead.
    connect(mnTylkoSwojeKontakty, &QAction::triggered, this,
            [this] { mnTylkoSwojeKontaktyClick(mnTylkoSwojeKontakty); });
    popupKontakty->addSeparator();
    addRefresh(popupKontakty, "mnOdswiezKontakty", TTabList::Kontakty);

    popupProjekty = newMenu("popupProjekty");
    QMenu *sortMenu = popupProjekty->addMenu(QStringLiteral("Sortuj według"));
    sortMenu->setObjectName(QStringLiteral("mnSortujWedlug"));
    const struct {
        const char *Name, *Text, *OrderBy;
    } sorts[] = {{"mnSortujStatus", "Statusu projektu", "pstatus DESC, pdata_termin"},
                 {"mnSortujNazwa", "Nazwy projektu", "pnazwa"},
                 {"mnSortujDataStart", "Daty rozpoczęcia", "pdata_start DESC"},
                 {"mnSortujTermin", "Terminie realizacji", "pdata_termin DESC"}};
    for (const auto &sort : sorts) {
        QAction *entry = addEntry(sortMenu, sort.Name, QString::fromUtf8(sort.Text));
        // This text is both the ORDER BY part and the value saved in SortProjectList. If it is
        // changed, a setting saved earlier no longer matches an entry, and no sort entry is
        // checked for it.
        entry->setData(QString::fromUtf8(sort.OrderBy));
        // The entries are checkable one by one, without an action group; sortujProjekty keeps a
        // single one checked.
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { sortujProjekty(entry); });
        fSortEntries << entry;
    }
    popupProjekty->addSeparator();
    QMenu *priorityMenu = popupProjekty->addMenu(QStringLiteral("Ustaw priorytet"));
    priorityMenu->setObjectName(QStringLiteral("mnUstawPriorytet"));
    const struct {
        const char *Name, *Text;
        int Priority;
    } priorities[] = {{"mnPriorytetBardzoWysoki", "Bardzo wysoki", 2},
                      {"mnPriorytetWysoki", "Wysoki", 1},
                      {"mnPriorytetNormalny", "Normalny", 0},
                      {"mnPriorytetNiski", "Niski", -1}};
    for (const auto &priority : priorities) {
        QAction *entry = addEntry(priorityMenu, priority.Name, QString::fromUtf8(priority.Text));
        // A larger number is more urgent. The projects list sorts by ppriorytet descending, so 2
        // comes first and -1 last.
        entry->setData(priority.Priority);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { ustawPriorytet(entry); });
        fPriorityEntries << entry;
    }
    popupProjekty->addSeparator();
    addAdd(popupProjekty, ui->acDodajProjekt);
    popupProjekty->addAction(ui->acEdytujProjekt);
    popupProjekty->addAction(ui->acUsunProjekt);
    popupProjekty->addSeparator();
    QMenu *hideMenu = popupProjekty->addMenu(QStringLiteral("Ukryj projekty"));
    hideMenu->setObjectName(QStringLiteral("mnUkryjProjekty"));
    const char *const hideNames[] = {"mnUkryjZrealizowane", "mnUkryjAnulowane", "mnUkryjZaplanowane"};
    // The bound comes from HideEntries, so hideNames has to be at least as long.
    for (size_t i = 0; i < std::size(HideEntries); ++i) {
        QAction *entry = addEntry(hideMenu, hideNames[i], QString::fromUtf8(HideEntries[i].Text));
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, entry] { ukryjProjekty(entry); });
        fHideEntries << entry;
    }
    popupProjekty->addSeparator();
    addRefresh(popupProjekty, "mnOdswiezProjekty", TTabList::Projekty);

    const struct {
        // A reference to the window's own pointer. Assigning through it in the loop below sets
        // popupZadania, popupKalendarz or popupNotatki, although the array itself is const.
        QMenu *&Menu;
        const char *Name, *RefreshName;
        QAction *Add, *Edit, *Delete;
        TTabList List;
    } simple[] = {
        {popupZadania, "popupZadania", "mnOdswiezZadania", ui->acDodajZadanie, ui->acEdytujZadanie,
         ui->acUsunZadanie, TTabList::Zadania},
        {popupKalendarz, "popupKalendarz", "mnOdswiezKalendarz", ui->acDodajPrzypomnienie,
         ui->acEdytujPrzypomnienie, ui->acUsunPrzypomnienie, TTabList::Kalendarz},
        {popupNotatki, "popupNotatki", "mnOdswiezNotatki", ui->acDodajNotatke, ui->acEdytujNotatke,
         ui->acUsunNotatke, TTabList::Notatki},
    };
    for (const auto &menu : simple) {
        menu.Menu = newMenu(menu.Name);
        addAdd(menu.Menu, menu.Add);
        menu.Menu->addAction(menu.Edit);
        menu.Menu->addAction(menu.Delete);
        menu.Menu->addSeparator();
        addRefresh(menu.Menu, menu.RefreshName, menu.List);
    }
}

// Gives the menu of a list, or null for the notifications, which have none. The switch has no
// default, so a compiler can warn when a new list is added without a case here.
QMenu *TfGlowny::ListPopupMenu(TTabList list) const {
    switch (list) {
    case TTabList::Kontakty:
        return popupKontakty;
    case TTabList::Projekty:
        return popupProjekty;
    case TTabList::Zadania:
        return popupZadania;
    case TTabList::Kalendarz:
        return popupKalendarz;
    case TTabList::Notatki:
        return popupNotatki;
    case TTabList::Powiadomienia:
        break;
    }
    return nullptr;
}

// Notes which entry the menu was opened on and enables the actions that need one. The add actions
// are left alone, so a click on the empty part of a list can still add.
void TfGlowny::popupPopup(QObject *Sender) {
    Q_UNUSED(Sender); // every list menu opens by the tab showing
    const int page = ui->PC->currentIndex();
    TQamListItems *list = PageList(page);
    if (!list)
        return;
    // Null when the pointer is over no entry. The choice made in the menu comes later, so
    // mnWyslijWiadomoscClick and ustawPriorytet work on this remembered entry.
    popupOnItem = list->FindItem();
    list->LockSelect();
    const bool onItem = popupOnItem != nullptr;
    switch (page) {
    case pgKontakty:
        ui->acEdytujKontakt->setEnabled(onItem);
        ui->acUsunKontakt->setEnabled(onItem);
        mnWyslijWiadomosc->setEnabled(onItem);
        break;
    case pgProjekty:
        ui->acEdytujProjekt->setEnabled(onItem);
        ui->acUsunProjekt->setEnabled(onItem);
        // The priority marks follow the entry: a tag of " 2 " is trimmed to 2 and checks "Bardzo
        // wysoki", and 5 would check none. Without an entry the marks stay as they were, and
        // ustawPriorytet then sends nothing.
        if (onItem) {
            const int priority = popupOnItem->fTagField.trimmed().toInt(); // 0 when not a number
            for (QAction *entry : std::as_const(fPriorityEntries))
                entry->setChecked(entry->data().toInt() == priority);
        }
        break;
    case pgZadania:
        ui->acEdytujZadanie->setEnabled(onItem);
        ui->acUsunZadanie->setEnabled(onItem);
        break;
    case pgKalendarz:
        ui->acEdytujPrzypomnienie->setEnabled(onItem);
        ui->acUsunPrzypomnienie->setEnabled(onItem);
        break;
    case pgNotatki:
        ui->acEdytujNotatke->setEnabled(onItem);
        ui->acUsunNotatke->setEnabled(onItem);
        break;
    default: // notifications: only the entry is taken
        break;
    }
}

// Asks the server for one table again and redraws its list. A Sender that is not an action, or not
// a registered refresh entry, is looked up without success and ignored.
void TfGlowny::OdswiezTabele(QObject *Sender) {
    const auto found = fRefreshEntries.constFind(qobject_cast<QAction *>(Sender));
    if (found == fRefreshEntries.constEnd())
        return;
    struct TTarget {
        const char *Table;
        TQamListItems *List;
    };
    TTarget target{};
    switch (*found) {
    case TTabList::Zadania:
        target = {"zv_zadania", ListaZadan.get()};
        break;
    case TTabList::Notatki:
        target = {"zv_notatki", ListaNotatek.get()};
        break;
    case TTabList::Projekty:
        target = {"zv_projekty", ListaProjekt.get()};
        break;
    case TTabList::Kontakty:
        target = {"zv_kontakty", ListaKontakt.get()};
        break;
    case TTabList::Kalendarz:
        target = {"zv_kalendarz", ListaKalendarz.get()};
        break;
    case TTabList::Powiadomienia:
        // Notifications have no table to request here.
        return;
    }
    try {
        // The answer's directives bring the rows; its code is not looked at.
        QStringList params{QStringLiteral("table=") + QLatin1String(target.Table)};
        QString value;
        SendCommand(nullptr, QStringLiteral("gettable"), &params, value);
        // The redraw follows the command, since the new rows are in place only then. An exception
        // skips it and shows the database error.
        RefreshIfAttached(target.List);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

// Serves both a click and a plain reapplication. A click stores its order first; a null Sender
// leaves the setting alone. Either way the order is then read back from the settings, so both
// cases share the same path.
void TfGlowny::sortujProjekty(QObject *Sender) {
    if (auto *entry = qobject_cast<QAction *>(Sender))
        SetToConfigString(QStringLiteral("SortProjectList"), entry->data().toString());
    const QString order =
        GetFromConfigString(QStringLiteral("SortProjectList"), QStringLiteral("pstatus DESC"));
    // Every entry is set again, which unchecks the previous choice. It also restores the check
    // when the user clicks the entry already chosen, as that click has just switched it off.
    for (QAction *entry : std::as_const(fSortEntries))
        entry->setChecked(entry->data().toString() == order);
    // Priority goes before the chosen order: sorting by name gives "ppriorytet DESC, pnazwa", so
    // names are compared only among projects of equal priority.
    ListaProjekt->fOrderBy = QStringLiteral("ppriorytet DESC, ") + order;
    RefreshIfAttached(ListaProjekt.get());
}

// Sends the chosen priority for the entry the menu was opened on. Answer code 10 means success
// here, and any other code is shown as an error.
void TfGlowny::ustawPriorytet(QObject *Sender) {
    auto *entry = qobject_cast<QAction *>(Sender);
    if (entry && popupOnItem) {
        try {
            QStringList params{QStringLiteral("rowid=") + popupOnItem->fID,
                               QStringLiteral("ppriorytet=") + QString::number(entry->data().toInt())};
            QString value;
            const int code = SendCommand(nullptr, QStringLiteral("addproject"), &params, value);
            if (code != 10)
                ShowErrorCode(code, &params);
        } catch (const EQamError &error) {
            ShowDatabaseError(error);
        }
    }
    // Runs in every case, even when nothing was sent. It puts the check marks and the list in
    // order again, since priority is the first sort key, and leaves the stored order unchanged.
    sortujProjekty(nullptr);
}

// Builds the projects condition from the hide entries. A null Sender first loads the checks from
// the settings; a click uses them as they stand.
void TfGlowny::ukryjProjekty(QObject *Sender) {
    // An always true start lets every condition begin with AND, and it stays valid when none is
    // added.
    QString where = QStringLiteral("(1=1) ");
    for (size_t i = 0; i < std::size(HideEntries); ++i) {
        QAction *entry = fHideEntries[qsizetype(i)];
        const QString setting = QLatin1String(HideEntries[i].Setting);
        // The current check is the fallback for a missing setting, and it is then written back
        // below, so the setting exists from the first run on.
        if (!Sender)
            entry->setChecked(GetFromConfigBool(setting, entry->isChecked()));
        SetToConfigBool(setting, entry->isChecked());
        // With the first and third entries checked, the result filters on (pstatus<>4) and
        // (pstatus<>0), while cancelled projects stay visible.
        if (entry->isChecked())
            where += QLatin1String(HideEntries[i].Condition);
    }
    ListaProjekt->fWhere = where;
    RefreshIfAttached(ListaProjekt.get());
}

// Follows the pattern of ukryjProjekty: null loads the stored choice, a click stores the new one,
// and both rebuild the condition and refresh the list.
void TfGlowny::mnTylkoSwojeKontaktyClick(QObject *Sender) {
    if (!Sender)
        mnTylkoSwojeKontakty->setChecked(
            GetFromConfigBool(QStringLiteral("ContactsOnlyOwner"), mnTylkoSwojeKontakty->isChecked()));
    SetToConfigBool(QStringLiteral("ContactsOnlyOwner"), mnTylkoSwojeKontakty->isChecked());
    // The id is the server's answer to the login; only its number goes into the condition.
    ListaKontakt->fWhere = QStringLiteral("(1=1) ");
    // With User.ID "42" the condition gains AND (idu=42). An id that is not a number converts to
    // 0, so the SQL stays well formed.
    if (mnTylkoSwojeKontakty->isChecked())
        ListaKontakt->fWhere +=
            QStringLiteral(" AND (idu=") + QString::number(User.ID.toLongLong()) + QLatin1Char(')');
    RefreshIfAttached(ListaKontakt.get());
    qCDebug(lcLists) << "contacts condition" << ListaKontakt->fWhere;
}
