// zorvek-server over real HTTP on loopback: who sees and changes what.
#include "ServiceClient.h"

#include <QTest>

class TstAccess : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TstAccess)
#include "tst_access.moc"
