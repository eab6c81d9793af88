#!/usr/bin/env bash
# Runs a Windows program of the cross-build under Wine: CMake's cross-compiling emulator, so
# ctest and the build run the .exe files through it.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
#
# A private prefix (${SAVERLOOM_WINEPREFIX:-~/.cache/saverloom-wine}) is made on first use with
# wineboot: no crash dialog, the X11 driver's windows unmanaged, Liberation Sans standing in
# for Arial. Without DISPLAY one Xvfb is started for the prefix and kept for later runs.
set -euo pipefail

export WINEPREFIX=${SAVERLOOM_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/saverloom-wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [[ -z ${DISPLAY:-} ]]; then
  # One virtual display per prefix, found again through its lock file.
  display_file=$WINEPREFIX.display
  display=$(cat "$display_file" 2>/dev/null || true)
  if [[ -z $display ]] || ! xdpyinfo -display "$display" >/dev/null 2>&1; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.display.lock"
    flock 9
    display=$(cat "$display_file" 2>/dev/null || true)
    if [[ -z $display ]] || ! xdpyinfo -display "$display" >/dev/null 2>&1; then
      for n in $(seq 90 140); do
        [[ -e /tmp/.X$n-lock ]] && continue
        setsid Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 </dev/null 9>&- &
        for _ in $(seq 50); do
          xdpyinfo -display ":$n" >/dev/null 2>&1 && break
          sleep 0.1
        done
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then
          display=":$n"
          echo "$display" >"$display_file"
          break
        fi
      done
    fi
    exec 9>&-
  fi
  [[ -n $display ]] || { echo "wine-run: no Xvfb display could be started" >&2; exit 1; }
  export DISPLAY=$display
fi

if [[ ! -f $WINEPREFIX/.saverloom-ready ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 8>"$WINEPREFIX.lock"
  flock 8
  if [[ ! -f $WINEPREFIX/.saverloom-ready ]]; then
    wineboot --init >/dev/null 2>&1 8>&-
    wineserver -w
    reg=$(mktemp --suffix=.reg)
    cat >"$reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="Y"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Arial"="Liberation Sans"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
EOF
    wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1 8>&-
    wineserver -w
    rm -f "$reg"
    # The Liberation faces in the fonts folder, where the saver looks for faces by name.
    fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp /usr/share/fonts/truetype/liberation/Liberation*.ttf "$fonts/" 2>/dev/null || true
    touch "$WINEPREFIX/.saverloom-ready"
  fi
  exec 8>&-
fi

exec wine "$@"
