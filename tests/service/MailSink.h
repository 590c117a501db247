// An SMTP relay on loopback for the tests (Debian's aiosmtpd) that keeps every mail it receives
// in a maildir, and reads them back decoded.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class TMailSink {
public:
    bool start() {
        QTcpServer probe; // a free port, handed on to the sink
        if (!fDir.isValid() || !probe.listen(QHostAddress::LocalHost))
            return false;
        fPort = probe.serverPort();
        probe.close();
        fProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                        QStringLiteral("127.0.0.1:%1").arg(fPort), QStringLiteral("-c"),
                        QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir()});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, fPort);
            if (socket.waitForConnected(500))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    ~TMailSink() {
        fProcess.terminate();
        fProcess.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(fPort); }

    // The whole mails (headers and body as received) to that address so far, oldest first.
    QList<QByteArray> rawMailsTo(const QString &to) const {
        QList<QByteArray> mails;
        const QDir inbox(maildir() + QStringLiteral("/new"));
        for (const QString &name : inbox.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile file(inbox.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray mail = file.readAll();
            const qsizetype split = mail.indexOf("\n\n");
            if (split >= 0 && mail.left(split).toLower().contains("to: <" + to.toLower().toUtf8() + ">"))
                mails.append(mail);
        }
        return mails;
    }

    // The decoded texts of the mails to that address so far.
    QStringList mailsTo(const QString &to) const {
        QStringList texts;
        for (const QByteArray &mail : rawMailsTo(to)) {
            const qsizetype split = mail.indexOf("\n\n");
            const QByteArray header = mail.left(split).toLower();
            const QByteArray body = mail.mid(split + 2);
            if (header.contains("content-transfer-encoding: base64"))
                texts.append(QString::fromUtf8(QByteArray::fromBase64(body)));
            else if (header.contains("content-transfer-encoding: quoted-printable"))
                texts.append(QString::fromUtf8(QByteArray::fromPercentEncoding(
                    QByteArray(body).replace("=\r\n", "").replace("=\n", ""), '=')));
            else
                texts.append(QString::fromUtf8(body));
        }
        return texts;
    }

    // The first whole mail to that address, waiting for it a bounded time; empty when none came.
    QByteArray waitForRawMail(const QString &to) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            const QList<QByteArray> mails = rawMailsTo(to);
            if (!mails.isEmpty())
                return mails.first();
            QTest::qWait(100);
        }
        return {};
    }

    // The first mail to that address, waiting for it a bounded time; empty when none came.
    QString waitForMail(const QString &to) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            const QStringList texts = mailsTo(to);
            if (!texts.isEmpty())
                return texts.first();
            QTest::qWait(100);
        }
        return QString();
    }

    // The first link starting with base in the mails to that address, waiting for it a bounded
    // time; empty when none came.
    QString waitForLink(const QString &to, const QString &base) const {
        const QRegularExpression pattern(QRegularExpression::escape(base) + QStringLiteral("\\S+"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            for (const QString &text : mailsTo(to)) {
                if (const auto match = pattern.match(text); match.hasMatch())
                    return match.captured(0);
            }
            QTest::qWait(100);
        }
        return QString();
    }

private:
    QString maildir() const { return fDir.filePath(QStringLiteral("maildir")); } // the sink creates it

    QTemporaryDir fDir;
    QProcess fProcess;
    quint16 fPort = 0;
};
