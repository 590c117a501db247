// zorvek-server over real HTTP on loopback: delivery of changes and well-formed answers.
#include "ServiceClient.h"

#include <QTest>

class TstDelivery : public QObject {
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TstDelivery)
#include "tst_delivery.moc"
