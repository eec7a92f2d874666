#include "mywindow.h"

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/field_filter.h"
#include "app/get_clip.h"
#include "app/loudness_window.h"
#include "loudness/meter_reader.h"
#include "result/qc_report.h"
#include "spot/spot_record.h"
#include "tools/analysis_runs.h"
#include "tools/delivery_runs.h"
#include "tools/encode_run.h"
#include "tools/video_qc_run.h"
#include "ui_mainwindow.h"
#include "util/console.h"
#include "util/path_parts.h"
#include "util/platform.h"
#include "util/private_temp.h"
#include "util/text_file.h"

#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace {

const char *const kVideoExtensions[] = {".mov", ".mp4", ".mxf", ".mpg", ".avi"};
const int kExtraSlots = 5;

QString today()
{
    return spot::dateText(QDate::currentDate());
}

QString extensionOf(const QString &path)
{
    return pathparts::extension(pathparts::fileName(path, pathparts::Separators::Platform))
        .toLower();
}

QString extraSlot(int n)
{
    return QStringLiteral("ADDITIONAL_FILE_%1").arg(n, 3, 10, QChar('0'));
}

} // namespace

Mywindow::Mywindow(AppContext &ctx, Dialogs *dialogs, QWidget *parent)
    : QMainWindow(parent), _ctx(ctx), ui(std::make_unique<Ui::MainWindow>()), m_dialogs(dialogs)
{
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<RealDialogs>();
        m_dialogs = m_ownDialogs.get();
    }
    setAcceptDrops(true);

    prefs.setShippedFolder(_ctx.resourceFolder());
    prefs.loadprefs();

    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Kestrune"));

    connect(ui->pushButton_PickVideo, &QPushButton::clicked, this, &Mywindow::pickvideo);
    connect(ui->pushButton_PlayVideo, &QPushButton::clicked, this, &Mywindow::playvideo);
    connect(ui->pushButton_PickFile, &QPushButton::clicked, this, &Mywindow::pickXtra);
    connect(ui->pushButton_ClearFile, &QPushButton::clicked, this, &Mywindow::clearXtra);
    connect(ui->pushButton_ClearAll, &QPushButton::clicked, this, &Mywindow::clearAll);
    connect(ui->pushButton_ShowInfo, &QPushButton::clicked, this, &Mywindow::showinfo);
    connect(ui->pushButton_Make, &QPushButton::clicked, this, &Mywindow::make);
    connect(ui->actionOpen_XML, &QAction::triggered, this, &Mywindow::pickXml);
    connect(ui->actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionPick_FFmpeg, &QAction::triggered, this, &Mywindow::pickFFmpeg);
    connect(ui->actionPick_VLC, &QAction::triggered, this, &Mywindow::pickVlc);
    connect(ui->actionOpen_the_manual, &QAction::triggered, this, &Mywindow::open_the_manual);
    connect(ui->actionAbout, &QAction::triggered, this, &Mywindow::show_about);
    connect(ui->actionHide_non_fatal_errors, &QAction::triggered, this,
            &Mywindow::hide_non_fatal_errors);
    ui->actionHide_non_fatal_errors->setChecked(prefs.flag(prefs::key::HideNonFatalErrors));
    connect(ui->actionAlways_show_wrong_volume, &QAction::triggered, this,
            &Mywindow::show_wrong_volume);
    ui->actionAlways_show_wrong_volume->setChecked(prefs.flag(prefs::key::AlwaysShowWrongVolume));
    // Added beside the form's own switches, so the form itself stays as it is.
    actionLimitPeaks = new QAction(QStringLiteral("Limit true peaks on Make"), this);
    actionLimitPeaks->setObjectName(QStringLiteral("actionLimitPeaks"));
    actionLimitPeaks->setCheckable(true);
    actionLimitPeaks->setChecked(prefs.flag(prefs::key::LimitPeaks));
    const QList<QAction *> setup = ui->menuSetup->actions();
    ui->menuSetup->insertAction(setup.value(setup.indexOf(ui->actionAlways_show_wrong_volume) + 1),
                                actionLimitPeaks);
    connect(actionLimitPeaks, &QAction::triggered, this, &Mywindow::limitpeaks);
    // The file checks beyond loudness, a switch per group; they apply from
    // the next load.
    auto addSwitch = [this](const QString &text, const char *name, prefs::Key key) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        action->setChecked(prefs.flag(key));
        const QList<QAction *> now = ui->menuSetup->actions();
        ui->menuSetup->insertAction(now.value(now.indexOf(actionLimitPeaks) + 1), action);
        connect(action, &QAction::triggered, this,
                [this, action, key]() { action->setChecked(prefs.flip(key)); });
        return action;
    };
    actionPictureChecks = addSwitch(QStringLiteral("Check the picture (black, freeze, fields, "
                                                   "levels, flashes)"),
                                    "actionPictureChecks", prefs::key::VideoQC);
    actionAudioChecks = addSwitch(QStringLiteral("Check the sound (phase, clipping, DC, "
                                                 "drop-outs)"),
                                  "actionAudioChecks", prefs::key::AudioQC);
    // The graph's window and its menu entry, made here: the form stays as it is.
    loudness = new LoudnessWindow(*m_dialogs, this);
    connect(loudness, &LoudnessWindow::playFrom, this, &Mywindow::playFrom);
    connect(loudness, &LoudnessWindow::programmeChanged, this, &Mywindow::checkProgramme);
    loudness->setDetails([this]() {
        // What the form shows now, as the sidecar would carry it.
        ClipRecord record = clip();
        fieldsInto(record);
        return spot::reportDetails(record);
    });
    actionLoudness = ui->menuVideo->addAction(QStringLiteral("Loudness"));
    actionLoudness->setObjectName(QStringLiteral("actionLoudness"));
    connect(actionLoudness, &QAction::triggered, this, &Mywindow::showLoudness);
    buildPresetMenu();
    connect(ui->actionPick_logo_PNG, &QAction::triggered, this, &Mywindow::Pick_logo_PNG);
    connect(ui->actionShow_Safe_area, &QAction::triggered, this, &Mywindow::show_Safe_area);
    connect(ui->actionShow_Timecode, &QAction::triggered, this, &Mywindow::show_Timecode);
    connect(ui->actionStart_Fullscreen, &QAction::triggered, this, &Mywindow::start_Fullscreen);

    for (const auto &field : fieldfilter::kFields) {
        const QString accepted = QLatin1String(field.accepted);
        const QString name = QLatin1String(field.objectName);
        auto *edit = findChild<QLineEdit *>(name);
        connect(edit, &QLineEdit::textChanged, this,
                [this, accepted, name]() { filter(accepted, name); });
    }
    connect(ui->checkBox_LOW_LOUDNESS_LEVEL, &QCheckBox::clicked, this, &Mywindow::lowLoudness);
    connect(ui->checkBox_MULTI_CHANNEL_AUDIO, &QCheckBox::clicked, this, &Mywindow::multichannel);
    connect(ui->checkBox_ForceTranscode, &QCheckBox::clicked, this, &Mywindow::forcetranscode);
    connect(ui->checkBox_Mp4, &QCheckBox::clicked, this, &Mywindow::mp4);
    connect(ui->checkBox_Deinterlace, &QCheckBox::clicked, this, &Mywindow::deinterlace);
    connect(ui->checkBox_OpenOutputFolder, &QCheckBox::clicked, this, &Mywindow::openoutputfolder);

    ui->checkBox_ForceTranscode->setChecked(prefs.flag(prefs::key::ForceTranscode));
    ui->checkBox_Mp4->setChecked(prefs.flag(prefs::key::Mp4));
    ui->checkBox_Deinterlace->setChecked(prefs.flag(prefs::key::Deinterlace));
    ui->checkBox_OpenOutputFolder->setChecked(prefs.flag(prefs::key::OpenOutputFolder));

    ui->lineEdit_DATE->setText(today());
    ui->lineEdit_DATE->setInputMask(QStringLiteral("99-99-9999"));

    ui->actionShow_Timecode->setChecked(prefs.flag(prefs::key::ShowTC));
    ui->actionShow_Safe_area->setChecked(prefs.flag(prefs::key::ShowSafeArea));
    ui->actionStart_Fullscreen->setChecked(prefs.flag(prefs::key::Fullscreen));

    setlogo();
    QTimer::singleShot(600, this, &Mywindow::init_ff_test);
    newclip();
}

Mywindow::~Mywindow()
{
    // Nothing is emitting any more: these go at once, before the window's
    // children (their jobs) do.
    delete clipinfo.release();
    delete analysisJob.release();
    delete delivery.release();
}

void Mywindow::deleteObjectLater(QObject *object)
{
    object->deleteLater();
}

void Mywindow::info(const QString &text)
{
    ui->info->setText(text);
}

void Mywindow::warnuser(const QString &text, const QString &title)
{
    m_dialogs->message(this, title, text);
}

void Mywindow::newclip()
{
    ClipRecord &record = clip();
    if (!record.is_object())
        record = Prefs::clipTemplate();
    record["VIDEO"] = "";
    record["DATE"] = today().toStdString();
    displayclip();
    problems.clear();
}

void Mywindow::displayclip()
{
    const ClipRecord &record = clip();
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (!it.value().is_string())
            continue;
        auto *edit =
            findChild<QLineEdit *>(QStringLiteral("lineEdit_") + QString::fromStdString(it.key()));
        if (edit)
            edit->setText(QString::fromStdString(it.value().get<std::string>()));
    }
    auto flagOf = [&record](const char *key) {
        return record.contains(key) && jsonform::truthy(record[key]);
    };
    ui->checkBox_MULTI_CHANNEL_AUDIO->setChecked(flagOf("MULTI_CHANNEL_AUDIO"));
    ui->checkBox_LOW_LOUDNESS_LEVEL->setChecked(flagOf("LOW_LOUDNESS_LEVEL"));
}

void Mywindow::filter(const QString &accepted, const QString &objectName)
{
    auto *field = findChild<QLineEdit *>(objectName);
    if (!field)
        return;
    QString working = field->text();
    const QString visited = working;
    for (const QChar c : visited) {
        if (fieldfilter::accepts(accepted, c))
            continue;
        working.remove(c);
        // Re-enters this filter through textChanged when the text differs.
        field->setText(working);
        field->end(false);
    }
}

void Mywindow::setlogo()
{
    ui->label_logo->setText(QStringLiteral("Your logo here"));
    const QString logo = QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png"));
    if (!QFileInfo(logo).isFile())
        return;
    const QPixmap image(logo);
    ui->label_logo->setText(QString());
    if (image.isNull()) {
        ui->label_logo->setPixmap(QPixmap());
        return;
    }
    ui->label_logo->setPixmap(
        image.scaled(ui->label_logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void Mywindow::Pick_logo_PNG()
{
    const QString picked = m_dialogs->openFile(this, QStringLiteral("Select logo PNG file"),
                                               QString(), QStringLiteral("png files(*.png)"));
    if (picked.isEmpty())
        return;
    const QString target = QDir(prefs.prefPath()).filePath(QStringLiteral("logo.png"));
    QFile source(picked);
    const QFileInfo pickedInfo(picked), targetInfo(target);
    if (targetInfo.exists() && pickedInfo.canonicalFilePath() == targetInfo.canonicalFilePath()) {
        warnuser(QStringLiteral("This logo is already in use: %1").arg(picked));
        return;
    }
    // Copy through a temporary file so a failed copy keeps the old logo.
    QString error;
    bool ok = source.open(QIODevice::ReadOnly);
    if (ok) {
        textfile::AtomicWriter out(target);
        ok = out.open();
        while (ok && !source.atEnd()) {
            const QByteArray chunk = source.read(1 << 16);
            if (source.error() != QFileDevice::NoError) {
                out.cancel();
                ok = false;
            } else {
                ok = out.write(chunk);
            }
        }
        if (ok)
            ok = out.commit();
        if (!ok)
            error = out.errorString();
    }
    if (!ok) {
        if (error.isEmpty() || source.error() != QFileDevice::NoError)
            error = source.errorString();
        warnuser(QStringLiteral("Could not copy the logo %1 to %2: %3").arg(picked, target, error));
        return;
    }
    setlogo();
}

void Mywindow::open_the_manual()
{
    const QString manual = _ctx.resource(QStringLiteral("manual.pdf"));
    if (!QFileInfo(manual).isFile()) {
        warnuser(QStringLiteral("The manual is missing: %1").arg(manual));
        return;
    }
    open_file(manual);
}

void Mywindow::open_file(const QString &path)
{
    QString normalised = QDir::cleanPath(path);
    if (platform::isWindows())
        normalised.replace('/', '\\');
    bool started;
    if (platform::isMac()) {
        QProcess opener;
        opener.start(QStringLiteral("open"), {normalised});
        started = opener.waitForStarted(-1);
        if (started)
            opener.waitForFinished(-1);
    } else {
        started = QDesktopServices::openUrl(QUrl::fromLocalFile(normalised));
    }
    if (!started)
        warnuser(QStringLiteral("could not open ") + path);
}

void Mywindow::show_about()
{
    warnuser(QStringLiteral("this is version %1\r\nCopyright (C) 2026 Ombrelay. All rights "
                            "reserved.")
                 .arg(prefs.text(prefs::key::Version)),
             QStringLiteral("About"));
}

void Mywindow::forcetranscode()
{
    prefs.flip(prefs::key::ForceTranscode);
}
void Mywindow::mp4()
{
    prefs.flip(prefs::key::Mp4);
}
void Mywindow::deinterlace()
{
    prefs.flip(prefs::key::Deinterlace);
}
void Mywindow::openoutputfolder()
{
    prefs.flip(prefs::key::OpenOutputFolder);
}
void Mywindow::limitpeaks()
{
    actionLimitPeaks->setChecked(prefs.flip(prefs::key::LimitPeaks));
}
void Mywindow::show_Safe_area()
{
    prefs.flip(prefs::key::ShowSafeArea);
}
void Mywindow::show_Timecode()
{
    prefs.flip(prefs::key::ShowTC);
}
void Mywindow::start_Fullscreen()
{
    prefs.flip(prefs::key::Fullscreen);
}

void Mywindow::hide_non_fatal_errors()
{
    ui->actionHide_non_fatal_errors->setChecked(prefs.flip(prefs::key::HideNonFatalErrors));
}

void Mywindow::show_wrong_volume()
{
    ui->actionAlways_show_wrong_volume->setChecked(prefs.flip(prefs::key::AlwaysShowWrongVolume));
}

// init_ff_test, pickFFmpeg, tryFFmpeg: mywindow_ffmpeg.cpp

void Mywindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->accept();
    else
        event->ignore();
}

void Mywindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->accept();
    bool videoTaken = false;
    for (const QUrl &url : event->mimeData()->urls()) {
        // A name that is not UTF-8 is still found (through a link).
        const QString path = privatetemp::openableLocalFile(url);
        const QString ext = extensionOf(path);
        if (std::find(std::begin(kVideoExtensions), std::end(kVideoExtensions), ext) !=
            std::end(kVideoExtensions)) {
            if (!videoTaken) {
                videoTaken = true;
                loadvideo(path);
            }
        } else if (ext == QLatin1String(".xml")) {
            loadXML(path);
            break;
        } else {
            ClipRecord &record = clip();
            for (int n = 1; n <= kExtraSlots; ++n) {
                const std::string key = extraSlot(n).toStdString();
                if (record.contains(key) && record[key].is_string() &&
                    record[key].get<std::string>().empty()) {
                    record[key] = path.toStdString();
                    break;
                }
            }
        }
    }
    displayclip();
}

void Mywindow::removeTempFiles()
{
    // The first file that cannot be removed ends the clean-up.
    for (const auto *file : {&tempsound, &tcsubs}) {
        if (!*file || !QFile::remove(**file))
            return;
    }
}

void Mywindow::closeEvent(QCloseEvent *event)
{
    removeTempFiles();
    QString error;
    if (!prefs.saveprefs(&error))
        warnuser(Prefs::notSaved(error));
    event->accept();
}
