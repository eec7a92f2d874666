// The Loudness window on the offscreen platform: the real window analyses
// real generated clips; the graph is checked against the evaluation, the
// picture against a blank one, and a double click against what the VLC
// stand-in was handed.
#include "app/get_clip.h"
#include "app/loudness_window.h"
#include "app/window_place.h"
#include "loudness/ebu_parser.h"
#include "loudness/meter_reader.h"
#include "media_check.h"
#include "report/loudness_plot.h"
#include "test_clips.h"
#include "tools/analysis_runs.h"
#include "tools/video_qc_run.h"
#include "ui_mainwindow.h"
#include "window_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

using testclips::Clip;

namespace {

// How many distinct colours a picture holds: a blank or one-colour widget
// has one or two, a drawn graph many.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            seen.insert(img.pixel(x, y));
    return seen.size();
}

} // namespace

class TestGraph : public QObject, public WindowFixture
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString stub;
    QString stubRecord;

    QStringList recordedArguments()
    {
        QString text = QString::fromUtf8(testenv::readFile(stubRecord));
        if (text.endsWith('\n'))
            text.chop(1);
        return text.split('\n');
    }

private slots:
    void initTestCase() { setUpFixture(); }
    void cleanupTestCase() { tearDownFixture(); }
    void init()
    {
        freshHome();
        work = std::make_unique<QTemporaryDir>();
        stubRecord = work->filePath("vlc.args");
        stub = work->filePath("vlc");
        QVERIFY(testenv::writeRecordingStub(stub, stubRecord));
    }
    void cleanup()
    {
        work.reset();
        dropHome();
    }

    // The graph holds the evaluation's samples, target and events, and is
    // shown by itself only when ShowGraph is on.
    // clang-format off
    void graphFollowsAnalysis_data()
    {
        QTest::addColumn<bool>("showGraph");
        QTest::newRow("ShowGraph on") << true;
        QTest::newRow("ShowGraph off") << false;
    }
    // clang-format on
    void graphFollowsAnalysis()
    {
        QFETCH(bool, showGraph);
        auto w = open();
        QVERIFY(w->prefs.flag(prefs::key::ShowGraph)); // on by default
        w->prefs[prefs::key::ShowGraph] = showGraph;
        LoudnessPlot *plot = w->loudness->plot();
        QVERIFY(!plot->message().isEmpty());
        QVERIFY(!w->loudness->saveButton()->isEnabled());
        const QImage empty = w->loudness->grab().toImage();

        load(*w, testclips::path(Clip::EventsMov));
        QCOMPARE(w->loudness->isVisible(), showGraph);
        if (!showGraph) {
            w->actionLoudness->trigger();
            QVERIFY(w->loudness->isVisible());
        }
        QVERIFY(w->ui->menuVideo->actions().contains(w->actionLoudness));
        QVERIFY(plot->message().isEmpty());
        QVERIFY(w->loudness->saveButton()->isEnabled());

        // The same samples as the meter gave, M and S alike.
        const QVector<LoudnessSample> &samples = w->analysisJob->meter()->samples();
        QVERIFY(samples.size() > 60); // 7 s at 10 a second
        for (QCPGraph *g : {plot->momentary(), plot->shortTerm()}) {
            QCOMPARE(g->dataCount(), samples.size());
            QCOMPARE(g->data()->constBegin()->key, samples.first().T);
            QCOMPARE((g->data()->constEnd() - 1)->key, samples.last().T);
        }
        QCOMPARE((plot->momentary()->data()->constBegin() + 30)->value, samples.at(30).M);
        QCOMPARE((plot->shortTerm()->data()->constBegin() + 40)->value, samples.at(40).S);

        // The target from the preset, the integrated line from the summary.
        const double target =
            presetNumber(w->prefs.get(prefs::key::PresetDict), "DB").value_or(-23);
        QCOMPARE(plot->targetLine()->data()->constBegin()->value, target);
        QCOMPARE(plot->integratedLine()->data()->constBegin()->value, *w->clipinfo->I);

        // One marker per event, at its time; the clip's silence and its
        // clipped burst are among them.
        const EbuParser ebu(samples, w->prefs, w->analysisJob->meter()->summary());
        QCOMPARE(plot->eventMarkers().size(), ebu.entries().size());
        for (int i = 0; i < ebu.entries().size(); ++i)
            QCOMPARE(plot->eventMarkers().at(i)->point1->key(), ebu.entries().at(i).time);
        QStringList kinds;
        for (const qc::Event &e : plot->report().events)
            kinds << e.kind;
        QVERIFY2(kinds.contains("silence") && kinds.contains("clipping"),
                 qPrintable(kinds.join(',')));
        // The highest true peak, over full scale: the burst clips.
        QVERIFY(plot->peakMaximum());
        QVERIFY(plot->peakMaximum()->data()->constBegin()->value > 0);
        // The peaks in their own lane, on their own scale and grid, never
        // read against the loudness axis.
        for (QCPGraph *g : {plot->truePeaks(), plot->peaksOver(), plot->peakMaximum()})
            QCOMPARE(g->valueAxis()->axisRect(), plot->peakLane());
        QVERIFY(plot->peakLane() != plot->axisRect());
        // The short-term loudness only where its 3-s window has filled: no
        // cliff drawn before it.
        for (auto it = plot->shortTerm()->data()->constBegin();
             it != plot->shortTerm()->data()->constEnd(); ++it)
            QCOMPARE(std::isnan(it->value), it->key < 3.0 - 1e-6);
        // The legend under the graph, not over the curves.
        QCOMPARE(plot->legend->layout(), plot->plotLayout());
        // The clipped samples (5 to 5.3 s) are marked on the true-peak axis.
        QVERIFY(plot->peaksOver()->dataCount() > 0);
        QVERIFY(plot->peaksOver()->data()->constBegin()->key >= 4.9);

        // Drawn: far more colours than the empty state.
        const QImage drawn = w->loudness->grab().toImage();
        QVERIFY2(colours(drawn) > colours(empty) + 10,
                 qPrintable(QString("%1 vs %2").arg(colours(drawn)).arg(colours(empty))));
        QVERIFY(!plot->valuesAt(5.1).isEmpty());

        // A new load clears it at once.
        w->loadvideo(testclips::path(Clip::NoAudioMov));
        QVERIFY(!plot->message().isEmpty());
        QCOMPARE(plot->graphCount(), 0);
        QVERIFY(!w->loudness->saveButton()->isEnabled());
        QSignalSpy done(w.get(), &Mywindow::loadFinished);
        QVERIFY(done.wait(60000));
        QCOMPARE(plot->graphCount(), 0);
    }

    // A measurement that fails shows the failure and offers no report.
    // The file checks in the window: the audio's with the measurement, the
    // picture's after it, both in the lists after the delivery checks' and
    // on the graph at their times.
    void fileChecksInTheWindow()
    {
        auto w = open();
        const int boxes = dialogs->messages().size();
        load(*w, testclips::path(Clip::QcFaultsMov));
        const LoudnessPlot *plot = w->loudness->plot();
        QCOMPARE(plot->report().audioQc, QString("done"));
        QCOMPARE(plot->report().videoQc, QString("done"));
        QStringList kinds;
        for (const fileqc::Finding &f : plot->report().qc)
            kinds << f.kind;
        QVERIFY2(kinds.contains("phase") && kinds.contains("black-head"),
                 qPrintable(kinds.join(',')));
        // Both fatal: the messages close the fatal list in the order found.
        const QStringList &fatal = w->problems.fatalError;
        QVERIFY(fatal.size() >= 2);
        int phase = -1, black = -1;
        for (int i = 0; i < plot->report().qc.size(); ++i) {
            const fileqc::Finding &f = plot->report().qc.at(i);
            if (f.kind == "phase")
                phase = fatal.indexOf(f.message);
            if (f.kind == "black-head")
                black = fatal.indexOf(f.message);
        }
        QVERIFY(phase >= 0 && black > phase);
        QCOMPARE(plot->report().lists.fatalError, fatal);
        // The black head drawn from 0 s to about 2 s.
        bool drawn = false;
        for (const QCPItemRect *band : plot->qcMarks())
            drawn = drawn ||
                    (band->topLeft->key() == 0 && std::abs(band->bottomRight->key() - 2.0) <= 0.1);
        QVERIFY(drawn);
        // One findings box, once every check has ended: the sound's and the
        // picture's findings in it, no second box stacked on a first.
        QCOMPARE(dialogs->messages().size(), boxes + 1);
        QVERIFY2(dialogs->messages().last().contains(fatal.at(phase).trimmed()) &&
                     dialogs->messages().last().contains(fatal.at(black).trimmed()),
                 qPrintable(dialogs->messages().join('|')));
    }

    // The Loudness window's programme: the clip is checked again on it, and
    // what lies before it is no longer a finding; a field that is no
    // timecode is refused before anything runs.
    void programmeInTheWindow()
    {
        auto w = open();
        load(*w, testclips::path(Clip::QcFaultsMov));
        const auto kinds = [&] {
            QStringList k;
            for (const fileqc::Finding &f : w->loudness->plot()->report().qc)
                k << f.kind;
            return k;
        };
        QVERIFY2(kinds().contains("black-head"), qPrintable(kinds().join(',')));
        const int boxes = dialogs->messages().size();
        w->loudness->programmeFrom()->setText("soon");
        w->loudness->checkProgrammeButton()->click();
        QCOMPARE(dialogs->messages().size(), boxes + 1);
        QVERIFY(dialogs->messages().last().contains("is not a timecode"));
        QVERIFY(!w->analysisJob->running());
        // The clip's two seconds of black lie before the programme.
        w->loudness->programmeFrom()->setText("00:00:02:00");
        QSignalSpy done(w.get(), &Mywindow::pictureChecksFinished);
        w->loudness->checkProgrammeButton()->click();
        QVERIFY(done.wait(120000));
        QVERIFY2(!kinds().contains("black-head") && kinds().contains("phase"),
                 qPrintable(kinds().join(',')));
        // The fields stay with the clip checked on them.
        QCOMPARE(w->loudness->programmeFrom()->text(), QString("00:00:02:00"));
    }

    // A merged finding shows each of its stretches as a band, while they are
    // few enough to tell apart; thousands make one band over their span.
    // clang-format off
    void mergedFindingsShowTheirStretches_data()
    {
        QTest::addColumn<int>("stretches");
        QTest::addColumn<int>("bands");
        QTest::newRow("three stretches, three bands") << 3 << 3;
        QTest::newRow("thousands, one band") << 3000 << 1;
    }
    // clang-format on
    void mergedFindingsShowTheirStretches()
    {
        QFETCH(int, stretches);
        QFETCH(int, bands);
        qc::Report r;
        r.integrated = -23;
        r.lra = 3;
        for (int i = 1; i <= 10 * stretches * 3; ++i)
            r.samples.append({i / 10.0, -23, -23, -10, -10});
        fileqc::Finding freeze;
        freeze.group = fileqc::Group::Video;
        freeze.kind = "freeze";
        freeze.message = "Frozen picture inside the programme";
        for (int i = 0; i < stretches; ++i)
            freeze.ranges.append({1.0 + 3 * i, 2.0 + 3 * i});
        freeze.in = freeze.ranges.first().in;
        freeze.out = freeze.ranges.last().out;
        r.qc << freeze;
        LoudnessPlot plot;
        plot.setReport(r);
        QCOMPARE(plot.qcMarks().size(), bands);
        QCOMPARE(plot.qcMarks().first()->topLeft->key(), 1.0);
        QCOMPARE(plot.qcMarks().last()->bottomRight->key(),
                 bands == 1 ? freeze.out : freeze.ranges.at(bands - 1).out);
    }

    // A new load stops the picture checks of the clip before: nothing of
    // them arrives, and no FFmpeg of theirs is left running.
    void newLoadStopsPictureChecks()
    {
        auto w = open();
        QSignalSpy loaded(w.get(), &Mywindow::loadFinished);
        QSignalSpy pictures(w.get(), &Mywindow::pictureChecksFinished);
        w->loadvideo(testclips::path(Clip::LongMov));
        QVERIFY(loaded.wait(120000));
        QVERIFY(w->analysisJob && w->analysisJob->stage() == ClipJob::Stage::CheckingPicture);
        QVERIFY(pictures.isEmpty());
        load(*w, testclips::path(Clip::EventsMov));
        QCOMPARE(pictures.size(), 1); // the second clip's only
        QVERIFY(testenv::waitUntil(
            [] { return testenv::childrenOf(QCoreApplication::applicationPid()).isEmpty(); },
            5000));
        QCOMPARE(w->loudness->plot()->report().file, QString("events.mov"));
    }

    void failedMeasurement()
    {
        auto w = open();
        // FFmpeg that starts and gives nothing.
        const QString fake = work->filePath("ffmpeg");
        QVERIFY(testenv::writeFileMode(fake, "#!/bin/sh\necho 'broken meter'\nexit 1\n", 0755));
        w->prefs.setText(prefs::key::FFmpeg, fake);
        load(*w, testclips::path(Clip::EventsMov));
        LoudnessPlot *plot = w->loudness->plot();
        QVERIFY2(plot->message().contains("could not be measured"), qPrintable(plot->message()));
        QCOMPARE(plot->graphCount(), 0);
        QVERIFY(!w->loudness->saveButton()->isEnabled());
    }

    // Wheel zoom works on time only and never leaves the clip; one action
    // brings the whole clip back.
    void zoomStaysInClip()
    {
        auto w = open();
        load(*w, testclips::path(Clip::EventsMov));
        LoudnessPlot *plot = w->loudness->plot();
        plot->resize(800, 400);
        plot->replot();
        const QCPRange whole = plot->xAxis->range();
        const QCPRange values = plot->yAxis->range();
        const QPoint middle = plot->axisRect()->rect().center();
        QWheelEvent in(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, 960), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &in);
        QVERIFY(plot->xAxis->range().size() < whole.size() / 2);
        QCOMPARE(plot->yAxis->range(), values);
        QWheelEvent out(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, -2400), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &out);
        QCOMPARE(plot->xAxis->range().lower, 0.0);
        QCOMPARE(plot->xAxis->range().upper, whole.upper);

        // After a zoom, "Whole clip" and a double click on an axis show the
        // whole clip again, and play nothing.
        plot->xAxis->setRange(2, 3);
        w->loudness->wholeClipButton()->click();
        QCOMPARE(plot->xAxis->range(), whole);
        plot->xAxis->setRange(2, 3);
        plot->replot();
        // On the loudness axis's labels, left of the curves.
        const QPoint onAxis(plot->axisRect()->left() - 20, plot->axisRect()->center().y());
        QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, onAxis);
        QCOMPARE(plot->xAxis->range(), whole);
        QVERIFY(lines.filter("VLC").isEmpty());
    }

    // Where the Loudness window opens: beside the main window where the
    // screen has room, else below, else in the largest space, made smaller;
    // never over the main window.
    // clang-format off
    void loudnessWindowPlace_data()
    {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("room on the right") << QRect(100, 100, 700, 800) << QSize(1000, 480) << QRect(808, 100, 1000, 480);
        QTest::newRow("room on the left") << QRect(1200, 100, 700, 800) << QSize(1000, 480) << QRect(192, 100, 1000, 480);
        QTest::newRow("room below only") << QRect(500, 0, 900, 500) << QSize(1000, 480) << QRect(500, 508, 1000, 480);
        QTest::newRow("near the bottom, level with it") << QRect(100, 700, 700, 380) << QSize(1000, 480) << QRect(808, 600, 1000, 480);
        QTest::newRow("no space fits: shrunk below") << QRect(300, 0, 1300, 700) << QSize(1000, 480) << QRect(300, 708, 1000, 372);
        QTest::newRow("no space fits: shrunk beside") << QRect(300, 100, 1000, 900) << QSize(1000, 480) << QRect(1308, 100, 612, 480);
    }
    // clang-format on
    void loudnessWindowPlace()
    {
        QFETCH(QRect, main);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        const QRect screen(0, 0, 1920, 1080);
        const QRect placed = windowplace::beside(main, size, screen, QSize(400, 300));
        QCOMPARE(placed, expected);
        QVERIFY(!placed.intersects(main));
        QVERIFY(screen.contains(placed));
    }

    // A space narrower than the window's least size is never chosen; a
    // screen too small for both puts it at its least size in the lower left
    // corner, away from Make! at the main window's right.
    void loudnessWindowOnASmallScreen()
    {
        const QRect screen(0, 0, 800, 600);
        const QRect main(0, 0, 729, 584);
        const QRect placed = windowplace::beside(main, QSize(1000, 560), screen, QSize(370, 300));
        QCOMPARE(placed, QRect(0, 300, 370, 300));
        // Room only on the left, at the least size: taken there.
        QCOMPARE(windowplace::beside(QRect(1000, 0, 900, 1080), QSize(1000, 560),
                                     QRect(0, 0, 1920, 1080), QSize(370, 300)),
                 QRect(0, 0, 992, 560));
    }

    // The progress of a Make! goes under the main window first, so that it
    // covers neither Make! nor the graph beside it.
    void progressWindowPlace()
    {
        const QRect screen(0, 0, 1920, 1080);
        const QRect main(600, 200, 730, 620);
        QCOMPARE(windowplace::under(main, QSize(440, 110), screen), QRect(600, 828, 440, 110));
        // No room under or over it: beside it.
        const QRect tall(600, 0, 730, 1000);
        QCOMPARE(windowplace::under(tall, QSize(440, 110), screen), QRect(1338, 0, 440, 110));
    }

    // The real window: the graph opens beside it, clear of Make!, and the
    // main window keeps the focus.
    void loudnessWindowLeavesMakeFree()
    {
        auto w = open();
        w->move(0, 0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        load(*w, testclips::path(Clip::ConformMxf));
        QVERIFY(w->loudness->isVisible());
        const QRect make(w->ui->pushButton_Make->mapToGlobal(QPoint(0, 0)),
                         w->ui->pushButton_Make->size());
        QVERIFY2(!w->loudness->frameGeometry().intersects(make),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(w->loudness->x())
                                .arg(w->loudness->y())
                                .arg(w->loudness->width())
                                .arg(w->loudness->height())));
        // Made as small as the space beside it asks: nothing of it off the
        // screen, however wide its legend would like to be.
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY2(screen.contains(w->loudness->frameGeometry()),
                 qPrintable(QString("%1 wide at %2 on a screen %3 wide")
                                .arg(w->loudness->frameGeometry().width())
                                .arg(w->loudness->x())
                                .arg(screen.width())));
        // Shown without taking the focus (the offscreen platform activates
        // every window it shows, so only a real window manager tells more).
        QVERIFY(w->loudness->testAttribute(Qt::WA_ShowWithoutActivating));
        if (QGuiApplication::platformName() != "offscreen")
            QVERIFY(QApplication::activeWindow() != w->loudness);
    }

    // Labels of events and file-check bands close together take rows of
    // their own; none is drawn over another at any zoom.
    void labelsNeverOverlap()
    {
        auto w = open();
        load(*w, testclips::path(Clip::EventsMov));
        LoudnessPlot *plot = w->loudness->plot();
        qc::Report crowded = plot->report();
        crowded.events.clear();
        for (int i = 0; i < 14; ++i) {
            qc::Event e;
            e.kind = i % 2 ? "clipping" : "peak";
            e.in = e.out = 1.0 + 0.02 * i;
            crowded.events << e;
        }
        plot->setReport(crowded);
        for (const QCPRange &range :
             {QCPRange(0, plot->report().samples.last().T), QCPRange(0.9, 1.5)}) {
            plot->resize(800, 400);
            plot->xAxis->setRange(range);
            plot->replot();
            QList<QRectF> drawn;
            for (const QCPItemText *label : plot->labels()) {
                if (!label->visible())
                    continue;
                const QPointF at = label->position->pixelPosition();
                const QFontMetricsF metrics(label->font());
                drawn << QRectF(at,
                                QSizeF(metrics.horizontalAdvance(label->text()), metrics.height()));
            }
            QVERIFY(drawn.size() >= 2);
            for (int i = 0; i < drawn.size(); ++i)
                for (int j = i + 1; j < drawn.size(); ++j)
                    QVERIFY2(!drawn[i].intersects(drawn[j]),
                             qPrintable(QString("%1 and %2").arg(i).arg(j)));
        }
    }

    // The PDF saved from a window in a dark theme is black on white: the
    // window's pale text colour never reaches the paper.
    void reportIsBlackOnWhiteUnderADarkTheme()
    {
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            dark.setColor(role, QColor("#E4E6EA"));
        dark.setColor(QPalette::Base, QColor("#2d2f33"));
        dark.setColor(QPalette::Window, QColor("#2d2f33"));
        QApplication::setPalette(dark);
        auto w = open();
        load(*w, testclips::path(Clip::EventsMov));
        const QString pdf = work->filePath("report.pdf");
        dialogs->files << pdf;
        w->loudness->saveButton()->click();
        QApplication::setPalette(before);
        QVERIFY(QFileInfo(pdf).size() > 1000);
        // The first page as a picture: the heading and the figures sit in
        // its top quarter, above the graph.
        const QString png = work->filePath("page");
        mediacheck::runTool("pdftoppm",
                            {"-r", "60", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, png});
        const QImage page(png + ".png");
        QVERIFY(!page.isNull());
        int dark_ = 0, pale = 0;
        for (int y = 0; y < page.height() / 4; ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                    ++dark_;
                else if (std::abs(c.red() - 0xE4) < 8 && std::abs(c.green() - 0xE6) < 8 &&
                         std::abs(c.blue() - 0xEA) < 8)
                    ++pale;
            }
        QVERIFY2(dark_ > 300 && pale < dark_ / 4,
                 qPrintable(QString("%1 dark, %2 pale").arg(dark_).arg(pale)));
        // The verdict in its colour: red for this clip's FAIL.
        int red = 0;
        for (int y = 0; y < page.height() / 2; ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 60 && c.blue() < 60;
            }
        QVERIFY2(red > 20, qPrintable(QString::number(red)));
    }

    // "Save report…" writes the report the file's ending asks for, at a
    // path beyond ASCII, the EBU QC report among them; a folder that cannot
    // be written is told.
    void saveReport()
    {
        auto w = open();
        load(*w, testclips::path(Clip::EventsMov));
        const QString json = work->filePath("Bericht é.json");
        const QString pdf = work->filePath("報告.pdf");
        const QString xml = work->filePath("Rapport é.xml");
        const QString blocked = work->filePath("vlc/r.json"); // below a file
        dialogs->files << json << pdf << xml << blocked;
        dialogs->shown.clear();
        for (int i = 0; i < 4; ++i)
            w->loudness->saveButton()->click();
        QCOMPARE(dialogs->shown.first().kind, QString("save"));
        QVERIFY2(dialogs->shown.first().extra.contains("EBU QC report (*.xml)"),
                 qPrintable(dialogs->shown.first().extra));
        const QByteArray valid = mediacheck::runTool(
            "xmllint", {"--noout", "--schema", testenv::dataPath("ebu-qc/qc.xsd"), xml});
        QVERIFY2(valid.contains("validates"), valid.constData());
        const QByteArray ebuQc = testenv::readFile(xml);
        QVERIFY(ebuQc.contains("<ID>events.mov</ID>"));
        QVERIFY2(ebuQc.contains(
                     QStringLiteral("<Value>%1</Value>").arg(*w->clipinfo->I, 0, 'f', 1).toUtf8()),
                 ebuQc.constData());

        QJsonParseError error;
        const QJsonObject report =
            QJsonDocument::fromJson(testenv::readFile(json), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(report["samples"].toObject()["time"].toArray().size(),
                 w->analysisJob->meter()->samples().size());
        QCOMPARE(report["integrated"].toDouble(), *w->clipinfo->I);
        const QString text = QString::fromUtf8(mediacheck::runTool("pdftotext", {pdf, "-"}));
        QVERIFY2(text.contains("events.mov"), qPrintable(text));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages().first().contains(blocked));
    }

    // A double click on an event plays from its start: "Play"'s arguments
    // and VLC's start time.
    void doubleClickPlaysFromEvent()
    {
        auto w = open();
        w->prefs.setText(prefs::key::Vlc, stub);
        load(*w, testclips::path(Clip::EventsMov));
        w->ui->pushButton_PlayVideo->click();
        QVERIFY(QTest::qWaitFor([this]() { return lines.contains("VLC done"); }, 30000));
        const QStringList play = recordedArguments();
        QFile::remove(stubRecord);
        lines.clear();

        LoudnessPlot *plot = w->loudness->plot();
        w->loudness->show();
        plot->resize(900, 400);
        plot->replot();
        qc::Event clipping;
        for (const qc::Event &e : plot->report().events)
            if (e.kind == "clipping")
                clipping = e;
        QVERIFY(clipping.in > 4.5);
        // A few pixels beside the marker still hits the event.
        const int x = int(plot->xAxis->coordToPixel(clipping.in)) + 3;
        QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier,
                           QPoint(x, plot->axisRect()->rect().center().y()));
        QVERIFY(QTest::qWaitFor([this]() { return lines.contains("VLC done"); }, 30000));
        QStringList expected = play;
        expected.insert(play.indexOf("--play-and-exit"),
                        "--start-time=" + QString::number(clipping.in, 'f', 2));
        QCOMPARE(recordedArguments(), expected);
    }
};

QTEST_MAIN(TestGraph)
#include "test_graph.moc"
