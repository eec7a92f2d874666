// The window's part in the FFmpeg set-up: the start-up check and the menu's
// pick. The finder itself works on the preferences and the dialogs seam.
#include "app/dialogs.h"
#include "app/find_ffmpeg.h"
#include "app/mywindow.h"
#include "tools/ffmpeg_check.h"
#include "util/find_ffmpeg_rules.h"
#include "util/platform.h"

FindFFmpeg::FindFFmpeg(Mywindow *main, Start start)
    : FindFFmpeg(main->prefs, main->dialogs(), main->_ctx, main, start)
{
}

void Mywindow::init_ff_test()
{
    delete findff;
    findff = nullptr;
    findff = new FindFFmpeg(this);
    emit startupCheckDue();
}

int Mywindow::tryFFmpeg(const QString &path)
{
    return ffcheck::passes(ffcheck::Kind::Menu, path, FindFFmpeg::timeLimit()) ? 1 : 0;
}

void Mywindow::pickFFmpeg()
{
    const QString folder = ffrules::folderPart(prefs.text(prefs::key::FFmpeg));
    const QString picked = dialogs().openProgram(this, QStringLiteral("Pick FFmpeg:"), folder,
                                                 ffrules::ffmpegFilter(platform::isWindows()));
    if (picked.isEmpty())
        return;
    if (tryFFmpeg(picked)) {
        prefs.setText(prefs::key::FFmpeg, picked);
        warnuser(QString::fromUtf8(ffrules::kPickWorks),
                 QString::fromUtf8(ffrules::kPickWorksTitle));
    } else {
        warnuser(QString::fromUtf8(ffrules::kPickFailed));
    }
}
