// The error raised by the database and XML layers. It carries the system's exact message text;
// callers that show errors display Message() as it stands.
#pragma once

#include <QString>
#include <stdexcept>

class EQamError : public std::runtime_error {
public:
    explicit EQamError(const QString &message)
        : std::runtime_error(message.toStdString()), fMessage(message) {}
    const QString &Message() const noexcept { return fMessage; }

private:
    QString fMessage; // the text as the user sees it
};
