// zorvek-server over real HTTP on loopback: the HTTP front end.
#include "ServiceClient.h"

#include <QTest>

class TstFrontend : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TstFrontend)
#include "tst_frontend.moc"
