// Parsing the command line.
#include "service/ServiceOptions.h"

#include "service/Store.h"

namespace zorvek::service {

QString serviceUsage() {
    return QStringLiteral(
        "usage: zorvek-server --listen HOST:PORT --data DIR [options]\n"
        "  --listen HOST:PORT     address to serve on (port 0 picks a free one; default 127.0.0.1:8080)\n"
        "  --data DIR             folder of the store (created when missing) and of web-stored attachments\n"
        "  --store URL            sqlite:PATH (default: zorvek.sqlite in --data) or\n"
        "                         postgresql://USER@HOST:PORT/DB (several servers may share that database)\n"
        "  --demo                 create the demo accounts and their sample data when missing\n"
        "  --min-version V        answer older clients that their version is no longer supported\n"
        "  --update-url URL       offer this download to those clients\n"
        "  --require-activation   new accounts wait until the administrator activates them\n"
        "  --activate EMAIL       activate that account, count its e-mail verified, and exit\n"
        "  --sign-update FILE --key KEY\n"
        "                         write FILE.sig, the signature the client checks, with the PEM private\n"
        "                         key KEY, and exit\n"
        "  --smtp URL             send activation links through this relay (smtp://host:port)\n"
        "  --mail-from ADDRESS    sender of those mails (default zorvek@localhost)\n"
        "  --public-url URL       base of the links in mails (default http://HOST:PORT of --listen)\n"
        "  --request-timeout S    seconds for a whole request to arrive (default 20)\n"
        "  --min-upload-rate B    bytes per second a request body must keep to take longer than that\n"
        "                         (default 65536)\n"
        "  --max-connections-per-address N\n"
        "                         open connections one peer address may hold (default 32)\n"
        "  --allow-origin ORIGIN  accept requests a browser sends from this web origin (repeatable)\n"
        "  --tls-cert FILE --tls-key FILE\n"
        "                         serve HTTPS only, with this PEM certificate chain and private key\n"
        "  --metrics-from ADDRESS also answer GET /metrics to this peer address (repeatable; loopback always)\n"
        "  --log-format text|json one key=value line per request (text, the default) or JSON lines\n"
        "  --backup FILE          copy the store, while a server may be using it, into FILE and exit\n");
}

// Walks the arguments once, left to right, and stops at the first error; the checks that span
// several options run after the loop. An option given twice keeps its last value, except those
// that append to a list. An empty error on return means success. The usage text is not added to
// the message here.
TServiceOptions parseServiceOptions(const QStringList &arguments, QString &error) {
    TServiceOptions options;
    error.clear();
    // Takes the argument after the option and moves the caller's index onto it, so that the loop
    // does not read the value as an option. With "--data" at 1 it returns arguments[2] and leaves
    // i at 2; the loop goes on at 3. At the end of the list it sets error and returns a null
    // string.
    auto valueAfter = [&](qsizetype &i) -> QString {
        if (i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(arguments[i]);
            return QString();
        }
        // The value is taken as it stands, even when it begins with dashes.
        return arguments[++i];
    };
    // Starts at 1 because arguments[0] is the program's name.
    for (qsizetype i = 1; i < arguments.size() && error.isEmpty(); ++i) {
        // Bound to the element, not to the index: it still names the option after valueAfter has
        // moved i, which the messages below rely on.
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--listen")) {
            const QString listen = valueAfter(i);
            // Split at the last colon, so a host may contain colons itself: "[::1]:8080" gives
            // host "[::1]" and port 8080.
            const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            // The colon must stand after at least one character, so ":8080" leaves ok false and is
            // refused; so is "localhost:", whose port is empty. Port 0 passes.
            const int port = colon > 0 ? listen.mid(colon + 1).toInt(&ok) : 0;
            if (!ok || port < 0 || port > 65535)
                error = QStringLiteral("--listen expects HOST:PORT, not \"%1\"").arg(listen);
            options.host = listen.left(colon);
            options.port = port;
        } else if (argument == QLatin1String("--data")) {
            options.dataDir = valueAfter(i);
        } else if (argument == QLatin1String("--store")) {
            options.store = valueAfter(i);
            // The guard keeps the "needs a value" message from being replaced by this one. A bare
            // "sqlite:" is refused too, since isStoreUrl wants a path after it.
            if (error.isEmpty() && !isStoreUrl(options.store))
                error = QStringLiteral("--store expects sqlite:PATH or postgresql://USER@HOST:PORT/DB, not \"%1\"")
                            .arg(options.store);
        } else if (argument == QLatin1String("--demo")) {
            options.demo = true;
        } else if (argument == QLatin1String("--min-version")) {
            options.config.minVersion = valueAfter(i);
        } else if (argument == QLatin1String("--update-url")) {
            options.config.updateUrl = valueAfter(i);
        } else if (argument == QLatin1String("--require-activation")) {
            options.config.requireActivation = true;
        } else if (argument == QLatin1String("--activate")) {
            options.activateEmail = valueAfter(i);
        } else if (argument == QLatin1String("--sign-update")) {
            options.signUpdateFile = valueAfter(i);
        } else if (argument == QLatin1String("--key")) {
            options.signKeyFile = valueAfter(i);
        } else if (argument == QLatin1String("--smtp")) {
            options.smtpUrl = valueAfter(i);
        } else if (argument == QLatin1String("--mail-from")) {
            options.mailFrom = valueAfter(i);
        } else if (argument == QLatin1String("--public-url")) {
            options.publicUrl = valueAfter(i);
            // Every trailing slash goes, not just one: a value ending in "//" loses both.
            while (options.publicUrl.endsWith(QLatin1Char('/')))
                options.publicUrl.chop(1);
        } else if (argument == QLatin1String("--request-timeout") ||
                   argument == QLatin1String("--max-connections-per-address") ||
                   argument == QLatin1String("--min-upload-rate")) {
            // Three options share one check: a whole number from 1 up to the largest int. Zero, a
            // negative number, a unit suffix as in "20s" or an overflowing value leaves the limits
            // as they were and sets error.
            const QString text = valueAfter(i);
            bool ok = false;
            const int number = text.toInt(&ok);
            if (!ok || number < 1)
                error = QStringLiteral("%1 expects a positive number, not \"%2\"").arg(argument, text);
            else if (argument == QLatin1String("--request-timeout"))
                options.frontend.requestTimeout = std::chrono::seconds(number);
            else if (argument == QLatin1String("--min-upload-rate"))
                options.frontend.minBodyBytesPerSecond = number;
            else
                options.frontend.maxConnectionsPerAddress = number;
        } else if (argument == QLatin1String("--allow-origin")) {
            options.frontend.allowedOrigins.append(valueAfter(i));
        } else if (argument == QLatin1String("--tls-cert")) {
            options.tlsCertificateFile = valueAfter(i);
        } else if (argument == QLatin1String("--tls-key")) {
            options.tlsKeyFile = valueAfter(i);
        } else if (argument == QLatin1String("--metrics-from")) {
            options.metricsPeers.append(valueAfter(i));
        } else if (argument == QLatin1String("--log-format")) {
            const QString format = valueAfter(i);
            // Assigned rather than only switched on, so a later "--log-format text" undoes an
            // earlier "json".
            options.jsonLog = format == QLatin1String("json");
            if (error.isEmpty() && !options.jsonLog && format != QLatin1String("text"))
                error = QStringLiteral("--log-format expects text or json, not \"%1\"").arg(format);
        } else if (argument == QLatin1String("--backup")) {
            options.backupFile = valueAfter(i);
        } else {
            // Stray words that belong to no option end up here too.
            error = QStringLiteral("unknown option \"%1\"").arg(argument);
        }
    }
    // Comparing the two isEmpty() results is true only when exactly one file was given. An empty
    // value counts as not given.
    if (error.isEmpty() && options.tlsCertificateFile.isEmpty() != options.tlsKeyFile.isEmpty())
        error = QStringLiteral("--tls-cert FILE and --tls-key FILE go together");
    if (error.isEmpty() && options.signUpdateFile.isEmpty() != options.signKeyFile.isEmpty())
        error = QStringLiteral("--sign-update FILE and --key KEY go together");
    // Only signing works without a data folder; --activate and --backup still need one.
    if (error.isEmpty() && options.dataDir.isEmpty() && options.signUpdateFile.isEmpty())
        error = QStringLiteral("--data DIR is required");
    // Returned after an error too, then only partly filled, so the caller must look at error
    // before using it.
    return options;
}

} // namespace zorvek::service
