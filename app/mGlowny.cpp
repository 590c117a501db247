// The main window's frame: creation and destruction in their order, the settings it keeps, the
// actions and their states, the menus, the tray, closing, keyboard and wheel, and the services of
// the other windows, and the session: login with the first synchronisation, logout, offline mode,
// the ping and system timers, and the hosts of the server link and the tab lists.
#include "app/mGlowny.h"

#include "app/QamSkins.h"
#include "app/ResultCodes.h"
#include "app/mCzekac.h"
#include "db/QamDatabases.h"
#include "server/AnaliseXML.h"
#include "server/mSymulatorSerwera.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"
#include "util/QamGlobals.h"
#include "util/QamInlineUtils.h"
#include "util/QamUserPrompt.h"
#include "xml/QamXMLBuffer.h"

#include "ui_mGlowny.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

TfGlowny *fGlowny = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcGlowny, "zorvek.glowny", QtWarningMsg)

const QString Caption = QStringLiteral("Zorvek 2013 v") + QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR);

QApplication &Application() {
    return *static_cast<QApplication *>(QCoreApplication::instance());
}

QRect ScreenRect() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The tab lists' view of the window. Its names would clash with the window's own fields
// (AktywnyProjektID, StatusyA), so it forwards instead of being a base of the window.
class TfGlowny::TTabHostAdapter : public TTabHost {
public:
    explicit TTabHostAdapter(TfGlowny &window) : fWindow(window) {}

    QString UserID() const override { return fWindow.User.ID; }
    QString AktywnyProjektID() const override { return fWindow.AktywnyProjektID; }
    const QStringList &StatusyA() const override { return fWindow.StatusyA; }
    const QStringList &StatusyB() const override { return fWindow.StatusyB; }
    std::optional<QColor> SkinSectionColor(const QString &section) const override {
        if (!fWindow.SkinEnabled())
            return std::nullopt;
        const QColor colour = fWindow.SkinSectionColor(section);
        return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
    }
    std::optional<QColor> SkinTextColor() const override {
        return SkinSectionColor(QStringLiteral("FONTCOLOR"));
    }
    // The list menus come with the list commands; until then the lists have none.
    QMenu *ListPopupMenu(TTabList) const override { return nullptr; }
    void PracujClick(qint64 projectId) override { fWindow.PracujClick(projectId); }
    void WyslijWiadomosc2(const QString &id) override { fWindow.WyslijWiadomosc2(id); }
    void DodajEdytujProjekt(const QString &id) override { fWindow.DodajEdytujProjekt(id); }
    void DodajEdytujZadanie(const QString &id) override { fWindow.DodajEdytujZadanie(id); }
    void DodajEdytujKalendarz2(const QString &id) override { fWindow.DodajEdytujKalendarz2(id); }
    void DodajEdytujNotatke(const QString &id) override { fWindow.DodajEdytujNotatke(id); }
    void PowiadomienieClick(const QString &id) override { fWindow.PowiadomienieClick(id); }

private:
    TfGlowny &fWindow;
};

TfGlowny::TfGlowny(TUserPrompt &prompt, const TQamSettings &settings, TGlownyOptions options, QWidget *parent)
    : QMainWindow(parent), SystemTimer(new QTimer(this)), PingTimer(new QTimer(this)),
      ui(std::make_unique<Ui::TfGlowny>()), fPrompt(prompt), fSettings(settings), fTray(nullptr),
      fTrayMenu(new QMenu(this)), popupCalendar(new QMenu(this)), fActionTimer(new QTimer(this)),
      fSkinName(QamDefaultSkinName()), fOptions(std::move(options)),
      fVault(fOptions.PasswordKeyFile.isEmpty() ? _PATHDB + QStringLiteral("LastPass.key")
                                                : fOptions.PasswordKeyFile) {
    if (!fGlowny)
        fGlowny = this;
    ui->setupUi(this);
    setWindowIcon(QamProgramIcon());
    ui->eHaslo->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    ui->mnRadio->menuAction()->setVisible(false);
    // The program writes with its own formats; names of months and days stay the desktop's.
    ui->Kalendarz->setLocale(QLocale::system());
    ConnectActions();

    // 1. No session database; the document registry, the six lists, each on its page, and the
    // offline simulator with the interpreter and the command client.
    XMLBuffers = std::make_unique<TXMLBuffers>(&fPrompt);
    CreateLists();
    fInterpreter = std::make_unique<TResponseInterpreter>(*this, *XMLBuffers);
    SymulatorSerwera = std::make_unique<TSymulatorSerwera>(*this, *fInterpreter);
    fCommandClient = std::make_unique<TCommandClient>(*this, *fInterpreter, *SymulatorSerwera, fSettings,
                                                      fOptions.Commands);
    // 2.
    AktywnyProjektID = QStringLiteral("0");
    MinDate = QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    NextEvent = MinDate;
    // 3.
    setWindowTitle(Caption);
    _VERSION = QStringLiteral(ZORVEK_VERSION);
    // 4.
    TrybOffline = false;
    ui->cbOffline->setChecked(false);
    // 5. and 6.
    ReadWindowSettings();
    PlaceOnScreen();
    ApplySkin();
    OpcjeClick(nullptr);
    // 7. The calendar's date lists: hook of the calendar tab.
    StatusyA.clear();
    StatusyB.clear();
    MProgress = nullptr;
    // 8.
    DostosujKolory();
    Logout();
    OdswiezListeBazDanych();
    // 9. The remembered login; the system timer then logs in.
    if (!fLastLogin.isEmpty() && !fLastPass.isEmpty()) {
        ui->eEmail->setEditText(QString::fromUtf8(QamDekodujDane(fLastLogin.toLatin1())));
        ui->eHaslo->setText(fVault.Unprotect(fLastPass));
        ui->cbAutoLogin->setChecked(true);
    }

    CreateTray();
    SystemTimer->setInterval(500);
    PingTimer->setInterval(1000);
    connect(SystemTimer, &QTimer::timeout, this, &TfGlowny::SystemTimerTimer);
    connect(PingTimer, &QTimer::timeout, this, &TfGlowny::PingTimerTimer);
    SystemTimer->start();
    // The action states follow the session; Qt has no idle event, a short timer stands in.
    fActionTimer->setInterval(200);
    connect(fActionTimer, &QTimer::timeout, this, &TfGlowny::ActionListUpdate);
    fActionTimer->start();
    ActionListUpdate();
    // Every key and wheel step of this window passes here before its controls see it.
    QCoreApplication::instance()->installEventFilter(this);
}

TfGlowny::~TfGlowny() {
    QCoreApplication::instance()->removeEventFilter(this);
    // Lists and the session database first, then the window settings.
    StatusyA.clear();
    StatusyB.clear();
    for (auto *list :
         {&ListaKontakt, &ListaProjekt, &ListaZadan, &ListaKalendarz, &ListaNotatek, &ListaPowiadomienia})
        list->reset();
    QamDB.reset();
    fCommandClient.reset();
    SymulatorSerwera.reset();
    fInterpreter.reset();
    XMLBuffers.reset();
    WriteWindowSettings();
    if (fGlowny == this)
        fGlowny = nullptr;
}

void TfGlowny::ConnectActions() {
    // Shortcuts work with the menu bar hidden too.
    addActions(findChildren<QAction *>(Qt::FindDirectChildrenOnly));
    ui->btnDodajKontakt->setDefaultAction(ui->acDodajKontakt);
    ui->btnDodajProjekt->setDefaultAction(ui->acDodajProjekt);
    ui->btnDodajZadanie->setDefaultAction(ui->acDodajZadanie);
    ui->btnDodajPrzypomnienie->setDefaultAction(ui->acDodajPrzypomnienie);
    ui->btnDodajNotatke->setDefaultAction(ui->acDodajNotatke);
    connect(ui->btnNoweKonto, &QPushButton::clicked, ui->acNoweKonto, &QAction::trigger);
    connect(ui->btnZaloguj, &QPushButton::clicked, this, &TfGlowny::btnZalogujClick);
    connect(ui->btnPrzypomnijHaslo, &QPushButton::clicked, this, &TfGlowny::btnPrzypomnijHasloClick);

    connect(ui->acZamknijProgram, &QAction::triggered, this, &TfGlowny::acZamknijProgramExecute);
    connect(ui->acPrzywrocProgram, &QAction::triggered, this, &TfGlowny::acPrzywrocProgramExecute);
    connect(ui->acWyloguj, &QAction::triggered, this, &TfGlowny::acWylogujExecute);
    connect(ui->acOdswiezBazeDanych, &QAction::triggered, this,
            [this] { acOdswiezBazeDanychExecute(ui->acOdswiezBazeDanych); });
    connect(ui->acWyslijPing, &QAction::triggered, this, &TfGlowny::acWyslijPingExecute);
    connect(ui->cbOffline, &QAction::triggered, this, [this] { cbOfflineClick(ui->cbOffline); });
    connect(ui->mnPokazPasekMenu, &QAction::triggered, this, [this] { OpcjeClick(ui->mnPokazPasekMenu); });
    connect(ui->mnZawszeNaWierzchu, &QAction::triggered, this,
            [this] { OpcjeClick(ui->mnZawszeNaWierzchu); });
    connect(ui->mnStronaDomowa, &QAction::triggered, this,
            [this] { OpenUrl(QUrl(ConfigString(QStringLiteral("HomePage")))); });
    connect(ui->eEmail, &QComboBox::activated, this, &TfGlowny::eEmailSelect);

    // The calendar's menu: week numbers on or off, kept in the settings.
    popupCalendar->addAction(ui->mnPokazujNumerTygodnia);
    connect(ui->Kalendarz, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popupCalendar->popup(ui->Kalendarz->mapToGlobal(pos)); });
    connect(ui->mnPokazujNumerTygodnia, &QAction::toggled, this, [this](bool checked) {
        ui->Kalendarz->setVerticalHeaderFormat(checked ? QCalendarWidget::ISOWeekNumbers
                                                       : QCalendarWidget::NoVerticalHeader);
    });
    connect(ui->mnPokazujNumerTygodnia, &QAction::triggered, this,
            [this](bool checked) { SetToConfigBool(QStringLiteral("CalendarShowWeeks"), checked); });

    // Hooks of the other windows: acNoweKonto, acEdytujKonto, acUstawieniaProgramu, acOProgramie,
    // the add/edit/delete actions of the lists, the radio menu and the project header's buttons
    // are connected by the units that own those windows.
}

void TfGlowny::CreateLists() {
    // Each list sits on its page below the page's top panel (and the calendar or project header);
    // the session logic gives them their database, queries and handlers at login.
    ListaKontakt = std::make_unique<TQamListItems>(ui->pgKontakty, nullptr);
    ListaProjekt = std::make_unique<TQamListItems>(ui->pgProjekty, nullptr);
    ListaZadan = std::make_unique<TQamListItems>(ui->pgZadania, nullptr);
    ListaKalendarz = std::make_unique<TQamListItems>(ui->pgKalendarz, nullptr);
    ListaNotatek = std::make_unique<TQamListItems>(ui->pgNotatki, nullptr);
    ListaPowiadomienia = std::make_unique<TQamListItems>(ui->pgPowiadomienia, nullptr);
    fTabHost = std::make_unique<TTabHostAdapter>(*this);
    fTabContents = std::make_unique<TTabContents>(*fTabHost);
}

void TfGlowny::CreateTray() {
    fTrayMenu->addAction(ui->acPrzywrocProgram);
    fTrayMenu->addSeparator();
    fTrayMenu->addAction(ui->acZamknijProgram);
    fTray = new QSystemTrayIcon(windowIcon(), this);
    fTray->setToolTip(QStringLiteral("Zorvek"));
    fTray->setContextMenu(fTrayMenu);
    connect(fTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            acPrzywrocProgramExecute();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        fTray->show();
}

TQamListItems *TfGlowny::PageList(int page) const {
    switch (page) {
    case pgKontakty:
        return ListaKontakt.get();
    case pgProjekty:
        return ListaProjekt.get();
    case pgZadania:
        return ListaZadan.get();
    case pgKalendarz:
        return ListaKalendarz.get();
    case pgNotatki:
        return ListaNotatek.get();
    case pgPowiadomienia:
        return ListaPowiadomienia.get();
    default:
        return nullptr;
    }
}

QAction *TfGlowny::PageAddAction(int page) const {
    switch (page) {
    case pgKontakty:
        return ui->acDodajKontakt;
    case pgProjekty:
        return ui->acDodajProjekt;
    case pgZadania:
        return ui->acDodajZadanie;
    case pgKalendarz:
        return ui->acDodajPrzypomnienie;
    case pgNotatki:
        return ui->acDodajNotatke;
    default:
        return nullptr;
    }
}

// Settings ---------------------------------------------------------------------------------------

qint32 TfGlowny::GetFromConfigInt(const QString &name, qint32 defaultValue) const {
    return fSettings.GetFromConfigInt(name, defaultValue);
}

bool TfGlowny::GetFromConfigBool(const QString &name, bool defaultValue) const {
    return fSettings.GetFromConfigBool(name, defaultValue);
}

QString TfGlowny::GetFromConfigString(const QString &name, const QString &defaultValue) const {
    return fSettings.GetFromConfigString(name, defaultValue);
}

void TfGlowny::SetToConfigInt(const QString &name, qint32 value) const {
    fSettings.SetToConfigInt(name, value);
}

void TfGlowny::SetToConfigBool(const QString &name, bool value) const {
    fSettings.SetToConfigBool(name, value);
}

void TfGlowny::SetToConfigString(const QString &name, const QString &value) const {
    fSettings.SetToConfigString(name, value);
}

bool TfGlowny::ConfigBool(const QString &name, bool defaultValue) const {
    // Inside event handlers an unreadable value counts as missing.
    try {
        return GetFromConfigBool(name, defaultValue);
    } catch (const EQamError &error) {
        qCDebug(lcGlowny) << error.Message();
        return defaultValue;
    }
}

QString TfGlowny::ConfigString(const QString &name) const {
    const QString fallback = QamSettingInfo(name)->Default.toString();
    try {
        return GetFromConfigString(name, fallback);
    } catch (const EQamError &error) {
        qCDebug(lcGlowny) << error.Message();
        return fallback;
    }
}

void TfGlowny::ReadWindowSettings() {
    const QRect screen = ScreenRect();
    const std::unique_ptr<QSettings> key = fSettings.OpenForRead();
    if (!key) {
        move(screen.width() - width(), screen.height() - height() - 40);
        FirstRun = true;
        return;
    }
    // One protected block: a value that cannot be read ends the reading, the window keeps its
    // design for the rest.
    try {
        fLastLogin = ReadStringFromReg(*key, QStringLiteral("LastLogin"), QString());
        fLastPass = ReadStringFromReg(*key, QStringLiteral("LastPass"), QString());
        FirstRun = ReadStringFromReg(*key, QStringLiteral("LastVersion"), QString()) !=
                   QLatin1String(ZORVEK_VERSION_MAJOR_MINOR);
        const int width = ReadIntFromReg(*key, QStringLiteral("Width"), this->width());
        const int height = ReadIntFromReg(*key, QStringLiteral("Height"), this->height());
        resize(width, height);
        QRect rect = geometry();
        rect.moveLeft(ReadIntFromReg(*key, QStringLiteral("Left"), screen.width() - rect.width()));
        setGeometry(rect);
        rect.moveTop(ReadIntFromReg(*key, QStringLiteral("Top"), screen.height() - rect.height() - 40));
        setGeometry(rect);
        // A window closed minimised comes back normal.
        if (ReadIntFromReg(*key, QStringLiteral("State"), 0) == 2)
            setWindowState(Qt::WindowMaximized);
        fSkin = ReadBoolFromReg(*key, QStringLiteral("Skin"), true);
        fSkinName = ReadStringFromReg(*key, QStringLiteral("SkinName"), QamDefaultSkinName());
        fDrawNonClientArea = ReadBoolFromReg(*key, QStringLiteral("DrawNonClientArea"), true);
        fShowAnimations = ReadBoolFromReg(*key, QStringLiteral("ShowAnimations"), true);
        ui->mnZawszeNaWierzchu->setChecked(ReadBoolFromReg(*key, QStringLiteral("AlwaysOnTop"), false));
        ui->mnPokazPasekMenu->setChecked(ReadBoolFromReg(*key, QStringLiteral("MainMenuVisible"), true));
        fFormMagnet = ReadBoolFromReg(*key, QStringLiteral("FormMagnet"), true);
        ui->mnPokazujNumerTygodnia->setChecked(
            ReadBoolFromReg(*key, QStringLiteral("CalendarShowWeeks"), true));
    } catch (const EQamError &error) {
        qCDebug(lcGlowny) << "settings:" << error.Message();
    }
}

void TfGlowny::PlaceOnScreen() {
    // A window left off-screen at the last close comes back at the bottom right.
    const QRect screen = ScreenRect();
    QRect rect = geometry();
    if (rect.left() < 0 || rect.left() > screen.width())
        rect.moveLeft(screen.width() - rect.width());
    if (rect.top() < 0 || rect.top() > screen.height())
        rect.moveTop(screen.height() - rect.height() - 50);
    setGeometry(rect);
}

void TfGlowny::WriteWindowSettings() {
    const std::unique_ptr<QSettings> key = fSettings.OpenForWrite();
    if (!key)
        return;
    const QRect normal = normalGeometry();
    WriteIntToReg(*key, QStringLiteral("Width"), normal.width());
    WriteIntToReg(*key, QStringLiteral("Height"), normal.height());
    WriteIntToReg(*key, QStringLiteral("Left"), normal.left());
    WriteIntToReg(*key, QStringLiteral("Top"), normal.top());
    WriteIntToReg(*key, QStringLiteral("State"), isMinimized() ? 1 : isMaximized() ? 2 : 0);
    WriteBoolToReg(*key, QStringLiteral("AlwaysOnTop"), ui->mnZawszeNaWierzchu->isChecked());
    WriteBoolToReg(*key, QStringLiteral("MainMenuVisible"), ui->mnPokazPasekMenu->isChecked());
    WriteBoolToReg(*key, QStringLiteral("FormMagnet"), fFormMagnet);
    WriteStringToReg(*key, QStringLiteral("SkinName"), fSkinName);
    WriteStringToReg(*key, QStringLiteral("LastVersion"), QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR));
    WriteBoolToReg(*key, QStringLiteral("Skin"), fSkin);
    key->sync();
}

// Skins ------------------------------------------------------------------------------------------

const TQamSkin *TfGlowny::ActiveSkin() const {
    if (!fSkin)
        return nullptr;
    const TQamSkin *skin = QamFindSkin(fSkinName);
    return skin ? skin : QamFindSkin(QamDefaultSkinName());
}

void TfGlowny::SetSkin(bool enabled, const QString &name) {
    fSkin = enabled;
    fSkinName = name;
    ApplySkin();
    DostosujKolory();
}

void TfGlowny::ApplySkin() {
    QamApplySkin(Application(), ActiveSkin());
}

QColor TfGlowny::SkinSectionColor(const QString &section) const {
    const TQamSkin *skin = ActiveSkin();
    return skin ? QamSkinSectionColor(*skin, section) : QColor();
}

void TfGlowny::DostosujKolory() {
    const QColor text = fSkin ? SkinSectionColor(QStringLiteral("FONTCOLOR"))
                              : Application().palette().color(QPalette::WindowText);
    for (QLabel *label : findChildren<QLabel *>()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, text);
        label->setPalette(palette);
    }
}

void TfGlowny::RegisterCreateWindow(QWidget *frm) {
    // Qt windows are double-buffered already; the windows handle their keys first themselves.
    SetSkinColors(frm);
}

void TfGlowny::RegisterShowWindow(QWidget *frm) {
    const bool onTop = ui->mnZawszeNaWierzchu->isChecked();
    if (frm->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool visible = frm->isVisible();
    frm->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        frm->show();
}

void TfGlowny::SetSkinColors(QWidget *frm) {
    if (fSkin) {
        // Edit boxes write in the colour of the main window's labels (the skin's text colour).
        const QColor text = ui->lEmail->palette().color(QPalette::WindowText);
        for (QLineEdit *edit : frm->findChildren<QLineEdit *>()) {
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Text, text);
            edit->setPalette(palette);
        }
        return;
    }
    const QColor window = Application().style()->standardPalette().color(QPalette::Base);
    const auto plain = [&window](QWidget *widget) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, window);
        widget->setPalette(palette);
    };
    for (QWidget *widget : frm->findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ||
            qobject_cast<QAbstractItemView *>(widget) || qobject_cast<QPlainTextEdit *>(widget) ||
            qobject_cast<QTextEdit *>(widget))
            plain(widget);
}

// Messages and result codes ----------------------------------------------------------------------

QString TfGlowny::DostosujSize(qint64 size) {
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size < 1048576)
        return QString::number(double(size) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    return QString::number(double(size) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

void TfGlowny::MyShowMessage(const QString &Body, const QString &Title) {
    const QString html = NL2BR(Body);
    QCoreApplication::processEvents();
    fPrompt.ShowHtmlMessage(html, Title);
}

void TfGlowny::ShowErrorCode(int Code, const QStringList *Lines) {
    const TErrorCodeReport report = ErrorCodeReport(Code, Lines);
    if (report.AskUpdate) {
        if (fPrompt.Ask(
                QStringLiteral("Aktualizacja programu"),
                QStringLiteral("Dostępna jest nowsza wersja programu Zorvek. Aby móc podłączyć się do "
                               "serwera niezbędna jest aktualizacja. Czy chcesz teraz pobrać "
                               "aktualizacje?")) == TUserPrompt::Yes)
            AutoPobieranie(report.UpdateAddress);
        return;
    }
    MyShowMessage(report.Body, report.Title);
    if (Code == rcNoRight && User.IsLoggedIn()) {
        QCoreApplication::processEvents();
        acOdswiezBazeDanychExecute(nullptr);
    }
    if (Code == rcNoConnection) {
        TrybOffline = true;
        cbOfflineClick(nullptr);
        Logout();
    }
}

void TfGlowny::AutoPobieranie(const QString &address) {
    // Stub until the update download window exists: it will download the address into
    // _PATHDB + "update/" and restart the program.
    qCWarning(lcGlowny) << "update download not available yet:" << address;
}

void TfGlowny::OknoCzekaj(bool show, const QString &text) {
    if (!show) {
        delete fCzekac.data();
        return;
    }
    // A window the user closed by a double click is on its way out: a new one takes its place.
    if (fCzekac && fCzekac->isVisible()) {
        if (!text.isEmpty())
            fCzekac->SetTitle(text);
        return;
    }
    fCzekac = new TfCzekac(this);
    if (!text.isEmpty())
        fCzekac->SetTitle(text);
    fCzekac->show();
}

TfCzekac *TfGlowny::Czekac() const {
    return fCzekac.data();
}

void TfGlowny::OknoCzekajInfo(const QString &text) {
    if (fCzekac && fCzekac->isVisible())
        fCzekac->SetInfo(text);
}

// Commands ---------------------------------------------------------------------------------------

int TfGlowny::SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue) {
    return fCommandClient->SendCommand(frm, Cmd, Params, ResultValue);
}

int TfGlowny::AnaliseXML(QObject *frm, const QString &XMLData, QStringList *Params, QString &ResultValue) {
    return fInterpreter->AnaliseXML(frm, XMLData, Params, ResultValue);
}

TQamDatabase *TfGlowny::SessionDatabase() {
    return QamDB.get();
}

void TfGlowny::RefreshList(TLinkList list) {
    switch (list) {
    case TLinkList::Projekty:
        RefreshIfAttached(ListaProjekt.get());
        break;
    case TLinkList::Kontakty:
        RefreshIfAttached(ListaKontakt.get());
        break;
    case TLinkList::Powiadomienia:
        RefreshIfAttached(ListaPowiadomienia.get());
        break;
    case TLinkList::Notatki:
        RefreshIfAttached(ListaNotatek.get());
        break;
    case TLinkList::Zadania:
        RefreshIfAttached(ListaZadan.get());
        break;
    }
}

void TfGlowny::RefreshIfAttached(TQamListItems *list) {
    if (list && list->fQamDB)
        list->Refresh();
}

bool TfGlowny::ShowContactPresence(const QString &contactId, const QString &code) {
    TQamListItem *item = ListaKontakt ? ListaKontakt->FindItemByID(contactId) : nullptr;
    auto *label = item ? item->FindAs<QLabel>(QStringLiteral("status")) : nullptr;
    if (!label)
        return false;
    ShowPresence(label, code);
    return true;
}

void TfGlowny::OpenUrl(const QUrl &url) {
    if (fOptions.UrlOpener)
        fOptions.UrlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

QObject *TfGlowny::ShowBusyIndicator(QObject *frm) {
    auto *window = qobject_cast<QWidget *>(frm);
    QWidget *panel = window ? window->findChild<QWidget *>(QStringLiteral("panelTop")) : nullptr;
    if (!panel)
        return nullptr;
    // A spinning bar, square, at the panel's right edge, centred in its height.
    auto *indicator = new QProgressBar(panel);
    indicator->setObjectName(QStringLiteral("AniIndicator"));
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    const int side = std::max(1, panel->height() - 10);
    indicator->setGeometry(panel->width() - side - 5, panel->height() / 2 - side / 2, side, side);
    indicator->show();
    QCoreApplication::processEvents();
    return indicator;
}

void TfGlowny::HTTPWorkBegin(QObject *sender, TWorkMode mode, qint64 total) {
    Q_UNUSED(sender);
    Q_UNUSED(mode);
    if (!MProgress)
        return;
    const int maximum = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    for (QProgressBar *bar : {ui->pasek, MProgress}) {
        bar->setMaximum(maximum);
        bar->setValue(0);
    }
    MProgress->setVisible(true);
    QCoreApplication::processEvents();
}

void TfGlowny::HTTPWork(QObject *sender, TWorkMode mode, qint64 count) {
    Q_UNUSED(sender);
    Q_UNUSED(mode);
    if (!MProgress)
        return;
    const int position = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    ui->pasek->setValue(position);
    MProgress->setValue(position);
    QCoreApplication::processEvents();
}

void TfGlowny::HTTPWorkEnd(QObject *sender, TWorkMode mode) {
    Q_UNUSED(sender);
    Q_UNUSED(mode);
    if (!MProgress)
        return;
    ui->pasek->setValue(ui->pasek->maximum());
    MProgress->setValue(MProgress->maximum());
    QCoreApplication::processEvents();
}

// Session ----------------------------------------------------------------------------------------

void TfGlowny::ShowDatabaseError(const EQamError &error) {
    qCWarning(lcGlowny) << "database error:" << error.Message();
    fPrompt.ShowPlainMessage(error.Message());
}

void TfGlowny::btnZalogujClick() {
    // The login page stays disabled while the login runs, whatever its outcome.
    QWidget *const page[] = {ui->eEmail, ui->eHaslo, ui->btnZaloguj, ui->btnPrzypomnijHaslo};
    for (QWidget *control : page)
        control->setEnabled(false);
    const auto enableAgain = qScopeGuard([this, &page] {
        for (QWidget *control : page)
            control->setEnabled(true);
        ActionListUpdate();
    });
    QCoreApplication::processEvents();

    const QString email = ui->eEmail->currentText().trimmed();
    const QString password = ui->eHaslo->text().trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        MyShowMessage(QStringLiteral("Pola <b>e-mail</b> i <b>hasło</b> nie mogą być puste!"),
                      QStringLiteral("Błędne dane!"));
        return;
    }
    try {
        QStringList params{QStringLiteral("email=") + email, QStringLiteral("password=") + password};
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("login"), &params, value);
        if (code == 10)
            LogIn(email, password, params.join(QStringLiteral("\r\n")), value);
        else
            ShowErrorCode(code, &params);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
        // Without a database there is no session to go on with.
        if (!QamDB && User.IsLoggedIn())
            Logout();
    }
    RememberLogin(email, password);
}

void TfGlowny::RememberLogin(const QString &email, const QString &password) {
    const bool remember = ui->cbAutoLogin->isChecked();
    SetToConfigString(QStringLiteral("LastLogin"),
                      remember ? QString::fromLatin1(QamZakodujDane(email.toUtf8())) : QString());
    SetToConfigString(QStringLiteral("LastPass"), remember ? fVault.Protect(password) : QString());
}

void TfGlowny::LogIn(const QString &Email, const QString &Password, const QString &Name, const QString &ID) {
    // 1.
    User.Email = Email;
    User.Password = Password;
    User.ID = ID;
    User.Name = Name;
    User.SuperID = ID;
    User.Users_id.clear();
    setWindowTitle(Caption + QStringLiteral(" - ") + Name);
    // 2. The lists let go of a database still open from an earlier session first.
    for (int page = pgKontakty; page <= pgPowiadomienia; ++page)
        if (TQamListItems *list = PageList(page)) {
            list->Clear();
            list->fQamDB = nullptr;
        }
    QamDB.reset();
    if (!IsDatabaseName(Email)) {
        // The address names a file in the data folder; one that would lead elsewhere is refused.
        Logout();
        MyShowMessage(QStringLiteral("Podano nieprawidłowy e-mail i/lub hasło"),
                      QStringLiteral("Błędne dane!"));
        return;
    }
    QamDB = std::make_unique<TQamDatabase>(QStringLiteral("sqlite"), QString(), QString(), QString(),
                                           SessionDatabaseFile(Email));
    // 3. 6 (notifications) and anything out of range open the contacts.
    int page = GetFromConfigInt(QStringLiteral("PageIndex"), pgKontakty);
    if (page < pgKontakty || page > pgNotatki)
        page = pgKontakty;
    ui->PC->setTabVisible(pgStart, false);
    for (int visible = pgKontakty; visible <= pgNotatki; ++visible)
        ui->PC->setTabVisible(visible, true);
    ui->PC->setTabVisible(pgPowiadomienia, false);
    ui->PC->setCurrentIndex(page);
    ActionListUpdate();
    // 4. Code -900 has logged the session out by now: nothing below has a database to work on.
    QStringList params = SyncParameters(*QamDB);
    QString value;
    int code = SendCommand(nullptr, QStringLiteral("getalldata"), &params, value);
    if (code < 1)
        ShowErrorCode(code);
    if (!QamDB)
        return;
    // 5.
    QamDB->ExecSQL(QStringLiteral("UPDATE zv_projekty SET aktywny=0"));
    // 6. and 7.
    LoadAlLData();
    AktywnyProjektID = QStringLiteral("0");
    // 8.
    SetUpLists();
    // 9.
    params.clear();
    code = SendCommand(nullptr, QStringLiteral("ping"), &params, value);
    if (code < 1)
        ShowErrorCode(code);
    if (!QamDB)
        return;
    // 10.
    OdswiezKalendarz();
    OdswiezPowiadomienia();
    // 11.
    RebuildRadioMenu();
    // 12.
    fPingIdle = 0;
    PingTimer->start();
}

void TfGlowny::LoadAlLData() {
    if (!QamDB)
        return;
    const TSessionData data = LoadSessionData(*QamDB, User.Email, User.ID);
    User.Users_id = data.Users_id;
    User.SuperID = data.SuperID;
    if (data.HasFtp)
        FtpSettings = data.Ftp;
}

void TfGlowny::SetUpLists() {
    TQamDatabase *db = QamDB.get();
    fTabContents->Configure(TTabList::Powiadomienia, ListaPowiadomienia.get(), db);
    fTabContents->Configure(TTabList::Kontakty, ListaKontakt.get(), db);
    ListaKontakt->Refresh();
    mnTylkoSwojeKontaktyClick(nullptr);
    fTabContents->Configure(TTabList::Projekty, ListaProjekt.get(), db);
    sortujProjekty(nullptr);
    ukryjProjekty(nullptr);
    fTabContents->Configure(TTabList::Zadania, ListaZadan.get(), db);
    ListaZadan->Refresh();
    fTabContents->Configure(TTabList::Kalendarz, ListaKalendarz.get(), db);
    ListaKalendarz->Refresh();
    fTabContents->Configure(TTabList::Notatki, ListaNotatek.get(), db);
    ListaNotatek->Refresh();
}

void TfGlowny::mnTylkoSwojeKontaktyClick(QObject *Sender) {
    fTylkoSwojeKontakty = Sender
                              ? !fTylkoSwojeKontakty
                              : GetFromConfigBool(QStringLiteral("ContactsOnlyOwner"), fTylkoSwojeKontakty);
    SetToConfigBool(QStringLiteral("ContactsOnlyOwner"), fTylkoSwojeKontakty);
    // The id is the server's answer to the login; only its number goes into the condition.
    ListaKontakt->fWhere = QStringLiteral("(1=1) ");
    if (fTylkoSwojeKontakty)
        ListaKontakt->fWhere +=
            QStringLiteral(" AND (idu=") + QString::number(User.ID.toLongLong()) + QLatin1Char(')');
    RefreshIfAttached(ListaKontakt.get());
}

void TfGlowny::sortujProjekty(QObject *Sender) {
    if (Sender)
        SetToConfigString(QStringLiteral("SortProjectList"), Sender->property("orderBy").toString());
    const QString order =
        GetFromConfigString(QStringLiteral("SortProjectList"), QStringLiteral("pstatus DESC"));
    ListaProjekt->fOrderBy = QStringLiteral("ppriorytet DESC, ") + order;
    RefreshIfAttached(ListaProjekt.get());
}

void TfGlowny::ukryjProjekty(QObject *Sender) {
    static const char *const names[] = {"HiddenProject1", "HiddenProject2", "HiddenProject3"};
    static const char *const conditions[] = {" AND (pstatus<>4)", " AND (pstatus<>5)", " AND (pstatus<>0)"};
    const int toggled = Sender ? Sender->property("hideIndex").toInt() : -1;
    QString where = QStringLiteral("(1=1) ");
    for (int i = 0; i < 3; ++i) {
        const QString name = QLatin1String(names[i]);
        if (!Sender)
            fHiddenProject[i] = GetFromConfigBool(name, fHiddenProject[i]);
        else if (i == toggled)
            fHiddenProject[i] = !fHiddenProject[i];
        SetToConfigBool(name, fHiddenProject[i]);
        if (fHiddenProject[i])
            where += QLatin1String(conditions[i]);
    }
    ListaProjekt->fWhere = where;
    RefreshIfAttached(ListaProjekt.get());
}

void TfGlowny::RebuildRadioMenu() {
    ui->mnStacjeRadiowe->clear();
    int added = 0;
    const std::unique_ptr<TQamTable> stations =
        QamDB->GetTable(QStringLiteral("SELECT id, nazwa FROM zv_radio ORDER BY nazwa"));
    for (; !stations->GetEOF(); stations->Next()) {
        const QString id = stations->GetFieldByName(QStringLiteral("id"));
        QAction *station = ui->mnStacjeRadiowe->addAction(stations->GetFieldByName(QStringLiteral("nazwa")));
        station->setData(id);
        connect(station, &QAction::triggered, this, [this, id] { RadioStationClick(id); });
        ++added;
    }
    // The player is built into the program: the menu needs only a station.
    ui->mnRadio->menuAction()->setVisible(added > 0);
}

void TfGlowny::Logout() {
    // 1.
    if (User.IsLoggedIn()) {
        SetToConfigInt(QStringLiteral("PageIndex"), ui->PC->currentIndex());
        QStringList params;
        QString value;
        try {
            SendCommand(nullptr, QStringLiteral("logout"), &params, value);
        } catch (const EQamError &error) {
            qCWarning(lcGlowny) << "logout answer not applied:" << error.Message();
        }
    }
    // 2.
    User.Email.clear();
    User.Password.clear();
    User.Name.clear();
    User.ID = QStringLiteral("0");
    PingTimer->stop();
    // 3.
    CloseAlLWindows();
    // 4. Only the login page.
    ui->PC->setTabVisible(pgStart, true);
    ui->PC->setCurrentIndex(pgStart);
    for (int page = pgKontakty; page <= pgPowiadomienia; ++page)
        ui->PC->setTabVisible(page, false);
    ui->eHaslo->clear();
    AktywnyProjektID = QStringLiteral("0");
    // 5.
    for (int page = pgKontakty; page <= pgPowiadomienia; ++page)
        if (TQamListItems *list = PageList(page)) {
            list->Clear();
            list->fQamDB = nullptr;
        }
    QamDB.reset();
    ActionListUpdate();
}

void TfGlowny::CloseAlLWindows() {
    // Every record window has a child named "panelTop". One that refuses is asked again, but only
    // after the others have been asked as often, so that it cannot keep them open.
    QHash<QWidget *, int> asked;
    for (int attempt = 0; attempt < 50; ++attempt) {
        QWidget *found = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != this && window->isVisible() &&
                window->findChild<QWidget *>(QStringLiteral("panelTop")) &&
                (!found || asked.value(window) < asked.value(found)))
                found = window;
        if (!found)
            return;
        ++asked[found];
        found->close();
        QCoreApplication::processEvents();
    }
}

void TfGlowny::cbOfflineClick(QObject *Sender) {
    if (Sender)
        TrybOffline = !TrybOffline;
    ui->cbOffline->setChecked(TrybOffline);
    ActionListUpdate();
}

void TfGlowny::OdswiezListeBazDanych() {
    ui->eEmail->clear();
    const QStringList files = QDir(_PATHDB).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        if (!file.startsWith(u'.'))
            ui->eEmail->addItem(file.chopped(3));
}

void TfGlowny::ActionListUpdate() {
    const bool hasEmail = !User.Email.isEmpty();
    ui->acWyloguj->setEnabled(hasEmail);
    ui->acEdytujKonto->setEnabled(hasEmail);
    ui->acOdswiezBazeDanych->setEnabled(QamDB != nullptr);
    ui->acNoweKonto->setEnabled(!TrybOffline);
    ui->btnNoweKonto->setEnabled(!TrybOffline);
    // The login page's button is disabled while a login runs.
    if (ui->btnZaloguj->isEnabled())
        ui->btnPrzypomnijHaslo->setEnabled(!TrybOffline);
}

void TfGlowny::btnPrzypomnijHasloClick() {
    OpenUrl(QUrl(ConfigString(QStringLiteral("PasswordReminderPage"))));
}

void TfGlowny::acWylogujExecute() {
    Logout();
    User.Password.clear();
    SetToConfigString(QStringLiteral("LastLogin"), QString());
    SetToConfigString(QStringLiteral("LastPass"), QString());
    ui->cbAutoLogin->setChecked(false);
}

void TfGlowny::acOdswiezBazeDanychExecute(QObject *Sender) {
    try {
        QStringList params;
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("getalldata"), &params, value);
        if (code <= 0) {
            ShowErrorCode(code);
            return;
        }
        for (TQamListItems *list : {ListaNotatek.get(), ListaKontakt.get(), ListaPowiadomienia.get(),
                                    ListaProjekt.get(), ListaZadan.get(), ListaKalendarz.get()})
            RefreshIfAttached(list);
        if (Sender)
            MyShowMessage(QStringLiteral("Baza danych została odświeżona!"),
                          QStringLiteral("Odświeżona baza danych"));
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::acWyslijPingExecute() {
    try {
        QStringList params;
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("ping"), &params, value);
        if (code <= 0)
            ShowErrorCode(code, &params);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::PingTimerTimer() {
    if (!User.IsLoggedIn()) {
        PingTimer->stop();
        return;
    }
    if (++fPingIdle < 60)
        return;
    // Off while the ping is under way, so that its own ticks do not send another.
    PingTimer->stop();
    const auto again = qScopeGuard([this] {
        fPingIdle = 0;
        if (User.IsLoggedIn())
            PingTimer->start();
    });
    try {
        QStringList params;
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("ping"), &params, value);
        if (code <= 0)
            ShowErrorCode(code);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::SystemTimerTimer() {
    const int tick = ++fSystemTicks;
    if (tick == 2 && FirstRun) {
        SystemTimer->stop();
        PokazPowitanie();
        SystemTimer->start();
    }
    if (tick == 1) {
        if (!ui->eEmail->currentText().isEmpty() && !ui->eHaslo->text().isEmpty() &&
            ui->cbAutoLogin->isChecked()) {
            btnZalogujClick();
            ui->Kalendarz->update();
        } else {
            // Without credentials: the server can still announce a required update.
            acWyslijPingExecute();
        }
    }
    if (NextEvent > MinDate && QDateTime::currentDateTime() >= NextEvent) {
        SystemTimer->stop();
        ShowDueReminders();
        OdswiezKalendarz();
        SystemTimer->start();
    }
}

void TfGlowny::ShowDueReminders() {
    if (!QamDB)
        return;
    struct TReminder {
        QString Id, Nazwa, Opis;
    };
    QList<TReminder> due;
    try {
        // Read first: a command below may log the session out and close the database.
        const std::unique_ptr<TQamTable> table =
            QamDB->GetTable(DueRemindersQuery(QDateTime::currentDateTime()));
        for (; !table->GetEOF(); table->Next())
            due.append({table->GetFieldByName(QStringLiteral("id")),
                        table->GetFieldByName(QStringLiteral("pnazwa")),
                        table->GetFieldByName(QStringLiteral("popis"))});
        for (const TReminder &reminder : std::as_const(due)) {
            QStringList params{QStringLiteral("rowid=") + reminder.Id};
            QString value;
            SendCommand(nullptr, QStringLiteral("clearevent"), &params, value);
            if (!QamDB) // the answer ended the session
                break;
            MyShowMessage(reminder.Opis.isEmpty() ? reminder.Nazwa : reminder.Opis,
                          QStringLiteral("Przypomnienie: ") + reminder.Nazwa);
        }
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::eEmailKeyPress() {
    fEmailTyped = true;
}

void TfGlowny::eEmailExit() {
    fEmailTyped = false;
}

void TfGlowny::eEmailSelect() {
    if (!fEmailTyped && ui->eHaslo->isEnabled() && ui->eHaslo->isVisible())
        ui->eHaslo->setFocus();
}

// Hooks of other units ---------------------------------------------------------------------------

void TfGlowny::OdswiezKalendarz() {
    // The calendar tab redraws the month and computes NextEvent; until then the day's list.
    RefreshIfAttached(ListaKalendarz.get());
}

void TfGlowny::OdswiezPowiadomienia() {
    // The notifications unit shows its tab when there are notifications.
}

void TfGlowny::AnalizaLokalnychWiadomosci() {
    // The message exchange turns arrived messages into notifications.
}

void TfGlowny::PokazKomunikat(const QStringList &params) {
    // The web-page window of the server's directive.
    qCInfo(lcGlowny) << "web-page window not available yet:" << params;
}

void TfGlowny::PracujClick(qint64 projectId) {
    qCInfo(lcGlowny) << "work mode not available yet:" << projectId;
}

void TfGlowny::WyslijWiadomosc2(const QString &id) {
    qCInfo(lcGlowny) << "conversation window not available yet:" << id;
}

void TfGlowny::DodajEdytujProjekt(const QString &id) {
    qCInfo(lcGlowny) << "project editor not available yet:" << id;
}

void TfGlowny::DodajEdytujZadanie(const QString &id) {
    qCInfo(lcGlowny) << "task editor not available yet:" << id;
}

void TfGlowny::DodajEdytujKalendarz2(const QString &id) {
    qCInfo(lcGlowny) << "reminder editor not available yet:" << id;
}

void TfGlowny::DodajEdytujNotatke(const QString &id) {
    qCInfo(lcGlowny) << "note editor not available yet:" << id;
}

void TfGlowny::PowiadomienieClick(const QString &id) {
    qCInfo(lcGlowny) << "notification window not available yet:" << id;
}

void TfGlowny::PokazPowitanie() {
    // The welcome window, shown modally once for a new version.
}

void TfGlowny::RadioStationClick(const QString &id) {
    qCInfo(lcGlowny) << "radio not available yet:" << id;
}

// Menus, tray and closing ------------------------------------------------------------------------

void TfGlowny::OpcjeClick(QObject *Sender) {
    Q_UNUSED(Sender); // the check items have toggled themselves already
    const bool onTop = ui->mnZawszeNaWierzchu->isChecked();
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            show();
    }
    menuBar()->setVisible(ui->mnPokazPasekMenu->isChecked());
    // Extended borders have no counterpart in this toolkit; the switch is kept for the skins.
    fExtBorders = !onTop && ConfigBool(QStringLiteral("ExtBorders"), false);
}

void TfGlowny::HideToTray() {
    hide();
}

void TfGlowny::acZamknijProgramExecute() {
    fRealClose = true;
    close();
}

void TfGlowny::acPrzywrocProgramExecute() {
    if (fShownOnce)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfGlowny::showEvent(QShowEvent *event) {
    fShownOnce = true;
    QMainWindow::showEvent(event);
}

void TfGlowny::closeEvent(QCloseEvent *event) {
    if (!fRealClose && isVisible() && ConfigBool(QStringLiteral("MinimizeOnClose"), true)) {
        event->ignore();
        HideToTray();
        return;
    }
    CloseRun = true;
    Logout();
    event->accept();
    emit ProgramClosed();
}

// Keyboard and wheel -----------------------------------------------------------------------------

bool TfGlowny::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->eEmail || watched == ui->eEmail->lineEdit()) {
        if (event->type() == QEvent::KeyPress)
            eEmailKeyPress();
        else if (event->type() == QEvent::FocusOut)
            eEmailExit();
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel)
        return QMainWindow::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (event->type() == QEvent::Wheel)
        return FormMouseWheel(static_cast<QWheelEvent *>(event));
    // Only the first receiver: a key that its control ignores travels on to the parents.
    QWidget *focus = QApplication::focusWidget();
    if (widget != (focus && focus->window() == this ? focus : this))
        return false;
    return FormKeyDown(static_cast<QKeyEvent *>(event));
}

bool TfGlowny::FormKeyDown(QKeyEvent *event) {
    const int key = event->key();
    const int page = ui->PC->currentIndex();
    TQamListItems *list = PageList(page);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && QApplication::focusWidget() == ui->eHaslo) {
        ui->btnZaloguj->click();
        return true;
    }
    if (key == Qt::Key_Insert) {
        if (QAction *add = PageAddAction(page))
            add->trigger();
        return false;
    }
    if (key == Qt::Key_Escape) {
        if (!list || !list->CloseQuickSearch())
            HideToTray();
        return true;
    }
    // Ctrl+Shift+M is the shortcut of "Pokaż pasek menu", which works with the menu bar hidden.
    const bool letterOrDigit =
        (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (letterOrDigit && event->modifiers() == Qt::NoModifier && list && !list->IsQuickSearchVisible()) {
        list->OpenQuickSearch(QChar(key));
        return true;
    }
    // Hook: the key handling common to all windows (editor framework) takes the key from here.
    return false;
}

bool TfGlowny::FormMouseWheel(QWheelEvent *event) {
    TQamListItems *list = PageList(ui->PC->currentIndex());
    const int delta = event->angleDelta().y();
    if (!list || delta == 0)
        return false;
    const int steps = std::max(1, std::abs(delta) / 120);
    bool scrolled = false;
    for (int step = 0; step < steps; ++step)
        scrolled = list->WheelStep(event->globalPosition().toPoint(), delta < 0) || scrolled;
    return scrolled;
}
