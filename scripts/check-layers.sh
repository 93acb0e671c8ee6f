#!/usr/bin/env bash
# Fails when an include points up a layer: a core folder may include only its own and lower
# folders, and no core file may include the programs (cli/, sfx/, gui/). The order is the one
# core/CMakeLists.txt builds the layer libraries in. The window's folders are layers of their
# own above core, in the order of gui_layers below: the vocabulary every other folder shares,
# the drawing helpers, the flows the screens share, the screens (a folder each for a flow's
# screens: their layouts and pure decisions), the shell that runs the window, and on top each
# screen folder's Windows half (its *_windows files), which the shell reaches only through the
# flows they register.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

layers=$(sed -n 's/^set(KOVRA_CORE_LAYERS \(.*\))$/\1/p' core/CMakeLists.txt)
[ -n "$layers" ] || { echo "check-layers: no layer list in core/CMakeLists.txt" >&2; exit 2; }
declare -A rank
i=0
for layer in $layers; do rank[$layer]=$i; i=$((i + 1)); done
gui_layers="base widgets flows screens shell screen_windows"
for layer in $gui_layers; do rank[gui/$layer]=$i; i=$((i + 1)); done
for program in cli sfx; do rank[$program]=$i; done

# A gui file's layer: its folder under gui/, screen_windows for a screen folder's Windows half,
# and base for a screen folder's control names and rows (*_controls), which the vocabulary joins.
gui_layer() {
  case $1 in
    gui/screens/*/*_windows.*) echo gui/screen_windows ;;
    gui/screens/*/*_controls.*) echo gui/base ;;
    *) local rest=${1#gui/}; echo "gui/${rest%%/*}" ;;
  esac
}

bad=0
while IFS= read -r file; do
  own=${file%%/*}
  [ "$own" = core ] && { own=${file#core/}; own=${own%%/*}; }
  [ "$own" = gui ] && own=$(gui_layer "$file")
  [ -n "${rank[$own]:-}" ] || { echo "$file: not in a layer folder"; bad=1; continue; }
  while IFS=: read -r line target; do
    case $target in
      core/*/*) to=${target#core/}; to=${to%%/*} ;;
      gui/*/*) to=$(gui_layer "$target")
               case $own in gui/*) ;; *) to=top ;; esac ;;
      cli/* | sfx/*) to=${target%%/*}; [ "$to" = "$own" ] && continue; to=top ;;
      *) continue ;;
    esac
    if [ "$to" = top ] || [ -z "${rank[$to]:-}" ] || [ "${rank[$to]}" -gt "${rank[$own]}" ]; then
      echo "$file:$line: includes $target, which is above its layer ($own)"
      bad=1
    fi
  done < <(grep -no '^#include "[^"]*"' "$file" | sed 's/#include "\(.*\)"/\1/')
done < <(git ls-files -co --exclude-standard -- 'core/*.cpp' 'core/*.hpp' 'cli/*.cpp' 'cli/*.hpp' \
           'sfx/*.cpp' 'sfx/*.hpp' 'gui/*.cpp' 'gui/*.hpp')
[ "$bad" = 0 ] && echo "check-layers: every include points down"
exit "$bad"
