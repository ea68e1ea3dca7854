/*
 * Tests the settings dialog against a real settings file kept in a fresh temporary folder per
 * case. It covers the form's layout, texts, focus order and slots; how stored values are matched
 * to the widgets when the dialog opens; what OK writes and what the other endings leave untouched;
 * and how the dialog copes with a damaged, misplaced, unreadable or write-protected store. Each
 * case writes the store with writeStore, builds the dialog, then reads the result back as text
 * with readStore or as raw bytes or file metadata with storeBytes. init and cleanup bracket every
 * case, since storePath and the permission reset both depend on the folder init makes.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

#include "dialogsettings.h"
#include "testsupport.h"

namespace {

// What the dialog shows and, on OK, writes when the store holds none of its six keys; finish and
// brokenStore build their expectations on it.
const QVariantMap firstRunValues = {
    {"bt_port", "COM1"},       {"graph_time", "60min"}, {"demo_mode", false},
    {"vibrator_at_end", false}, {"user_wave", false},    {"test_data", "Balancing 4xLiFe"},
};

// Returns a copy of map with each entry of changes put over it; map is taken by value, so the
// caller's map is untouched. With {a:1, b:2} and {b:3} the result is {a:1, b:3}.
QVariantMap with(QVariantMap map, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Marks every text with the context it was looked up in.
class MarkingTranslator : public QTranslator
{
public:
    // Answers every lookup with "context|source", so a test reads back both the context used and
    // the original text.
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        return QString::fromLatin1("%1|%2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    // A QTranslator with no file loaded reports itself empty; this one answers false so it counts
    // as holding translations.
    bool isEmpty() const override { return false; }
};

// Ways a finish() row ends the dialog; only Ok is expected to return Accepted.
enum class End { Ok, Cancel, Escape, CloseWindow };

} // namespace

// Registers End with the meta-type system so it can travel in test data columns.
Q_DECLARE_METATYPE(End)

class TestDialogSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void formTextsTranslatedInOwnContext();
    void load_data();
    void load();
    void finish_data();
    void finish();
    void brokenStore_data();
    void brokenStore();

private:
    // The native user-scope file QSettings resolves to once init() has pointed it at the temporary
    // folder; init() checks the two agree.
    QString storePath() const { return configDir->filePath("Mardek/zentor3.conf"); }
    void writeStore(const QVariantMap &values);
    QVariantMap readStore() const;
    QByteArray storeBytes() const;

    // Replaced in init() and released in cleanup(), so every case and every data row starts with
    // an empty folder.
    std::unique_ptr<QTemporaryDir> configDir;
};

void TestDialogSettings::initTestCase()
{
    TestSupport::initApplication();
}

void TestDialogSettings::init()
{
    // A fresh folder per case: no state leaks between rows, and Qt's cached file is never reused.
    configDir = std::make_unique<QTemporaryDir>();
    QVERIFY(configDir->isValid());
    // setPath does not affect settings objects that already exist, so it runs before anything in
    // the case builds one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir->path());
    // Confirms the file QSettings will use is the one storePath names, so storeBytes inspects the
    // right file.
    QCOMPARE(QSettings().fileName(), storePath());
}

void TestDialogSettings::cleanup()
{
    // Folders made unwritable by a case must still be removable.
    QFile::setPermissions(configDir->filePath("Mardek"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The file too, left unreadable or read-only by some brokenStore rows, before reset() deletes
    // the folder.
    QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
    configDir.reset();
}

void TestDialogSettings::writeStore(const QVariantMap &values)
{
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // sync() writes to disk now, so storeBytes taken right after sees the file, and status()
    // reports any write error.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

QVariantMap TestDialogSettings::readStore() const
{
    // Compared as the texts the INI file holds, so a bool and "true" match.
    QSettings settings;
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

QByteArray TestDialogSettings::storeBytes() const
{
    QFile file(storePath());
    // Readable: the raw content, so any rewrite, even with identical values, shows up as a change
    // in the bytes.
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    struct stat st;
    if (::stat(QFile::encodeName(storePath()).constData(), &st) != 0)
        return "<none>";
    // Unreadable: kind, size, time and inode still show whether it was touched or replaced.
    return QString("<%1 %2 %3.%4 %5>").arg(st.st_mode).arg(st.st_size).arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec).arg(st.st_ino).toUtf8();
}

// Turns every value into its text, so expected rows written with bools compare equal to
// readStore's output.
static QVariantMap asTexts(const QVariantMap &values)
{
    QVariantMap texts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        texts.insert(it.key(), it.value().toString());
    return texts;
}

void TestDialogSettings::form()
{
    DialogSettings dialog;
    QCOMPARE(dialog.objectName(), QString("DialogSettings"));
    QCOMPARE(dialog.windowTitle(), QString("Settings"));
    QCOMPARE(dialog.size(), QSize(240, 320));
    QCOMPARE(dialog.windowFlags(), QDialog().windowFlags());

    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QString("verticalLayout"));
    QCOMPARE(layout->spacing(), 3);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 1, 1, 2));
    QCOMPARE(layout->count(), 2);
    auto *formLayout = qobject_cast<QFormLayout *>(layout->itemAt(0)->layout());
    QVERIFY(formLayout);
    QCOMPARE(formLayout->objectName(), QString("formLayout"));
    auto *buttonBox = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(buttonBox);
    QCOMPARE(layout->itemAt(1)->widget(), buttonBox);
    QCOMPARE(buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QVERIFY(buttonBox->centerButtons());

    // Place of every widget in the form layout: row, column, text.
    struct Place { const char *name; int row; QFormLayout::ItemRole role; const char *text; };
    const Place places[] = {
        {"label", 0, QFormLayout::LabelRole, "BT port:"},
        {"cbBtPort", 0, QFormLayout::FieldRole, nullptr},
        {"cbDemo", 1, QFormLayout::FieldRole, "Demo Mode"},
        {"cbVibrator", 2, QFormLayout::FieldRole, "Vibrator at the end"},
        {"cbPlay", 3, QFormLayout::FieldRole, "Play mp3's"},
        {"label_2", 4, QFormLayout::LabelRole, "Time Graph"},
        {"cbTime", 4, QFormLayout::FieldRole, nullptr},
        {"label_3", 5, QFormLayout::LabelRole, "Test Data"},
        {"testData", 5, QFormLayout::FieldRole, nullptr},
    };
    // Six rows, 0 to 5, so no extra row can sit in the form unnoticed.
    QCOMPARE(formLayout->rowCount(), 6);
    for (const Place &place : places) {
        auto *widget = dialog.findChild<QWidget *>(place.name);
        QVERIFY2(widget, place.name);
        int row = -1;
        QFormLayout::ItemRole role;
        // Leaves row at -1 if the widget is not in this form layout, which then fails the row
        // comparison.
        formLayout->getWidgetPosition(widget, &row, &role);
        QCOMPARE(row, place.row);
        QCOMPARE(role, place.role);
        if (place.text)
            QCOMPARE(widget->property("text").toString(), QString(place.text));
    }
    // Rows 1 to 3 hold check boxes in the field column only, with nothing in the label column.
    for (int row = 1; row <= 3; ++row)
        QVERIFY(!formLayout->itemAt(row, QFormLayout::LabelRole));

    QStringList ports;
    // COM0 through COM10, eleven ports in numeric order.
    for (int i = 0; i <= 10; ++i)
        ports << QString("COM%1").arg(i);
    auto items = [](const QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    QCOMPARE(items(dialog.findChild<QComboBox *>("cbBtPort")), ports);
    QCOMPARE(items(dialog.findChild<QComboBox *>("cbTime")),
             QStringList({"15min", "30min", "60min"}));
    auto *list = dialog.findChild<QListWidget *>("testData");
    QStringList recordings;
    for (int row = 0; row < list->count(); ++row) {
        // Plain items of the default type only.
        QCOMPARE(list->item(row)->type(), int(QListWidgetItem::Type));
        recordings << list->item(row)->text();
    }
    QCOMPARE(recordings, QStringList({"Balancing 4xLiFe", "Charge 4xLiFe", "Discharge 4xLiFe",
                                      "Charge 12xLiFe", "Charge 8xNiCd"}));

    // The vibration choice is never shown, not even once the dialog is.
    auto *vibrator = dialog.findChild<QCheckBox *>("cbVibrator");
    // isHidden is already true before show(), so the box was hidden explicitly rather than merely
    // not shown yet.
    QVERIFY(vibrator->isHidden());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!vibrator->isVisible());
    QVERIFY(dialog.findChild<QCheckBox *>("cbPlay")->isVisible());

    // Creation order is the focus order; the hidden box stays in the chain, after the list.
    const QStringList order = {"label", "cbBtPort", "cbDemo", "cbPlay", "cbTime", "label_2",
                               "testData", "label_3", "cbVibrator", "buttonBox"};
    QStringList chain;
    // Walks the focus chain once round from the dialog, keeping only the named widgets; unnamed
    // ones, such as the buttons inside buttonBox, are ignored.
    for (QWidget *w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain()) {
        if (order.contains(w->objectName()))
            chain << w->objectName();
    }
    QCOMPARE(chain, order);
    QStringList children;
    // children() lists direct children in creation order, so matching it against the same list
    // shows the focus chain follows creation.
    for (QObject *child : dialog.children()) {
        if (order.contains(child->objectName()))
            children << child->objectName();
    }
    QCOMPARE(children, order);

    // accept() and reject() are the only slots of the class, in that order.
    const QMetaObject *meta = dialog.metaObject();
    QCOMPARE(meta->className(), "DialogSettings");
    QStringList slotNames;
    // Starting at methodOffset lists only methods the class itself declares, not QDialog's; any
    // added signal, slot or invokable would show up here.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        slotNames << meta->method(i).methodSignature();
    QCOMPARE(slotNames, QStringList({"accept()", "reject()"}));
}

void TestDialogSettings::formTextsTranslatedInOwnContext()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    {
        DialogSettings dialog;
        // Window title, a label, the hidden box, a combo item and a list item all carry the
        // DialogSettings context, so each kind of widget text goes through translation.
        QCOMPARE(dialog.windowTitle(), QString("DialogSettings|Settings"));
        QCOMPARE(dialog.findChild<QLabel *>("label_3")->text(), QString("DialogSettings|Test Data"));
        QCOMPARE(dialog.findChild<QCheckBox *>("cbVibrator")->text(),
                 QString("DialogSettings|Vibrator at the end"));
        QCOMPARE(dialog.findChild<QComboBox *>("cbTime")->itemText(2), QString("DialogSettings|60min"));
        QCOMPARE(dialog.findChild<QListWidget *>("testData")->item(4)->text(),
                 QString("DialogSettings|Charge 8xNiCd"));
    }
    // Removed after the dialog is destroyed, so later cases see untranslated texts.
    QCoreApplication::removeTranslator(&translator);
}

void TestDialogSettings::load_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("port");   // empty: no current item
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("vibrator");
    QTest::addColumn<bool>("play");
    // Expected current row of the recording list; that item must also be the only selected one.
    QTest::addColumn<int>("row");

    QTest::newRow("first run") << QVariantMap() << "COM1" << "60min" << false << false << false << 0;
    QTest::newRow("every key set")
        << QVariantMap({{"bt_port", "COM10"}, {"graph_time", "15min"}, {"demo_mode", true},
                        {"vibrator_at_end", true}, {"user_wave", true}, {"test_data", "Charge 12xLiFe"}})
        << "COM10" << "15min" << true << true << true << 3;
    // Ports must match an item exactly: com3 differs only in case and leaves no current item.
    QTest::newRow("port differs in case") << QVariantMap({{"bt_port", "com3"}})
                                          << "" << "60min" << false << false << false << 0;
    QTest::newRow("port is a prefix of an item") << QVariantMap({{"bt_port", "COM"}})
                                                 << "" << "60min" << false << false << false << 0;
    QTest::newRow("empty port") << QVariantMap({{"bt_port", ""}})
                                << "" << "60min" << false << false << false << 0;
    QTest::newRow("port outside the list") << QVariantMap({{"bt_port", "/dev/rfcomm0"}})
                                           << "" << "60min" << false << false << false << 0;
    // Spans match exactly too, so 30MIN selects nothing.
    QTest::newRow("span differs in case") << QVariantMap({{"graph_time", "30MIN"}})
                                          << "COM1" << "" << false << false << false << 0;
    QTest::newRow("empty span") << QVariantMap({{"graph_time", ""}})
                                << "COM1" << "" << false << false << false << 0;
    QTest::newRow("span 30min") << QVariantMap({{"graph_time", "30min"}})
                                << "COM1" << "30min" << false << false << false << 0;
    QTest::newRow("only the hidden box set") << QVariantMap({{"vibrator_at_end", true}})
                                             << "COM1" << "60min" << false << true << false << 0;
    // Charge 4xLiFe is found in Charge 4xLiFe and, ignoring case, inside Discharge 4xLiFe; the
    // earlier, row 1, is chosen.
    QTest::newRow("recording in two items, first row wins")
        << QVariantMap({{"test_data", "Charge 4xLiFe"}}) << "COM1" << "60min" << false << false << false << 1;
    // Recording match ignores case, unlike port and span: charge 8XNICD finds row 4.
    QTest::newRow("recording differs in case")
        << QVariantMap({{"test_data", "charge 8XNICD"}}) << "COM1" << "60min" << false << false << false << 4;
    // Containment is enough: DISCHARGE is found inside row 2.
    QTest::newRow("recording is part of an item")
        << QVariantMap({{"test_data", "DISCHARGE"}}) << "COM1" << "60min" << false << false << false << 2;
    // Empty text is contained in every item, so the first, row 0, is chosen.
    QTest::newRow("empty recording is in every item")
        << QVariantMap({{"test_data", ""}}) << "COM1" << "60min" << false << false << false << 0;
    // No item contains the text, yet row 0 is still current.
    QTest::newRow("recording in no item")
        << QVariantMap({{"test_data", "/tmp/own.log"}}) << "COM1" << "60min" << false << false << false << 0;
    QTest::newRow("last recording") << QVariantMap({{"test_data", "Charge 8xNiCd"}})
                                    << "COM1" << "60min" << false << false << false << 4;
}

void TestDialogSettings::load()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, port);
    QFETCH(QString, time);
    QFETCH(bool, demo);
    QFETCH(bool, vibrator);
    QFETCH(bool, play);
    QFETCH(int, row);

    writeStore(stored);
    // Taken before the dialog is built, so any write while loading, even of identical values,
    // changes the bytes.
    const QByteArray before = storeBytes();
    DialogSettings dialog;

    auto *cbBtPort = dialog.findChild<QComboBox *>("cbBtPort");
    auto *cbTime = dialog.findChild<QComboBox *>("cbTime");
    QCOMPARE(cbBtPort->currentText(), port);
    // An empty expected text means index -1, not an item whose text is empty.
    QCOMPARE(cbBtPort->currentIndex() == -1, port.isEmpty());
    QCOMPARE(cbTime->currentText(), time);
    QCOMPARE(cbTime->currentIndex() == -1, time.isEmpty());
    QCOMPARE(dialog.findChild<QCheckBox *>("cbDemo")->isChecked(), demo);
    QCOMPARE(dialog.findChild<QCheckBox *>("cbVibrator")->isChecked(), vibrator);
    QCOMPARE(dialog.findChild<QCheckBox *>("cbPlay")->isChecked(), play);
    auto *list = dialog.findChild<QListWidget *>("testData");
    QCOMPARE(list->currentRow(), row);
    // Exactly one selected item, the current one.
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->item(row)});

    // Loading only reads.
    QCOMPARE(storeBytes(), before);
}

void TestDialogSettings::finish_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QVariantMap>("expected");

    const QVariantMap someValues = {
        {"bt_port", "COM0"},       {"graph_time", "30min"}, {"demo_mode", true},
        {"vibrator_at_end", false}, {"user_wave", true},     {"test_data", "Discharge 4xLiFe"},
    };
    // What edit() picks, from any start.
    const QVariantMap edited = {{"bt_port", "COM5"}, {"graph_time", "15min"}, {"test_data", "Charge 12xLiFe"}};

    // A first-run OK writes all six keys with the values the dialog showed.
    QTest::newRow("first run, OK without changes writes all keys")
        << QVariantMap() << false << End::Ok << 1 << firstRunValues;
    QTest::newRow("OK without changes rewrites the same values")
        << someValues << false << End::Ok << 1 << someValues;
    // The edit clicks both check boxes, so demo_mode and user_wave flip from someValues' true to
    // false.
    QTest::newRow("OK after changes")
        << someValues << true << End::Ok << 1
        << with(someValues, with(edited, {{"demo_mode", false}, {"user_wave", false}}));
    // From first run both boxes start unchecked, so the edit turns them true.
    QTest::newRow("first run, OK after changes")
        << QVariantMap() << true << End::Ok << 1
        << with(firstRunValues, with(edited, {{"demo_mode", true}, {"user_wave", true}}));
    // Keys not stored are written with first-run values beside the one that was kept.
    QTest::newRow("one key stored, OK writes the other five")
        << QVariantMap({{"user_wave", true}}) << false << End::Ok << 1
        << with(firstRunValues, {{"user_wave", true}});
    // Three accepting rounds, only the first editing, with the hidden box never touched: its
    // stored true survives every write.
    QTest::newRow("hidden box kept through acceptances")
        << with(someValues, {{"vibrator_at_end", true}}) << true << End::Ok << 3
        << with(someValues, with(edited, {{"vibrator_at_end", true}, {"demo_mode", false}, {"user_wave", false}}));
    // A value no combo item matches leaves no current item, and its empty current text is what OK
    // writes.
    QTest::newRow("port and span matching no item are stored empty")
        << with(someValues, {{"bt_port", "com0"}, {"graph_time", "1h"}}) << false << End::Ok << 1
        << with(someValues, {{"bt_port", ""}, {"graph_time", ""}});
    // OK writes the selected item's own text, so a recording stored in another case comes back in
    // the item's case.
    QTest::newRow("recording in another case gets the item's own text")
        << with(someValues, {{"test_data", "CHARGE 8xnicd"}}) << false << End::Ok << 1
        << with(someValues, {{"test_data", "Charge 8xNiCd"}});
    // Nothing matches, row 0 is current, and its text replaces the unknown name.
    QTest::newRow("unknown recording becomes the first item")
        << with(someValues, {{"test_data", "own.log"}}) << false << End::Ok << 1
        << with(someValues, {{"test_data", "Balancing 4xLiFe"}});
    // The dialog writes only its own six keys; other keys keep their values.
    QTest::newRow("extra keys are left alone")
        << with(someValues, {{"window/x", "12"}}) << false << End::Ok << 1
        << with(someValues, {{"window/x", "12"}});

    // Any ending other than OK leaves the store byte for byte as before, even after edits.
    QTest::newRow("Cancel after changes writes nothing")
        << someValues << true << End::Cancel << 1 << someValues;
    // With nothing stored, Cancel leaves the store empty.
    QTest::newRow("first run, Cancel after changes writes nothing")
        << QVariantMap() << true << End::Cancel << 1 << QVariantMap();
    QTest::newRow("Escape after changes writes nothing")
        << someValues << true << End::Escape << 1 << someValues;
    // Closing keeps even a value the dialog could not show, such as com3.
    QTest::newRow("closing the window after changes writes nothing")
        << QVariantMap({{"bt_port", "com3"}}) << true << End::CloseWindow << 1
        << QVariantMap({{"bt_port", "com3"}});
}

void TestDialogSettings::finish()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, edit);
    QFETCH(End, end);
    QFETCH(int, rounds);
    QFETCH(QVariantMap, expected);

    writeStore(stored);
    const QByteArray before = storeBytes();
    const bool accepting = end == End::Ok;

    for (int round = 0; round < rounds; ++round) {
        DialogSettings dialog;
        // Runs inside exec()'s loop once the dialog is up; the mouse clicks reach real widgets, so
        // the boxes toggle by the same path as a user's click.
        QTimer::singleShot(0, &dialog, [&dialog, edit, end] {
            if (edit) {
                auto *demo = dialog.findChild<QCheckBox *>("cbDemo");
                auto *play = dialog.findChild<QCheckBox *>("cbPlay");
                QTest::mouseClick(demo, Qt::LeftButton);
                QTest::mouseClick(play, Qt::LeftButton);
                // Index 5 is COM5 and index 0 is 15min, the values edited in finish_data expects.
                dialog.findChild<QComboBox *>("cbBtPort")->setCurrentIndex(5);
                dialog.findChild<QComboBox *>("cbTime")->setCurrentIndex(0);
                auto *list = dialog.findChild<QListWidget *>("testData");
                // Clicks row 3, Charge 12xLiFe, at the centre of its visual rectangle in the
                // viewport.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(3)).center());
            }
            auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
            switch (end) {
            case End::Ok: buttons->button(QDialogButtonBox::Ok)->click(); break;
            case End::Cancel: buttons->button(QDialogButtonBox::Cancel)->click(); break;
            case End::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
            case End::CloseWindow: dialog.close(); break;
            }
        });
        QCOMPARE(dialog.exec(), accepting ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // Toggled twice over two rounds would undo the edit; edit only once.
        edit = false;
    }

    // Both sides are compared as text, so a stored bool true matches an expected true.
    QCOMPARE(readStore(), asTexts(expected));
    // Rows that do not accept must also leave the file untouched, not just hold the same values.
    if (!accepting)
        QCOMPARE(storeBytes(), before);
}

void TestDialogSettings::brokenStore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("garbage file") << "garbage";
    QTest::newRow("folder in place of the file") << "folder";
    QTest::newRow("unreadable file") << "unreadable";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("read-only folder") << "read-only folder";
}

void TestDialogSettings::brokenStore()
{
    QFETCH(QString, kind);

    // The folder is made for every kind, so a file or a folder can then be created at the store
    // path.
    QVERIFY(QDir(configDir->path()).mkpath("Mardek"));
    QVariantMap shown = firstRunValues;
    if (kind == "garbage") {
        QByteArray garbage;
        quint32 x = 12345;
        // A fixed seed and update give the same 8192 bytes every run, one from the top of each
        // step, so the garbage row is repeatable.
        for (int i = 0; i < 8192; ++i) {
            x = x * 1103515245u + 12345u;
            garbage.append(char(x >> 24));
        }
        static const char tail[] = "\n[General\n=\n==\n[\n]]]\n\\\\\\\n\"\"\"\x00\x01\xff";
        // sizeof minus one drops only the terminating NUL and keeps the embedded \x00, which a
        // C-string append would stop at.
        garbage.append(tail, sizeof(tail) - 1);
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    } else if (kind == "folder") {
        // A folder at the file's own path, so QSettings can neither read nor write the store.
        QVERIFY(QDir().mkpath(storePath()));
    } else {
        // Written by hand, so no settings object of this process has seen the file yet.
        shown = with(firstRunValues, {{"bt_port", "COM7"}, {"user_wave", true}});
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nbt_port=COM7\nuser_wave=true\n");
        file.close();
        if (kind == "unreadable") {
            // No permissions at all: the file cannot be read, so the dialog shows first-run values
            // instead of COM7.
            QVERIFY(QFile::setPermissions(storePath(), {}));
            shown = firstRunValues;
        } else if (kind == "read-only") {
            // Readable but not writable: COM7 and user_wave show, but OK cannot save.
            QVERIFY(QFile::setPermissions(storePath(), QFile::ReadOwner));
        } else {
            // Folder without write access: the file can still be read, but nothing in the folder
            // can be created or replaced.
            QVERIFY(QFile::setPermissions(configDir->filePath("Mardek"),
                                          QFile::ReadOwner | QFile::ExeOwner));
        }
        // Root reads and writes regardless of permissions.
        QFile probe(storePath());
        // Each kind probes the very permission it relies on; if it does not stop the current user,
        // the case is skipped.
        const bool binds = kind == "unreadable" ? !probe.open(QIODevice::ReadOnly)
                         : kind == "read-only"  ? !QFileInfo(storePath()).isWritable()
                                                : !QFileInfo(configDir->filePath("Mardek")).isWritable();
        if (!binds)
            QSKIP("file permissions do not bind this user");
    }
    // Bytes, or metadata for an unreadable file, taken after setup, for comparison once the dialog
    // has closed.
    const QByteArray before = storeBytes();

    {
        DialogSettings dialog;
        QCOMPARE(dialog.findChild<QComboBox *>("cbBtPort")->currentText(), shown["bt_port"].toString());
        QCOMPARE(dialog.findChild<QComboBox *>("cbTime")->currentText(), shown["graph_time"].toString());
        QCOMPARE(dialog.findChild<QCheckBox *>("cbDemo")->isChecked(), shown["demo_mode"].toBool());
        // No kind stores vibrator_at_end, so the hidden box is expected unchecked in every row.
        QCOMPARE(dialog.findChild<QCheckBox *>("cbVibrator")->isChecked(), false);
        QCOMPARE(dialog.findChild<QCheckBox *>("cbPlay")->isChecked(), shown["user_wave"].toBool());
        // Row 0 whether test_data is absent, unreadable or never parsed.
        QCOMPARE(dialog.findChild<QListWidget *>("testData")->currentRow(), 0);

        // A failed write closes the dialog as usual.
        dialog.findChild<QCheckBox *>("cbDemo")->setChecked(true);
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    // Apart from garbage, the blocked write leaves the store exactly as before.
    if (kind != "garbage")
        QCOMPARE(storeBytes(), before);
    else
        QVERIFY(storeBytes().contains("\ndemo_mode=true\n")); // the next run sees the choice

    // A dialog opened after the broken write still has a current recording.
    DialogSettings again;
    QVERIFY(again.findChild<QListWidget *>("testData")->currentItem());
}

QTEST_MAIN(TestDialogSettings)
#include "tst_dialogsettings.moc"
