#!/bin/sh
# bench/preview-memory/run.sh BUILD_DIR [SECONDS [SHOTS_DIR]]
#
# The image previews in the real application, on an X display (a virtual one of its own under
# xvfb-run when DISPLAY is unset), in list mode so that the preview pane shows the selected file:
#
#   1. "tiny-bomb": a progressive JPEG of about a kilobyte whose header declares 30000 x 30000
#      pixels, given at start. Reports the peak resident size of the application and the slowest
#      answer of the running application to a second start (`dossio` without files only asks it to
#      come to the front; it answers from its event loop, as it answers clicks).
#   2. "eight-heic": eight 48-megapixel HEIC photos handed over at once by a second start. Reports
#      the most reader processes alive at once and the peak of the summed resident size of the
#      application and its readers.
#   3. "three-bombs": three such JPEGs, grey and declaring 26000 x 26000 pixels (whose
#      coefficients, 1.35 GB, fit within a reader's memory limit), handed over at once by a second
#      start: the two document readers read two of them while the preview reader decodes
#      the selected one.
#
# Every case also reports the largest resident size of one reader and of the previews' reader (the
# one started without the recognition engine).
# DOSSIO_PREVIEW_CASES names the cases to run (default: all three, in this order).
# Each case samples every 0.2 s for SECONDS (default 90); with SHOTS_DIR, a picture of the screen
# is kept at the end of each case. A private home, settings and temporary folder; the files are
# made here (cjpeg, heif-enc, python3) and removed at the end, unless DOSSIO_PREVIEW_FILES names a
# folder to keep them in for later runs (encoding the photo takes minutes).
set -eu

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" "$0" "$@"
fi

build=$(cd "${1:?usage: run.sh BUILD_DIR [SECONDS [SHOTS_DIR]]}" && pwd)
seconds=${2:-90}
shots=${3:-}
app="$build/Dossio/App/dossio"
[ -x "$app" ] || { echo "no application at $app" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cases=${DOSSIO_PREVIEW_CASES:-tiny-bomb eight-heic three-bombs}
wants() { case " $cases " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
files=${DOSSIO_PREVIEW_FILES:-$work/files}
mkdir -p "$files"
if [ ! -s "$files/declares-26000.jpg" ] || { wants eight-heic && [ ! -s "$files/photo.heic" ]; }; then
    echo "making the files..."
    python3 "$here/make_files.py" "$files"
    cjpeg -progressive "$files/small.ppm" > "$files/small.jpg"
    python3 "$here/make_files.py" --declare 30000 "$files/small.jpg" "$files/declares-30000.jpg"
    cjpeg -progressive -grayscale "$files/small.ppm" > "$files/small-grey.jpg"
    python3 "$here/make_files.py" --declare 26000 "$files/small-grey.jpg" "$files/declares-26000.jpg"
    if wants eight-heic; then
        cjpeg -quality 90 "$files/photo.ppm" > "$files/photo.jpg"
        heif-enc -q 60 -o "$files/photo.heic" "$files/photo.jpg" > /dev/null
    fi
    rm -f "$files/photo.ppm" "$files/photo.jpg" "$files/small.ppm" "$files/small.jpg" "$files/small-grey.jpg"
fi
photos=
if wants eight-heic; then
    for i in 1 2 3 4 5 6 7 8; do
        cp "$files/photo.heic" "$work/IMG_000$i.HEIC"
        photos="$photos $work/IMG_000$i.HEIC"
    done
fi
cp "$files/declares-30000.jpg" "$work/declares-30000.jpg"
bombs=
for i in 1 2 3; do
    cp "$files/declares-26000.jpg" "$work/declares-26000-$i.jpg"
    bombs="$bombs $work/declares-26000-$i.jpg"
done
echo "declares-30000.jpg: $(stat -c %s "$work/declares-30000.jpg") bytes;" \
    "declares-26000-N.jpg: $(stat -c %s "$files/declares-26000.jpg") bytes"
if wants eight-heic; then
    echo "IMG_000N.HEIC: 8064 x 6048, $(stat -c %s "$files/photo.heic") bytes"
fi

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/Dossio" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nhasCompletedOnboarding=true\nfileListViewMode=list\n' > "$XDG_CONFIG_HOME/Dossio/Dossio.conf"
socket="$TMPDIR/dossio-$(id -u)/Dossio.socket"

start_app() {
    "$app" "$@" > "$work/app.log" 2>&1 &
    app_pid=$!
    i=0
    until [ -S "$socket" ]; do
        i=$((i + 1))
        [ $i -lt 300 ] || { echo "the application did not start" >&2; exit 1; }
        sleep 0.1
    done
}

stop_app() {
    if [ -n "$shots" ]; then
        mkdir -p "$shots"
        import -window root "$shots/$1.png"
    fi
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    rm -f "$socket"
}

# One line per sample: application KiB, readers alive, readers KiB, largest reader KiB, preview
# reader KiB.
sample() {
    app_kib=$(ps -o rss= -p "$app_pid" 2>/dev/null || echo 0)
    ps --ppid "$app_pid" -o rss=,args= 2>/dev/null |
        awk -v app="$app_kib" '$2 ~ /dossio-document-reader$/ {
                n++; s += $1; if ($1 > one) one = $1
                if ($0 !~ /--prepare-recognition/) preview = $1 }
            END { print app + 0, n + 0, s + 0, one + 0, preview + 0 }'
}

# Samples for $seconds; with PING set, a second start asks the application to come forward every
# second and its time is kept.
measure() {
    : > "$work/samples"
    : > "$work/pings"
    end=$(($(date +%s) + seconds))
    next_ping=0
    while [ "$(date +%s)" -lt "$end" ]; do
        sample >> "$work/samples"
        now=$(date +%s)
        if [ -n "${PING:-}" ] && [ "$now" -ge "$next_ping" ]; then
            t0=$(date +%s%N)
            if "$app" > /dev/null 2>&1; then
                echo $((($(date +%s%N) - t0) / 1000000)) >> "$work/pings"
            else
                echo unanswered >> "$work/pings"
            fi
            next_ping=$((now + 1))
        fi
        sleep 0.2
    done
}

report() {
    awk '{ if ($1 > app) app = $1; if ($2 > n) n = $2; t = $1 + $3; if (t > total) total = t
           if ($3 > readers) readers = $3; if ($4 > one) one = $4; if ($5 > preview) preview = $5 }
         END { printf "  peak application RSS %.0f MB, most readers at once %d, peak application + readers %.0f MB\n",
               app / 1024, n, total / 1024
               printf "  peak readers %.0f MB, largest one reader %.0f MB, previews reader %.0f MB\n",
               readers / 1024, one / 1024, preview / 1024 }' "$work/samples"
    if [ -s "$work/pings" ]; then
        if grep -q unanswered "$work/pings"; then
            echo "  a second start was not answered $(grep -c unanswered "$work/pings") times"
        fi
        sort -n "$work/pings" | awk '/^[0-9]/ { n++; v[n] = $1 } END { if (n) printf "  %d second starts answered, slowest %d ms, median %d ms\n", n, v[n], v[int((n + 1) / 2)] }'
    fi
}

if wants tiny-bomb; then
    echo "tiny-bomb ($seconds s):"
    start_app "$work/declares-30000.jpg"
    PING=1 measure
    report
    stop_app tiny-bomb
fi

if wants eight-heic; then
    echo "eight-heic ($seconds s):"
    start_app
    t0=$(date +%s%N)
    # shellcheck disable=SC2086
    "$app" $photos
    echo "  handed over in $((($(date +%s%N) - t0) / 1000000)) ms"
    PING= measure
    report
    stop_app eight-heic
fi

if wants three-bombs; then
    echo "three-bombs ($seconds s):"
    start_app
    # shellcheck disable=SC2086
    "$app" $bombs
    PING= measure
    report
    stop_app three-bombs
fi
