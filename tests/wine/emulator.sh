#!/bin/sh
# Runs a Windows test program under Wine: CTest's emulator for the cross
# build. The suite's harness (scripts/test.sh) sets WINEPREFIX to a fresh
# prefix and keeps one Wine server up for the whole run.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
: "${WINEDEBUG:=-all}"
export WINEDLLOVERRIDES WINEDEBUG
exec wine "$@"
