// The reminder editor (TfKalendarz): a named reminder with its date and time, a description and
// whether it is shown; rows of zv_kalendarz, shown in the calendar tab.
#pragma once

#include "ui/editors/QamEditor.h"

#include <memory>

class QDate;

namespace Ui {
class TfKalendarz;
}

class TfKalendarz : public TQamEditor {
    Q_OBJECT

public:
    explicit TfKalendarz(TEditorHost &host, QWidget *parent = nullptr);
    ~TfKalendarz() override;

    // A day chosen in the calendar, at the current time of day.
    void SetDay(const QDate &day);
    Ui::TfKalendarz *Form() const { return ui.get(); }

protected:
    QString RecordName() const override;
    QString EditCaption() const override { return QStringLiteral("Edycja przypomnienia"); }
    QStringList SaveParams() override;
    QWidget *FocusControl() const override;

private:
    std::unique_ptr<Ui::TfKalendarz> ui;
};
