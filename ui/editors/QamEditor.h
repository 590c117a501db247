// TQamEditor: the frame every record editor follows. The editor's controls are named after the
// columns of its table; loading fetches the record ("getrow") and fills them by name, saving turns
// them back into the parameters of the editor's saving command. An editor is a subclass with its
// .ui form and a few overrides: the checks before a save, its extra parameters, what loading does
// beyond filling, the header and caption texts.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class TEditorHost;
class TQamListItem;
class TQamListItems;

class TQamEditor : public QDialog {
    Q_OBJECT

public:
    // table: the local table the record is fetched from; saveCommand: the command that saves it.
    TQamEditor(TEditorHost &host, const QString &table, const QString &saveCommand,
               QWidget *parent = nullptr);
    ~TQamEditor() override;

    // Prepares the window for record aid ("0" for a new one); false means it must not be shown.
    // With the setting "fastRead" 1 the record is loaded at once, otherwise 20 ms after the show.
    bool Load(const QString &aid);
    // The loading step (the AutoRun timer's handler).
    void AutoRunTimer();
    // Saving. With a Sender (the button) a successful save refreshes the record's list and closes the
    // window; without one (a save before a child record is added) the window stays open.
    void btnOKClick(QObject *Sender);
    void btnAnulujClick();

    TEditorHost &Host() const { return fHost; }
    const QString &Table() const { return fTable; }
    // Sends a command for this window. True on success, with the result value and the result lines
    // where asked for; otherwise the user has been told why (the code's message or the error).
    bool Send(const QString &command, QStringList params, QString *value = nullptr,
              QStringList *lines = nullptr);
    // Reloads one of its lists from the session database: emptied when the list has no query or no
    // session is open; a database error leaves it as it was and is logged with what (what it lists).
    void RefreshList(TQamListItems &list, const char *what) const;

    QString LoadID = QStringLiteral("0");     // the id still to be loaded; "0": none
    QString ID = QStringLiteral("0");         // the record being edited; "0": a new one
    QTimer *AutoRun;                          // 20 ms, running from creation
    int Tag = 0;                              // the save result: 10 after a successful save, else 0
    TQamListItem *popupOnItem = nullptr;      // the entry of one of its lists under an open menu
    QString ID_PROJEKT = QStringLiteral("0"); // the owning project of a child record
    QPointer<TQamEditor> fParentProject;      // the project editor that opened this one

protected:
    // Call at the end of the subclass's constructor, after its setupUi: finds the frame's controls
    // (labelTop, PC, btnOK, btnAnuluj), shows the first page and registers the window.
    void FormCreate();

    // ---- Hooks ----------------------------------------------------------------------------------------
    // Editor steps after the row filled the window; names are the row's "name=value" lines. False
    // ends the step without success (the window has then done what it must, e.g. closed itself).
    virtual bool LoadRecord(const QStringList &names);
    // The header after loading: the record's name.
    virtual QString RecordName() const = 0;
    // The caption once a record is loaded.
    virtual QString EditCaption() const = 0;
    // Checks before a save; false (after a message) sends nothing.
    virtual bool CheckFields() { return true; }
    // The saving command's parameters; the default takes the whole window, then "rowid=" ID.
    virtual QStringList SaveParams();
    // After a successful save from the button: refreshes what shows the table.
    virtual void RefreshAfterSave();
    // After a successful save, with the command's result value (the new record's id where the
    // server answers one).
    virtual void Saved(const QString &resultValue) { Q_UNUSED(resultValue); }
    // The control that takes the focus when the window shows and after loading.
    virtual QWidget *FocusControl() const { return nullptr; }

    // The first page ("Dane podstawowe"), the header label.
    QWidget *FirstPage() const;
    QLabel *HeaderLabel() const { return fLabelTop; }
    // Focus into a control, a failure ignored.
    static void TryFocus(QWidget *control);

    // Editors open centred on the screen.
    void setVisible(bool visible) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows a database error as the program's default handler does.
    void ShowError(const QString &text);

    TEditorHost &fHost;
    QString fTable;
    QString fSaveCommand;
    QLabel *fLabelTop = nullptr;
    QTabWidget *fPC = nullptr;
    bool fSaveFailed = false;    // the last save failed: what was typed is not stored anywhere
    bool fClosingByUser = false; // "Anuluj" or a successful "Zapisz" closes the window
};
