#!/usr/bin/env bash
# The window skeleton of kovra.exe under Wine and Xvfb, driven by tests/tools/window_driver.cpp:
# every screen with exactly its controls, its title, back button and Tab order; the layout frame
# read back from the real window; scrolling by the wheel, the keys and presses on the track;
# the minimum size; theme, text size and language switches; screenshots of every screen at 96
# and 144 dpi in the light, dark and high-contrast palettes (written under the build tree,
# looked at by people, never compared).
# Usage: window_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS_DIR   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 2560x1600x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 out=$3
wine=/usr/lib/wine/wine64
mkdir -p "$out"
# A desktop of our own: the prefix's default desktop was sized before the X server existed.
desktop=kovra-window-test
source "$(dirname "$0")/driven_lib.sh"
sorted() { tr ' ' '\n' | grep -v '^$' | sort -n | tr '\n' ' ' | sed 's/ $//'; }

set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
timed_start() {
  local started=$(date +%s%N)
  # Its output goes nowhere: kovra.exe would hold a pipe open and keep the caller waiting.
  "$wine" "$driver" desktop "$desktop" start "$kovra" >/dev/null 2>&1
  # A message answered by the window comes after its first paint: UpdateWindow paints before
  # the message loop starts.
  drive message 32850 0 >/dev/null
  echo $(( ($(date +%s%N) - started) / 1000000 ))
}
stop_kovra() { drive close >/dev/null; }
cleanup() {
  on_desktop wait KovraMainWindow 0 close >/dev/null 2>&1 || true
  leave_prefix
}
trap cleanup EXIT

declare -A expected
expected[0]="1846 1712 101 103 105 1718 1716 1717 1713 1700 1719 1720 1728 1721 1729 1722 1723 1730 1724 1725 1727 1726 1731 1732 1733 1734 1735"
expected[1]="1701 1702 1703 1704 1705 1706 1707 1708 1709 1744 1749 1750 1751 1731 1732 1733 1734 1735"
expected[2]="950 951 952 953 954 955 956 957 958 959 960 961 962 963 964 965 966 968 1731 1732 1733 1734 1735"
expected[3]="1501 1502 1503"
expected[4]="223 1714 202 203 204 251 252 253 254 1606 278 279 205 206 207 208 209 1610 224 225 234 228 229 222 220 221 1731 1732 1733 1734 1735"
expected[5]="250 251 252 253 254 1606 1607 255 256 257 259 260 261 262 263 265 276 272 273 274 275 1611 264 267 268 269 271 270 1500 1780 1781 1782 1783 1784 1810 1731 1732 1733 1734 1735"
expected[6]="236 237 238 241 242 252 253 254 1606 255 1607 256 257 1731 1732 1733 1734 1735"
expected[7]="243 244 245 246 247 248 249 2401 1731 1732 1733 1734 1735"
expected[8]="301 302 303 304 305 306 312 310 311 307 308 309 1731 1732 1733 1734 1735"
expected[9]="401 402 403 404 1731 1732 1733 1734 1735"
expected[10]="501 502 510 511 513 503 504 505 506 512 507 508 509 1731 1732 1733 1734 1735"
expected[11]="801 802 804 805 806 803 1731 1732 1733 1734 1735"
expected[12]="601 602 603 604 605 1731 1732 1733 1734 1735"
expected[13]="701 702 703 705 706 707 708 709 710 711 712 713 714 723 730 731 732 716 717 718 721 719 720 722 1731 1732 1733 1734 1735"
expected[14]="1500 740 741 742 743 744 745 746 1731 1732 1733 1734 1735"
expected[15]="901 912 914 913 908 905 906 907 920 1731 1732 1733 1734 1735"
expected[16]="1774 1760 1761 1762 1763 1764 1765 1766 1767 1768 1769 1770 1771 1775 1776 1777 1772 1773 1731 1732 1733 1734 1735"
expected[17]="1804 1790 1791 1792 1793 1794 1795 1798 1799 1800 1801 1802 1803 1820 1821 1827 1796 1797 1731 1732 1733 1734 1735"
expected[18]="1845 1830 1831 1832 1833 1834 1835 1836 1837 1838 1839 1840 1841 1842 1843 1844 1731 1732 1733 1734 1735"
titles=("Kovra" "Analiza linków – Kovra" "Generator haseł – Kovra" "Losowość z ruchu myszy – Kovra"
  "Pakowanie – Kovra" "Opcje zaawansowane – Kovra" "Nowy profil – Kovra" "Menedżer profili – Kovra"
  "Hasło archiwum – Kovra" "Postęp – Kovra" "Rozpakowanie – Kovra" "Podgląd – Kovra" "Wynik – Kovra"
  "Przygotuj do wysyłki – Kovra" "Podsumowanie przesyłki – Kovra" "Sejf haseł – Kovra"
  "O programie – Kovra" "Moja tożsamość – Kovra" "Szyfruj PDF – Kovra")
backs=(- - 966 - 220 275 - 2401 308 - 509 804 - 731 745 913 1774 1804 1845)

"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /d 2560x1600 /f >/dev/null 2>&1
set_dpi 96
on_desktop >/dev/null  # the desktop's own processes start here, outside the timing
cold=$(timed_start)
echo "cold start to the first painted window: ${cold} ms" | tee "$out/cold_start.txt"
# A known state: Polish, light, text 100 %, no forced contrast.
drive command cmd.polish command cmd.theme_light >/dev/null
[ "$(drive text top_bar.text_size)" = "Tekst 100%" ] || drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
[ "$(drive text top_bar.text_size)" = "Tekst 100%" ] || { echo "FAIL: text size does not return to 100 %"; exit 1; }
check "client size the window opens with" "1032 934" "$(drive client)"
drive resize 1040 900 >/dev/null
check "client size" "1040 900" "$(drive client)"
check "home title" "Kovra" "$(drive title)"

for n in $(seq 0 18); do
  check "screen $n controls" "$(echo "${expected[$n]}" | sorted)" "$(drive screen "$n" visible | sorted)"
  check "screen $n title" "${titles[$n]}" "$(drive title)"
  if [ "${backs[$n]}" != - ]; then
    check "screen $n back button" "40 54 170 94" "$(drive rect "${backs[$n]}")"
    check "screen $n back first in Tab order" "${backs[$n]}" "$(drive tabs | cut -d' ' -f1)"
  fi
done
# The screen layouts read back from the real window: the worked geometry of a 1040 x 900 client
# at 96 dpi, the same rectangles the native layout tests pin (left top right bottom), except
# where a width follows what the real font measures, which the native tests do not have: home's
# side card widens to its title "Opcje tworzonego archiwum" (Wine's font needs 354 pixels for the
# card), so the list (1716), the link row (1700) and the side rows follow it; the encryption's
# description above 1725 takes three lines.
declare -A placed
placed[0]="1712:670 76 1000 132 101:16 170 259 222 1716:30 284 644 678 1713:242 688 412 728 1700:30 800 223 844 1725:686 596 1008 640"
placed[8]="301:40 106 1000 138 304:160 185 946 205 305:960 178 1000 212 310:150 254 320 288 307:150 298 1000 338 309:830 814 1000 848"
placed[9]="401:40 146 1000 178 402:40 206 1000 228 404:860 814 1000 848"
placed[10]="510:40 164 870 184 503:40 214 1000 726 505:160 743 946 763 506:960 736 1000 770 507:630 814 820 848 508:830 814 1000 848"
placed[12]="601:94 110 1000 142 602:52 176 988 784 603:40 814 130 848 604:140 814 300 848 605:880 814 1000 848"
placed[1]="1703:52 242 988 658 1751:40 670 1000 710 1708:280 768 1000 802 1744:600 814 860 848"
placed[16]="1767:204 278 524 312 1771:40 408 1000 512 1776:40 556 1000 798 1773:740 814 1000 848"
placed[18]="1832:780 230 980 274 1835:160 367 600 387 1836:620 360 800 394 1843:700 814 1000 848"
placed[4]="1714:252 116 492 150 252:548 172 689 206 278:902 172 982 206 221:740 806 1000 848"
placed[7]="245:40 168 1000 790 248:280 814 390 848 249:640 814 840 848"
for n in 0 1 4 7 8 9 10 12 16 18; do
  drive screen "$n" >/dev/null
  while read -r id rect; do
    check "screen $n control $id" "$rect" "$(drive rect "$id")"
  done < <(echo "${placed[$n]}" | sed 's/ \([0-9]*\):/\n\1:/g' | tr ':' ' ')
done

for n in $(seq 0 18); do
  layout_sound "screen $n at 1040 x 900" "$n" screen "$n"
done
# A small window and 150 % text make most screens scroll: halfway down nothing may collide.
scrolled_layouts() {  # scrolled_layouts WIDTH HEIGHT LABEL
  local n state
  drive resize "$1" "$2" >/dev/null
  for n in $(seq 0 18); do
    state=$(drive screen "$n" message 32849 0)
    # One notch moves 60 px at 96 dpi: half the range. Home's wheel moves its side panel only
    # with the pointer over it.
    local wheel=(wheel)
    [ "$n" = 0 ] && wheel=(wheelover home.format_chooser)
    layout_sound "screen $n, $3, scrolled" "$n" "${wheel[@]}" $(( -120 * (((state >> 16) + 119) / 120) ))
  done
}
scrolled_layouts 640 480 "640 x 480"
# On home the wheel moves the side panel only with the pointer over the panel (or its heading).
drive screen 0 >/dev/null
check "home: the wheel over the file list leaves the panel" "0" \
  "$(( $(drive wheelover home.files -120 message 32849 0) & 0xFFFF ))"
at_least "home: the wheel over the panel scrolls it" 1 \
  "$(( $(drive wheelover home.format_chooser -120 message 32849 0) & 0xFFFF ))"
drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
scrolled_layouts 1040 700 "text 150 %"
drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller resize 1040 900 >/dev/null

pack_order="220 1714 223 203 204 225 234 228 252 253 254 1606 278 206 207 208 209 1610 221"
check "pack Tab order" "$pack_order" "$(drive screen 4 tabs | cut -d' ' -f1-19)"
top_bar() { tr ' ' '\n' | grep -E '^173[1-5]$' | sort -n | tr '\n' ' ' | sed 's/ $//'; }
check "top bar on the pack screen" "1731 1732 1733 1734 1735" "$(drive screen 4 visible | top_bar)"
check "no top bar on the entropy screen" "" "$(drive screen 3 visible | top_bar)"

# The frame: the pack screen's cards overflow a 1040 x 600 client; the wheel scrolls them, the
# back button and the action row stay.
drive resize 1040 600 >/dev/null
state=$(drive screen 4 message 32849 0)
maximum=$((state >> 16))
[ "$maximum" -gt 0 ] || fail "the pack screen does not scroll at 1040 x 600"
before=$(drive rect pack.output_path | cut -d' ' -f2)
action=$(drive rect pack.start)
after=$(drive wheel -120 rect pack.output_path | cut -d' ' -f2)
notch=$(( maximum < 60 ? maximum : 60 ))
check "wheel scrolls 60 px or to the end" "$((before - notch))" "$after"
check "back button does not scroll" "40 54 170 94" "$(drive rect pack.back)"
check "action row does not scroll" "$action" "$(drive rect pack.start)"
check "scroll offset after one notch" "$notch" "$(( $(drive message 32849 0) & 0xFFFF ))"
drive wheel -12000 >/dev/null
check "offset held at the maximum" "$maximum" "$(( $(drive message 32849 0) & 0xFFFF ))"
check "switching screens resets the scroll" "0" "$(( $(drive screen 12 screen 4 message 32849 0) & 0xFFFF ))"

# The keyboard scrolls it as well. Tab: every control that takes the focus is
# scrolled wholly into the viewport rows (the back button and the action row never scroll).
offset() { echo $(( $(drive message 32849 0) & 0xFFFF )); }
viewport=$(drive message 32852 0)
vt=$((viewport & 0xFFFF)) vb=$((viewport >> 16))
focus_in_view() {  # focus_in_view NAME
  local id top bottom
  id=$(drive focus | cut -d' ' -f1)
  [ "$id" = window ] || [ "$(drive message 32853 "$id")" = 1 ] && return
  read -r _ top _ bottom <<<"$(drive rect "$id")"
  [ "$top" -ge "$vt" ] && [ "$bottom" -le "$vb" ] || fail "$1: control $id at rows $top-$bottom, viewport $vt-$vb"
}
focused() { drive focus | cut -d' ' -f1; }
drive mouseclick pack.output_path >/dev/null
for step in $(seq 20); do  # on to "Spakuj", after the last of the cards' controls
  drive keyboard tab >/dev/null
  focus_in_view "Tab $step"
  [ "$(focused)" != 221 ] || break
done
tabbed=$(offset)
[ "$tabbed" -gt 0 ] || fail "Tab to the last controls did not scroll"
for step in $(seq 20); do  # back to the output field at the top
  drive keyboard backtab >/dev/null
  focus_in_view "Shift+Tab $step"
  [ "$(focused)" != 203 ] || break
done
# PageDown and PageUp page by four fifths of the viewport (at least s(40)), from a one-line field;
# the multi-line source list keeps them for itself.
dpi=$(drive message 32850 0)
page=$(( (vb - vt) * 4 / 5 > (40 * dpi + 48) / 96 ? (vb - vt) * 4 / 5 : (40 * dpi + 48) / 96 ))
page=$(( page < maximum ? page : maximum ))
check "PageDown pages" "$page" "$(drive wheel 12000 mouseclick pack.output_path keyboard pagedown >/dev/null; offset)"
check "PageUp pages back" "0" "$(drive keyboard pageup >/dev/null; offset)"
# (a click brings the whole list into view first, so the offset is taken after it)
clicked=$(drive mouseclick 223 >/dev/null; offset)
check "the source list keeps PageDown" "$clicked" "$(drive keyboard pagedown >/dev/null; offset)"
# The painted scroll bar under the mouse: a press on the track below the thumb pages down and
# one above it pages back, the content moving with it.
offset_reaches() {  # offset_reaches EXPECTED: the offset once the window has taken the mouse
  local now
  for _ in $(seq 50); do now=$(offset); [ "$now" = "$1" ] && break; sleep 0.1; done
  echo "$now"
}
thumb() {  # the thumb as drawn: left top right bottom
  local t
  t=$(drive message 32860 0)
  echo $((t & 0xFFFF)) $(((t >> 16) & 0xFFFF)) $(((t >> 32) & 0xFFFF)) $(((t >> 48) & 0xFFFF))
}
read -r tl tt tr tb <<<"$(thumb)"
[ "$tb" -gt "$tt" ] || fail "no scroll thumb drawn on the scrolled pack screen"
bar_x=$(( (tl + tr) / 2 ))
top_before=$(drive rect pack.output_path | cut -d' ' -f2)
drive clickat $bar_x $((vb - 2)) >/dev/null
check "a press below the thumb pages down" "$page" "$(offset_reaches "$page")"
check "the content moved by the page" "$((top_before - page))" "$(drive rect pack.output_path | cut -d' ' -f2)"
read -r tl tt tr tb <<<"$(thumb)"
drive clickat $bar_x $((tt - 2)) >/dev/null
check "a press above the thumb pages back" "0" "$(offset_reaches 0)"
# The thumb dragged along the track scrolls in proportion (the track less the thumb spans the
# whole range), the content with it; dragged past the end it stops at the maximum.
read -r tl tt tr tb <<<"$(thumb)"
travel=$(( (vb - vt) - (tb - tt) ))
grab=$(( (tt + tb) / 2 ))
moved=$(( travel / 2 ))
dragged=$(( moved * maximum / travel ))
drive mousedrag $bar_x $grab $bar_x $((grab + moved)) >/dev/null
now=$(offset_reaches "$dragged")
[ $(( now > dragged ? now - dragged : dragged - now )) -le $(( maximum / travel + 1 )) ] ||
  fail "thumb dragged $moved of $travel px: offset $now, expected about $dragged"
check "the content follows the thumb" "$((top_before - now))" "$(drive rect pack.output_path | cut -d' ' -f2)"
read -r tl tt tr tb <<<"$(thumb)"
drive mousedrag $bar_x $(( (tt + tb) / 2 )) $bar_x $((vb + 60)) >/dev/null
check "the thumb dragged past the end stops at the maximum" "$maximum" "$(offset_reaches "$maximum")"
# Dragging the frame stops at 820 x 840 at the layout dpi (the 2560 x 1600 desktop has room).
read -r width height <<<"$(drive drag 300 200 outer)"
dpi=$(drive message 32850 0)
check "minimum window" "$(( (820 * dpi + 48) / 96 )) $(( (840 * dpi + 48) / 96 ))" "$width $height"
drive resize 1040 900 >/dev/null

# Text size: A+ steps to 115 %, the layout dpi follows, A- returns.
check "A+ label" "Tekst 115%" "$(drive screen 0 command top_bar.text_larger text top_bar.text_size)"
check "layout dpi at 115 %" "110" "$(drive message 32850 0)"
check "A- label" "Tekst 100%" "$(drive command top_bar.text_smaller text top_bar.text_size)"
check "A- disabled at 100 %" "0" "$(drive enabled 1731)"

# Language: on a screen other than home only the restart notice, in the chosen language, and the
# controls stay; on home the controls are made again at once, with translated captions.
before=$(drive screen 4 handle pack.start)
notice=$(drive post 1401 dialog)
check "restart notice" "Language saved. Restart Kovra to apply the change." "$notice"
check "controls kept off home" "$before" "$(drive handle pack.start)"
before=$(drive screen 0 handle home.files)
after=$(drive command cmd.english handle home.files)
[ "$before" != "$after" ] || fail "the language switch on home kept the controls"
check "home after the switch" "$(echo "${expected[0]}" | sorted)" "$(drive visible | sorted)"
check "text size kept by the switch" "Text 100%" "$(drive text top_bar.text_size)"
check "captions translated by the switch" "Contrast" "$(drive text top_bar.contrast)"
drive command cmd.polish >/dev/null
check "captions back in Polish" "Kontrast" "$(drive text top_bar.contrast)"

shots() {  # shots DPI
  local palette
  for palette in light dark contrast; do
    set_palette "$palette"
    for n in $(seq 0 18); do
      drive screen "$n" sleep 150 >/dev/null
      import -window root "$out/dpi$1-$palette-screen$(printf %02d "$n").png" || true
    done
    [ "$palette" = contrast ] && drive command cmd.contrast >/dev/null
  done
  # The screens that scroll most, in a small window and scrolled halfway.
  drive resize 700 520 >/dev/null
  local n state
  for n in 4 5 13; do
    state=$(drive screen "$n" message 32849 0)
    drive wheel $(( -120 * (((state >> 16) + 119) / 120) )) sleep 150 >/dev/null
    import -window root "$out/dpi$1-light-small-scrolled-screen$(printf %02d "$n").png" || true
  done
  drive resize 1040 900 >/dev/null
  drive screen 4 command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger sleep 150 >/dev/null
  import -window root "$out/dpi$1-light-text150-screen04.png" || true
  drive wheel -240 sleep 150 >/dev/null
  import -window root "$out/dpi$1-light-text150-scrolled-screen04.png" || true
  drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
}
shots 96
stop_kovra

set_dpi 144
warm=$(timed_start)
echo "second start, Wine and its desktop already up: ${warm} ms" | tee -a "$out/cold_start.txt"
check "dpi 144 layout" "144" "$(drive message 32850 0)"
check "back button at 144 dpi" "195 60" "$(drive screen 4 rect pack.back | awk '{print $3-$1, $4-$2}')"
shots 144
stop_kovra

# A monitor too small for the reference window at 144 dpi: the layout dpi is lowered until it
# fits, and the window opens inside the work area, its close box and footer on the screen.
desktop=kovra-window-small
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /d 1280x1000 /f >/dev/null 2>&1
on_desktop >/dev/null
timed_start >/dev/null
read -r left top right bottom work_left work_top work_right work_bottom <<<"$(drive placement)"
[ "$left" -ge "$work_left" ] && [ "$top" -ge "$work_top" ] && [ "$right" -le "$work_right" ] &&
  [ "$bottom" -le "$work_bottom" ] ||
  fail "window ($left $top $right $bottom) outside the work area ($work_left $work_top $work_right $work_bottom) at 144 dpi"
small_dpi=$(drive message 32850 0)
[ "$small_dpi" -lt 144 ] && [ "$small_dpi" -ge 84 ] || fail "layout dpi $small_dpi on a 1280 x 1000 desktop at 144 dpi"
import -window root "$out/dpi144-small-desktop-home.png" || true
stop_kovra

echo "$failures failures; screenshots in $out"
[ "$failures" = 0 ]
