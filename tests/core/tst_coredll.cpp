/*
 * Checks that an observer set through CoreDll::setObserver receives the ordinal and argument list
 * of each later call, in call order, and that an empty function removes it.
 */
#include <QtTest>

#include "coredll.h"

class TestCoreDll : public QObject
{
    Q_OBJECT
private slots:
    void observerSeesEachCallWithItsArguments()
    {
        QList<QPair<int, QList<int>>> calls;
        CoreDll::setObserver([&](int ordinal, const QList<int> &args) { calls.append({ordinal, args}); });
        CoreDll::call1764(3, 1);
        CoreDll::call837();
        CoreDll::call1764(3, 0);
        // After this, call837 must not reach the list, so the count stays at three.
        CoreDll::setObserver({});
        CoreDll::call837(); // unwatched calls are harmless

        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0].first, 1764);
        QCOMPARE(calls[0].second, QList<int>({3, 1}));
        QCOMPARE(calls[1].first, 837);
        QVERIFY(calls[1].second.isEmpty());
        QCOMPARE(calls[2].second, QList<int>({3, 0}));
    }
};

QTEST_APPLESS_MAIN(TestCoreDll)
#include "tst_coredll.moc"
