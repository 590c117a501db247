// Reading the command parameters out of an HTTP request.
#include "service/Request.h"

#include "service/Values.h"

#include <httplib.h>

namespace zorvek::service {

TParams TParams::fromRequest(const httplib::Request &request) {
    TParams params;
    params.setPeer(QString::fromStdString(request.remote_addr));
    // Multipart text parts have no file name; urlencoded forms and the query land in params.
    for (const auto &[name, part] : request.files) {
        if (part.filename.empty())
            params.add(QString::fromStdString(name), QString::fromUtf8(part.content));
        else
            params.fFiles.append({clientTrim(QString::fromStdString(name)),
                                  QString::fromStdString(part.filename),
                                  QByteArray::fromStdString(part.content)});
    }
    for (const auto &[name, value] : request.params)
        params.add(QString::fromStdString(name), QString::fromStdString(value));
    return params;
}

void TParams::add(const QString &name, const QString &value) {
    QString decoded = clientTrim(value);
    decoded.replace(QLatin1String("#13#10"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    fItems.append({clientTrim(name), decoded});
}

bool TParams::has(const QString &name) const {
    for (const auto &item : fItems) {
        if (item.first == name)
            return true;
    }
    return false;
}

QString TParams::value(const QString &name, const QString &fallback) const {
    for (const auto &item : fItems) {
        if (item.first == name)
            return item.second;
    }
    return fallback;
}

QStringList TParams::values(const QString &name) const {
    QStringList found;
    for (const auto &item : fItems) {
        if (item.first == name)
            found.append(item.second);
    }
    return found;
}

std::optional<qint64> TParams::rowId(const QString &name) const {
    const QString text = value(name);
    if (text.isEmpty())
        return std::nullopt;
    const auto id = parseInteger(text);
    if (!id)
        return qint64(-1);
    if (*id == 0)
        return std::nullopt;
    return *id;
}

} // namespace zorvek::service
