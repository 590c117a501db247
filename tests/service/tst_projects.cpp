// zorvek-server over real HTTP on loopback: what the project, task and participant editors send.
// Partial saves (priority, the task tick), commissioning a task to another user who accepts and
// gets a linked project whose shown tasks the principal sees, the principal's invitation from a
// contractor's project, two users saving one project at once, and saves into a deleted project.
#include "ServiceClient.h"

#include <QTest>

#include <latch>
#include <thread>

namespace {

const QString demoEmail = QStringLiteral("demo@zorvek.local");
const QString annaEmail = QStringLiteral("anna.nowak@zorvek.local");

// The id of the user's message of that kind, after a ping.
QString invitation(TSession &user, const QString &kind) {
    user.send(QStringLiteral("ping"));
    for (const TRowMap &row : user.table(QStringLiteral("zv_wiadomosci"))) {
        if (row.value(QStringLiteral("typ")) == kind)
            return row.value(QStringLiteral("id"));
    }
    return QString();
}

// The user's project linked to the other side (id_zadania set), or an empty row.
TRowMap commissioned(const TSession &user) {
    for (const TRowMap &row : user.table(QStringLiteral("zv_projekty"))) {
        if (row.value(QStringLiteral("id_zadania")).toLongLong() > 0)
            return row;
    }
    return {};
}

} // namespace

class TstProjects : public QObject {
    Q_OBJECT

private:
    TSession newUser();
    QString addTask(TSession &user, const QString &project, const QString &name, const QString &shown = "0");

    TServerProcess fServer; // --demo: demo and Anna work in one group
    std::unique_ptr<TApiClient> fApi;
    int fAccounts = 0;

private slots:
    void initTestCase();
    void editingProject();
    void commissioningTask();
    void invitingPrincipal();
    void concurrentSaves();
    void savingIntoDeletedProject_data();
    void savingIntoDeletedProject();
};

TSession TstProjects::newUser() {
    const QString email =
        QStringLiteral("jan.%1.%2@example.test").arg(QCoreApplication::applicationPid()).arg(++fAccounts);
    const QString password = QStringLiteral("Hasło %1").arg(fAccounts);
    fApi->send(QStringLiteral("createaccount"), {{"pname", "Jan"},
                                                 {"psurname", "Wykonawca"},
                                                 {"pemail", email},
                                                 {"pemail2", email},
                                                 {"ppass", password},
                                                 {"ppass2", password},
                                                 {"cbRegulamin", "1"}});
    TSession session(*fApi, email, password);
    session.syncAll();
    return session;
}

QString TstProjects::addTask(TSession &user, const QString &project, const QString &name,
                             const QString &shown) {
    return user
        .send(QStringLiteral("addtask"), {{"pnazwa", name},
                                          {"ppostep", "0"},
                                          {"pppokazzlec", shown},
                                          {"projectid", project},
                                          {"rowid", "0"}})
        .resultValue;
}

void TstProjects::initTestCase() {
    QVERIFY2(fServer.start({QStringLiteral("--demo")}), qPrintable(fServer.errorOutput()));
    fApi = std::make_unique<TApiClient>(fServer.apiUrl());
}

void TstProjects::editingProject() {
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    demo.syncAll();
    // A principal picked from the contacts: its id and copied data.
    const TRowMap contact = demo.table(QStringLiteral("zv_kontakty")).first();
    const TReply saved = demo.send(QStringLiteral("addproject"), {{"pnazwa", "Strona sklepu"},
                                                                  {"pdata_start", "2026-01-05"},
                                                                  {"pdata_termin", "2026-03-31"},
                                                                  {"pdata_end", "1970-01-01"},
                                                                  {"pstatus", "1"},
                                                                  {"pkwota", "12500.50"},
                                                                  {"xid", contact.value("id")},
                                                                  {"xnazwisko", contact.value("pnazwisko")},
                                                                  {"xemail", contact.value("pemail")},
                                                                  {"puwagi", "Uwagi#13#10druga linia"},
                                                                  {"rowid", "0"}});
    QCOMPARE(saved.result, 10);
    const QString project = saved.resultValue;
    const TReply row = demo.send(QStringLiteral("getrow"), {{"table", "zv_projekty"}, {"rowid", project}});
    QCOMPARE(row.resultsData.value("xid"), contact.value("id"));
    QCOMPARE(row.resultsData.value("pkwota"), QStringLiteral("12500.5"));

    // The list's priority: only that column changes.
    QCOMPARE(demo.send(QStringLiteral("addproject"), {{"rowid", project}, {"ppriorytet", "2"}}).result, 10);
    const TRowMap afterPriority = demo.table(QStringLiteral("zv_projekty")).value(project.toLongLong());
    QCOMPARE(afterPriority.value("ppriorytet"), QStringLiteral("2"));
    QCOMPARE(afterPriority.value("pnazwa"), QStringLiteral("Strona sklepu"));
    QCOMPARE(afterPriority.value("xid"), contact.value("id"));

    // Participants and tasks; the tick and the untick are partial saves of the task.
    const QString member = demo.send(QStringLiteral("addmember"), {{"pnazwa", "Anna Nowak"},
                                                                   {"pemail", annaEmail},
                                                                   {"ptyp", "1"},
                                                                   {"pid", "0"},
                                                                   {"projectid", project},
                                                                   {"rowid", "0"}})
                               .resultValue;
    const QString demoId =
        fApi->send(QStringLiteral("login"), {{"email", demoEmail}, {"password", "demo"}}).resultValue;
    QCOMPARE(demo.table(QStringLiteral("zv_uczestnicy")).value(member.toLongLong()).value("idu"), demoId);
    const QString task = addTask(demo, project, QStringLiteral("Projekt graficzny"));
    addTask(demo, project, QStringLiteral("Wdrożenie"));
    QCOMPARE(demo.send(QStringLiteral("addtask"), {{"rowid", task},
                                                   {"projectid", project},
                                                   {"pdata_end", "2026-02-01"},
                                                   {"pstatus", "4"},
                                                   {"ppostep", "100"}})
                 .result,
             10);
    TRowMap ticked = demo.table(QStringLiteral("zv_zadania")).value(task.toLongLong());
    QCOMPARE(ticked.value("pstatus"), QStringLiteral("4"));
    QCOMPARE(ticked.value("ppostep"), QStringLiteral("100"));
    QCOMPARE(ticked.value("pnazwa"), QStringLiteral("Projekt graficzny"));
    demo.send(QStringLiteral("addtask"),
              {{"rowid", task}, {"projectid", project}, {"ppostep", "0"}, {"pdata_end", "1970-01-01"}});
    ticked = demo.table(QStringLiteral("zv_zadania")).value(task.toLongLong());
    QCOMPARE(ticked.value("pdata_end"), QStringLiteral("1970-01-01"));
    QCOMPARE(ticked.value("pstatus"), QStringLiteral("4")); // the untick does not send the status

    // Deleting the task and the participant: runsql deletions, the tasks list follows.
    const TReply deleted = demo.send(QStringLiteral("deltask"), {{"rowid", task}});
    QCOMPARE(deleted.result, 10);
    QVERIFY(deleted.runSql().contains(QStringLiteral("DELETE FROM zv_zadania WHERE id=%1").arg(task)));
    QVERIFY(deleted.import(QStringLiteral("zv_zadania")));
    QCOMPARE(demo.send(QStringLiteral("delmember"), {{"rowid", member}}).result, 10);
    QVERIFY(!demo.table(QStringLiteral("zv_uczestnicy")).contains(member.toLongLong()));
}

void TstProjects::commissioningTask() {
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession jan = newUser();
    demo.syncAll();
    const QString project =
        demo.send(QStringLiteral("addproject"), {{"pnazwa", "Budowa wiaty"}, {"rowid", "0"}}).resultValue;
    const QString task = demo.send(QStringLiteral("addtask"), {{"pnazwa", "Fundamenty"},
                                                               {"popis", "Wylanie ław"},
                                                               {"pdata_termin", "2026-05-20"},
                                                               {"xemail", jan.email()},
                                                               {"projectid", project},
                                                               {"rowid", "0"}})
                             .resultValue;
    QCOMPARE(demo.send(QStringLiteral("invitationtoproject"),
                       {{"rowid", task}, {"projectid", project}, {"xemail", jan.email()}})
                 .result,
             10);
    const QString pidw = invitation(jan, QStringLiteral("1"));
    QVERIFY(!pidw.isEmpty());
    QVERIFY(commissioned(jan).isEmpty()); // nothing before the answer

    // Accepted: Jan's own project, commissioned from the task, with the principal's data.
    QCOMPARE(jan.send(QStringLiteral("confirminvitationtoproject"), {{"pidw", pidw}}).result, 10);
    const TRowMap own = commissioned(jan);
    QCOMPARE(own.value("id_zadania"), task);
    QCOMPARE(own.value("id_projektu_zl"), project);
    QCOMPARE(own.value("pnazwa"), QStringLiteral("Fundamenty"));
    QCOMPARE(own.value("pdata_termin"), QStringLiteral("2026-05-20"));
    QCOMPARE(own.value("xemail"), demoEmail);
    const QString contractors = own.value("id");
    // ... and the principal's participants (Jan among them, as subcontractor) for its lists.
    bool listed = false;
    for (const TRowMap &row : jan.table(QStringLiteral("zv_uczestnicy")))
        listed = listed || (row.value("id_projekt") == project && row.value("pemail") == jan.email() &&
                            row.value("ptyp") == "3");
    QVERIFY(listed);
    // Accepting again makes no second project.
    QCOMPARE(jan.send(QStringLiteral("confirminvitationtoproject"), {{"pidw", pidw}}).result, 10);
    QCOMPARE(fServer.storeValue(QStringLiteral("SELECT COUNT(*) FROM zv_projekty WHERE id_zadania = %1").arg(task)),
             1);

    // The principal's task names the contractor's project.
    demo.send(QStringLiteral("ping"));
    QCOMPARE(demo.table(QStringLiteral("zv_zadania")).value(task.toLongLong()).value("id_projekt_rel"),
             contractors);

    // Sub-tasks: the principal sees those shown to him, and only while they are shown; he changes none.
    const QString shown = addTask(jan, contractors, QStringLiteral("Szalunki"), QStringLiteral("1"));
    const QString hidden = addTask(jan, contractors, QStringLiteral("Zamówienie betonu"));
    demo.send(QStringLiteral("ping"));
    QVERIFY(demo.table(QStringLiteral("zv_zadania")).contains(shown.toLongLong()));
    QVERIFY(!demo.table(QStringLiteral("zv_zadania")).contains(hidden.toLongLong()));
    QCOMPARE(demo.send(QStringLiteral("getrow"), {{"table", "zv_zadania"}, {"rowid", shown}}).result, 10);
    QCOMPARE(demo.send(QStringLiteral("getrow"), {{"table", "zv_zadania"}, {"rowid", hidden}}).result, -300);
    QCOMPARE(demo.send(QStringLiteral("addtask"), {{"rowid", shown}, {"pnazwa", "Zmienione"}}).result, -300);
    QVERIFY(!demo.table(QStringLiteral("zv_projekty")).contains(contractors.toLongLong()));
    jan.send(QStringLiteral("addtask"), {{"rowid", shown}, {"pppokazzlec", "0"}});
    QVERIFY(demo.send(QStringLiteral("ping"))
                .runSql()
                .contains(QStringLiteral("DELETE FROM zv_zadania WHERE id=%1").arg(shown)));
    jan.send(QStringLiteral("addtask"), {{"rowid", hidden}, {"pppokazzlec", "1"}});
    demo.send(QStringLiteral("ping"));
    QVERIFY(demo.table(QStringLiteral("zv_zadania")).contains(hidden.toLongLong()));

    // A message about the task reaches the contractor (they share the principal's project).
    QCOMPARE(demo.send(QStringLiteral("sendmessage"),
                       {{"ptemat", "Fundamenty"},
                        {"pto", QStringLiteral("Jan Wykonawca <%1>").arg(jan.email())},
                        {"pbody", "Kiedy start?"},
                        {"first_msg", "0"},
                        {"id_projekt", contractors},
                        {"idp_rel", project},
                        {"idz_rel", task}})
                 .result,
             10);

    // The principal deletes his task: the contractor's project stays, no longer commissioned, and
    // its shown tasks leave the principal's copy.
    QCOMPARE(demo.send(QStringLiteral("deltask"), {{"rowid", task}}).result, 10);
    jan.send(QStringLiteral("ping"));
    QCOMPARE(jan.table(QStringLiteral("zv_projekty")).value(contractors.toLongLong()).value("id_zadania"),
             QStringLiteral("0"));
    demo.send(QStringLiteral("ping"));
    QVERIFY(!demo.table(QStringLiteral("zv_zadania")).contains(hidden.toLongLong()));
}

void TstProjects::invitingPrincipal() {
    // The contractor invites the principal to his project; accepted, the principal gets a project
    // with a task commissioned to it. Refused (no answer), nothing changes.
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession jan = newUser();
    TSession ewa = newUser();
    demo.syncAll();
    const QString project =
        jan.send(QStringLiteral("addproject"),
                 {{"pnazwa", "Instalacja elektryczna"}, {"pdata_termin", "2026-09-30"}, {"rowid", "0"}})
            .resultValue;
    const QString shown = addTask(jan, project, QStringLiteral("Rozdzielnia"), QStringLiteral("1"));
    QCOMPARE(jan.send(QStringLiteral("invitationtoadminproject"), {{"rowid", project}, {"xemail", demoEmail}})
                 .result,
             10);
    QCOMPARE(
        jan.send(QStringLiteral("invitationtoadminproject"), {{"rowid", project}, {"xemail", ewa.email()}})
            .result,
        10);
    const int projectsBefore = int(demo.table(QStringLiteral("zv_projekty")).size());
    QCOMPARE(demo.send(QStringLiteral("confirminvitationtoadminproject"), {{"pidw", invitation(demo, "2")}})
                 .result,
             10);

    TRowMap task;
    for (const TRowMap &row : demo.table(QStringLiteral("zv_zadania"))) {
        if (row.value("id_projekt_rel") == project)
            task = row;
    }
    QVERIFY(!task.isEmpty());
    QCOMPARE(task.value("pnazwa"), QStringLiteral("Instalacja elektryczna"));
    QCOMPARE(task.value("xemail"), jan.email());
    QCOMPARE(task.value("pdata_termin"), QStringLiteral("2026-09-30"));
    QVERIFY(demo.table(QStringLiteral("zv_projekty")).contains(task.value("id_projekt").toLongLong()));
    QVERIFY(demo.table(QStringLiteral("zv_projekty")).size() >= projectsBefore + 1);
    QVERIFY(demo.table(QStringLiteral("zv_zadania")).contains(shown.toLongLong()));

    jan.send(QStringLiteral("ping"));
    const TRowMap linked = jan.table(QStringLiteral("zv_projekty")).value(project.toLongLong());
    QCOMPARE(linked.value("id_zadania"), task.value("id"));
    QCOMPARE(linked.value("id_projektu_zl"), task.value("id_projekt"));

    // Ewa never answers: her copy holds the invitation only, the project stays Jan's alone.
    ewa.send(QStringLiteral("ping"));
    QVERIFY(ewa.table(QStringLiteral("zv_projekty")).isEmpty());
    QCOMPARE(ewa.send(QStringLiteral("getrow"), {{"table", "zv_projekty"}, {"rowid", project}}).result, -300);
}

void TstProjects::concurrentSaves() {
    // Demo and Anna (one group) save the same project and add tasks at the same time: every save
    // lands, and each one's ping brings the other's changes.
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession anna(*fApi, annaEmail, QStringLiteral("demo"));
    demo.syncAll();
    anna.syncAll();
    const QString project =
        demo.send(QStringLiteral("addproject"), {{"pnazwa", "Wspólny"}, {"rowid", "0"}}).resultValue;
    constexpr int rounds = 15;
    // Each editor is a client of its own (its own thread and connection), whose copy follows its
    // answers and pings, as the client's does.
    struct TEditor {
        QString email;
        const char *column;
        int failures = 0;
        TRowMap project; // his copy of the project at the end
        int tasks = 0;   // tasks of the project in his copy at the end
    };
    std::latch saved(2);
    auto edit = [&](TEditor *editor) {
        TApiClient api(fServer.apiUrl());
        TSession session(api, editor->email, QStringLiteral("demo"));
        session.syncAll();
        for (int i = 0; i < rounds; ++i) {
            const QString text = QStringLiteral("%1 %2").arg(editor->email).arg(i);
            editor->failures +=
                (session.send(QStringLiteral("addproject"), {{"rowid", project}, {editor->column, text}})
                     .result != 10) +
                (session
                     .send(QStringLiteral("addtask"),
                           {{"pnazwa", text}, {"projectid", project}, {"rowid", "0"}})
                     .result != 10) +
                (session.send(QStringLiteral("ping")).result != 10);
        }
        saved.arrive_and_wait(); // the other editor's last saves are in too
        session.send(QStringLiteral("ping"));
        editor->project = session.table(QStringLiteral("zv_projekty")).value(project.toLongLong());
        for (const TRowMap &task : session.table(QStringLiteral("zv_zadania")))
            editor->tasks += task.value("id_projekt") == project;
    };
    TEditor first{demoEmail, "popis", 0, {}, 0};
    TEditor second{annaEmail, "puwagi", 0, {}, 0};
    std::thread one(edit, &first);
    std::thread other(edit, &second);
    one.join();
    other.join();
    for (const TEditor *editor : {&first, &second}) {
        QCOMPARE(editor->failures, 0);
        QCOMPARE(editor->project.value("popis"), QStringLiteral("%1 %2").arg(demoEmail).arg(rounds - 1));
        QCOMPARE(editor->project.value("puwagi"), QStringLiteral("%1 %2").arg(annaEmail).arg(rounds - 1));
        QCOMPARE(editor->project.value("pnazwa"), QStringLiteral("Wspólny"));
        QCOMPARE(editor->tasks, 2 * rounds);
    }
}

void TstProjects::savingIntoDeletedProject_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("the project") << "addproject";
    QTest::newRow("one of its tasks") << "addtask";
    QTest::newRow("a new task") << "new task";
    QTest::newRow("a new participant") << "addmember";
}

void TstProjects::savingIntoDeletedProject() {
    // Anna has the editor open while demo deletes the project: her save is -301 and brings nothing back.
    QFETCH(QString, command);
    TSession demo(*fApi, demoEmail, QStringLiteral("demo"));
    TSession anna(*fApi, annaEmail, QStringLiteral("demo"));
    const QString project =
        demo.send(QStringLiteral("addproject"), {{"pnazwa", "Do usunięcia"}, {"rowid", "0"}}).resultValue;
    const QString task = addTask(demo, project, QStringLiteral("Zadanie"));
    demo.send(QStringLiteral("sendmessage"), {{"ptemat", "O projekcie"},
                                              {"pto", annaEmail},
                                              {"pbody", "Usuwam go."},
                                              {"first_msg", "0"},
                                              {"id_projekt", project},
                                              {"idp_rel", "0"},
                                              {"idz_rel", "0"}});
    QCOMPARE(demo.send(QStringLiteral("delproject"), {{"rowid", project}}).result, 10);

    TFields save;
    if (command == QLatin1String("addproject"))
        save = {{"pnazwa", "Zmieniony"}, {"rowid", project}};
    else if (command == QLatin1String("addtask"))
        save = {{"pnazwa", "Zmienione"}, {"projectid", project}, {"rowid", task}};
    else if (command == QLatin1String("new task"))
        save = {{"pnazwa", "Nowe"}, {"projectid", project}, {"rowid", "0"}};
    else
        save = {{"pnazwa", "Ktoś"}, {"projectid", project}, {"rowid", "0"}};
    const QString sent = command == QLatin1String("new task") ? QStringLiteral("addtask") : command;
    QCOMPARE(anna.send(sent, save).result, -301);
    QCOMPARE(fServer.storeValue(QStringLiteral("SELECT COUNT(*) FROM zv_projekty WHERE id = %1").arg(project)),
             0);
    QCOMPARE(fServer.storeValue(QStringLiteral("SELECT COUNT(*) FROM zv_zadania WHERE id_projekt = %1").arg(project)),
             0);
    // The conversation about it stays both parties' own.
    QCOMPARE(
        fServer.storeValue(QStringLiteral("SELECT COUNT(*) FROM zv_wiadomosci WHERE id_projekt = %1").arg(project)),
        1);
}

QTEST_GUILESS_MAIN(TstProjects)
#include "tst_projects.moc"
