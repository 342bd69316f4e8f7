#!/usr/bin/env bash
# The Debian package of a build folder, installed into a temporary root: the
# programs run from there (an unattended generation among them), and the
# desktop entries, metainfo, icons and manual pages are there and valid.
#   package_test.sh BUILD_DIR VERSION      exit 0 pass, 77 skipped, else failure
set -uo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb iconv; do
  command -v $tool > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$tmp"/pkg/*.deb) || fail "no package written"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libavformat59 libportaudio2 libsoundtouch1; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"

# Run as a scheduler would: no display, no runtime folder, a home of its own.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
    XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" "$@"
}
bin=$root/usr/bin
[ -L "$bin/airvane-listwright" ] || fail "no link usr/bin/airvane-listwright"
out=$(run "$bin/airvane-listwright" --version) || fail "airvane-listwright --version exits with $?"
[ "$out" = "airvane-listwright $version" ] || fail "airvane-listwright --version printed '$out'"

# Every other installed program starts from the root (its libraries and
# program folder are found) and answers --help.
for p in "$bin"/*; do
  name=$(basename "$p")
  out=$(run "$p" --help 2>&1)
  code=$?
  [ $code -ne 126 ] && [ $code -ne 127 ] && [ $code -lt 128 ] || fail "$name --help: exit $code: $out"
  [ -n "$out" ] || fail "$name --help printed nothing"
  [ -f "$root/usr/share/man/man1/$name.1" ] || fail "no manual page for $name"
done
echo "airvane-tags --help: $(run "$bin/airvane-tags" --help 2>&1 | head -1)"

# An unattended generation from the installed program folder: the default
# preset (seeded into the new data folder) from a small library.
lib=$tmp/lib.xml
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<TracksList xmlns="tracks">'
  echo '<Version version="1"/>'
  for i in $(seq 1 40); do
    echo "<Track title=\"Title $i\" artist=\"Artist $i\" album=\"\" year=\"\" comment=\"\" genre=\"\" filename=\"/music/$i.mp3\" duration=\"$((180000 + i * 1000))\" filesize=\"1\" bitrate=\"128\" DateAdded=\"\" BPM=\"\" Rating=\"0\" Language=\"\" Gender=\"0\" PlayCount=\"0\" />"
  done
  echo '</TracksList>'
} > "$lib"
run "$bin/airvane-listwright" "$lib" hidden > "$tmp/gen.out" 2> "$tmp/gen.err" ||
  { cat "$tmp/gen.err"; fail "unattended generation exits with $?"; }
[ -s "$tmp/gen.err" ] && { cat "$tmp/gen.err"; fail "unattended generation wrote to standard error"; }
stack=$(ls "$tmp"/home/data/Tenvik/Airvane_*/Temp/Stack.m3u) || fail "no Temp/Stack.m3u in the data folder"
entries=$(iconv -f UTF-16 -t UTF-8 "$stack" | grep -c '^/music/')
[ "$entries" -gt 0 ] || fail "the generated playlist holds no entries"
echo "unattended generation: $entries entries in $stack"

# Desktop integration files.
shopt -s nullglob
desktops=("$root"/usr/share/applications/*.desktop)
[ ${#desktops[@]} -gt 0 ] || fail "no desktop entries installed"
for d in "${desktops[@]}"; do
  icon=$(sed -n 's/^Icon=//p' "$d")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon for $(basename "$d")"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
  [ -x "$bin/$exec" ] || fail "$(basename "$d") starts $exec, which is not installed"
  id=$(basename "$d" .desktop)
  [ -f "$root/usr/share/metainfo/$id.metainfo.xml" ] || fail "no metainfo for $id"
done
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "${desktops[@]}" || fail "desktop-file-validate"
else
  echo "desktop-file-validate is not installed: entries not validated"
fi
if command -v appstreamcli > /dev/null; then
  for m in "$root"/usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net "$m" > "$tmp/as.log" 2>&1 || { cat "$tmp/as.log"; fail "appstreamcli validate $m"; }
  done
else
  echo "appstreamcli is not installed: metainfo not validated"
fi
echo "package test passed: $(basename "$deb")"
