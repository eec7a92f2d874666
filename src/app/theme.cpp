/*
 * Reads a theme's palette.json and applies its widget style and colours to the running
 * QApplication. loadTheme checks the application, the themes folder, the name and the file, then
 * parses the JSON. If a style is named, it creates that style. readSection then gathers every
 * colour from "palette" (required, for all groups) and from the optional "inactive" and "disabled"
 * into one list of ColourSetting. The style and palette are applied only after all of it has been
 * read without error. Every failure goes through fail, which fills *error when it is given.
 */
#include "app/theme.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Spelled out rather than taken from QMetaEnum: the enum also carries the
// obsolete aliases (Foreground, Background) and the NoRole/NColorRoles markers,
// none of which belong in a theme file.
const std::pair<const char *, QPalette::ColorRole> kRoles[] = {
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"PlaceholderText", QPalette::PlaceholderText},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"BrightText", QPalette::BrightText},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Dark", QPalette::Dark},
    {"Mid", QPalette::Mid},
    {"Shadow", QPalette::Shadow},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"Link", QPalette::Link},
    {"LinkVisited", QPalette::LinkVisited},
};

// A linear search with exact, case-sensitive matching; a name not in kRoles, such as "Foreground",
// gives nullopt.
std::optional<QPalette::ColorRole> roleNamed(const QString &name)
{
    for (const auto &[roleName, role] : kRoles) {
        if (name == QLatin1String(roleName))
            return role;
    }
    return std::nullopt;
}

// One colour for one role in one group; the group QPalette::All stands for every group.
struct ColourSetting
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor colour;
};

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Reads one role-to-colour section; `group` All means every colour group.
bool readSection(const QJsonObject &root, const QString &key, QPalette::ColorGroup group,
                 bool required, const QString &file, std::vector<ColourSetting> &out,
                 QString *error)
{
    // An optional section that is absent is accepted; a required one that is absent, or any
    // section that is not an object, fails.
    const QJsonValue section = root.value(key);
    if (section.isUndefined() && !required)
        return true;
    if (!section.isObject())
        return fail(error, QStringLiteral("%1: \"%2\" is missing or not an object").arg(file, key));

    const QJsonObject colours = section.toObject();
    // The first bad entry stops the read; entries already pushed stay in out, and loadTheme
    // discards them with the rest.
    for (auto it = colours.begin(); it != colours.end(); ++it) {
        const auto role = roleNamed(it.key());
        if (!role)
            return fail(error, QStringLiteral("%1: unknown colour role \"%2\" in \"%3\"")
                                   .arg(file, it.key(), key));
        const QString text = it.value().toString();
        // A number or any other non-string value is rejected, as is text QColor cannot read;
        // "#2d2f33" and "red" pass.
        if (!it.value().isString() || !QColor::isValidColor(text))
            return fail(
                error,
                QStringLiteral("%1: \"%2\" in \"%3\" is not a colour").arg(file, it.key(), key));
        out.push_back({group, *role, QColor(text)});
    }
    return true;
}

} // namespace

bool loadTheme(const QString &themesDir, const QString &name, QString *error)
{
    // Fails when there is no application instance, or when it is only a QCoreApplication or
    // QGuiApplication, since widget styles and palettes need a QApplication.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return fail(error, QStringLiteral("no application to apply a theme to"));

    const QFileInfo dirInfo(themesDir);
    if (!dirInfo.isDir())
        return fail(error, QStringLiteral("no themes folder at %1").arg(themesDir));

    // A theme is one folder directly inside the themes folder, nothing else.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return fail(error, QStringLiteral("\"%1\" is not a theme name").arg(name));

    const QDir themeDir(QDir(themesDir).filePath(name));
    if (!themeDir.exists())
        return fail(error, QStringLiteral("no theme \"%1\" in %2").arg(name, themesDir));

    const QString file = themeDir.filePath(QStringLiteral("palette.json"));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &parseError);
    // The offset is the byte position in the file where parsing stopped.
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("%1: %2 at offset %3")
                               .arg(file, parseError.errorString())
                               .arg(parseError.offset));
    if (!doc.isObject())
        return fail(error, QStringLiteral("%1: the top level is not an object").arg(file));
    const QJsonObject root = doc.object();

    // Owned here until QApplication::setStyle takes it, which is why every failure path after
    // creation deletes it.
    QStyle *style = nullptr;
    const QJsonValue styleValue = root.value(QStringLiteral("style"));
    if (!styleValue.isUndefined()) {
        // A style value that is not a string leaves style null and fails with the value's text.
        if (styleValue.isString())
            style = QStyleFactory::create(styleValue.toString());
        if (!style)
            return fail(error, QStringLiteral("%1: style \"%2\" is not available")
                                   .arg(file, styleValue.toVariant().toString()));
    }

    std::vector<ColourSetting> settings;
    // The && chain stops at the first section that fails, so *error keeps that section's message.
    const bool ok =
        readSection(root, QStringLiteral("palette"), QPalette::All, true, file, settings, error) &&
        readSection(root, QStringLiteral("inactive"), QPalette::Inactive, false, file, settings,
                    error) &&
        readSection(root, QStringLiteral("disabled"), QPalette::Disabled, false, file, settings,
                    error);
    if (!ok) {
        delete style;
        return false;
    }

    // The style first: setting a style resets an application palette that was
    // never set explicitly, which would undo the theme's colours.
    if (style)
        QApplication::setStyle(style);

    // The shared roles first, then the per-group overrides on top of them.
    QPalette palette = style ? style->standardPalette() : QApplication::palette();
    // Two passes make the per-group overrides win whatever order the keys had in the file; with
    // "Window" "#2d2f33" in palette and "#555555" in disabled, disabled windows get "#555555" and
    // the other groups "#2d2f33".
    for (const ColourSetting &s : settings) {
        if (s.group == QPalette::All)
            palette.setColor(s.role, s.colour);
    }
    for (const ColourSetting &s : settings) {
        if (s.group != QPalette::All)
            palette.setColor(s.group, s.role, s.colour);
    }
    QApplication::setPalette(palette);

    // Cleared on success so the caller never sees a message left over from an earlier call.
    if (error)
        error->clear();
    return true;
}
