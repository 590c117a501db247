// Server process, multipart client, response reader and the per-user mirror of the tests.
#include "ServiceClient.h"

#include "PgCluster.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The pointer leads into this reply's own `imports`, so it holds only while the reply lives and
// that list is unchanged. With several sections for one table the first wins; null when there is
// none.
const TReply::TImport *TReply::import(const QString &table) const {
    for (const TImport &i : imports) {
        if (i.table == table)
            return &i;
    }
    return nullptr;
}

// Joins the sections of the table in the order received, whatever their clear flags, so a row sent
// in two sections appears twice.
QList<TRowMap> TReply::rows(const QString &table) const {
    QList<TRowMap> found;
    for (const TImport &i : imports) {
        if (i.table == table)
            found += i.rows;
    }
    return found;
}

// The SQL text of a `runsql` directive is its parameter named `param`; a directive without it adds
// an empty string. The order of the reply is kept, since TSession::apply() replays the statements
// in turn.
QStringList TReply::runSql() const {
    QStringList statements;
    for (const auto &[name, params] : commands) {
        if (name == QLatin1String("runsql"))
            statements.append(params.value(QStringLiteral("param")));
    }
    return statements;
}

namespace {

// Expects the reader on the parent's start tag and leaves it on the matching end tag, so the
// caller's loop goes on with the next sibling. Children must be plain text; of two children with
// the same name the later one stays.
TRowMap readChildren(QXmlStreamReader &xml) {
    TRowMap row;
    while (xml.readNextStartElement())
        row.insert(xml.name().toString(), xml.readElementText());
    return row;
}

} // namespace

// A body that is not XML still gives a reply with `http` and `raw` set and the other fields as
// constructed. When the XML breaks off midway, the loops end at the reader's error and what was
// read until then is kept.
TReply TReply::parse(int http, const QByteArray &raw) {
    TReply reply;
    reply.http = http;
    reply.raw = raw;
    QXmlStreamReader xml(raw);
    if (!xml.readNextStartElement())
        return reply;
    // Every branch has to consume its element up to the end tag. One that stopped earlier would
    // leave the reader a level too deep, and the loop would take inner elements for top-level ones
    // or end early.
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString().toLower();
        // Reads from the element the reader is on at that moment, so attributes must be taken
        // before the reader moves into the children or the text.
        const auto attribute = [&](const char *a) {
            return xml.attributes().value(QLatin1String(a)).toString();
        };
        if (name == QLatin1String("result")) {
            reply.result = xml.readElementText().toInt();
        } else if (name == QLatin1String("resultvalue")) {
            reply.resultValue = xml.readElementText();
        } else if (name == QLatin1String("results")) {
            // This element mixes text with a `data` child, which readElementText() would treat as
            // an error, so it is walked token by token. Text inside `data` is consumed by
            // readChildren() and does not reach `results`.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    reply.results += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("data"))
                    reply.resultsData = readChildren(xml);
                else if (xml.isEndElement() && xml.name() == QLatin1String("results"))
                    break;
            }
        } else if (name == QLatin1String("command")) {
            TRowMap params;
            // Taken before the loop below: there the same lambda gives the names of the parameters
            // instead.
            const QString directive = attribute("name");
            while (xml.readNextStartElement()) {
                const QString paramName = attribute("name");
                params.insert(paramName, xml.readElementText());
            }
            reply.commands.append({directive, params});
        } else if (name == QLatin1String("status")) {
            while (xml.readNextStartElement()) {
                reply.status.insert(attribute("id").toLongLong(), attribute("status").toInt());
                xml.skipCurrentElement();
            }
        } else if (name == QLatin1String("createtable")) {
            reply.createTables.insert(attribute("name"), attribute("clear") == QLatin1String("true"));
            xml.skipCurrentElement();
        } else if (name == QLatin1String("import")) {
            TImport import{attribute("table"), attribute("clear") == QLatin1String("true"), {}};
            while (xml.readNextStartElement())
                import.rows.append(readChildren(xml));
            reply.imports.append(import);
        } else {
            xml.skipCurrentElement();
        }
    }
    return reply;
}

TServerProcess::~TServerProcess() {
    stop();
}

namespace {

// A run on PostgreSQL where it is not installed, or that the registration marks as not passing
// yet (ZORVEK_TEST_PG_PENDING holds why), is skipped as a whole: the registration counts exit
// code 77 as skipped.
void skipWithoutPostgres() {
    // Exiting here ends the program before any test has run, so the run counts as skipped, not
    // failed. The pending reason from the environment goes first and spares the look at the
    // installed binaries.
    if (!TServerProcess::onPostgres())
        return;
    QString reason = qEnvironmentVariable("ZORVEK_TEST_PG_PENDING");
    if (reason.isEmpty())
        reason = TPgCluster::unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "SKIP: the PostgreSQL run is skipped: %s\n", qPrintable(reason));
        std::exit(77);
    }
}

} // namespace

// Qt calls the function from the constructor of the application object, so the test's main needs
// no call of its own.
Q_COREAPP_STARTUP_FUNCTION(skipWithoutPostgres)

bool TServerProcess::onPostgres() {
    return qEnvironmentVariable("ZORVEK_TEST_STORE") == QLatin1String("postgresql");
}

// Copies the database URL as it is now, so on PostgreSQL `first` must have been started already.
// With an empty URL this object would create a database of its own in prepareStore().
void TServerProcess::shareStoreOf(const TServerProcess &first) {
    fSharedData = first.dataDir();
    fStoreUrl = first.fStoreUrl;
}

// On PostgreSQL a server object gets its database at its first start and keeps it for restarts.
bool TServerProcess::prepareStore() {
    // On SQLite this succeeds with the URL still empty, and the empty URL is what makes
    // storeOptions() leave out `--store` and sql() open the SQLite file.
    if (!onPostgres() || !fStoreUrl.isEmpty())
        return true;
    TPgCluster *cluster = TPgCluster::shared(&fStoreError);
    if (cluster)
        fStoreUrl = cluster->createDatabase(&fStoreError);
    return !fStoreUrl.isEmpty();
}

QStringList TServerProcess::storeOptions() const {
    QStringList options{QStringLiteral("--data"), dataDir()};
    if (!fStoreUrl.isEmpty())
        options << QStringLiteral("--store") << fStoreUrl;
    return options;
}

// The server is given port 0, so the system picks a free one and parallel tests cannot collide;
// the real port is learned from the line the server prints. On failure errorOutput() tells why.
bool TServerProcess::start(const QStringList &options) {
    if (!fData.isValid() || !prepareStore())
        return false;
    fProcess = std::make_unique<QProcess>();
    // The file is truncated at each start, so errorOutput() shows the latest run only. Standard
    // output stays a pipe, because the port is read from it.
    fProcess->setStandardErrorFile(fData.filePath(QStringLiteral("server.log")));
    if (childModifier)
        fProcess->setChildProcessModifier(childModifier);
    fProcess->start(QStringLiteral(ZORVEK_SERVER_BIN),
                    QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + storeOptions() + options);
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    QByteArray output;
    // The 20 seconds limit each silence, not the whole start. The wait also ends at once when the
    // process exits.
    while (fProcess->waitForReadyRead(20000)) {
        output += fProcess->readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            const auto match = listening.match(QString::fromUtf8(line).trimmed());
            if (match.hasMatch()) {
                fUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api_zorvek.php").arg(match.captured(1)));
                return true;
            }
        }
    }
    // `fProcess` stays set, so a server that runs but never announced its port is still ended by
    // stop() or the destructor.
    return false;
}

// Returns false and leaves `exitCode` untouched when nothing is running. A server killed by a
// signal gives -1 as its code, which has to be read before the reset destroys the process object.
// If the server ignores the request for 20 seconds, the result is false and destroying the
// QProcess kills it.
bool TServerProcess::stop(int *exitCode) {
    if (!fProcess || fProcess->state() == QProcess::NotRunning)
        return false;
    fProcess->terminate();
    const bool finished = fProcess->waitForFinished(20000);
    if (exitCode)
        *exitCode = fProcess->exitStatus() == QProcess::NormalExit ? fProcess->exitCode() : -1;
    fProcess.reset();
    return finished;
}

QString TServerProcess::errorOutput() {
    QFile log(fData.filePath(QStringLiteral("server.log")));
    const QString output = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    return fStoreError.isEmpty() ? output : fStoreError + QLatin1Char('\n') + output;
}

bool TServerProcess::storeExec(const QString &statement, const QVariantList &params) const {
    return sql(statement, params, nullptr);
}

QStringList TServerProcess::storeColumn(const QString &statement, const QVariantList &params) const {
    QStringList column;
    sql(statement, params, &column);
    return column;
}

// -1 stands for no row, a failed statement, NULL and text that is not a whole number, so a stored
// -1 cannot be told from these.
qint64 TServerProcess::storeValue(const QString &statement, const QVariantList &params) const {
    const QStringList column = storeColumn(statement, params);
    bool number = false;
    const qint64 value = column.isEmpty() ? -1 : column.first().toLongLong(&number);
    return number ? value : -1;
}

// Text in, text out on PostgreSQL; on SQLite numbers keep their type, so that comparisons in the
// statement work as the server's own.
bool TServerProcess::sql(const QString &statement, const QVariantList &params, QStringList *column) const {
    if (!fStoreUrl.isEmpty()) {
        QString numbered;
        int n = 0;
        // Tests write SQLite's `?` for both stores; libpq wants numbers, so `a=? AND b=?` becomes
        // `a=$1 AND b=$2`. Every question mark is replaced, even inside a quoted literal, so
        // statements must pass such text as a parameter.
        for (const QChar c : statement)
            numbered += c == u'?' ? QStringLiteral("$%1").arg(++n) : QString(c);
        // `values` owns the bytes that `pointers` refers to and must live until the call returns.
        // No lengths are passed, as text parameters are read up to their terminating zero. A null
        // QVariant arrives as empty text, not as NULL.
        QList<QByteArray> values;
        std::vector<const char *> pointers;
        for (const QVariant &param : params)
            values.append(param.toString().toUtf8());
        for (const QByteArray &value : values)
            pointers.push_back(value.constData());
        // A failed connection needs no check of its own: PQexecParams() then returns null, whose
        // status reads as a fatal error, and PQclear() accepts null.
        PGconn *connection = PQconnectdb(fStoreUrl.toUtf8().constData());
        PGresult *result = PQexecParams(connection, numbered.toUtf8().constData(), int(pointers.size()), nullptr,
                                        pointers.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok)
            qWarning("store SQL failed: %s", PQerrorMessage(connection));
        for (int row = 0; ok && column && row < PQntuples(result); ++row)
            column->append(QString::fromUtf8(PQgetvalue(result, row, 0)));
        PQclear(result);
        PQfinish(connection);
        return ok;
    }
    sqlite3 *db = nullptr;
    // Opened without the create flag, so a missing store is an error and not a new empty database.
    // SQLite hands out a handle even when opening fails, which the error message and the close
    // below rely on.
    bool ok = sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // The running server may hold a lock on the same file; wait up to 10 seconds for it rather
    // than fail at once.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *prepared = nullptr;
    ok = ok && sqlite3_prepare_v2(db, statement.toUtf8().constData(), -1, &prepared, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < params.size(); ++i) {
        const QVariant &param = params[i];
        // Parameters count from 1. Whatever is neither a QString nor a double is bound as an
        // integer, so `true` becomes 1. SQLite must copy the text, because the byte array ends
        // with this branch.
        if (param.typeId() == QMetaType::QString) {
            const QByteArray text = param.toString().toUtf8();
            sqlite3_bind_text(prepared, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (param.typeId() == QMetaType::Double) {
            sqlite3_bind_double(prepared, i + 1, param.toDouble());
        } else {
            sqlite3_bind_int64(prepared, i + 1, param.toLongLong());
        }
    }
    // The loop leaves on the first code other than a row: done for success, anything else for an
    // error. A statement without rows is done at its first step.
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(prepared)) == SQLITE_ROW) {
        if (column)
            column->append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(prepared, 0))));
    }
    ok = ok && step == SQLITE_DONE;
    if (!ok)
        qWarning("store SQL failed: %s", sqlite3_errmsg(db));
    // The statement goes first, since SQLite refuses to close a connection that still has one; the
    // message above had to be fetched before either.
    sqlite3_finalize(prepared);
    sqlite3_close(db);
    return ok;
}

// The credentials are sent only when both are non-empty. A null command leaves out the `cmd` part,
// while an empty but non-null one sends it empty. The parameters keep their order and may repeat a
// name.
TReply TApiClient::send(const QString &command, const TFields &params, const QString &email,
                        const QString &password, const QString &version) {
    auto multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto addPart = [&](const QString &name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        part.setRawHeader("Content-Transfer-Encoding", "8bit");
        part.setBody(value.toUtf8());
        multipart->append(part);
    };
    addPart(QStringLiteral("version"), version);
    if (!email.isEmpty() && !password.isEmpty()) {
        addPart(QStringLiteral("user_email"), email);
        addPart(QStringLiteral("user_pass"), password);
    }
    addPart(QStringLiteral("MAX_FILE_SIZE"), QStringLiteral("8388608"));
    if (!command.isNull())
        addPart(QStringLiteral("cmd"), command);
    for (const auto &[name, value] : params)
        addPart(name, value);
    QNetworkRequest request(fUrl);
    request.setTransferTimeout(silentLimitMs);
    request.setRawHeader("User-Agent", "Zorvek");
    request.setRawHeader("Accept", "text/html, */*");
    QNetworkReply *reply = fNetwork.post(request, multipart);
    // The body is read while the request is being sent, so it must live as long as the reply and
    // is deleted with it.
    multipart->setParent(reply);
    return wait(reply);
}

TReply TApiClient::sendRaw(const QByteArray &contentType, const QByteArray &body) {
    QNetworkRequest request(fUrl);
    request.setTransferTimeout(silentLimitMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return wait(fNetwork.post(request, body));
}

// Turns the asynchronous reply into a blocking call. Without the check for a finished reply, a
// signal sent before the connect would be missed and the loop would never quit. When no response
// came, for example after the transfer timeout, `http` is 0.
TReply TApiClient::wait(QNetworkReply *reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return TReply::parse(http, body);
}

// Only a positive result changes the mirror; after an error or an unreadable reply it stays as it
// was.
TReply TSession::send(const QString &command, const TFields &params) {
    const TReply reply = fApi.send(command, params, fEmail, fPassword);
    if (reply.result > 0)
        apply(reply);
    return reply;
}

TReply TSession::syncAll() {
    return send(QStringLiteral("getalldata"), syncParams());
}

// Describes the mirror by highest id and row count per table, maxima in ascending order of name
// and counts in descending. With ids 3 and 7 in `zv_a` and no rows in `zv_b`:
// idmax_sqlite_sequence=0, idmax_zv_a=7, idmax_zv_b=0, cnt_zv_b=0, cnt_zv_a=2,
// cnt_sqlite_sequence=0. An empty mirror sends nothing.
TFields TSession::syncParams() const {
    if (fTables.isEmpty())
        return {};
    QStringList names = fTables.keys();
    names.append(QStringLiteral("sqlite_sequence"));
    std::sort(names.begin(), names.end());
    TFields params;
    for (const QString &name : names) {
        const auto rows = fTables.value(name);
        params.append(
            {QStringLiteral("idmax_") + name, QString::number(rows.isEmpty() ? 0 : rows.lastKey())});
    }
    std::reverse(names.begin(), names.end());
    for (const QString &name : names)
        params.append({QStringLiteral("cnt_") + name, QString::number(fTables.value(name).size())});
    return params;
}

// Statements run before the imports, so a row that is deleted and sent again in one reply
// survives, and an imported `aktywny` is not reset. Statements of any other form than the patterns
// below are ignored.
void TSession::apply(const TReply &reply) {
    static const QRegularExpression deleteOne(QStringLiteral("^DELETE FROM (\\w+) WHERE id=(\\d+)$"));
    static const QRegularExpression deleteMany(
        QStringLiteral("^DELETE FROM (\\w+) WHERE id IN \\(([\\d,]+)\\)$"));
    static const QRegularExpression clearActive(
        QStringLiteral("^UPDATE zv_projekty SET aktywny=0( WHERE id<>(\\d+))?$"));
    for (const QString &sql : reply.runSql()) {
        if (auto m = deleteOne.match(sql); m.hasMatch()) {
            fTables[m.captured(1)].remove(m.captured(2).toLongLong());
        } else if (auto m = deleteMany.match(sql); m.hasMatch()) {
            for (const QString &id : m.captured(2).split(QLatin1Char(',')))
                fTables[m.captured(1)].remove(id.toLongLong());
        } else if (auto m = clearActive.match(sql); m.hasMatch()) {
            // With `WHERE id<>5` row 5 keeps its value and the others get 0; without the condition
            // the second capture is empty and every row gets 0.
            for (auto it = fTables[QStringLiteral("zv_projekty")].begin();
                 it != fTables[QStringLiteral("zv_projekty")].end(); ++it) {
                if (m.captured(2).isEmpty() || it.key() != m.captured(2).toLongLong())
                    it.value()[QStringLiteral("aktywny")] = QStringLiteral("0");
            }
        }
    }
    // Indexing adds an empty table when it is new and leaves existing rows alone, so a table
    // without rows is also reported by syncParams().
    for (const QString &table : reply.createTables.keys())
        fTables[table];
    for (const TReply::TImport &import : reply.imports) {
        auto &rows = fTables[import.table];
        if (import.clear)
            rows.clear();
        for (const TRowMap &row : import.rows) {
            // Merges column by column: a known id keeps the columns the new row does not mention,
            // and an unknown id starts as an empty row.
            TRowMap &target = rows[row.value(QStringLiteral("id")).toLongLong()];
            for (auto it = row.begin(); it != row.end(); ++it)
                target[it.key()] = it.value();
        }
    }
}

// Searches the raw text without an XML parser, so entities stay undecoded and the opening tag must
// have no attributes. The first occurrence counts. For `<a>hi</a>` begin is 0 and end is 5, so 2
// characters from position 3 are taken: `hi`. `<missing>` sets an absent element apart from an
// empty one.
QString clientLeafText(const QByteArray &raw, const QString &element) {
    const QString text = QString::fromUtf8(raw);
    const qsizetype begin = text.indexOf(QLatin1Char('<') + element + QLatin1Char('>'));
    const qsizetype end = text.indexOf(QLatin1String("</") + element + QLatin1Char('>'), begin);
    if (begin < 0 || end < 0)
        return QStringLiteral("<missing>");
    QString value = text.mid(begin + element.size() + 2, end - begin - element.size() - 2);
    return value.remove(QLatin1String("<![CDATA[")).remove(QLatin1String("]]>"));
}

// The buffer size has to be set before connecting, as the TCP window scale is agreed in the
// handshake. The caller owns the returned descriptor and must close it; -1 on failure.
int connectWithSmallReceiveBuffer(int port, int bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TWriteTally::write(TApiClient &client, const QString &email, int writer, int n, int refusedEvery) {
    // The last write of each group is made to be refused: with refusedEvery 5 these are n = 4, 9,
    // 14. The value must not be 0.
    const bool refuse = n % refusedEvery == refusedEvery - 1;
    const QString name = QStringLiteral("Zapis %1-%2").arg(writer).arg(n);
    TFields fields{{QStringLiteral("pfirma"), name}};
    // 1e999 is beyond the range of a double; the tally expects the server to answer such a write
    // with -306.
    if (refuse)
        fields.append({QStringLiteral("pprywatny"), QStringLiteral("1e999")});
    // Sent without holding the lock, so several writers can have requests under way at once; only
    // the lists need guarding.
    const TReply reply = client.send(QStringLiteral("addcontact"), fields, email, QStringLiteral("demo"));
    // Without a 200 the outcome is unknown, as the write may or may not have been stored. It goes
    // into no list, so compare() does not judge it.
    if (reply.http != 200)
        return false;
    QMutexLocker locked(&fLock);
    if (!refuse && reply.result == 10 && !reply.resultValue.isEmpty())
        fAcknowledged << name;
    else if (refuse && reply.result == -306)
        refused << name;
    else
        fUnexpected << name + QStringLiteral(": ") + QString::number(reply.result);
    return true;
}

int TWriteTally::acknowledgedCount() {
    QMutexLocker locked(&fLock);
    return int(fAcknowledged.size());
}

// An unexpected answer counts as an end too, so that a test waiting for the number does not wait
// in vain.
bool TWriteTally::reachedOrFailed(int wanted) {
    QMutexLocker locked(&fLock);
    return fAcknowledged.size() >= wanted || !fUnexpected.isEmpty();
}

// Reports only the first kind of trouble found: unexpected answers, then lost writes, then refused
// ones that were stored, with at most five examples. An empty result means the store agrees with
// the answers.
QString TWriteTally::compare(const QStringList &stored) {
    QMutexLocker locked(&fLock);
    if (!fUnexpected.isEmpty())
        return fUnexpected.mid(0, 5).join(QLatin1String(", "));
    QStringList lost;
    for (const QString &name : std::as_const(fAcknowledged)) {
        // Exactly one copy is required, so a write stored twice is also reported as lost.
        if (stored.count(name) != 1)
            lost << name;
    }
    if (!lost.isEmpty())
        return QStringLiteral("%1 of %2 acknowledged writes lost: ").arg(lost.size()).arg(fAcknowledged.size()) +
               lost.mid(0, 5).join(QLatin1String(", "));
    QStringList kept;
    for (const QString &name : std::as_const(refused)) {
        if (stored.contains(name))
            kept << name;
    }
    if (!kept.isEmpty())
        return QStringLiteral("%1 refused writes kept: ").arg(kept.size()) + kept.mid(0, 5).join(QLatin1String(", "));
    return {};
}
