#!/usr/bin/env bash
# The secret tools of kovra.exe under Wine and Xvfb, driven through their controls by
# tests/tools/window_driver.cpp: the password vault (first master password, entries added,
# edited, removed and copied, locked, reopened, the master password changed, kept open by the
# idle tick after recent input, closed on leaving and on a screen change, a password handed to
# the pack screen, an archive's password remembered after packing), the password generator in
# its three modes with the phrase slider moved by keys, the pack screen's generated password
# (kind, length, through the mouse-entropy pad when that option is on, as the send wizard's
# passphrase is), the mouse-entropy pad filled by mouse movements, key files, and the
# clipboard: our copy is gone after its 60 seconds, another program's copy made in between is
# left alone, and a countdown still running does not hold up the program's end.
# Usage: secrets_test.sh KOVRA_EXE DRIVER_EXE ARTIFACT_DIR   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 out=$3
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers).
list=vault.entries name=vault.name password=vault.password action=vault.action delete=vault.remove copy=vault.copy_password master=vault.master_password description=vault.description back=vault.close
message=vault.message new_password=vault.new_password repeat=vault.repeat use_selected=vault.use_selected lock=vault.lock edit=vault.change hint_option=vault.add_hint hint=vault.hint
shown_hint=vault.stored_hint value=generator.length lower=generator.lower result=generator.result info=generator.information generate=generator.generate copy_result=generator.copy close_generator=generator.close
slider=generator.phrase_length skip=mouse_entropy.skip use_samples=mouse_entropy.use pack_message=pack.status from_vault=pack.from_vault password_switch=pack.password_on
reveal=vault.reveal vault_menu=cmd.vault key_file_menu=cmd.create_key_file generator_menu=cmd.generator mouse_entropy=mouse_entropy.option words=generator.mode_words phrase=generator.mode_phrase
vk_home=36 vk_end=35 vk_right=39 vk_down=40 enter=1 escape=2
pack_password=pack.password pack_repeat=pack.repeat pack_generate=pack.generate kind_phrase=pack.kind_phrase kind_characters=pack.kind_no_phrase kind_alphanumeric=pack.kind_alphanumeric
length=pack.length length_unit=pack.length_unit length_down=pack.length_down length_up=pack.length_up send_no_password=send.without_password
send_password=send.password send_repeat=send.repeat send_generate=send.generate remember=pack.remember_password output=pack.output_path pack_button=pack.start done=result.done
wm_timer=275 idle_timer=2
wine=/usr/lib/wine/wine64
desktop=kovra-secrets-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
mkdir -p "$out"
vault_files() { find "$WINEPREFIX/drive_c/users" -name hasla.dat -path '*Kovra*' 2>/dev/null || true; }
trap 'stop_kovra; vault_files | xargs -r rm -f; rm -rf "$work"; leave_prefix' EXIT
vault_files | xargs -r rm -f

labels() { drive rows $list | sed 's/ |.*//' | joined; }  # the list's one column

shot() {  # shot NAME [150]: the window in the light, dark and contrast palettes, at 150 % text when asked
  local palette
  [ "${2:-}" = 150 ] && drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
  for palette in light dark contrast; do
    case $palette in
      light) drive command cmd.theme_light >/dev/null ;;
      dark) drive command cmd.theme_dark >/dev/null ;;
      contrast) drive command cmd.theme_light command cmd.contrast >/dev/null ;;
    esac
    drive sleep 150 >/dev/null
    import -window root "$out/$1-$palette.png" || true
    [ "$palette" = contrast ] && drive command cmd.contrast >/dev/null
  done
  drive command cmd.theme_light >/dev/null
  [ "${2:-}" = 150 ] && drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
  return 0
}

start_kovra

# ---- The vault: no file yet, so the first master password is asked for.
matches "no vault yet" "Aby korzystać z sejfu haseł, musisz ustawić hasło główne" "$(drive post $vault_menu dialog)"
check "first password form" "Sejf haseł – Kovra|Ustaw hasło główne" "$(drive title text $action | joined)"
# Hidden passwords show U+25CF for each character here too, as on the pack screen.
check "vault masks" "U+25CF|U+25CF|U+25CF" "$(drive mask $new_password mask $repeat mask $password | joined)"
layout_sound "vault, first password" 15
drive click $hint_option >/dev/null
layout_sound "vault, first password with hint" 15
shot vault-first-password
drive type $new_password "slabe1!" type $repeat "slabe1!" click $action >/dev/null
check "weak master refused" \
  "Hasło główne musi mieć co najmniej 8 znaków, w tym dużą literę, cyfrę i znak specjalny." "$(drive text $message)"
import -window root "$out/vault-refused-light.png"
at_least "refusal in the error colour" 8 "$(ink_pixels "$out/vault-refused-light.png" $message '#B42318')"
drive settext $new_password "" settext $repeat "" >/dev/null
drive type $new_password "Sejf#2026Ab" type $repeat "Sejf#2026Ab" type $hint "sejf" click $action >/dev/null
check "hint that is part of the password refused" \
  "Podpowiedź nie może zawierać hasła głównego ani być jego częścią." "$(drive text $message)"
drive settext $hint "pies Burka" click $action >/dev/null
check "master password set" "Hasło główne ustawione. Sejf jest gotowy.|Zapisz hasło" "$(drive text $message text $action | joined)"
layout_sound "vault, open" 15
# One tick of the idle timer (WM_TIMER 2, sent as a message: the test cannot wait the lock's five
# minutes) with the clicks above as recent input leaves the vault open.
drive message $wm_timer $idle_timer >/dev/null
check "recent input keeps the vault open" "Zapisz hasło" "$(drive text $action)"

# Entries: two added, the first renamed, the second removed.
drive type $name "sprawa-1" type $password "Tajne-1!" click $action >/dev/null
check "entry saved" "Zapisano „sprawa-1”." "$(drive text $message)"
import -window root "$out/vault-saved-light.png"
at_least "saved in the success colour" 8 "$(ink_pixels "$out/vault-saved-light.png" $message '#0F7B3F')"
check "no error colour on success" 0 "$(ink_pixels "$out/vault-saved-light.png" $message '#B42318')"
drive type $name "sprawa-2" type $password "Tajne-2!" click $action >/dev/null
check "both entries listed" "sprawa-1|sprawa-2" "$(labels)"
drive key $list $vk_home click $edit >/dev/null
check "edit form" "Zmiana wpisu „sprawa-1”: popraw nazwę albo wpisz nowe hasło. Puste pole hasła - hasło bez zmian." \
  "$(drive text $description)"
drive settext $name "sprawa-A" click $action >/dev/null
check "entry renamed" "Zmieniono „sprawa-A”.|sprawa-2|sprawa-A" "$(drive text $message)|$(labels)"
drive key $list $vk_home >/dev/null
matches "removal asked" "Usunąć hasło „sprawa-2” z sejfu\?" "$(drive post $delete answer yes)"
check "entry removed" "sprawa-A" "$(drive sleep 300 >/dev/null; labels)"
shot vault-open
# The reveal button says what its next click does.
check "reveal caption follows" "Ukryj hasło|Pokaż hasło" "$(drive click $reveal text $reveal click $reveal text $reveal | joined)"

# Copy: the renamed entry kept its password; the clipboard holds it until the countdown ends.
drive key $list $vk_home click $copy >/dev/null
matches "countdown shown" "^Skopiowano - schowek wyczyści się za (60|59) s\.$" "$(drive text $message)"
check "password on the clipboard" "Tajne-1!" "$(drive clipboard)"

# Lock, a wrong master password, reopen.
drive click $lock >/dev/null
check "locked form with hint" "Otwórz sejf|Podpowiedź: pies Burka" "$(drive text $action text $shown_hint | joined)"
layout_sound "vault, locked" 15
shot vault-locked
drive type $password "Inne#2026Ab" click $action >/dev/null
check "wrong master" "Nieprawidłowe hasło główne." "$(drive text $message)"
drive type $password "Sejf#2026Ab" command $enter >/dev/null
check "reopened by Enter" "sprawa-A" "$(labels)"

# The master password changed; the new one opens the vault, the old one no more.
drive click $master >/dev/null
check "change form" "Zmień hasło główne|Obecne hasło" "$(drive text $action text vault.password_label | joined)"
layout_sound "vault, change" 15
shot vault-change
drive type $password "Sejf#2026Ab" type $new_password "Nowy#2027Cd" type $repeat "Nowy#2027Cd" click $action >/dev/null
check "master changed" "Zmieniono hasło główne." "$(drive text $message)"
drive click $lock type $password "Sejf#2026Ab" click $action >/dev/null
check "old master refused" "Nieprawidłowe hasło główne." "$(drive text $message)"
drive type $password "Nowy#2027Cd" click $action >/dev/null
check "new master opens" "sprawa-A" "$(labels)"

# Leaving the screen (by Escape) closes the vault: coming back asks for the master password.
drive command $escape >/dev/null
check "left to home" "Kovra" "$(drive title)"
drive command $vault_menu >/dev/null
check "closed on leaving" "Otwórz sejf" "$(drive text $action)"
drive type $password "Nowy#2027Cd" click $action screen 4 command $vault_menu >/dev/null
check "closed on a screen change" "Sejf haseł – Kovra|Otwórz sejf" "$(drive title text $action | joined)"
drive click $back >/dev/null

# A password from the vault handed to the pack screen.
drive screen 4 >/dev/null
shows $from_vault || drive click $password_switch >/dev/null
drive click $from_vault type $password "Nowy#2027Cd" click $action >/dev/null
drive key $list $vk_home click $use_selected >/dev/null
check "handed to the pack screen" "Pakowanie – Kovra|Hasło z sejfu: „sprawa-A”." \
  "$(drive title text $pack_message | joined)"
# The home panel shows "Z sejfu…" while its password is on; the pick comes back home.
drive screen 0 settext $pack_password "" settext $pack_repeat "" >/dev/null
shows $from_vault || drive click home.password_on >/dev/null
drive click $from_vault type $password "Nowy#2027Cd" click $action >/dev/null
check "vault from home" "Sejf haseł – Kovra" "$(drive title)"
drive key $list $vk_home click $use_selected >/dev/null
check "handed to the home panel" "Kovra|Tajne-1!|Tajne-1!" "$(drive title text $pack_password text $pack_repeat | joined)"
drive click home.password_on >/dev/null

# ---- The generator in its three modes.
drive command $generator_menu >/dev/null
check "generator shown" "Generator haseł – Kovra|20" "$(drive title text $value | joined)"
drive click $generate >/dev/null
check "characters" "Wygenerowano nowe hasło (20 znaków, około 129 bitów entropii)." "$(drive text $info)"
check "copy enabled" "1" "$(drive enabled $copy_result)"
drive settext $value "3" click $generate >/dev/null
check "too short" "Długość hasła musi wynosić od 4 do 128 znaków.|0" "$(drive text $info enabled $copy_result | joined)"
drive settext $value "64" click $lower click $generate >/dev/null
matches "64 characters without lower case" "^Wygenerowano nowe hasło \(64 znaków" "$(drive text $info)"
drive click $lower >/dev/null
layout_sound "generator, characters" 2
shot generator-characters
drive click $words >/dev/null
check "words mode" "6" "$(drive text $value)"
drive click $generate >/dev/null
matches "six words" "około 74 bitów entropii\)\.$" "$(drive text $info)"
drive settext $value "13" click $generate >/dev/null
check "too many words" "Wybierz od 2 do 12 słów." "$(drive text $info)"
drive click $phrase >/dev/null
check "phrase mode" "55" "$(drive text $value)"
layout_sound "generator, phrase" 2
drive key $slider $vk_end >/dev/null
check "slider to the end" "100" "$(drive text $value)"
drive key $slider $vk_home key $slider $vk_right >/dev/null
check "slider by keys" "9" "$(drive text $value)"
# The slider is drawn by the window: its thumb in the accent colour.
import -window root "$out/generator-slider-light.png"
at_least "slider thumb in the accent colour" 20 "$(ink_pixels "$out/generator-slider-light.png" $slider '#21659B')"
drive settext $value "40" click $generate >/dev/null
matches "phrase" "^Wygenerowano nowe hasło \(40 znaków, około [0-9]+ bitów entropii\)\. Zawiera polskie znaki" \
  "$(drive text $info)"
shot generator-phrase
drive click $copy_result >/dev/null
second_copy_at=$(date +%s)
check "phrase on the clipboard" "40" "$(drive clipboard | LC_ALL=C.UTF-8 wc -m | xargs -I{} expr {} - 1)"
# Another program copies something of its own: our clearing must leave it.
drive setclipboard "cudzy tekst" >/dev/null
drive click $close_generator >/dev/null

# ---- The pack screen's generated password: its kind and length, both fields filled and shown.
generated() { drive text $pack_password; }
characters() { printf '%s' "$1" | LC_ALL=C.UTF-8 wc -m; }
drive resize 1040 900 screen 4 >/dev/null
shows $pack_generate || drive click $password_switch >/dev/null
check "length field at start" "40|znaków (9–128)" "$(drive text $length text $length_unit | joined)"
drive click $kind_characters settext $length "" type $length "24" click $pack_generate >/dev/null
first=$(generated)
check "24 characters generated" "24|znaków (4–128)" "$(characters "$first")|$(drive text $length_unit)"
check "repeat field holds it" "$first" "$(drive text $pack_repeat)"
matches "symbols among the characters" '[^A-Za-z0-9]' "$first"
drive settext $length "" type $length "16" >/dev/null
check "typed length regenerates" "16" "$(characters "$(generated)")"
drive click $kind_alphanumeric >/dev/null
matches "kind change regenerates" '^[A-Za-z0-9]{16}$' "$(generated)"
drive settext $length "200" click $pack_generate >/dev/null
check "length out of range" "Długość hasła: od 4 do 128 znaków.|128|128" \
  "$(drive text $pack_message text $length | joined)|$(characters "$(generated)")"
drive click $length_down >/dev/null
check "step down regenerates" "127|127" "$(drive text $length)|$(characters "$(generated)")"
drive settext $length "5" click $kind_phrase >/dev/null
check "phrase kind raises the length" "9|znaków (9–128)" "$(drive text $length text $length_unit | joined)"
matches "phrase of words" '^[a-ząćęłńóśźż]+(-[a-ząćęłńóśźż]+)+$' "$(generated)"
layout_sound "pack, generated password" 4
shot pack-generated
shot pack-generated-150 150
drive type $pack_password "x" click $kind_characters >/dev/null
matches "typed password is kept" 'x$' "$(generated)"

# With the mouse-entropy option on, "Generuj" goes through the pad first; "Pomiń" leaves the
# pool as it was, so the pad below still opens.
drive settext $pack_password "" settext $pack_repeat "" command $mouse_entropy click $pack_generate >/dev/null
check "pad before the pack password" "Losowość z ruchu myszy – Kovra" "$(drive title)"
drive click $skip >/dev/null
check "pack password after the pad" "Pakowanie – Kovra|9" "$(drive title)|$(characters "$(generated)")"
# The send wizard's "Generuj" goes through the pad the same way.
drive screen 13 click $send_generate >/dev/null
check "pad before the send passphrase" "Losowość z ruchu myszy – Kovra" "$(drive title)"
drive click $skip >/dev/null
matches "six words after the pad" '^[^-]+(-[^-]+){5}\|0$' "$(drive text $send_password enabled $send_repeat | joined)"
drive command $mouse_entropy screen 4 >/dev/null
# On the send wizard without a password the option cannot be switched on.
drive screen 13 click $send_no_password command $mouse_entropy click $send_no_password screen 4 >/dev/null
drive click $pack_generate >/dev/null
check "option ignored while sending without a password" "Pakowanie – Kovra" "$(drive title)"

# Packing with "Zapamiętaj hasło w sejfie": once the archive is written the vault asks for its
# master password and then keeps the archive's password under the archive's name.
printf 'dowód\n' >"$work/dowod.txt"
drive click $kind_characters settext $length "" type $length "24" click $pack_generate click $remember \
  clickpost pack.add_files_and_folders pickfile "$(win "$work/dowod.txt")" sleep 300 settext $output "$(win "$work/dowod.kvip")" >/dev/null
drive click $pack_button waittext $action "Otw" 60000 >/dev/null
check "vault offered after the pack" "Sejf haseł – Kovra" "$(drive title)"
matches "pending label named" 'dowod\.kvip' "$(drive text $description)"
drive type $password "Nowy#2027Cd" click $action >/dev/null
matches "pack password remembered" '^Zapamiętano hasło do „.*dowod\.kvip”\.$' "$(drive text $message)"
matches "entry listed" 'dowod\.kvip' "$(labels)"
check "back to the result" "Archiwum zapisane" "$(drive click $back text result.heading)"
drive click $done >/dev/null

# ---- The mouse-entropy pad before the generator, filled by mouse movements.
drive command $mouse_entropy command $generator_menu >/dev/null
check "pad shown" "Losowość z ruchu myszy – Kovra|0" "$(drive title enabled $use_samples | joined)"
layout_sound "entropy pad" 3
moves=()
for i in $(seq 1 210); do moves+=(mousemove $((200 + i * 3 % 600)) $((320 + i % 90))); done
drive "${moves[@]}" >/dev/null
drive sleep 3100 mousemove 400 400 >/dev/null
check "samples enough" "1" "$(drive enabled $use_samples)"
shot entropy-pad
drive click $use_samples >/dev/null
check "generator after the pad" "Generator haseł – Kovra" "$(drive title)"
drive click $close_generator command $generator_menu >/dev/null
check "no pad once mixed in" "Generator haseł – Kovra" "$(drive title)"
drive click $close_generator command $mouse_entropy >/dev/null

# ---- Key files: 64 bytes each, never the same.
matches "key file" "Utworzono plik-klucz" "$(drive post $key_file_menu pickfile "$(win "$work/klucz.kvrkey")" dialog)"
matches "second key file" "Utworzono plik-klucz" "$(drive post $key_file_menu pickfile "$(win "$work/klucz2.kvrkey")" dialog)"
check "key file sizes" "64 64" "$(stat -c %s "$work/klucz.kvrkey" "$work/klucz2.kvrkey" | xargs)"
cmp -s "$work/klucz.kvrkey" "$work/klucz2.kvrkey" && fail "two key files are the same"

# ---- The clipboard after the countdowns: ours cleared, the other program's copy kept.
wait_until() { local left=$(($1 - $(date +%s))); [ "$left" -le 0 ] || sleep "$left"; }
wait_until $((second_copy_at + 63))
check "other program's copy kept" "cudzy tekst" "$(drive clipboard)"
drive command $vault_menu type $password "Nowy#2027Cd" click $action key $list $vk_end click $copy >/dev/null  # the archive's entry sorts first
check "vault copy again" "Tajne-1!" "$(drive clipboard)"
cleared_from=$(date +%s)
wait_until $((cleared_from + 63))
check "our copy cleared" "(empty)" "$(drive clipboard)"
check "countdown ended" "Schowek wyczyszczony." "$(drive text $message)"
# A countdown still running when the window closes: the end does not wait out its minute, and
# closing has taken our copy off the clipboard.
drive key $list $vk_end click $copy >/dev/null
check "vault copy before the end" "Tajne-1!" "$(drive clipboard)"
check "the program ends during a countdown" "ended" "$(drive closeexit 30000)"
check "closing cleared our copy" "(empty)" "$(on_desktop clipboard)"
finish
