// zorvek-server over real HTTP on loopback: attachments. Web-stored files of every size the client
// sends (0 bytes to exactly 8 MiB) and hostile names come back byte for byte from their download
// address; the store folder is never left; the account's quota, the FTP fields, edits without a
// file, deletion with the stored file, and other accounts kept out.
#include "ServiceClient.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTest>

namespace {

// This account exists because initTestCase starts the server with --demo. The tests share it, so
// its notes and attachments pile up from one case to the next.
const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString demoPassword = QStringLiteral("demo");

// Covers all values from 0 to 255, so larger contents are likely to hold zero bytes and line ends
// that a text-minded parser would damage. Size 0 gives an empty array; a negative size must not be
// passed.
QByteArray randomBytes(qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    for (char &byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Every file below the data folder's attachment store, relative to it.
QStringList storedFiles(const QString &dataDir) {
    QStringList files;
    // A path in the result is the attachment's key and its stored name, as in "<md5>/raport.pdf",
    // which is the form the tests look for.
    const QString root = QDir(dataDir).filePath(QStringLiteral("attachments"));
    // Hidden files are listed too, so a leftover with a leading dot would also show up when the
    // lists before and after a refusal are compared.
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(root).relativeFilePath(it.next());
    return files;
}

} // namespace

// One server and one demo account serve all cases, so the tests compare the state before and after
// a step instead of expecting fixed totals. Each case opens its own session and synchronises it
// first.
class TstAttachments : public QObject {
    Q_OBJECT

private:
    // addattachment as the client sends it: the text parts, then the file part when given.
    TReply addAttachment(const TSession &user, const TFields &params, const QString &fileName = QString(),
                         const QByteArray &content = QByteArray());
    // GET of a download path: status, body and content type.
    struct TDownload {
        int status = 0;
        QByteArray body;
        QString type;
    };
    TDownload download(const QString &path);
    // Adds a new note through the session given and returns its id. The session need not be the
    // demo one: refusalsStoreNothing uses it to make a note for another account.
    QString demoNote(TSession &demo);

    TServerProcess fServer;
    std::unique_ptr<TApiClient> fApi;
    QNetworkAccessManager fNetwork;

private slots:
    void initTestCase();
    void webStoreRoundTrip_data();
    void webStoreRoundTrip();
    void refusalsStoreNothing_data();
    void refusalsStoreNothing();
    void quotaCountsWebFilesOnly();
    void editDeleteAndFtpFields();
    void downloadStaysInsideTheStore_data();
    void downloadStaysInsideTheStore();
};

// Builds the multipart body by hand and sends it past the session. The reply is therefore not
// merged into the session's tables, and callers that read the new row have to call apply on it
// first.
TReply TstAttachments::addAttachment(const TSession &user, const TFields &params, const QString &fileName,
                                     const QByteArray &content) {
    // The random number makes it very unlikely that the content contains the boundary, which would
    // end the file part early.
    const QByteArray boundary = "----zorvek" + QByteArray::number(QRandomGenerator::global()->generate());
    QByteArray body;
    // Appends one text part to body, so the order of the calls is the order of the parts sent. The
    // blank line after the headers is required: it marks where the value begins.
    const auto text = [&](const QString &name, const QString &value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() +
                "\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + value.toUtf8() + "\r\n";
    };
    // Version, credentials and command are written out here because the request goes through fApi,
    // which knows no user.
    text(QStringLiteral("version"), QStringLiteral("1.2.0.11"));
    text(QStringLiteral("user_email"), user.email());
    text(QStringLiteral("user_pass"), user.password());
    text(QStringLiteral("cmd"), QStringLiteral("addattachment"));
    for (const auto &[name, value] : params)
        text(name, value);
    // A null name leaves the file part out altogether. That differs from an empty file, which has
    // a name and a part with no content.
    if (!fileName.isNull()) {
        QByteArray quoted = fileName.toUtf8();
        // A bare quote would end the filename attribute early, so it is written as %22. A percent
        // sign is left as it is.
        quoted.replace('"', "%22");
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + quoted +
                "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + content +
                "\r\n";
    }
    // The two dashes after the boundary close the body; without them the last part would look
    // unfinished.
    body += "--" + boundary + "--\r\n";
    return fApi->sendRaw("multipart/form-data; boundary=" + boundary, body);
}

TstAttachments::TDownload TstAttachments::download(const QString &path) {
    QUrl url = fServer.apiUrl();
    // The path is joined on as text and not through setPath, which would encode the percent sign
    // again and turn "%2F" into "%252F". The hostile paths have to reach the server as written.
    url.setPath(QString());
    QNetworkRequest request(QUrl(url.toString() + path));
    QNetworkReply *reply = fNetwork.get(request);
    QEventLoop loop;
    // Connected before the check below. The loop runs only when the reply is unfinished, because
    // with a signal already gone by nothing would ever end it.
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    TDownload result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     reply->header(QNetworkRequest::ContentTypeHeader).toString()};
    reply->deleteLater();
    return result;
}

QString TstAttachments::demoNote(TSession &demo) {
    return demo.send(QStringLiteral("addnote"), {{"pnazwa", "Załączniki"}, {"ptresc", ""}, {"rowid", "0"}})
        .resultValue;
}

void TstAttachments::initTestCase() {
    QVERIFY2(fServer.start({QStringLiteral("--demo")}), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstAttachments::webStoreRoundTrip_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    // The name expected in the store and in the download address, as opposed to the name the
    // client sends.
    QTest::addColumn<QString>("pfile");
    QTest::addColumn<QString>("type");
    // With size 0 the file part is still sent, so this is an empty attachment and not a missing
    // one.
    QTest::newRow("empty") << "pusty.txt" << qint64(0) << "pusty.txt" << "text/plain";
    QTest::newRow("one byte") << "a.bin" << qint64(1) << "a.bin" << "application/octet-stream";
    // 8 * 1024 * 1024 = 8388608 is the largest size accepted; refusalsStoreNothing sends one byte
    // more.
    QTest::newRow("exactly 8 MiB") << "skan.pdf" << qint64(8388608) << "skan.pdf" << "application/pdf";
    // Polish letters become their plain counterparts and spaces become underscores.
    QTest::newRow("spaces and Polish letters") << "Umowa źródłowa 2026.pdf" << qint64(10) << "Umowa_zrodlowa_2026.pdf"
                                               << "application/pdf";
    // Only the part after the last slash is kept, so the name cannot point out of its folder.
    QTest::newRow("parent folders") << "../../raport.pdf" << qint64(10) << "raport.pdf" << "application/pdf";
    // Each unwelcome character becomes one underscore. After 100 come the percent sign, the quote,
    // the space and the apostrophe, hence four in a row. The %22 sent for a quote must be decoded
    // first, or its digits would appear in the name.
    QTest::newRow("quotes and percent") << "\"100%\" 'pewne'.png" << qint64(10) << "_100____pewne_.png" << "image/png";
    // The leading dot is dropped, so no hidden file is created.
    QTest::newRow("hidden") << ".htaccess" << qint64(3) << "htaccess" << "application/octet-stream";
}

void TstAttachments::webStoreRoundTrip() {
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(QString, pfile);
    QFETCH(QString, type);
    TSession demo(*fApi, demoEmail, demoPassword);
    demo.syncAll();
    // An attachment needs an owner. Here it is the note, with projectid left at 0.
    const QString note = demoNote(demo);
    const QByteArray content = randomBytes(size);
    const TReply reply = addAttachment(
        demo, {{"pnazwa", fileName}, {"puwagi", "opis"}, {"pppokazzlec", "1"}, {"projectid", "0"}, {"noteid", note}, {"rowid", "0"}},
        fileName, content);
    QCOMPARE(reply.result, 10);
    // Needed because addAttachment goes past the session; without it the table would not have the
    // new row.
    demo.apply(reply);
    const TRowMap row = demo.table(QStringLiteral("zv_zalaczniki")).value(reply.resultValue.toLongLong());
    QCOMPARE(row.value("pfile"), pfile);
    QCOMPARE(row.value("pwielkosc"), QString::number(size));
    QCOMPARE(row.value("id_notatki"), note);
    // The original name survives as the title, while pfile holds the cleaned one.
    QCOMPARE(row.value("pnazwa"), fileName);
    QVERIFY(row.value("ptype") != QLatin1String("ftp"));
    // The 32 characters are used as the folder name, both in the download address and in the
    // store.
    QCOMPARE(row.value("md5").size(), 32);
    const TDownload fetched = download(QStringLiteral("/download/") + row.value("md5") + u'/' + pfile);
    QCOMPARE(fetched.status, 200);
    // Sizes are compared first, so a truncated body fails with two readable numbers before the
    // contents are looked at.
    QCOMPARE(fetched.body.size(), content.size());
    QVERIFY(fetched.body == content);
    QCOMPARE(fetched.type, type);
    QVERIFY(storedFiles(fServer.dataDir()).contains(row.value("md5") + u'/' + pfile));
}

void TstAttachments::refusalsStoreNothing_data() {
    QTest::addColumn<QString>("owner"); // "note", "foreign note", "none"
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("code");
    // 8388609 is 8 MiB plus one byte, the smallest size that must be refused.
    QTest::newRow("one byte over 8 MiB") << "note" << qint64(8388609) << -309;
    QTest::newRow("no owner") << "none" << qint64(5) << -306;
    QTest::newRow("another account's note") << "foreign note" << qint64(5) << -300;
    // -1 stands for no file part at all and never reaches randomBytes.
    QTest::newRow("no file") << "note" << qint64(-1) << -306;
}

void TstAttachments::refusalsStoreNothing() {
    QFETCH(QString, owner);
    QFETCH(qint64, size);
    QFETCH(int, code);
    TSession demo(*fApi, demoEmail, demoPassword);
    demo.syncAll();
    const QStringList before = storedFiles(fServer.dataDir());
    // Stays "0" in the "none" case, so the attachment has neither a project nor a note.
    QString note = QStringLiteral("0");
    if (owner == QLatin1String("note")) {
        note = demoNote(demo);
    } else if (owner == QLatin1String("foreign note")) {
        const QString email = QStringLiteral("obcy%1@example.com").arg(QRandomGenerator::global()->generate());
        fApi->send(QStringLiteral("createaccount"), {{"pname", "Obcy"}, {"psurname", "Użytkownik"}, {"pemail", email},
                                                     {"pemail2", email}, {"ppass", "Hasło123!"}, {"ppass2", "Hasło123!"},
                                                     {"cbRegulamin", "1"}});
        TSession other(*fApi, email, QStringLiteral("Hasło123!"));
        note = demoNote(other);
        // The foreign note must really exist. Otherwise the refusal could come from an unknown id
        // and would say nothing about access to another account's data.
        QVERIFY(note.toLongLong() > 0);
    }
    const TReply reply =
        addAttachment(demo, {{"pnazwa", "x"}, {"projectid", "0"}, {"noteid", note}, {"rowid", "0"}},
                      size < 0 ? QString() : QStringLiteral("x.bin"), size < 0 ? QByteArray() : randomBytes(size));
    QCOMPARE(reply.result, code);
    // A refusal must bring no attachment row, or the client would show an entry without a file
    // behind it.
    QVERIFY(reply.rows(QStringLiteral("zv_zalaczniki")).isEmpty());
    QCOMPARE(storedFiles(fServer.dataDir()), before);
}

void TstAttachments::quotaCountsWebFilesOnly() {
    TSession demo(*fApi, demoEmail, demoPassword);
    demo.syncAll();
    const QString note = demoNote(demo);
    // Whatever the earlier cases stored, 1000 bytes more fit.
    const qint64 used = [&] {
        // Adds up the sizes the way the quota is meant to count: rows marked "ftp" are passed
        // over.
        qint64 sum = 0;
        for (const TRowMap &row : demo.table(QStringLiteral("zv_zalaczniki")))
            if (row.value("ptype") != QLatin1String("ftp"))
                sum += row.value("pwielkosc").toLongLong();
        return sum;
    }();
    // Written straight into the store, so that exactly 1000 bytes are free. The first 600 leave
    // 400, another 600 are refused, and the final 400 fill the quota to the last byte.
    QVERIFY(fServer.storeExec(QStringLiteral("UPDATE users SET p_zalaczniki=? WHERE pemail=?"), {used + 1000, demoEmail}));
    const TFields params{{"pnazwa", "a"}, {"projectid", "0"}, {"noteid", note}, {"rowid", "0"}};
    QCOMPARE(addAttachment(demo, params, QStringLiteral("a.bin"), randomBytes(600)).result, 10);
    // FTP files lie on the account's own server: they take nothing of the quota.
    QCOMPARE(demo.send(QStringLiteral("addattachment"), TFields(params) << qMakePair(QStringLiteral("ftpfile"), QStringLiteral("duzy.iso"))
                                                                       << qMakePair(QStringLiteral("ftpfileorg"), QStringLiteral("duzy.iso"))
                                                                       << qMakePair(QStringLiteral("ftpfilesize"), QStringLiteral("5000000000")))
                 .result,
             10);
    const QStringList before = storedFiles(fServer.dataDir());
    const TReply refused = addAttachment(demo, params, QStringLiteral("b.bin"), randomBytes(600));
    QCOMPARE(refused.result, -309);
    QVERIFY2(refused.results.contains(QStringLiteral("Brak miejsca na załączniki")), qPrintable(refused.results));
    QCOMPARE(storedFiles(fServer.dataDir()), before);
    // Reaching the limit exactly is allowed. It also shows that the refused file and the FTP file
    // took up nothing.
    QCOMPARE(addAttachment(demo, params, QStringLiteral("c.bin"), randomBytes(400)).result, 10);
    // Raises the quota to 100 * 1024 * 1024 bytes, because later cases store files in the same
    // account.
    QVERIFY(fServer.storeExec(QStringLiteral("UPDATE users SET p_zalaczniki=104857600 WHERE pemail=?"), {demoEmail}));
}

void TstAttachments::editDeleteAndFtpFields() {
    TSession demo(*fApi, demoEmail, demoPassword);
    demo.syncAll();
    const QString note = demoNote(demo);
    const TReply added = addAttachment(demo, {{"pnazwa", "plan"}, {"projectid", "0"}, {"noteid", note}, {"rowid", "0"}},
                                       QStringLiteral("plan.txt"), "abc");
    QCOMPARE(added.result, 10);
    demo.apply(added);
    const QString id = added.resultValue;
    // A copy of the row as first stored. The later steps compare with it, and path is built from
    // its key and name.
    const TRowMap stored = demo.table(QStringLiteral("zv_zalaczniki")).value(id.toLongLong());
    const QString path = QStringLiteral("/download/") + stored.value("md5") + u'/' + stored.value("pfile");

    // An edit without a file changes the fields and keeps the file.
    QCOMPARE(demo.send(QStringLiteral("addattachment"),
                       {{"pnazwa", "Plan na 2027"}, {"puwagi", "nowy opis"}, {"pppokazzlec", "0"}, {"rowid", id}})
                 .result,
             10);
    // No apply is needed here: send on a session updates its tables from the reply.
    const TRowMap edited = demo.table(QStringLiteral("zv_zalaczniki")).value(id.toLongLong());
    QCOMPARE(edited.value("pnazwa"), QStringLiteral("Plan na 2027"));
    // The same key means that the download address given out earlier stays valid.
    QCOMPARE(edited.value("md5"), stored.value("md5"));
    QCOMPARE(download(path).body, QByteArray("abc"));

    // A file on the account's FTP server replaces the web-stored one, which goes.
    QCOMPARE(demo.send(QStringLiteral("addattachment"), {{"rowid", id}, {"ftpfile", "plan-1.txt"},
                                                        {"ftpfileorg", "plan.txt"}, {"ftpfilesize", "3"}})
                 .result,
             10);
    const TRowMap onFtp = demo.table(QStringLiteral("zv_zalaczniki")).value(id.toLongLong());
    QCOMPARE(onFtp.value("ptype"), QStringLiteral("ftp"));
    QCOMPARE(onFtp.value("ppath"), QStringLiteral("plan-1.txt"));
    QCOMPARE(onFtp.value("pwielkosc"), QStringLiteral("3"));
    // The old address must stop working, as the attachment now lives on the FTP server.
    QCOMPARE(download(path).status, 404);

    // An FTP name must stay inside the account's folder.
    for (const char *hostile : {"../plan.txt", "a/b.txt", ".."})
        QCOMPARE(demo.send(QStringLiteral("addattachment"), {{"rowid", id}, {"ftpfile", hostile}}).result, -306);

    // Deleting removes the record and a web-stored file with it.
    const TReply second = addAttachment(demo, {{"pnazwa", "b"}, {"projectid", "0"}, {"noteid", note}, {"rowid", "0"}},
                                        QStringLiteral("b.txt"), "xyz");
    demo.apply(second);
    // Copied before the deletion, since the row leaves the table and its key and name are still
    // needed for the checks.
    const TRowMap web = demo.table(QStringLiteral("zv_zalaczniki")).value(second.resultValue.toLongLong());
    const QString webPath = QStringLiteral("/download/") + web.value("md5") + u'/' + web.value("pfile");
    // Shows that the address works beforehand, so the 404 below can be put down to the deletion.
    QCOMPARE(download(webPath).status, 200);
    QCOMPARE(demo.send(QStringLiteral("delattachment"), {{"rowid", second.resultValue}}).result, 10);
    QVERIFY(!demo.table(QStringLiteral("zv_zalaczniki")).contains(second.resultValue.toLongLong()));
    QCOMPARE(download(webPath).status, 404);
    QVERIFY(!storedFiles(fServer.dataDir()).contains(web.value("md5") + u'/' + web.value("pfile")));
    // A second deletion finds no record and gets -301.
    QCOMPARE(demo.send(QStringLiteral("delattachment"), {{"rowid", second.resultValue}}).result, -301);
}

void TstAttachments::downloadStaysInsideTheStore_data() {
    QTest::addColumn<QString>("path");
    // Climbs from the download address towards the database file, which must not be served.
    QTest::newRow("store file itself") << "/download/../zorvek.sqlite";
    // The key has the right form, 32 hex digits, and the climb is hidden in encoded slashes, so a
    // check made before decoding would miss it.
    QTest::newRow("encoded parent") << "/download/0123456789abcdef0123456789abcdef/..%2F..%2Fzorvek.sqlite";
    QTest::newRow("key not hex") << "/download/..%2F..%2F..%2F..%2F..%2F..%2Fetc/passwd";
    QTest::newRow("unknown key") << "/download/0123456789abcdef0123456789abcdef/a.bin";
    // A key without a file name must not give a listing, and in the next row a path one level too
    // deep must not be resolved.
    QTest::newRow("folder only") << "/download/0123456789abcdef0123456789abcdef";
    QTest::newRow("deeper") << "/download/0123456789abcdef0123456789abcdef/a/b";
}

void TstAttachments::downloadStaysInsideTheStore() {
    QFETCH(QString, path);
    const TDownload fetched = download(path);
    QCOMPARE(fetched.status, 404);
    // SQLite database files begin with these words. The check catches an answer that says 404 but
    // still carries the database in its body.
    QVERIFY(!fetched.body.startsWith("SQLite format"));
}

QTEST_GUILESS_MAIN(TstAttachments)
#include "tst_attachments.moc"
