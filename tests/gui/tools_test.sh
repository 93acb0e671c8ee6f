#!/usr/bin/env bash
# The window's tools under Wine and Xvfb, driven as a person uses them (menu items, the file and
# folder dialogs, typing, clicks): checksums of a folder handed over at start and of a chosen
# file, a list of sums with one changed file, the repair of an own archive with a damaged frame
# (plain, and encrypted with the password of the archive opened before), and the PDF protection
# screen with its refusals and a protected copy that qpdf and pdftotext open with the password.
# Screenshots of the screens in the three palettes and two text sizes.
# Usage: tools_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE SHOTS_DIR   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 shots=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
result_title=result.heading result_text=result.text done=result.done
sha256_menu=1202 sums_menu=1207 check_menu=1208 repair_menu=1206 pdf_menu=1215
open_menu=cmd.open_archive prompt_title=prompt.heading prompt_password=prompt.password prompt_open=prompt.open contents_name=contents.archive_name contents_back=contents.back
tools_pass=Tajne-Haslo-Naprawy-42
choose_pdf=pdf_protect.choose pdf_card=pdf_protect.file pdf_password=pdf_protect.password pdf_repeat=pdf_protect.repeat pdf_message=pdf_protect.message pdf_protect=pdf_protect.save
light=cmd.theme_light dark=cmd.theme_dark contrast=cmd.contrast bigger=top_bar.text_larger smaller=top_bar.text_smaller
wine=/usr/lib/wine/wine64
desktop=kovra-tools-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
mkdir -p "$shots"
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT

digest() { "$1" "$2" | cut -d' ' -f1; }
sha3() { python3 -c 'import hashlib,sys; print(hashlib.sha3_256(open(sys.argv[1],"rb").read()).hexdigest())' "$1"; }
size_of() { stat -c %s "$1"; }
result_lines() { drive text $result_text; }
shoot() {  # shoot NAME: the screen in light, dark and contrast at 100 % and 150 % text
  local palette
  for palette in light dark contrast; do
    case $palette in
      light) drive command $light >/dev/null ;;
      dark) drive command $dark >/dev/null ;;
      contrast) drive command $contrast >/dev/null ;;
    esac
    drive sleep 300 >/dev/null
    import -window root "$shots/$1-$palette-100.png"
    drive command $bigger command $bigger command $bigger sleep 300 >/dev/null
    import -window root "$shots/$1-$palette-150.png"
    layout_sound "$1 $palette at 150 %" "$2"
    drive command $smaller command $smaller command $smaller >/dev/null
    [ $palette != contrast ] || drive command $contrast >/dev/null
  done
  drive command $light >/dev/null
}

# A folder handed over by Explorer's "hash" verb: SHA-256 of every file in it.
mkdir -p "$work/teczka/pod"
printf 'akta sprawy\n' >"$work/teczka/akta.txt"
head -c 5000 /dev/urandom >"$work/teczka/pod/skan.bin"
"$wine" "$driver" desktop "$desktop" run "$kovra" 3 --ctx hash "$(win "$work/teczka")" >/dev/null 2>&1
check "folder sums" "Sumy kontrolne: 2 pliki" "$(drive waittext $result_title 'Sumy kontrolne' 60000)"
check "folder blocks" "$(win "$work/teczka/akta.txt")  ($(size_of "$work/teczka/akta.txt") B)|  SHA-256   $(digest sha256sum "$work/teczka/akta.txt")|$(win "$work/teczka/pod/skan.bin")  (4,9 KB)|  SHA-256   $(digest sha256sum "$work/teczka/pod/skan.bin")" \
  "$(result_lines | joined)"
layout_sound "result of the folder sums" 12
shoot result-hash 12
drive click $done >/dev/null

# "Oblicz sumy" for a chosen file: all four digests, lined up.
file="$work/teczka/akta.txt"
drive post $sums_menu pickfile "$(win "$file")" >/dev/null
check "file sums" "Sumy kontrolne: 1 plik" "$(drive waittext $result_title 'Sumy kontrolne: 1' 60000)"
# SHA-512's digest goes on under its column in a second line.
sha512=$(digest sha512sum "$file")
check "file block" "$(win "$file")  (12 B)|  SHA-256   $(digest sha256sum "$file")|  SHA-512   ${sha512:0:64}|            ${sha512:64}|  SHA3-256  $(sha3 "$file")|  BLAKE3    $(digest b3sum "$file")" \
  "$(result_lines | joined)"
drive click $done >/dev/null
# "Oblicz SHA-256…" for one file: the SHA-256 block alone.
drive post $sha256_menu pickfile "$(win "$work/teczka/pod/skan.bin")" >/dev/null
drive waittext $result_title 'Sumy kontrolne: 1' 60000 >/dev/null
check "sha-256 only" "$(win "$work/teczka/pod/skan.bin")  (4,9 KB)|  SHA-256   $(digest sha256sum "$work/teczka/pod/skan.bin")" "$(result_lines | joined)"
drive click $done >/dev/null

# A list of sums with one file changed after it was written.
mkdir -p "$work/lista"
for name in a.txt b.txt c.txt; do printf '%s\n' "$name" >"$work/lista/$name"; done
(cd "$work/lista" && sha256sum a.txt b.txt c.txt >SHA256SUMS)
printf 'zmiana\n' >>"$work/lista/b.txt"
drive post $check_menu pickfile "$(win "$work/lista/SHA256SUMS")" >/dev/null
check "check verdict" "Sumy kontrolne się nie zgadzają" "$(drive waittext $result_title 'Sumy' 60000)"
check "check lines" "SHA-256: zgodnych 2, niezgodnych 1, brakujących 0||NIEZGODNY  b.txt|OK         a.txt|OK         c.txt" \
  "$(result_lines | joined)"
check "check columns line up" "1" "$(drive monospace $result_text)"
layout_sound "result of the check" 12
drive click $done >/dev/null

# An own archive with a byte flipped inside the frame of its large file: the other two come back
# byte for byte, the large one is named as lost.
mkdir -p "$work/zrodlo" "$work/odzysk" "$work/odzysk-tajne"
printf 'pierwszy plik\n' >"$work/zrodlo/a.txt"
head -c 300000 /dev/urandom >"$work/zrodlo/duzy.bin"
printf 'trzeci plik\n' >"$work/zrodlo/c.txt"
damaged_archive() {  # damaged_archive ARCHIVE [pack options]: the sources packed, a middle byte flipped
  local archive=$1
  shift
  "$wine" "$cli" pack "$(win "$work/zrodlo")" -o "$(win "$archive")" "$@" >/dev/null 2>&1 </dev/null
  python3 - "$archive" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
}
repaired() {  # repaired NAME ARCHIVE FOLDER: the repair through the menu and what it recovered
  # The folder dialog opens in the archive's folder, where the folder is chosen by its name alone.
  mkdir -p "$3"
  drive post $repair_menu pickfile "$(win "$2")" pickfile "$(basename "$3")" >/dev/null
  # The result screen keeps the texts of the last result until the new one arrives.
  local i
  for i in $(seq 240); do [ "$(drive title)" = "Wynik – Kovra" ] && break; sleep 0.5; done
  check "$1 title" "Odzyskano część danych" "$(drive text $result_title)"
  check "$1 summary" "Format: Kovra|Odzyskano w całości: 2 pliki (26 B)||Nie odzyskano:|  zrodlo/duzy.bin (brak danych w archiwum)" \
    "$(result_lines | joined)"
  local name
  for name in a.txt c.txt; do
    cmp -s "$work/zrodlo/$name" "$3/zrodlo/$name" || fail "$1: recovered $name differs"
  done
  [ ! -e "$3/zrodlo/duzy.bin" ] || fail "$1: the damaged file was written as recovered"
}
damaged_archive "$work/uszkodzone.kvip"
repaired "repair" "$work/uszkodzone.kvip" "$work/odzysk"
shoot result-repair 12
drive click $done >/dev/null

# The same files in an encrypted archive with the same damage: refused while the window holds no
# password; once the archive was opened with its password through the prompt, the repair unlocks
# it with that password and gets the intact files back.
KOVRA_TOOLS_PW=$tools_pass damaged_archive "$work/tajne.kvip" --password-env KOVRA_TOOLS_PW
check "encrypted refused" "Archiwum jest zaszyfrowane. Najpierw otwórz je raz z hasłem (Plik → Otwórz), potem uruchom naprawę." \
  "$(drive post $repair_menu pickfile "$(win "$work/tajne.kvip")" pickfile "$(win "$work/odzysk-tajne")" dialog | tail -n 1)"
[ -z "$(ls -A "$work/odzysk-tajne")" ] || fail "a refused repair wrote into its folder"
drive post $open_menu pickfile "$(win "$work/tajne.kvip")" >/dev/null
drive waittext $prompt_title 'Archiwum jest zaszyfrowane' 30000 sleep 500 >/dev/null
drive type $prompt_password "$tools_pass" click $prompt_open >/dev/null
check "opened with its password" "tajne.kvip" "$(drive waittext $contents_name 'tajne' 60000 sleep 500)"
drive click $contents_back >/dev/null
repaired "encrypted repair" "$work/tajne.kvip" "$work/odzysk-tajne"
layout_sound "result of the encrypted repair" 12
import -window root "$shots/result-repair-encrypted.png"
drive click $done >/dev/null

# The PDF protection screen: a chosen file, the refusals, then a copy that opens with the password.
mkdir -p "$work/pdf"
python3 - "$work/pdf/szkic.pdf" <<'PY'
import sys
text = b"BT /F1 24 Tf 72 720 Td (Tajny raport Kovra) Tj ET"
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
           b" /Resources << /Font << /F1 5 0 R >> >> >>",
           b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out = b"%PDF-1.4\n"
for number, body in enumerate(objects, 1):
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
out += b"trailer\n<< /Root 1 0 R /Size 6 >>\n%%EOF\n"
open(sys.argv[1], "wb").write(out)
PY
qpdf "$work/pdf/szkic.pdf" "$work/pdf/raport.pdf" 2>/dev/null || [ $? -eq 3 ]
original=$(digest sha256sum "$work/pdf/raport.pdf")
printf 'to tylko tekst\n' >"$work/pdf/notatka.pdf"
printf 'to tylko tekst\n' >"$work/pdf/notatka.txt"
drive command $pdf_menu >/dev/null
check "pdf screen" "Szyfruj PDF – Kovra" "$(drive title)"
check "no file yet" "Najpierw przeciągnij plik PDF albo wybierz go przyciskiem." "$(drive click $pdf_protect text $pdf_message)"
layout_sound "pdf screen with a message" 18
drive clickpost $choose_pdf pickfile "$(win "$work/pdf/notatka.txt")" >/dev/null
check "not a pdf name" "To nie jest plik PDF. Inne pliki spakuj w pełnym Kovra." "$(drive sleep 300 text $pdf_message)"
drive clickpost $choose_pdf pickfile "$(win "$work/pdf/raport.pdf")" >/dev/null
check "file card" "Plik: raport.pdf  ·  1 KB|Folder: $(win "$work/pdf")" "$(drive sleep 300 text $pdf_card | joined)"
check "short password" "Hasło PDF musi mieć co najmniej 8 znaków." \
  "$(drive type $pdf_password krotkie type $pdf_repeat krotkie click $pdf_protect text $pdf_message)"
check "passwords differ" "Hasła się różnią." \
  "$(drive type $pdf_password -haslo type $pdf_repeat -inne click $pdf_protect text $pdf_message)"
layout_sound "pdf screen with a file" 18
shoot pdf-protect 18
# The driver types only ASCII into the save dialog, so the copies get names of their own.
# A text file named .pdf passes the screen's checks; the task refuses it with its own words.
drive settext $pdf_password '' settext $pdf_repeat '' clickpost $choose_pdf pickfile "$(win "$work/pdf/notatka.pdf")" >/dev/null
# Its links cannot be counted, which the screen asks about first.
drive type $pdf_password 'Zielony-Parasol-77' type $pdf_repeat 'Zielony-Parasol-77' \
  clickpost $pdf_protect answer yes pickfile "$(win "$work/pdf/notatka-kopia.pdf")" >/dev/null
check "not a pdf" "To nie jest plik PDF." "$(drive waittext $pdf_message 'To nie' 60000)"
[ ! -e "$work/pdf/notatka-kopia.pdf" ] || fail "a refused copy was written"
# The real PDF: the result screen, the copy opens with the password only.
password='Zielony-Parasol-77'
drive clickpost $choose_pdf pickfile "$(win "$work/pdf/raport.pdf")" >/dev/null
drive type $pdf_password "$password" type $pdf_repeat "$password" \
  clickpost $pdf_protect pickfile "$(win "$work/pdf/raport-kopia.pdf")" >/dev/null
check "pdf result" "PDF z hasłem zapisany" "$(drive waittext $result_title 'PDF z has' 60000)"
check "pdf lines" "Kopia z hasłem: $(win "$work/pdf/raport-kopia.pdf")|Strony: 1, rozmiar: $(( ($(size_of "$work/pdf/raport-kopia.pdf") + 999) / 1000 )) KB" \
  "$(result_lines | head -n 2 | joined)"
shoot result-pdf 12
copy="$work/pdf/raport-kopia.pdf"
qpdf --password="$password" --check "$copy" >"$work/qpdf.txt" 2>&1 || fail "qpdf --check with the password: $(cat "$work/qpdf.txt")"
grep -q "R = 6" "$work/qpdf.txt" || fail "not revision 6: $(cat "$work/qpdf.txt")"
if qpdf --check "$copy" >/dev/null 2>&1; then fail "the copy opened without the password"; fi
check "text with the password" "Tajny raport Kovra" "$(pdftotext -upw "$password" "$copy" - | tr -d '\f' | sed '/^$/d')"
check "the original unchanged" "$original" "$(digest sha256sum "$work/pdf/raport.pdf")"
drive click $done >/dev/null

finish
