/*
 * Holds the fixed texts and the pure decisions used when checking, picking and installing FFmpeg.
 * These cover decoding captured output, testing it for marker words, choosing archive members and
 * building argument lists. Nothing here runs a program or touches a file.
 */
#include "util/find_ffmpeg_rules.h"

#include "util/path_parts.h"

#include <QTextCodec>

namespace ffrules {

const char *const kDownloadQuestion =
    "FFmpeg and/or FFprobe could not be found\nShall I download and install it?\n(Nothing will "
    "work without it!)\nIt might take a while,\nbut I'll warn you when it's done.)";
const char *const kPickWorks = "Ok, seems to work!";
const char *const kPickWorksTitle = "happy happy joy joy";
const char *const kPickFailed = "Running FFmpeg failed, nothing is going to work!";
const char *const kSwresampleNote =
    "ALSO CHECK IF BUILD IS WITH libswresample ! Needed for True Peak search";
const char *const kDownloadWentWrong = "Something went wrong downloading...";
const char *const kInstallManually =
    "Something went wrong, please install FFmpeg / FFprobe manually!";
const char *const kInstalled = "Ok, FFmpeg / FFprobe are installed!";

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off at the end counts as invalid too.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

bool startupCheckPasses(const QString &stderrText)
{
    // Lowercasing first lets "Version" or "VERSION" pass as well.
    return stderrText.toLower().contains(QLatin1String("version"));
}

bool menuCheckPasses(const QString &stderrText)
{
    // Case matters here: "hyper fast" does not pass.
    return stderrText.contains(QLatin1String("Hyper fast"));
}

QString folderPart(const QString &path)
{
    return pathparts::folder(path, pathparts::Separators::SlashAndBackslash);
}

QString ffmpegFilter(bool windows)
{
    return windows ? QStringLiteral("FFmpeg (FFmpeg.*)") : QStringLiteral("FFmpeg (ffmpeg)");
}

QString vlcFilter(bool windows)
{
    return windows ? QStringLiteral("vlc (vlc.*)") : QStringLiteral("VLC (VLC)");
}

QStringList xattrArguments(const QString &path)
{
    return {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), path};
}

WindowsMembers windowsMembers(const QStringList &names)
{
    WindowsMembers found;
    // Later matches overwrite earlier ones, so with a/ffmpeg.exe at 0 and b/ffmpeg.exe at 1,
    // ffmpeg is 1. The match is by suffix only, so "xffmpeg.exe" counts too.
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].endsWith(QLatin1String("ffmpeg.exe")))
            found.ffmpeg = i;
        if (names[i].endsWith(QLatin1String("ffprobe.exe")))
            found.ffprobe = i;
    }
    return found;
}

QStringList sevenZipArguments(const QString &archive, const QString &folder)
{
    // "e" extracts without folder names and -r applies the *.exe pattern in every folder. The
    // output folder is joined to -o with no space, as 7-Zip expects.
    return {QStringLiteral("e"), archive, QStringLiteral("-o") + folder, QStringLiteral("*.exe"),
            QStringLiteral("-r")};
}

} // namespace ffrules
