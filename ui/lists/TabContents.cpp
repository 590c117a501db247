// The six tab lists' configuration and fill handlers. A handler runs once per row on a panel that
// may come from the pool: it finds its controls by name, creates only the missing ones (placing
// them once, with fixed geometry), then sets this row's texts, states and colours and the height.
#include "ui/lists/TabContents.h"

#include "db/QamDatabases.h"
#include "server/LinkHost.h"
#include "ui/lists/QamEntryBuilder.h"
#include "ui/lists/QamListItems.h"
#include "util/QamInlineUtils.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QColor Red(255, 0, 0);
const QColor Grey(0x90, 0x90, 0x90);   // a completed project's deadline
const QColor Silver(0xC0, 0xC0, 0xC0); // a cancelled project's deadline

// A date, or a date and time, read with the program's own reader; a date alone when dateOnly.
// Invalid when the text is not one.
QDateTime ParseDateTime(const QString &text, bool dateOnly) {
    // The reader fills date and time through its reference parameters. With dateOnly a colon is
    // enough to reject the text before the reader is asked, so a date followed by a clock time is
    // invalid there. When the reader leaves time unset, QDateTime takes midnight, and the day
    // counts in DeadlineText start from that.
    QDate date;
    QTime time;
    if ((dateOnly && text.contains(u':')) || !QamReadDateTime(text, date, time))
        return QDateTime();
    return QDateTime(date, time);
}

// Whole days between two wall-clock moments, as the difference of their calendar fields (a summer
// time change between them does not shorten a day).
qint64 WholeDaysBetween(const QDateTime &a, const QDateTime &b) {
    // Relabelling both wall clocks as UTC gives each day exactly 24 hours. From noon to noon over
    // the spring clock change only 23 real hours pass, yet this counts one whole day.
    const QDateTime wallA(a.date(), a.time(), Qt::UTC);
    const QDateTime wallB(b.date(), b.time(), Qt::UTC);
    // The division cuts off the started day, so 47 hours give 1. The absolute value drops the
    // direction, so a caller has to compare the two moments itself to learn which comes first.
    return qAbs(wallA.msecsTo(wallB)) / (qint64(86400) * 1000);
}

using B = TQamEntryBuilder; // the pieces entries are made of

// A person's head and shoulders in figure colour on a round background, 56 x 56.
QPixmap PaintContactPicture(const QColor &background, const QColor &figure) {
    QPixmap pixmap(56, 56);
    // A new pixmap has undefined contents; the transparent fill lets the row's own background show
    // in the corners outside the circle.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawEllipse(QRectF(1, 1, 54, 54));
    // The shoulders are an ellipse reaching from y 33 down to 69, past both the circle and the
    // 56-pixel picture. The clip cuts them along the circle's edge, so it has to be set before the
    // figure is drawn.
    QPainterPath clip;
    clip.addEllipse(QRectF(1, 1, 54, 54));
    painter.setClipPath(clip);
    painter.setBrush(figure);
    painter.drawEllipse(QRectF(18, 10, 20, 21));
    painter.drawEllipse(QRectF(8, 33, 40, 36));
    return pixmap;
}

} // namespace

// ---- free functions ----

QString DostosujDate(const QString &SD, const QDate &today) {
    // Ordered from two days back to two days ahead, so the index is the day offset plus 2: -2
    // gives element 0, today element 2, +2 element 4. The range test below keeps the index inside
    // the array.
    static const QString words[] = {QStringLiteral("przedwczoraj"), QStringLiteral("wczoraj"),
                                    QStringLiteral("dziś"), QStringLiteral("jutro"),
                                    QStringLiteral("pojutrze")};
    // Exactly ten characters count as a date alone, which also decides whether a time is appended
    // at the end. Surrounding blanks would change the length, so callers pass the text trimmed
    // where it may carry them.
    const bool dateOnly = SD.size() == 10;
    const QDateTime value = ParseDateTime(SD, dateOnly);
    if (!value.isValid())
        return SD;
    const qint64 offset = today.daysTo(value.date());
    if (offset < -2 || offset > 2)
        return SD;
    const QString &word = words[offset + 2];
    // The time is whatever follows the first ten characters. For tomorrow's date followed by "
    // 14:30" the offset is 1, the word is element 3, and the result is "jutro, 14:30".
    return dateOnly ? word : word + QStringLiteral(", ") + SD.mid(10).trimmed();
}

// A text of blanks alone counts as empty and yields D; otherwise the trimmed text comes back, not
// S as it was passed.
QString IfNoEmpty(const QString &S, const QString &D) {
    const QString trimmed = S.trimmed();
    return trimmed.isEmpty() ? D : trimmed;
}

// Text and colour change together, or not at all when PresenceLook returns false for the code.
void ShowPresence(QLabel *label, const QString &code) {
    TPresenceLook look;
    if (!PresenceLook(code, look))
        return;
    B::SetText(label, look.Text);
    B::SetForeground(label, QColor(look.Red, look.Green, look.Blue));
}

TDeadline DeadlineText(const QString &pdata_termin, const QDateTime &now) {
    const QDateTime parsed = ParseDateTime(pdata_termin, true);
    // A text that is no plain date takes now as its deadline. The day count is then 0, so the text
    // is returned unchanged and not overdue.
    const QDateTime deadline = parsed.isValid() ? parsed : now;
    // This date stands for no deadline. It has to be caught before the days are counted, or the
    // row would be shown as overdue by decades.
    if (pdata_termin == QLatin1String("1970-01-01"))
        return {QStringLiteral("Nieokreślony"), false};
    const qint64 days = WholeDaysBetween(deadline, now);
    // A deadline counts from its midnight. At 15:00 today's date is 15 hours back, which is 0 days
    // and not yet late; yesterday's is 39 hours back, which is 1 day and overdue. The second test
    // is needed because the day count has no sign, so a deadline next week would otherwise look
    // late.
    if (days <= 0 || deadline > now)
        return {pdata_termin, false};
    return {pdata_termin + QStringLiteral(" (-") + QString::number(days) + QLatin1Char(' ') +
                MSL(days, QStringLiteral("dzień"), QStringLiteral("dni"), QStringLiteral("dni")) +
                QLatin1Char(')'),
            true};
}

// ---- TTabContents ----

TTabContents::TTabContents(TTabHost &host, TClock now) : fHost(host), fNow(std::move(now)) {}

QString TTabContents::ZadaniaQuery(const QString &projektID) {
    return QStringLiteral("SELECT * FROM zv_zadania WHERE id_projekt=") + projektID;
}

// Both bounds are inclusive and cover one calendar day to the second, from 00:00:00 to 23:59:59.
// The day is written into the text, so the statement does not move on at midnight by itself.
QString TTabContents::KalendarzQuery(const QString &userID, const QDate &day) {
    const QString date = day.toString(DateFormat);
    return QStringLiteral("SELECT * FROM zv_kalendarz WHERE idu=") + userID +
           QStringLiteral(" AND pdata>=\"") + date + QStringLiteral(" 00:00:00\" AND pdata<=\"") + date +
           QStringLiteral(" 23:59:59\"");
}

// Only sets the list's fields; the rows are loaded when the list is refreshed. The handlers
// capture this object and reach the host through it, so both must live as long as the list may
// call them. The standing condition fWhere is left as it was.
void TTabContents::Configure(TTabList which, TQamListItems *list, TQamDatabase *db) {
    list->fQamDB = db;
    // Notifications have no menu, neither here on the scrolling area nor on their rows, where
    // AddPowiadomienia sets none as well.
    list->SetPopupMenu(which == TTabList::Powiadomienia ? nullptr : fHost.ListPopupMenu(which));
    switch (which) {
    case TTabList::Powiadomienia:
        list->fQuery = QStringLiteral("SELECT * FROM zv_powiadomienia");
        list->fOrderBy = QStringLiteral("add_time DESC");
        list->fSearchBy = QStringLiteral("pnazwa");
        list->onAdd = [this](TQamListItem *item, TQamTable *table) { AddPowiadomienia(item, table); };
        list->onDblClick2 = [this](const QString &id) { fHost.PowiadomienieClick(id); };
        break;
    case TTabList::Kontakty:
        list->fQuery = QStringLiteral("SELECT * FROM zv_kontakty");
        list->fOrderBy = QStringLiteral("pfirma, pnazwisko, pimie");
        list->fSearchBy = QStringLiteral("pfirma,pnazwisko,pimie,ptelefon1,pemail");
        list->onAdd = [this](TQamListItem *item, TQamTable *table) { AddContact(item, table); };
        list->onDblClick2 = [this](const QString &id) { fHost.WyslijWiadomosc2(id); };
        break;
    // As fOrderBy is not assigned in this case, configuring the list again keeps the order already
    // chosen.
    case TTabList::Projekty: // its order comes from the sort command
        list->fQuery = QStringLiteral("SELECT * FROM zv_projekty");
        list->fSearchBy = QStringLiteral("pnazwa");
        list->onAdd = [this](TQamListItem *item, TQamTable *table) { AddProject(item, table); };
        list->onDblClick2 = [this](const QString &id) { fHost.DodajEdytujProjekt(id); };
        break;
    case TTabList::Zadania:
        // The active project's id is copied into the statement now. When another project becomes
        // active, fQuery has to be set again before a refresh shows its tasks.
        list->fQuery = ZadaniaQuery(fHost.AktywnyProjektID());
        list->fOrderBy = QStringLiteral("pnazwa");
        list->fSearchBy = QStringLiteral("pnazwa");
        list->onAdd = [this](TQamListItem *item, TQamTable *table) { AddZadanie(item, table); };
        list->onDblClick2 = [this](const QString &id) { fHost.DodajEdytujZadanie(id); };
        list->NotFoundLabel()->setText(QStringLiteral("Wybierz projekt, na którym chcesz pracować!"));
        break;
    case TTabList::Kalendarz:
        // User and day are fixed at this moment; a refresh on the next day still asks for this one
        // until fQuery is set again.
        list->fQuery = KalendarzQuery(fHost.UserID(), fNow().date());
        list->fOrderBy = QStringLiteral("pdata");
        list->fSearchBy = QStringLiteral("pnazwa");
        list->onAdd = [this](TQamListItem *item, TQamTable *table) { AddKalendarz(item, table); };
        list->onDblClick2 = [this](const QString &id) { fHost.DodajEdytujKalendarz2(id); };
        break;
    case TTabList::Notatki:
        list->fQuery = QStringLiteral("SELECT * FROM zv_notatki");
        list->fOrderBy = QStringLiteral("pnazwa");
        list->fSearchBy = QStringLiteral("pnazwa");
        list->onAdd = [this](TQamListItem *item, TQamTable *table) { AddNotatka(item, table); };
        list->onDblClick2 = [this](const QString &id) { fHost.DodajEdytujNotatke(id); };
        break;
    }
}

// Supplies today from the injected clock. The leading :: is required, because the plain name would
// find this one-argument member and hide the free function.
QString TTabContents::DostosujDate(const QString &SD) const {
    return ::DostosujDate(SD, fNow().date());
}

// Both pictures are painted together on first use, so testing the light one is enough. Later calls
// return the same cached pixmap by reference, and its unchanged cache key lets AddContact see that
// a label already holds it.
const QPixmap &TTabContents::ContactPicture(bool darkSkin) {
    if (fPictureLight.isNull()) {
        fPictureLight = PaintContactPicture(QColor(0xd5, 0xdc, 0xe4), QColor(0x5b, 0x67, 0x78));
        fPictureDark = PaintContactPicture(QColor(0x4a, 0x52, 0x5e), QColor(0xc8, 0xd0, 0xda));
    }
    return darkSkin ? fPictureDark : fPictureLight;
}

// The host's two lists run in parallel: the code at a position belongs to the id at that position.
// An id that is not listed, or one whose position lies past the end of the codes, gets "3".
QString TTabContents::PresenceCode(const QString &contactId) {
    const QStringList &ids = fHost.StatusyA();
    const QStringList &codes = fHost.StatusyB();
    // The ids only grow (a code is replaced in place), so the index is extended, not rebuilt;
    // a list that shrank or changed under the index is indexed again.
    auto found = fStatusIndex.constFind(contactId);
    // The order of the tests matters. Every stored position is below fStatusIndexed, so once the
    // first test has ruled out a shorter list, ids.at(*found) is in range.
    if (ids.size() < fStatusIndexed || (found != fStatusIndex.constEnd() && ids.at(*found) != contactId)) {
        fStatusIndex.clear();
        fStatusIndexed = 0;
    }
    // Resumes where the last call stopped, so a lookup with no new ids costs only hash accesses.
    // The first position of a repeated id wins: ids 7, 9, 7 leave 7 at 0 and 9 at 1, with three
    // entries counted as indexed.
    for (; fStatusIndexed < ids.size(); ++fStatusIndexed)
        if (!fStatusIndex.contains(ids.at(fStatusIndexed)))
            fStatusIndex.insert(ids.at(fStatusIndexed), fStatusIndexed);
    // Looked up again because the clearing or the inserts above may have invalidated the earlier
    // iterator, and the id may only now have been added.
    found = fStatusIndex.constFind(contactId);
    return found == fStatusIndex.constEnd() ? QStringLiteral("3") : codes.value(*found, QStringLiteral("3"));
}

// The id is stored first because the presence lookup further down reads it back from the item.
// Fonts are prepared before the line heights are taken, since the later positions are calculated
// from them.
void TTabContents::AddContact(TQamListItem *item, TQamTable *table) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(fHost.ListPopupMenu(TTabList::Kontakty));
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    const int line12 = fBuild.Line12();
    const int line10 = fBuild.Line10();
    bool created;

    QLabel *obrazek = B::Ensure<QLabel>(item, QStringLiteral("obrazek"), created);
    if (created) {
        obrazek->setGeometry(8, 8, 56, 56);
        obrazek->setAlignment(Qt::AlignCenter);
    }
    const std::optional<QColor> edit = fHost.SkinSectionColor(QStringLiteral("EDIT"));
    // The EDIT colour decides which picture is used: a ColorToDiv value under 129 selects the one
    // for dark skins. A skin without that colour gets the light one.
    const QPixmap &picture = ContactPicture(edit && ColorToDiv(B::ColorValue(*edit)) < 129);
    // A pooled row mostly holds the right picture already, and equal cache keys spare setting it
    // again. A new label has a null pixmap, whose key differs, so it is filled the first time.
    if (obrazek->pixmap().cacheKey() != picture.cacheKey())
        obrazek->setPixmap(picture);

    QLabel *nazwisko = B::Label(item, QStringLiteral("nazwisko"), fBuild.Font12(), line12, created);
    if (created)
        nazwisko->move(obrazek->x() + obrazek->width() + 10, obrazek->y());
    // The company name comes first; only when it is blank does the row show surname and first
    // name.
    QString name = table->GetFieldByName(QStringLiteral("pfirma")).trimmed();
    if (name.isEmpty())
        name = table->GetFieldByName(QStringLiteral("pnazwisko")) + QLatin1Char(' ') +
               table->GetFieldByName(QStringLiteral("pimie"));
    B::SetAutoSizeText(nazwisko, name);

    // Captions at the left, values stretching to the right edge.
    fBuild.ContactLines(item, table, nazwisko->x(), nazwisko->y() + line12, 5, 20);

    QLabel *status = B::Label(item, QStringLiteral("status"), fBuild.Font10Bold(), line10, created);
    if (created) {
        // Placed from the panel's width at creation: on a panel 400 wide it covers 290 to 390. The
        // anchor then keeps the 10 pixels to the right edge, so this need not run again for a
        // reused panel.
        status->setGeometry(panel->width() - 100 - 10, 10, 100, line10);
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->Anchor(status, TQamAnchor::Right);
        B::SetForeground(status, QColor(128, 128, 128));
    }
    ShowPresence(status, PresenceCode(item->fID));

    // The width belongs to the list and is passed back unchanged; a handler decides only the
    // height. 75 leaves 11 pixels below the picture, which ends at 64.
    panel->resize(panel->width(), 75);
}

void TTabContents::AddProject(TQamListItem *item, TQamTable *table) {
    AddProjectOrTask(item, table, true);
}

void TTabContents::AddZadanie(TQamListItem *item, TQamTable *table) {
    AddProjectOrTask(item, table, false);
}

// Fills both kinds of row, which share their layout. The flag selects the menu, the frame's colour
// and condition, and the status format; only projects get the priority tag, the button and the
// grey or silver deadline.
void TTabContents::AddProjectOrTask(TQamListItem *item, TQamTable *table, bool project) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(fHost.ListPopupMenu(project ? TTabList::Projekty : TTabList::Zadania));
    if (project)
        item->fTagField = table->GetFieldByName(QStringLiteral("ppriorytet"));
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    const int line12 = fBuild.Line12();
    const int line10 = fBuild.Line10();
    const int pstatus = B::FieldAsInt(table, QStringLiteral("pstatus"), 0);
    bool created;

    // A commissioned project or task is framed in a colour of the skin.
    B::Frame(item, fHost.SkinSectionColor(project ? QStringLiteral("SELECTION") : QStringLiteral("LRGN")),
             B::FieldAsInt(table, project ? QStringLiteral("id_zadania") : QStringLiteral("id_projekt_rel"), 0) > 0);

    // The name ends before the "Pracuj" button (a long one with an ellipsis), the task's before
    // the edge.
    auto *nazwa = B::Ensure<TQamElidedLabel>(item, QStringLiteral("nazwa"), created);
    if (created) {
        nazwa->setTextFormat(Qt::PlainText);
        nazwa->setFont(fBuild.Font12());
        // For a project the room kept at the right is the button's 60, its margin of 8 and a gap
        // of 6. At a width of 400 the name ends at 326 and the button starts at 332; a task's name
        // runs on to 392.
        nazwa->setGeometry(10, 5, panel->width() - 10 - (project ? 60 + 8 + 6 : 8), line12);
        panel->Anchor(nazwa, TQamAnchor::LeftRight);
    }
    B::SetText(nazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());
    const QString popis = table->GetFieldByName(QStringLiteral("popis"));
    // Cut first and trimmed afterwards, so a cut that lands on a space leaves no blank at the end.
    nazwa->setToolTip(project ? popis.left(200).trimmed() : popis.trimmed());

    if (project) {
        QPushButton *pracuj = B::Ensure<QPushButton>(item, QStringLiteral("pracuj"), created);
        if (created) {
            pracuj->setText(QStringLiteral("Pracuj"));
            pracuj->setGeometry(panel->width() - 60 - 8, 10, 60, 28);
            panel->Anchor(pracuj, TQamAnchor::Right);
            // Connected once, when the button is created, although the panel later shows other
            // rows. The handler therefore reads the id from the item at the moment of the click;
            // an id captured here would go on naming the first row. With the button as context,
            // the connection ends when the button is destroyed.
            QObject::connect(pracuj, &QPushButton::clicked, pracuj,
                             [this, item] { fHost.PracujClick(item->fID.toLongLong()); });
        }
        // Two separate rules: the button can be pressed only while aktywny is exactly "0", and it
        // is hidden altogether for the completed and cancelled states 4 and 5.
        pracuj->setEnabled(table->GetFieldByName(QStringLiteral("aktywny")) == QLatin1String("0"));
        B::SetShown(pracuj, pstatus < 4);
    }

    QLabel *statusEt = B::Label(item, QStringLiteral("status_et"), fBuild.Font10(), line10, created);
    if (created) {
        statusEt->setGeometry(nazwa->x(), nazwa->y() + line12, 60, line10);
        statusEt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        statusEt->setText(QStringLiteral("Status:"));
    }
    QLabel *status = B::Ensure<QLabel>(item, QStringLiteral("status"), created);
    if (created) {
        status->setFont(fBuild.Font10Bold());
        // A project's status carries colour markup and gets a fixed width of 200. A task's is
        // plain text and starts at width 0, its size being left to SetAutoSizeText below.
        if (project) {
            status->setTextFormat(Qt::RichText);
            status->setGeometry(statusEt->x() + 60 + 10, statusEt->y(), 200, line10);
        } else {
            status->setTextFormat(Qt::PlainText);
            status->setGeometry(statusEt->x() + 60 + 10, statusEt->y(), 0, line10);
        }
    }
    // Indexed by pstatus, so the order here and in taskTexts is part of the data's meaning. The
    // colours of the last two entries equal Grey and Silver, which makes a closed project's status
    // and deadline match.
    static const QString projectTexts[] = {
        QStringLiteral("Wprowadzony"),
        QStringLiteral("<FONT COLOR=\"#ffff00\">W trakcie realizacji</FONT>"),
        QStringLiteral("Zgłoszony do akceptacji"),
        QStringLiteral("<FONT COLOR=\"#00ff00\">Zaakceptowany</FONT>"),
        QStringLiteral("<FONT COLOR=\"#909090\">Zakończony</FONT>"),
        QStringLiteral("<FONT COLOR=\"#C0C0C0\">Anulowany</FONT>")};
    static const QString taskTexts[] = {QStringLiteral("Wprowadzony"),
                                        QStringLiteral("W trakcie realizacji"),
                                        QStringLiteral("Zgłoszony do akceptacji"),
                                        QStringLiteral("Zaakceptowany"),
                                        QStringLiteral("Zakończony"),
                                        QStringLiteral("Anulowany")};
    // Keeps the index inside both six-element arrays.
    if (pstatus >= 0 && pstatus <= 5) {
        if (project)
            B::SetText(status, B::RichText(status, projectTexts[pstatus]));
        else
            B::SetAutoSizeText(status, taskTexts[pstatus]);
    }

    QLabel *dataEt = B::Label(item, QStringLiteral("data_et"), fBuild.Font10(), line10, created);
    if (created) {
        dataEt->setGeometry(statusEt->x(), statusEt->y() + line10, 60, line10);
        dataEt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        dataEt->setText(QStringLiteral("Termin:"));
    }
    QLabel *data = B::Label(item, QStringLiteral("data"), fBuild.Font10Bold(), 20, created);
    if (created)
        data->move(status->x(), dataEt->y());
    const TDeadline deadline = DeadlineText(table->GetFieldByName(QStringLiteral("pdata_termin")), fNow());
    B::SetAutoSizeText(data, deadline.fText);
    // Later choices win. Red marks an overdue date and the skin's text colour the others, but a
    // completed or cancelled project is recoloured even when late: its text keeps the day count,
    // only the red goes. A task stays red whatever its status.
    std::optional<QColor> color = deadline.fOverdue ? std::optional<QColor>(Red) : fHost.SkinTextColor();
    if (project && pstatus == 4)
        color = Grey;
    else if (project && pstatus == 5)
        color = Silver;
    B::SetForeground(data, color);

    const int ppostep = B::FieldAsInt(table, QStringLiteral("ppostep"), -1);
    // The bar sits 5 pixels under the deadline line. It is requested for every row, also with a
    // negative ppostep, so that a reused panel is brought to this row's state.
    B::ShowProgress(B::Bar(item, nazwa->x(), dataEt->y() + dataEt->height() + 5), ppostep);

    // A row with progress, zero included, is 15 pixels taller to make room for the bar.
    panel->resize(panel->width(), ppostep >= 0 ? 94 : 79);
}

// Sets no fixed height, unlike AddContact and AddProjectOrTask, because the length of the
// description differs from row to row.
void TTabContents::AddKalendarz(TQamListItem *item, TQamTable *table) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(fHost.ListPopupMenu(TTabList::Kalendarz));
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    const int line12 = fBuild.Line12();
    bool created;

    QLabel *nazwa = B::Label(item, QStringLiteral("nazwa"), fBuild.Font12(), line12, created);
    if (created)
        nazwa->move(10, 5);
    B::SetAutoSizeText(nazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());
    QLabel *data = fBuild.DateLabel(item);
    // Trimmed first because the ten-character test in DostosujDate would take a date with a
    // trailing blank for a date with a time.
    B::SetText(data, DostosujDate(table->GetFieldByName(QStringLiteral("pdata")).trimmed()));
    fBuild.HtmlText(item, QStringLiteral("popis"), nazwa->y() + line12 + 2,
                 table->GetFieldByName(QStringLiteral("popis")));
}

// Built like a calendar row but without a date label; the body comes from ptresc, and the control
// is registered under that name too.
void TTabContents::AddNotatka(TQamListItem *item, TQamTable *table) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(fHost.ListPopupMenu(TTabList::Notatki));
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    const int line12 = fBuild.Line12();
    bool created;

    QLabel *nazwa = B::Label(item, QStringLiteral("nazwa"), fBuild.Font12(), line12, created);
    if (created)
        nazwa->move(10, 5);
    B::SetAutoSizeText(nazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());
    fBuild.HtmlText(item, QStringLiteral("ptresc"), nazwa->y() + line12 + 2,
                 table->GetFieldByName(QStringLiteral("ptresc")));
}

void TTabContents::AddPowiadomienia(TQamListItem *item, TQamTable *table) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    // Set explicitly, so the row has no menu of its own and a right click goes on to the list,
    // where Configure sets none either.
    item->SetPopupMenu(nullptr);
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    const int line12 = fBuild.Line12();
    bool created;

    QLabel *pnazwa = B::Label(item, QStringLiteral("pnazwa"), fBuild.Font12(), line12, created);
    if (created)
        pnazwa->move(10, 5);
    B::SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")));
    QLabel *data = fBuild.DateLabel(item);
    // add_time holds a Unix time as text, so it is turned into a readable date and time before
    // DostosujDate can replace a near day by its word.
    B::SetText(data, DostosujDate(QamUnixTextToStr(table->GetFieldByName(QStringLiteral("add_time")))));
    fBuild.HtmlText(item, QStringLiteral("popis"), pnazwa->y() + line12,
                 table->GetFieldByName(QStringLiteral("popis")));
}
