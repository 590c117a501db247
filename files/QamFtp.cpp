#include "files/QamFtp.h"

class TQamFtp::TEasy {};

TQamFtp::TQamFtp() = default;
TQamFtp::~TQamFtp() = default;
void TQamFtp::SetSettings(const TFtpSettings &settings) { fSettings = settings; }
TFtpResult TQamFtp::Connect() { return TFtpResult::Failed; }
TFtpResult TQamFtp::Noop() { return TFtpResult::Failed; }
void TQamFtp::Disconnect() { fConnected = false; }
qint64 TQamFtp::Size(const QString &) { return -1; }
QString TQamFtp::FreeName(const QString &) { return {}; }
TFtpResult TQamFtp::Upload(const QString &, const QString &) { return TFtpResult::Failed; }
TFtpResult TQamFtp::Download(const QString &, const QString &) { return TFtpResult::Failed; }
TFtpResult TQamFtp::Delete(const QString &) { return TFtpResult::Failed; }
