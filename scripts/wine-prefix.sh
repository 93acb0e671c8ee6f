#!/usr/bin/env bash
# Creates the Wine prefix the Windows tests run in: Windows 10, no crash debugger (a crashing
# test must fail, not hang on a dialog or exit 0), real fonts for window captions, and the
# stand-ins of the PDF reports' fonts in C:\windows\Fonts (laid again on an existing prefix).
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
if [ -f "$prefix/.kovra-ready" ]; then
  "$(dirname "$0")/report-fonts.sh" "$prefix/drive_c/windows/Fonts"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
"$wine" wineboot --init >/dev/null 2>&1
"$wine" winecfg -v win10 >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\DllOverrides' /v winedbg.exe /d "" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0 /f >/dev/null 2>&1
for face in "MS UI Gothic" "SimSun" "PMingLiU" "Gulim"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
"$(dirname "$0")/report-fonts.sh" "$prefix/drive_c/windows/Fonts"
/usr/lib/wine/wineserver -w
touch "$prefix/.kovra-ready"
