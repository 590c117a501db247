// The application object keeps the program alive when an event handler raises an error: the text
// reaches the prompt once, and the event loop goes on. Qt's own texts and the buttons of the
// program's message boxes are Polish.
#include "ScriptedPrompt.h"
#include "app/QamApplication.h"
#include "app/WidgetUserPrompt.h"
#include "util/QamError.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {

// Raises from its event handler, as a list refresh raises a database error.
class TThrowing : public QObject {
public:
    // Read when the event arrives, so a test sets it before sending.
    QString Text;
    bool event(QEvent *event) override {
        // Other event types take the normal path, so only the event a test sends on purpose
        // raises.
        if (event->type() == QEvent::User)
            throw EQamError(Text);
        return QObject::event(event);
    }
};

} // namespace

// The slots share one application object made in main. A test that installs its own prompt takes
// it out again at its end, because the application outlives the test's stack.
class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorInHandlerIsShown();
    void errorInTimerKeepsLoopRunning();
    void promptButtonsArePolish_data();
    void promptButtonsArePolish();
    void qtTextsArePolish();
};

void TestApplication::errorInHandlerIsShown() {
    // The cast gives null unless main created a TQamApplication, and the next calls use the
    // pointer unchecked.
    auto *application = qobject_cast<TQamApplication *>(QCoreApplication::instance());
    TScriptedPrompt prompt;
    application->SetPrompt(&prompt);
    TThrowing receiver;
    receiver.Text = QStringLiteral("Error executing SQL \"x\" : near \"x\": syntax error");
    QEvent event(QEvent::User);
    // sendEvent has to return here although the handler threw. The result false means that the
    // event counts as not handled.
    QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), false);
    QCOMPARE(prompt.Messages.size(), 1);
    QCOMPARE(prompt.Messages.first().Body, receiver.Text);
    QVERIFY(!prompt.Messages.first().Html);
    // The prompt is a local object, so the application must drop its pointer before the object
    // goes out of scope.
    application->SetPrompt(nullptr);
}

void TestApplication::errorInTimerKeepsLoopRunning() {
    auto *application = qobject_cast<TQamApplication *>(QCoreApplication::instance());
    TScriptedPrompt prompt;
    application->SetPrompt(&prompt);
    // Nothing is thrown yet: the lambda runs once QTRY_VERIFY below turns the event loop.
    QTimer::singleShot(0, application, [] { throw EQamError(QStringLiteral("Table is at End of File")); });
    bool later = false;
    // Due after the throwing timer, so its flag can be set only if the loop still delivers timers
    // after the error.
    QTimer::singleShot(10, application, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(prompt.Messages.size(), 1);
    QCOMPARE(prompt.Messages.first().Body, QStringLiteral("Table is at End of File"));
    application->SetPrompt(nullptr);
}

void TestApplication::promptButtonsArePolish_data() {
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<QStringList>("buttons"); // in the box's order
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("answer");
    QTest::newRow("question, Tak") << true << false << QStringList{"Tak", "Nie"} << "Tak"
                                   << int(TUserPrompt::Yes);
    QTest::newRow("question, Nie") << true << false << QStringList{"Tak", "Nie"} << "Nie"
                                   << int(TUserPrompt::No);
    QTest::newRow("question with Anuluj")
        << true << true << QStringList{"Tak", "Nie", "Anuluj"} << "Anuluj" << int(TUserPrompt::Cancel);
    // A plain message returns no answer; the -1 only fills the column and is not compared.
    QTest::newRow("plain message") << false << false << QStringList{"OK"} << "OK" << -1;
}

void TestApplication::promptButtonsArePolish() {
    QFETCH(bool, question);
    QFETCH(bool, withCancel);
    QFETCH(QStringList, buttons);
    QFETCH(QString, clicked);
    QFETCH(int, answer);
    TWidgetUserPrompt prompt;
    QStringList seen;
    // The box runs its own loop: look at it and answer from there.
    QTimer::singleShot(0, qApp, [&seen, &clicked] {
        // Modal boxes are found through the application, since the prompt gives no access to the
        // box it opens.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen << button->text();
            if (button->text() == clicked)
                chosen = button;
        }
        QVERIFY(chosen);
        // The click ends the box's loop, which lets the blocked call below return with the answer.
        chosen->click();
    });
    // The timer must be set before this call, which does not return until a button is pressed.
    if (question)
        QCOMPARE(int(prompt.Ask(QStringLiteral("Tytuł"), QStringLiteral("Czy na pewno?"), withCancel)),
                 answer);
    else
        prompt.ShowPlainMessage(QStringLiteral("Komunikat"));
    // Sorting both lists leaves the platform's button order out of the comparison: Tak, Nie,
    // Anuluj becomes Anuluj, Nie, Tak on both sides.
    std::sort(seen.begin(), seen.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(seen, buttons);
}

void TestApplication::qtTextsArePolish() {
    // The translation has to be installed first; without it translate would hand back the source
    // text "&Undo".
    QVERIFY(InstallQtTranslation());
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Cofnij"));
    QCOMPARE(QKeySequence(Qt::Key_Insert).toString(QKeySequence::NativeText), QStringLiteral("Ins"));
}

// Written out instead of using QTEST_MAIN, because the tests need a TQamApplication as the
// application object.
int main(int argc, char **argv) {
    TQamApplication application(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
