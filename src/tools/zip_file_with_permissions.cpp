#include "tools/zip_file_with_permissions.h"

#include "util/console.h"
#include "util/text_file.h"

#include <zip.h>

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

ZipFileWithPermissions::ZipFileWithPermissions(const QString &archive)
{
    int code = 0;
    // Consistency checks catch a truncated or patched central directory.
    m_zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip) {
        m_error = QStringLiteral("cannot open %1: %2").arg(archive, zipErrorText(code));
        return;
    }
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            m_error = QStringLiteral("cannot read member %1 of %2").arg(i).arg(archive);
            zip_discard(m_zip);
            m_zip = nullptr;
            m_members.clear();
            return;
        }
        Member m;
        m.name = QString::fromUtf8(st.name);
        m.size = (st.valid & ZIP_STAT_SIZE) ? std::int64_t(st.size) : 0;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(m_zip, zip_uint64_t(i), 0, &opsys, &attributes) == 0)
            m.externalAttributes = attributes;
        m_members.append(m);
    }
}

ZipFileWithPermissions::~ZipFileWithPermissions()
{
    if (m_zip)
        zip_discard(m_zip);
}

int ZipFileWithPermissions::restoredMode(std::uint32_t externalAttributes)
{
    // Whatever the archive says, group and others never get to write the
    // installed program, and nothing runs with another identity.
    return int((externalAttributes >> 16) & 0755u);
}

QString ZipFileWithPermissions::describe(const Member &member)
{
    return QStringLiteral("<member %1, %2 bytes, external attributes 0x%3>")
        .arg(member.name)
        .arg(member.size)
        .arg(member.externalAttributes, 8, 16, QLatin1Char('0'));
}

QString ZipFileWithPermissions::extract(const QString &name, const QString &folder)
{
    if (!m_zip) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the archive is not open");
        return QString();
    }
    // The name becomes part of the target path, so it must name a file in
    // `folder` and nothing else.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        m_error = QStringLiteral("not a plain member name: %1").arg(name);
        return QString();
    }
    int index = -1;
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members[i].name == name) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        m_error = QStringLiteral("no member named %1").arg(name);
        return QString();
    }
    console::print(describe(m_members[index]));
    const QString target = QDir(folder).filePath(name);
    if (!writeMember(index, target))
        return QString();
    const int mode = restoredMode(m_members[index].externalAttributes);
#ifdef Q_OS_UNIX
    if (mode != 0 && ::chmod(QFile::encodeName(target).constData(), mode_t(mode)) != 0) {
        m_error = QStringLiteral("cannot set the mode of %1").arg(target);
        return QString();
    }
#else
    Q_UNUSED(mode);
#endif
    return target;
}

bool ZipFileWithPermissions::copyMember(int index, const QString &target)
{
    if (!m_zip || index < 0 || index >= m_members.size()) {
        m_error = QStringLiteral("no member %1").arg(index);
        return false;
    }
    return writeMember(index, target);
}

bool ZipFileWithPermissions::writeMember(std::int64_t index, const QString &target)
{
    zip_file_t *member = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!member) {
        m_error = QStringLiteral("cannot read %1: %2")
                      .arg(m_members[int(index)].name, QString::fromUtf8(zip_strerror(m_zip)));
        return false;
    }
    // Through a temporary file, so a failure never leaves half a program.
    textfile::AtomicWriter out(target);
    bool ok = out.open();
    if (!ok)
        m_error = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    while (ok) {
        const zip_int64_t n = zip_fread(member, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            m_error =
                QStringLiteral("cannot read %1: %2")
                    .arg(m_members[int(index)].name, QString::fromUtf8(zip_file_strerror(member)));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (!out.write(buffer.constData(), n)) {
            m_error = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
            ok = false;
        }
    }
    zip_fclose(member);
    if (!ok) {
        out.cancel();
        return false;
    }
    if (!out.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    return true;
}
