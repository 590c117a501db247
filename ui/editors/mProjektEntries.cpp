#include "ui/editors/mProjektEntries.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorFields.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamInlineUtils.h"

#include "util/QamUserPrompt.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

const QString NoDate = QStringLiteral("1970-01-01");

// The control registered under name on the row; created and registered when missing (created
// tells which).
template <class T>
T *Ensure(TQamListItem *item, const QString &name, bool &created) {
    if (QWidget *found = item->Find(name)) {
        created = false;
        return qobject_cast<T *>(found);
    }
    auto *control = new T(item->Panel());
    control->setObjectName(name);
    item->Add(control, name);
    control->show();
    created = true;
    return control;
}

QLabel *EnsureLabel(TQamListItem *item, const QString &name, const QFont &font, int height, bool &created) {
    auto *label = Ensure<QLabel>(item, name, created);
    if (created) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->resize(label->width(), height);
    }
    return label;
}

void SetAutoSizeText(QLabel *label, const QString &text) {
    if (label->text() == text)
        return;
    label->setText(text);
    label->resize(label->sizeHint().width(), label->height());
}

int FieldAsInt(TQamTable *table, const QString &name, int otherwise) {
    bool ok = false;
    const int value = table->GetFieldByName(name).trimmed().toInt(&ok);
    return ok ? value : otherwise;
}

// The frame around a whole entry, in the colour of a skin section (the text colour while skins are
// off).
QFrame *EnsureFrame(TQamListItem *item, const QColor &color) {
    bool created;
    auto *ramka = Ensure<QFrame>(item, QStringLiteral("ramka"), created);
    if (created) {
        ramka->setFrameShape(QFrame::Box);
        ramka->setFrameShadow(QFrame::Plain);
        ramka->setLineWidth(4);
        ramka->lower();
        item->Panel()->Anchor(ramka, TQamAnchor::Client);
    }
    QPalette palette = ramka->parentWidget()->palette();
    if (color.isValid())
        palette.setColor(QPalette::WindowText, color);
    ramka->setPalette(palette);
    return ramka;
}

// A link label at the right edge, 150 wide: the contractor or the author of a task.
QLabel *EnsureLinkLabel(TQamListItem *item, const QFont &font, int height, const std::function<void()> &onClick) {
    bool created;
    auto *pzlec = Ensure<QLabel>(item, QStringLiteral("pzlec"), created);
    if (created) {
        TQamItemPanel *panel = item->Panel();
        pzlec->setFont(font);
        pzlec->setTextFormat(Qt::RichText);
        pzlec->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pzlec->setAttribute(Qt::WA_TranslucentBackground);
        pzlec->setGeometry(panel->width() - 150 - 10, 10, 150, height);
        panel->Anchor(pzlec, TQamAnchor::Right);
        QObject::connect(pzlec, &QLabel::linkActivated, pzlec, [onClick] { onClick(); });
    }
    return pzlec;
}

void SetLinkText(QLabel *label, const QString &text) {
    label->setText(QStringLiteral("<a href=\"#\">") + text.toHtmlEscaped() + QStringLiteral("</a>"));
    label->setToolTip(text);
    label->setVisible(!text.isEmpty());
}

// The word-wrapped HTML text at top; the panel's height follows it.
void ShowHtmlText(TQamListItem *item, const QString &name, const QFont &font, int top, const QString &html) {
    bool created;
    auto *label = Ensure<QLabel>(item, name, created);
    TQamItemPanel *panel = item->Panel();
    if (created) {
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(font);
        label->setGeometry(10, top, panel->width() - 10 - 5, 0);
        panel->Anchor(label, TQamAnchor::LeftRight);
        panel->FitHeightTo(label, 8);
    }
    if (label->y() != top)
        label->move(10, top);
    if (label->text() != html)
        label->setText(html);
    label->setVisible(!html.isEmpty());
    panel->FitHeight();
}

QProgressBar *EnsureBar(TQamListItem *item, int top) {
    bool created;
    auto *pasek = Ensure<QProgressBar>(item, QStringLiteral("pasek"), created);
    if (created) {
        TQamItemPanel *panel = item->Panel();
        pasek->setRange(0, 100);
        pasek->setTextVisible(false);
        pasek->setGeometry(10, top, panel->width() - 10 - 10, 15);
        panel->Anchor(pasek, TQamAnchor::LeftRight);
    }
    return pasek;
}

void ShowProgress(QProgressBar *pasek, int ppostep) {
    if (ppostep >= 0)
        pasek->setValue(std::min(ppostep, 100));
    pasek->setVisible(ppostep >= 0);
}

// The done tick at the left of a task entry, 20 wide.
QCheckBox *EnsureTick(TQamListItem *item, const QFont &font, bool &created) {
    auto *tick = Ensure<QCheckBox>(item, QStringLiteral("pstan"), created);
    if (created) {
        tick->setFont(font);
        tick->setGeometry(10, 9, 20, 20);
    }
    return tick;
}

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

QString ContractorName(const QString &firma, const QString &imie, const QString &nazwisko) {
    const QString firm = firma.trimmed();
    return firm.isEmpty() ? (imie.trimmed() + QLatin1Char(' ') + nazwisko.trimmed()).trimmed() : firm;
}

int RoundProgress(double value) {
    return int(std::nearbyint(value)); // the default rounding mode takes a half to the even neighbour
}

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

QStringList ContactParamsFromPage(QWidget *window, QWidget *page) {
    QStringList params;
    GetFieldsFromForm(params, window, page);
    for (QString &line : params)
        if (line.startsWith(QLatin1Char('x')))
            line[0] = QLatin1Char('p');
    return params;
}

void LinkContact(TEditorHost &host, QWidget *window, QWidget *page, QPushButton *button, QString &linkedId,
                 const QString &question) {
    if (!linkedId.isEmpty() && linkedId != QLatin1String("0")) {
        const TUserPrompt::TAnswer answer = host.Prompt().Ask(QStringLiteral("Usuwanie powiązania"), question, true);
        if (answer == TUserPrompt::Cancel)
            return;
        if (answer == TUserPrompt::Yes) {
            for (QLineEdit *box : page->findChildren<QLineEdit *>())
                if (box->objectName().startsWith(QLatin1Char('x')))
                    box->setText(box->objectName() == QLatin1String("xkraj") ? QStringLiteral("Polska") : QString());
        }
        linkedId.clear();
        button->setText(QStringLiteral("Szukaj"));
        return;
    }
    const QString id = host.PickContact(window);
    TQamDatabase *db = host.SessionDatabase();
    if (id.isEmpty() || !db)
        return;
    linkedId = id;
    button->setText(QStringLiteral("Usuń powiązanie"));
    CopyContactToPage(*db, id, page);
}

void OpenThread(TEditorHost &host, const QString &aid) {
    TQamDatabase *db = host.SessionDatabase();
    if (!db)
        return;
    const auto row = db->GetTable(QStringLiteral("SELECT * FROM zv_wiadomosci WHERE id=") + aid);
    if (!row || row->GetEOF())
        return;
    const auto field = [&row](const char *name) { return row->GetFieldByName(QLatin1String(name)); };
    const QString other = (field("idn") != host.UserID() ? field("idn_name") : field("ido_name")).trimmed();
    host.WyslijWiadomosc(other, QStringLiteral("0"), QStringLiteral("0"), field("first_msg"), field("id_projekt"),
                         field("ptemat"), field("id_projekt_rel"), field("id_projekt_rel_zd"), 999999999, true);
}

bool ListPageKeyDown(TQamListItems *list, const QKeyEvent *key) {
    const int code = key->key();
    if (code == Qt::Key_Escape) {
        if (list)
            list->CloseQuickSearch();
        return true;
    }
    const bool letterOrDigit = (code >= Qt::Key_A && code <= Qt::Key_Z) || (code >= Qt::Key_0 && code <= Qt::Key_9);
    if (!letterOrDigit || key->modifiers() != Qt::NoModifier || !list || list->IsQuickSearchVisible())
        return false;
    list->OpenQuickSearch(QChar(code));
    return true;
}

QString RowDocument(const QStringList &names) {
    QString document = QStringLiteral("<data>");
    for (const QString &line : names) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = line.left(equals);
        // The reader of row documents takes "<", ">" and "&" back from their entities.
        QString value = line.mid(equals + 1).replace(QLatin1String("#13#10"), QLatin1String("\r\n"));
        value.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"));
        document += QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
    }
    return document + QStringLiteral("</data>");
}

void TProjectEntries::EnsureFonts(const QFont &base) {
    if (fFontsMade)
        return;
    fFontsMade = true;
    fFont12 = base;
    fFont12.setPointSize(12);
    fFont10 = base;
    fFont10.setPointSize(10);
    fFont10Bold = fFont10;
    fFont10Bold.setBold(true);
    fLine12 = QFontMetrics(fFont12).height();
    fLine10 = QFontMetrics(fFont10).height();
}

void TProjectEntries::AddZadanie(TQamListItem *item, TQamTable *table, QMenu *popup) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(popup);
    TQamItemPanel *panel = item->Panel();
    EnsureFonts(panel->font());
    bool created;

    const bool commissioned = FieldAsInt(table, QStringLiteral("id_projekt_rel"), 0) > 0;
    EnsureFrame(item, fHost.SkinSectionColor(QStringLiteral("SELECTION")))->setVisible(commissioned);

    QCheckBox *pstan = EnsureTick(item, fFont12, created);
    if (created)
        QObject::connect(pstan, &QCheckBox::clicked, pstan, [this, item](bool ticked) {
            if (OnTick)
                OnTick(item, ticked);
        });
    // clicked() comes from the user only: setting the state here sends nothing.
    pstan->setProperty("taskId", item->fID);
    pstan->setChecked(table->GetFieldByName(QStringLiteral("pdata_end")).trimmed() != NoDate);

    QLabel *pnazwa = EnsureLabel(item, QStringLiteral("pnazwa"), fFont12, fLine12, created);
    if (created)
        pnazwa->move(pstan->x() + pstan->width() + 3, 5);
    SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());

    QLabel *pzlec = EnsureLinkLabel(item, fFont10, fLine10, [this, item] {
        if (OnContractor)
            OnContractor(item);
    });
    const QString contractor =
        ContractorName(table->GetFieldByName(QStringLiteral("xfirma")), table->GetFieldByName(QStringLiteral("ximie")),
                       table->GetFieldByName(QStringLiteral("xnazwisko")));
    SetLinkText(pzlec, contractor.isEmpty() ? QString() : QLatin1Char('(') + contractor + QLatin1Char(')'));

    QProgressBar *pasek = EnsureBar(item, pnazwa->y() + fLine12 + 5);
    ShowProgress(pasek, FieldAsInt(table, QStringLiteral("ppostep"), -1));

    QLabel *pstatus = Ensure<QLabel>(item, QStringLiteral("pstatus"), created);
    if (created) {
        pstatus->setTextFormat(Qt::RichText);
        pstatus->setFont(fFont10);
        pstatus->setGeometry(10, pasek->y() + pasek->height() + 5, panel->width() - 10 - 5, fLine10);
        panel->Anchor(pstatus, TQamAnchor::LeftRight);
    }
    pstatus->setText(commissioned ? QStringLiteral("Status: <b>") +
                                        StatusHtml(FieldAsInt(table, QStringLiteral("pstatus"), -1)) +
                                        QStringLiteral("</b>")
                                  : QString());
    pstatus->setVisible(commissioned);

    const int top = commissioned ? pstatus->y() + pstatus->height() + 5 : pasek->y() + pasek->height() + 5;
    ShowHtmlText(item, QStringLiteral("popis"), fFont10, top,
                 NL2BR(table->GetFieldByName(QStringLiteral("popis")).trimmed()));
}

void TProjectEntries::AddUczestnika(TQamListItem *item, TQamTable *table, QMenu *popup) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(popup);
    TQamItemPanel *panel = item->Panel();
    EnsureFonts(panel->font());
    bool created;

    // A participant defined by another user (the principal) is framed.
    EnsureFrame(item, fHost.SkinSectionColor(QStringLiteral("LRGN")))
        ->setVisible(table->GetFieldByName(QStringLiteral("idu")) != fHost.UserID());

    QLabel *pnazwa = EnsureLabel(item, QStringLiteral("pnazwa"), fFont12, fLine12, created);
    if (created)
        pnazwa->move(10, 5);
    SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());

    QLabel *stanowisko = EnsureLabel(item, QStringLiteral("stanowisko"), fFont10, fLine10, created);
    if (created) {
        stanowisko->setGeometry(panel->width() - 180 - 8, pnazwa->y(), 180, fLine10);
        stanowisko->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->Anchor(stanowisko, TQamAnchor::Right);
    }
    QString role = RoleText(FieldAsInt(table, QStringLiteral("ptyp"), 0));
    const QString title = table->GetFieldByName(QStringLiteral("pstanowisko")).trimmed();
    if (!title.isEmpty() && title.compare(role, Qt::CaseInsensitive) != 0)
        role += QStringLiteral(" - ") + title;
    stanowisko->setText(QLatin1Char('(') + role + QLatin1Char(')'));

    auto *wyslij = Ensure<QPushButton>(item, QStringLiteral("wyslij"), created);
    if (created) {
        wyslij->setText(QStringLiteral("Wyślij wiadomość"));
        wyslij->setGeometry(panel->width() - 110 - 5, 40, 110, 28);
        panel->Anchor(wyslij, TQamAnchor::Right);
        QObject::connect(wyslij, &QPushButton::clicked, wyslij, [this, item] {
            if (OnMessage)
                OnMessage(item);
        });
    }

    const struct {
        QString caption, value, text, column;
    } rows[] = {{QStringLiteral("telefon_et"), QStringLiteral("telefon"), QStringLiteral("Telefon:"),
                 QStringLiteral("ptelefon1")},
                {QStringLiteral("email_et"), QStringLiteral("email"), QStringLiteral("E-mail:"),
                 QStringLiteral("pemail")}};
    int top = pnazwa->y() + fLine12;
    for (const auto &row : rows) {
        QLabel *caption = EnsureLabel(item, row.caption, fFont10, fLine10, created);
        if (created) {
            caption->setGeometry(pnazwa->x(), top, 60, fLine10);
            caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            caption->setText(row.text);
        }
        QLabel *value = EnsureLabel(item, row.value, fFont10Bold, fLine10, created);
        if (created) {
            const int left = caption->x() + caption->width() + 10;
            value->setGeometry(left, caption->y(), panel->width() - left - 110 - 10, fLine10);
            panel->Anchor(value, TQamAnchor::LeftRight);
        }
        value->setText(IfNoEmpty(table->GetFieldByName(row.column), QStringLiteral("---")));
        top = caption->y() + fLine10;
    }
    panel->resize(panel->width(), 80);
}

void TProjectEntries::AddArchiwum(TQamListItem *item, TQamTable *table, QMenu *popup) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    item->SetPopupMenu(popup);
    TQamItemPanel *panel = item->Panel();
    EnsureFonts(panel->font());
    bool created;

    QLabel *pnazwa = EnsureLabel(item, QStringLiteral("pnazwa"), fFont12, fLine12, created);
    if (created) {
        pnazwa->setGeometry(10, 5, panel->width() - 10 - 125 - 15, fLine12);
        panel->Anchor(pnazwa, TQamAnchor::LeftRight);
    }
    pnazwa->setText(table->GetFieldByName(QStringLiteral("ptemat")).trimmed());

    QLabel *data = EnsureLabel(item, QStringLiteral("data"), fFont10, fLine10, created);
    if (created) {
        data->setGeometry(panel->width() - 125 - 10, 8, 125, fLine10);
        data->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->Anchor(data, TQamAnchor::Right);
    }
    data->setText(DostosujDate(QamUnixTextToStr(table->GetFieldByName(QStringLiteral("add_time"))),
                               QDate::currentDate()));

    QLabel *nadawca = Ensure<QLabel>(item, QStringLiteral("nadawca"), created);
    if (created) {
        nadawca->setTextFormat(Qt::RichText);
        nadawca->setFont(fFont10);
        nadawca->setGeometry(10, pnazwa->y() + fLine12 + 2, panel->width() - 10 - 5, fLine10 + 2);
        panel->Anchor(nadawca, TQamAnchor::LeftRight);
    }
    const bool received = table->GetFieldByName(QStringLiteral("idn")) != fHost.UserID();
    const QString party =
        table->GetFieldByName(received ? QStringLiteral("idn_name") : QStringLiteral("ido_name")).trimmed();
    nadawca->setText((received ? QStringLiteral("Nadawca: <b>") : QStringLiteral("Odbiorca: <b>")) +
                     party.toHtmlEscaped() + QStringLiteral("</b>"));
    panel->resize(panel->width(), 57);
}

void TProjectEntries::AddPodZadanie(TQamListItem *item, TQamTable *table) {
    item->fID = table->GetFieldByName(QStringLiteral("id"));
    TQamItemPanel *panel = item->Panel();
    EnsureFonts(panel->font());
    bool created;

    EnsureFrame(item, fHost.SkinSectionColor(QStringLiteral("LRGN")));

    auto *pstatus = Ensure<QCheckBox>(item, QStringLiteral("pstatus"), created);
    if (created) {
        pstatus->setFont(fFont12);
        pstatus->setGeometry(10, 9, 20, 20);
        pstatus->setEnabled(false);
    }
    pstatus->setChecked(table->GetFieldByName(QStringLiteral("pdata_end")).trimmed() != NoDate);

    QLabel *pzlec = EnsureLinkLabel(item, fFont10, fLine10, [this, item] {
        if (OnContractor)
            OnContractor(item);
    });
    const QString author = trimEmail(table->GetFieldByName(QStringLiteral("idu_autor")));
    SetLinkText(pzlec, author.isEmpty() ? QString() : QLatin1Char('(') + author + QLatin1Char(')'));

    QLabel *pnazwa = EnsureLabel(item, QStringLiteral("pnazwa"), fFont12, fLine12, created);
    if (created)
        pnazwa->move(pstatus->x() + pstatus->width() + 3, 5);
    SetAutoSizeText(pnazwa, table->GetFieldByName(QStringLiteral("pnazwa")).trimmed());

    QProgressBar *pasek = EnsureBar(item, pnazwa->y() + fLine12 + 5);
    ShowProgress(pasek, FieldAsInt(table, QStringLiteral("ppostep"), -1));

    ShowHtmlText(item, QStringLiteral("popis"), fFont10, pasek->y() + pasek->height() + 2,
                 NL2BR(table->GetFieldByName(QStringLiteral("popis")).trimmed()));
}
