// A sidecar XML as a user or a foreign tool might hand it over.
#include "fuzz_check.h"

#include "spot/sidecar_reader.h"
#include "spot/sidecar_writer.h"

namespace {

// No video lies beside this path, so applying never looks for one.
const QString kXmlPath = QStringLiteral("/nonexistent/kestrune-fuzz/spot.xml");

bool kept(const std::string &key)
{
    // Entries the writer leaves out or rewrites, and the ones a sidecar never sets.
    for (const char *skip : {"VIDEO", "ADDITIONAL_FILE", "TC_", "LENGTH"})
        if (key.find(skip) != std::string::npos)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const spot::SidecarRead read = spot::parseSidecar(fuzz::bytes(data, size));

    ClipRecord record = Prefs::clipTemplate();
    const spot::SidecarApplied applied = spot::applySidecar(record, read, kXmlPath);
    FUZZ_CHECK(applied.videoToLoad.isEmpty());
    if (!read.ok()) {
        FUZZ_CHECK(record == Prefs::clipTemplate() && applied.counted == 0);
        return 0;
    }

    // What was applied is written back as a sidecar, and that file reads
    // back to the same record.
    QStringList leftOut;
    const spot::SidecarRead again = spot::parseSidecar(spot::sidecarBytes(record, &leftOut));
    FUZZ_CHECK(again.ok());
    ClipRecord reread = Prefs::clipTemplate();
    spot::applySidecar(reread, again, kXmlPath);
    for (auto it = record.begin(); it != record.end(); ++it) {
        // Names that are not XML names cannot be written.
        if (!kept(it.key()) || leftOut.contains(QString::fromStdString(it.key())))
            continue;
        const auto found = reread.find(it.key());
        FUZZ_CHECK(found != reread.end() && *found == *it);
    }
    return 0;
}
