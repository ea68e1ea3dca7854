/*
 * Checks the main window as built and as a user meets it. It covers menus and tabs, the One Cell
 * toggle and how its mark is drawn, the exit question, desktop and tray reactions, and the about
 * and settings dialogs. Each test starts with cleared settings, so "demo_mode", "graph_time" and
 * "test_data" apply only where a test stores them, and ends with the CoreDll observer removed.
 * Modal dialogs are answered from inside their own event loop, by whenMessageBoxShows or by a 10
 * ms QTimer polling QApplication::activeModalWidget, because the call that opens them returns only
 * once they close. Look sets a style and sheet for one test and restores the previous style
 * afterwards, and drawn states are compared pixel for pixel through QWidget::grab.
 */
#include <QtTest>
#include <QCheckBox>
#include <QListWidget>

#include <QComboBox>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QToolButton>

#include <memory>

#include "coredll.h"
#include "graphview.h"
#include "windowaccess.h"
#include "recordingpaintdevice.h"
#include "startup.h"
#include "reportline.h"
#include "testsupport.h"

using Calls = QList<QPair<int, QList<int>>>;

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Style and style sheet set as start-up sets them, and put back for the other tests.
    struct Look
    {
        // applied is true only when the requested style was created, matched by name ignoring
        // case, and, if a sheet is given, applyStyleSheet reports success; tests check it before
        // drawing anything.
        Look(const QString &style, const QString &sheet)
            : previousStyle(QApplication::style()->name())
        {
            QApplication::setStyle(QStyleFactory::create(style));
            applied = QApplication::style()->name().compare(style, Qt::CaseInsensitive) == 0
                      && (sheet.isEmpty() || Startup::applyStyleSheet(*qApp, sheet));
        }
        ~Look()
        {
            // Clearing the sheet and recreating the style recorded at construction give later
            // tests the application's look as it was.
            qApp->setStyleSheet(QString());
            QApplication::setStyle(QStyleFactory::create(previousStyle));
        }
        Look(const Look &) = delete;
        Look &operator=(const Look &) = delete;

        // Read in the initializer list, before setStyle replaces the style.
        const QString previousStyle;
        bool applied = false;
    };

    // Returns the menu bar's action texts in order; Quit sits in the corner widget, not among the
    // bar's actions.
    static QStringList menuTexts(MainDialog &window)
    {
        QStringList texts;
        for (QAction *action : window.menuBar()->actions())
            texts << action->text();
        return texts;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initApplication();
        // Without this, closing the window on a Yes answer in exitQuestion could end the
        // application's event loop while tests still run.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init() { QSettings().clear(); }

    void cleanup() { CoreDll::setObserver({}); }

    void windowAsBuilt_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QStringList>("menu");

        QTest::newRow("outside demo mode")
            << false
            << QStringList{"Connect", "Disconnect", "Stop", "One Cell", "Settings", "About"};
        // In demo mode the Connect, Disconnect and Stop items are left out of the menu.
        QTest::newRow("demo mode") << true << QStringList{"One Cell", "Settings", "About"};
    }

    void windowAsBuilt()
    {
        QFETCH(bool, demo);
        QFETCH(QStringList, menu);
        QSettings().setValue("demo_mode", demo);

        // What the window looks like when the last construction call is made.
        Calls calls;
        bool shownAtLastCall = false;
        // Every CoreDll call is logged, and at each one the window's visible and maximised state
        // is sampled, so the flag reflects the last call made during construction.
        CoreDll::setObserver([&](int ordinal, const QList<int> &args) {
            calls.append({ordinal, args});
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *w = qobject_cast<MainDialog *>(top))
                    shownAtLastCall = w->isVisible() && w->isMaximized();
        });

        auto window = std::make_unique<MainDialog>();
        MainDialogInspector in(*window);

        // In both modes construction makes exactly this one call, and the window is already shown
        // maximised when it is made.
        QCOMPARE(calls, Calls({{1764, {3, 1}}}));
        QVERIFY(shownAtLastCall);
        QVERIFY(window->isVisible());
        QVERIFY(window->isMaximized());
        QCOMPARE(in.demoMode(), demo);

        QCOMPARE(menuTexts(*window), menu);
        QVERIFY(!window->menuBar()->actions().contains(in.quitAction()));
        // Quit is reached through a tool button in the bar's top-right corner that carries the
        // same action.
        auto *quitButton = qobject_cast<QToolButton *>(window->menuBar()->cornerWidget(Qt::TopRightCorner));
        QVERIFY(quitButton);
        QCOMPARE(quitButton->defaultAction(), in.quitAction());
        QCOMPARE(quitButton->text(), QString("Quit"));

        QVERIFY(in.oneCellAction()->isCheckable());
        QVERIFY(!in.oneCellAction()->isChecked());
        // Only One Cell is checkable; every other action is a plain command.
        for (QAction *action : {in.settingsAction(), in.quitAction(), in.connectAction(),
                                in.disconnectAction(), in.aboutAction(), in.stopAction()})
            QVERIFY(!action->isCheckable());
        QCOMPARE(in.stopAction()->text(), QString("Stop"));
        QCOMPARE(in.connectAction()->text(), QString("Connect"));
        QCOMPARE(in.disconnectAction()->text(), QString("Disconnect"));

        QCOMPARE(in.tabTitles(), QStringList({"Data", "Graph"}));
        QCOMPARE(in.tabs()->currentIndex(), 0);
        QCOMPARE(in.tabs()->widget(0), in.ekranData());
        QCOMPARE(in.tabs()->widget(1), in.ekranGraph());
        QVERIFY(in.tabs()->isVisibleTo(window.get()));
        // The removed pages stay with the tab widget.
        QVERIFY(in.tabs()->isAncestorOf(in.ekranBalancer()));
        QVERIFY(in.tabs()->isAncestorOf(in.ekranVoltage()));
        QCOMPARE(in.status(), demo ? QString("Zentor 3 demo mode") : QString("Not connected."));

        QWidget *central = window->centralWidget();
        QCOMPARE(central->objectName(), QString("MainForm"));
        QCOMPARE(central->windowTitle(), QString("Zentor 3"));
        QVERIFY(window->windowTitle().isEmpty());
        QCOMPARE(central->layout()->objectName(), QString("verticalLayout"));
        QCOMPARE(central->layout()->spacing(), 0);
        QCOMPARE(central->layout()->contentsMargins(), QMargins(0, 0, 0, 1));
        QCOMPARE(central->layout()->indexOf(in.tabs()), 0);
        QCOMPARE(central->layout()->indexOf(in.statusLabel()), 1);

        QVERIFY(!in.lostTimer()->isActive());
        QVERIFY(!in.port().isOpen());
        // A tray icon exists only where the platform reports a system tray.
        QCOMPARE(in.trayIcon() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());

        // "Connect" and "Disconnect" reach the link only outside demo mode.
        const QString before = in.status();
        in.connectAction()->trigger();
        // Outside demo mode Connect tries the default COM2, which does not open here; in demo mode
        // both actions leave the status text untouched.
        QCOMPARE(in.status(), demo ? before : QString("Cannot open port COM2"));
        in.disconnectAction()->trigger();
        QCOMPARE(in.status(), demo ? before : QString("Port COM2 is closed."));

        // The destructor makes its call before it disconnects.
        calls.clear();
        QString statusAtLastCall;
        // The label is set by hand so that, had the disconnect text been written before the call,
        // the sampled status would not read "running".
        CoreDll::setObserver([&](int ordinal, const QList<int> &args) {
            calls.append({ordinal, args});
            statusAtLastCall = in.status();
        });
        in.statusLabel()->setText("running");
        window.reset();
        // The destructor makes the same single call as construction, with the last argument 0
        // instead of 1.
        QCOMPARE(calls, Calls({{1764, {3, 0}}}));
        QCOMPARE(statusAtLastCall, QString("running"));
    }

    void oneCellTwice()
    {
        MainDialog window;
        MainDialogInspector in(window);
        // The worked example fills the voltage labels on both pages; toggling One Cell must change
        // both, and toggling back must restore the exact pack text.
        in.parse(ReportLine::workedExample());
        auto *dataVoltage = in.ekranData()->findChild<QLabel *>("dataVoltage");
        auto *graphVoltage = in.ekranGraph()->findChild<QLabel *>("graphVoltage");
        QVERIFY(dataVoltage && graphVoltage);
        const QString dataPack = dataVoltage->text();
        const QString graphPack = graphVoltage->text();

        in.oneCellAction()->trigger();
        QVERIFY(in.jednaCela());
        QVERIFY(in.oneCellAction()->isChecked());
        QVERIFY(dataVoltage->text() != dataPack);
        QVERIFY(graphVoltage->text() != graphPack);

        in.oneCellAction()->trigger();
        QVERIFY(!in.jednaCela());
        QVERIFY(!in.oneCellAction()->isChecked());
        QCOMPARE(dataVoltage->text(), dataPack);
        QCOMPARE(graphVoltage->text(), graphPack);
    }

    // The menu bar draws no check indicator of its own; the state must still show on the item.
    void oneCellMarkShows_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("demo");

        QTest::newRow("no sheet") << "Windows" << QString() << false;
        QTest::newRow("QVGA sheet") << "Windows" << ":/files/application-qvga.qss" << false;
        QTest::newRow("VGA sheet") << "Windows" << ":/files/application-vga.qss" << false;
        QTest::newRow("QVGA sheet, demo mode") << "Windows" << ":/files/application-qvga.qss" << true;
        QTest::newRow("VGA sheet, demo mode") << "Windows" << ":/files/application-vga.qss" << true;
        QTest::newRow("Fusion style, VGA sheet") << "Fusion" << ":/files/application-vga.qss" << false;
    }

    void oneCellMarkShows()
    {
        QFETCH(QString, style);
        QFETCH(QString, sheet);
        QFETCH(bool, demo);
        QSettings().setValue("demo_mode", demo);

        // The look is applied before the window is built, so the window is created and drawn under
        // that style and sheet.
        const Look look(style, sheet);
        QVERIFY(look.applied);

        MainDialog window;
        MainDialogInspector in(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenuBar *bar = window.menuBar();
        QAction *oneCell = in.oneCellAction();
        const QRect item = bar->actionGeometry(oneCell);
        QVERIFY(!item.isEmpty());
        // The item must lie inside the bar, so the pictures show a visible item and not one moved
        // to the overflow menu.
        QVERIFY(bar->rect().contains(item));

        const auto picture = [&] { return bar->grab(item).toImage(); };
        // Clicked as a user would, then the pointer leaves so no hover look stays behind.
        const auto click = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, item.center());
            QTest::mouseMove(window.centralWidget(), window.centralWidget()->rect().center());
        };

        const QImage off = picture();
        click();
        QVERIFY(oneCell->isChecked());
        const QImage on = picture();
        // Checked and unchecked must draw differently, and unchecking must give back the first
        // picture exactly.
        QVERIFY(on != off);
        click();
        QVERIFY(!oneCell->isChecked());
        QCOMPARE(picture(), off);
        // The state does not move the items.
        QCOMPARE(bar->actionGeometry(oneCell), item);
    }

    // On a narrow bar "One Cell" goes to the overflow button's menu, which marks it; the
    // bar itself must then draw nothing of the hidden item.
    void oneCellMarkInOverflowMenu()
    {
        const Look look("Windows", ":/files/application-qvga.qss");
        QVERIFY(look.applied);
        MainDialog window;
        MainDialogInspector in(window);
        // showNormal undoes the maximised start, so resizing to 240 by 320 narrows the bar enough
        // to push One Cell into the overflow menu.
        window.showNormal();
        window.resize(240, 320);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenuBar *bar = window.menuBar();
        auto *overflow = bar->findChild<QToolButton *>("qt_menubar_ext_button");
        QVERIFY(overflow);
        // QTRY waits because the overflow button is shown only once the bar has been laid out at
        // its new width.
        QTRY_VERIFY(overflow->isVisible());
        QMenu *menu = overflow->menu();
        QVERIFY(menu && menu->actions().contains(in.oneCellAction()));

        const auto menuPicture = [&] {
            // The menu pops up below the bar and is grabbed only once exposed; a null image means
            // it never showed, which both callers check.
            menu->popup(bar->mapToGlobal(QPoint(0, bar->height())));
            QImage picture;
            if (QTest::qWaitForWindowExposed(menu))
                picture = menu->grab().toImage();
            menu->hide();
            return picture;
        };
        const QImage barOff = bar->grab().toImage();
        const QImage menuOff = menuPicture();
        QVERIFY(!menuOff.isNull());

        in.oneCellAction()->trigger();
        QVERIFY(in.oneCellAction()->isChecked());
        // Checking the hidden item must leave the bar's own picture unchanged while the overflow
        // menu's picture changes.
        QCOMPARE(bar->grab().toImage(), barOff);
        const QImage menuOn = menuPicture();
        QVERIFY(!menuOn.isNull());
        QVERIFY(menuOn != menuOff);
    }

    void exitQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the window") << false;
        QTest::newRow("Yes closes it") << true;
    }

    void exitQuestion()
    {
        QFETCH(bool, yes);
        MainDialog window;
        MainDialogInspector in(window);
        // The demo timer is started by hand so the test can see whether Yes stops it; 60 s keeps
        // it from firing during the test.
        in.demoTimer()->start(60000);

        QString title, text;
        QMessageBox::StandardButtons buttons;
        QPushButton *defaultButton = nullptr;
        QAbstractButton *noButton = nullptr;
        QWidget *parent = nullptr;
        // The hook records the box's title, text, buttons, default and parent, then clicks Yes or
        // No as the row asks, which ends its modal loop.
        whenMessageBoxShows([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            defaultButton = box->defaultButton();
            noButton = box->button(QMessageBox::No);
            parent = box->parentWidget();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });

        DebugLines debug;
        auto *quitButton = qobject_cast<QToolButton *>(window.menuBar()->cornerWidget(Qt::TopRightCorner));
        QVERIFY(quitButton);
        quitButton->click();

        QCOMPARE(title, QString("Exit"));
        QCOMPARE(text, QString("Do you want to leave the application ?"));
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(noButton);
        // No is the default button, so pressing Enter in the box keeps the application running.
        QCOMPARE(static_cast<QAbstractButton *>(defaultButton), noButton);
        QCOMPARE(parent, &window);

        QCOMPARE(window.isVisible(), !yes);
        QCOMPARE(in.demoTimer()->isActive(), !yes);
        // The "koniec" debug line appears once only when the answer is Yes.
        QCOMPARE(debug.count("koniec"), yes ? 1 : 0);
    }

    void desktopResized_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("storedDiffers");
        QTest::addColumn<bool>("viaSignal");
        QTest::addColumn<bool>("reacts");

        // Only screen 0 is handled, and it reacts only when the stored geometry differs from the
        // screen's current one.
        QTest::newRow("screen 1 is ignored") << 1 << true << false << false;
        QTest::newRow("screen 0 unchanged") << 0 << false << false << false;
        QTest::newRow("screen 0 changed") << 0 << true << false << true;
        QTest::newRow("work-area signal of the screen") << 0 << true << true << true;
    }

    void desktopResized()
    {
        QFETCH(int, screen);
        QFETCH(bool, storedDiffers);
        QFETCH(bool, viaSignal);
        QFETCH(bool, reacts);

        MainDialog window;
        MainDialogInspector in(window);
        // The window records the primary screen's available geometry when it is constructed.
        const QRect actual = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(in.availableGeometry(), actual);

        const QRect stale(1, 2, 30, 40);
        // A stored rectangle that differs from the screen's makes the window see a change when it
        // is next told about one.
        if (storedDiffers)
            in.availableGeometry() = stale;
        // The window starts unmaximised, so a reaction shows as maximising it.
        window.showNormal();
        QVERIFY(!window.isMaximized());

        DebugLines debug;
        if (viaSignal)
            emit QGuiApplication::primaryScreen()->availableGeometryChanged(actual);
        else
            window.desktopResized(screen);

        QCOMPARE(debug.count("desktopResized"), reacts ? 1 : 0);
        QCOMPARE(window.isMaximized(), reacts);
        // Screen 0 always ends with the stored geometry equal to the actual one, reacting or not;
        // screen 1 leaves the differing rectangle in place.
        QCOMPARE(in.availableGeometry(), screen == 0 ? actual : stale);
    }

    void trayActivation_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("brought");
        // Only a click or double click brings the window up maximised; the other reasons leave it
        // normal.
        QTest::newRow("click") << QSystemTrayIcon::Trigger << true;
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
        QTest::newRow("context click") << QSystemTrayIcon::Context << false;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
    }

    void trayActivation()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, brought);
        MainDialog window;
        window.showNormal();
        window.iconActivated(reason);
        QCOMPARE(window.isMaximized(), brought);
    }

    void aboutBoxStaysOnTopWithoutParent()
    {
        MainDialog window;
        MainDialogInspector in(window);
        bool seen = false;
        QWidget *parent = &window;
        Qt::WindowFlags flags;
        QTimer poll;
        // The poll runs inside the about box's modal loop, records its parent and flags, and
        // rejects it so that trigger returns.
        connect(&poll, &QTimer::timeout, &poll, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                seen = true;
                parent = modal->parentWidget();
                flags = modal->windowFlags();
                static_cast<QDialog *>(modal)->reject();
            }
        });
        poll.start(10);
        // After 5 s the poll is stopped whether or not a dialog appeared, so it cannot keep firing
        // in later tests.
        QTimer::singleShot(5000, &poll, &QTimer::stop);
        in.aboutAction()->trigger();
        QVERIFY(seen);
        QVERIFY(!parent);
        // The about box has no parent, yet it carries the stays-on-top flag.
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    }

    void settingsDialogTakesEffectWhenAccepted_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("ticks");
        QTest::newRow("accepted: new span at once") << true << 7;
        QTest::newRow("cancelled: old span") << false << 2;
    }

    void settingsDialogTakesEffectWhenAccepted()
    {
        QFETCH(bool, accept);
        QFETCH(int, ticks);
        QSettings().setValue("graph_time", "15min");
        MainDialog window;
        MainDialogInspector in(window);
        auto *view = in.ekranGraph()->findChild<GraphView *>("graphView");
        QVERIFY(view);
        view->resize(240, 160);
        // Paints the view onto a recording device and counts lines exactly 10 pixels tall: 2 with
        // the 15min span, 7 after accepting 60min, and 2 again after cancelling.
        auto fullTicks = [view] {
            RecordingPaintDevice device(QSize(240, 160));
            device.record(view);
            int n = 0;
            for (const PaintOp &op : device.ofType(PaintOp::Line))
                n += op.line.dy() == 10 ? 1 : 0;
            return n;
        };
        QCOMPARE(fullTicks(), 2);

        QWidget *parent = nullptr;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The poll stops as soon as it finds the dialog, so it edits and closes it only once.
            poll.stop();
            parent = dialog->parentWidget();
            auto *span = dialog->findChild<QComboBox *>("cbTime");
            span->setCurrentIndex(span->findText("60min"));
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        poll.start(10);
        QTimer::singleShot(5000, &poll, &QTimer::stop);
        in.settingsAction()->trigger();
        QCOMPARE(parent, &window);
        // After acceptance the graph is drawn with the new span at once, with nothing else
        // triggering a repaint.
        QCOMPARE(fullTicks(), ticks);
    }

    void settingsDialogRestartsDemo_data()
    {
        QTest::addColumn<bool>("startedInDemo");
        QTest::addColumn<bool>("demoInDialog");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("restarted");
        // The demo restarts only when it was on before, stays on in the dialog and the dialog is
        // accepted.
        QTest::newRow("demo kept on") << true << true << true << true;
        QTest::newRow("demo switched off") << true << false << true << false;
        QTest::newRow("demo switched on") << false << true << true << false;
        QTest::newRow("demo cancelled") << true << true << false << false;
    }

    void settingsDialogRestartsDemo()
    {
        QFETCH(bool, startedInDemo);
        QFETCH(bool, demoInDialog);
        QFETCH(bool, accept);
        QFETCH(bool, restarted);
        QSettings().setValue("demo_mode", startedInDemo);
        QSettings().setValue("test_data", "Balancing 4xLiFe");
        MainDialog window;
        MainDialogInspector in(window);
        const QStringList linesBefore = in.demoLines();
        // Index and newProcess are set away from their starting values, so a restart shows as a
        // reset of both.
        in.demoIndex() = 5; // as if five lines had been replayed
        in.newProcess() = false;

        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            dialog->findChild<QCheckBox *>("cbDemo")->setChecked(demoInDialog);
            auto *list = dialog->findChild<QListWidget *>("testData");
            // value(0) gives a null item if no entry has that exact text.
            list->setCurrentItem(list->findItems("Charge 12xLiFe", Qt::MatchExactly).value(0));
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        poll.start(10);
        QTimer::singleShot(5000, &poll, &QTimer::stop);
        in.settingsAction()->trigger();

        if (restarted) {
            QCOMPARE(in.demoLines().size(), 179); // the recording now chosen, from its first line
            QCOMPARE(in.demoIndex(), 0);
            QVERIFY(in.newProcess());
            QVERIFY(in.demoTimer()->isActive());
            QCOMPARE(in.status(), QStringLiteral("Zentor 3 demo mode"));
        } else {
            QCOMPARE(in.demoLines(), linesBefore);
            QCOMPARE(in.demoIndex(), 5);
            QVERIFY(!in.newProcess());
            // Without a restart the demo timer runs only if the window started in demo mode.
            QCOMPARE(in.demoTimer()->isActive(), startedInDemo);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
