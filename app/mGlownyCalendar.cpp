// The main window's calendar tab and project work mode: the month with its marked days, the chosen
// day's reminders under the organisation calendar's name of the day, the next alarm that the system
// timer waits for; "Pracuj", the tasks tab's title panel, "Otwórz" and "Zakończ pracę". The marks
// come from TCalendarMarks; the work time itself rides on every command (the command client).
#include "app/mGlowny.h"

#include "db/QamDatabases.h"
#include "ui/lists/CalendarMarks.h"
#include "ui/lists/QamListItems.h"
#include "ui/lists/TabContents.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"

#include "ui_mGlowny.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTextCharFormat>

namespace {

Q_LOGGING_CATEGORY(lcCalendar, "zorvek.calendar", QtWarningMsg)

const QString NoProjectText = QStringLiteral("Wybierz projekt, na którym chcesz pracować!");

QTextCharFormat CellFormat(const TDayLook &look) {
    QTextCharFormat format;
    format.setFontWeight(look.Bold ? QFont::Bold : QFont::Normal);
    if (look.Foreground)
        format.setForeground(*look.Foreground);
    if (look.Background)
        format.setBackground(*look.Background);
    return format;
}

} // namespace

void TfGlowny::ConnectCalendarAndWorkMode() {
    fKalendarzDni = std::make_unique<TCalendarMarks>();
    // Every day is bold, the marks only add colours; the toolkit's red weekends would read as
    // marked days, so the weekdays all look alike.
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        ui->Kalendarz->setWeekdayTextFormat(Qt::DayOfWeek(day), bold);
    ui->kalendarzTitle->setTextFormat(Qt::RichText);
    // A long project name ends with an ellipsis in the title panel instead of pushing its buttons
    // out of the window.
    auto *projekt = new TQamElidedLabel(ui->fLabelProjekt->text(), ui->panelProjektTytul);
    projekt->setObjectName(ui->fLabelProjekt->objectName());
    projekt->setStyleSheet(ui->fLabelProjekt->styleSheet());
    projekt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    delete ui->panelProjektTytul->layout()->replaceWidget(ui->fLabelProjekt, projekt);
    delete ui->fLabelProjekt;
    ui->fLabelProjekt = projekt;
    // A day chosen by the mouse or the keys.
    connect(ui->Kalendarz, &QCalendarWidget::selectionChanged, this, &TfGlowny::KalendarzClick);
    connect(ui->Kalendarz, &QCalendarWidget::currentPageChanged, this, &TfGlowny::KalendarzPaintPage);
    connect(ui->btnOtworzProjekt, &QPushButton::clicked, this, &TfGlowny::sButton1Click);
    connect(ui->btnZakonczPrace, &QPushButton::clicked, this, &TfGlowny::sButton3Click);
}

// Calendar tab -----------------------------------------------------------------------------------

const TCalendarMarks &TfGlowny::KalendarzDni() const {
    return *fKalendarzDni;
}

void TfGlowny::OdswiezKalendarz() {
    // 1. to 4. Without a session there are no marks and no reminder is pending.
    if (QamDB)
        fKalendarzDni->Refresh(*QamDB);
    else
        fKalendarzDni->Clear();
    const QDateTime &alarm = fKalendarzDni->NextAlarm();
    NextEvent = alarm.isValid() ? alarm : MinDate;
    qCDebug(lcCalendar) << "marked days:" << fKalendarzDni->MarkedDays() << "next alarm:" << NextEvent;
    // 5. The next session starts at today, without a day title.
    KalendarzPaintPage();
    if (!QamDB) {
        ui->kalendarzTitle->clear();
        ui->kalendarzTitle->hide();
        ui->Kalendarz->setSelectedDate(QDate::currentDate());
        ui->Kalendarz->showToday();
    }
    RefreshIfAttached(ListaKalendarz.get());
}

void TfGlowny::KalendarzPaintPage() {
    QCalendarWidget *calendar = ui->Kalendarz;
    calendar->setDateTextFormat(QDate(), QTextCharFormat()); // forgets the marks of the last page
    if (fKalendarzDni->MarkedDays() == 0)
        return;
    const QColor selection = SkinSectionColor(QStringLiteral("SELECTION"));
    const std::optional<QColor> background =
        selection.isValid() ? std::optional<QColor>(selection) : std::nullopt;
    // The page shows six weeks from the week of the 1st: the days of the neighbour months too.
    const QDate first(calendar->yearShown(), calendar->monthShown(), 1);
    for (QDate day = first.addDays(-7), last = first.addDays(7 * 7); day <= last; day = day.addDays(1))
        if (fKalendarzDni->Kinds(day))
            calendar->setDateTextFormat(day, CellFormat(fKalendarzDni->Look(day, background)));
}

void TfGlowny::KalendarzClick() {
    const QDate day = ui->Kalendarz->selectedDate();
    try {
        // 1.
        const std::optional<QString> title = QamDB ? TCalendarMarks::DayTitle(*QamDB, day) : std::nullopt;
        ui->kalendarzTitle->setText(title.value_or(QString()));
        ui->kalendarzTitle->setVisible(title.has_value());
        // 2.
        if (ListaKalendarz->fQamDB) {
            ListaKalendarz->fQuery = TTabContents::KalendarzQuery(User.ID, day);
            ListaKalendarz->Refresh();
        }
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

// Work mode --------------------------------------------------------------------------------------

qint32 TfGlowny::UnixNow() const {
    return fOptions.Commands.Clock ? fOptions.Commands.Clock() : DateTimeToUnix(QDateTime::currentDateTime());
}

void TfGlowny::PracujClick(qint64 projectId) {
    if (!QamDB)
        return;
    try {
        // 1. A status that cannot be read counts as 0.
        bool number = false;
        int status = QamDB
                         ->GetValue(QStringLiteral("SELECT pstatus FROM zv_projekty WHERE id=") +
                                        QString::number(projectId),
                                    QStringLiteral("0"))
                         .trimmed()
                         .toInt(&number);
        if (!number)
            status = 0;
        // 2. Completed and cancelled projects take no more work.
        if (status > 3) {
            MyShowMessage(QStringLiteral("Nie można pracować na projektach zakończonych lub anulowanych."),
                          QStringLiteral("Operacja niedozwolona"));
            return;
        }
        // 3.
        UstawAktywnyProjekt(projectId);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
}

void TfGlowny::UstawAktywnyProjekt(qint64 lid) {
    // 1. The new id is stored only afterwards, so this request still reports the work time of the
    // previous project. The client switches whatever the answer.
    try {
        QStringList params{QStringLiteral("projectid=") + QString::number(lid)};
        QString value;
        const int code = SendCommand(nullptr, QStringLiteral("setactiveproject"), &params, value);
        if (code != 10)
            ShowErrorCode(code, &params);
    } catch (const EQamError &error) {
        ShowDatabaseError(error);
    }
    // A session that the command ended (connection lost, a logout directive) works on nothing.
    if (!User.IsLoggedIn())
        return;
    // 2.
    AktywnyProjektID = QString::number(lid);
    AktywnyProjektCzas = UnixNow();
    // 3.
    if (ListaProjekt->fQamDB) {
        ListaProjekt->ApplyToEntries([this](TQamListItem *item) { UstawPrzyciskPracuj(item); });
        if (const TQamListItem *active = ListaProjekt->FindItemByID(AktywnyProjektID)) {
            if (const auto *nazwa = active->FindAs<QLabel>(QStringLiteral("nazwa"))) {
                ui->fLabelProjekt->setText(nazwa->text());
                ui->fLabelProjekt->setToolTip(nazwa->text());
            }
            if (const auto *data = active->FindAs<QLabel>(QStringLiteral("data")))
                ui->fLabelProjektTermin->setText(data->text());
        }
        ListaZadan->fQuery = TTabContents::ZadaniaQuery(AktywnyProjektID);
        RefreshIfAttached(ListaZadan.get());
        ui->panelProjektTytul->setVisible(AktywnyProjektID != QLatin1String("0"));
    } else {
        ListaZadan->Clear();
        ui->panelProjektTytul->hide();
    }
    // 4.
    if (AktywnyProjektID != QLatin1String("0")) {
        ui->PC->setCurrentIndex(pgZadania);
        ListaZadan->NotFoundLabel()->setText(QStringLiteral("Wybrany projekt nie zawiera żadnych zadań!"));
    } else {
        if (ui->PC->currentIndex() == pgZadania)
            ui->PC->setCurrentIndex(pgProjekty);
        ListaZadan->NotFoundLabel()->setText(NoProjectText);
    }
}

void TfGlowny::UstawPrzyciskPracuj(TQamListItem *item) const {
    if (auto *pracuj = item->FindAs<QPushButton>(QStringLiteral("pracuj")))
        pracuj->setEnabled(item->fID != AktywnyProjektID);
}

void TfGlowny::sButton1Click() {
    DodajEdytujProjekt(AktywnyProjektID);
}

void TfGlowny::sButton3Click() {
    UstawAktywnyProjekt(0);
}

void TfGlowny::ResetWorkMode() {
    AktywnyProjektID = QStringLiteral("0");
    ui->panelProjektTytul->hide();
    ui->fLabelProjekt->setText(QStringLiteral("Projekt"));
    ui->fLabelProjekt->setToolTip(QString());
    ui->fLabelProjektTermin->setText(QStringLiteral("---"));
    ListaZadan->NotFoundLabel()->setText(NoProjectText);
}
