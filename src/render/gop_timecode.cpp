#include "render/gop_timecode.h"

#include "render/render_texts.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace render {

namespace {

constexpr int kKeySize = 16;
constexpr int kMaxLengthBytes = 8;
constexpr qint64 kBlock = qint64(1) << 20;

using Key = std::array<uchar, kKeySize>;

// Compares the key with `prefix`, except byte 7, the registry version, which writers differ on.
bool startsWith(const Key &key, std::initializer_list<uchar> prefix)
{
    int i = 0;
    for (const uchar byte : prefix) {
        if (i != 7 && key[i] != byte)
            return false;
        ++i;
    }
    return true;
}

bool isHeaderPartition(const Key &key)
{
    return startsWith(
        key, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02});
}

// A generic-container essence element whose item type is picture (CP or GC).
bool isPictureElement(const Key &key)
{
    return startsWith(key,
                      {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01}) &&
           (key[12] == 0x05 || key[12] == 0x15);
}

// Where the value of one picture element lies in the file.
struct Span
{
    qint64 at = 0;
    qint64 size = 0;
};

// Follows the KLV triplets from the start to the very end; on success `pictures` holds the
// picture element values in file order, otherwise the error says where the layout breaks.
std::optional<QString> walk(QFile &file, const QString &path, QList<Span> &pictures)
{
    const qint64 end = file.size();
    if (end == 0)
        return texts::gopNotMxf(path);
    qint64 at = 0;
    while (at < end) {
        std::array<uchar, kKeySize + 1 + kMaxLengthBytes> head{};
        if (!file.seek(at))
            return texts::gopCannotOpen(path, file.errorString());
        const qint64 got = file.read(reinterpret_cast<char *>(head.data()), head.size());
        Key key;
        std::copy_n(head.begin(), kKeySize, key.begin());
        if (at == 0 && (got < kKeySize || !isHeaderPartition(key)))
            return texts::gopNotMxf(path);
        if (got < kKeySize + 1)
            return texts::gopDamaged(path, at);
        // BER length: one byte below 0x80, else 0x8N and N bytes of length.
        quint64 length = head[kKeySize];
        int lengthBytes = 0;
        if (length & 0x80) {
            lengthBytes = int(length & 0x7F);
            if (lengthBytes == 0 || lengthBytes > kMaxLengthBytes ||
                got < kKeySize + 1 + lengthBytes)
                return texts::gopDamaged(path, at);
            length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = (length << 8) | head[kKeySize + 1 + i];
        }
        const qint64 value = at + kKeySize + 1 + lengthBytes;
        if (length > quint64(end - value))
            return texts::gopDamaged(path, at);
        if (isPictureElement(key) && length > 0)
            pictures.append({value, qint64(length)});
        at = value + qint64(length);
    }
    return std::nullopt;
}

// The four time code bytes of one GOP header, each at its own place in the file because an
// element boundary may fall between them, and the fields coded before the header.
struct GopHeader
{
    std::array<qint64, 4> at{};
    std::array<uchar, 4> bytes{};
    qint64 fields = 0;
};

// Reads the picture essence as one stream, so a start code split between elements counts.
class StreamScanner
{
public:
    void feed(const uchar *data, qint64 size, qint64 fileAt)
    {
        for (qint64 i = 0; i < size; ++i) {
            const uchar byte = data[i];
            if (m_have < m_need) {
                m_after[m_have] = byte;
                m_afterAt[m_have] = fileAt + i;
                if (++m_have == m_need)
                    completed();
            }
            m_window = (m_window << 8) | byte;
            if ((m_window & 0xFFFFFF00u) == 0x00000100u)
                startCode(byte);
        }
    }

    QList<GopHeader> gops;

private:
    void startCode(uchar code)
    {
        m_code = code;
        m_have = m_need = 0;
        switch (code) {
        case 0xB5: // an extension: only the picture coding one (0x8_) matters
            m_need = 3;
            break;
        case 0xB2: // user data may sit between a picture header and its extension
            break;
        case 0xB8:
            closePicture();
            m_need = 4;
            break;
        case 0x00:
            closePicture();
            m_pictureOpen = true;
            break;
        default: // slices, sequence headers and ends: the picture's headers are over
            closePicture();
        }
    }

    // A picture without a coding extension is an MPEG-1 style frame.
    void closePicture()
    {
        if (m_pictureOpen)
            m_fields += 2;
        m_pictureOpen = false;
    }

    void completed()
    {
        if (m_code == 0xB8) {
            gops.append({m_afterAt, m_after, m_fields});
        } else if (m_code == 0xB5 && (m_after[0] >> 4) == 8 && m_pictureOpen) {
            const int structure = m_after[2] & 3;
            m_fields += (structure == 1 || structure == 2) ? 1 : 2;
            m_pictureOpen = false;
        }
    }

    quint32 m_window = 0xFFFFFFFFu;
    uchar m_code = 0;
    int m_need = 0;
    int m_have = 0;
    std::array<uchar, 4> m_after{};
    std::array<qint64, 4> m_afterAt{};
    qint64 m_fields = 0;
    bool m_pictureOpen = false;
};

// drop_frame(1) hours(5) minutes(6) marker(1) seconds(6) pictures(6), then closed_gop,
// broken_link and padding, which stay as they were.
std::array<uchar, 4> timeCodeBytes(qint64 frame, int fps, const std::array<uchar, 4> &old)
{
    const qint64 seconds = frame / fps;
    const quint32 bits = (quint32(seconds / 3600 % 24) << 26) | (quint32(seconds / 60 % 60) << 20) |
                         (1u << 19) | (quint32(seconds % 60) << 13) | (quint32(frame % fps) << 7) |
                         (old[3] & 0x7Fu);
    return {uchar(bits >> 24), uchar(bits >> 16), uchar(bits >> 8), uchar(bits)};
}

} // namespace

GopRewrite rewriteGopTimecodes(const QString &mxfPath, int fps)
{
    GopRewrite result;
    // The pictures field holds 0..63; no delivery rate is above 60.
    if (fps < 1 || fps > 60) {
        result.error = texts::gopBadRate(fps);
        return result;
    }
    QFile file(mxfPath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = texts::gopCannotOpen(mxfPath, file.errorString());
        return result;
    }
    QList<Span> pictures;
    if (const std::optional<QString> error = walk(file, mxfPath, pictures)) {
        result.error = *error;
        return result;
    }

    // Fields are counted in coded order: the pictures before a GOP header are the same set as
    // those displayed before its first picture, whatever the order inside each group.
    StreamScanner scanner;
    QByteArray block(int(kBlock), Qt::Uninitialized);
    for (const Span &span : pictures) {
        for (qint64 at = span.at; at < span.at + span.size; at += kBlock) {
            const qint64 want = qMin(kBlock, span.at + span.size - at);
            if (!file.seek(at) || file.read(block.data(), want) != want) {
                result.error = texts::gopDamaged(mxfPath, at);
                return result;
            }
            scanner.feed(reinterpret_cast<const uchar *>(block.constData()), want, at);
        }
    }
    file.close();

    // Only now that the whole file has been read does anything get written.
    QList<std::pair<qint64, uchar>> changes;
    for (const GopHeader &gop : scanner.gops) {
        const std::array<uchar, 4> bytes = timeCodeBytes(gop.fields / 2, fps, gop.bytes);
        for (int i = 0; i < 4; ++i)
            if (bytes[i] != gop.bytes[i])
                changes.append({gop.at[i], bytes[i]});
    }
    if (!changes.isEmpty()) {
        QFile out(mxfPath);
        if (!out.open(QIODevice::ReadWrite)) {
            result.error = texts::gopCannotWrite(mxfPath, out.errorString());
            return result;
        }
        for (const auto &[at, byte] : changes) {
            const char c = char(byte);
            if (!out.seek(at) || out.write(&c, 1) != 1) {
                result.error = texts::gopCannotWrite(mxfPath, out.errorString());
                return result;
            }
        }
        if (!out.flush()) {
            result.error = texts::gopCannotWrite(mxfPath, out.errorString());
            return result;
        }
    }
    result.ok = true;
    result.gops = int(scanner.gops.size());
    return result;
}

} // namespace render
