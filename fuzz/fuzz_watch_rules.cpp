// The watch folder's rules on what other watchers, or anyone who can write
// the watched folder, leave there: claim records, heartbeats and names. The
// input is read as each of them; the checks are the rules' promises.
#include "fuzz_check.h"

#include "tools/watch_rules.h"

#include <QSet>

namespace wr = watchrules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);

    // A claim record only ever names entries of the claim's own folder, and
    // what it names reads back as written.
    const QList<QByteArray> names = wr::parseClaimRecord(input);
    for (const QByteArray &name : names) {
        FUZZ_CHECK(!name.isEmpty() && !name.contains('/') && !name.contains('\0'));
        FUZZ_CHECK(name != "." && name != ".." && name != wr::claimRecordFileName());
    }
    FUZZ_CHECK(wr::parseClaimRecord(wr::claimRecord(names)) == names);

    if (const auto beat = wr::parseHeartbeat(input)) {
        FUZZ_CHECK(beat->pid > 0 && !beat->host.isEmpty());
        const auto again = wr::parseHeartbeat(wr::heartbeatText(*beat));
        FUZZ_CHECK(again && again->host == beat->host && again->bootId == beat->bootId &&
                   again->pid == beat->pid && again->startTicks == beat->startTicks &&
                   again->counter == beat->counter);
    }

    // A clean name is valid UTF-8 without control characters, and stays as
    // it is when cleaned again.
    const QByteArray clean = wr::cleanName(input.left(512));
    FUZZ_CHECK(QString::fromUtf8(clean).toUtf8() == clean);
    for (const char c : clean)
        FUZZ_CHECK(uchar(c) >= 0x20 && uchar(c) != 0x7F);
    FUZZ_CHECK(wr::cleanName(clean) == clean);

    // A set's number: every name of the set free under it, and none smaller
    // that would do. The lines are the set (the first four) and the names
    // taken (the rest).
    const QList<QByteArray> lines = input.left(4096).split('\n');
    QStringList set;
    QSet<QString> taken;
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = QString::fromUtf8(lines[i]);
        if (i < 4 && !name.isEmpty())
            set << name;
        else
            taken.insert(name);
    }
    if (!set.isEmpty()) {
        auto isTaken = [&](const QString &name) { return taken.contains(name); };
        const int n = wr::freeSetNumber(set, isTaken);
        for (const QString &name : set)
            FUZZ_CHECK(!isTaken(wr::numberedName(name, n)));
        for (int m = 0; m < n; ++m) {
            bool blocked = false;
            for (const QString &name : set)
                blocked = blocked || isTaken(wr::numberedName(name, m));
            FUZZ_CHECK(blocked);
        }
    }
    return 0;
}
