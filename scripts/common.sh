# shellcheck shell=bash
# Shared by scripts/run and scripts/test (sourced, not run): the Debian packages the build
# needs, installed only when missing, and the CMake + Ninja build in build/.

# What the viewer and pitool need to build (scripts/run installs these and no more).
MIRELBOK_RUN_PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libspng-dev
  # The PNG files pitool writes are compressed with libdeflate.
  libdeflate-dev
  libimagequant-dev
  libcli11-dev
  # GIF input for pitool encode.
  libgif-dev
  # The viewer: Qt 6 Widgets (which brings the OpenGL headers its CMake files look for, and
  # the xcb platform plugin in libqt6gui6), and a font with the Japanese of its dialog's title.
  qt6-base-dev
  fonts-ipafont-gothic
)

# The desktop plugins (plugins/): the Qt image plugin is built for Qt 5 as well (Debian 12's
# KDE programs), the KDE thumbnailer on KF5 KIO, whose CMake files need ECM's, and the
# gdk-pixbuf loader. scripts/run builds none of them.
MIRELBOK_PLUGIN_PACKAGES=(
  qtbase5-dev
  libkf5kio-dev
  extra-cmake-modules
  libgdk-pixbuf-2.0-dev
  # The GIMP 2.10 file plug-in (plugins/gimp).
  libgimp2.0-dev
)

# Every package the build and the tests use (scripts/test). Add new dependencies here (or to
# the list above when the viewer or pitool needs them), and to docs/building.md.
MIRELBOK_PACKAGES=(
  "${MIRELBOK_RUN_PACKAGES[@]}"
  libgtest-dev
  nlohmann-json3-dev
  "${MIRELBOK_PLUGIN_PACKAGES[@]}"
  # The KDE thumbnailer's test through KIO's own thumbnail worker, as Dolphin asks for
  # thumbnails, with a MIME database made for the test.
  kio-extras
  # The viewer's real-window test: an X server of its own, typed keys, screenshots, and the
  # window list it saves when it fails.
  xvfb
  xdotool
  imagemagick
  x11-utils
  # The gdk-pixbuf loader's tests: the hosts they run it in, gdk-pixbuf-thumbnailer and a MIME
  # database made with update-mime-database.
  libgdk-pixbuf2.0-bin
  shared-mime-info
  # The GIMP plug-in's tests run GIMP itself in batch mode.
  gimp
  # Hostile-input checks in scripts/test: clang with libFuzzer and the sanitizer runtimes for
  # the fuzz targets, and valgrind's memcheck for the decoder's tests.
  clang
  libclang-rt-14-dev
  valgrind
  # The desktop's files of data/ as the desktops read them: GNOME's thumbnail sandbox, the
  # desktop entry and AppStream checkers, XML, the MIME database and GIO's view of it, the
  # manual pages' renderers and bash's completion framework.
  bubblewrap
  desktop-file-utils
  appstream
  libxml2-utils
  shared-mime-info
  libglib2.0-bin
  man-db
  groff-base
  bash-completion
  # The Pillow plugin's tests (python/, tests/python): Debian's Python with its Pillow and pytest.
  python3
  python3-pil
  python3-pytest
  # The WebAssembly module (scripts/build-web) and its tests under node --test. A nodejs
  # installed from elsewhere (NodeSource's package has the same name) is kept as it is.
  emscripten
  nodejs
  # tsc, which checks the module's TypeScript declarations against a program that uses them.
  node-typescript
)

# Other people's picture viewers, which the desktop tests (tests/e2e/desktop_app_test.sh,
# ctest label desktop-apps) start under Xvfb on PI files: Eye of GNOME through the gdk-pixbuf
# loader, Gwenview through the Qt 5 image plugin. Without recommends, eog brings 22 packages
# (60 MB) and gwenview 182 (212 MB, most of KDE Frameworks 5); both install in about a minute.
# shellcheck disable=SC2034 # used by scripts/test
MIRELBOK_DESKTOP_APP_PACKAGES=(
  eog
  gwenview
)

# The benchmark (bench/), on top of the packages above. Its smoke run, which scripts/test
# makes, uses pictures made by code and needs only these: Google Benchmark, the decoders and
# writers it compares with (libpng, stb_image, giflib), the PNG and GIF optimisers, and
# gnuplot for the throughput plot.
MIRELBOK_BENCH_SMOKE_PACKAGES=(
  libbenchmark-dev
  libpng-dev
  libstb-dev
  libgif-dev
  optipng
  gifsicle
  gnuplot-nox
)
# The full bench/run also makes its pictures from photographs, wallpapers and game artwork
# that these packages ship, sized with ImageMagick.
# shellcheck disable=SC2034 # used by bench/run
MIRELBOK_BENCH_PACKAGES=(
  "${MIRELBOK_BENCH_SMOKE_PACKAGES[@]}"
  desktop-base
  lomiri-wallpapers
  supertux-data
  imagemagick
)

# The page in the browser (scripts/build-web-page, scripts/run-web): emscripten builds the
# module, Node runs the page's build (npm is Node's own where Node came with it, so it is asked
# for only when missing: mirelbok_install_npm), Python serves it; the page's tests drive
# Debian's Chromium.
MIRELBOK_WEB_PACKAGES=(
  emscripten
  nodejs
  python3
)
# shellcheck disable=SC2034 # used by scripts/test
MIRELBOK_WEB_TEST_PACKAGES=(
  "${MIRELBOK_WEB_PACKAGES[@]}"
  chromium
)

# Building the Debian packages (scripts/build-packages) and checking them.
# shellcheck disable=SC2034 # used by scripts/build-packages
MIRELBOK_PACKAGING_PACKAGES=(
  debhelper
  dpkg-dev
  fakeroot
  lintian
  git
  # python3-mirelbok: dh_python3 gives it its python3 dependency and byte-compiles it on install.
  dh-python
  python3
)

MIRELBOK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MIRELBOK_BUILD="$MIRELBOK_ROOT/build"

# The packages named (MIRELBOK_PACKAGES when none are) that dpkg does not know as installed,
# one a line.
mirelbok_missing_packages() {
  local package
  if [ "$#" -eq 0 ]; then
    set -- "${MIRELBOK_PACKAGES[@]}"
  fi
  for package in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
      echo "$package"
    fi
  done
}

# Installs what is missing of the packages named (MIRELBOK_PACKAGES when none are) with
# apt-get, as root directly or else through sudo. When everything is there, apt-get is not run
# at all (no index update, no network).
mirelbok_install_packages() {
  local missing
  mapfile -t missing < <(mirelbok_missing_packages "$@")
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing Debian packages: ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "error: these packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
}

# Configures build/ with Ninja (once; later runs reuse it) and builds. Arguments are more
# CMake options (scripts/test adds -DMIRELBOK_BENCH=ON); MIRELBOK_BUILD_TARGETS, when set,
# names the targets to build instead of everything. The pictures the tests read are part of
# the tree, in tests/data/.
mirelbok_build() {
  local options=(-G Ninja "$@")
  local targets=()
  if [ -n "${MIRELBOK_BUILD_TARGETS:-}" ]; then
    read -r -a targets <<<"$MIRELBOK_BUILD_TARGETS"
    targets=(--target "${targets[@]}")
  fi
  cmake -S "$MIRELBOK_ROOT" -B "$MIRELBOK_BUILD" "${options[@]}"
  cmake --build "$MIRELBOK_BUILD" --parallel "$(nproc)" "${targets[@]}"
}

# npm, from Debian's package only when no npm came with the installed Node.
mirelbok_install_npm() {
  command -v npm >/dev/null 2>&1 || mirelbok_install_packages npm
}
