// The application object keeps the program alive when an event handler raises an error: the text
// reaches the prompt once, and the event loop goes on.
#include "ScriptedPrompt.h"
#include "app/QamApplication.h"
#include "util/QamError.h"

#include <QTimer>
#include <QtTest>

namespace {

// Raises from its event handler, as a list refresh raises a database error.
class TThrowing : public QObject {
public:
    QString Text;
    bool event(QEvent *event) override {
        if (event->type() == QEvent::User)
            throw EQamError(Text);
        return QObject::event(event);
    }
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorInHandlerIsShown();
    void errorInTimerKeepsLoopRunning();
};

void TestApplication::errorInHandlerIsShown() {
    auto *application = qobject_cast<TQamApplication *>(QCoreApplication::instance());
    TScriptedPrompt prompt;
    application->SetPrompt(&prompt);
    TThrowing receiver;
    receiver.Text = QStringLiteral("Error executing SQL \"x\" : near \"x\": syntax error");
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), false);
    QCOMPARE(prompt.Messages.size(), 1);
    QCOMPARE(prompt.Messages.first().Body, receiver.Text);
    QVERIFY(!prompt.Messages.first().Html);
    application->SetPrompt(nullptr);
}

void TestApplication::errorInTimerKeepsLoopRunning() {
    auto *application = qobject_cast<TQamApplication *>(QCoreApplication::instance());
    TScriptedPrompt prompt;
    application->SetPrompt(&prompt);
    QTimer::singleShot(0, application, [] { throw EQamError(QStringLiteral("Table is at End of File")); });
    bool later = false;
    QTimer::singleShot(10, application, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(prompt.Messages.size(), 1);
    QCOMPARE(prompt.Messages.first().Body, QStringLiteral("Table is at End of File"));
    application->SetPrompt(nullptr);
}

int main(int argc, char **argv) {
    TQamApplication application(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
