#!/usr/bin/env bash
# The user's identity in kovra.exe under Wine and Xvfb, driven through the controls a person
# uses: "Moja tożsamość" creates an identity protected by a password (a short password is
# refused first), saves its public key, and changes its password (a wrong current password is
# refused with the form's message); the advanced options then add two recipients' public keys
# made by kovra-cli and sign with the identity, and kovra-cli opens the archive with each
# recipient's identity and names the signer.
# Screenshots of the identity screen's two forms go to ARTIFACTS: light, dark and contrast at
# 100 % and 150 % text.
# Usage: identity_test.sh KOVRA_EXE DRIVER_EXE CLI_EXE ARTIFACTS   (WINEPREFIX set by kovra_with_wine)
set -euo pipefail
if [ -z "${KOVRA_IN_XVFB:-}" ]; then
  KOVRA_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$@"
fi
kovra=$1 driver=$2 cli=$3 artifacts=$4
# Controls by their names in gui/base/control_ids.hpp (the driver takes names or numbers) and menu commands.
identity_menu=cmd.identity description=identity.current export_key=identity.export_public_key heading=identity.form_heading name=identity.name password=identity.password repeat=identity.repeat
action=identity.create message=identity.message close=identity.close change_form=identity.change current=identity.current_password pack_title=pack.files_title pack_password=pack.password
password_switch=pack.password_on output=pack.output_path pack_button=pack.start change_options=pack.change_options advanced_back=advanced.back result_title=result.heading
done=result.done add_recipients=advanced.add_recipient clear_recipients=advanced.remove_recipients summary=advanced.recipients sign=advanced.sign sign_password=advanced.identity_password
pack_message=pack.status open_menu=cmd.open_archive prompt_password=prompt.password prompt_open=prompt.open prompt_factor=prompt.key_file
prompt_factor_label=prompt.key_file_path contents_name=contents.archive_name generate=identity.generate generator_label=generator.length_label generator_draw=generator.generate generator_use=generator.use
wine=/usr/lib/wine/wine64
desktop=kovra-identity-test
source "$(dirname "$0")/driven_lib.sh"
work=$(mktemp -d)
trap 'stop_kovra; rm -rf "$work"; leave_prefix' EXIT
# The folder to pack has Polish letters in its name, handed to the program by the driver.
mkdir -p "$artifacts" "$work/zdjęcia" "$work/klucze"
printf 'protokół oględzin\n' >"$work/zdjęcia/protokol.txt"
head -c 100000 /dev/urandom >"$work/zdjęcia/zdjecie.bin"

# The name and the passwords hold Polish letters: the driver types them as the keyboard does.
first='Pierwsze-Hasło-Łucji-2026' second='Drugie-Hasło-Łucji-źdźbło' recipients_pass='Haslo-Odbiorcow-2026'
export KOVRA_RECIPIENTS_PW=$recipients_pass
# Two recipients with their own identities, their public keys exported by kovra-cli.
for person in Bogdan Celina; do
  "$wine" "$cli" identity new "$(win "$work/klucze/$person.kvid")" --name "$person" \
    --password-env KOVRA_RECIPIENTS_PW >"$work/cli.txt" 2>&1 </dev/null ||
    { echo "kovra-cli identity new failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
  "$wine" "$cli" identity export "$(win "$work/klucze/$person.kvid")" -o "$(win "$work/klucze/$person.kvpub")" \
    >"$work/cli.txt" 2>&1 </dev/null ||
    { echo "kovra-cli identity export failed: $(tr -d '\r' <"$work/cli.txt")"; exit 1; }
done

# A message box of the identity task once its Argon2id work is done.
task_box() { on_desktop wait KovraMainWindow 30000 dialog; }

# ---- Creating an identity ----
start_kovra
drive command $identity_menu >/dev/null
check "screen title" "Moja tożsamość – Kovra" "$(drive title)"
check "no identity yet" "Nie wybrano tożsamości. Utwórz nową poniżej albo wskaż istniejący plik .kvid." \
  "$(drive text $description)"
check "export needs an identity" "0" "$(drive enabled $export_key)"
shoot_all identity-create 17
drive type $name "Łucja Żółć" type $password "krotkie" type $repeat "krotkie" click $action >/dev/null
check "short password" "Hasło tożsamości musi mieć co najmniej 12 znaków." "$(drive text $message)"
# "Generuj hasło…" opens the generator in its phrase mode; "Użyj tego hasła" comes back here.
drive click $generate >/dev/null
check "generator in phrase mode" "Generator haseł – Kovra|Długość frazy" "$(drive title text $generator_label | joined)"
check "back from the generator" "Moja tożsamość – Kovra" "$(drive click $generator_draw click $generator_use title)"
drive settext $password "" settext $repeat "" type $password "$first" type $repeat "$first" >/dev/null
drive clickpost $action pickfile "$(win "$work/anna.kvid")" >/dev/null
created=$(task_box)
matches "created message" "^Utworzono tożsamość Łucja Żółć\." "$created"
[ -f "$work/anna.kvid" ] || fail "no identity file written"
matches "description" "^Nazwa: Łucja Żółć" "$(drive text $description)"
check "export enabled" "1" "$(drive enabled $export_key)"

fingerprint=$("$wine" "$cli" identity show "$(win "$work/anna.kvid")" 2>&1 </dev/null | tr -d '\r' |
  sed -n 's/^Odcisk: //p')
matches "fingerprint in the message" "Odcisk: $fingerprint" "$created"

# ---- Changing its password: a wrong current one first ----
drive click $change_form >/dev/null
check "change heading" "Zmiana hasła i ochrony" "$(drive text $heading)"
shoot_all identity-change 17
drive type $current "Złe-Hasło-Łucji-2026" type $password "$second" type $repeat "$second" click $action >/dev/null
check "wrong current password" "Nieprawidłowe obecne hasło tożsamości." \
  "$(drive waittext $message 'Niepraw' 60000)"
# Escape leaves the change form, its password fields emptied, for the screen it was opened from.
check "Escape goes back" "Kovra" "$(drive keyboard escape sleep 1000 title)"
check "create form after Escape" "Nowa tożsamość" "$(drive command $identity_menu text $heading)"
check "password emptied by Escape" "" "$(drive text $password)"
check "current password emptied by Escape" "" "$(drive click $change_form text $current)"
drive type $current "$first" type $password "$second" type $repeat "$second" >/dev/null
drive clickpost $action >/dev/null
check "changed message" "Zapisano nowe hasło i ochronę tożsamości Łucja Żółć." "$(task_box)"
check "back to the create form" "Nowa tożsamość" "$(drive text $heading)"
drive click $close >/dev/null

# ---- A pack for two recipients, signed with the identity ----
stop_kovra
start_kovra 1 "$(win "$work/zdjęcia")"
drive waittext $pack_title 'Pakowanie: 1' 30000 >/dev/null
shows $pack_password && drive click $password_switch >/dev/null
drive click $change_options >/dev/null
for person in Bogdan Celina; do
  drive clickpost $add_recipients pickfile "$(win "$work/klucze/$person.kvpub")" sleep 500 >/dev/null
done
# The same key again is one recipient.
drive clickpost $add_recipients pickfile "$(win "$work/klucze/Bogdan.kvpub")" sleep 500 >/dev/null
matches "two recipients" "^Tylko dla: Bogdan \([0-9a-f ]+\), Celina \([0-9a-f ]+\)\. Hasło nie jest używane\.$" \
  "$(drive text $summary)"
check "clear enabled" "1" "$(drive enabled $clear_recipients)"
drive click $sign >/dev/null
matches "signer in the summary" "  Podpis: Łucja Żółć\.$" "$(drive text $summary)"
layout_sound "advanced options with recipients and signature" 5
import -window root "$artifacts/advanced-recipients.png"
# Without the identity password the pack stops and says so.
drive click $advanced_back settext $output "$(win "$work/dla-odbiorcow.kvip")" click $pack_button >/dev/null
check "identity password missing" "Wpisz hasło tożsamości, aby podpisać archiwum (Opcje zaawansowane)." \
  "$(drive text $pack_message)"
drive click $change_options type $sign_password "$second" click $advanced_back click $pack_button >/dev/null
check "packed" "Archiwum zapisane" "$(drive waittext $result_title 'Archiwum' 120000)"
drive click $done >/dev/null
for person in Bogdan Celina; do
  if "$wine" "$cli" verify --identity "$(win "$work/klucze/$person.kvid")" --password-env KOVRA_RECIPIENTS_PW \
    "$(win "$work/dla-odbiorcow.kvip")" >"$work/verify.txt" 2>&1 </dev/null; then
    matches "$person: signer" "Podpis nadawcy poprawny: Łucja Żółć \($fingerprint\)" "$(tr -d '\r' <"$work/verify.txt")"
  else
    fail "$person cannot open the archive: $(tr -d '\r' <"$work/verify.txt")"
  fi
done
# Nobody else can: a password does not open it.
if KOVRA_PW=$second "$wine" "$cli" verify --password-env KOVRA_PW "$(win "$work/dla-odbiorcow.kvip")" \
  >/dev/null 2>&1 </dev/null; then
  fail "the archive for recipients opened with a password"
fi
# The recipients and the signature served that one pack.
check "recipients forgotten" "Brak - archiwum chroni hasło z sekcji „Ochrona”." "$(drive text $summary)"

# ---- A recipient opens it in the window: the prompt offers the own identity, another is chosen ----
drive post $open_menu pickfile "$(win "$work/dla-odbiorcow.kvip")" >/dev/null
check "identity button" "Plik tożsamości…" "$(drive waittext $prompt_factor 'Plik' 30000)"
check "own identity offered" "$(win "$work/anna.kvid")" "$(drive text $prompt_factor_label)"
drive clickpost $prompt_factor pickfile "$(win "$work/klucze/Celina.kvid")" sleep 500 >/dev/null
check "identity chosen" "$(win "$work/klucze/Celina.kvid")" "$(drive text $prompt_factor_label)"
drive type $prompt_password "$recipients_pass" click $prompt_open >/dev/null
check "opened by Celina" "dla-odbiorcow.kvip" "$(drive waittext $contents_name 'dla' 60000)"

# ---- Its public key, saved from the identity screen (Explorer then shows the file) ----
drive command $identity_menu clickpost $export_key pickfile "$(win "$work/anna.kvpub")" sleep 1000 >/dev/null
"$wine" "$cli" identity show "$(win "$work/anna.kvpub")" >"$work/show.txt" 2>&1 </dev/null || true
check "public key" "Nazwa: Łucja Żółć|Odcisk: $fingerprint" "$(tr -d '\r' <"$work/show.txt" | joined)"

finish
