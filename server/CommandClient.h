// TCommandClient: TfGlowny::SendCommand on Qt Network. One command is one multipart POST to the server
// script (ApiAddress + "/api_zorvek.php") with a fresh network manager, waited for in a local event loop
// that keeps window messages running; its answer goes to the response interpreter. Offline, the
// command goes to the simulator instead. Any transfer error or HTTP error status gives -900.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QHttpMultiPart;
class QObject;
class TLinkHost;
class TQamSettings;
class TResponseInterpreter;
class TSymulatorSerwera;

struct TCommandClientOptions {
    int CommandTimeout = 30000; // ms without any transfer after which a command is given up
    int UploadTimeout = 300000; // the same while the request carries a file
    // Local-clock seconds since 1970 (projecttime); empty: the real local clock.
    std::function<qint32()> Clock;
};

class TCommandClient {
public:
    // All four are borrowed and outlive the client; settings give ApiAddress, read for every command.
    TCommandClient(TLinkHost &host, TResponseInterpreter &interpreter, TSymulatorSerwera &simulator,
                   const TQamSettings &settings, TCommandClientOptions options = {});

    // Sends one command; Params (may be null) holds name=value lines and comes back with the result
    // lines, ResultValue with the result value. Returns the result code: the answer's, 0 without one,
    // -900 when the server cannot be reached or answers with an error status. Errors raised while the
    // answer is applied (EQamError) pass to the caller.
    int SendCommand(QObject *frm, const QString &Cmd, QStringList *Params, QString &ResultValue);

    // The server script's address.
    QString ApiUrl() const;

private:
    // Adds the parameter parts; false when a file to upload cannot be opened.
    bool AddParameters(QHttpMultiPart &body, const QStringList &Params, bool &withFile) const;

    TLinkHost &fHost;
    TResponseInterpreter &fInterpreter;
    TSymulatorSerwera &fSimulator;
    const TQamSettings &fSettings;
    TCommandClientOptions fOptions;
};
