#!/usr/bin/env bash
# The PDF protection screen of kovra.exe under Wine and Xvfb, driven through its controls
# (tests/tools/window_driver.cpp): before protecting, the links of the chosen PDF are counted and
# the question names them ("Nie" keeps the screen as it was, "Tak" goes on to the save dialog);
# a file whose links cannot be counted asks too; the result screen's "Kopiuj hasło" copies the
# password the protection used; "Generuj hasło…" fills both password fields from the generator;
# "Kopiuj hasło" on the screen puts the password on the clipboard, counts down in the message
# line and the clipboard is empty after the 60 seconds. Screenshots of the question and of the
# screen with its countdown.
# Usage: pdflock_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 artifacts=$3
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
pdf_menu=cmd.protect_pdf show_pdf=pdf_protect.show_password choose_pdf=pdf_protect.choose pdf_password=pdf_protect.password generate=pdf_protect.generate pdf_repeat=pdf_protect.repeat strength=pdf_protect.strength pdf_message=pdf_protect.message
protect=pdf_protect.save copy_password=pdf_protect.copy_password generator_label=generator.length_label generator_draw=generator.generate generator_use=generator.use
result_title=result.heading done=result.done
wine=/usr/lib/wine/wine64
desktop=kovra-pdflock-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts"

make_pdf() { python3 "$(dirname "$0")/../tools/make_link_pdf.py" "$@"; }  # make_pdf PATH [URI]
make_pdf "$work/linki.pdf" "https://example.org/akta"
printf 'to tylko tekst\n' >"$work/notatka.pdf"
password='Zielony-Parasol-77'
question_tail='. Kovra ich nie otwiera, ale odbiorca znający hasło może w nie kliknąć w czytniku PDF. Szczegóły pokaże Narzędzia → Analiza linków.||Zaszyfrować mimo to?'
fill_passwords() { drive settext $pdf_password '' settext $pdf_repeat '' type $pdf_password "$1" type $pdf_repeat "$1" >/dev/null; }
# The question's text as one line: its CR LF pairs become "|".
asked() { drive "$@" | tr -d '\r' | joined; }

start_kovra
drive command $pdf_menu >/dev/null
check "pdf screen" "Szyfruj PDF – Kovra" "$(drive title)"
# The PDF password's rule is eight characters, and the empty field says so.
check "empty password fields" "Minimum 8 znaków|U+25CF|U+25CF" \
  "$(drive text $strength mask $pdf_password mask $pdf_repeat | joined)"
# "Pokaż hasło" shows both fields and is drawn checked (the window answers 32857 from what it
# paints); a second click hides them and clears the box.
check "show password" "1|none|none" "$(drive click $show_pdf message 32857 $show_pdf mask $pdf_password mask $pdf_repeat | joined)"
import -window root "$artifacts/password-shown.png"
check "hide password" "0|U+25CF|U+25CF" "$(drive click $show_pdf message 32857 $show_pdf mask $pdf_password mask $pdf_repeat | joined)"

# ---- A document with a link: the question names it; "Nie" keeps everything as it was.
drive clickpost $choose_pdf pickfile "$(win "$work/linki.pdf")" >/dev/null
# First a password of seven characters: the message line and the meter both name the PDF
# password's own minimum, and one more character typed takes the message away.
fill_passwords "Parasol"
check "short PDF password" "Hasło PDF musi mieć co najmniej 8 znaków.|Minimum 8 znaków" \
  "$(drive mouseclick $protect sleep 300 text $pdf_message text $strength | joined)"
import -window root "$artifacts/short-password-100.png"
drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger sleep 300 >/dev/null
import -window root "$artifacts/short-password-150.png"
drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
fixed=$(drive type $pdf_password 7 sleep 300 text $pdf_message text $strength | joined)
matches "the fixed password" '^\|(Słabe|Średnie|Silne|Bardzo silne)$' "$fixed"
import -window root "$artifacts/fixed-password-100.png"
fill_passwords "$password"
# Enter protects, as "Zapisz PDF z hasłem…" does.
drive keyboard enter sleep 3000 >/dev/null
import -window root "$artifacts/question-links.png"
check "links question" "Dokument zawiera 1 odnośnik i 1 uwagę$question_tail" "$(asked answer no)"
check "still on the screen" "Szyfruj PDF – Kovra|$password|$password" \
  "$(drive title text $pdf_password text $pdf_repeat | joined)"
[ -z "$(ls "$work" | grep -i 'kopia')" ] || fail "a copy was written after No"

# ---- "Tak" goes on: the save dialog, the result, and its "Kopiuj hasło" copies the password used.
drive clickpost $protect answer yes pickfile "$(win "$work/linki-kopia.pdf")" >/dev/null
check "protected in spite of links" "PDF z hasłem zapisany" "$(drive waittext $result_title 'PDF z has' 60000)"
[ -f "$work/linki-kopia.pdf" ] || fail "no protected copy written"
check "result copy" "Skopiowano - schowek wyczyści się po 60 s." "$(drive clickpost $copy_password dialog)"
check "result copy on the clipboard" "$password" "$(drive clipboard)"
drive click $done >/dev/null

# ---- A file whose links cannot be counted asks too; "Tak" lets the task judge it.
drive command $pdf_menu clickpost $choose_pdf pickfile "$(win "$work/notatka.pdf")" >/dev/null
fill_passwords "$password"
matches "count failed question" "^Nie udało się sprawdzić odnośników w dokumencie: PDF: .+\|\|Zaszyfrować mimo to\?$" \
  "$(asked clickpost $protect answer yes)"
drive pickfile "$(win "$work/notatka-kopia.pdf")" >/dev/null
check "the task refuses it" "To nie jest plik PDF." "$(drive waittext $pdf_message 'To nie' 60000)"

# ---- "Kopiuj hasło" with nothing typed says so and leaves another program's clipboard alone.
drive setclipboard "cudzy tekst" settext $pdf_password '' settext $pdf_repeat '' >/dev/null
check "nothing to copy" "Nie ma hasła do skopiowania." "$(drive click $copy_password text $pdf_message)"
check "clipboard untouched" "cudzy tekst" "$(drive clipboard)"

# ---- "Generuj hasło…": the generator in its phrase mode, its result in both fields.
drive click $generate >/dev/null
check "generator in phrase mode" "Generator haseł – Kovra|Długość frazy" "$(drive title text $generator_label | joined)"
# Enter draws a phrase, as "Generuj hasło" does.
drawn=$(drive keyboard enter sleep 1000 text generator.result)
[ -n "$drawn" ] || fail "Enter on the generator drew nothing"
[ "$drawn" != "$(drive keyboard enter sleep 1000 text generator.result)" ] || fail "a second Enter drew the same phrase"
check "back with the phrase" "Szyfruj PDF – Kovra" "$(drive click $generator_draw click $generator_use title)"
phrase=$(drive text $pdf_password)
[ "${#phrase}" -ge 8 ] || fail "generated phrase too short: [$phrase]"
check "repeat filled" "$phrase" "$(drive text $pdf_repeat)"
matches "strength of the phrase" '^(Średnie|Silne|Bardzo silne)$' "$(drive text $strength)"

# ---- "Kopiuj hasło" on the screen: the clipboard holds it, the message line counts down, and
# after the 60 seconds the clipboard is empty and the line says so.
drive click $copy_password >/dev/null
copied_at=$(date +%s)
check "phrase on the clipboard" "$phrase" "$(drive clipboard)"
matches "countdown starts" '^Skopiowano - schowek wyczyści się za (60|59) s\.$' "$(drive text $pdf_message)"
matches "countdown runs" '^Skopiowano - schowek wyczyści się za (5[0-7]) s\.$' "$(drive sleep 3500 text $pdf_message)"
layout_sound "pdf screen with the countdown" 18
shoot_all pdf-countdown 18
left=$((copied_at + 64 - $(date +%s)))
[ "$left" -le 0 ] || sleep "$left"
check "clipboard cleared" "(empty)" "$(drive clipboard)"
check "countdown ended" "Schowek wyczyszczony." "$(drive text $pdf_message)"
check "fields kept" "$phrase" "$(drive text $pdf_password)"
# Escape takes back the typed passwords and stays on the screen with the chosen document.
check "Escape stays" "Szyfruj PDF – Kovra" "$(drive keyboard escape sleep 1000 title)"
check "Escape empties the fields" "||" "$(drive text $pdf_password; echo "|$(drive text $pdf_repeat)|$(drive text $pdf_message)")"
check "the emptied field's minimum" "Minimum 8 znaków" "$(drive text $strength)"
stop_kovra
finish
