#pragma once

#include "app/app_context.h"
#include "app/mywindow.h"
#include "scripted_dialogs.h"
#include "test_env.h"
#include "tools/video_qc_run.h"
#include "util/console.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// What every test of the real window needs: a temporary home for each test,
// the shipped files, scripted dialogs and the lines the program printed.
class WindowFixture
{
protected:
    std::unique_ptr<testenv::TempHome> home;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<ScriptedDialogs> dialogs;
    QStringList lines;

    void setUpFixture()
    {
        ctx = std::make_unique<AppContext>(testenv::resourceDir());
        console::setCapture(&lines);
    }
    void tearDownFixture() { console::setCapture(nullptr); }
    void freshHome()
    {
        home = std::make_unique<testenv::TempHome>();
        lines.clear();
    }
    void dropHome() { home.reset(); }

    // A new window with new scripted dialogs.
    std::unique_ptr<Mywindow> open()
    {
        dialogs = std::make_unique<ScriptedDialogs>();
        return std::make_unique<Mywindow>(*ctx, dialogs.get());
    }

    // Loads the clip and waits until its load has ended, and the picture
    // checks that follow it, as a user waits before "Make!".
    static void load(Mywindow &w, const QString &path)
    {
        QSignalSpy done(&w, &Mywindow::loadFinished);
        QSignalSpy pictures(&w, &Mywindow::pictureChecksFinished);
        w.loadvideo(path);
        QVERIFY2(done.wait(120000), "the load did not end");
        QCOMPARE(done.size(), 1);
        if (w.analysisJob && w.analysisJob->running() && pictures.isEmpty())
            QVERIFY2(pictures.wait(120000), "the picture checks did not end");
    }
};
