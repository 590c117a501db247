// The program's message window: a title panel with a large bold title, a framed HTML text that
// sizes the window, and "OK". Without a title the panel is hidden and the text moves up.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfMessage;
}

class TfMessage : public QDialog {
    Q_OBJECT

public:
    // html: the system's HTML message with its line breaks already turned into <BR />; shown as
    // QamRichText renders it (font sizes in points, colours readable on the window).
    TfMessage(const QString &html, const QString &title, QWidget *parent = nullptr);
    ~TfMessage() override;

    QString Html() const;
    bool TitleShown() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfMessage> ui;
};
