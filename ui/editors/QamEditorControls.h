// The two control kinds of the editors that Qt lacks: a combo box whose items carry a hidden first
// column (an id) beside the text shown, and a date or date-and-time picker with its tick box.
// Both are promoted widgets of the editors' .ui forms.
#pragma once

#include <QComboBox>
#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

// A combo box over a two-column model: column 0 (hidden) holds the value the record stores, column 1
// the text the user sees.
class TQamColumnComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TQamColumnComboBox(QWidget *parent = nullptr);

    void AddItem(const QString &id, const QString &text);
    // The hidden column of the selected item; empty when nothing is selected.
    QString SelectedId() const;
    // Selects the first item whose hidden column equals id exactly; false (selection unchanged)
    // when none does.
    bool SelectId(const QString &id);
    QString ItemId(int index) const;
};

// A date (or date and time) picker with a tick box: unticked means "no date". The tick box may be
// hidden; the picker is then ticked unless a value cleared it.
class TQamDatePicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool dateAndTime READ DateAndTime WRITE SetDateAndTime)
    Q_PROPERTY(bool checkBoxVisible READ CheckBoxVisible WRITE SetCheckBoxVisible)

public:
    explicit TQamDatePicker(QWidget *parent = nullptr);

    bool DateAndTime() const { return fDateAndTime; }
    void SetDateAndTime(bool value);
    bool CheckBoxVisible() const;
    void SetCheckBoxVisible(bool value);
    bool Checked() const;
    void SetChecked(bool value);
    QDateTime DateTime() const;
    void SetDateTime(const QDateTime &value);
    QDateTimeEdit *Editor() const { return fEdit; }

private:
    void UpdateEnabled();

    QCheckBox *fCheck;
    QDateTimeEdit *fEdit;
    bool fDateAndTime = false;
};
