// The settings and welcome dialogs on the offscreen platform against a recording host: the options
// round trip through the settings store, the defaults of each dialog, the skin applied at once (and
// kept on cancel), and the desktop's autostart entry written, left alone and removed.
#include "extras/mPowitanie.h"
#include "extras/mUstawienia.h"
#include "util/QamSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class TRecordingHost : public TUstawieniaHost {
public:
    explicit TRecordingHost(const TQamSettings &settings) : fSettings(settings) {}
    const TQamSettings &Settings() const override { return fSettings; }
    QStringList SkinNames() const override { return {QStringLiteral("Garnet (internal)"), QStringLiteral("Azure (internal)")}; }
    QString SkinName() const override { return Skin; }
    bool SkinEnabled() const override { return Skins; }
    void SetSkin(bool enabled, const QString &name) override {
        Skins = enabled;
        Skin = name;
    }
    void SetSkinEffects(bool drawNonClientArea, bool animations) override {
        DrawNonClientArea = drawNonClientArea;
        Animations = animations;
    }
    bool FormMagnet() const override { return Magnet; }
    void SetFormMagnet(bool on) override { Magnet = on; }
    void OptionsChanged() override { ++OptionsApplied; }
    void RegisterCreateWindow(QWidget *) override {}
    void RegisterShowWindow(QWidget *) override {}

    QString Skin = QStringLiteral("Garnet (internal)");
    bool Skins = true, DrawNonClientArea = true, Animations = true, Magnet = true;
    int OptionsApplied = 0;

private:
    const TQamSettings &fSettings;
};

template <class T>
T *Child(QWidget &window, const char *name) {
    T *child = window.findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

} // namespace

class TestUstawienia : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> fHome;
    std::unique_ptr<TQamSettings> fSettings;

private slots:
    void init() {
        fHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", fHome->filePath(QStringLiteral("config")).toLocal8Bit());
        fSettings = std::make_unique<TQamSettings>(fHome->filePath(QStringLiteral("Zorvek.conf")));
    }

    // With nothing stored: the settings dialog ticks "Minimalizuj przy zamykaniu", the welcome does not.
    void defaults() {
        TRecordingHost host(*fSettings);
        TfUstawienia settings(host, nullptr);
        QVERIFY(Child<QCheckBox>(settings, "mnOpcMinimalizujPrzyZamykaniu")->isChecked());
        QVERIFY(Child<QCheckBox>(settings, "mnOpcOnlyOneInstance")->isChecked());
        QVERIFY(!Child<QCheckBox>(settings, "mnOpcPobierajWWW")->isChecked());
        QCOMPARE(Child<QComboBox>(settings, "mnOpcAttach")->currentText(), QStringLiteral("PDF"));
        QVERIFY(!Child<QCheckBox>(settings, "cbOpcAutoStart")->isChecked());
        QCOMPARE(Child<QListWidget>(settings, "listSkins")->currentItem()->text(), host.Skin);
        TfPowitanie welcome(host, nullptr);
        QVERIFY(!Child<QCheckBox>(welcome, "mnOpcMinimalizujPrzyZamykaniu")->isChecked());
        QVERIFY(Child<QCheckBox>(welcome, "mnOpcOnlyOneInstance")->isChecked());
        QVERIFY(!fSettings->Exists()); // opening wrote nothing
    }

    // Every option is stored by "Zapisz" and shown again by the next dialog; "Anuluj" stores nothing.
    void roundTrip() {
        TRecordingHost host(*fSettings);
        {
            TfUstawienia dialog(host, nullptr);
            for (const char *name : {"mnOpcPobierajWWW", "mnOpcOnlyOneInstance", "mnOpcMinimalizujPrzyZamykaniu",
                                     "cbOpcExtBorders", "cbOpcDrawNonClientArea", "cbOpcAnimation", "cbOpcMagnes"})
                Child<QCheckBox>(dialog, name)->click();
            Child<QComboBox>(dialog, "mnOpcAttach")->setCurrentIndex(1);
            Child<QPushButton>(dialog, "btnOK")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(host.OptionsApplied, 1);
        QVERIFY(!host.Magnet);
        QVERIFY(fSettings->GetFromConfigBool(QStringLiteral("DownloadByWeb"), false));
        QVERIFY(!fSettings->GetFromConfigBool(QStringLiteral("OnlyOneInstance"), true));
        QVERIFY(!fSettings->GetFromConfigBool(QStringLiteral("MinimizeOnClose"), true));
        QVERIFY(fSettings->GetFromConfigBool(QStringLiteral("ExtBorders"), false));
        QCOMPARE(fSettings->GetFromConfigInt(QStringLiteral("FormatAttachment"), 0), 1);
        QVERIFY(!fSettings->GetFromConfigBool(QStringLiteral("DrawNonClientArea"), true));
        QVERIFY(!fSettings->GetFromConfigBool(QStringLiteral("ShowAnimations"), true));

        TfUstawienia again(host, nullptr);
        QVERIFY(Child<QCheckBox>(again, "mnOpcPobierajWWW")->isChecked());
        QVERIFY(!Child<QCheckBox>(again, "mnOpcOnlyOneInstance")->isChecked());
        QVERIFY(!Child<QCheckBox>(again, "mnOpcMinimalizujPrzyZamykaniu")->isChecked());
        QVERIFY(Child<QCheckBox>(again, "cbOpcExtBorders")->isChecked());
        QVERIFY(!Child<QCheckBox>(again, "cbOpcMagnes")->isChecked());
        QCOMPARE(Child<QComboBox>(again, "mnOpcAttach")->currentIndex(), 1);
        Child<QCheckBox>(again, "mnOpcPobierajWWW")->click();
        Child<QPushButton>(again, "btnAnuluj")->click();
        QVERIFY(fSettings->GetFromConfigBool(QStringLiteral("DownloadByWeb"), false));

        // The welcome stores its two options, and turns skins and edge snapping on.
        host.Skins = false;
        TfPowitanie welcome(host, nullptr);
        QVERIFY(!Child<QCheckBox>(welcome, "mnOpcMinimalizujPrzyZamykaniu")->isChecked());
        Child<QCheckBox>(welcome, "mnOpcOnlyOneInstance")->click();
        Child<QCheckBox>(welcome, "mnOpcMinimalizujPrzyZamykaniu")->click();
        Child<QPushButton>(welcome, "btnOK")->click();
        QVERIFY(fSettings->GetFromConfigBool(QStringLiteral("OnlyOneInstance"), false));
        QVERIFY(fSettings->GetFromConfigBool(QStringLiteral("MinimizeOnClose"), false));
        QVERIFY(host.Skins && host.Magnet);
    }

    // A skin or a skin box applies at once, before and whatever the dialog's end; the boxes set while
    // the dialog opens apply nothing.
    void skinAppliesAtOnce() {
        TRecordingHost host(*fSettings);
        host.DrawNonClientArea = false; // what the window has, unlike the stored default
        TfUstawienia dialog(host, nullptr);
        QVERIFY(!host.DrawNonClientArea);
        auto *list = Child<QListWidget>(dialog, "listSkins");
        const QListWidgetItem *azure = list->findItems(QStringLiteral("Azure (internal)"), Qt::MatchExactly).value(0);
        QVERIFY(azure);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(azure).center());
        QCOMPARE(host.Skin, QStringLiteral("Azure (internal)"));
        Child<QCheckBox>(dialog, "cbOpcAnimation")->click();
        QVERIFY(!host.Animations);
        Child<QCheckBox>(dialog, "cbOpcSkorki")->click();
        QVERIFY(!host.Skins);
        Child<QPushButton>(dialog, "btnAnuluj")->click();
        QCOMPARE(host.Skin, QStringLiteral("Azure (internal)"));
        QVERIFY(!fSettings->Exists());
    }

    void autostart() {
        const QString entry = QamAutostart::FileName();
        QVERIFY(entry.startsWith(fHome->path()));
        const QString command = QamAutostart::CommandFor(QCoreApplication::applicationFilePath());
        QVERIFY(command.endsWith(QLatin1String(" /min")));
        TRecordingHost host(*fSettings);
        const auto save = [&host](bool ticked) {
            TfUstawienia dialog(host, nullptr);
            Child<QCheckBox>(dialog, "cbOpcAutoStart")->setChecked(ticked);
            Child<QPushButton>(dialog, "btnOK")->click();
        };
        save(true);
        QCOMPARE(QamAutostart::Command(entry), command);
        {
            TfUstawienia dialog(host, nullptr);
            QVERIFY(Child<QCheckBox>(dialog, "cbOpcAutoStart")->isChecked());
        }
        // An entry that already holds the command is not rewritten (our own marker line survives).
        QFile file(entry);
        QVERIFY(file.open(QIODevice::Append));
        file.write("X-Marker=1\n");
        file.close();
        save(true);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("X-Marker=1"));
        file.close();
        save(false);
        QVERIFY(!QFile::exists(entry));

        // An entry of another program path is replaced; one that cannot be read disables the box.
        QVERIFY(QamAutostart::Write(QStringLiteral("\"/stary/zorvek\" /min"), entry));
        save(true);
        QCOMPARE(QamAutostart::Command(entry), command);
        // (A user who reads every file, as root does, cannot see this case.)
        QVERIFY(QFile::setPermissions(entry, QFileDevice::WriteOwner));
        if (!QFileInfo(entry).isReadable()) {
            TfPowitanie welcome(host, nullptr);
            QVERIFY(!Child<QCheckBox>(welcome, "cbOpcAutoStart")->isEnabled());
        }
    }
};

QTEST_MAIN(TestUstawienia)
#include "tst_ustawienia.moc"
