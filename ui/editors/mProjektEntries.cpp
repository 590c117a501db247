/*
 * Fills list entries for tasks, participants and a contractor's tasks, and holds the helpers for
 * names, progress, contacts and keys that the editors share. A fill handler may meet a panel that
 * already served another row, so fonts, fixed positions and signal connections are set only when a
 * control is created, while texts, ticks, frames and visibility are set on every call. Clicks
 * travel out through the OnTick, OnContractor and OnMessage callbacks, which are looked up at
 * click time and may be unset. Contact data moves between "p" columns and "x" boxes by swapping
 * the first letter.
 */
#include "ui/editors/mProjektEntries.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/lists/QamEntryBuilder.h"
#include "ui/lists/QamListItems.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

using B = TQamEntryBuilder; // the pieces entries are made of

// The date that stands for "not finished" in pdata_end; the ticks compare against this exact text
// after trimming.
const QString NoDate = QStringLiteral("1970-01-01");

// A link label at the right edge, 150 wide: the contractor or the author of a task.
QLabel *EnsureLinkLabel(TQamListItem *item, const QFont &font, int height, const std::function<void()> &onClick) {
    // onClick is connected only when the label is created, and the one passed for later rows is
    // dropped. It must therefore find its row through the item when clicked, not capture values of
    // the current row.
    bool created;
    auto *pzlec = B::Ensure<QLabel>(item, QStringLiteral("pzlec"), created);
    if (created) {
        TQamItemPanel *panel = item->Panel();
        pzlec->setFont(font);
        pzlec->setTextFormat(Qt::RichText);
        pzlec->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pzlec->setAttribute(Qt::WA_TranslucentBackground);
        // The label ends 10 short of the right edge: on a panel 500 wide it starts at 340 and ends
        // at 490. The anchor is set after the geometry it refers to.
        pzlec->setGeometry(panel->width() - 150 - 10, 10, 150, height);
        panel->Anchor(pzlec, TQamAnchor::Right);
        QObject::connect(pzlec, &QLabel::linkActivated, pzlec, [onClick] { onClick(); });
    }
    return pzlec;
}

// The label renders rich text, so the name is escaped: a firm called "A<B" would otherwise be read
// as a tag. An empty text hides the label, which matters on a reused panel that showed a name
// before.
void SetLinkText(QLabel *label, const QString &text) {
    label->setText(QStringLiteral("<a href=\"#\">") + text.toHtmlEscaped() + QStringLiteral("</a>"));
    label->setToolTip(text);
    B::SetShown(label, !text.isEmpty());
}

// The done tick at the left of a task entry, 20 wide.
QCheckBox *EnsureTick(TQamListItem *item, const QFont &font, bool &created) {
    // created is handed back so that the caller can add its own one-time setup: a click handler
    // for project tasks, the disabled state for a contractor's tasks.
    auto *tick = B::Ensure<QCheckBox>(item, QStringLiteral("pstan"), created);
    if (created) {
        tick->setFont(font);
        tick->setGeometry(10, 9, 20, 20);
    }
    return tick;
}

// Returns markup, so the result belongs in a rich text label and must not be escaped again. Codes
// outside 0 to 5, such as the -1 passed as a fallback, give "Nieznany".
QString StatusHtml(int pstatus) {
    switch (pstatus) {
    case 0:
        return QStringLiteral("Wprowadzony");
    case 1:
        return QStringLiteral("W trakcie realizacji");
    case 2:
        return QStringLiteral("<FONT COLOR=\"#FF0000\">Zgłoszony do akceptacji</FONT>");
    case 3:
        return QStringLiteral("<FONT COLOR=\"#00FF00\">Zaakceptowany</FONT>");
    case 4:
        return QStringLiteral("Zrealizowany");
    case 5:
        return QStringLiteral("Anulowany");
    default:
        return QStringLiteral("Nieznany");
    }
}

// Code 0 and unknown codes both give "uczestnik". AddUczestnika compares this text with the typed
// position, so rewording a role also changes which positions count as repeats.
QString RoleText(int ptyp) {
    switch (ptyp) {
    case 1:
        return QStringLiteral("koordynator");
    case 2:
        return QStringLiteral("zleceniodawca");
    case 3:
        return QStringLiteral("podwykonawca");
    default:
        return QStringLiteral("uczestnik");
    }
}

} // namespace

// The outer trim removes the joining blank when the first name or surname is missing. With all
// three parts blank the result is empty, which the task entry relies on to hide its link.
QString ContractorName(const QString &firma, const QString &imie, const QString &nazwisko) {
    const QString firm = firma.trimmed();
    return firm.isEmpty() ? (imie.trimmed() + QLatin1Char(' ') + nazwisko.trimmed()).trimmed() : firm;
}

// Halves go to the even side: 12.5 gives 12 and 37.5 gives 38.
int RoundProgress(double value) {
    return int(std::nearbyint(value)); // the default rounding mode takes a half to the even neighbour
}

// Tasks of 25 and 50 sum to 75; 75 / 200 * 100 is 37.5, which rounds to 38. Returning -1 for an
// empty list also avoids a division by zero and keeps "no tasks" apart from a real mean of 0.
int MeanProgress(const QStringList &ppostep) {
    if (ppostep.isEmpty())
        return -1;
    qint64 sum = 0;
    for (const QString &value : ppostep)
        sum += value.trimmed().toInt();
    return RoundProgress(double(sum) / (100.0 * double(ppostep.size())) * 100.0);
}

bool CopyContactToPage(TQamDatabase &db, const QString &contactId, QWidget *page) {
    const auto row = db.GetTable(QStringLiteral("SELECT * FROM zv_kontakty WHERE id=") + contactId);
    if (!row || row->GetEOF())
        return false;
    // Column "pfirma" fills box "xfirma". Names are lowered first because findChild matches case
    // exactly, so the boxes need lower-case names; columns without a box are passed over.
    for (int i = 0; i < row->RColCount(); ++i) {
        QString name = row->GetColumns(i).toLower();
        if (!name.startsWith(QLatin1Char('p')))
            continue;
        name[0] = QLatin1Char('x');
        if (auto *box = page->findChild<QLineEdit *>(name))
            box->setText(row->GetFields(i));
    }
    return true;
}

// Only the first character of a line is changed, so an "x" inside the name or value stays. Lines
// that start with another letter are passed through as they are.
QStringList ContactParamsFromPage(QWidget *window, QWidget *page) {
    QStringList params;
    GetFieldsFromForm(params, window, page);
    for (QString &line : params)
        if (line.startsWith(QLatin1Char('x')))
            line[0] = QLatin1Char('p');
    return params;
}

// linkedId belongs to the caller and is changed in place. Unlinking and picking are separate
// clicks: after an unlink the method returns without opening the search, and Cancel leaves link,
// button and boxes untouched.
void LinkContact(TEditorHost &host, QWidget *window, QWidget *page, QPushButton *button, QString &linkedId,
                 const QString &question) {
    if (!linkedId.isEmpty() && linkedId != QLatin1String("0")) {
        const TUserPrompt::TAnswer answer = host.Prompt().Ask(QStringLiteral("Usuwanie powiązania"), question, true);
        if (answer == TUserPrompt::Cancel)
            return;
        // Yes also resets the country box to its default "Polska" instead of emptying it. No skips
        // this block, so the link goes but the copied texts stay as typed data.
        if (answer == TUserPrompt::Yes) {
            for (QLineEdit *box : page->findChildren<QLineEdit *>())
                if (box->objectName().startsWith(QLatin1Char('x')))
                    box->setText(box->objectName() == QLatin1String("xkraj") ? QStringLiteral("Polska") : QString());
        }
        linkedId.clear();
        button->setText(QStringLiteral("Szukaj"));
        return;
    }
    // A closed search without a choice, or no session database, returns before anything is
    // changed, so the old state stays.
    const QString id = host.PickContact(window);
    TQamDatabase *db = host.SessionDatabase();
    if (id.isEmpty() || !db)
        return;
    linkedId = id;
    button->setText(QStringLiteral("Usuń powiązanie"));
    CopyContactToPage(*db, id, page);
}

// Escape returns true even without a list, so the caller treats it as handled on every page.
bool ListPageKeyDown(TQamListItems *list, const QKeyEvent *key) {
    const int code = key->key();
    if (code == Qt::Key_Escape) {
        if (list)
            list->CloseQuickSearch();
        return true;
    }
    // Qt's codes for these keys equal the upper-case ASCII characters, so the A key opens the
    // search with "A". With any modifier, Shift and the keypad flag included, or with the bar
    // already visible, the key is left to its normal receiver.
    const bool letterOrDigit = (code >= Qt::Key_A && code <= Qt::Key_Z) || (code >= Qt::Key_0 && code <= Qt::Key_9);
    if (!letterOrDigit || key->modifiers() != Qt::NoModifier || !list || list->IsQuickSearchVisible())
        return false;
    list->OpenQuickSearch(QChar(code));
    return true;
}

QString RowDocument(const QStringList &names) {
    QString document = QStringLiteral("<data>");
    for (const QString &line : names) {
        // The first "=" splits the line, so "popis=a=b" gives the value "a=b". Lines with no "="
        // or with an empty name are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = line.left(equals);
        // The reader of row documents takes "<", ">" and "&" back from their entities.
        QString value = line.mid(equals + 1).replace(QLatin1String("#13#10"), QLatin1String("\r\n"));
        // "&" has to be replaced first: done last, it would turn the "&lt;" made from "<" into
        // "&amp;lt;".
        value.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"));
        document += QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
    }
    return document + QStringLiteral("</data>");
}

// An invalid colour becomes nullopt, so callers need not test the colour themselves.
std::optional<QColor> TProjectEntries::SkinSection(const QString &section) const {
    const QColor color = fHost.SkinSectionColor(section);
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}

void TProjectEntries::AddZadanie(TQamListItem *item, TQamTable *table, QMenu *popup) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(popup);
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    bool created;

    // A positive id_projekt_rel marks the task as commissioned, which decides the frame, the
    // status line and where the description starts.
    const bool commissioned = B::FieldAsInt(table, QStringLiteral("id_projekt_rel"), 0) > 0;
    B::Frame(item, SkinSection(QStringLiteral("SELECTION")), commissioned);

    QCheckBox *pstan = EnsureTick(item, fBuild.Font12(), created);
    if (created)
        QObject::connect(pstan, &QCheckBox::clicked, pstan, [this, item](bool ticked) {
            if (OnTick)
                OnTick(item, ticked);
        });
    // clicked() comes from the user only: setting the state here sends nothing.
    pstan->setProperty("taskId", item->fID);
    // Anything other than NoDate shows as done.
    pstan->setChecked(table->GetFieldByName(QStringLiteral("pdata_end")).trimmed() != NoDate);

    QLabel *pnazwa = B::Label(item, QStringLiteral("pnazwa"), fBuild.Font12(), fBuild.Line12(), created);
    if (created)
        pnazwa->move(pstan->x() + pstan->width() + 3, 5);
    B::SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());

    QLabel *pzlec = EnsureLinkLabel(item, fBuild.Font10(), fBuild.Line10(), [this, item] {
        if (OnContractor)
            OnContractor(item);
    });
    const QString contractor =
        ContractorName(table->GetFieldByName(QStringLiteral("xfirma")), table->GetFieldByName(QStringLiteral("ximie")),
                       table->GetFieldByName(QStringLiteral("xnazwisko")));
    // The brackets are added only around a real name; an empty contractor must reach SetLinkText
    // as an empty string, or "()" would be shown as a link.
    SetLinkText(pzlec, contractor.isEmpty() ? QString() : QLatin1Char('(') + contractor + QLatin1Char(')'));

    QProgressBar *pasek = B::Bar(item, 10, pnazwa->y() + fBuild.Line12() + 5);
    B::ShowProgress(pasek, B::FieldAsInt(table, QStringLiteral("ppostep"), -1));

    // The label is made for plain tasks too and then hidden, since the same panel may next show a
    // commissioned one.
    QLabel *pstatus = B::Ensure<QLabel>(item, QStringLiteral("pstatus"), created);
    if (created) {
        pstatus->setTextFormat(Qt::RichText);
        pstatus->setFont(fBuild.Font10());
        pstatus->setGeometry(10, pasek->y() + pasek->height() + 5, panel->width() - 10 - 5, fBuild.Line10());
        panel->Anchor(pstatus, TQamAnchor::LeftRight);
    }
    B::SetText(pstatus, commissioned ? QStringLiteral("Status: <b>") +
                                           StatusHtml(B::FieldAsInt(table, QStringLiteral("pstatus"), -1)) +
                                           QStringLiteral("</b>")
                                     : QString());
    B::SetShown(pstatus, commissioned);

    // Worked out for each row, because a hidden status label keeps its position: without a status
    // the description moves up to just below the bar.
    const int top = commissioned ? pstatus->y() + pstatus->height() + 5 : pasek->y() + pasek->height() + 5;
    fBuild.HtmlText(item, QStringLiteral("popis"), top, table->GetFieldByName(QStringLiteral("popis")));
}

void TProjectEntries::AddUczestnika(TQamListItem *item, TQamTable *table, QMenu *popup) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(popup);
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    bool created;

    // A participant defined by another user (the principal) is framed.
    B::Frame(item, SkinSection(QStringLiteral("LRGN")), table->GetFieldByName(QStringLiteral("idu")) != fHost.UserID());

    QLabel *pnazwa = B::Label(item, QStringLiteral("pnazwa"), fBuild.Font12(), fBuild.Line12(), created);
    if (created)
        pnazwa->move(10, 5);
    B::SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());

    QLabel *stanowisko = B::Label(item, QStringLiteral("stanowisko"), fBuild.Font10(), fBuild.Line10(), created);
    if (created) {
        stanowisko->setGeometry(panel->width() - 180 - 8, pnazwa->y(), 180, fBuild.Line10());
        stanowisko->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->Anchor(stanowisko, TQamAnchor::Right);
    }
    QString role = RoleText(B::FieldAsInt(table, QStringLiteral("ptyp"), 0));
    const QString title = table->GetFieldByName(QStringLiteral("pstanowisko")).trimmed();
    // A position that only repeats the role is dropped whatever its case: role 1 with
    // "Koordynator" shows "(koordynator)", with "Kierownik" it shows "(koordynator - Kierownik)".
    if (!title.isEmpty() && title.compare(role, Qt::CaseInsensitive) != 0)
        role += QStringLiteral(" - ") + title;
    B::SetText(stanowisko, QLatin1Char('(') + role + QLatin1Char(')'));
    // A role longer than the 180 grows to the left rather than losing its start.
    const int roleRight = stanowisko->x() + stanowisko->width();
    stanowisko->ensurePolished(); // the skin's font of a fresh label counts in its size
    // The right edge is kept: on a panel 600 wide it lies at 592, so a role needing 230 starts at
    // 362. The minimum of 180 also brings the label back to normal when a reused panel gets a
    // shorter role.
    const int roleWidth = std::max(180, stanowisko->sizeHint().width());
    if (roleWidth != stanowisko->width())
        stanowisko->setGeometry(roleRight - roleWidth, stanowisko->y(), roleWidth, stanowisko->height());

    auto *wyslij = B::Ensure<QPushButton>(item, QStringLiteral("wyslij"), created);
    if (created) {
        wyslij->setText(QStringLiteral("Wyślij wiadomość"));
        // At least 110 wide, and as wide as its text needs under the skin's font.
        const int width = std::max(110, wyslij->sizeHint().width());
        wyslij->setGeometry(panel->width() - width - 5, 40, width, 28);
        panel->Anchor(wyslij, TQamAnchor::Right);
        QObject::connect(wyslij, &QPushButton::clicked, wyslij, [this, item] {
            if (OnMessage)
                OnMessage(item);
        });
    }

    // The values end before the "Wyślij wiadomość" button.
    fBuild.ContactLines(item, table, pnazwa->x(), pnazwa->y() + fBuild.Line12(), wyslij->width() + 10,
                        fBuild.Line10());
    // The height is fixed, unlike the name's width: the button ends at 40 + 28 = 68, which leaves
    // 12 below it.
    panel->resize(panel->width(), 80);
}

// Shares the control names "pzlec", "pnazwa" and "popis" with AddZadanie, but the tick is
// "pstatus" here, where AddZadanie uses that name for a label. The link shows the author yet still
// reports through OnContractor.
void TProjectEntries::AddPodZadanie(TQamListItem *item, TQamTable *table) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    TQamItemPanel *panel = item->Panel();
    fBuild.EnsureFonts(panel->font());
    bool created;

    B::Frame(item, SkinSection(QStringLiteral("LRGN")), true);

    auto *pstatus = B::Ensure<QCheckBox>(item, QStringLiteral("pstatus"), created);
    if (created) {
        pstatus->setFont(fBuild.Font12());
        pstatus->setGeometry(10, 9, 20, 20);
        // Disabled once at creation; setChecked still works on a disabled box, so the state
        // follows each row.
        pstatus->setEnabled(false);
    }
    pstatus->setChecked(table->GetFieldByName(QStringLiteral("pdata_end")).trimmed() != NoDate);

    QLabel *pzlec = EnsureLinkLabel(item, fBuild.Font10(), fBuild.Line10(), [this, item] {
        if (OnContractor)
            OnContractor(item);
    });
    const QString author = trimEmail(table->GetFieldByName(QStringLiteral("idu_autor")));
    SetLinkText(pzlec, author.isEmpty() ? QString() : QLatin1Char('(') + author + QLatin1Char(')'));

    QLabel *pnazwa = B::Label(item, QStringLiteral("pnazwa"), fBuild.Font12(), fBuild.Line12(), created);
    if (created)
        pnazwa->move(pstatus->x() + pstatus->width() + 3, 5);
    B::SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());

    QProgressBar *pasek = B::Bar(item, 10, pnazwa->y() + fBuild.Line12() + 5);
    B::ShowProgress(pasek, B::FieldAsInt(table, QStringLiteral("ppostep"), -1));

    fBuild.HtmlText(item, QStringLiteral("popis"), pasek->y() + pasek->height() + 2,
                    table->GetFieldByName(QStringLiteral("popis")));
}
