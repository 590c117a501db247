// The about window: the libraries the build links with their run-time versions in the credits, the
// version line with and without an open database, the licence file, and the credits that start after
// the window's timer, pause under the mouse and go on when it leaves.
#include "extras/mOProgramie.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

// Each test builds its own TfOProgramie from a TOProgramieOptions value, with no parent window,
// and finds the controls by object name, so a control renamed in the form breaks the tests and not
// the build. LinkedLibraries() is read both directly and through the credits text, which ties what
// the user sees to the list. In the scrolling test the steps build on each other: the timer has to
// fire before the mouse events mean anything.
class TestOProgramie : public QObject {
    Q_OBJECT

private slots:
    void libraries() {
        QStringList names;
        for (const TLinkedLibrary &library : LinkedLibraries()) {
            names.append(library.Name);
            // The empty check comes first because front() needs at least one character.
            QVERIFY2(!library.Version.isEmpty() && library.Version.front().isDigit(), qPrintable(library.Name));
        }
        // QCOMPARE compares whole lists, so the order counts: a newly linked library has to be
        // added here at the position LinkedLibraries() gives it.
        QStringList linked = {QStringLiteral("Qt"), QStringLiteral("SQLite"), QStringLiteral("OpenSSL"),
                              QStringLiteral("libcurl")};
#ifdef ZORVEK_HAS_SANE
        linked.append(QStringLiteral("SANE"));
#endif
        QCOMPARE(names, linked);
        // qVersion() is the version of the Qt library loaded at run time, which can differ from
        // the one compiled against.
        QCOMPARE(LinkedLibraries().front().Version, QString::fromLatin1(qVersion()));

        TfOProgramie about({}, nullptr);
        const QString credits = about.findChild<QTextBrowser *>(QStringLiteral("HTMLCredit"))->toPlainText();
        QVERIFY(credits.contains(QStringLiteral("Wykorzystane oprogramowanie:")));
        for (const TLinkedLibrary &library : LinkedLibraries())
            QVERIFY2(credits.contains(library.Name + u' ' + library.Version), qPrintable(library.Name));
    }

    void versionAndLicence_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("licence"); // null: no file
        QTest::addColumn<QString>("line");
        QTest::newRow("logged out, no licence") << QString() << QByteArray() << QStringLiteral("Wersja: " ZORVEK_VERSION);
        QTest::newRow("logged in, licence")
            << QStringLiteral("3.40.1") << QByteArray("Licencja użytkownika: ąęść\n")
            << QStringLiteral("Wersja: " ZORVEK_VERSION " / SQlite: 3.40.1");
    }

    void versionAndLicence() {
        QFETCH(QString, database);
        QFETCH(QByteArray, licence);
        QFETCH(QString, line);
        QTemporaryDir folder;
        // The block closes the file before the window is built, so the written text has reached
        // the disk when the licence is read. Without a file the expected text is empty, since
        // fromUtf8 of a null array gives an empty string.
        if (!licence.isNull()) {
            QFile file(folder.filePath(QStringLiteral("Licencja.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(licence);
        }
        TOProgramieOptions options;
        options.DatabaseVersion = database;
        options.ProgramFolder = folder.path();
        TfOProgramie about(options, nullptr);
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lWersja"))->text(), line);
        QCOMPARE(about.findChild<QPlainTextEdit *>(QStringLiteral("mLicencja"))->toPlainText(),
                 QString::fromUtf8(licence));
    }

    void creditsScroll() {
        QList<QUrl> opened;
        TOProgramieOptions options;
        options.ProducerPage = QUrl(QStringLiteral("http://127.0.0.1/"));
        options.OpenUrl = [&opened](const QUrl &url) { opened.append(url); };
        TfOProgramie about(options, nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *credits = about.findChild<QTextBrowser *>(QStringLiteral("HTMLCredit"));
        QScrollBar *bar = credits->verticalScrollBar();
        // Leaves room for the checks below: scrolling past 5, and a fall from the maximum to under
        // 5 that only a jump back can explain.
        QVERIFY(bar->maximum() > 50);
        QVERIFY(!about.CreditsScrolling());
        auto *timer = about.findChild<QTimer *>(QStringLiteral("Timer"));
        QCOMPARE(timer->interval(), 5000);
        QVERIFY(timer->isActive());
        // Restarts the timer with interval 0, so it fires on the next pass of the event loop.
        timer->start(0); // the five seconds are over
        QTRY_VERIFY(about.CreditsScrolling());
        QTRY_VERIFY(bar->value() > 5);

        QEvent enter(QEvent::Enter);
        // sendEvent delivers at once, so the pause can be checked on the very next line without
        // running the event loop.
        QCoreApplication::sendEvent(credits->viewport(), &enter);
        QVERIFY(!about.CreditsScrolling());
        const int held = bar->value();
        QTest::qWait(100);
        QCOMPARE(bar->value(), held);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(credits->viewport(), &leave);
        QTRY_VERIFY(bar->value() > held);

        // Looping: from the end back to the top.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(bar->value() < 5);

        QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("imgLogo")), Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{options.ProducerPage});
    }
};

QTEST_MAIN(TestOProgramie)
#include "tst_oprogramie.moc"
