#pragma once

#include <cstring>

namespace prefs {

// The name of one stored setting. The program names its settings by the
// constants below, so a misspelt key does not compile; building a Key from a
// text is for names that come from elsewhere (a file's own keys, tests).
class Key
{
public:
    constexpr explicit Key(const char *name) : m_name(name) {}
    constexpr const char *name() const { return m_name; }
    bool operator==(const Key &other) const { return std::strcmp(m_name, other.m_name) == 0; }
    bool operator!=(const Key &other) const { return !(*this == other); }

private:
    const char *m_name;
};

// Every key the program reads or writes; kinds and defaults are in the table
// in prefs.cpp.
namespace key {
// clang-format off
inline constexpr Key PresetPath{"presetpath"};
inline constexpr Key FFmpeg{"FFmpeg"};
inline constexpr Key FFprobe{"FFprobe"};
inline constexpr Key MainPos{"mainPos"};
inline constexpr Key Clip{"clip"};
inline constexpr Key ColorSystem{"colorsystem"};
inline constexpr Key Version{"version"};
inline constexpr Key LastLoc{"lastloc"};
inline constexpr Key LastInputLoc{"lastinputloc"};
inline constexpr Key Email{"email"};
inline constexpr Key ForceTranscode{"ForceTranscode"};
inline constexpr Key Mp4{"Mp4"};
inline constexpr Key Deinterlace{"Deinterlace"};
inline constexpr Key OpenOutputFolder{"OpenOutputFolder"};
inline constexpr Key PatchList{"patchlist"};
inline constexpr Key Vlc{"Vlc"};
inline constexpr Key PresetList{"presetlist"};
inline constexpr Key Preset{"preset"};
inline constexpr Key PresetDict{"presetDict"};
inline constexpr Key Fullscreen{"fullscreen"};
inline constexpr Key ShowTC{"showTC"};
inline constexpr Key ShowSafeArea{"showSafeArea"};
inline constexpr Key HideNonFatalErrors{"Hide_non_fatal_errors"};
inline constexpr Key AlwaysShowWrongVolume{"Always_show_wrong_volume"};
inline constexpr Key LimitPeaks{"LimitPeaks"};
inline constexpr Key PrefPath{"prefpath"};
inline constexpr Key ExportLocators{"exportLocators"};
inline constexpr Key ExportTxt{"exportTxt"};
inline constexpr Key ShowGraph{"ShowGraph"};
// The file checks beyond loudness, per group.
inline constexpr Key AudioQC{"AudioQC"};
inline constexpr Key VideoQC{"VideoQC"};
// clang-format on
} // namespace key

} // namespace prefs
