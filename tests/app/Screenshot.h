// Screenshots for a look at windows as a user sees them: under Xvfb with
// ZORVEK_SCREENSHOTS=<folder>, the window is shown and the whole screen saved as <folder>/<name>.png.
#pragma once

#include <QProcess>
#include <QString>
#include <QTest>
#include <QWidget>

inline void Screenshot(QWidget *window, const QString &name) {
    const QString folder = qEnvironmentVariable("ZORVEK_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    window->show();
    window->raise();
    QTest::qWait(700);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), folder + u'/' + name + ".png"});
}
