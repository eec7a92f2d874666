// The window's part in the spot details: extra files, the two audio flags,
// the sidecar and the delivery base name.
#include "app/dialogs.h"
#include "app/mywindow.h"
#include "spot/sidecar_reader.h"
#include "spot/sidecar_writer.h"
#include "spot/spot_record.h"
#include "spot/spot_texts.h"
#include "ui_mainwindow.h"
#include "util/console.h"

#include <QFileInfo>
#include <QLineEdit>

// Links the window's spot-detail controls to spot:: functions that change the record returned by
// clip(): extra files, the sidecar, the base name and the two audio flags. Each change to the
// extra files is followed by displayclip() so the form shows the record again. loadXML reads the
// sidecar completely before applying it. It then sets the two check boxes from the record, loads
// any video the sidecar names and warns when fields are missing. createbasename first copies the
// line edits into the record, so basename reflects what the user typed, and createXML writes the
// sidecar under that basename in the last location.
void Mywindow::pickXtra()
{
    const QString path =
        m_dialogs->openFile(this, spot::texts::pickExtraCaption(),
                            prefs.text(prefs::key::LastInputLoc), spot::texts::pickExtraFilter());
    if (path.isEmpty())
        return;
    // The picked file's folder becomes the starting place of the next open dialog.
    prefs.setText(prefs::key::LastInputLoc, QFileInfo(path).absolutePath());
    spot::addExtraFile(clip(), path);
    displayclip();
}

void Mywindow::clearXtra()
{
    spot::clearLastExtraFile(clip());
    displayclip();
}

void Mywindow::clearAll()
{
    spot::clearAllExtraFiles(clip());
    displayclip();
}

void Mywindow::pickXml()
{
    const QString path =
        m_dialogs->openFile(this, spot::texts::pickXmlCaption(),
                            prefs.text(prefs::key::LastInputLoc), spot::texts::pickXmlFilter());
    if (!path.isEmpty())
        loadXML(path);
}

void Mywindow::loadXML(const QString &path)
{
    // Read whole first: a file that cannot be read leaves the record as it was.
    const spot::SidecarRead read = spot::readSidecar(path);
    if (!read.ok()) {
        warnuser(spot::texts::cannotReadSidecar(path, read.error));
        return;
    }
    const spot::SidecarApplied applied = spot::applySidecar(clip(), read, path);
    if (!applied.skipped.isEmpty())
        console::print(spot::texts::skippedEntries(path, applied.skipped));
    // The sidecar may have changed the two flags, so the check boxes are set again from the
    // record.
    ui->checkBox_LOW_LOUDNESS_LEVEL->setChecked(spot::flag(clip()["LOW_LOUDNESS_LEVEL"]));
    ui->checkBox_MULTI_CHANNEL_AUDIO->setChecked(spot::flag(clip()["MULTI_CHANNEL_AUDIO"]));
    // The named video is loaded before displayclip, so the form shows the record together with
    // that video.
    if (!applied.videoToLoad.isEmpty())
        loadvideo(applied.videoToLoad);
    displayclip();
    if (applied.incomplete())
        warnuser(spot::texts::missingFields());
}

bool Mywindow::createXML()
{
    const QString path = spot::sidecarPath(prefs.text(prefs::key::LastLoc), basename);
    QString error;
    QStringList leftOut;
    // The returned bytes are discarded; the call is made only to learn which fields the sidecar
    // leaves out, and writeSidecar does the writing.
    spot::sidecarBytes(clip(), &leftOut);
    if (!leftOut.isEmpty())
        console::print(QStringLiteral("not written into %1: %2").arg(path, leftOut.join(", ")));
    if (!spot::writeSidecar(path, clip(), &error)) {
        warnuser(spot::texts::cannotWriteSidecar(path, error));
        return false;
    }
    return true;
}

void Mywindow::parseSpotName(const QString &path)
{
    spot::parseSpotName(clip(), path);
}

void Mywindow::fieldsInto(ClipRecord &record) const
{
    for (auto it = record.begin(); it != record.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // Any key containing "VIDEO" is skipped, so video fields are never overwritten from the
        // form.
        if (key.contains(QLatin1String("VIDEO")))
            continue;
        // Only keys that have a line edit named "lineEdit_<key>" take its text; every other key
        // keeps its value.
        if (const auto *edit = findChild<QLineEdit *>(QStringLiteral("lineEdit_") + key))
            it.value() = edit->text().toStdString();
    }
}

void Mywindow::createbasename()
{
    ClipRecord &record = clip();
    fieldsInto(record);
    basename = spot::baseName(record);
    if (const auto warning = spot::baseNameWarning(basename))
        warnuser(*warning);
}

void Mywindow::lowLoudness()
{
    // Toggles the flag in the record; the check box is not touched here.
    spot::flipFlag(clip(), "LOW_LOUDNESS_LEVEL");
}

void Mywindow::multichannel()
{
    spot::flipFlag(clip(), "MULTI_CHANNEL_AUDIO");
}
