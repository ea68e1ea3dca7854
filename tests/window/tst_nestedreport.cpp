#include <QtTest>

#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>

#include "windowaccess.h"
#include "ptycharger.h"
#include "reportline.h"
#include "testsupport.h"

namespace {

// Calls handle once for every modal message box that shows up, with its number from 0.
class BoxDriver : public QObject
{
public:
    explicit BoxDriver(std::function<void(QMessageBox *, int)> handle) : m_handle(std::move(handle))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || m_seen.contains(box))
                return;
            m_seen << box;
            // A box the test fails to close must not hold the run for ever.
            QTimer::singleShot(3000, box, [box] {
                if (box->isVisible())
                    box->button(QMessageBox::Close)->click();
            });
            m_handle(box, int(m_seen.size()) - 1);
        });
        m_poll.start(10);
    }
    int count() const { return int(m_seen.size()); }

private:
    std::function<void(QMessageBox *, int)> m_handle;
    QList<QPointer<QMessageBox>> m_seen;
    QTimer m_poll;
};

void closeBox(QMessageBox *box)
{
    box->button(QMessageBox::Close)->click();
}

// Closes box once it shows another title than the last one noted, noting that one.
void waitForTitle(QPointer<QMessageBox> box, QStringList &titles)
{
    if (!box)
        return;
    if (box->windowTitle() == titles.last()) {
        QTimer::singleShot(5, box, [box, &titles] { waitForTitle(box, titles); });
        return;
    }
    titles << box->windowTitle();
    closeBox(box);
}

} // namespace

// Reports from the link keep arriving while an end-of-process box waits for the user.
class TestNestedReport : public QObject
{
    Q_OBJECT

    std::unique_ptr<PtyCharger> charger;
    std::unique_ptr<MainDialog> window;

    MainDialogInspector in() { return MainDialogInspector(*window); }

private slots:
    void initTestCase()
    {
        TestSupport::initApplication();
        QSettings().clear();
        MainDialog probe;
        BoxDriver closer([](QMessageBox *box, int) { closeBox(box); });
        MainDialogInspector(probe).parse(QString::fromLatin1(ReportLine::chargeLine(100, 'E', 11578)));
        // Without the box there is nothing to nest in: that is a fault, not a reason to skip.
        QVERIFY2(closer.count() > 0, "an end report showed no end-of-process box");
    }

    void init()
    {
        QSettings().clear();
        charger = std::make_unique<PtyCharger>();
        QVERIFY(charger->isValid());
        QSettings().setValue("bt_port", charger->slavePath());
        window = std::make_unique<MainDialog>();
        in().invoke("onConnect");
        QVERIFY(in().port().isOpen());
        charger->writeLine(ReportLine::chargeLine(100, '_', 11578));
        QTRY_COMPARE(in().probki(), QList<int>{2894});
    }

    void cleanup()
    {
        window.reset();
        charger.reset();
    }

    // The completion box is closed by the first report of the next process; the call that
    // opened it must not put its sample into the new process's list.
    void newProcessClosesTheBox()
    {
        BoxDriver driver([this](QMessageBox *, int) { charger->writeLine(ReportLine::chargeLine(5, '_', 12400)); });
        charger->writeLine(ReportLine::chargeLine(105, 'E', 12000));
        QTRY_COMPARE(driver.count(), 1);
        QTRY_VERIFY(!in().msgBox());
        QTRY_COMPARE(in().probki(), QList<int>{3100});
        QTest::qWait(200);
        QCOMPARE(in().probki(), QList<int>{3100});
        QVERIFY(!in().newProcess());
        QCOMPARE(in().tabs()->currentIndex(), 0);
        // The flag was clear when the box closed: no stop command.
        QVERIFY(charger->readAvailable().isEmpty());
    }

    // Under an error box the process goes on and completes: the open box turns into the
    // completion box rather than a second box opening on top, and closing it sends the
    // stop command once. Both reports are sampled, in the order they came.
    void completionUnderAnErrorBox()
    {
        QStringList titles;
        BoxDriver driver([&](QMessageBox *box, int) {
            titles << box->windowTitle();
            charger->writeLine(ReportLine::chargeLine(110, 'E', 12400));
            QTimer::singleShot(0, box, [&, box] { waitForTitle(box, titles); });
        });
        charger->writeLine(ReportLine::chargeLine(105, 'S', 12000));
        QTRY_COMPARE(titles, QStringList({"Error", "End"}));
        QTRY_VERIFY(!in().msgBox());
        QTRY_COMPARE(in().probki(), QList<int>({2894, 3000, 3100}));
        QVERIFY(charger->waitForReceived(7));
        QTest::qWait(200);
        QCOMPARE(driver.count(), 1);
        QCOMPARE(in().probki(), QList<int>({2894, 3000, 3100}));
        QCOMPARE(charger->readAvailable(), QByteArray("#STOP\r\n"));
        QVERIFY(in().newProcess());
    }

    // Lines that arrive under a box come after the rest of the chunk that opened it.
    void bytesKeepTheirOrderUnderABox()
    {
        BoxDriver driver([this](QMessageBox *, int) {
            charger->write(ReportLine::chargeLine(5, '_', 12400).mid(40) + "\r\n");
        });
        // The completion report and the first half of the next process's first report in one go.
        charger->write(ReportLine::chargeLine(105, 'E', 12000) + "\r\n" + ReportLine::chargeLine(5, '_', 12400).left(40));
        QTRY_COMPARE(driver.count(), 1);
        QTRY_VERIFY(!in().msgBox());
        // Its head, left in the outer chunk, is joined with the tail that came under the box.
        QTRY_COMPARE(in().probki(), QList<int>{3100});
        QCOMPARE(in().data().seconds, 5);
    }
};

QTEST_MAIN(TestNestedReport)
#include "tst_nestedreport.moc"
