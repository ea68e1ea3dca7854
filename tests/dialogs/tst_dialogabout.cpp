/*
 * Tests the about dialog: the order and texts of its widgets, the translation context of those
 * texts, its embedded picture, that its two address labels open nothing when clicked, and that
 * each way of closing it returns the expected result code. initTestCase must run first, pointing
 * user-scope native settings at a temporary folder so ends() can prove no settings file is ever
 * created there. A translator that tags every lookup with its context lets one case show the
 * form's texts are looked up under the dialog's class name.
 */
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include "dialogabout.h"
#include "testsupport.h"

namespace {

// Marks every text with the context it was looked up in.
class MarkingTranslator : public QTranslator
{
public:
    // Answers every lookup with "context|source", so a test reads back both the context used and
    // the original text; context DialogAbout and source "Close" give "DialogAbout|Close".
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        return QString::fromLatin1("%1|%2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    // A QTranslator with no file loaded reports itself empty; this one answers false so it counts
    // as holding translations.
    bool isEmpty() const override { return false; }
};

// Ways ends() finishes the dialog; each row of ends_data pairs one with the code exec() must
// return.
enum class End { CloseButton, Escape, CloseWindow };

} // namespace

// Registers End with the meta-type system so QTest::addColumn and QFETCH can carry it in data
// rows.
Q_DECLARE_METATYPE(End)

// Records every address handed to the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL passed to open(), in arrival order; empty means no label handed anything to the
    // desktop.
    QList<QUrl> opened;
public slots:
    // Named by string in QDesktopServices::setUrlHandler, so it must stay a slot with this exact
    // name and a const QUrl& argument.
    void open(const QUrl &url) { opened << url; }
};

class TestDialogAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void texts();
    void textsTranslatedInOwnContext();
    void picture();
    void addressesAreNotLinks();
    void ends_data();
    void ends();

private:
    QTemporaryDir configDir;
};

void TestDialogAbout::initTestCase()
{
    TestSupport::initApplication();
    QVERIFY(configDir.isValid());
    // Existing QSettings objects are not moved by setPath, so this runs before any case builds
    // one; all later settings in this process use the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir.path());
}

void TestDialogAbout::texts()
{
    DialogAbout dialog;
    QCOMPARE(dialog.objectName(), QString("DialogAbout"));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QCOMPARE(dialog.size(), QSize(240, 290));
    // Equal to a plain QDialog's flags, so the form adds no window hints of its own.
    QCOMPARE(dialog.windowFlags(), QDialog().windowFlags());

    // Top to bottom, as laid out.
    const QStringList order = {"label", "label_2", "label_3", "label_4", "aboutVersion", "pushButton"};
    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QString("verticalLayout"));
    // Exactly six items, so a widget added to the layout fails here before the order loop runs.
    QCOMPARE(layout->count(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(layout->itemAt(i)->widget()->objectName(), order[i]);
        // Only labels are checked for centring; the push button is not a QLabel and is skipped.
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
            QCOMPARE(label->alignment(), Qt::AlignCenter);
    }

    QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("Zentor 3 Charger"));
    QCOMPARE(dialog.findChild<QLabel *>("aboutVersion")->text(), QString("version 2V10"));
    QCOMPARE(dialog.findChild<QPushButton *>("pushButton")->text(), QString("Close"));

    // The two web addresses stay under reserved example domains.
    for (const char *name : {"label_3", "label_4"}) {
        const QString address = dialog.findChild<QLabel *>(name)->text();
        const QUrl url = QUrl::fromUserInput(address);
        QVERIFY2(url.isValid(), qPrintable(address));
        const QString host = url.host();
        QVERIFY2(host.endsWith(".example.com") || host.endsWith(".example.org")
                     || host.endsWith(".example.net") || host.endsWith(".example"),
                 qPrintable(address));
    }
    QVERIFY(dialog.findChild<QLabel *>("label_3")->text() != dialog.findChild<QLabel *>("label_4")->text());
}

void TestDialogAbout::textsTranslatedInOwnContext()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    {
        DialogAbout dialog;
        // Each text reached through the translator carries the class name as its context.
        QCOMPARE(dialog.windowTitle(), QString("DialogAbout|Dialog"));
        QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("DialogAbout|Zentor 3 Charger"));
        QVERIFY(dialog.findChild<QLabel *>("label_3")->text().startsWith("DialogAbout|"));
        QVERIFY(dialog.findChild<QLabel *>("label_4")->text().startsWith("DialogAbout|"));
        QCOMPARE(dialog.findChild<QPushButton *>("pushButton")->text(), QString("DialogAbout|Close"));
        // The version is set untranslated, over the form's own text.
        QCOMPARE(dialog.findChild<QLabel *>("aboutVersion")->text(), QString("version 2V10"));
        // label_2 holds only a picture, so its text stays empty even with every lookup marked.
        QVERIFY(dialog.findChild<QLabel *>("label_2")->text().isEmpty());
    }
    // The dialog in the inner block is gone by now; removing the translator keeps later cases
    // untranslated.
    QCoreApplication::removeTranslator(&translator);
}

void TestDialogAbout::picture()
{
    DialogAbout dialog;
    auto *label = dialog.findChild<QLabel *>("label_2");
    QVERIFY(label->text().isEmpty());

    const QPixmap expected(":/icons/zentor3.png");
    if (expected.isNull()) {
        // Without the embedded picture the label is left empty rather than showing something else.
        QVERIFY(label->pixmap().isNull());
        QSKIP("the embedded picture :/icons/zentor3.png is not built in");
    }
    QVERIFY(!label->pixmap().isNull());
    // Compared as images because QPixmap has no value equality; this proves the label shows
    // exactly the resource picture.
    QCOMPARE(label->pixmap().toImage(), expected.toImage());
}

void TestDialogAbout::addressesAreNotLinks()
{
    UrlCatcher catcher;
    // Routes http, https and file URLs to the catcher instead of the desktop, so any address a
    // click did open is recorded rather than launched.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    DialogAbout dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const char *name : {"label_3", "label_4"}) {
        auto *label = dialog.findChild<QLabel *>(name);
        // Plain text with external links off means the label has no link to emit or follow; the
        // clicks below check that in practice.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        QSignalSpy activated(label, &QLabel::linkActivated);
        const QPoint middle = label->rect().center();
        QTest::mouseClick(label, Qt::LeftButton, {}, middle);
        QTest::mouseDClick(label, Qt::LeftButton, {}, middle);
        QCOMPARE(activated.count(), 0);
    }
    QVERIFY(catcher.opened.isEmpty());
    // The clicks must not have closed the dialog either.
    QVERIFY(dialog.isVisible());

    // Restores the default handlers so later cases in the process are unaffected.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestDialogAbout::ends_data()
{
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("result");
    QTest::newRow("Close") << End::CloseButton << int(QDialog::Accepted);
    QTest::newRow("Escape") << End::Escape << int(QDialog::Rejected);
    QTest::newRow("window closed") << End::CloseWindow << int(QDialog::Rejected);
}

void TestDialogAbout::ends()
{
    QFETCH(End, end);
    QFETCH(int, result);

    DialogAbout dialog;
    // Queued with zero delay so it runs inside exec()'s event loop once the dialog is up; run
    // before exec() it would find nothing to end.
    QTimer::singleShot(0, &dialog, [&dialog, end] {
        switch (end) {
        case End::CloseButton:
            QTest::mouseClick(dialog.findChild<QPushButton *>("pushButton"), Qt::LeftButton);
            break;
        case End::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
        case End::CloseWindow: dialog.close(); break;
        }
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(!dialog.isVisible());
    // The box changes nothing in the store either way.
    QVERIFY(QSettings().allKeys().isEmpty());
    // Neither a key nor the file itself appears, so the dialog never writes a settings store on
    // any ending.
    QVERIFY(!QFileInfo::exists(QSettings().fileName()));
}

QTEST_MAIN(TestDialogAbout)
#include "tst_dialogabout.moc"
