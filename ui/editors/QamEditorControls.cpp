/*
 * Gives the record forms two inputs built from stock Qt parts. The combo box keeps id and text in
 * one model row, so selecting by id and reading the id back use the item the user sees. The picker
 * joins a tick box and a date editor, and signals between them keep the editor usable while the
 * box is ticked or hidden.
 */
#include "ui/editors/QamEditorControls.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QStandardItemModel>

TQamColumnComboBox::TQamColumnComboBox(QWidget *parent) : QComboBox(parent) {
    auto *model = new QStandardItemModel(0, 2, this);
    setModel(model);
    setModelColumn(1);
}

void TQamColumnComboBox::AddItem(const QString &id, const QString &text) {
    // The cast relies on the model the constructor installed; another kind of model must not be
    // set.
    auto *model = static_cast<QStandardItemModel *>(this->model());
    model->appendRow({new QStandardItem(id), new QStandardItem(text)});
}

QString TQamColumnComboBox::ItemId(int index) const {
    return model()->index(index, 0).data().toString();
}

QString TQamColumnComboBox::SelectedId() const {
    return currentIndex() < 0 ? QString() : ItemId(currentIndex());
}

bool TQamColumnComboBox::SelectId(const QString &id) {
    // Ids are compared exactly and in item order, so of two equal ids the first item is taken.
    for (int i = 0; i < count(); ++i)
        if (ItemId(i) == id) {
            setCurrentIndex(i);
            return true;
        }
    return false;
}

TQamDatePicker::TQamDatePicker(QWidget *parent)
    : QWidget(parent), fCheck(new QCheckBox(this)), fEdit(new QDateTimeEdit(this)) {
    // The inner controls are parts of the picker, not controls of the window.
    fCheck->setObjectName(QStringLiteral("qt_picker_check"));
    fEdit->setObjectName(QStringLiteral("qt_picker_edit"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(fCheck);
    layout->addWidget(fEdit, 1);
    setFocusProxy(fEdit);
    fEdit->setCalendarPopup(true);
    // Date and tick are set before the signals are connected, so neither handler runs during
    // construction.
    fEdit->setDateTime(QDateTime::currentDateTime());
    SetDateAndTime(false);
    fCheck->setChecked(true);
    connect(fCheck, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // Without a visible tick box, picking a date is what ticks the picker again.
    connect(fEdit, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!CheckBoxVisible())
            fCheck->setChecked(true);
    });
}

void TQamDatePicker::UpdateEnabled() {
    // With the tick box hidden the editor stays enabled even when unticked, because picking a date
    // is then the way to tick it.
    fEdit->setEnabled(fCheck->isChecked() || !CheckBoxVisible());
}

void TQamDatePicker::SetDateAndTime(bool value) {
    fDateAndTime = value;
    fEdit->setDisplayFormat(value ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd"));
}

bool TQamDatePicker::CheckBoxVisible() const {
    // isHidden() tells an explicit hide; isVisible() would also be false while the window is not
    // shown yet.
    return !fCheck->isHidden();
}

void TQamDatePicker::SetCheckBoxVisible(bool value) {
    fCheck->setVisible(value);
    UpdateEnabled();
}

bool TQamDatePicker::Checked() const {
    return fCheck->isChecked();
}

void TQamDatePicker::SetChecked(bool value) {
    fCheck->setChecked(value);
}

QDateTime TQamDatePicker::DateTime() const {
    return fEdit->dateTime();
}

void TQamDatePicker::SetDateTime(const QDateTime &value) {
    fEdit->setDateTime(value);
}
