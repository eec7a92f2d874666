#include "cli/cli_runner.h"

#include "cli/cli_output.h"
#include "prefs/check_rules.h"
#include "tools/analysis_sequence.h"
#include "util/text_file.h"

#include <QCoreApplication>
#include <QDir>

using cliout::toStderr;
using cliout::toStdout;

CliRunner::CliRunner(const QString &shippedFolder) : m_shippedFolder(shippedFolder) {}

void CliRunner::interrupt()
{
    m_interrupted = true;
    // Ends every event loop the run waits in, and any it would enter later
    // returns at once; each step then sees the flag and unwinds, and the
    // runs' destructors end their tools and remove their files.
    QCoreApplication::exit(1);
}

int CliRunner::run(const CliOptions &options)
{
    m_verbose = options.verbose;
    switch (options.command) {
    case CliOptions::Command::Help:
        toStdout(cliUsage());
        return cliexit::ok;
    case CliOptions::Command::Version:
        toStdout(QStringLiteral("kestrune-cli %1\n").arg(QLatin1String(Prefs::kVersion)));
        return cliexit::ok;
    case CliOptions::Command::Presets:
        if (!loadPrefs(QString()))
            return cliexit::usage;
        return options.show.isEmpty() ? presets() : showPreset(options.show);
    case CliOptions::Command::Selftest:
        if (!loadPrefs(QString()))
            return cliexit::usage;
        return selftest();
    case CliOptions::Command::Check:
        if (!loadPrefs(options.preset))
            return cliexit::usage;
        analysis::setProgramme(m_prefs, options.from, options.to);
        return check(options);
    case CliOptions::Command::Make:
        if (!loadPrefs(options.preset))
            return cliexit::usage;
        analysis::setProgramme(m_prefs, options.from, options.to);
        return make(options);
    case CliOptions::Command::Watch:
        if (!loadPrefs(options.preset))
            return cliexit::usage;
        return watch(options);
    }
    return cliexit::usage;
}

bool CliRunner::loadPrefs(const QString &preset)
{
    m_prefs.setShippedFolder(m_shippedFolder);
    m_prefs.setReadOnly(true);
    m_prefs.loadprefs();
    if (preset.isEmpty())
        return true;
    QString error;
    const std::optional<Json> dict = m_prefs.readPreset(preset, &error);
    if (!dict) {
        toStderr(QStringLiteral("no usable preset named %1 (%2)").arg(preset, error));
        return false;
    }
    m_prefs[prefs::key::Preset] = preset.toStdString();
    m_prefs[prefs::key::PresetDict] = *dict;
    return true;
}

int CliRunner::showPreset(const QString &name)
{
    QString error;
    const std::optional<Json> dict = m_prefs.readPreset(name, &error);
    if (!dict) {
        toStderr(QStringLiteral("no usable preset named %1 (%2)").arg(name, error));
        return cliexit::usage;
    }
    QString text = name + (m_prefs.isBuiltinPreset(name) ? QStringLiteral("  (built-in)\n")
                                                         : QStringLiteral("\n"));
    for (auto it = dict->begin(); it != dict->end(); ++it)
        if (it.key() != "checks")
            text += QStringLiteral("%1: %2\n")
                        .arg(QString::fromStdString(it.key()),
                             it.value().is_string() ? jsonform::text(it.value())
                                                    : QString::fromStdString(it.value().dump()));
    QStringList problems;
    const fileqc::Rules rules = fileqc::Rules::fromPreset(*dict, &problems);
    text += QStringLiteral("checks (severity, then thresholds):\n");
    for (const QString &line : rules.describe())
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    for (const QString &p : problems)
        text += QStringLiteral("  refused, default kept: ") + p + QLatin1Char('\n');
    toStdout(text);
    return cliexit::ok;
}

int CliRunner::presets()
{
    const QString current = m_prefs.text(prefs::key::Preset);
    for (const QString &n : m_prefs.presetNames()) {
        toStdout((n == current ? QStringLiteral("* ") : QStringLiteral("  ")) + n +
                 (m_prefs.isBuiltinPreset(n) ? QStringLiteral("  (built-in)") : QString()) +
                 QLatin1Char('\n'));
    }
    return cliexit::ok;
}
