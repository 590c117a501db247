// The main window's frame: creation and destruction in their order, the settings it keeps, the
// actions and their states, the menus, the tray, closing, keyboard and wheel, and the services of
// the other windows, and the host of the tab lists. The session itself is in mGlownySession.cpp.
#include "app/mGlowny.h"

#include "app/QamSkins.h"
#include "app/ResultCodes.h"
#include "app/mCzekac.h"
#include "db/QamDatabases.h"
#include "server/AnaliseXML.h"
#include "server/mSymulatorSerwera.h"
#include "ui/lists/CalendarMarks.h"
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
#include <QKeyEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>

TfGlowny *fGlowny = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcGlowny, "zorvek.glowny", QtWarningMsg)

QApplication &Application() {
    return *static_cast<QApplication *>(QCoreApplication::instance());
}

// A label on an entry of one of the lists (of whatever window the list sits on).
bool InListEntry(const QWidget *widget) {
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (qobject_cast<const TQamItemPanel *>(parent))
            return true;
    return false;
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
    QMenu *ListPopupMenu(TTabList list) const override { return fWindow.ListPopupMenu(list); }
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
    fDesignMinimumWidth = minimumWidth();
    // Logged out from the start: the tabs of the form do not widen the window.
    ShowOnlyPages({pgStart}, pgStart);
    setWindowIcon(QamProgramIcon());
    ui->eHaslo->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    ui->mnRadio->menuAction()->setVisible(false);
    // The program writes with its own formats; the calendar speaks the program's language, Polish,
    // whatever the desktop's locale (month and day names, weeks from Monday).
    ui->Kalendarz->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    // Whatever makes a hidden page current (Qt's own keys, a unit's call) is turned back.
    connect(ui->PC, &QTabWidget::currentChanged, this, [this](int index) {
        if (index < 0 || ui->PC->isTabVisible(index))
            return;
        for (int page = 0; page < ui->PC->count(); ++page)
            if (ui->PC->isTabVisible(page)) {
                ui->PC->setCurrentIndex(page);
                return;
            }
    });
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
    setWindowTitle(ProgramCaption());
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

QString TfGlowny::ProgramCaption() {
    return QStringLiteral("Zorvek 2013 v") + QStringLiteral(ZORVEK_VERSION_MAJOR_MINOR);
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
    ConnectCalendarAndWorkMode();

    // Hooks of the other windows: acNoweKonto, acEdytujKonto, acUstawieniaProgramu, acOProgramie,
    // the add/edit/delete actions of the lists, the radio menu and the project header's buttons
    // are connected by the units that own those windows.
    ConnectEditorActions();
    ConnectMessagingActions();
    ConnectAccountActions();
    ConnectExtrasActions();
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
    CreateListMenus();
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
    if (TrayAvailable())
        fTray->show();
}

bool TfGlowny::TrayAvailable() const {
    return fOptions.TrayAvailable ? fOptions.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfGlowny::SetPageVisible(int page, bool visible) {
    ShowTab(page, visible);
    FitTabs();
}

void TfGlowny::ShowTab(int page, bool visible) {
    // Qt's Ctrl+Tab skips only disabled tabs; a disabled tab also disables its page's controls.
    ui->PC->setTabVisible(page, visible);
    ui->PC->setTabEnabled(page, visible);
}

void TfGlowny::ShowOnlyPages(const QList<int> &pages, int current) {
    // The new pages first: hiding the current page would make Qt choose another one itself.
    for (int page : pages)
        ShowTab(page, true);
    ui->PC->setCurrentIndex(current);
    for (int page = 0; page < ui->PC->count(); ++page)
        if (!pages.contains(page))
            ShowTab(page, false);
    FitTabs();
}

void TfGlowny::FitTabs() {
    // The tab bar's minimum holds its visible tabs whole (no scroll buttons, no eliding); a few
    // pixels more for where the style places the bar in the page control.
    constexpr int BarMargin = 4;
    const int needed = std::max(fDesignMinimumWidth, ui->PC->tabBar()->minimumSizeHint().width() + BarMargin);
    // Growing, the window keeps to the screen: at the bottom right it grows to the left.
    const int right = frameGeometry().right() + needed - width();
    const QRect screen = ScreenRect();
    if (needed > width() && right > screen.right())
        move(std::max(screen.left(), x() - (right - screen.right())), y());
    setMinimumWidth(needed);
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
    FitTabs();
}

QColor TfGlowny::SkinSectionColor(const QString &section) const {
    const TQamSkin *skin = ActiveSkin();
    return skin ? QamSkinSectionColor(*skin, section) : QColor();
}

void TfGlowny::DostosujKolory() {
    const QColor text = fSkin ? SkinSectionColor(QStringLiteral("FONTCOLOR"))
                              : Application().palette().color(QPalette::WindowText);
    for (QLabel *label : findChildren<QLabel *>()) {
        // The labels of list entries keep their own colours (presence, an overdue deadline).
        if (InListEntry(label))
            continue;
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
    // The refresh that follows a refused right is not repeated when the refresh is refused too.
    if (Code == rcNoRight && User.IsLoggedIn() && !fRefreshingForRight) {
        fRefreshingForRight = true;
        const auto refreshed = qScopeGuard([this] { fRefreshingForRight = false; });
        QCoreApplication::processEvents();
        acOdswiezBazeDanychExecute(nullptr);
    }
    if (Code == rcNoConnection) {
        TrybOffline = true;
        cbOfflineClick(nullptr);
        Logout();
    }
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
    // Without a tray a hidden window could not be brought back: it is minimised instead.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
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
