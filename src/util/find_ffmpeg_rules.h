#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The decisions of the FFmpeg check, pick and install, on values: what the
// captured output means, which archive members to take, which arguments to
// pass, and the texts the user sees.
namespace ffrules {

// The texts of the check, the pick and the install.
extern const char *const kDownloadQuestion;
extern const char *const kPickWorks;      // "Ok, seems to work!"
extern const char *const kPickWorksTitle; // "happy happy joy joy"
extern const char *const kPickFailed;     // "Running FFmpeg failed, nothing is going to work!"
extern const char *const kSwresampleNote;
extern const char *const kDownloadWentWrong; // "Something went wrong downloading..."
extern const char *const kInstallManually;
extern const char *const kInstalled; // "Ok, FFmpeg / FFprobe are installed!"

// The text of a standard error stream, or none when it is not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray &bytes);

// Start-up check: "version" in any case.
bool startupCheckPasses(const QString &stderrText);
// Menu check, run with "-hide_banner": "Hyper fast" exactly.
bool menuCheckPasses(const QString &stderrText);

// The folder part of a stored program path, empty when the path has none
// ("vlc" alone has no folder part).
QString folderPart(const QString &path);

// The file filters of the pickers on Windows and elsewhere.
QString ffmpegFilter(bool windows);
QString vlcFilter(bool windows);

// macOS: clears the quarantine mark of a downloaded or picked program.
QStringList xattrArguments(const QString &path);

// The Windows essentials archive: the last member whose name ends with
// "ffmpeg.exe", and the last ending with "ffprobe.exe"; -1 when none.
struct WindowsMembers
{
    int ffmpeg = -1;
    int ffprobe = -1;
    bool complete() const { return ffmpeg >= 0 && ffprobe >= 0; }
};
WindowsMembers windowsMembers(const QStringList &names);

// The shipped 7-Zip extractor's arguments: every .exe of the archive, from
// any folder, without folder names, into `folder`.
QStringList sevenZipArguments(const QString &archive, const QString &folder);

} // namespace ffrules
