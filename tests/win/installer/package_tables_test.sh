#!/usr/bin/env bash
# The package's tables, for what the end-to-end cases cannot show under
# Wine: how the service is registered (start type, account, error
# control), when it is controlled, the REG_EXPAND_SZ marking, 64-bit
# placement, and where the actions sit in the sequence. Then the zip made
# beside it.
#
#   package_tables_test.sh PACKAGE.msi PACKAGE.zip
set -uo pipefail
msi="$1"
zip="$2"
status=0

# Rows of TABLE as tab-separated lines, without msiinfo's three header lines.
rows() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }

# expect TABLE ROW: ROW (fields joined by tabs) is one of TABLE's rows.
# The rows are read whole first: grep -q ending early would fail the
# pipeline under pipefail.
expect() {
  local all
  all="$(rows "$1")"
  if ! grep -q -x -F -- "$2" <<<"$all"; then
    echo "FAIL: no row in $1: $(printf '%s' "$2" | tr '\t' '|')"
    echo "  rows: $(rows "$1" | tr '\t' '|' | tr '\n' ' ')"
    status=1
  fi
}

tab=$'\t'
# ServiceInstall: own process (16), automatic start (2), normal error
# control (1), LocalSystem with no password, no arguments.
expect ServiceInstall "GatewayService${tab}quarvel-gateway${tab}Quarvel Gateway${tab}16${tab}2${tab}1${tab}${tab}${tab}LocalSystem${tab}${tab}${tab}Host${tab}Runs the Quarvel gateway daemon and relays its output to the Application event log."
# ServiceControl: start on install (1), stop on install (2) and uninstall
# (32), delete on uninstall (128), waiting for each.
expect ServiceControl "GatewayServiceControl${tab}quarvel-gateway${tab}163${tab}${tab}1${tab}Host"
# "#%" makes EventMessageFile REG_EXPAND_SZ on every Windows Installer.
expect Registry "$(rows Registry | grep -F "${tab}EventMessageFile${tab}" | cut -f1)${tab}2${tab}SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quarvel\\${tab}EventMessageFile${tab}#%%SystemRoot%\\System32\\EventCreate.exe${tab}EventSource"
# "-" with no value: the key goes on uninstall, whatever it holds then.
expect Registry "EventSourceKey${tab}2${tab}SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quarvel${tab}-${tab}${tab}EventSource"
expect LaunchCondition "NOT WIX_DOWNGRADE_DETECTED${tab}A newer version of Quarvel Gateway is already installed. Uninstall it first to install this older version."
expect Directory "INSTALLFOLDER${tab}ProgramFiles64Folder${tab}Quarvel"
# 256: 64-bit components (registry and files in the 64-bit views).
for component in Host Daemon; do
  [ "$(rows Component | awk -F '\t' -v c="$component" '$1 == c { print $4 }')" = 256 ] ||
    { echo "FAIL: component $component is not 64-bit"; status=1; }
done
[ "$(rows Component | awk -F '\t' '$1 == "EventSource" { print $4 }')" = 260 ] ||
  { echo "FAIL: component EventSource is not a 64-bit registry key path"; status=1; }
grep -q -x -F 'Template: x64;1033' <<<"$(msiinfo suminfo "$msi")" || { echo "FAIL: package platform is not x64"; status=1; }

# The order that matters: the old version removed whole before anything is
# installed; the service path quoted after InstallServices and before
# StartServices; a deferred DLL action (1) without impersonation (1024 +
# 2048).
sequence_of() { rows InstallExecuteSequence | awk -F '\t' -v a="$1" '$1 == a { print $3 }'; }
expect CustomAction "QuoteServiceImagePath${tab}3073${tab}ServicePathAction${tab}QuoteServiceImagePath${tab}"
expect CustomAction "SetQuoteServiceImagePath${tab}$(rows CustomAction | awk -F '\t' '$1 == "SetQuoteServiceImagePath" { print $2 }')${tab}QuoteServiceImagePath${tab}quarvel-gateway|[#HostExe]${tab}"
order=(InstallValidate RemoveExistingProducts InstallInitialize InstallFiles InstallServices SetQuoteServiceImagePath
       QuoteServiceImagePath StartServices InstallFinalize)
previous=0
for action in "${order[@]}"; do
  n="$(sequence_of "$action")"
  if [ -z "$n" ] || [ "$n" -le "$previous" ]; then
    echo "FAIL: $action (${n:-missing}) is not after the actions before it: ${order[*]}"
    status=1
  fi
  previous="${n:-$previous}"
done
[ "$(sequence_of RemoveExistingProducts)" -lt "$(sequence_of InstallInitialize)" ] ||
  { echo "FAIL: RemoveExistingProducts is not before InstallInitialize"; status=1; }

# The zip: one folder with the two executables and the readme, which says
# the daemon is the example one.
folder="$(basename "$zip" .zip)"
listing="$(unzip -Z1 "$zip" | sort | tr '\n' ' ')"
[ "$listing" = "$folder/ $folder/README.txt $folder/qvl-gatewayd-service.exe $folder/qvl-gatewayd.exe " ] ||
  { echo "FAIL: the zip holds: $listing"; status=1; }
grep -q -F 'EXAMPLE daemon' <<<"$(unzip -p "$zip" "$folder/README.txt")" ||
  { echo "FAIL: the zip's readme does not say its daemon is the example one"; status=1; }

[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
