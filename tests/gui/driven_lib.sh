# Shared steps of the driven window tests (sourced, never run): the driver on a desktop of our
# own, the checks that count failures, Windows paths of the test's files and the layout check.
# The sourcing script sets wine, driver and desktop first.

# Each driven test works in its own copy of the prefix, with its own wineserver: the tests run
# side by side without sharing the program's settings, the clipboard or a desktop. The copy goes
# with leave_prefix, which the sourcing script's exit trap calls last.
own_prefix() {
  local shared=$WINEPREFIX
  WINEPREFIX=$(mktemp -d "$shared.XXXXXX")
  export WINEPREFIX
  # The unit tests run in the shared prefix meanwhile and make and delete their files in Temp:
  # leave Temp out, and let a file that changes or vanishes while it is read go (tar's status 1
  # says only that; 2 is a real failure).
  local status=0
  tar -C "$shared" --exclude='./drive_c/users/*/Temp/*' --ignore-failed-read \
    --warning=no-file-changed --warning=no-file-removed -cf - . | tar -C "$WINEPREFIX" -xf - || status=$?
  [ "$status" -le 1 ] || { echo "copying the Wine prefix failed ($status)" >&2; return 1; }
  # Tests that run in the shared prefix leave the program's settings behind; a driven test starts
  # as a first start, or the what's-new notice of a known older user covers the window.
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Kovra
  # Wine's system processes start here, so that no test's output pipe is held by them.
  "$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true
}
leave_prefix() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
own_prefix

failures=0
on_desktop() { "$wine" "$driver" desktop "$desktop" "$@" | tr -d '\r'; }
drive() {  # drive STEP...: the steps on the main window, its output without carriage returns
  local output status=0
  output=$(on_desktop wait KovraMainWindow 30000 "$@") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "driver failed (exit $status) on [$*]: $output" >&2
    exit 1
  fi
  [ -z "$output" ] || printf '%s\n' "$output"
}
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
check() {  # check NAME EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
matches() {  # matches NAME REGEX ACTUAL
  [[ $3 =~ $2 ]] || fail "$1: [$3] does not match [$2]"
}
joined() { tr '\n' '|' | sed 's/|$//'; }  # lines of output as one line, for one check
shows() { [ "$(drive isshown "$1")" = 1 ]; }  # shows NAME: the control is shown now
win() { printf 'Z:%s' "${1//\//\\}"; }     # a Linux path as the Windows program sees it
verified() {  # verified NAME ARCHIVE [CLI OPTION...]: kovra-cli ($cli) finds the archive intact
  if ! "$wine" "$cli" verify "${@:3}" "$(win "$2")" >"$work/verify.txt" 2>&1 </dev/null; then
    fail "$1: $(tr -d '\r' <"$work/verify.txt")"
  fi
}
start_kovra() {  # start_kovra [ACTION PATH...]: kovra.exe started, its first paint done
  # Its output goes nowhere: kovra.exe would hold a pipe open and keep the caller waiting.
  if [ $# -eq 0 ]; then
    "$wine" "$driver" desktop "$desktop" start "$kovra" >/dev/null 2>&1
  else
    "$wine" "$driver" desktop "$desktop" run "$kovra" "$@" >/dev/null 2>&1
  fi
  drive message 32850 0 >/dev/null
}
set_palette() {  # set_palette light|dark|contrast (contrast until command cmd.contrast again)
  case $1 in
    light) drive command cmd.theme_light >/dev/null ;;
    dark) drive command cmd.theme_dark >/dev/null ;;
    contrast) drive command cmd.theme_light command cmd.contrast >/dev/null ;;
  esac
}
stop_kovra() { on_desktop wait KovraMainWindow 0 close >/dev/null 2>&1 || true; }
finish() {  # the test's verdict from the failures counted
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# collisions "W H" [VIEWPORT_TOP VIEWPORT_BOTTOM]: of the rows "id left top right bottom" on
# stdin, those outside a W x H client, across the viewport's edges, or overlapping another.
collisions() {
  awk -v vt="${2:-0}" -v vb="${3:-0}" -v cw="${1% *}" -v ch="${1#* }" '
    { id[NR] = $1; l[NR] = $2; t[NR] = $3; r[NR] = $4; b[NR] = $5 }
    END {
      for (i = 1; i <= NR; i++) {
        if (l[i] < 0 || t[i] < 0 || r[i] > cw || b[i] > ch) print id[i] " outside the client"
        if (vb > vt && t[i] < vt && b[i] > vt) print id[i] " across the viewport top " vt
        if (vb > vt && t[i] < vb && b[i] > vb) print id[i] " across the viewport bottom " vb
        for (j = i + 1; j <= NR; j++) {
          if (l[i] < r[j] && l[j] < r[i] && t[i] < b[j] && t[j] < b[i]) print id[i] " overlaps " id[j]
        }
      }
    }'
}

# A window the main window opens over itself (the security window) must not collide either:
# every visible control shown (none clipped away), in its client, none overlapping another, and
# no caption cut.
window_sound() {  # window_sound NAME CLASS
  local output faults hidden
  output=$(drive wait "$2" 10000 client shown)
  faults=$(tail -n +2 <<<"$output" | collisions "$(sed -n 1p <<<"$output")")
  hidden=$(comm -23 <(drive wait "$2" 10000 visible | tr ' ' '\n' | sed '/^$/d' | sort) \
    <(tail -n +2 <<<"$output" | cut -d' ' -f1 | sort))
  [ -z "$hidden" ] || faults+=$'\n'"visible but clipped away: $(tr '\n' ' ' <<<"$hidden")"
  faults+=$'\n'$(drive wait "$2" 10000 captions)
  faults=$(sed '/^$/d' <<<"$faults")
  [ -z "$faults" ] || fail "layout of $1: $(tr '\n' ';' <<<"$faults")"
}

# What a person sees must not collide: every shown control (its rectangle cut by its window
# region) lies in the client and overlaps no other; on a scrolled screen each one lies wholly
# inside the viewport rows or wholly outside them, never across the top bar, the action row
# or the footer; and what shows below the viewport is the screen's action row or footer as the
# window itself names them (a content control that escaped the scrolling shows there too).
layout_sound() {  # layout_sound NAME SCREEN [STEP...]: the steps first, then the check
  local output viewport client
  output=$(drive "${@:3}" message 32852 0 client shown)
  viewport=$(sed -n 1p <<<"$output")
  client=$(sed -n 2p <<<"$output")
  # Home and mouse entropy have no content viewport.
  { [ "$2" = 0 ] || [ "$2" = 3 ]; } && viewport=0
  local faults
  faults=$(tail -n +3 <<<"$output" | collisions "$client" $((viewport & 0xFFFF)) $((viewport >> 16)))
  local below=() asks=() id
  mapfile -t below < <(tail -n +3 <<<"$output" | awk -v vt=$((viewport & 0xFFFF)) -v vb=$((viewport >> 16)) \
    'vb > vt && $3 >= vb { print $1 }')
  for id in "${below[@]}"; do asks+=(message 32853 "$id"); done
  if [ ${#below[@]} -gt 0 ]; then
    faults+=$'\n'$(paste -d ' ' <(printf '%s\n' "${below[@]}") <(drive "${asks[@]}") |
      awk '$2 != 1 { print $1 " below the viewport, not in the action row or footer" }')
  fi
  faults=$(sed '/^$/d' <<<"$faults")
  [ -z "$faults" ] || fail "layout of $1: $(tr '\n' ';' <<<"$faults")"
}

# No control lies across the border of a card the window paints, nor with its top on a card's
# bottom edge: each one shown lies wholly inside each card or clear of it.
borders_clear() {  # borders_clear NAME [STEP...]: the steps first, then the check
  local output faults
  output=$(drive "${@:2}" cards shown)
  faults=$(awk '
    $1 == "card" { n++; cl[n] = $2; ct[n] = $3; cr[n] = $4; cb[n] = $5; next }
    {
      for (c = 1; c <= n; c++) {
        meets = $2 < cr[c] && cl[c] < $4 && $3 <= cb[c] && ct[c] < $5
        inside = $2 >= cl[c] && $3 >= ct[c] && $4 <= cr[c] && $5 <= cb[c]
        if (meets && !inside) print $1 " across the card " cl[c] " " ct[c] " " cr[c] " " cb[c]
      }
    }' <<<"$output")
  [ -z "$faults" ] || fail "card borders of $1: $(tr '\n' ';' <<<"$faults")"
}

# No caption is cut: every visible label, button, check box and option shown whole has the room
# its text needs in the control's own font (the window measures it; the driver's `captions`).
captions_fit() {  # captions_fit NAME [STEP...]: the steps first, then the check
  local clipped
  clipped=$(drive "${@:2}" captions)
  [ -z "$clipped" ] || fail "captions of $1: $(tr '\n' ';' <<<"$clipped")"
}

at_least() { [ "$3" -ge "$2" ] || fail "$1: $3 below $2"; }  # at_least NAME MINIMUM COUNT
# ink_pixels SHOT ID COLOUR [CLASS [GROW]]: how many pixels of about that colour the screenshot
# has in the child's rectangle, grown by GROW pixels on every side (in the main window, or in the
# top-level window of that class): a text or frame really drawn in the colour its role gives it.
ink_pixels() {
  local x y left top right bottom grow=${5:-0} window=()
  [ -n "${4:-}" ] && window=(wait "$4" 10000)
  read -r x y left top right bottom <<<"$(drive "${window[@]}" origin rect "$2" | tr '\n' ' ')"
  left=$((left - grow)) top=$((top - grow)) right=$((right + grow)) bottom=$((bottom + grow))
  convert "$1" -crop "$((right - left))x$((bottom - top))+$((x + left))+$((y + top))" +repage -fuzz 6% \
    -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:round(mean*w*h)]' info:
}

# Screenshots into the sourcing script's $artifacts folder.
shoot() { drive sleep 300 >/dev/null; import -window root "$artifacts/$1.png"; }
shoot_all() {  # shoot_all NAME SCREEN: light, dark and high contrast at 100 % and 150 % text
  local size
  for size in 100 150; do
    shoot "$1-$size-light"
    drive command cmd.theme_dark >/dev/null
    shoot "$1-$size-dark"
    drive command cmd.theme_light command cmd.contrast >/dev/null
    shoot "$1-$size-contrast"
    drive command cmd.contrast >/dev/null
    layout_sound "$1 at $size %" "$2"
    [ $size = 150 ] || drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
  done
  drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
}
