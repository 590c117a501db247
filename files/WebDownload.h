// Download of a web-stored attachment: a plain GET without credentials into a local file, with
// progress. The file appears under its name only when the whole body arrived.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The download address of a web-stored attachment: base + "/download/" + md5 + "/" + pfile.
QUrl AttachmentUrl(const QString &webAddress, const QString &md5, const QString &pfile);

// Fetches url into target (replacing it); progress gets bytes done and expected (0 while
// unknown). Waits in a local event loop, so window messages keep running. False with error set
// when the server cannot be reached, answers an error status, or the file cannot be written.
bool WebDownload(const QUrl &url, const QString &target, const std::function<void(qint64, qint64)> &progress,
                 QString &error);
