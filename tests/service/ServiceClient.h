// Test side of zorvek-server: starts the real executable on a free loopback port with its own
// data folder, sends commands the way the client does (multipart, UTF-8 text parts), reads the
// response document, and keeps a mirror of one user's local tables built from the answers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

using TFields = QList<QPair<QString, QString>>;
using TRowMap = QMap<QString, QString>;

struct TReply {
    int http = 0;
    QByteArray raw;
    int result = 0;
    QString results;     // text of <results> (empty when it holds markup)
    TRowMap resultsData; // the <data> row document of <results>, by column
    QString resultValue;
    QList<QPair<QString, TRowMap>> commands; // directive name and params
    QMap<qint64, int> status;                // contact id -> presence code
    QMap<QString, bool> createTables;        // table -> clear
    struct TImport {
        QString table;
        bool clear = false;
        QList<TRowMap> rows;
    };
    QList<TImport> imports;

    const TImport *import(const QString &table) const;
    QList<TRowMap> rows(const QString &table) const; // rows of every import of the table
    QStringList runSql() const;
    static TReply parse(int http, const QByteArray &raw);
};

// The store is the one the run asks for: with ZORVEK_TEST_STORE=postgresql every server gets a
// fresh database of the test program's PostgreSQL cluster (started at first use), otherwise the
// SQLite file in its data folder.
class TServerProcess {
public:
    ~TServerProcess();
    static bool onPostgres();
    // Starts zorvek-server on 127.0.0.1 port 0 (extra options appended); false on failure.
    bool start(const QStringList &options = {});
    bool stop(int *exitCode = nullptr); // SIGTERM, waits for the exit
    // Before start: serve the store and data folder of `first`, as a second instance of one service.
    void shareStoreOf(const TServerProcess &first);
    QUrl apiUrl() const { return fUrl; }
    int port() const { return fUrl.port(); }
    QString dataDir() const { return fSharedData.isEmpty() ? fData.path() : fSharedData; }
    // --data and, on PostgreSQL, --store: for the executable's administrative runs on this store.
    QStringList storeOptions() const;
    // SQL on the store from the test's side, on either back-end: `?` placeholders bound from params.
    bool storeExec(const QString &sql, const QVariantList &params = {}) const;
    QStringList storeColumn(const QString &sql, const QVariantList &params = {}) const; // first column
    qint64 storeValue(const QString &sql, const QVariantList &params = {}) const; // first row's, -1 if none
    QString errorOutput();
    qint64 pid() const { return fProcess ? fProcess->processId() : 0; }
    std::function<void()> childModifier; // run in the child before the server starts (limits)

private:
    bool prepareStore();
    bool sql(const QString &sql, const QVariantList &params, QStringList *column) const;
    QString storePath() const { return dataDir() + QStringLiteral("/zorvek.sqlite"); }

    QTemporaryDir fData;
    QString fSharedData;
    QString fStoreUrl; // postgresql://... once its database exists
    QString fStoreError;
    std::unique_ptr<QProcess> fProcess;
    QUrl fUrl;
};

class TApiClient {
public:
    explicit TApiClient(QUrl url) : fUrl(std::move(url)) {}
    TReply send(const QString &command, const TFields &params = {}, const QString &email = QString(),
                const QString &password = QString(), const QString &version = QStringLiteral("1.2.0.11"));
    TReply sendRaw(const QByteArray &contentType, const QByteArray &body);

private:
    // A server that stops answering fails the request (HTTP 0) instead of hanging the test.
    static constexpr int silentLimitMs = 60000;
    TReply wait(class QNetworkReply *reply);
    QUrl fUrl;
    QNetworkAccessManager fNetwork;
};

// One user: his credentials and a mirror of his local tables, applied from every answer as the
// client applies them (runsql DELETE and aktywny statements, then imports).
class TSession {
public:
    TSession(TApiClient &api, QString email, QString password)
        : fApi(api), fEmail(std::move(email)), fPassword(std::move(password)) {}
    TReply send(const QString &command, const TFields &params = {});
    TReply syncAll();           // getalldata with what the mirror holds (nothing when empty)
    TFields syncParams() const; // idmax_/cnt_ lines as the client builds them
    const QMap<qint64, TRowMap> &table(const QString &name) const { return fTables[name]; }
    // The lowest id of a mirrored table, 0 when it has no rows (so a test fails its check instead
    // of the whole program aborting on an empty map).
    qint64 firstId(const QString &name) const {
        const QMap<qint64, TRowMap> &rows = table(name);
        return rows.isEmpty() ? 0 : rows.firstKey();
    }
    const QString &email() const { return fEmail; }
    const QString &password() const { return fPassword; }
    void apply(const TReply &reply);

private:
    TApiClient &fApi;
    QString fEmail;
    QString fPassword;
    mutable QMap<QString, QMap<qint64, TRowMap>> fTables;
};

// The text the client takes from a leaf element of an answer: every CDATA marker removed.
QString clientLeafText(const QByteArray &raw, const QString &element);

// A loopback connection to port whose receive buffer is only `bytes` large, so that the server's
// writes stall once its own send buffer is full: the socket's descriptor, or -1.
int connectWithSmallReceiveBuffer(int port, int bytes);

// A write load for durability checks: addcontact writes named "Zapis W-N" from several threads,
// every refusedEvery-th one refused by the server (a value out of range), tallied by the answer.
class TWriteTally {
public:
    // One write; false when no server answered (it is gone).
    bool write(TApiClient &client, const QString &email, int writer, int n, int refusedEvery);
    int acknowledgedCount();
    bool reachedOrFailed(int wanted); // a live server answering wrongly ends a wait too
    // Checks against the names the store holds: every acknowledged write stored once, no refused
    // one stored, no unexpected answer. The failure's text, or empty.
    QString compare(const QStringList &stored);
    QStringList refused; // read once the writers stopped

private:
    QMutex fLock;
    QStringList fAcknowledged; // the firm names the server answered 10 for
    QStringList fUnexpected;   // any other answer of a live server
};
