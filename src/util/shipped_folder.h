#pragma once

#include <QString>

// Where the files shipped with the program are, found from the folder of its
// executable. In a build tree they are the folder "resources" beside it; an
// installed program (<prefix>/bin) has them in the installed data folder
// (<prefix>/share/kestrune/resources), found by a path relative to its own
// folder, so any prefix and a staged install (DESTDIR) work the same.
namespace shippedfolder {

// The folder of the shipped files for a program in `programFolder`: the
// "resources" folder beside it when there is one, the installed data folder
// otherwise (whether or not that exists: a message then names where the
// files were looked for).
QString find(const QString &programFolder);

// The installed data folder relative to the programs' folder, as the build
// installs them ("../share/kestrune/resources").
QString installedRelative();

} // namespace shippedfolder
