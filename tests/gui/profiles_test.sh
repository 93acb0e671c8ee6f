#!/usr/bin/env bash
# Packing profiles in kovra.exe under Wine and Xvfb, driven through the controls a person uses
# (tests/tools/window_driver.cpp): the profile chooser of the pack screen applies a built-in
# profile and remembers it in the settings file, the built-ins are translated, the save row
# keeps the choices as a profile, the five-step wizard saves a profile and once is cancelled
# back to the choices it began with, and the profile manager edits, deletes and uses profiles.
# Screenshots of the wizard's five steps and the manager go to ARTIFACTS: light, dark and
# contrast at 100 % and 150 % text.
# Usage: profiles_test.sh KOVRA_EXE DRIVER_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 artifacts=$3
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
pack_title=pack.files_title output=pack.output_path password=pack.password aes=pack.cipher_aes back=pack.back pack_button=pack.start
message_line=pack.status chooser=pack.profile save_as_profile=pack.open_save_row seven_z=pack.format_7z zip=pack.format_zip tar=pack.format_tar level_max=pack.level_maximum
part_700mb=advanced.parts_700_mb delete_sources=advanced.delete_sources wipe_sources=266 name_caption=pack.save_row_label profile_name=pack.profile_name save_profile=274
wizard_title=new_profile.heading step_line=new_profile.step wizard_message=new_profile.description wizard_summary=new_profile.summary wizard_back=new_profile.back wizard_next=new_profile.next
wizard_cancel=new_profile.cancel manager_note=profiles.note manager_list=profiles.list manager_new=profiles.add manager_edit=profiles.edit manager_delete=profiles.remove
manager_use=profiles.use manager_close=profiles.close new_profile_menu=cmd.new_profile manager_menu=cmd.profile_manager polish=cmd.polish english=cmd.english
vk_end=35 vk_home=36 vk_down=40
wine=/usr/lib/wine/wine64
desktop=kovra-profiles-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
mkdir -p "$artifacts" "$work/dane"
printf 'protokół oględzin\n' >"$work/dane/protokol.txt"

# The settings file the program writes in the prefix's application data.
settings_file() { find "$WINEPREFIX/drive_c/users" -path '*/Kovra/.config' -print -quit 2>/dev/null; }
last_profile() { sed -n 's/^  "last_profile": "\(.*\)",$/\1/p' "$(settings_file)"; }
stored_profiles() { sed -n 's/^      "name": "\(.*\)",$/\1/p' "$(settings_file)" | joined; }
shown() { shows "$1" && echo yes || echo no; }
# shots NAME SCREEN: light, dark and high contrast at 100 % and 150 % text, the layout sound in each
# size.
shots() {
  local size palette
  for size in 100 150; do
    [ "$size" = 150 ] && drive command top_bar.text_larger command top_bar.text_larger command top_bar.text_larger >/dev/null
    for palette in light dark contrast; do
      set_palette "$palette"
      drive sleep 200 >/dev/null
      import -window root "$artifacts/$1-$palette-text$size.png" || true
      [ "$palette" = contrast ] && drive command cmd.contrast >/dev/null
    done
    layout_sound "$1 at $size %" "$2"
    [ "$size" = 150 ] && drive command top_bar.text_smaller command top_bar.text_smaller command top_bar.text_smaller >/dev/null
  done
  drive command cmd.theme_light >/dev/null
}
rows() { drive rows $manager_list; }
select_row() {  # select_row N: the manager's row N (0 first) by the keyboard
  local steps=() i
  for ((i = 0; i < $1; i++)); do steps+=(key $manager_list $vk_down); done
  drive key $manager_list $vk_home "${steps[@]}" >/dev/null
}

# The folder handed over at start shows the pack screen with the profile in use, "Normalne",
# which start-up wrote into the settings.
start_kovra 1 "$(win "$work/dane")"
check "pack screen" "Pakowanie: 1 element|Pakowanie – Kovra" "$(drive waittext $pack_title 'Pakowanie: 1' 30000 title | joined)"
check "profile at start" "Normalne" "$(drive text $chooser)"
check "written at start" "Normalne" "$(last_profile)"
shots pack-normal 4

# The dropped-down list of the chooser is framed in each palette's outline, not the system's black.
list_frame() {  # list_frame PALETTE: the colour of the list's left edge, half way down its first row
  local rect origin x y
  set_palette "$1"
  rect=($(drive mouseclick $chooser sleep 300 rect $chooser))
  origin=($(drive origin))
  x=$((origin[0] + rect[0])) y=$((origin[1] + rect[3] + 8))
  import -window root "$artifacts/chooser-list-$1.png" || true
  drive key $chooser 0x1B >/dev/null
  convert "$artifacts/chooser-list-$1.png" -format "%[pixel:p{$x,$y}]" info:
}
for palette in light dark; do
  frame=$(list_frame $palette)
  [ "$frame" != black ] && [ "$frame" != "srgb(0,0,0)" ] || fail "the chooser's list is framed black in $palette"
done
set_palette light

# Choosing "Zgodny ZIP (AES-256)" (five rows down) packs to ZIP with the password on.
drive key $chooser $vk_down key $chooser $vk_down key $chooser $vk_down key $chooser $vk_down \
  key $chooser $vk_down >/dev/null
check "zip chosen" "Zgodny ZIP (AES-256)" "$(drive text $chooser)"
check "zip button" "Spakuj do .zip" "$(drive text $pack_button)"
check "zip output" "$(win "$work/dane.zip")" "$(drive text $output)"
check "zip password shown" "yes" "$(shown $password)"
check "zip remembered" "Zgodny ZIP (AES-256)" "$(last_profile)"
# A profile without a password keeps the password that is on.
drive key $chooser $vk_home >/dev/null
check "normal again" "Spakuj do .kvip|yes" "$(drive text $pack_button | joined)|$(shown $password)"
drive key $chooser $vk_down key $chooser $vk_down key $chooser $vk_down key $chooser $vk_down \
  key $chooser $vk_down >/dev/null

# The built-in profiles in English, then back in Polish.
drive click $back command $english >/dev/null
check "english chooser" "Compatible ZIP (AES-256)" "$(drive text $chooser)"
drive command $polish >/dev/null
check "polish chooser" "Zgodny ZIP (AES-256)" "$(drive text $chooser)"
drive click home.pack_tile >/dev/null

# The save row keeps the choices as an own profile and makes it the one in use.
check "save row" "Nazwa|Zapisz profil" "$(drive click $save_as_profile text $name_caption text $save_profile | joined)"
check "blank name" "Wpisz nazwę profilu." "$(drive click $save_profile text $message_line)"
drive type $profile_name "Moj ZIP" click $save_profile >/dev/null
check "quick save" "Moj ZIP|no" "$(drive text $chooser)|$(shown $save_profile)"
check "quick save stored" "Moj ZIP|Moj ZIP" "$(stored_profiles)|$(last_profile)"

# The wizard from the chooser's "Nowy profil (kreator)…": the box goes back to the profile in
# use, the five steps, the profile saved and in use.
drive key $chooser $vk_down >/dev/null
check "wizard opened" "Nowy profil – Kovra|Moj ZIP|Format archiwum|Krok 1 z 5|no" \
  "$(drive title text $chooser text $wizard_title text $step_line | joined)|$(shown $wizard_back)"
shots wizard-step1 6
drive click $seven_z click $wizard_next >/dev/null
check "step 2" "Stopień kompresji|Krok 2 z 5" "$(drive text $wizard_title text $step_line | joined)"
drive click $level_max >/dev/null
shots wizard-step2 6
drive click $wizard_next >/dev/null
check "step 3" "Hasło i szyfrowanie|yes" "$(drive text $wizard_title)|$(shown $aes)"
shots wizard-step3 6
drive click $wizard_next click $part_700mb click $delete_sources >/dev/null
check "step 4" "Części i dodatki|yes" "$(drive text $wizard_title)|$(shown $wipe_sources)"
shots wizard-step4 6
drive click $wizard_next >/dev/null
check "step 5" "Nazwa profilu|Krok 5 z 5|Zapisz profil" \
  "$(drive text $wizard_title text $step_line text $wizard_next | joined)"
check "summary" "Format: 7z|Kompresja: Maksymalna|Hasło: wymagane, szyfrowanie AES-256|Nazwy plików: ukryte|Części: 667,6 MB|Dodatki: ukryte nazwy, usunięcie źródeł" \
  "$(drive text $wizard_summary | tr -d '\r' | joined)"
drive type $profile_name "Moj ZIP" >/dev/null
shots wizard-step5 6
check "taken name" "Profil o tej nazwie już istnieje. Wybierz inną nazwę." \
  "$(drive click $wizard_next text $wizard_message)"
drive settext $profile_name "Archiwum 7z" click $wizard_next >/dev/null
check "wizard saved" "Pakowanie – Kovra|Archiwum 7z|Spakuj do .7z" "$(drive title text $chooser text $pack_button | joined)"
check "wizard stored" "Moj ZIP|Archiwum 7z|Archiwum 7z" "$(stored_profiles)|$(last_profile)"

# Cancelled from the menu: TAR without the password, then "Anuluj" puts the 7z choices back.
drive command $new_profile_menu click $tar click $wizard_next >/dev/null
check "tar in the wizard" "Spakuj do .tar" "$(drive text $pack_button)"
drive click $wizard_cancel >/dev/null
check "cancelled" "Pakowanie – Kovra|Spakuj do .7z|$(win "$work/dane.7z")|yes" \
  "$(drive title text $pack_button text $output | joined)|$(shown $password)"
check "nothing stored" "Moj ZIP|Archiwum 7z" "$(stored_profiles)"

# The manager: no row chosen, an edit of an own and of a built-in profile, deleting both, use.
drive command $manager_menu >/dev/null
check "manager" "Menedżer profili – Kovra" "$(drive title)"
matches "manager rows" "Moj ZIP \| ZIP \| Normalna  ·  AES-256  ·  hasło  ·  ukryte nazwy \| własny" "$(rows)"
matches "manager note" "^Profilów: 9\. " "$(drive text $manager_note)"
check "no row" "Zaznacz profil na liście." "$(drive click $manager_delete text $manager_note)"
shots manager 7
# A double click on a row edits that profile, as "Edytuj" does.
check "double click edits" "Archiwum 7z" "$(drive doubleclick $manager_list 8 text $profile_name)"
check "cancel goes back" "Menedżer profili – Kovra" "$(drive click $wizard_cancel title)"
select_row 8
check "edit own" "Archiwum 7z" "$(drive click $manager_edit text $profile_name)"
drive click $zip click $wizard_next click $wizard_next click $wizard_next click $wizard_next >/dev/null
check "edit saved" "Zapisano profil „Archiwum 7z”." "$(drive clickpost $wizard_next dialog)"
matches "edited row" "Archiwum 7z \| ZIP \| " "$(rows)"
select_row 1
drive click $manager_edit click $wizard_next click $level_max click $wizard_next click $wizard_next \
  click $wizard_next >/dev/null
check "builtin edit saved" "Zapisano profil „Szybkie pakowanie”." "$(drive clickpost $wizard_next dialog)"
matches "builtin now own" "Szybkie pakowanie \| Kovra \| Maksymalna \| własny" "$(rows)"
select_row 1
check "delete question" "Usunąć profil „Szybkie pakowanie”?" "$(drive clickpost $manager_delete answer yes)"
check "builtin back" "Profil „Szybkie pakowanie” wrócił do ustawień domyślnych." "$(drive text $manager_note)"
matches "builtin row" "Szybkie pakowanie \| Kovra \| Szybka \| wbudowany" "$(rows)"
select_row 0
check "builtin refused" "Profil wbudowany - można go zmienić, ale nie usunąć." \
  "$(drive click $manager_delete text $manager_note)"
select_row 7
drive clickpost $manager_delete answer yes >/dev/null
check "own deleted" "Usunięto profil „Moj ZIP”." "$(drive text $manager_note)"
check "deleted stored" "Archiwum 7z" "$(stored_profiles)"
select_row 7
check "used" "Pakowanie – Kovra|Archiwum 7z|Spakuj do .zip" \
  "$(drive click $manager_use title text $chooser text $pack_button | joined)"
check "used stored" "Archiwum 7z" "$(last_profile)"
check "manager closes" "Pakowanie – Kovra" "$(drive command $manager_menu click $manager_close title)"
stop_kovra

finish
