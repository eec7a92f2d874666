#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/mywindow.h"
#include "scripted_dialogs.h"
#include "test_env.h"
#include "ui_mainwindow.h"
#include "url_recorder.h"
#include "util/console.h"
#include "util/platform.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using testenv::readFile;
using testenv::writeFile;

namespace {

Json storedPrefs(const QString &dataFolder)
{
    return Json::parse(readFile(dataFolder + "/preferences.json").toStdString());
}

} // namespace

class TestApp : public QObject, public WindowFixture
{
    Q_OBJECT

    void drop(Mywindow &w, const QList<QUrl> &urls, bool withUrls = true)
    {
        QMimeData data;
        if (withUrls)
            data.setUrls(urls);
        else
            data.setText("just text");
        // A drop follows an accepted drag enter, as in a real drag.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }

private slots:
    void initTestCase() { setUpFixture(); }
    void cleanupTestCase() { tearDownFixture(); }
    void init() { freshHome(); }
    void cleanup()
    {
        platform::setSystemName(QString());
        dropHome();
    }

    void startShowsTheRecord()
    {
        auto w = open();
        QCOMPARE(w->windowTitle(), QString("Kestrune"));
        QCOMPARE(w->ui->lineEdit_PRODUCT->text(), QString("Mars"));
        QCOMPARE(w->ui->lineEdit_TITLE->text(), QString("Mars Delight"));
        QCOMPARE(w->ui->lineEdit_TC_OUT->text(), QString("00:00:19:24"));
        QCOMPARE(w->ui->lineEdit_EMAIL_CONFIRMATION->text(),
                 QString("delivery@example.com;traffic@example.com"));
        const QString today = QDate::currentDate().toString("dd-MM-yyyy");
        QCOMPARE(w->ui->lineEdit_DATE->text(), today);
        QCOMPARE(w->ui->lineEdit_DATE->inputMask(), QString("99-99-9999"));
        QCOMPARE(w->clip()["DATE"], Json(today.toStdString()));
        QCOMPARE(w->clip()["VIDEO"], Json(""));
        // The record is the preferences' own template, not a copy.
        QCOMPARE(&w->clip(), &w->prefs.values["clip"]);
        QVERIFY(!w->ui->checkBox_ForceTranscode->isChecked());
        QVERIFY(w->ui->checkBox_Mp4->isChecked());
        QVERIFY(!w->ui->checkBox_Deinterlace->isChecked());
        QVERIFY(w->ui->checkBox_OpenOutputFolder->isChecked());
        QVERIFY(w->ui->actionShow_Timecode->isChecked());
        QVERIFY(!w->ui->actionShow_Safe_area->isChecked());
        QVERIFY(w->ui->actionStart_Fullscreen->isChecked());
        QVERIFY(!w->ui->actionHide_non_fatal_errors->isChecked());
        QVERIFY(!w->ui->actionAlways_show_wrong_volume->isChecked());
        QCOMPARE(w->ui->label_logo->text(), QString("Your logo here"));
        QVERIFY(w->acceptDrops());
    }

    void storedRecordShowsFiltered()
    {
        {
            auto w = open();
            w->clip()["PRODUCT"] = "Mars_Bar!";
            w->clip()["VIDEO"] = "/old/video.mov";
            w->clip()["MULTI_CHANNEL_AUDIO"] = true;
            w->close();
        }
        auto w = open();
        QCOMPARE(w->ui->lineEdit_PRODUCT->text(), QString("MarsBar"));
        // The filter leaves the record alone.
        QCOMPARE(w->clip()["PRODUCT"], Json("Mars_Bar!"));
        QCOMPARE(w->ui->lineEdit_VIDEO->text(), QString());
        QVERIFY(w->ui->checkBox_MULTI_CHANNEL_AUDIO->isChecked());
        QVERIFY(!w->ui->checkBox_LOW_LOUDNESS_LEVEL->isChecked());
    }

    // clang-format off
    void fieldFilter_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exclamation in product") << "lineEdit_PRODUCT" << "Mars!" << "Mars";
        QTest::newRow("upper case stays") << "lineEdit_PRODUCT" << "MARS Bar-2" << "MARS Bar-2";
        QTest::newRow("underscore out of title") << "lineEdit_TITLE" << "a_b" << "ab";
        QTest::newRow("underscore kept by advertiser") << "lineEdit_ADVERTISER" << "a_b@c.d;e"
                                                       << "a_b@c.d;e";
        QTest::newRow("company punctuation") << "lineEdit_COMMENTS" << "ok!#$%&*()+=?<>"
                                             << "ok!#$%&*()+=";
        QTest::newRow("version digits and colon") << "lineEdit_VERSION" << "1a:2" << "1:2";
        QTest::newRow("drop-frame semicolon") << "lineEdit_TC_IN" << "10:00:00;00" << "10:00:0000";
        QTest::newRow("length digits only") << "lineEdit_LENGTH" << "20 s" << "20";
        QTest::newRow("accented letter") << "lineEdit_PRODUCT" << "Cr\u00e8me" << "Crme";
        QTest::newRow("project unfiltered") << "lineEdit_PROJECT" << "P_1!" << "P_1!";
        QTest::newRow("e-mail unfiltered") << "lineEdit_EMAIL_CONFIRMATION" << "a+b@c.d"
                                           << "a+b@c.d";
    }
    // clang-format on
    void fieldFilter()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto w = open();
        w->show();
        auto *edit = w->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->clear();
        edit->setFocusPolicy(Qt::StrongFocus); // so typing reaches the read-only-by-focus fields
        edit->setFocus();
        // Test key events carry ASCII only; other text arrives as an insertion.
        bool ascii = true;
        for (QChar c : typed)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, typed);
        else
            edit->insert(typed);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->cursorPosition(), shown.size());
    }

    void filterReentersOnProgramText()
    {
        auto w = open();
        QSignalSpy changes(w->ui->lineEdit_PRODUCT, &QLineEdit::textChanged);
        w->ui->lineEdit_PRODUCT->setText("a!b_c!d_e");
        QCOMPARE(w->ui->lineEdit_PRODUCT->text(), QString("abcde"));
        // The first write-back already removes both "!"; its nested run removes
        // the "_"; the outer visit then finds nothing left to change.
        // Signals are recorded as each nested run ends, the innermost first.
        QStringList seen;
        for (const auto &call : changes)
            seen.append(call.at(0).toString());
        QCOMPARE(seen, (QStringList{"abcde", "ab_cd_e", "a!b_c!d_e"}));
        QCOMPARE(w->clip()["PRODUCT"], Json("Mars"));
    }

    // clang-format off
    void optionFlips_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("after");
        QTest::newRow("force transcode") << "checkBox_ForceTranscode" << "ForceTranscode" << true;
        QTest::newRow("mp4 from 1") << "checkBox_Mp4" << "Mp4" << false;
        QTest::newRow("deinterlace") << "checkBox_Deinterlace" << "Deinterlace" << true;
        QTest::newRow("open folder") << "checkBox_OpenOutputFolder" << "OpenOutputFolder" << false;
    }
    // clang-format on
    void optionFlips()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(bool, after);
        {
            auto w = open();
            w->show();
            auto *check = w->findChild<QCheckBox *>(box);
            QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier,
                              QPoint(5, check->height() / 2));
            QCOMPARE(w->prefs.values[key.toStdString()], Json(after));
            // A state set by the program flips nothing.
            check->setChecked(!check->isChecked());
            QCOMPARE(w->prefs.values[key.toStdString()], Json(after));
            w->close();
        }
        QCOMPARE(storedPrefs(home->dataFolder())[key.toStdString()], Json(after));
        auto again = open();
        QCOMPARE(again->findChild<QCheckBox *>(box)->isChecked(), after);
    }

    // clang-format off
    void actionFlips_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("after");
        QTest::newRow("safe area") << "actionShow_Safe_area" << "showSafeArea" << true;
        QTest::newRow("timecode") << "actionShow_Timecode" << "showTC" << false;
        QTest::newRow("fullscreen") << "actionStart_Fullscreen" << "fullscreen" << false;
        QTest::newRow("hide non-fatal") << "actionHide_non_fatal_errors" << "Hide_non_fatal_errors"
                                        << true;
        QTest::newRow("wrong volume") << "actionAlways_show_wrong_volume"
                                      << "Always_show_wrong_volume" << true;
        QTest::newRow("limit peaks") << "actionLimitPeaks"
                                     << "LimitPeaks" << false;
        QTest::newRow("sound checks") << "actionAudioChecks" << "AudioQC" << false;
        QTest::newRow("picture checks") << "actionPictureChecks" << "VideoQC" << false;
    }
    // clang-format on
    void actionFlips()
    {
        QFETCH(QString, action);
        QFETCH(QString, key);
        QFETCH(bool, after);
        auto w = open();
        auto *a = w->findChild<QAction *>(action);
        QVERIFY(a);
        a->trigger();
        QCOMPARE(w->prefs.values[key.toStdString()], Json(after));
        QCOMPARE(a->isChecked(), after);
        // The flip follows the stored value, whatever the menu shows.
        a->setChecked(!after);
        a->trigger();
        QCOMPARE(w->prefs.values[key.toStdString()], Json(!after));
    }

    // Setup > Loudness preset: the user's presets, then the built-in ones
    // (one shadowed by a user file of the same name is the user's); the
    // choice is kept across a restart and no built-in preset is written.
    void presetMenu()
    {
        open().reset(); // first start writes the default preset
        testenv::writeFile(home->dataFolder() + "/presets/EBU R 128.json", "{\"DB\": \"-20\"}");
        auto w = open();
        auto *menu = w->findChild<QMenu *>("menuPreset");
        QVERIFY(menu);
        QVERIFY(w->findChild<QMenu *>("menuSetup")->actions().contains(menu->menuAction()));
        auto named = [&](const QString &text) -> QAction * {
            for (QAction *a : menu->actions())
                if (!a->isSeparator() && a->text() == text)
                    return a;
            return nullptr;
        };
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QCOMPARE(texts.size(), 7);
        QStringList user = texts.mid(0, 2);
        user.sort();
        QCOMPARE(user, (QStringList{"EBU R 128", "Netherlands"}));
        QCOMPARE(texts.mid(2), (QStringList{"EBU R 128 s1", "ATSC A/85", "ARIB TR-B32",
                                            "Free TV OP-59", "France CST-RT-017"}));
        QVERIFY(named(w->prefs.text(prefs::key::Preset))->isChecked());

        named("ATSC A/85")->trigger();
        QCOMPARE(w->prefs.text(prefs::key::Preset), QString("ATSC A/85"));
        QCOMPARE(w->prefs.get(prefs::key::PresetDict)["DB"], Json("-24"));
        QCOMPARE(w->prefs.get(prefs::key::PresetDict)["TP"], Json("-2.0"));
        QVERIFY(w->prefs.get(prefs::key::PresetDict).contains("source"));
        QVERIFY(named("ATSC A/85")->isChecked());
        w->close();
        w.reset();
        QCOMPARE(storedPrefs(home->dataFolder())["preset"], Json("ATSC A/85"));
        QCOMPARE(QDir(home->dataFolder() + "/presets").entryList(QDir::Files, QDir::Name),
                 (QStringList{"EBU R 128.json", "EBUr095.png", "Netherlands.json", "courbd.ttf"}));

        w = open();
        QCOMPARE(w->prefs.get(prefs::key::PresetDict)["DB"], Json("-24"));
        menu = w->findChild<QMenu *>("menuPreset");
        QVERIFY(named("ATSC A/85")->isChecked());
        // The user's own file wins over the built-in preset of that name.
        named("EBU R 128")->trigger();
        QCOMPARE(w->prefs.get(prefs::key::PresetDict), Json::parse("{\"DB\": \"-20\"}"));
    }

    // clang-format off
    void dropRouting_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("videos");
        QTest::addColumn<QStringList>("xmls");
        QTest::addColumn<QStringList>("extras");
        QTest::newRow("mov, mp4, pdf")
            << QStringList{"/m/a.MOV", "/m/b.mp4", "/m/c.pdf"} << QStringList{"/m/a.MOV"}
            << QStringList{} << QStringList{"/m/c.pdf"};
        QTest::newRow("pdf, xml, mov")
            << QStringList{"/m/a.pdf", "/m/b.xml", "/m/c.mov"} << QStringList{}
            << QStringList{"/m/b.xml"} << QStringList{"/m/a.pdf"};
        QTest::newRow("six others fill five slots")
            << QStringList{"/1.doc", "/2.doc", "/3.doc", "/4.doc", "/5.doc", "/6.doc"}
            << QStringList{} << QStringList{}
            << QStringList{"/1.doc", "/2.doc", "/3.doc", "/4.doc", "/5.doc"};
        QTest::newRow("each video kind") << QStringList{"/a.MXF"} << QStringList{"/a.MXF"}
                                         << QStringList{} << QStringList{};
        QTest::newRow("mpg and avi") << QStringList{"/a.avi", "/b.mpg"} << QStringList{"/a.avi"}
                                     << QStringList{} << QStringList{};
        QTest::newRow("no extension") << QStringList{"/m/README"} << QStringList{}
                                      << QStringList{} << QStringList{"/m/README"};
        QTest::newRow("dot folder") << QStringList{"/m.mov/notes"} << QStringList{}
                                    << QStringList{} << QStringList{"/m.mov/notes"};
        QTest::newRow("hidden name, no extension") << QStringList{"/m/.mov"} << QStringList{}
                                                   << QStringList{} << QStringList{"/m/.mov"};
    }
    // clang-format on
    void dropRouting()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, videos);
        QFETCH(QStringList, xmls);
        QFETCH(QStringList, extras);
        auto w = open();
        QList<QUrl> urls;
        for (const QString &f : files)
            urls.append(QUrl::fromLocalFile(f));
        drop(*w, urls);
        // The sidecar reader ran on the dropped XML (these names do not exist).
        QStringList gotXmls;
        for (const QString &shown : dialogs->messages())
            for (const QString &f : files)
                if (f.endsWith(".xml") && shown.contains(f))
                    gotXmls.append(f);
        // The first video of the drop is loaded, the others are not.
        QCOMPARE(w->clip()["VIDEO"], Json(videos.isEmpty() ? "" : videos[0].toStdString()));
        QCOMPARE(gotXmls, xmls);
        for (int n = 1; n <= 5; ++n) {
            const std::string key =
                QString("ADDITIONAL_FILE_%1").arg(n, 3, 10, QChar('0')).toStdString();
            const QString expected = n <= extras.size() ? extras[n - 1] : QString();
            QCOMPARE(w->clip()[key], Json(expected.toStdString()));
            QCOMPARE(w->findChild<QLineEdit *>(QString("lineEdit_") + key.c_str())->text(),
                     expected);
        }
    }

    void dropFillsOnlyFreeSlots()
    {
        auto w = open();
        w->clip()["ADDITIONAL_FILE_001"] = "/kept.pdf";
        drop(*w, {QUrl::fromLocalFile("/new.pdf")});
        QCOMPARE(w->clip()["ADDITIONAL_FILE_001"], Json("/kept.pdf"));
        QCOMPARE(w->clip()["ADDITIONAL_FILE_002"], Json("/new.pdf"));
    }

    void dropWithoutFiles()
    {
        auto w = open();
        const Json before = w->clip();
        drop(*w, {}, false);
        QCOMPARE(w->clip(), before);
        // A web link is not a local file: its empty path changes nothing.
        drop(*w, {QUrl("https://example.com/spot.pdf")});
        QCOMPARE(w->clip(), before);
    }

    void dragEnterNeedsUrls()
    {
        auto w = open();
        QMimeData withUrls;
        withUrls.setUrls({QUrl::fromLocalFile("/a.mov")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &withUrls, Qt::LeftButton,
                              Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QMimeData text;
        text.setText("hello");
        QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton,
                                  Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enterText);
        QVERIFY(!enterText.isAccepted());
    }

    // clang-format off
    void closeRemovesTempFilesInOrder_data()
    {
        QTest::addColumn<bool>("wavExists");
        QTest::addColumn<bool>("subsRemain");
        QTest::newRow("both removed") << true << false;
        QTest::newRow("wav gone keeps subtitles") << false << true;
    }
    // clang-format on
    void closeRemovesTempFilesInOrder()
    {
        QFETCH(bool, wavExists);
        QFETCH(bool, subsRemain);
        QTemporaryDir tmp;
        const QString wav = tmp.filePath("spot.wav"), subs = tmp.filePath("_tcsubs.srt");
        if (wavExists) {
            QFile f(wav);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        {
            QFile f(subs);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto w = open();
        w->tempsound = wav;
        w->tcsubs = subs;
        w->clip()["TITLE"] = "Changed";
        lines.clear();
        QVERIFY(w->close());
        QVERIFY(!QFile::exists(wav));
        QCOMPARE(QFile::exists(subs), subsRemain);
        QVERIFY(lines.contains("SAVING"));
        QCOMPARE(storedPrefs(home->dataFolder())["clip"]["TITLE"], Json("Changed"));
        QVERIFY(dialogs->shown.isEmpty());
    }

    void closeOnAFullDiskKeepsTheOldSettings()
    {
        auto w = open();
        QVERIFY(w->prefs.saveprefs());
        const QByteArray before = readFile(home->dataFolder() + "/preferences.json");
        QVERIFY(before.size() > 512);
        w->clip()["TITLE"] = "Changed";
        {
            testenv::FileSizeLimit full(512);
            QVERIFY(w->close());
        }
        QCOMPARE(readFile(home->dataFolder() + "/preferences.json"), before);
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY2(dialogs->messages().first().startsWith("Your settings could not be saved; the "
                                                        "settings saved before are kept"),
                 qPrintable(dialogs->messages().first()));
        QVERIFY(dialogs->messages().first().contains(home->dataFolder() + "/preferences.json"));
    }

    void closeWithoutMeasurementSaves()
    {
        auto w = open();
        w->ui->actionQuit->trigger();
        QVERIFY(storedPrefs(home->dataFolder()).contains("prefpath"));
    }

    // clang-format off
    void logo_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pixmap");
        QTest::newRow("real image") << true << "" << true;
        QTest::newRow("not an image") << false << "" << false;
    }
    // clang-format on
    void logo()
    {
        QFETCH(bool, image);
        QFETCH(QString, text);
        QFETCH(bool, pixmap);
        QDir().mkpath(home->dataFolder());
        const QString path = home->dataFolder() + "/logo.png";
        if (image) {
            QImage img(400, 100, QImage::Format_ARGB32);
            img.fill(Qt::red);
            QVERIFY(img.save(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a png");
        }
        auto w = open();
        QCOMPARE(w->ui->label_logo->text(), text);
        const QPixmap shownPixmap = w->ui->label_logo->pixmap(Qt::ReturnByValue);
        const QPixmap *shown = &shownPixmap;
        QCOMPARE(shown && !shown->isNull(), pixmap);
        if (pixmap) // 400x100 kept in proportion inside 201x81
            QCOMPARE(shown->size(), QSize(201, 50));
    }

    void pickLogo()
    {
        QTemporaryDir tmp;
        const QString picked = tmp.filePath("brand.png");
        QImage img(50, 50, QImage::Format_ARGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(picked));
        auto w = open();
        dialogs->files.enqueue(picked);
        w->ui->actionPick_logo_PNG->trigger();
        QCOMPARE(dialogs->shown.first().title, QString("Select logo PNG file"));
        QCOMPARE(dialogs->shown.first().text, QString());
        QCOMPARE(dialogs->shown.first().extra, QString("png files(*.png)"));
        QCOMPARE(readFile(home->dataFolder() + "/logo.png"), readFile(picked));
        QVERIFY(!w->ui->label_logo->pixmap(Qt::ReturnByValue).isNull());

        // Cancelled: nothing changes.
        w->ui->actionPick_logo_PNG->trigger();
        QVERIFY(dialogs->messages().isEmpty());

        // The stored logo itself: a message, and the logo survives.
        dialogs->files.enqueue(home->dataFolder() + "/logo.png");
        w->ui->actionPick_logo_PNG->trigger();
        QCOMPARE(dialogs->messages().size(), 1);
        QCOMPARE(readFile(home->dataFolder() + "/logo.png"), readFile(picked));

        // A file that cannot be read: a message, the old logo stays.
        dialogs->files.enqueue(tmp.filePath("missing.png"));
        w->ui->actionPick_logo_PNG->trigger();
        QCOMPARE(dialogs->messages().size(), 2);
        QVERIFY(dialogs->messages().last().contains("missing.png"));
        QCOMPARE(readFile(home->dataFolder() + "/logo.png"), readFile(picked));

        // A disk that fills during the copy: a message, the old logo stays whole.
        const QString large = tmp.filePath("large.png");
        writeFile(large, QByteArray(200000, 'L'));
        dialogs->files.enqueue(large);
        {
            testenv::FileSizeLimit full(4096);
            w->ui->actionPick_logo_PNG->trigger();
        }
        QCOMPARE(dialogs->messages().size(), 3);
        QVERIFY2(dialogs->messages().last().startsWith("Could not copy the logo"),
                 qPrintable(dialogs->messages().last()));
        QCOMPARE(readFile(home->dataFolder() + "/logo.png"), readFile(picked));
        QCOMPARE(QDir(home->dataFolder()).entryList({"logo*"}, QDir::Files | QDir::Hidden),
                 QStringList{"logo.png"});
    }

    void about()
    {
        auto w = open();
        w->ui->actionAbout->trigger();
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown[0].title, QString("About"));
        QVERIFY(dialogs->shown[0].text.startsWith("this is version 5.0.0\r\n"));
        QVERIFY(dialogs->shown[0].text.size() > QString("this is version 5.0.0\r\n").size());
    }

    void manual()
    {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        {
            auto w = open();
            w->ui->actionOpen_the_manual->trigger();
            QCOMPARE(recorder.opened,
                     QList<QUrl>{QUrl::fromLocalFile(ctx->resource("manual.pdf"))});
            QVERIFY(dialogs->messages().isEmpty());
        }
        QDesktopServices::unsetUrlHandler("file");

        QTemporaryDir empty;
        AppContext bare(empty.path());
        ScriptedDialogs d;
        Mywindow w(bare, &d);
        w.ui->actionOpen_the_manual->trigger();
        QCOMPARE(d.messages().size(), 1);
        QVERIFY(d.messages()[0].contains("manual"));
    }

    void openFileOnMacRunsOpen()
    {
        auto w = open();
        platform::setSystemName("Darwin");
        // There is no "open" command here, so starting it fails.
        if (!QStandardPaths::findExecutable("open").isEmpty())
            QSKIP("this machine has an open command");
        w->open_file("/some/../folder//file.pdf");
        QCOMPARE(dialogs->messages(), QStringList{"could not open /some/../folder//file.pdf"});
    }

    void startupCheckAfter600ms()
    {
        auto w = open();
        QSignalSpy due(w.get(), &Mywindow::startupCheckDue);
        QVERIFY(due.isEmpty());
        QVERIFY(due.wait(5000));
        QCOMPARE(due.size(), 1);
    }

    // clang-format off
    void messageBoxes_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("short") << 3 << false;
        QTest::newRow("whole render output") << 5000 << true;
    }
    // clang-format on
    void messageBoxes()
    {
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QString("frame=%1 time=00:00:%2.00 bitrate=50000.0kbits/s").arg(i).arg(i % 60);
        std::unique_ptr<QDialog> box(RealDialogs::messageBox(nullptr, "Warning", text.join('\n')));
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), QString("Warning"));
        auto *view = box->findChild<QPlainTextEdit *>("messageText");
        QCOMPARE(view != nullptr, scrolls);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(box->height() <= screen.height());
        // The OK button is inside the box, so it can be reached.
        const auto buttons = box->findChildren<QAbstractButton *>();
        auto ok = std::find_if(buttons.begin(), buttons.end(),
                               [](QAbstractButton *b) { return b->text().remove('&') == "OK"; });
        QVERIFY(ok != buttons.end());
        QVERIFY(box->rect().contains(QRect((*ok)->mapTo(box.get(), QPoint(0, 0)), (*ok)->size())));
        if (scrolls) {
            QCOMPARE(view->toPlainText(), text.join('\n'));
            QVERIFY(view->isReadOnly());
            QVERIFY(view->verticalScrollBar()->maximum() > 0);
        }
        (*ok)->click();
        QVERIFY(!box->isVisible());
    }
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
