#!/usr/bin/env bash
# Fails when an include points up a layer: a core folder may include only its own and lower
# folders, and no core file may include the programs (cli/, sfx/, gui/). The order is the one
# core/CMakeLists.txt builds the layer libraries in. The window's folders are layers of their
# own above core, in the order of gui_layers below: the vocabulary every other folder shares,
# the drawing helpers, the flows the screens share, the screens (a folder each for a flow's
# screens: their layouts and pure decisions), the shell that runs the window, and on top each
# screen folder's Windows half (its *_windows files), which the shell reaches only through the
# flows they register. One grep reads every include and one awk program judges them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

layers=$(sed -n 's/^set(KOVRA_CORE_LAYERS \(.*\))$/\1/p' core/CMakeLists.txt)
[ -n "$layers" ] || { echo "check-layers: no layer list in core/CMakeLists.txt" >&2; exit 2; }
gui_layers="base widgets flows screens shell screen_windows"

files=$(git ls-files -co --exclude-standard -- 'core/*.cpp' 'core/*.hpp' 'cli/*.cpp' 'cli/*.hpp' \
          'sfx/*.cpp' 'sfx/*.hpp' 'gui/*.cpp' 'gui/*.hpp')
# Every file once (a file without includes still has to lie in a layer folder), then its includes.
{ printf '%s\n' "$files"; printf '%s\n' "$files" | xargs -d '\n' grep -Hno '^#include "[^"]*"' || true; } |
awk -v layers="$layers" -v gui_layers="$gui_layers" '
  BEGIN {
    n = split(layers, core, " ")
    for (i = 1; i <= n; i++) rank[core[i]] = i - 1
    m = split(gui_layers, gui, " ")
    for (j = 1; j <= m; j++) rank["gui/" gui[j]] = n + j - 1
    rank["cli"] = n + m; rank["sfx"] = n + m
    bad = 0
  }
  # A gui file'"'"'s layer: its folder under gui/, screen_windows for a screen folder'"'"'s Windows
  # half, and base for a screen folder'"'"'s control names and rows (*_controls), which the
  # vocabulary joins.
  function gui_layer(path,   rest) {
    if (path ~ /^gui\/screens\/[^\/]+\/[^\/]*_windows\./) return "gui/screen_windows"
    if (path ~ /^gui\/screens\/[^\/]+\/[^\/]*_controls\./) return "gui/base"
    rest = substr(path, 5)
    sub(/\/.*/, "", rest)
    return "gui/" rest
  }
  function layer_of(path,   own) {
    own = path; sub(/\/.*/, "", own)
    if (own == "core") { own = substr(path, 6); sub(/\/.*/, "", own) }
    else if (own == "gui") own = gui_layer(path)
    return own
  }
  # A bare path: the file itself, checked for its folder.
  !/:[0-9]+:#include/ {
    if (!(layer_of($0) in rank)) { print $0 ": not in a layer folder"; bad = 1 }
    next
  }
  {
    split($0, part, ":")
    file = part[1]; line = part[2]
    target = $0; sub(/^[^:]*:[0-9]+:#include "/, "", target); sub(/"$/, "", target)
    own = layer_of(file)
    if (!(own in rank)) next
    if (target ~ /^core\/[^\/]+\//) { to = substr(target, 6); sub(/\/.*/, "", to) }
    else if (target ~ /^gui\/[^\/]+\//) { to = gui_layer(target); if (own !~ /^gui\//) to = "top" }
    else if (target ~ /^(cli|sfx)\//) { to = target; sub(/\/.*/, "", to); if (to == own) next; to = "top" }
    else next
    if (to == "top" || !(to in rank) || rank[to] > rank[own]) {
      print file ":" line ": includes " target ", which is above its layer (" own ")"
      bad = 1
    }
  }
  END { if (bad == 0) print "check-layers: every include points down"; exit bad }
'
