#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Packages already present are skipped, so a second run costs nothing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config ccache
    # The fuzz targets: clang, and its runtimes with libFuzzer (only
    # recommended by clang, so named here).
    clang libclang-rt-dev
    # The format check of the sources; the layer check and its test.
    clang-format python3
    # The corpus test makes its clips' sound and proves their faults with numpy.
    python3-numpy
    qtbase5-dev qtbase5-dev-tools
    # The loudness graph (window and PDF report); QCustomPlot thins its
    # curves to the pixels, so an hour of samples zooms smoothly.
    libqcustomplot-dev
    nlohmann-json3-dev libzip-dev
    libbenchmark-dev
    ffmpeg
    fonts-liberation
    openssl 7zip
    ebumeter mediainfo
    # The QC report's tests read the PDF back (pdftotext, pdfinfo, pdfimages)
    # and validate the EBU QC report against its schema (xmllint).
    poppler-utils libxml2-utils
)
for mode in "$@"; do
    case "$mode" in
    # The program plays clips in VLC; the tests use a stand-in, so only a run needs it.
    --run) packages+=(vlc) ;;
    # make package: CPack's Debian generator finds the programs with file and
    # their libraries' packages with dpkg-shlibdeps (dpkg-dev).
    --package) packages+=(dpkg-dev file) ;;
    # scripts/check-package, besides make package: lintian for the package,
    # desktop-file-validate (desktop-file-utils) and appstreamcli (appstream)
    # for its menu and software-centre entries, man for its manual pages.
    --check-package) packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db) ;;
    *)
        echo "usage: $0 [--run] [--package] [--check-package]" >&2
        exit 64
        ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "error: these Debian packages are missing and this user cannot install them: ${missing[*]}" >&2
        echo "       run 'make deps' as root (or install them with apt-get) and try again." >&2
        exit 1
    fi
else
    SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq || ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "error: apt-get could not install: ${missing[*]}" >&2
    exit 1
fi
