/*
 * Carries values between a window's controls and text, pairing them by object name. An index of
 * the named input controls is built on first use and kept as a child of the window; filling,
 * reading and lookup go through it. Loading parses a row document, decodes its values and sets the
 * matching controls, while saving walks the index and turns controls into text. A kind of control
 * added to the get function belongs in the set function and in IsValueControl too. Edit box checks
 * and the copy of a row into the session database use the same window and row conventions.
 */
#include "ui/editors/QamEditorFields.h"

#include "db/QamDatabases.h"
#include "ui/editors/EditorHost.h"
#include "ui/editors/QamEditorControls.h"
#include "util/QamError.h"
#include "util/QamInlineUtils.h"
#include "xml/QamXMLProvider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>

namespace {

Q_LOGGING_CATEGORY(lcFields, "zorvek.editors.fields", QtWarningMsg)

const QString NoDate = QStringLiteral("1970-01-01");
// Both epoch texts stand for "no date" in either direction: an unticked picker sends one, and
// SetDatePicker unticks on either.
const QString NoDateTime = QStringLiteral("1970-01-01 00:00:00");
const QString LineBreak = QStringLiteral("#13#10");

// A text as it travels: trimmed, each line break as "#13#10".
QString Outgoing(const QString &text) {
    QString value = text.trimmed();
    // Windows breaks are reduced first so that each gives one marker: "a\r\nb" becomes "a\nb",
    // then "a#13#10b". Otherwise the "\r" would stay in front of the marker.
    value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    value.replace(QLatin1Char('\n'), LineBreak);
    return value;
}

bool IsMemo(const QWidget *control) {
    return qobject_cast<const QPlainTextEdit *>(control) || qobject_cast<const QTextEdit *>(control);
}

// Tells Collect where to stop: a control accepted here is one leaf, anything else is searched for
// controls inside it. The column combo box passes as a QComboBox.
bool IsValueControl(const QWidget *control) {
    return qobject_cast<const QComboBox *>(control) || qobject_cast<const QProgressBar *>(control) ||
           qobject_cast<const QCheckBox *>(control) || qobject_cast<const TQamDatePicker *>(control) ||
           qobject_cast<const QLineEdit *>(control) || IsMemo(control) ||
           qobject_cast<const QSpinBox *>(control) || qobject_cast<const QDoubleSpinBox *>(control);
}

// The input controls of one window by name, in the window's order. A child object of the window;
// a control that goes away marks it stale, and it is built again on the next use.
class TQamFormIndex : public QObject {
public:
    explicit TQamFormIndex(QWidget *frm) : QObject(frm) {
        setObjectName(IndexName());
        Collect(frm);
    }
    static QString IndexName() { return QStringLiteral("qt_qamFormIndex"); }

    QList<QWidget *> fControls;
    QHash<QString, QWidget *> fByName; // lower-cased names; the first control of a name wins
    bool fStale = false;

private:
    // Depth first in creation order, which is the order of the .ui form. The parts of a control
    // (a combo box's edit line, a picker's tick box) are not controls of the window.
    void Collect(QWidget *parent) {
        // A stacked widget (the pages of a tab widget) reorders its children as pages are raised;
        // its pages are taken in their own order.
        QObjectList children = parent->children();
        if (auto *stack = qobject_cast<QStackedWidget *>(parent)) {
            children.clear();
            for (int page = 0; page < stack->count(); ++page)
                children.append(stack->widget(page));
        }
        for (QObject *child : std::as_const(children)) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (!widget || widget->isWindow())
                continue;
            if (!IsValueControl(widget)) {
                Collect(widget);
                continue;
            }
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            fControls.append(widget);
            fByName.insert(name.toLower(), widget);
            // Just a flag is set: the lists keep the dead pointer until the next FormIndex call
            // rebuilds them, so reach them through that function. A control added after the build
            // does not raise the flag.
            connect(widget, &QObject::destroyed, this, [this] { fStale = true; });
        }
    }
};

// The reference holds until a later call finds the index stale and deletes it, so fetch it again
// once controls may have gone.
TQamFormIndex &FormIndex(QWidget *frm) {
    auto *index = frm->findChild<TQamFormIndex *>(TQamFormIndex::IndexName(), Qt::FindDirectChildrenOnly);
    if (index && index->fStale) {
        delete index;
        index = nullptr;
    }
    if (!index)
        index = new TQamFormIndex(frm);
    return *index;
}

// A value of a row document: the server writes "<", ">" and "&" of a text as entities inside its
// CDATA, so that a value survives the second reading of the row document.
QString RowValue(const IXMLNode &node) {
    const QString raw = node.Text();
    if (!raw.contains(QLatin1Char('&')))
        return raw;
    QString value;
    value.reserve(raw.size());
    // One pass from left to right, so a decoded "&" is not read again: "&amp;lt;" gives "&lt;",
    // not "<". The loop's own step skips the last character of an entity, hence 3 for the four of
    // "&lt;" and 4 for the five of "&amp;". Other entities are copied unchanged.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QStringView rest = QStringView(raw).mid(i);
        if (rest.startsWith(u"&lt;", Qt::CaseInsensitive)) {
            value += QLatin1Char('<');
            i += 3;
        } else if (rest.startsWith(u"&gt;", Qt::CaseInsensitive)) {
            value += QLatin1Char('>');
            i += 3;
        } else if (rest.startsWith(u"&amp;", Qt::CaseInsensitive)) {
            value += QLatin1Char('&');
            i += 4;
        } else {
            value += raw.at(i);
        }
    }
    return value;
}

// The parsed row document, or none when the text does not parse or has no root element.
std::unique_ptr<TXMLDocument> ParseRow(const QString &XMLData) {
    auto document = std::make_unique<TXMLDocument>();
    document->fCode = XMLData;
    try {
        document->setActive(true);
    } catch (const EQamError &error) {
        qCWarning(lcFields) << "row document not read:" << error.Message();
        return nullptr;
    }
    if (!document->fDocumentElement)
        return nullptr;
    return document;
}

// The epoch unticks the picker and leaves its date alone. A text QamReadDateTime rejects shows the
// current moment, ticked; a picker without time gets midnight for a date that was read.
void SetDatePicker(TQamDatePicker *picker, const QString &value) {
    if (value == NoDate || value == NoDateTime) {
        picker->SetChecked(false);
        return;
    }
    QDate date;
    QTime time;
    const QDateTime when = QamReadDateTime(value, date, time)
                               ? QDateTime(date, picker->DateAndTime() ? time : QTime(0, 0))
                               : QDateTime::currentDateTime();
    picker->SetDateTime(when);
    // Needed although a date change can tick the box: that handler acts for a hidden tick box, and
    // an unchanged date emits no signal.
    picker->SetChecked(true);
}

} // namespace

bool QamControlValue(const QWidget *control, QString &value) {
    // The derived class is tested first: a TQamColumnComboBox is also a QComboBox and would
    // otherwise send its visible text instead of the stored id.
    if (const auto *combo = qobject_cast<const TQamColumnComboBox *>(control)) {
        value = combo->SelectedId();
    } else if (const auto *bar = qobject_cast<const QProgressBar *>(control)) {
        value = QString::number(std::max(bar->value(), bar->minimum())); // a bar never set is at -1
    } else if (const auto *check = qobject_cast<const QCheckBox *>(control)) {
        value = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (const auto *picker = qobject_cast<const TQamDatePicker *>(control)) {
        if (picker->DateAndTime())
            value = picker->Checked() ? picker->DateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      : NoDateTime;
        else
            value =
                picker->Checked() ? picker->DateTime().date().toString(QStringLiteral("yyyy-MM-dd")) : NoDate;
    } else if (const auto *edit = qobject_cast<const QLineEdit *>(control)) {
        value = Outgoing(edit->text());
    } else if (const auto *memo = qobject_cast<const QPlainTextEdit *>(control)) {
        value = Outgoing(memo->toPlainText());
    } else if (const auto *rich = qobject_cast<const QTextEdit *>(control)) {
        value = Outgoing(rich->toPlainText());
    } else if (const auto *box = qobject_cast<const QComboBox *>(control)) {
        value = Outgoing(box->currentText());
    } else if (const auto *spin = qobject_cast<const QSpinBox *>(control)) {
        value = QString::number(spin->value());
    } else if (const auto *real = qobject_cast<const QDoubleSpinBox *>(control)) {
        // Written with the box's own decimals and a point whatever the locale: 2.5 in a box with
        // two decimals is sent as "2.50".
        value = QString::number(real->value(), 'f', real->decimals());
    } else {
        return false;
    }
    return true;
}

// True means that the kind of control is known, not that the value was taken. An unknown id leaves
// a column combo box as it was, and a number that does not parse counts as 0.
bool QamSetControlValue(QWidget *control, const QString &value) {
    if (auto *combo = qobject_cast<TQamColumnComboBox *>(control)) {
        combo->SelectId(value);
    } else if (auto *bar = qobject_cast<QProgressBar *>(control)) {
        // QProgressBar ignores a value outside its range, while the spin boxes below clamp to
        // theirs.
        bar->setValue(value.trimmed().toInt());
    } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
        check->setChecked(value == QLatin1String("1"));
    } else if (auto *picker = qobject_cast<TQamDatePicker *>(control)) {
        SetDatePicker(picker, value);
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(value);
        edit->setCursorPosition(0); // a long value shows its beginning, as a fresh form would
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        memo->setPlainText(QString(value).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    } else if (auto *rich = qobject_cast<QTextEdit *>(control)) {
        rich->setPlainText(QString(value).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    } else if (auto *box = qobject_cast<QComboBox *>(control)) {
        // An editable box takes any text; a fixed one selects the matching entry and keeps its
        // selection when there is none.
        if (box->isEditable()) {
            box->setEditText(value);
            box->lineEdit()->setCursorPosition(0);
        } else
            box->setCurrentText(value);
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        spin->setValue(value.trimmed().toInt());
    } else if (auto *real = qobject_cast<QDoubleSpinBox *>(control)) {
        real->setValue(value.trimmed().toDouble());
    } else {
        return false;
    }
    return true;
}

QList<QWidget *> QamFormControls(QWidget *frm) {
    return FormIndex(frm).fControls;
}

QWidget *QamFindControl(QWidget *frm, const QString &name) {
    const TQamFormIndex &index = FormIndex(frm);
    // The names of row documents are lower case already.
    if (QWidget *control = index.fByName.value(name))
        return control;
    return index.fByName.value(name.toLower());
}

// Adds to t without clearing it, so several calls can fill one list. Hidden and disabled controls
// are sent too, as no such state is tested.
void GetFieldsFromForm(QStringList &t, QWidget *frm, QWidget *plc) {
    QString value;
    for (QWidget *control : FormIndex(frm).fControls) {
        if (plc && !plc->isAncestorOf(control))
            continue;
        if (QamControlValue(control, value))
            t.append(control->objectName() + QLatin1Char('=') + value);
    }
}

// Elements without a matching control still reach L, which lets a caller read columns the window
// does not show. The control gets the decoded value itself, without the line break marker.
void AutoFillForm(const QString &XMLData, QWidget *frm, QStringList *L) {
    const std::unique_ptr<TXMLDocument> document = ParseRow(XMLData);
    if (!document)
        return;
    for (const IXMLNode *node = document->fDocumentElement->fChildNodes.GetNode(0); node;
         node = node->NextSibling()) {
        const QString value = RowValue(*node);
        if (L)
            L->append(node->fLocalName + QLatin1Char('=') +
                      QString(value).replace(QLatin1String("\r\n"), LineBreak));
        if (QWidget *control = QamFindControl(frm, node->fLocalName))
            QamSetControlValue(control, value);
    }
}

void LockUnlockForm(QWidget *frm, QWidget *plc, bool Stan) {
    QWidget *parent = plc ? plc : frm;
    // Switching the direct children is enough, as Qt disables what lies inside them. A deeper
    // control disabled on its own stays so when its parent is enabled again.
    for (QObject *child : parent->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow())
            widget->setEnabled(Stan);
}

bool AutoFieldControl(TEditorHost &host, QWidget *fld, const QString &SubKom, const QString &Kom, int typ) {
    auto *edit = qobject_cast<QLineEdit *>(fld);
    if (!edit || typ != 0 || !edit->text().trimmed().isEmpty())
        return true;
    host.MyShowMessage(Kom.isEmpty() ? QStringLiteral("To pole nie może być puste!") : Kom,
                       SubKom.isEmpty() ? QStringLiteral("Błędne dane") : SubKom);
    edit->setFocus();
    return false;
}

// The text colour itself is the state. For a black box the first failing text stores black and
// turns it red; a second one returns early, so red is not stored over black; a passing text brings
// black back.
void KontrolaPol(const QString &S, QLineEdit *M) {
    if (!M)
        return;
    static const char *const TagColor = "qamTagColor"; // the box's own colour while it shows red
    const QColor red(Qt::red);
    QPalette palette = M->palette();
    const bool isRed = palette.color(QPalette::Text) == red;
    if (!RegEXPAutp(S, M->text())) {
        if (isRed)
            return;
        M->setProperty(TagColor, palette.color(QPalette::Text));
        palette.setColor(QPalette::Text, red);
    } else {
        if (!isRed)
            return;
        palette.setColor(QPalette::Text, M->property(TagColor).value<QColor>());
    }
    M->setPalette(palette);
}

void ConnectFieldCheck(QLineEdit *M, const QString &S) {
    // The box is also the connection's context, so the check ends with it. Text already present is
    // not checked until it changes.
    QObject::connect(M, &QLineEdit::textChanged, M, [M, S] { KontrolaPol(S, M); });
}

void UpdateDataInTable(TEditorHost &host, const QString &Table, const QString &ID, const QString &XMLData) {
    TQamDatabase *db = host.SessionDatabase();
    if (!db || !db->TableExists(Table))
        return;
    const std::unique_ptr<TXMLDocument> document = ParseRow(XMLData);
    if (!document)
        return;
    QString id = ID;
    TQamInsertUpdateRow row(db, Table);
    for (const IXMLNode *node = document->fDocumentElement->fChildNodes.GetNode(0); node;
         node = node->NextSibling()) {
        const QString value = RowValue(*node);
        // The "id" element becomes the key for Execute and is still added as a column.
        if (node->fLocalName == QLatin1String("id"))
            id = value;
        row.Add(node->fLocalName, QString(), QByteArray(), true, value);
    }
    row.Execute(id);
    // Comes after the row is stored, so that the refresh can read the new values; an exception
    // from Execute skips it.
    host.RefreshTable(Table);
}
