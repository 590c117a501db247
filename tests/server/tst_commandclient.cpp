// The command client against a recording HTTP peer on loopback: the request line, headers and multipart
// parts in their order, parameters (trimmed, skipped, the xml part, uploads), credentials only while
// logged in, projecttime from a mocked clock, the busy indicator and progress around a command, -900 on
// every kind of failed transfer (refused, error status, redirect, silence past the time-out), a large
// gzip-compressed answer taken whole, and the offline road through the simulator.
#include "RecordingPeer.h"
#include "TestLinkHost.h"

#include "server/AnaliseXML.h"
#include "server/CommandClient.h"
#include "server/mSymulatorSerwera.h"
#include "util/QamGlobals.h"
#include "util/QamSettings.h"
#include "xml/QamXMLBuffer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

using TPairs = QList<QPair<QByteArray, QByteArray>>;

// Sends commands through a client to a peer inside the test process and checks both ends: what the
// peer recorded and what the host was told to do. init() gives every test a new peer, host,
// buffers, interpreter and simulator, while the settings and the temporary folder last for the
// whole run, so init() writes the new peer's port into the settings before a test sends. A test
// shapes the reply by setting the peer's fields first, sends through Send() or Client(), then
// reads the peer's requests and the host's records.
class TestCommandClient : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    std::unique_ptr<TQamSettings> fSettings;
    std::unique_ptr<TRecordingPeer> fPeer;
    // The order from here to fSimulator matters: the buffers point at the host's recorder, the
    // interpreter refers to host and buffers, and the simulator to host and interpreter. Members
    // are destroyed in reverse order, so nothing outlives what it refers to.
    std::unique_ptr<TTestLinkHost> fHost;
    std::unique_ptr<TXMLBuffers> fBuffers;
    std::unique_ptr<TResponseInterpreter> fInterpreter;
    std::unique_ptr<TSymulatorSerwera> fSimulator;
    qint32 fNow = 1000000; // the mocked local clock

    // Builds a client for one command, so no state of an earlier command can leak into the next.
    // The one argument sets both time-outs, which lets a test shorten them without knowing which
    // of the two applies to its command.
    std::unique_ptr<TCommandClient> Client(int timeout = 10000) {
        TCommandClientOptions options;
        options.CommandTimeout = timeout;
        options.UploadTimeout = timeout;
        // Reads fNow at the time of the call and holds this, so the client must not outlive the
        // test object.
        options.Clock = [this] { return fNow; };
        return std::make_unique<TCommandClient>(*fHost, *fInterpreter, *fSimulator, *fSettings, options);
    }
    // The temporary client lives until SendCommand() has returned. The value starts empty here, so
    // a test that wants to see an old value cleared has to call SendCommand() itself, as
    // failures() does.
    int Send(const QString &cmd, QStringList *params, QString *value = nullptr, QObject *frm = nullptr) {
        QString resultValue;
        const int code = Client()->SendCommand(frm, cmd, params, resultValue);
        if (value)
            *value = resultValue;
        return code;
    }
    // Compresses the data in a single deflate() call and returns an empty array when zlib reports
    // anything but a finished stream.
    static QByteArray Gzip(const QByteArray &data) {
        z_stream stream{};
        // 15 window bits, +16 for the gzip wrapper.
        if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        // deflateBound() gives the worst-case size for this stream's settings, so one call with
        // Z_FINISH has room to finish. It needs the initialised stream and therefore comes after
        // deflateInit2().
        QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
        // zlib declares the input pointer without const but does not write through it, hence the
        // const_cast.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = deflate(&stream, Z_FINISH);
        // Cuts the worst-case buffer down to the bytes really written.
        out.resize(qsizetype(stream.total_out));
        deflateEnd(&stream);
        return result == Z_STREAM_END ? out : QByteArray();
    }
    // The parts after the fixed ones (everything after `cmd`), as name and body.
    static TPairs ParameterParts(const TRecordedRequest &request) {
        TPairs pairs;
        const QList<QByteArray> names = request.PartNames();
        // The same index is used for names and parts, so PartNames() has to follow the order of
        // Parts. In requestFormat() "cmd" is at index 4 and the loop would start at 5 with
        // "table". Without a "cmd" part indexOf() gives -1 and the loop starts at 0, returning
        // every part.
        for (qsizetype i = names.indexOf("cmd") + 1; i < names.size(); ++i)
            pairs << qMakePair(names[i], request.Parts[i].Body);
        return pairs;
    }

private slots:
    void initTestCase() {
        QVERIFY(fDir.isValid());
        // The XDG variables are set before the first settings object is built, so that
        // configuration and data looked up through them land in the temporary folder and not in
        // the user's own.
        qputenv("XDG_CONFIG_HOME", fDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", fDir.filePath(QStringLiteral("data")).toUtf8());
        _VERSION = QStringLiteral("1.2.0.11");
        // The closing "/" is needed because file names are appended to this path directly.
        _PATHDB = fDir.path() + QLatin1Char('/');
        fSettings = std::make_unique<TQamSettings>(fDir.filePath(QStringLiteral("Zorvek.conf")));
    }
    void init() {
        // A new peer starts with no recorded requests, which the tests rely on when they take the
        // first one or compare the count. It must be listening before its port is read below.
        fPeer = std::make_unique<TRecordingPeer>();
        QVERIFY(fPeer->Listen());
        fPeer->Body = "<?xml version=\"1.0\"?><root><Result>10</Result></root>";
        // A trailing "/" of the setting does not double the path's.
        fSettings->SetToConfigString(QStringLiteral("ApiAddress"),
                                     QStringLiteral("http://127.0.0.1:%1/").arg(fPeer->Port()));
        fHost = std::make_unique<TTestLinkHost>();
        fBuffers = std::make_unique<TXMLBuffers>(&fHost->Recorder);
        fInterpreter = std::make_unique<TResponseInterpreter>(*fHost, *fBuffers);
        fSimulator = std::make_unique<TSymulatorSerwera>(*fHost, *fInterpreter);
    }
    void cleanup() {
        // Released from the last user to the first: the simulator and the interpreter hold
        // references to the objects freed after them.
        fSimulator.reset();
        fInterpreter.reset();
        fBuffers.reset();
        fHost.reset();
        fPeer.reset();
    }

    void requestFormat() {
        fHost->Email = QStringLiteral("jan@x.pl");
        fHost->Password = QStringLiteral("tajne hasło");
        fPeer->Body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><Result>10</Result>"
                      "<Results><![CDATA[Jan Kowalski]]></Results><ResultValue>12</ResultValue>"
                      "<command name=\"showmessage\"><param name=\"caption\">Zażółć</param></command></root>";
        // The panel is declared after the form and so is destroyed first, which takes it out of
        // the form's children. In the other order the form would delete an object that lives on
        // the stack.
        QObject frm;
        QObject panel(&frm);
        panel.setObjectName(QStringLiteral("panelTop"));
        QStringList params{QStringLiteral("table=zv_kontakty"), QStringLiteral("rowid=5")};
        QString value;

        QCOMPARE(Send(QStringLiteral("getrow"), &params, &value, &frm), 10);
        // The list works both ways: it carried the parameters out and now holds the lines of the
        // answer's Results in their place.
        QCOMPARE(params, QStringList{"Jan Kowalski"});
        QCOMPARE(value, QStringLiteral("12"));
        QCOMPARE(fHost->Events, QStringList{"plain:Zażółć"});
        QCOMPARE(fHost->IdleResets, 1);
        QCOMPARE(fHost->BusyShown, 1);
        // BusyShown has counted one indicator, and none is left under the panel once the command
        // has returned. One that was merely waiting for deleteLater() would still be found.
        QVERIFY(!panel.findChild<QObject *>(QStringLiteral("busy")));

        QCOMPARE(fPeer->Requests.size(), 1);
        const TRecordedRequest &request = fPeer->Requests.first();
        QCOMPARE(request.RequestLine, QByteArray("POST /api_zorvek.php HTTP/1.1"));
        QCOMPARE(request.Headers.value("accept"), QByteArray("text/html, */*"));
        QCOMPARE(request.Headers.value("user-agent"), QByteArray("Zorvek"));
        QVERIFY(request.Headers.value("content-type").startsWith("multipart/form-data; boundary="));
        QVERIFY(!request.Headers.contains("cookie"));
        QCOMPARE(request.PartNames(), (QList<QByteArray>{"version", "user_email", "user_pass",
                                                         "MAX_FILE_SIZE", "cmd", "table", "rowid"}));
        // The comparison of the names above ends the test on a mismatch, so the parts looked up
        // from here on exist and their pointers can be used.
        QCOMPARE(request.Part("version")->Body, QByteArray("1.2.0.11"));
        QCOMPARE(request.Part("user_email")->Body, QByteArray("jan@x.pl"));
        QCOMPARE(request.Part("user_pass")->Body, QString("tajne hasło").toUtf8());
        // 8 * 1024 * 1024, sent as decimal text.
        QCOMPARE(request.Part("MAX_FILE_SIZE")->Body, QByteArray("8388608"));
        QCOMPARE(request.Part("cmd")->Body, QByteArray("getrow"));
        const TRecordedPart *table = request.Part("table");
        QCOMPARE(table->Body, QByteArray("zv_kontakty"));
        QCOMPARE(table->Headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
        QCOMPARE(table->Headers.value("content-transfer-encoding"), QByteArray("8bit"));
    }

    void parameters_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<TPairs>("parts");
        QTest::newRow("none") << QStringList() << TPairs();
        // Name and value are trimmed separately: " rowid = 5 " splits at "=" into " rowid " and "
        // 5 ", which become "rowid" and "5".
        QTest::newRow("blanks around name and value trimmed")
            << QStringList{" rowid = 5 "} << TPairs{{"rowid", "5"}};
        QTest::newRow("lines without = skipped")
            << QStringList{"a=1", "śmieci", "b=2"} << TPairs{{"a", "1"}, {"b", "2"}};
        QTest::newRow("value keeps later =") << QStringList{"q=a=b"} << TPairs{{"q", "a=b"}};
        QTest::newRow("empty value") << QStringList{"xid="} << TPairs{{"xid", ""}};
        QTest::newRow("UTF-8 text") << QStringList{"pnazwa=Zażółć gęślą"}
                                    << TPairs{{"pnazwa", QString("Zażółć gęślą").toUtf8()}};
        // The first line decides for the whole list. "abc" has no "=", so all lines go into one
        // part, each closed by CRLF, and "def=1" gets no part of its own. The same kind of line in
        // second place, as "śmieci" above, is just left out.
        QTest::newRow("first line without =: one xml part")
            << QStringList{"abc", "def=1"} << TPairs{{"xml", "abc\r\ndef=1\r\n"}};
        // A raw quote would close the name in the part's Content-Disposition header, so it goes
        // out as %22.
        QTest::newRow("quote in a name cannot end the header")
            << QStringList{"a\"b=1"} << TPairs{{"a%22b", "1"}};
    }
    void parameters() {
        QFETCH(QStringList, params);
        QFETCH(TPairs, parts);
        QCOMPARE(Send(QStringLiteral("addnote"), &params), 10);
        QCOMPARE(fPeer->Requests.size(), 1);
        QCOMPARE(ParameterParts(fPeer->Requests.first()), parts);
        // The canned answer of init() has no Results, and the interpreter leaves the list alone in
        // that case. An empty list here therefore means that the client itself took the parameters
        // out.
        QVERIFY(params.isEmpty());
    }

    void fileUpload() {
        const QString path = fDir.filePath(QStringLiteral("b.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the data contains a zero byte, where a plain C string would
        // end. The literal has 12 characters, and the 13th byte is its terminating zero, so the
        // file holds 13 * 20000 = 260000 bytes.
        const QByteArray content = QByteArray("%PDF-1.4\r\n\0\xff", 13).repeated(20000);
        file.write(content);
        // Closing writes the buffered bytes out before the client opens the file by its path.
        file.close();
        // The "@" marks the value as a path to upload and is not part of the name: the part is
        // called "file". Blanks around name and path are trimmed as for other parameters.
        QStringList params{QStringLiteral("pnazwa=Umowa"),
                           QStringLiteral(" @file = ") + path + QLatin1Char(' ')};

        QCOMPARE(Send(QStringLiteral("addattachment"), &params), 10);
        const TRecordedRequest &request = fPeer->Requests.first();
        const TRecordedPart *part = request.Part("file");
        QVERIFY(part);
        QCOMPARE(TRecordedRequest::Disposition(*part, "filename"), QByteArray("b.pdf"));
        QCOMPARE(part->Headers.value("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(part->Headers.value("content-transfer-encoding"), QByteArray("8bit"));
        QCOMPARE(part->Body, content);
        // The upload is reported from its start to its end.
        const QString begin =
            QStringLiteral("begin:%1:%2").arg(wmWrite).arg(request.Headers.value("content-length"));
        // The total in the begin event is the content length of the whole request, so it is larger
        // than the file by the other parts and the boundaries.
        const qsizetype began = fHost->Progress.indexOf(begin);
        QVERIFY2(began >= 0, qPrintable(fHost->Progress.join(u' ')));
        // A missing end event gives -1, which fails here as well because began is at least 0.
        QVERIFY(fHost->Progress.indexOf(QStringLiteral("end:%1").arg(wmWrite)) > began);
    }

    void unreadableFile() {
        QStringList params{QStringLiteral("@file=") + fDir.filePath(QStringLiteral("missing.pdf"))};
        // The file is tried before anything is sent: the peer sees no request, yet the parameter
        // list is emptied as after a sent command.
        QCOMPARE(Send(QStringLiteral("addattachment"), &params), -309);
        QVERIFY(params.isEmpty());
        QCOMPARE(fPeer->Requests.size(), 0);
    }

    void credentials_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::newRow("logged in") << "jan@x.pl"
                                   << "tajne" << true;
        QTest::newRow("before login") << ""
                                      << "" << false;
        QTest::newRow("e-mail only") << "jan@x.pl"
                                     << "" << false;
        QTest::newRow("password only") << ""
                                       << "tajne" << false;
    }
    void credentials() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        fHost->Email = email;
        fHost->Password = password;
        // These are parameters of the login command with names of their own, so they do not count
        // as the user_email and user_pass parts checked below.
        QStringList params{QStringLiteral("email=jan@x.pl"), QStringLiteral("password=tajne")};
        Send(QStringLiteral("login"), &params);
        const QList<QByteArray> names = fPeer->Requests.first().PartNames();
        QCOMPARE(names.contains("user_email"), sent);
        QCOMPARE(names.contains("user_pass"), sent);
    }

    void projectTime_data() {
        QTest::addColumn<QString>("project");
        QTest::addColumn<qint32>("lastReport");
        QTest::addColumn<QByteArray>("sent"); // empty: no part
        QTest::addColumn<qint32>("lastReportAfter");
        // 1000000 - 999910 gives 90. The last report then moves to the present, so the next
        // command does not count the same seconds again.
        QTest::newRow("90 s after the last command") << "7" << fNow - 90 << QByteArray("90") << fNow;
        // 1000000 - 1000030 is -30 and goes out as 30.
        QTest::newRow("clock turned back: absolute value") << "7" << fNow + 30 << QByteArray("30") << fNow;
        QTest::newRow("no active project") << "0" << fNow - 90 << QByteArray() << fNow - 90;
        // A last report of 0 means that no work is being timed. Taken as a time it would report
        // 1000000 seconds.
        QTest::newRow("work not started") << "7" << 0 << QByteArray() << 0;
    }
    void projectTime() {
        QFETCH(QString, project);
        QFETCH(qint32, lastReport);
        QFETCH(QByteArray, sent);
        QFETCH(qint32, lastReportAfter);
        fHost->AktywnyProjektID = project;
        fHost->AktywnyProjektCzas = lastReport;
        Send(QStringLiteral("ping"), nullptr);
        const TRecordedRequest &request = fPeer->Requests.first();
        if (sent.isEmpty()) {
            QVERIFY(!request.Part("projecttime"));
        } else {
            // The part stands directly before "cmd", which keeps it among the fixed parts and out
            // of what ParameterParts() returns.
            QCOMPARE(request.PartNames().indexOf("projecttime"), request.PartNames().indexOf("cmd") - 1);
            QCOMPARE(request.Part("projecttime")->Body, sent);
        }
        QCOMPARE(fHost->AktywnyProjektCzas, lastReportAfter);
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("HTTP 500") << "500";
        QTest::newRow("HTTP 404") << "404";
        QTest::newRow("redirect") << "302";
        QTest::newRow("silent server past the time-out") << "silent";
    }
    void failures() {
        QFETCH(QString, kind);
        int timeout = 10000;
        // A body that would show a message and give code 10 if it were read.
        fPeer->Body = "<root><Result>10</Result><Results>x</Results><ResultValue>1</ResultValue>"
                      "<command name=\"showmessage\"><param name=\"caption\">x</param></command></root>";
        if (kind == QLatin1String("refused")) {
            // Listening on port 0 lets the system pick a free port. After close() nobody accepts
            // connections on it, so a connection there is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            fSettings->SetToConfigString(QStringLiteral("ApiAddress"),
                                         QStringLiteral("http://127.0.0.1:%1").arg(port));
        } else if (kind == QLatin1String("silent")) {
            fPeer->Silent = true;
            // Far shorter than the usual 10000, so the test does not have to wait long for a peer
            // that does not answer.
            timeout = 300;
        } else {
            fPeer->Status = kind.toLatin1() + " Nope";
        }
        QObject frm;
        QObject panel(&frm);
        panel.setObjectName(QStringLiteral("panelTop"));
        QStringList params{QStringLiteral("rowid=1")};
        // A value from before the command shows that a failed transfer clears it as well, and does
        // not just leave it unset.
        QString value = QStringLiteral("stale");
        QCOMPARE(Client(timeout)->SendCommand(&frm, QStringLiteral("delnote"), &params, value), -900);
        QVERIFY(params.isEmpty());
        QVERIFY(value.isEmpty());
        QVERIFY(!fHost->Events.contains(QStringLiteral("plain:x")));
        QVERIFY(!panel.findChild<QObject *>(QStringLiteral("busy")));
    }

    // A large account's answer, compressed by the server far more than 40-fold, is taken whole.
    void largeCompressedAnswer() {
        // One row is 24 bytes, so the value has 24 * 800000 = 19,200,000. It is pure ASCII, which
        // is why its byte count can be compared with the length of the resulting QString.
        const QByteArray value = QByteArray("<row id=\"1\">Zorvek</row>").repeated(800000); // 20 MB
        const QByteArray document =
            "<root><Result>10</Result><ResultValue><![CDATA[" + value + "]]></ResultValue></root>";
        fPeer->Body = Gzip(document);
        fPeer->ContentEncoding = "gzip";
        // Guards the premise of the test: a body that compressed less would not exercise the high
        // ratio.
        QVERIFY(document.size() > 40 * fPeer->Body.size());
        QString resultValue;
        QCOMPARE(Send(QStringLiteral("getalldata"), nullptr, &resultValue), 10);
        QCOMPARE(resultValue.size(), value.size());
    }

    void offline() {
        fHost->TrybOffline = true;
        QObject frm;
        QObject panel(&frm);
        panel.setObjectName(QStringLiteral("panelTop"));
        QStringList params{QStringLiteral("rowid=1")};
        QCOMPARE(Send(QStringLiteral("ping"), &params, nullptr, &frm), 10);
        QCOMPARE(Send(QStringLiteral("addcontact"), &params, nullptr, &frm), 0);
        // Neither command reached the network. The busy indicator and the idle reset, which
        // requestFormat() counts once each, belong to a real transfer and stay at 0.
        QCOMPARE(fPeer->Requests.size(), 0);
        QCOMPARE(fHost->BusyShown, 0);
        QCOMPARE(fHost->IdleResets, 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandClient)
#include "tst_commandclient.moc"
