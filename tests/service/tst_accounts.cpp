// zorvek-server over real HTTP on loopback: accounts. Refused account forms and password changes
// leave everything as it was; a password change retires the old password at once; corporations
// (invitation, acceptance, the owner's data seen, removal); activation and password reset links
// mailed through a real SMTP sink, single-use and never in the log; the web pages.
#include "MailSink.h"
#include "ServiceClient.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace {

// Repeats the address and the password in their second fields, so the form passes the repetition
// rules until a test changes one. The order matters: createAccountRefusals reads the password back
// with form.at(4), so ppass has to stay the fifth pair.
TFields accountForm(const QString &email, const QString &password) {
    return {{"pname", "Ola"},    {"psurname", "Próbna"}, {"pemail", email},   {"pemail2", email},
            {"ppass", password}, {"ppass2", password},   {"cbRegulamin", "1"}};
}

// Filled by position in fetch, status first. The status stays 0 when the reply carries no HTTP
// status, so a failed connection cannot pass for 200, 403 or 404.
struct TPageReply {
    int status = 0;
    QString body;
};

// A page of the server, fetched (GET) or with a form posted to it as the page's own form does.
TPageReply fetch(const QUrl &api, const QString &path, const QByteArray &form = QByteArray(),
                 const QByteArray &origin = QByteArray()) {
    // One manager serves all calls. It is created by the first call, when the application object
    // made by the test main already exists.
    static QNetworkAccessManager network;
    QUrl url = api;
    // The path and the query are set apart because setPath would take a '?' as part of the path
    // and encode it. "/index.php?mod=show" becomes path "/index.php" and query "mod=show". Without
    // a '?' the index is -1, and left(-1) gives the whole string.
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(path.left(question));
    url.setQuery(question < 0 ? QString() : path.mid(question + 1));
    QNetworkRequest request(url);
    QNetworkReply *reply = nullptr;
    // Null, not empty, selects GET. An empty but non-null form is still posted, while formOf with
    // no fields returns a null array and would be fetched with GET.
    if (form.isNull()) {
        reply = network.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // By default the Origin is the server's own address with its current port, as a browser
        // sends it for the page's own form. passwordReset passes a foreign one and expects 403.
        request.setRawHeader("Origin", origin.isNull() ? "http://127.0.0.1:" + QByteArray::number(api.port())
                                                       : origin);
        reply = network.post(request, form);
    }
    // The spy is connected before isFinished is asked, so the signal cannot slip between the two.
    // wait runs the event loop, without which the reply would make no progress, for at most 20
    // seconds.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(20000);
    // The body is read for error statuses too: the tests check the text of 404 pages.
    TPageReply page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    QString::fromUtf8(reply->readAll())};
    // Deleted later through the event loop, as Qt asks for network replies. Status and body are
    // already copied into page.
    reply->deleteLater();
    return page;
}

// Names and values are percent-encoded as UTF-8, so '&', '=', spaces and Polish letters inside a
// value cannot break the form. "Po resecie ąę" is sent as Po%20resecie%20%C4%85%C4%99.
QByteArray formOf(const TFields &fields) {
    QByteArray body;
    for (const auto &[name, value] : fields)
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return body;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first and each _data
// slot feeding the test of the same name. Most tests share fServer and keep apart by registering
// fresh addresses; the three that need mail start a server and a sink of their own.
class TstAccounts : public QObject {
    Q_OBJECT

private:
    QString uniqueEmail();
    TSession newUser(TApiClient &api, TFields extra = {});
    int login(TApiClient &api, const QString &email, const QString &password);
    // The id of the user's newest message of that kind, after a ping.
    QString receivedMessage(TSession &user, const QString &kind);
    QString addCorp(TSession &owner, const QString &email, int *code = nullptr);
    int subaccountCount(TSession &owner);

    TServerProcess fServer; // no mail relay
    // Created in initTestCase, because the address of the server is known only once it has
    // started.
    std::unique_ptr<TApiClient> fApi;
    // Numbers the generated addresses and passwords, and is never reset, so no address comes twice
    // within a run.
    int fAccounts = 0;

private slots:
    void initTestCase();
    void createAccountRefusals_data();
    void createAccountRefusals();
    void profileAndPasswordChange();
    void passwordChangeRefusals_data();
    void passwordChangeRefusals();
    void corporationRefusals_data();
    void corporationRefusals();
    void corporationLifecycle();
    void invitationWaitsForTheAccount();
    void activationByMail();
    void pages_data();
    void pages();
    void passwordReset();
};

// The process id keeps addresses of separate runs apart, and the counter those within a run. Each
// call advances fAccounts, which newUser then reads for its password.
QString TstAccounts::uniqueEmail() {
    return QStringLiteral("konto.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
}

TSession TstAccounts::newUser(TApiClient &api, TFields extra) {
    const QString email = uniqueEmail();
    const QString password = QStringLiteral("Hasło %1").arg(fAccounts);
    const TReply reply = api.send(QStringLiteral("createaccount"), accountForm(email, password) + extra);
    // Only a warning, since the QVERIFY and QCOMPARE macros return without a value and cannot
    // stand in a function that returns one. The session is still handed back, and the caller's own
    // checks have to fail.
    if (reply.result != 10)
        qWarning() << "createaccount failed" << reply.raw;
    TSession session(api, email, password);
    session.syncAll();
    return session;
}

// Probes the credentials without a session and gives back the bare code. In these tests 10 is a
// successful login, -305 refused credentials, and -307 an account not yet activated.
int TstAccounts::login(TApiClient &api, const QString &email, const QString &password) {
    return api.send(QStringLiteral("login"), {{"email", email}, {"password", password}}).result;
}

QString TstAccounts::receivedMessage(TSession &user, const QString &kind) {
    // An invitation is caused by another session's command, so this user's tables know nothing of
    // it until a request of his own brings the news.
    user.send(QStringLiteral("ping"));
    // The last match in the table's order wins. With no match the id stays empty, which the
    // invitation tests check before they use it.
    QString id;
    for (const TRowMap &message : user.table(QStringLiteral("zv_wiadomosci"))) {
        if (message.value(QStringLiteral("typ")) == kind)
            id = message.value(QStringLiteral("id"));
    }
    return id;
}

// Returns one of two things: the id of the new subaccount on code 10, otherwise the server's
// message. Callers tell them apart with toLongLong() > 0, as a message converts to 0. A message
// does not always mean refusal: inviting an address without an account gives text although the
// invitation stands. To be sure of a refusal, ask for the code.
QString TstAccounts::addCorp(TSession &owner, const QString &email, int *code) {
    const TReply reply =
        owner.send(QStringLiteral("addcorp"), {{"pnazwa", "Dział sprzedaży"}, {"pemail", email}, {"rowid", "0"}});
    if (code)
        *code = reply.result;
    return reply.result == 10 ? reply.resultValue : reply.results;
}

// Counts the rows of a fresh getprofile reply and not those of the session's table, so the number
// is what the server holds now.
int TstAccounts::subaccountCount(TSession &owner) {
    return int(owner.send(QStringLiteral("getprofile")).rows(QStringLiteral("zv_subkonta")).size());
}

// When a check fails here, Qt Test skips the test functions, so none of them runs with fApi still
// null.
void TstAccounts::initTestCase() {
    QVERIFY2(fServer.start(), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstAccounts::createAccountRefusals_data() {
    QTest::addColumn<TFields>("changes"); // replace the fields of a valid form
    QTest::addColumn<QString>("message");
    // Far above the limit of 128 characters that the expected message names.
    const QString longPassword(1000, QLatin1Char('x'));
    QTest::newRow("terms not accepted") << TFields{{"cbRegulamin", "0"}} << "regulamin";
    QTest::newRow("different e-mails") << TFields{{"pemail2", "inny@example.test"}} << "dwa różne adresy";
    QTest::newRow("different passwords") << TFields{{"ppass2", "inne"}} << "dwa różne hasła";
    // Both fields are emptied together, so the repetition rule is met and the refusal can come
    // only from the missing password. The rows for the long password and the invalid address
    // change both fields for the same reason.
    QTest::newRow("empty password") << TFields{{"ppass", ""}, {"ppass2", ""}} << "wymagane pola";
    QTest::newRow("1000 characters") << TFields{{"ppass", longPassword}, {"ppass2", longPassword}}
                                     << "najwyżej 128 znaków";
    QTest::newRow("invalid e-mail") << TFields{{"pemail", "ola@"}, {"pemail2", "ola@"}} << "nieprawidłowy";
    // "taken" is no field of the form but a mark for the test, which looks at the name alone and
    // ignores the value.
    QTest::newRow("e-mail taken in another case") << TFields{{"taken", "upper"}} << "już istnieje";
}

void TstAccounts::createAccountRefusals() {
    QFETCH(TFields, changes);
    QFETCH(QString, message);
    QString email = uniqueEmail();
    // first() needs a non-empty list, so a new data row must carry at least one pair.
    if (changes.first().first == QLatin1String("taken")) {
        // The existing account gets another password than the form below. The closing login with
        // "tajne hasło" must therefore fail, which also shows that the refused form did not
        // overwrite the first password.
        QCOMPARE(fApi->send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("pierwsze"))).result,
                 10);
        // The address was registered in small letters and is offered again in capitals, so the
        // server has to compare without regard to case.
        email = email.toUpper();
        changes.clear();
    }
    TFields form = accountForm(email, QStringLiteral("tajne hasło"));
    // Values are replaced in place, which keeps the order of the fields and with it the position
    // of ppass for the login below.
    for (const auto &[name, value] : changes) {
        for (auto &field : form) {
            if (field.first == name)
                field.second = value;
        }
    }
    const TReply reply = fApi->send(QStringLiteral("createaccount"), form);
    // Every refused form has the same code, so the message alone shows which rule was applied.
    QCOMPARE(reply.result, -306);
    QVERIFY2(reply.results.contains(message, Qt::CaseInsensitive), qPrintable(reply.results));
    // Nothing was created: the address logs in with nothing new.
    QCOMPARE(login(*fApi, email, form.at(4).second), -305);
}

void TstAccounts::profileAndPasswordChange() {
    TSession user = newUser(*fApi);
    // The first nine pairs stand in the same order as the columns list below, because the form and
    // the table use different names (pfirma is stored as pcompany, pimie as pname). A field added
    // to one list has to go to the same place in the other. The tenth pair, pemail, is an attempt
    // to change the address and must have no effect.
    const TFields profile = {{"pfirma", "Kwiaciarnia Łąka"}, {"pimie", "Ola"},          {"pnazwisko", "Próbna"},
                             {"padres", "ul. Różana 5"},     {"pkodpocztowy", "00-950"}, {"pmiejscowosc", "Łódź"},
                             {"pkraj", "Polska"},            {"pnip", "5260250274"},    {"ptelefon", "+48 600 100 200"},
                             {"pemail", "zmieniony@example.test"}};
    // These names are the same in the form and in the table, so they are compared by name further
    // down.
    const TFields ftp = {{"p_ftp_address", "127.0.0.1"}, {"p_ftp_port", "2121"}, {"p_ftp_login", "ola"},
                         {"p_ftp_pass", "ftp-tajne"},     {"p_ftp_dir", "zalaczniki"}, {"p_ftp_passiv", "1"}};
    // Polish letters make the test cover the encoding too: the login and the MD5 digest both
    // depend on the password being taken as UTF-8.
    const QString newPassword = QStringLiteral("Nowe hasło żółw");
    QCOMPARE(user.send(QStringLiteral("setprofile"),
                       profile + ftp + TFields{{"ppass1", newPassword}, {"ppass2", newPassword}})
                 .result,
             10);

    QCOMPARE(login(*fApi, user.email(), user.password()), -305);
    QCOMPARE(login(*fApi, user.email(), newPassword), 10);
    // The first session was built with the old password, so a new one is needed to go on.
    TSession renewed(*fApi, user.email(), newPassword);
    const TReply reply = renewed.send(QStringLiteral("getprofile"));
    QCOMPARE(reply.result, 10);
    TRowMap own;
    for (const TRowMap &row : reply.rows(QStringLiteral("zv_users"))) {
        if (row.value(QStringLiteral("pemail")) == user.email())
            own = row; // the e-mail stays what it was
    }
    QVERIFY(!own.isEmpty());
    const QStringList columns = {"pcompany", "pname", "psurname", "paddress", "ppostcode",
                                 "pcity",    "pcountry", "pnip",  "pphone"};
    // Pairs by index: 0 compares pcompany with pfirma, 8 compares pphone with ptelefon. The loop
    // ends before profile[9], the address.
    for (int i = 0; i < columns.size(); ++i)
        QCOMPARE(own.value(columns[i]), profile[i].second);
    for (const auto &[name, value] : ftp)
        QCOMPARE(own.value(name), value);
    // The digest of the offline login follows the new password.
    QCOMPARE(own.value(QStringLiteral("ppass")),
             QString::fromLatin1(QCryptographicHash::hash(newPassword.toUtf8(), QCryptographicHash::Md5).toHex()));
    QVERIFY(!fServer.errorOutput().contains(newPassword));
}

void TstAccounts::passwordChangeRefusals_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("message");
    // The two differ only in ł and l, so the comparison must not fold Polish letters.
    QTest::newRow("wrong repetition") << "nowe hasło" << "nowe haslo" << "dwa różne hasła";
    // The two fields differ as well, but the message expected is the one about the empty password,
    // so that rule has to be applied first.
    QTest::newRow("empty with a repetition") << "" << "nowe hasło" << "nie może być puste";
    QTest::newRow("1000 characters") << QString(1000, QLatin1Char('x')) << QString(1000, QLatin1Char('x'))
                                     << "najwyżej 128 znaków";
}

void TstAccounts::passwordChangeRefusals() {
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, message);
    // A fresh account has an empty company name, which the last check relies on.
    TSession user = newUser(*fApi);
    // A valid company name goes along with the bad password. If the server saved the profile
    // before checking the password, the name would show up below.
    const TReply reply = user.send(QStringLiteral("setprofile"), {{"pfirma", "Nie zapisana"},
                                                                 {"ppass1", password},
                                                                 {"ppass2", repeat}});
    QCOMPARE(reply.result, -306);
    QVERIFY2(reply.results.contains(message), qPrintable(reply.results));
    QCOMPARE(login(*fApi, user.email(), user.password()), 10);
    for (const TRowMap &row : user.send(QStringLiteral("getprofile")).rows(QStringLiteral("zv_users")))
        QCOMPARE(row.value(QStringLiteral("pcompany")), QString());
}

void TstAccounts::corporationRefusals_data() {
    // The values are keywords that corporationRefusals turns into an address or a sender. "self"
    // matches none of its branches and so leaves the owner's own address in place.
    QTest::addColumn<QString>("invitee"); // whom the owner invites
    QTest::addColumn<QString>("message");
    QTest::newRow("himself") << "self" << "własnego konta";
    QTest::newRow("his own address in capitals") << "SELF" << "własnego konta";
    QTest::newRow("a member of another corporation") << "member" << "należy już do innej korporacji";
    QTest::newRow("the owner of another corporation") << "leader" << "należy już do innej korporacji";
    QTest::newRow("an address already listed") << "twice" << "jest już na liście";
    QTest::newRow("beyond the linked accounts allowed") << "limit" << "limit kont powiązanych (5)";
    QTest::newRow("a member founding his own") << "as member" << "Należysz już do korporacji";
}

void TstAccounts::corporationRefusals() {
    QFETCH(QString, invitee);
    QFETCH(QString, message);
    TSession owner = newUser(*fApi);
    // Points at the owner except in the "as member" row, where the member of the other corporation
    // sends the invitation.
    TSession *inviter = &owner;
    QString email = owner.email();
    // Another corporation with one accepted member.
    TSession leader = newUser(*fApi);
    TSession member = newUser(*fApi);
    QVERIFY(addCorp(leader, member.email()).toLongLong() > 0);
    // The invitation arrives as a message of kind "3", and its id is what the confirmation must
    // name. The member has to accept here, as the rows "member" and "as member" need an actual
    // membership.
    QCOMPARE(member.send(QStringLiteral("confirminvitationtocorp"), {{"pidw", receivedMessage(member, "3")}}).result,
             10);
    if (invitee == QLatin1String("SELF")) {
        email = email.toUpper();
    } else if (invitee == QLatin1String("member")) {
        email = member.email();
    } else if (invitee == QLatin1String("leader")) {
        email = leader.email();
    } else if (invitee == QLatin1String("twice")) {
        email = uniqueEmail();
        // Only a non-empty answer is asked for: the address has no account, so the reply is a
        // message and not an id.
        QVERIFY(!addCorp(owner, email).isEmpty());
        // The second invitation goes to the same address in capitals and must still be recognised
        // as listed.
        email = email.toUpper();
    } else if (invitee == QLatin1String("limit")) {
        // Five invitations use up the limit of 5 named in the message, so the sixth, sent below,
        // is the one refused.
        for (int i = 0; i < 5; ++i)
            addCorp(owner, uniqueEmail());
        email = uniqueEmail();
    } else if (invitee == QLatin1String("as member")) {
        inviter = &member;
        email = uniqueEmail();
    }
    // Taken after the preparations above, so the accounts invited there are already counted and
    // only the refused invitation could change the number.
    const int before = subaccountCount(*inviter);
    int code = 0;
    const QString text = addCorp(*inviter, email, &code);
    QCOMPARE(code, -306);
    QVERIFY2(text.contains(message), qPrintable(text));
    QCOMPARE(subaccountCount(*inviter), before);
}

void TstAccounts::corporationLifecycle() {
    TSession owner = newUser(*fApi);
    TSession colleague = newUser(*fApi); // an earlier member of the owner's corporation
    TSession invitee = newUser(*fApi);
    // Pings first, so contacts changed by other sessions are included, and returns a set, so the
    // comparisons below do not depend on order.
    auto contactIds = [](TSession &user) {
        user.send(QStringLiteral("ping"));
        return QSet<qint64>(user.table(QStringLiteral("zv_kontakty")).keyBegin(),
                            user.table(QStringLiteral("zv_kontakty")).keyEnd());
    };
    auto addContact = [](TSession &user, const char *firm) {
        return user.send(QStringLiteral("addcontact"), {{"pfirma", firm}, {"rowid", "0"}}).resultValue.toLongLong();
    };
    const qint64 ownersContact = addContact(owner, "Hurtownia Owoców");
    // Added before joining. It must vanish from the invitee's view during the membership and
    // return after it.
    const qint64 ownContact = addContact(invitee, "Własny kontakt");
    // The colleague joins first, so that somebody other than the owner is there to notice the
    // invitee coming and going.
    QVERIFY(addCorp(owner, colleague.email()).toLongLong() > 0);
    QCOMPARE(colleague.send(QStringLiteral("confirminvitationtocorp"), {{"pidw", receivedMessage(colleague, "3")}})
                 .result,
             10);

    // The id is kept because delcorp needs it below. On failure the variable holds the server's
    // message, which the next check prints.
    const QString subaccount = addCorp(owner, invitee.email());
    QVERIFY2(subaccount.toLongLong() > 0, qPrintable(subaccount));
    const QString invitation = receivedMessage(invitee, "3");
    QVERIFY(!invitation.isEmpty());
    QVERIFY(!contactIds(invitee).contains(ownersContact)); // pending: nothing shared yet
    // A member of the same corporation cannot accept an invitation meant for somebody else. This
    // has to come before the real acceptance, while the invitation is still open.
    QCOMPARE(colleague.send(QStringLiteral("confirminvitationtocorp"), {{"pidw", invitation}}).result, -300);

    const TReply accepted = invitee.send(QStringLiteral("confirminvitationtocorp"), {{"pidw", invitation}});
    QCOMPARE(accepted.result, 10);
    // The reply must tell the client to clear its contacts before taking the new ones. Without the
    // clear flag the invitee's own contact would stay beside the owner's, and the exact comparison
    // below would fail.
    QVERIFY(accepted.import(QStringLiteral("zv_kontakty")) && accepted.import(QStringLiteral("zv_kontakty"))->clear);
    QCOMPARE(contactIds(invitee), QSet<qint64>{ownersContact});
    // One row has to meet the three conditions at once: the invitee's address, a user id, and a
    // time of acceptance.
    bool linked = false;
    for (const TRowMap &row : invitee.table(QStringLiteral("zv_subkonta")))
        linked |= row.value(QStringLiteral("pemail")) == invitee.email() &&
                  row.value(QStringLiteral("idu")).toLongLong() > 0 &&
                  row.value(QStringLiteral("accept_time")).toLongLong() > 0;
    QVERIFY(linked); // the client's SuperID
    colleague.send(QStringLiteral("ping"));
    bool colleagueSeesHim = false;
    for (const TRowMap &row : colleague.table(QStringLiteral("zv_users")))
        colleagueSeesHim |= row.value(QStringLiteral("pemail")) == invitee.email();
    QVERIFY(colleagueSeesHim);
    // What a member adds while linked belongs to the shared data, so the owner receives it.
    const qint64 shared = addContact(invitee, "Wspólny kontakt");
    QVERIFY(contactIds(owner).contains(shared));

    QCOMPARE(owner.send(QStringLiteral("delcorp"), {{"rowid", subaccount}}).result, 10);
    // The set is exact: the contact he added as a member stays behind with the corporation.
    QCOMPARE(contactIds(invitee), QSet<qint64>{ownContact}); // his own data come back
    colleague.send(QStringLiteral("ping"));
    for (const TRowMap &row : colleague.table(QStringLiteral("zv_users")))
        QVERIFY(row.value(QStringLiteral("pemail")) != invitee.email());
    // The subaccount is gone by now, so its id gets -301.
    QCOMPARE(invitee.send(QStringLiteral("delcorp"), {{"rowid", subaccount}}).result, -301);
}

void TstAccounts::invitationWaitsForTheAccount() {
    TMailSink sink;
    // The sink has to listen before the server starts, because its address is passed on the
    // command line. It is also declared first, so it is destroyed after the server.
    QVERIFY(sink.start());
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--smtp"), sink.url()}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession owner = newUser(api);
    const QString email = uniqueEmail();
    const QString text = addCorp(owner, email);
    QVERIFY2(text.contains(QStringLiteral("nie ma jeszcze konta")), qPrintable(text));
    QVERIFY(sink.waitForMail(email).contains(QStringLiteral("Utwórz nowe konto")));

    // Registered by hand, since newUser would invent another address, and only the invited one can
    // pick up the waiting invitation.
    QCOMPARE(api.send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("tajne"))).result, 10);
    TSession invitee(api, email, QStringLiteral("tajne"));
    QCOMPARE(api.send(QStringLiteral("login"), {{"email", email}, {"password", "tajne"}}).result, 10);
    invitee.syncAll();
    // The invitation was made before the account existed, and must now reach it as an ordinary
    // message.
    const QString invitation = receivedMessage(invitee, "3");
    QVERIFY(!invitation.isEmpty());
    QCOMPARE(invitee.send(QStringLiteral("confirminvitationtocorp"), {{"pidw", invitation}}).result, 10);
}

void TstAccounts::activationByMail() {
    TMailSink sink;
    QVERIFY(sink.start());
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--smtp"), sink.url(), QStringLiteral("--require-activation")}),
             qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    const QString email = uniqueEmail();
    const TReply created = api.send(QStringLiteral("createaccount"), accountForm(email, QStringLiteral("tajne")));
    QCOMPARE(created.result, 10);
    QVERIFY2(created.results.contains(QStringLiteral("odnośnik aktywacyjny")), qPrintable(created.results));
    // -307 and not -305: the password is right and the account exists, but it is not active yet.
    QCOMPARE(login(api, email, QStringLiteral("tajne")), -307);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const QString link = sink.waitForLink(email, base + QStringLiteral("/activate/"));
    QVERIFY2(!link.isEmpty(), qPrintable(server.errorOutput()));
    // Cuts off scheme, host and port, as fetch takes the path alone.
    const QString path = link.mid(base.size());
    QString forged = path;
    // Picks a last character sure to differ: '0' becomes '1', anything else becomes '0'. The
    // length stays the same, so the link is wrong only in its content.
    forged[forged.size() - 1] = forged.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(fetch(server.apiUrl(), forged).status, 404);
    // The failed attempt must neither activate the account nor spoil the real link, which is used
    // next.
    QCOMPARE(login(api, email, QStringLiteral("tajne")), -307);
    const TPageReply used = fetch(server.apiUrl(), path);
    QCOMPARE(used.status, 200);
    QVERIFY(used.body.contains(QStringLiteral("Konto aktywne")));
    QCOMPARE(login(api, email, QStringLiteral("tajne")), 10);
    QCOMPARE(fetch(server.apiUrl(), path).status, 404); // used once
    // The prefix is removed first, so the search is for the secret part of the link and finds it
    // in whatever form the log might hold it.
    QVERIFY(!server.errorOutput().contains(path.mid(QStringLiteral("/activate/").size())));
}

void TstAccounts::pages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("home page") << "/" << 200 << "Instalacja programu";
    // The query is part of the row, and fetch splits it from the path.
    QTest::newRow("terms as the client asks for them")
        << "/index.php?mod=show&page=Regulamin&tpl_home=index_empty" << 200 << "Regulamin serwisu Zorvek";
    QTest::newRow("the terms' close link") << "/zamknij" << 200 << "#closewindow#";
    QTest::newRow("password reminder") << "/Przypomnienie.html" << 200 << "name=\"email\"";
    // The forged and the expired link get the same status and text, so the page does not say which
    // of the two was the trouble.
    QTest::newRow("forged reset link") << "/reset/1-99999999999-00" << 404 << "Odnośnik nieważny";
    QTest::newRow("expired reset link") << "/reset/1-1-00" << 404 << "Odnośnik nieważny";
    QTest::newRow("unknown page") << "/nie-ma" << 404 << "Nie ma takiej strony";
}

void TstAccounts::pages() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, text);
    const TPageReply page = fetch(fServer.apiUrl(), path);
    QCOMPARE(page.status, status);
    QVERIFY2(page.body.contains(text), qPrintable(page.body));
    QVERIFY(page.body.contains(QStringLiteral("<html lang=\"pl\">")));
    // The client's page window closes on the marker: only the close page may hold it.
    QCOMPARE(page.body.contains(QStringLiteral("#closewindow#"), Qt::CaseInsensitive),
             path == QLatin1String("/zamknij"));
}

void TstAccounts::passwordReset() {
    TMailSink sink;
    QVERIFY(sink.start());
    TServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--smtp"), sink.url()}), qPrintable(server.errorOutput()));
    TApiClient api(server.apiUrl());
    TSession user = newUser(api);
    const QString stranger = uniqueEmail();
    const QUrl url = server.apiUrl();
    // Posts the reminder form with the server's own Origin and returns the page, so that two
    // answers can be compared.
    auto remind = [&](const QString &email) {
        return fetch(url, QStringLiteral("/Przypomnienie.html"), formOf({{"email", email}}));
    };
    // The same answer whether the address has an account or not.
    const TPageReply known = remind(user.email());
    const TPageReply unknown = remind(stranger);
    QCOMPARE(known.status, 200);
    // The pages may repeat the address typed in, so each is replaced by "@" first. Any other
    // difference would reveal which addresses have accounts.
    QCOMPARE(QString(known.body).replace(user.email(), QStringLiteral("@")),
             QString(unknown.body).replace(stranger, QStringLiteral("@")));
    QCOMPARE(fetch(url, QStringLiteral("/Przypomnienie.html"), formOf({{"email", user.email()}}),
                   "http://inna.strona.test")
                 .status,
             403); // another site's form
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const QString link = sink.waitForLink(user.email(), base + QStringLiteral("/reset/"));
    QVERIFY(!link.isEmpty());
    // Both addresses got the same page, but only the existing account gets a mail.
    QVERIFY(sink.mailsTo(stranger).isEmpty());
    const QString path = link.mid(base.size());

    // Opening the link shows the form and does not use it up; the posts below still need it.
    QCOMPARE(fetch(url, path).status, 200);
    // Nor does a refused form spend the link: the old password still works afterwards, and the
    // next post with the same path succeeds.
    const TPageReply different = fetch(url, path, formOf({{"ppass", "nowe"}, {"ppass2", "inne"}}));
    QVERIFY(different.body.contains(QStringLiteral("dwa różne hasła")));
    QCOMPARE(login(api, user.email(), user.password()), 10);
    const QString newPassword = QStringLiteral("Po resecie ąę");
    QCOMPARE(fetch(url, path, formOf({{"ppass", newPassword}, {"ppass2", newPassword}})).status, 200);
    QCOMPARE(login(api, user.email(), user.password()), -305);
    QCOMPARE(login(api, user.email(), newPassword), 10);
    QCOMPARE(fetch(url, path, formOf({{"ppass", "trzecie"}, {"ppass2", "trzecie"}})).status, 404); // used once
    // The third password was refused together with the used link, so the second one must still be
    // valid.
    QCOMPARE(login(api, user.email(), newPassword), 10);
    // Read at the end, when the link and the new password have both been through the server.
    const QString log = server.errorOutput();
    QVERIFY(!log.contains(path.mid(QStringLiteral("/reset/").size())));
    QVERIFY(!log.contains(newPassword));
}

// Provides a main with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstAccounts)
#include "tst_accounts.moc"
