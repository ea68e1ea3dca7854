// Built once per country (see CMakeLists.txt): the locale comes from the environment.
#include <QDir>
#include <QtTest>

#include "alerttest.h"
#include "testsupport.h"
#include "wavwriter.h"

using namespace AlertTest;

// Checks the message box and sound that the window shows when a process ends, once per row of
// endOfProcess_data. cleanup removes each row's wav files, so the next row starts with none of
// them.
class TestEndSound : public QObject
{
    Q_OBJECT
private slots:
    // Qt loads sound files on a thread of its own; a load still running at exit leaks.
    void cleanupTestCase() { QTest::qWait(500); }

    void initTestCase()
    {
        TestSupport::initApplication();
        // The system locale must be the country this build was made for. Otherwise ALERT_SUFFIX
        // and the file the window picks would disagree.
        QCOMPARE(int(QLocale::system().territory()), int(ALERT_TERRITORY));
        m_dir = QCoreApplication::applicationDirPath();
    }

    void cleanup()
    {
        // Tries all nine base and suffix names, whether or not the row wrote them; removing a file
        // that is not there just returns false.
        for (const char *base : {"error", "aborted", "end"})
            for (const char *suffix : {"", "_pl", "_de"})
                QFile::remove(m_dir + '/' + base + suffix + ".wav");
    }

    void endOfProcess_data()
    {
        // kind goes to processEnded: 0 for error, 1 for aborted and 2 for completed in the rows
        // below. suffixedFiles writes the _pl and _de variants, and plainFile writes the
        // unsuffixed one.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("suffixedFiles");
        QTest::addColumn<bool>("plainFile");

        const QString error = QStringLiteral(":/icons/error.png");
        const QString cancel = QStringLiteral(":/icons/cancel.png");
        const QString finish = QStringLiteral(":/icons/finish.png");
        QTest::newRow("error, country files") << 0 << error << "Error in process !" << "Error" << "error" << true << true;
        QTest::newRow("error, plain file only") << 0 << error << "Error in process !" << "Error" << "error" << false << true;
        QTest::newRow("aborted, country files") << 1 << cancel << "Process aborted by user." << "Aborted" << "aborted" << true << true;
        QTest::newRow("aborted, plain file only") << 1 << cancel << "Process aborted by user." << "Aborted" << "aborted" << false << true;
        QTest::newRow("aborted, no file") << 1 << cancel << "Process aborted by user." << "Aborted" << "aborted" << false << false;
        QTest::newRow("completed, country files") << 2 << finish << "Process completed." << "End" << "end" << true << true;
        QTest::newRow("completed, plain file only") << 2 << finish << "Process completed." << "End" << "end" << false << true;
        // In a build whose suffix is empty, this row expects the plain name, which is not written,
        // so expectPlaying is false.
        QTest::newRow("completed, country files only") << 2 << finish << "Process completed." << "End" << "end" << true << false;
    }
    void endOfProcess()
    {
        QFETCH(int, kind);
        QFETCH(QString, icon);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, base);
        QFETCH(bool, suffixedFiles);
        QFETCH(bool, plainFile);

        // Both country variants lie beside the program, so each country must pick its own.
        if (suffixedFiles) {
            // The two variants get different pitches, so each is a distinct sound; 3000 is the
            // tone's length in ms.
            QVERIFY(WavWriter::writeTone(m_dir + '/' + base + "_pl.wav", 3000, 330));
            QVERIFY(WavWriter::writeTone(m_dir + '/' + base + "_de.wav", 3000, 550));
        }
        if (plainFile)
            QVERIFY(WavWriter::writeTone(m_dir + '/' + base + ".wav", 3000));
        const QString suffix = QStringLiteral(ALERT_SUFFIX);
        // For example, in the "error, country files" row of a build with suffix _pl, this is
        // error_pl.wav. With an empty suffix, or with suffixedFiles false, it is error.wav.
        const QString expectedSound =
            m_dir + '/' + base + (suffixedFiles && !suffix.isEmpty() ? suffix : QString()) + ".wav";
        // A missing expected file means the sound must fail and not claim to play.
        const bool expectPlaying = QFile::exists(expectedSound);

        MainDialog window;
        MainDialogInspector in(window);
        // Filled while the box is open, because the box and its sound are gone once processEnded
        // returns.
        struct
        {
            bool seen = false;
            QImage icon;
            QString text, title;
            QMessageBox::StandardButtons buttons;
            int buttonCount = 0;
            bool windowMaximized = false;
            bool boxHeldInMsgBox = false;
            QString soundFile;
            bool playingAtOpen = false;
            bool playingLater = false;
        } seen;
        QPointer<QMessageBox> openedBox;
        // Runs while the box is on screen. The sound is read before clickClose, since closing the
        // box deletes the sound.
        whenBoxShown([&](QMessageBox *box) {
            seen.seen = true;
            openedBox = box;
            seen.icon = box->iconPixmap().toImage();
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.buttons = box->standardButtons();
            seen.buttonCount = box->buttons().size();
            seen.windowMaximized = window.isVisible() && window.isMaximized();
            seen.boxHeldInMsgBox = in.msgBox() == box;
            if (Sound *sound = in.sound()) {
                seen.soundFile = sound->fileName();
                seen.playingAtOpen = sound->isPlaying();
                // A sound that cannot play must not claim to play on.
                (void)QTest::qWaitFor([&]() { return !in.sound() || !in.sound()->isPlaying(); }, 1000);
                seen.playingLater = in.sound() && in.sound()->isPlaying();
            }
            clickClose(box);
        });
        // Returns only after the callback has closed the box.
        in.processEnded(kind);

        QVERIFY(seen.seen);
        QVERIFY(seen.windowMaximized);
        QVERIFY(seen.boxHeldInMsgBox);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Close));
        QCOMPARE(seen.buttonCount, 1);
        // The box is gone once the call returns, and so is its sound.
        QVERIFY(openedBox.isNull());
        QVERIFY(!in.msgBox());
        QVERIFY(!in.sound());

        // The sound fields are checked only when audio output exists; the box and icon checks run
        // either way.
        const bool audio = Sound::isAvailable();
        if (audio) {
            QCOMPARE(seen.soundFile, expectedSound);
            QCOMPARE(seen.playingAtOpen, expectPlaying);
            QCOMPARE(seen.playingLater, expectPlaying);
        }

        const QImage expectedIcon = QPixmap(icon).toImage();
        QVERIFY2(!expectedIcon.isNull(), qPrintable(icon));
        QCOMPARE(seen.icon.size(), QSize(64, 64));
        // Both images are converted to one format, so the comparison is pixel by pixel and not by
        // how each image was stored.
        QCOMPARE(seen.icon.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expectedIcon.convertToFormat(QImage::Format_ARGB32_Premultiplied));

        // Comes after every other check, so those run even without an audio device.
        ZENTOR3_REQUIRE_AUDIO(audio, "no audio output device, so no end sound to look at; script/test provides one");
    }

private:
    // Folder of the test program; the sound files are written and expected there.
    QString m_dir;
};

QTEST_MAIN(TestEndSound)
#include "tst_endsound.moc"
