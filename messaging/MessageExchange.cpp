// The message exchange without windows (see the header).
#include "messaging/MessageExchange.h"

#include "db/QamDatabases.h"
#include "db/QamInsertUpdateRow.h"
#include "util/QamInlineUtils.h"

#include <QLoggingCategory>

namespace {
// With the threshold at warning, the debug line about unknown message kinds stays silent unless
// the category is switched on.
Q_LOGGING_CATEGORY(lcExchange, "zorvek.messaging.exchange", QtWarningMsg)

const QString Zero = QStringLiteral("0");

// An id of the local database as SQL: a whole number, "0" for anything else.
QString Number(const QString &id) {
    return KorektaIS2S(id);
}

// Conversation keys are compared as text, so an empty id and "0" must become the same value, or
// one conversation would look like two.
QString ZeroIfEmpty(const QString &value) {
    return value.isEmpty() ? Zero : value;
}

// A display text from the server (brackets possibly as entities) as notification HTML.
QString ShownHtml(const QString &text) {
    // The entities are turned back into brackets before escaping. In the other order "&lt;" would
    // become "&amp;lt;" and the reader would see the entity itself.
    return cLTGT(text).toHtmlEscaped();
}

// Keeps AnalyseArrivedMessages from adding the same notification at each run. What param1 holds
// depends on the kind: the message id for kinds 1 to 3, first_msg for kind 0. A query that gives
// no table counts as "does not exist".
bool NotificationExists(TQamDatabase &db, int kind, const QString &userId, const QString &param1) {
    const auto table = db.GetTableBound(
        QStringLiteral("SELECT id FROM zv_powiadomienia WHERE ptyp=? AND idu=? AND param1=? LIMIT 1"),
        {QString::number(kind), userId, param1});
    return table && !table->GetEOF();
}

// The title and description are stored as given, so the caller must already have escaped what came
// from the server. Only ordinary messages pass param2, the id of the message that caused the
// notification; for invitations the column is left out of the row.
void InsertNotification(TQamDatabase &db, const QString &addTime, const QString &userId, const QString &title,
                        const QString &description, int kind, const QString &param1,
                        const QString &param2 = QString()) {
    const auto row = db.InsertUpdateRow(QStringLiteral("zv_powiadomienia"));
    row->Add(QStringLiteral("add_time"), addTime);
    row->Add(QStringLiteral("idu"), userId);
    row->Add(QStringLiteral("pnazwa"), title);
    row->Add(QStringLiteral("popis"), description);
    row->Add(QStringLiteral("ptyp"), QString::number(kind));
    row->Add(QStringLiteral("param1"), param1);
    if (!param2.isEmpty())
        row->Add(QStringLiteral("param2"), param2);
    row->Execute(Zero);
}

// Gives the table standing on the message's row, owned by the caller. A failed query and a missing
// row both come back as null, so callers need a single test.
std::unique_ptr<TQamTable> MessageById(TQamDatabase &db, const QString &id) {
    auto table = db.GetTableBound(QStringLiteral("SELECT * FROM zv_wiadomosci WHERE id=?"), {id});
    if (!table || table->GetEOF())
        return nullptr;
    return table;
}

} // namespace

QString GenName(const QString &firm, const QString &firstName, const QString &surname, const QString &email,
                bool withEmail) {
    QString name = firm.trimmed();
    // A firm of spaces only counts as empty. The outer trim removes the joining space when one of
    // the names is missing: "" and "Nowak" give "Nowak", not " Nowak".
    if (name.isEmpty())
        name = (firstName.trimmed() + u' ' + surname.trimmed()).trimmed();
    if (withEmail && !email.isEmpty())
        name += QStringLiteral(" <") + email + u'>';
    return name;
}

QStringList ConversationPageLines(qint32 BackColor, qint32 FontColor) {
    // Only a non-negative colour whose low 24 bits are all ones counts as white: 0xFFFFFF gives
    // -10, while 0xFEFEFE and the negative value -1 give +10.
    const qint32 Krok = (BackColor & 0xFFFFFF) == 0xFFFFFF && BackColor >= 0 ? -10 : 10;
    // The shades build on each other, so changing one moves those derived from it. On a white page
    // the scroll track is the page colour changed by -10; the face is the track changed by a
    // further -20 and the border the track changed by -40.
    const qint32 ScrollBackColor = ZmianaKoloru(BackColor, Krok);
    const qint32 ScrollFaceColor = ZmianaKoloru(ScrollBackColor, 2 * Krok);
    const qint32 ScrollBorderColor = ZmianaKoloru(ScrollBackColor, 4 * Krok);
    const qint32 New1BackColor = ZmianaKoloru(BackColor, Krok);
    const qint32 New1BorderColor = ZmianaKoloru(New1BackColor, Krok);
    // The New2 colours style class .new0, the user's own messages, and the New1 colours style
    // .new1. With three steps against one, own messages stand out further from the page than
    // received ones.
    const qint32 New2BackColor = ZmianaKoloru(BackColor, 3 * Krok);
    const qint32 New2BorderColor = ZmianaKoloru(New2BackColor, Krok);
    const auto C = [](qint32 color) { return IntToRGBColor(color); };
    const QString border = C(ScrollBorderColor);
    // The last entry closes the body and the one before it opens it, so message fragments belong
    // between these two. Adding a line after the opening entry would shift that place.
    return {
        QStringLiteral("<html><head><style type=\"text/css\">"),
        QStringLiteral("body {background:") + C(BackColor) + QStringLiteral(";}"),
        QStringLiteral("body, p, .new0, .new1, h2, h3 {margin:0px;padding:0px;color:") + C(FontColor) +
            QStringLiteral(";font-family:arial;font-size:10px;"),
        QStringLiteral("scrollbar-track-color: ") + C(ScrollBackColor) +
            QStringLiteral(";scrollbar-face-color: ") + C(ScrollFaceColor) +
            QStringLiteral("; scrollbar-shadow-color: ") + border +
            QStringLiteral(";scrollbar-3dlight-color: ") + border +
            QStringLiteral(";scrollbar-highlight-color: ") + border +
            QStringLiteral(";scrollbar-arrow-color: ") + border +
            QStringLiteral(";scrollbar-darkshadow-color: ") + border + QStringLiteral(";}"),
        QStringLiteral(
            ".sep {display:block;height:2px;border:1px solid red;margin:0px;padding:0px;visibility:hidden;}"),
        QStringLiteral(".new1, .new0 {margin:5px 10px 0px 10px;} "),
        QStringLiteral(".new1 h2, .new0 h2 {float:left;padding:4px;} "),
        QStringLiteral(".new1 h3, .new0 h3 {float:right;padding:4px;} "),
        QStringLiteral(".new1 p, .new0 p {padding:10px;} "),
        QStringLiteral(".new1 .date, .new0 .date {padding:2px;float:right;display:inline;margin-left:4px;"
                       "margin-bottom:4px;} "),
        QStringLiteral(".new1 {background:") + C(New1BackColor) + QStringLiteral(";border:1px solid ") +
            C(New1BorderColor) + QStringLiteral(";} "),
        QStringLiteral(".new1 .date {background:") + C(New1BorderColor) + QStringLiteral(";} "),
        QStringLiteral(".new1 .row {background:") + C(New1BorderColor) + QStringLiteral(";padding:2px;} "),
        QStringLiteral(".new0 {background:") + C(New2BackColor) + QStringLiteral(";border:1px solid ") +
            C(New2BorderColor) + QStringLiteral(";} "),
        QStringLiteral(".new0 .date {background:") + C(New2BorderColor) + QStringLiteral(";} "),
        QStringLiteral(".new0 .row {background:") + C(New2BorderColor) + QStringLiteral(";padding:2px;} "),
        QStringLiteral(".clear {clear:both;} "),
        QStringLiteral("</style></head><body>"),
        QStringLiteral("</body></html>"),
    };
}

QString MessageTextHtml(const QString &text) {
    // Messages come from other users: nothing of a text may become markup of the page.
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced here. This has to follow the
    // escaping, which would otherwise turn "&#39;" into "&amp;#39;".
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    // Line breaks come last, because the tags they become would be escaped too if they were
    // already there. A text "a<b", CR LF, "c" ends as "a&lt;b<BR />c".
    return NL2BR(escaped);
}

// The date is escaped here but textHtml goes in as it is, so a raw message text must first pass
// through MessageTextHtml. P becomes part of the class name, and ConversationPageLines has styles
// for new0 and new1 only. The closing image uses the hidden .sep style to keep a gap after the
// box.
QString MessageFragment(int P, const QString &date, const QString &textHtml) {
    return QStringLiteral("<div class=\"new") + QString::number(P) +
           QStringLiteral("\"><div class=\"date\">") + date.toHtmlEscaped() + QStringLiteral("</div><p>") +
           textHtml + QStringLiteral("</p></div><img class=\"sep\"/>");
}

// All three parts of the key must match exactly as text, so both sides have to use "0" for a part
// that is not set.
int FindConversation(const QList<TConversationKey> &open, const TConversationKey &key) {
    return int(open.indexOf(key));
}

QStringList SendMessageParams(const QString &Odbiorca, const QString &Tresc, const QString &FirstMSG,
                              const QString &IDP, const QString &PTEMAT, const QString &IDP_REL,
                              const QString &IDZ_REL) {
    const auto lineBreaks = [](QString text) {
        // Works on its own copy, as replace changes the string in place. Only whole CR LF pairs
        // are rewritten: "a", CR LF, "b" becomes "a#13#10b", while a lone LF stays as it is.
        return text.replace(QLatin1String("\r\n"), QLatin1String("#13#10"), Qt::CaseInsensitive);
    };
    return {QStringLiteral("ptemat=") + lineBreaks(PTEMAT),
            QStringLiteral("pto=") + Odbiorca,
            QStringLiteral("pbody=") + lineBreaks(Tresc),
            QStringLiteral("first_msg=") + FirstMSG,
            QStringLiteral("id_projekt=") + IDP,
            QStringLiteral("idp_rel=") + IDP_REL,
            QStringLiteral("idz_rel=") + IDZ_REL};
}

TSendAnswer SplitSendAnswer(const QString &ResultValue) {
    TSendAnswer answer;
    const qsizetype colon = ResultValue.indexOf(QLatin1Char(':'));
    // "12:34" gives thread "12" and user "34"; a second colon stays in the user part. The "0"
    // defaults survive only when there is no colon: ":34" gives an empty ThreadId, not "0".
    if (colon >= 0) {
        answer.ThreadId = ResultValue.left(colon).trimmed();
        answer.UserId = ResultValue.mid(colon + 1).trimmed();
    }
    return answer;
}

QString SenderShown(const QString &idn_name) {
    return trimEmail(idn_name);
}

// Only messages delivered to an open conversation are marked here. The others keep odb_time 0 and
// are met again at the next run, where NotificationExists stops a second notification;
// AnswerNotification marks them later. Since 0 means "not taken in", now must not be 0.
void AnalyseArrivedMessages(TQamDatabase &db, const QString &userId, qint32 now, TConversationSink &sink) {
    // A cache that has not received both tables yet (a first synchronisation under way) has nothing
    // to analyse.
    if (!db.TableExists(QStringLiteral("zv_powiadomienia")) || !db.TableExists(QStringLiteral("zv_wiadomosci")))
        return;
    const auto rows = db.GetTableBound(
        QStringLiteral("SELECT * FROM zv_wiadomosci WHERE ido=? AND odb_time=0 ORDER BY add_time"), {userId});
    for (; rows && !rows->GetEOF(); rows->Next()) {
        const QString id = rows->GetFieldByName(QStringLiteral("id"));
        const QString firstMsg = rows->GetFieldByName(QStringLiteral("first_msg"));
        const QString addTime = rows->GetFieldByName(QStringLiteral("add_time"));
        bool isNumber = false;
        // An empty or non-numeric typ counts as 0 and is handled as an ordinary message; a number
        // outside 0 to 3 is skipped further down.
        int kind = rows->GetFieldByName(QStringLiteral("typ")).trimmed().toInt(&isNumber);
        if (!isNumber)
            kind = 0;
        const QString sender = rows->GetFieldByName(QStringLiteral("idn_name"));
        if (kind >= 1 && kind <= 3) {
            if (NotificationExists(db, kind, userId, id))
                continue;
            const QString who = SenderShown(sender).toHtmlEscaped();
            // Kinds 1 and 2 share their title and description here. They part only in
            // AnswerNotification, which gives each its own question and command.
            const QString title = kind == 3 ? QStringLiteral("Zaproszenie do korporacji")
                                            : QStringLiteral("Zaproszenie do projektu");
            const QString description =
                kind == 3 ? QStringLiteral("Użytkownik <b>") + who + QStringLiteral("</b>") +
                                QStringLiteral(" zaprasza Cię do swojej korporacji.")
                          : QStringLiteral("Projekt <b>") +
                                ShownHtml(rows->GetFieldByName(QStringLiteral("sparam1"))) +
                                QStringLiteral("</b>") + QStringLiteral(" <br>Użytkownik: <b>") + who +
                                QStringLiteral("</b>");
            InsertNotification(db, addTime, userId, title, description, kind, id);
            sink.NotificationAdded(title, description);
            continue;
        }
        // A message of an unknown kind is left unmarked, so it is read and skipped again at each
        // run.
        if (kind != 0) {
            qCDebug(lcExchange) << "message" << id << "of unknown kind" << kind;
            continue;
        }
        TArrivedMessage message;
        message.Id = id;
        // A message that starts a thread has no first_msg, so its own id stands in. Message 57
        // with first_msg "0" gets thread "57", the same as a later message from that sender and
        // project whose first_msg is "57".
        message.Key = {ZeroIfEmpty(rows->GetFieldByName(QStringLiteral("idn"))),
                       ZeroIfEmpty(rows->GetFieldByName(QStringLiteral("id_projekt"))),
                       firstMsg == Zero || firstMsg.isEmpty() ? id : firstMsg};
        message.Body = rows->GetFieldByName(QStringLiteral("body"));
        message.AddTime = addTime;
        message.SenderName = sender;
        if (sink.DeliverToConversation(message)) {
            // The values are put into the SQL text instead of being bound, which is why the id
            // goes through Number first.
            db.ExecSQL(
                QStringLiteral("UPDATE zv_wiadomosci SET odb_time=%1 WHERE id=%2").arg(now).arg(Number(id)));
            continue;
        }
        // Messages sharing a first_msg share one notification. With three waiting messages whose
        // first_msg is 57, the oldest creates the row, so its sender and subject are shown, and
        // the other two add nothing.
        if (NotificationExists(db, 0, userId, firstMsg))
            continue;
        QString description = QStringLiteral("Od <b>") + ShownHtml(sender) + QStringLiteral("</b>");
        const QString subject = rows->GetFieldByName(QStringLiteral("ptemat")).trimmed();
        if (!subject.isEmpty())
            description += QStringLiteral(" <br>Temat: <b>") + ShownHtml(subject) + QStringLiteral("</b>");
        const QString title = QStringLiteral("Nowa wiadomość");
        InsertNotification(db, addTime, userId, title, description, 0, firstMsg, id);
        sink.NotificationAdded(title, description);
    }
}

// The steps run in a fixed order: mark the messages, read what the caller needs, delete the
// notification. When the message row is gone, Kind stays Nothing but the notification is still
// deleted and Handled is true, so callers have to look at both fields.
TNotificationAnswer AnswerNotification(TQamDatabase &db, const QString &userId, const QString &id,
                                       qint32 now) {
    TNotificationAnswer answer;
    const auto notification =
        db.GetTableBound(QStringLiteral("SELECT ptyp, param1 FROM zv_powiadomienia WHERE id=?"), {id});
    if (!notification || notification->GetEOF())
        return answer;
    const QString kind = notification->GetFieldByName(QStringLiteral("ptyp")).trimmed();
    const QString param1 = notification->GetFieldByName(QStringLiteral("param1"));
    if (kind == QLatin1String("0")) {
        // One notification can stand for several messages, so the waiting ones with this first_msg
        // are marked together. The odb_time=0 condition keeps the times of messages taken in
        // earlier.
        db.ExecSQL(QStringLiteral("UPDATE zv_wiadomosci SET odb_time=%1 WHERE odb_time=0 AND first_msg=%2")
                       .arg(now)
                       .arg(Number(param1)));
        if (const auto first = MessageById(db, param1)) {
            // The thread may have been started by either side. If user 5 wrote first to user 8,
            // idn is 5 and the other party is ido, 8; if user 8 wrote first, idn is already the
            // other party.
            const bool mine = first->GetFieldByName(QStringLiteral("idn")) == userId;
            answer.Kind = TNotificationAnswer::OpenThread;
            answer.OtherId = first->GetFieldByName(mine ? QStringLiteral("ido") : QStringLiteral("idn"));
            answer.OtherName =
                first->GetFieldByName(mine ? QStringLiteral("ido_name") : QStringLiteral("idn_name"));
            answer.FirstMsg = first->GetFieldByName(QStringLiteral("first_msg"));
            answer.ProjectId = first->GetFieldByName(QStringLiteral("id_projekt"));
            answer.Subject = first->GetFieldByName(QStringLiteral("ptemat"));
        }
    } else if (kind == QLatin1String("1") || kind == QLatin1String("2") || kind == QLatin1String("3")) {
        // For an invitation param1 is the message's own id, so a single message is marked. There
        // is no odb_time=0 condition here, so an earlier time is overwritten.
        db.ExecSQL(
            QStringLiteral("UPDATE zv_wiadomosci SET odb_time=%1 WHERE id=%2").arg(now).arg(Number(param1)));
        if (const auto invitation = MessageById(db, param1)) {
            const QString sender = SenderShown(invitation->GetFieldByName(QStringLiteral("idn_name")));
            // The text stops right after the sender's name with the quotation mark still open; the
            // endings for kinds 1 and 2 begin with the closing one. Kind 3 names no project and
            // builds its own sentence.
            const QString opening = QStringLiteral("Otrzymałeś zaproszenie do projektu \"") +
                                    invitation->GetFieldByName(QStringLiteral("sparam1")) +
                                    QStringLiteral("\" od użytkownika \"") + sender;
            answer.Kind = TNotificationAnswer::Invitation;
            answer.MessageId = param1;
            if (kind == QLatin1String("1")) {
                answer.Title = QStringLiteral("Zaproszenie do projektu");
                answer.Question =
                    opening + QStringLiteral("\" jako podwykonawca. Czy chcesz przyjąć to zaproszenie "
                                             "i stworzyć projekt odpowiadający?");
                answer.Command = QStringLiteral("confirminvitationtoproject");
            } else if (kind == QLatin1String("2")) {
                answer.Title = QStringLiteral("Zaproszenie do projektu");
                answer.Question =
                    opening + QStringLiteral("\" jako zleceniodawca. Czy chcesz przyjąć to "
                                             "zaproszenie i stworzyć projekt z zadaniem odpowiadającym?");
                answer.Command = QStringLiteral("confirminvitationtoadminproject");
            } else {
                answer.Title = QStringLiteral("Zaproszenie do korporacji");
                answer.Question = QStringLiteral("Otrzymałeś zaproszenie do korporacji użytkownika \"") +
                                  sender + QStringLiteral("\". Czy chcesz przyjąć to zaproszenie?");
                answer.Command = QStringLiteral("confirminvitationtocorp");
            }
        }
    } else {
        // Leaves before any UPDATE and before the deletion, so the database is unchanged and
        // Handled stays false.
        return answer;
    }
    // Deleting comes after the marking: with the notification gone and its messages still at
    // odb_time 0, the next AnalyseArrivedMessages would create it again.
    db.DeleteRow(QStringLiteral("zv_powiadomienia"), id);
    answer.Handled = true;
    return answer;
}
