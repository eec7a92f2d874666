// The spot details, the sidecar, "Make!" and the delivery render in the real
// window, with the real FFmpeg on generated clips. Outputs are checked with
// FFprobe and FFmpeg, not with the program's own readers.
#include "app/app_context.h"
#include "app/delivery_progress.h"
#include "app/get_clip.h"
#include "app/mywindow.h"
#include "media_check.h"
#include "scripted_dialogs.h"
#include "test_clips.h"
#include "test_env.h"
#include "tools/delivery_job.h"
#include "tools/encode_run.h"
#include "ui_mainwindow.h"
#include "url_recorder.h"
#include "util/console.h"
#include "window_fixture.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using testclips::Clip;

using testenv::readFile;
using testenv::writeFile;

class TestDelivery : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUpFixture();
        for (Clip c :
             {Clip::ConformMxf, Clip::LoudMp4, Clip::MonoMov, Clip::Stereo6Mov, Clip::SlamMov})
            testclips::path(c);
    }
    void cleanupTestCase() { tearDownFixture(); }
    void init() { freshHome(); }
    void cleanup() { dropHome(); }

    void extraFileSlots()
    {
        auto w = open();
        QTemporaryDir dir;
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
            dialogs->files.enqueue(dir.filePath(name));
        for (int i = 0; i < 3; ++i)
            w->ui->pushButton_PickFile->click();
        QCOMPARE(dialogs->shown[0].title, QString("Select Extra file"));
        QCOMPARE(dialogs->shown[0].extra, QString("all files(*.*)"));
        QCOMPARE(w->prefs.text(prefs::key::LastInputLoc), dir.path());
        QCOMPARE(w->ui->lineEdit_ADDITIONAL_FILE_003->text(), dir.filePath("c.pdf"));
        // "Clear" with slots 1 to 3 filled empties slot 3; the next pick fills it again.
        w->clip()["ADDITIONAL_FILE_002"] = "";
        w->ui->pushButton_ClearFile->click();
        QCOMPARE(w->clip()["ADDITIONAL_FILE_003"], Json(""));
        QCOMPARE(w->clip()["ADDITIONAL_FILE_001"], Json(dir.filePath("a.pdf").toStdString()));
        dialogs->files.enqueue(dir.filePath("d.pdf"));
        w->ui->pushButton_PickFile->click();
        QCOMPARE(w->clip()["ADDITIONAL_FILE_002"], Json(dir.filePath("d.pdf").toStdString()));
        // "Clear All" touches nothing but the slots.
        w->ui->lineEdit_PRODUCT->setText("Choco");
        w->clip()["PRODUCT"] = "Choco";
        w->ui->pushButton_ClearAll->click();
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(
                w->clip()[QString("ADDITIONAL_FILE_%1").arg(n, 3, 10, QChar('0')).toStdString()],
                Json(""));
        QCOMPARE(w->clip()["PRODUCT"], Json("Choco"));
        QCOMPARE(w->ui->lineEdit_ADDITIONAL_FILE_001->text(), QString());
    }

    void audioFlagsFlip()
    {
        auto w = open();
        w->show();
        QTest::mouseClick(w->ui->checkBox_LOW_LOUDNESS_LEVEL, Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, 8));
        QCOMPARE(w->clip()["LOW_LOUDNESS_LEVEL"], Json(true));
        QTest::mouseClick(w->ui->checkBox_MULTI_CHANNEL_AUDIO, Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, 8));
        QCOMPARE(w->clip()["MULTI_CHANNEL_AUDIO"], Json(true));
    }

    void sidecarRoundTripThroughTheWindow()
    {
        QTemporaryDir dir;
        {
            auto w = open();
            w->clip()["ADDITIONAL_FILE_001"] = "/some/where/notes.pdf";
            w->clip()["LOW_LOUDNESS_LEVEL"] = true;
            w->displayclip();
            w->prefs.setText(prefs::key::LastLoc, dir.path());
            w->createbasename();
            QCOMPARE(w->basename, QString("Mars_Mars-Delight_20_1_%1_HD")
                                      .arg(QDate::currentDate().toString("dd-MM-yyyy")));
            QVERIFY(w->createXML());
            QVERIFY(dialogs->messages().isEmpty());
        }
        const QString xml = dir.filePath(QString("Mars_Mars-Delight_20_1_%1_HD.xml")
                                             .arg(QDate::currentDate().toString("dd-MM-yyyy")));
        const QByteArray bytes = readFile(xml);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<COMMERCIAL_DETAILS>\n\t<PRODUCT>Mars</PRODUCT>\n"));
        QVERIFY(bytes.contains("\t<ADDITIONAL_FILE_001>notes.pdf</ADDITIONAL_FILE_001>\n"));
        QVERIFY(bytes.endsWith("</COMMERCIAL_DETAILS>"));
        QVERIFY(!bytes.contains("VIDEO"));

        auto w = open();
        w->clip()["PRODUCT"] = "Other";
        w->clip()["LOW_LOUDNESS_LEVEL"] = false;
        w->ui->actionOpen_XML->trigger(); // cancelled
        QCOMPARE(w->clip()["PRODUCT"], Json("Other"));
        dialogs->files.enqueue(xml);
        w->ui->actionOpen_XML->trigger();
        QCOMPARE(dialogs->shown.last().title, QString("Select a XML."));
        QVERIFY(dialogs->messages().isEmpty());
        QCOMPARE(w->clip()["PRODUCT"], Json("Mars"));
        QCOMPARE(w->clip()["ADDITIONAL_FILE_001"], Json("notes.pdf"));
        QCOMPARE(w->clip()["LOW_LOUDNESS_LEVEL"], Json(true));
        QVERIFY(w->ui->checkBox_LOW_LOUDNESS_LEVEL->isChecked());
        QCOMPARE(w->ui->lineEdit_PRODUCT->text(), QString("Mars"));
    }

    void brokenSidecarChangesNothing()
    {
        QTemporaryDir dir;
        const QString xml = dir.filePath("spot.xml");
        writeFile(xml, "<COMMERCIAL_DETAILS><PRODUCT>Broken");
        auto w = open();
        const Json before = w->clip();
        w->loadXML(xml);
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages()[0].contains(xml));
        QCOMPARE(w->clip(), before);
    }

    void incompleteSidecarWarns()
    {
        QTemporaryDir dir;
        const QString xml = dir.filePath("spot.xml");
        writeFile(
            xml,
            "<X><PRODUCT>Cola</PRODUCT><CLIENT_ID>77</CLIENT_ID><TC_IN>01:00:00:00</TC_IN></X>");
        auto w = open();
        w->loadXML(xml);
        QCOMPARE(dialogs->messages(),
                 QStringList{"Could not find all requested fields in this XML!"});
        QCOMPARE(w->clip()["PRODUCT"], Json("Cola"));
        QCOMPARE(w->clip()["CLIENT_ID"], Json("77"));
        QCOMPARE(w->clip()["TC_IN"], Json("00:00:00:00"));
    }

    void sidecarBesideVideoIsRead()
    {
        QTemporaryDir dir;
        const QString video = dir.filePath("spot.mov");
        QVERIFY(QFile::copy(testclips::path(Clip::Stereo6Mov), video));
        writeFile(dir.filePath("spot.xml"),
                  "<COMMERCIAL_DETAILS><PRODUCT>Fromxml</PRODUCT><TC_OUT>09:09:09:09</TC_OUT>"
                  "</COMMERCIAL_DETAILS>");
        auto w = open();
        load(*w, video);
        QCOMPARE(w->clip()["PRODUCT"], Json("Fromxml"));
        // The probe's timecodes win over the sidecar's.
        QCOMPARE(w->clip()["TC_OUT"], Json("00:00:01:24"));
        QVERIFY(dialogs->messages().contains("Could not find all requested fields in this XML!"));
    }

    void longBaseNameWarns()
    {
        auto w = open();
        w->ui->lineEdit_PRODUCT->setText(QString(80, 'a'));
        w->createbasename();
        QCOMPARE(w->basename.size(), 80 + QString("_Mars-Delight_20_1_01-01-2000_HD").size());
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(
            dialogs->messages()[0].startsWith("Total length of filename is 16 chars too long."));
    }

    // clang-format off
    void makeRefusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("short date") << "DATE" << "1-1-2000" << "Date format seems wrong,\nit should be dd-mm-yyyy";
        QTest::newRow("no product") << "PRODUCT" << "" << "Please enter a Product name";
        QTest::newRow("filtered product") << "PRODUCT" << "!!!" << "Please enter a Product name";
        QTest::newRow("no title") << "TITLE" << "" << "Please enter the Title";
        QTest::newRow("no version") << "VERSION" << "" << "Please enter a version number";
        QTest::newRow("no advertiser") << "ADVERTISER" << "" << "Please enter an Advertiser name";
        QTest::newRow("no agency") << "AGENCY" << "" << "Please enter a Buro / Agency name";
    }
    // clang-format on
    void makeRefusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        auto w = open();
        load(*w, testclips::path(Clip::ConformMxf));
        auto *edit = w->findChild<QLineEdit *>("lineEdit_" + field);
        if (field == "DATE")
            edit->setInputMask(QString());
        edit->setText(value);
        dialogs->shown.clear();
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages(), QStringList{message});
        QVERIFY(dialogs->shown.size() == 1); // no save dialog
    }

    void makeBeforeAnyClip()
    {
        auto w = open();
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages(), QStringList{"I can't find a clip to process..."});
    }

    void makeOnRefusedClip()
    {
        auto w = open();
        load(*w, testclips::path(Clip::MonoMov));
        dialogs->shown.clear();
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages(), QStringList{"I can't find a clip to process..."});
    }

    void makeWhileAnalysing()
    {
        auto w = open();
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        w->loadvideo(testclips::path(Clip::ConformMxf));
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages(),
                 QStringList{"I'm not yet done analyzing, please wait a few seconds"});
        QVERIFY(done.wait(120000));
    }

    void makeWarnsAboutTranscodeThenValidates()
    {
        auto w = open();
        load(*w, testclips::path(Clip::LoudMp4));
        dialogs->shown.clear();
        w->prefs[prefs::key::ForceTranscode] = false;
        w->ui->lineEdit_TITLE->setText("");
        w->ui->pushButton_Make->click();
        QCOMPARE(
            dialogs->messages(),
            (QStringList{"You've choosen NOT to transcode, this WILL result in a rejected clip!",
                         "Please enter the Title"}));
    }

    // Faults no transcode mends (black at the head, sound out of phase):
    // Make! says what to do instead and asks, Cancel the default; the
    // delivery checks' transcode warning, whose advice would be wrong here,
    // is not shown.
    // clang-format off
    void makeAsksOnFaultsNoTranscodeMends_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Continue") << true;
    }
    // clang-format on
    void makeAsksOnFaultsNoTranscodeMends()
    {
        QFETCH(bool, goOn);
        auto w = open();
        load(*w, testclips::path(Clip::QcFaultsMov));
        w->prefs[prefs::key::ForceTranscode] = false;
        dialogs->shown.clear();
        dialogs->answers.enqueue(goOn);
        w->ui->pushButton_Make->click();
        QVERIFY(!dialogs->shown.isEmpty());
        const auto &asked = dialogs->shown.first();
        QCOMPARE(asked.kind, QString("ask"));
        QCOMPARE(asked.extra, QString("No"));
        QVERIFY2(asked.text.contains("Black picture at the head") &&
                     asked.text.contains("What to do: Re-edit so that the programme fills") &&
                     asked.text.contains("out of phase") &&
                     asked.text.contains("What to do: Invert the polarity"),
                 qPrintable(asked.text));
        QVERIFY(!dialogs->messages().join('|').contains("choosen NOT to transcode"));
        bool saveShown = false;
        for (const auto &shown : dialogs->shown)
            saveShown = saveShown || shown.kind == "save";
        // Continue goes on to where the delivery is saved; Cancel writes nothing.
        QCOMPARE(saveShown, goOn);
        QVERIFY(!w->rendering());
    }

    void makeSaveDialogAndNameRules()
    {
        QTemporaryDir out;
        auto w = open();
        load(*w, testclips::path(Clip::ConformMxf));
        dialogs->shown.clear();
        w->ui->pushButton_Make->click(); // cancelled
        const QString base = w->basename;
        QCOMPARE(dialogs->shown.last().kind, QString("save"));
        QCOMPARE(dialogs->shown.last().title, QString("Make Spot / XML"));
        QCOMPARE(dialogs->shown.last().text, base);
        QCOMPARE(dialogs->shown.last().extra, QString("MXF (*.mxf)"));
        QCOMPARE(w->prefs.text(prefs::key::LastLoc), QString());

        // A changed name is refused, but the folder is remembered.
        dialogs->files.enqueue(out.filePath(base.toLower() + ".mxf"));
        w->ui->pushButton_Make->click();
        QCOMPARE(
            dialogs->messages().last(),
            QString("You're NOT supposed to change the name! \n I'm not going to do anything."));
        QCOMPARE(w->prefs.text(prefs::key::LastLoc), out.path());
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
        w->ui->pushButton_Make->click(); // cancelled: the dialog now starts there
        auto lastSave = std::find_if(dialogs->shown.rbegin(), dialogs->shown.rend(),
                                     [](const auto &s) { return s.kind == "save"; });
        QCOMPARE(lastSave->text, out.filePath(base));
    }

    void makeOverSourceWritesOnlyXml()
    {
        QTemporaryDir dir;
        const QString video = dir.filePath("source.mxf");
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), video));
        auto w = open();
        load(*w, video);
        QVERIFY(w->problems.isEmpty());
        dialogs->shown.clear();
        dialogs->files.enqueue(video);
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages(), QStringList{"Done, I've only added XML"});
        QVERIFY(QFile::exists(dir.filePath(w->basename + ".xml")));
        QCOMPARE(readFile(video), readFile(testclips::path(Clip::ConformMxf)));

        // With a finding the source is never overwritten.
        w->problems.minorError << "Start TC is not 00:00:00:00";
        dialogs->files.enqueue(video);
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages().last(),
                 QString("This clip needs work, cannot overwrite the source clip. \n Please pick a "
                         "different output folder!"));
    }

    // The base name "Make!" gives the conforming clip with the window's
    // record (the first "Make!" is cancelled).
    QString conformBaseName()
    {
        auto w = open();
        load(*w, testclips::path(Clip::ConformMxf));
        w->ui->pushButton_Make->click();
        return w->basename;
    }

    // clang-format off
    void makeThroughALinkedFolderKeepsTheSource_data()
    {
        QTest::addColumn<QString>("answer"); // the folder the save dialog answers with
        QTest::newRow("answered through the link") << "linked";
        QTest::newRow("answered through the real folder") << "real";
    }
    // clang-format on
    void makeThroughALinkedFolderKeepsTheSource()
    {
        QFETCH(QString, answer);
        const QString base = conformBaseName();
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("real")));
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("linked")));
        // A source already named as its delivery, picked through the link.
        QVERIFY(
            QFile::copy(testclips::path(Clip::ConformMxf), dir.filePath("real/" + base + ".mxf")));
        const QByteArray before = readFile(dir.filePath("real/" + base + ".mxf"));
        const QString picked = dir.filePath("linked/" + base + ".mxf");
        auto w = open();
        w->prefs[prefs::key::Mp4] = false;
        w->prefs[prefs::key::OpenOutputFolder] = false;
        load(*w, picked);
        QCOMPARE(w->ui->lineEdit_VIDEO->text(), picked);
        QVERIFY(w->problems.isEmpty());
        dialogs->shown.clear();
        dialogs->files.enqueue(dir.filePath(answer + "/" + base + ".mxf"));
        QSignalSpy done(w.get(), &Mywindow::deliveryFinished);
        w->ui->pushButton_Make->click();
        if (w->rendering())
            QVERIFY(done.wait(600000));
        QCOMPARE(w->basename, base);
        QCOMPARE(dialogs->messages(), QStringList{"Done, I've only added XML"});
        QCOMPARE(readFile(dir.filePath("real/" + base + ".mxf")), before);
        QCOMPARE(QDir(dir.filePath("real")).entryList(QDir::Files),
                 (QStringList{base + ".mxf", base + ".xml"}));
    }

    void sidecarBesideALinkedVideoIsRead()
    {
        QTemporaryDir dir;
        const QString video = dir.filePath("spot.mxf");
        QVERIFY(QFile::link(testclips::path(Clip::ConformMxf), video));
        writeFile(dir.filePath("spot.xml"),
                  "<COMMERCIAL_DETAILS><PRODUCT>Fromxml</PRODUCT></COMMERCIAL_DETAILS>");
        auto w = open();
        load(*w, video);
        QCOMPARE(w->ui->lineEdit_VIDEO->text(), video);
        QCOMPARE(w->clip()["VIDEO"], Json(video.toStdString()));
        QCOMPARE(w->clip()["PRODUCT"], Json("Fromxml"));
    }

    // clang-format off
    void makeRefusesOutputsThatAreInputs_data()
    {
        QTest::addColumn<QString>("planted"); // the output's extension
        QTest::addColumn<bool>("extra");      // an extra file, not the source
        QTest::addColumn<QString>("message");
        QTest::newRow("sidecar is a link to the source") << "xml" << false << "I cannot overwrite the source clip:";
        QTest::newRow("preview is a link to the source") << "mp4" << false << "I cannot overwrite the source clip:";
        QTest::newRow("sidecar is an extra file") << "xml" << true << "I cannot overwrite the extra file:";
    }
    // clang-format on
    void makeRefusesOutputsThatAreInputs()
    {
        QFETCH(QString, planted);
        QFETCH(bool, extra);
        QFETCH(QString, message);
        const QString base = conformBaseName();
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("out")));
        const QString source = dir.filePath("spot.mxf");
        QVERIFY(QFile::copy(testclips::path(Clip::ConformMxf), source));
        const QByteArray before = readFile(source);
        const QString output = dir.filePath("out/" + base + "." + planted);
        auto w = open();
        w->prefs[prefs::key::Mp4] = true;
        w->prefs[prefs::key::OpenOutputFolder] = false;
        load(*w, source);
        if (extra) {
            writeFile(output, "<notes/>");
            dialogs->files.enqueue(output);
            w->ui->pushButton_PickFile->click();
        } else {
            QVERIFY(QFile::link(source, output));
        }
        dialogs->shown.clear();
        dialogs->files.enqueue(dir.filePath("out/" + base + ".mxf"));
        w->ui->pushButton_Make->click();
        QVERIFY(!w->rendering());
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY2(dialogs->messages()[0].startsWith(message), qPrintable(dialogs->messages()[0]));
        QVERIFY2(dialogs->messages()[0].contains(output), qPrintable(dialogs->messages()[0]));
        QCOMPARE(readFile(source), before);
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::System),
                 QStringList{base + "." + planted});
        if (extra)
            QCOMPARE(readFile(output), QByteArray("<notes/>"));
    }

    void sidecarCannotBeWritten()
    {
        QTemporaryDir dir;
        auto w = open();
        load(*w, testclips::path(Clip::ConformMxf));
        w->prefs[prefs::key::Mp4] = false;
        w->ui->pushButton_Make->click(); // cancelled; sets the base name
        dialogs->shown.clear();
        // The chosen folder vanishes before the sidecar is written.
        const QString gone = dir.filePath("gone");
        dialogs->files.enqueue(gone + "/" + w->basename + ".mxf");
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY2(dialogs->messages()[0].contains(gone), qPrintable(dialogs->messages()[0]));
        QVERIFY(!w->rendering());
    }

    // Runs "Make!" on the loaded clip, choosing the proposed file in `folder`,
    // and waits for the delivery chain to end.
    // The first trial's gain missed here, so the render beside it was thrown
    // away; the delivery kept the one beside the settling trial, which must
    // be the file a render after the plan writes, stream for stream.
    void renderedAgainTheSame(const DeliveryJob &job, const QString &mxf)
    {
        const DeliveryJob::Request &request = job.request();
        QVERIFY(request.render.plan);
        QVERIFY2(request.render.plan->gain > render::PeakPlanner(request.peaks).gain() + 0.5,
                 qPrintable(QString::number(request.render.plan->gain)));
        QTemporaryDir again;
        EncodeRun run;
        run.setRewriteGopTimecodes(request.rewriteGop);
        render::RenderRequest into = request.render;
        into.output = run.createPartial(again.filePath("again.mxf"), nullptr).value_or(QString());
        const auto args = render::renderArguments(into);
        QVERIFY(args && !into.output.isEmpty());
        QSignalSpy finished(&run, &EncodeRun::finished);
        run.start(request.ffmpeg, *args);
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.first().first().toInt(), 0);
        for (const char *stream : {"0:0", "0:1", "0:2", "0:8"}) {
            const QString delivered = mediacheck::decodedMd5(mxf, stream);
            QVERIFY2(delivered.startsWith("MD5="), qPrintable(delivered));
            QCOMPARE(delivered, mediacheck::decodedMd5(again.filePath("again.mxf"), stream));
        }
    }

    bool makeInto(Mywindow &w, const QString &folder)
    {
        w.prefs.setText(prefs::key::LastLoc, folder);
        w.createbasename();
        dialogs->files.enqueue(QDir(folder).filePath(w.basename + ".mxf"));
        QSignalSpy done(&w, &Mywindow::deliveryFinished);
        w.ui->pushButton_Make->click();
        if (!done.wait(600000))
            return false;
        return done.first().first().toBool();
    }

    // Make! shows each step by name with its progress, the render's and the
    // preview's as a bar that moves with the time left; the window goes
    // when the delivery is done.
    void makeShowsEachStep()
    {
        QTemporaryDir out;
        auto w = open();
        w->prefs[prefs::key::Mp4] = true;
        load(*w, testclips::path(Clip::ConformMxf));
        QStringList steps;
        int mostPercent = -1;
        QTimer look;
        connect(&look, &QTimer::timeout, [&]() {
            if (!w->makeProgress || !w->makeProgress->isVisible())
                return;
            const QString step = w->makeProgress->stepText();
            if (!step.isEmpty() && (steps.isEmpty() || steps.last() != step))
                steps << step;
            mostPercent = qMax(mostPercent, w->makeProgress->percent());
        });
        look.start(10);
        QVERIFY(makeInto(*w, out.path()));
        look.stop();
        QVERIFY2(steps.contains("Step 2 of 4: rendering the MXF") &&
                     steps.contains("Step 3 of 4: checking the MXF") &&
                     steps.contains("Step 4 of 4: rendering the preview MP4"),
                 qPrintable(steps.join('|')));
        QVERIFY(steps.indexOf("Step 2 of 4: rendering the MXF") <
                steps.indexOf("Step 4 of 4: rendering the preview MP4"));
        QVERIFY2(mostPercent > 0, qPrintable(QString::number(mostPercent)));
        QVERIFY(!w->makeProgress->isVisible());
    }

    // Cancel during the render stops it: no file of the delivery is left,
    // and the status says nothing was written.
    void makeCancelLeavesNothing()
    {
        QTemporaryDir out;
        auto w = open();
        w->prefs[prefs::key::Mp4] = true;
        load(*w, testclips::path(Clip::ConformMxf));
        w->prefs.setText(prefs::key::LastLoc, out.path());
        w->createbasename();
        dialogs->files.enqueue(out.filePath(w->basename + ".mxf"));
        QSignalSpy done(w.get(), &Mywindow::deliveryFinished);
        w->ui->pushButton_Make->click();
        QVERIFY(w->makeProgress && w->makeProgress->isVisible());
        QVERIFY(QTest::qWaitFor(
            [&]() { return w->delivery && w->delivery->stage() == DeliveryJob::Stage::Rendering; },
            120000));
        w->makeProgress->cancelButton()->click();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(!w->rendering());
        QVERIFY(!w->makeProgress->isVisible());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList());
        QVERIFY(w->ui->info->text().contains("cancelled"));
    }

    // clang-format off
    void remainingTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("under a second") << 0.2 << "about 1 s left";
        QTest::newRow("seconds") << 41.3 << "about 42 s left";
        QTest::newRow("minutes") << 80.0 << "about 1 min 20 s left";
        QTest::newRow("not known") << std::nan("") << "";
    }
    // clang-format on
    void remainingTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(DeliveryProgress::remaining(seconds), expected);
    }

    // A second Make! of the same spot: the save dialog's own question never
    // saw the real files, so the window asks by their names; No leaves the
    // earlier delivery as it was, Yes replaces it.
    // clang-format off
    void earlierDeliveryIsReplacedOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("answered No") << false;
        QTest::newRow("answered Yes") << true;
    }
    // clang-format on

    void earlierDeliveryIsReplacedOnlyWhenAsked()
    {
        QFETCH(bool, replace);
        QTemporaryDir out;
        auto w = open();
        w->prefs[prefs::key::Mp4] = false;
        load(*w, testclips::path(Clip::ConformMxf));
        w->prefs.setText(prefs::key::LastLoc, out.path());
        w->createbasename();
        QMap<QString, QByteArray> before;
        for (const QString ext : {"mxf", "xml"}) {
            const QString path = out.filePath(w->basename + "." + ext);
            before[path] = "the earlier " + ext.toUtf8();
            writeFile(path, before[path]);
        }
        dialogs->shown.clear();
        dialogs->answers.enqueue(replace);
        if (replace) {
            QVERIFY(makeInto(*w, out.path()));
            const QString mxf = out.filePath(w->basename + ".mxf");
            QCOMPARE(mediacheck::ffprobe(mxf)["format"].toObject()["format_name"].toString(),
                     QString("mxf"));
            QVERIFY(readFile(out.filePath(w->basename + ".xml")).contains("<"));
        } else {
            dialogs->files.enqueue(out.filePath(w->basename + ".mxf"));
            w->ui->pushButton_Make->click();
            QVERIFY(!w->rendering());
            QVERIFY(!w->delivery || !w->delivery->running());
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QCOMPARE(readFile(it.key()), it.value());
            QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{w->basename + ".mxf", w->basename + ".xml"}));
        }
        QStringList asked;
        for (const auto &shown : dialogs->shown)
            if (shown.kind == "ask")
                asked << shown.text;
        QCOMPARE(asked.size(), 1);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(asked.first().contains(it.key()), qPrintable(asked.first()));
    }

    void makeConformingWithCopy()
    {
        QTemporaryDir out;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        auto w = open();
        w->prefs[prefs::key::Mp4] = false;
        load(*w, testclips::path(Clip::ConformMxf));
        QVERIFY(w->problems.isEmpty());
        dialogs->shown.clear();
        QVERIFY(makeInto(*w, out.path()));
        QDesktopServices::unsetUrlHandler("file");
        QVERIFY2(dialogs->messages().isEmpty(), qPrintable(dialogs->messages().join('\n')));
        // Nothing is called done before the written file has been checked.
        QCOMPARE(w->ui->info->text(), QString("delivery verified"));
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(out.path())});
        const QString mxf = out.filePath(w->basename + ".mxf");
        QCOMPARE(QDir(out.path()).entryList(QDir::Files),
                 (QStringList{w->basename + ".mxf", w->basename + ".xml"}));
        QVERIFY(lines.filter("-c:v copy").size() == 1);

        const QJsonObject info = mediacheck::ffprobe(mxf);
        const QJsonArray streams = info["streams"].toArray();
        QCOMPARE(streams.size(), 9);
        QCOMPARE(streams[0].toObject()["codec_name"].toString(), QString("mpeg2video"));
        for (int i = 1; i < 9; ++i) {
            const QJsonObject a = streams[i].toObject();
            QCOMPARE(a["codec_name"].toString(), QString("pcm_s24le"));
            QCOMPARE(a["sample_rate"].toString(), QString("48000"));
            QCOMPARE(a["channels"].toInt(), 1);
        }
        QCOMPARE(info["format"].toObject()["tags"].toObject()["timecode"].toString(),
                 QString("00:00:00:00"));
        QVERIFY(qAbs(info["format"].toObject()["duration"].toString().toDouble() - 5.0) < 0.05);
        QVERIFY(qAbs(mediacheck::loudnessOf(mxf, "[0:1][0:2]amerge=inputs=2,") + 23.0) <= 0.1);
        // The record carries the delivery timecodes into the sidecar.
        const QByteArray xml = readFile(out.filePath(w->basename + ".xml"));
        QVERIFY(xml.contains("<TC_IN>00:00:00:00</TC_IN>"));
        QVERIFY(xml.contains("<TC_OUT>00:00:04:24</TC_OUT>"));
    }

    void makeTooLoudWithTranscodeAndPreview()
    {
        QTemporaryDir out;
        auto w = open();
        w->prefs[prefs::key::OpenOutputFolder] = false;
        w->prefs[prefs::key::Mp4] = true;
        load(*w, testclips::path(Clip::LoudMp4));
        QVERIFY(w->prefs.flag(prefs::key::ForceTranscode));
        dialogs->shown.clear();
        QVERIFY(makeInto(*w, out.path()));
        QVERIFY2(dialogs->messages().isEmpty(), qPrintable(dialogs->messages().join('\n')));
        QCOMPARE(w->ui->info->text(), QString("all done"));
        QVERIFY(lines.filter("setfield=tff,scale=1920x1080:flags=lanczos").size() == 1);

        const QString mxf = out.filePath(w->basename + ".mxf");
        const QJsonArray streams = mediacheck::ffprobe(mxf)["streams"].toArray();
        QCOMPARE(streams.size(), 9);
        const QJsonObject v = streams[0].toObject();
        QCOMPARE(v["codec_name"].toString(), QString("mpeg2video"));
        QCOMPARE(v["width"].toInt(), 1920);
        QCOMPARE(v["height"].toInt(), 1080);
        QCOMPARE(v["pix_fmt"].toString(), QString("yuv422p"));
        QCOMPARE(v["field_order"].toString(), QString("tt"));
        QCOMPARE(v["bit_rate"].toString(), QString("50000000"));
        QVERIFY(qAbs(mediacheck::loudnessOf(mxf, "[0:1][0:2]amerge=inputs=2,") + 23.0) <= 0.1);
        // The six added tracks are silent.
        for (int track = 3; track <= 8; ++track)
            QCOMPARE(mediacheck::peakOf(mxf, QString("[0:%1]").arg(track)),
                     -std::numeric_limits<double>::infinity());

        const QString mp4 = out.filePath(w->basename + ".mp4");
        const QJsonObject p = mediacheck::ffprobe(mp4);
        // Video and audio (the MXF's timecode may ride along as a data track).
        QJsonObject pv, pa;
        for (const auto &stream : p["streams"].toArray()) {
            const QJsonObject o = stream.toObject();
            if (o["codec_type"].toString() == "video")
                pv = o;
            else if (o["codec_type"].toString() == "audio")
                pa = o;
        }
        QCOMPARE(pv["codec_name"].toString(), QString("h264"));
        QCOMPARE(pv["profile"].toString(), QString("Main"));
        QCOMPARE(pv["pix_fmt"].toString(), QString("yuv420p"));
        QCOMPARE(pv["level"].toInt(), 41); // allows 1920x1080
        QCOMPARE(pa["codec_name"].toString(), QString("aac"));
        QCOMPARE(pa["channels"].toInt(), 2);
        const QByteArray bytes = readFile(mp4);
        QVERIFY(bytes.indexOf("moov") >= 0 && bytes.indexOf("moov") < bytes.indexOf("mdat"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).filter(".partial").size(), 0);

        // The delivery passes the checks.
        auto again = open();
        load(*again, mxf);
        QVERIFY2(again->problems.isEmpty(),
                 qPrintable((again->problems.minorError + again->problems.mediumError +
                             again->problems.fatalError)
                                .join('|')));
        QCOMPARE(again->ui->info->text(), QString("Analyzing done, no problems found."));
    }

    void failedRenderLeavesNothingFinished()
    {
        QTemporaryDir out;
        // An FFmpeg that prints progress and fails.
        const QString fake = out.filePath("fake-ffmpeg");
        writeFile(fake,
                  "#!/bin/sh\necho \"frame=1 time=00:00:01.00 bitrate=1\"\necho boom $$\nexit 1\n");
        QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                        QFileDevice::WriteOwner);
        auto w = open();
        load(*w, testclips::path(Clip::ConformMxf));
        w->prefs.setText(prefs::key::FFmpeg, fake);
        dialogs->shown.clear();
        QVERIFY(!makeInto(*w, out.path()));
        QCOMPARE(w->ui->info->text(), QString("ERROR"));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages()[0].contains("time=00:00:01.00"));
        QVERIFY(!QFile::exists(out.filePath(w->basename + ".mxf")));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).filter(".partial").size(), 0);
        // A second failure shows the output of both runs, oldest first.
        QVERIFY(!makeInto(*w, out.path()));
        QCOMPARE(dialogs->messages().size(), 2);
        QCOMPARE(dialogs->messages()[1].count("boom"), 2);
    }

    // A delivery whose render, check or preview fails leaves nothing under
    // the delivery's names, and the user's files of those names (which the
    // save dialog agreed to replace) stay as they were; the MXF that failed
    // its check is kept aside for a look.
    // clang-format off
    void failedDeliveryLeavesNothingFinished_data()
    {
        QTest::addColumn<QString>("tool");       // the stand-in: "ffmpeg" or "ffprobe"
        QTest::addColumn<QByteArray>("failsOn"); // shell pattern of its arguments that fail
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("userFiles");     // the delivery's names are taken before
        for (const bool user : {false, true}) {
            const char *suffix = user ? ", over the user's files" : "";
            QTest::newRow(qPrintable(QString("render fails%1").arg(suffix))) << "ffmpeg" << QByteArray("*OUT/*.mxf*") << false << user;
            QTest::newRow(qPrintable(QString("check fails%1").arg(suffix))) << "ffprobe" << QByteArray("*OUT/*") << true << user;
            QTest::newRow(qPrintable(QString("preview fails%1").arg(suffix))) << "ffmpeg" << QByteArray("*OUT/*.mp4*") << true << user;
        }
    }
    // clang-format on
    void failedDeliveryLeavesNothingFinished()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, failsOn);
        QFETCH(bool, preview);
        QFETCH(bool, userFiles);
        QTemporaryDir out;
        QTemporaryDir bin;
        failsOn.replace("OUT", out.path().toUtf8());
        auto w = open();
        w->prefs[prefs::key::Mp4] = preview;
        w->prefs[prefs::key::OpenOutputFolder] = false;
        load(*w, testclips::path(Clip::ConformMxf));
        QVERIFY(w->problems.isEmpty());
        const QString real =
            w->prefs.text(tool == "ffmpeg" ? prefs::key::FFmpeg : prefs::key::FFprobe);
        const QString standIn = bin.filePath(tool);
        QVERIFY(testenv::writeFileMode(standIn,
                                       "#!/bin/sh\ncase \"$*\" in " + failsOn +
                                           ") echo 'frame=1 time=00:00:01.00 bitrate=N/A'; "
                                           "echo boom; exit 1;; esac\nexec '" +
                                           real.toUtf8() + "' \"$@\"\n",
                                       0755));
        w->prefs.setText(tool == "ffmpeg" ? prefs::key::FFmpeg : prefs::key::FFprobe, standIn);
        w->prefs.setText(prefs::key::LastLoc, out.path());
        w->createbasename();
        QMap<QString, QByteArray> before;
        if (userFiles) {
            for (const QString ext : {"mxf", "mp4", "xml"}) {
                const QString path = out.filePath(w->basename + "." + ext);
                before[path] = "the user's own " + ext.toUtf8();
                writeFile(path, before[path]);
            }
        }
        dialogs->shown.clear();
        // The user agrees to replace their files; the failed run still must
        // not touch them.
        if (userFiles)
            dialogs->answers.enqueue(true);
        QVERIFY(!makeInto(*w, out.path()));
        QVERIFY(!w->rendering());
        QCOMPARE(w->ui->info->text(),
                 QString(tool == "ffprobe" ? "ERROR: the delivery failed its check" : "ERROR"));
        QStringList left;
        for (const QString &name :
             QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            left << out.filePath(name);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QCOMPARE(readFile(it.key()), it.value());
            left.removeOne(it.key());
        }
        if (tool == "ffprobe") {
            // The rendered MXF, aside, and the box says where.
            QCOMPARE(left.size(), 1);
            const QString rejected = left.first();
            QVERIFY2(QFileInfo(rejected).fileName().startsWith(w->basename + ".mxf.rejected-"),
                     qPrintable(rejected));
            // No media extension: an ingest watching the folder does not take it.
            QVERIFY(!rejected.endsWith(".mxf"));
            QCOMPARE(dialogs->messages().size(), 1);
            QVERIFY2(dialogs->messages()[0].contains(rejected), qPrintable(dialogs->messages()[0]));
            QCOMPARE(mediacheck::ffprobe(rejected)["streams"].toArray().size(), 9);
        } else {
            QCOMPARE(left, QStringList());
        }
    }

    // clang-format off
    void makeLimitsPeaksOrSaysWhy_data()
    {
        QTest::addColumn<bool>("limit");
        QTest::newRow("limiting on (the default)") << true;
        QTest::newRow("limiting off: plain gain fails the check") << false;
    }
    // clang-format on
    void makeLimitsPeaksOrSaysWhy()
    {
        QFETCH(bool, limit);
        QTemporaryDir out;
        auto w = open();
        QVERIFY(w->prefs.flag(prefs::key::LimitPeaks));
        w->prefs[prefs::key::Mp4] = false;
        w->prefs[prefs::key::OpenOutputFolder] = false;
        if (!limit)
            w->actionLimitPeaks->trigger();
        QCOMPARE(w->prefs.flag(prefs::key::LimitPeaks), limit);
        load(*w, testclips::path(Clip::SlamMov));
        dialogs->shown.clear();
        QCOMPARE(makeInto(*w, out.path()), limit);
        // A delivery that failed its check is only kept aside, for a look.
        QCOMPARE(QFile::exists(out.filePath(w->basename + ".mxf")), limit);
        const QString mxf =
            limit ? out.filePath(w->basename + ".mxf") : w->delivery->result().rejected;
        QVERIFY(QFile::exists(mxf));
        const double truePeak = mediacheck::truePeakOf(mxf, "[0:1][0:2]amerge=inputs=2,");
        if (limit) {
            QVERIFY2(dialogs->messages().isEmpty(), qPrintable(dialogs->messages().join('\n')));
            QVERIFY2(
                w->ui->info->text().startsWith("delivery verified. Peaks were limited by up to "),
                qPrintable(w->ui->info->text()));
            QVERIFY(w->peakPlan && w->peakPlan->limited());
            QVERIFY2(truePeak <= -1.0, qPrintable(QString::number(truePeak)));
            renderedAgainTheSame(*w->delivery, mxf);
        } else {
            QCOMPARE(w->ui->info->text(), QString("ERROR: the delivery failed its check"));
            QCOMPARE(dialogs->messages().size(), 1);
            QVERIFY2(dialogs->messages()[0].contains("- True peak is"),
                     qPrintable(dialogs->messages()[0]));
            QVERIFY(truePeak > -1.0);
        }
    }

    // The limiter's trials start as the save dialog opens: a plan they
    // settle while the user picks the name is the delivery's, which then
    // starts with its render; a dialog cancelled ends them.
    void trialsRunWhileTheNameIsPicked_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("name picked after the trials") << false;
        QTest::newRow("dialog cancelled during the trials") << true;
    }
    void trialsRunWhileTheNameIsPicked()
    {
        QFETCH(bool, cancel);
        QTemporaryDir out;
        auto w = open();
        w->prefs[prefs::key::Mp4] = false;
        w->prefs[prefs::key::OpenOutputFolder] = false;
        load(*w, testclips::path(Clip::SlamMov));
        w->prefs.setText(prefs::key::LastLoc, out.path());
        w->createbasename();
        std::optional<render::PeakPlan> early;
        dialogs->whileSaving = [&]() {
            QVERIFY(w->earlyPlan && w->earlyPlan->running());
            if (cancel)
                return;
            QVERIFY(testenv::waitUntil([&]() { return !w->earlyPlan->running(); }, 120000));
            QCOMPARE(w->earlyPlan->planner().state(), render::PeakPlanner::State::Done);
            early = w->earlyPlan->planner().plan();
        };
        if (!cancel)
            dialogs->files.enqueue(out.filePath(w->basename + ".mxf"));
        QSignalSpy done(w.get(), &Mywindow::deliveryFinished);
        w->ui->pushButton_Make->click();
        dialogs->whileSaving = nullptr;
        QVERIFY(!w->earlyPlan);
        if (cancel) {
            QVERIFY(!w->delivery || !w->delivery->running());
            QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
            return;
        }
        QVERIFY(early && early->limited());
        // Straight to the render: the plan came with the request.
        QCOMPARE(w->delivery->stage(), DeliveryJob::Stage::Rendering);
        QCOMPARE(w->delivery->request().settled->gain, early->gain);
        QVERIFY(done.wait(600000));
        QVERIFY(done.first().first().toBool());
        const QString mxf = out.filePath(w->basename + ".mxf");
        const double truePeak = mediacheck::truePeakOf(mxf, "[0:1][0:2]amerge=inputs=2,");
        QVERIFY2(truePeak <= -1.0, qPrintable(QString::number(truePeak)));
        const double loudness = mediacheck::ebumeterPairLoudness(mxf);
        QVERIFY2(qAbs(loudness + 23.0) <= 0.3, qPrintable(QString::number(loudness)));
    }

    void makeWhileRendering()
    {
        QTemporaryDir out;
        auto w = open();
        w->prefs[prefs::key::Mp4] = false;
        w->prefs[prefs::key::OpenOutputFolder] = false;
        load(*w, testclips::path(Clip::LoudMp4));
        w->prefs.setText(prefs::key::LastLoc, out.path());
        w->createbasename();
        dialogs->files.enqueue(out.filePath(w->basename + ".mxf"));
        QSignalSpy done(w.get(), &Mywindow::deliveryFinished);
        w->ui->pushButton_Make->click();
        QVERIFY(w->rendering());
        dialogs->shown.clear();
        w->ui->pushButton_Make->click();
        QCOMPARE(dialogs->messages(),
                 QStringList{"I'm still making the last delivery, please wait until it is done."});
        QVERIFY(done.wait(600000));
    }
};

QTEST_MAIN(TestDelivery)
#include "test_delivery.moc"
