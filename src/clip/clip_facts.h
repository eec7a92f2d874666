#pragma once

#include <QList>
#include <QString>

#include <optional>

// One stream of the probed clip: its label ("0:" and the stream's index) and
// its channel count, 0 marking a video stream.
struct TrackEntry
{
    QString label;
    int channels = 0;

    bool isVideo() const { return channels == 0; }
    bool operator==(const TrackEntry &o) const
    {
        return label == o.label && channels == o.channels;
    }
};

// The facts of one clip: what the probe found, the names taken from its path,
// and the analysis results stored back after the measurement. Unset optional
// facts are those the probe did not give.
struct ClipFacts
{
    // From the path.
    QString fullpath;
    QString folder;
    QString fn;           // file name
    QString basename;     // file name without its extension
    QString ext;          // extension with its dot (".mxf"), or empty
    QString creationdate; // "yyyy-MM-dd", empty when the file cannot be read

    // Analysis results; an unset number stands for "NA" (not measured).
    std::optional<double> I;
    QString LRA = QStringLiteral("NA");
    QString thresh = QStringLiteral("NA");
    std::optional<double> TP;
    int FatalError = 99;
    // The measured pair's highest true peak before any gain, dBTP.
    std::optional<double> truePeak;

    // From the probe. err stays 1 until the probe output was read completely.
    int err = 1;
    std::optional<QString> tc;
    double dur = -1;
    QList<TrackEntry> tracklist;
    int numchan = 0;
    std::optional<QString> samrate;
    std::optional<QString> sndCodec;
    std::optional<QString> interlace;
    std::optional<QString> colorsampling;
    std::optional<QString> vidbitrate;
    std::optional<QString> res;
    std::optional<QString> codec;
    int startSecs = 0;

    // The facts of `path` before any probe: the path-derived names, the
    // creation date and the defaults above.
    static ClipFacts forPath(const QString &path);

    bool hasVideo() const;
};

// A path as one argument of a tool: a relative name that begins with a dash
// would read as an option, so it gets "./" in front.
QString pathArgument(const QString &path);

// The local date of the file's creation ("yyyy-MM-dd"): its birth time where
// the file system keeps one (on Windows the creation time), else its last
// modification time. Empty when the file cannot be read.
QString creationDate(const QString &path);
