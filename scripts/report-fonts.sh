#!/usr/bin/env bash
# Lays out stand-ins for the three Windows fonts of the PDF reports in a folder: Debian's DejaVu
# Sans, DejaVu Sans Bold and DejaVu Sans Mono (fonts-dejavu-core) under the names segoeui.ttf,
# segoeuib.ttf and consola.ttf. Real reports use the Windows fonts; the Wine prefix of the tests
# gets these copies in C:\windows\Fonts, which a Windows machine fills with the real ones.
# Usage: report-fonts.sh FOLDER
set -euo pipefail
folder=$1
dejavu=/usr/share/fonts/truetype/dejavu
mkdir -p "$folder"
cp "$dejavu/DejaVuSans.ttf" "$folder/segoeui.ttf"
cp "$dejavu/DejaVuSans-Bold.ttf" "$folder/segoeuib.ttf"
cp "$dejavu/DejaVuSansMono.ttf" "$folder/consola.ttf"
