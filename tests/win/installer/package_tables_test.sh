#!/usr/bin/env bash
# The package's tables, for what the end-to-end cases cannot show under
# Wine: how the service is registered (start type, account, error
# control), when it is controlled, the REG_EXPAND_SZ marking, 64-bit
# placement, and where the actions sit in the sequence; the install
# folder's permissions, the identity of each flavour, file versions and
# what Programs and Features shows. Then the zip made beside it.
#
#   package_tables_test.sh EXAMPLE.msi EXAMPLE.zip REAL.msi HOST.exe
#
# EXAMPLE bundles the example daemon, REAL another daemon and was built
# with a help link, an about link and a contact; HOST is the host both
# bundle.
set -uo pipefail
msi="$1"
zip="$2"
real_msi="$3"
host_exe="$4"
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
# installed, but inside the install's transaction (after InstallInitialize,
# so that a failure later rolls its removal back: "RemoveExistingProducts
# Action"); the service path quoted after InstallServices and before
# StartServices; a deferred DLL action (1) without impersonation (1024 +
# 2048).
sequence_of() { rows InstallExecuteSequence | awk -F '\t' -v a="$1" '$1 == a { print $3 }'; }
expect CustomAction "QuoteServiceImagePath${tab}3073${tab}ServicePathAction${tab}QuoteServiceImagePath${tab}"
expect CustomAction "SetQuoteServiceImagePath${tab}$(rows CustomAction | awk -F '\t' '$1 == "SetQuoteServiceImagePath" { print $2 }')${tab}QuoteServiceImagePath${tab}quarvel-gateway|[#HostExe]${tab}"
# Each action named is sequenced, after the ones named before it.
expect_in_order() {
  local previous=0 action n
  for action in "$@"; do
    n="$(sequence_of "$action")"
    if [ -z "$n" ] || [ "$n" -le "$previous" ]; then
      echo "FAIL: $action (${n:-missing}) is not after the actions before it: $*"
      status=1
    fi
    previous="${n:-$previous}"
  done
}
expect_in_order InstallValidate InstallInitialize RemoveExistingProducts ProcessComponents StopServices \
                InstallFiles InstallServices SetQuoteServiceImagePath QuoteServiceImagePath StartServices InstallFinalize
# Nothing that changes the machine comes between InstallInitialize and the
# removal but the installed service's stop, after its rollback (which
# starts it again, deferred as the system, its failure ignored: 3393, as
# make-package.sh writes it): immediate (Wine's msiexec removes the old
# version at once, there), then deferred as the system (Windows Installer
# removes it in the script).
[ "$(sequence_of RestartServiceAfterFailedRemoval)" -eq $(( $(sequence_of InstallInitialize) + 1 )) ] &&
  [ "$(sequence_of StopServiceBeforeRemovalNow)" -eq $(( $(sequence_of InstallInitialize) + 2 )) ] &&
  [ "$(sequence_of StopServiceBeforeRemoval)" -eq $(( $(sequence_of InstallInitialize) + 3 )) ] &&
  [ "$(sequence_of RemoveExistingProducts)" -eq $(( $(sequence_of InstallInitialize) + 4 )) ] ||
  { echo "FAIL: RemoveExistingProducts is not right after InstallInitialize and the service's stop"; status=1; }
[ $(( $(rows CustomAction | awk -F '\t' '$1 == "StopServiceBeforeRemovalNow" { print $2 }') & 1024 )) -eq 0 ] ||
  { echo "FAIL: StopServiceBeforeRemovalNow is not immediate"; status=1; }
expect CustomAction "StopServiceBeforeRemoval${tab}3073${tab}ServicePathAction${tab}StopServiceBeforeRemoval${tab}"
expect CustomAction "RestartServiceAfterFailedRemoval${tab}3393${tab}ServicePathAction${tab}RestartServiceAfterFailedRemoval${tab}"
for action in PrepareServiceStop RestartServiceAfterFailedRemoval StopServiceBeforeRemovalNow StopServiceBeforeRemoval; do
  expect InstallExecuteSequence "${action}${tab}(WIX_UPGRADE_DETECTED AND NOT Installed) OR REMOVE ~= \"ALL\"${tab}$(sequence_of "$action")"
done
expect_in_order DecideServiceSettings PrepareServiceStop InstallValidate InstallInitialize

# Every refusal is the check's, before the launch conditions (which stay
# for a user interface) and before anything changes: immediate (no 1024),
# in both sequences, not on an uninstall.
expect CustomAction "CheckInstall${tab}$(rows CustomAction | awk -F '\t' '$1 == "CheckInstall" { print $2 }')${tab}ServicePathAction${tab}CheckInstall${tab}"
[ $(( $(rows CustomAction | awk -F '\t' '$1 == "CheckInstall" { print $2 }') & 1024 )) -eq 0 ] ||
  { echo "FAIL: CheckInstall is not immediate"; status=1; }
expect InstallExecuteSequence "CheckInstall${tab}NOT (REMOVE ~= \"ALL\")${tab}90"
expect InstallUISequence "CheckInstall${tab}NOT (REMOVE ~= \"ALL\")${tab}90"
expect_in_order FindRelatedProducts AppSearch UseRememberedFolder CheckInstall LaunchConditions CostFinalize \
                InstallInitialize
# The folders the first install made, removed on a plain uninstall after
# the install folder, with a rollback that makes them again; neither may
# fail the uninstall (64).
expect CustomAction "RemoveCreatedFolders${tab}3137${tab}ServicePathAction${tab}RemoveCreatedFolders${tab}"
expect CustomAction "RestoreCreatedFolders${tab}3393${tab}ServicePathAction${tab}RestoreCreatedFolders${tab}"
for action in SetRestoreCreatedFolders SetRemoveCreatedFolders RestoreCreatedFolders RemoveCreatedFolders; do
  expect InstallExecuteSequence "${action}${tab}REMOVE ~= \"ALL\" AND NOT UPGRADINGPRODUCTCODE${tab}$(sequence_of "$action")"
done
expect_in_order SetRestoreCreatedFolders SetRemoveCreatedFolders InstallInitialize RemoveFolders RestoreCreatedFolders \
                RemoveCreatedFolders InstallFinalize
# Once made, and before any file is in them, they get the install folder's
# permissions (a deferred action without impersonation whose failure fails
# the install: 3073), on every install or repair.
expect CustomAction "ProtectCreatedFolders${tab}3073${tab}ServicePathAction${tab}ProtectCreatedFolders${tab}"
expect CustomAction "SetProtectCreatedFolders${tab}2099${tab}ProtectCreatedFolders${tab}[QVL_CREATED_FOLDERS]${tab}"
expect InstallExecuteSequence "ProtectCreatedFolders${tab}NOT REMOVE${tab}$(sequence_of ProtectCreatedFolders)"
expect_in_order CheckInstall SetProtectCreatedFolders InstallInitialize CreateFolders ProtectCreatedFolders InstallFiles

# Each flavour is a product line of its own that refuses the other: its
# own upgrade code; a package of the same version replaces it (513:
# migrate features, maximum included); the other's detected only (258:
# detect, minimum included) and refused by a launch condition.
example_code="{7E4A1F6C-2B38-4D95-8C07-5F1A9E3B6D24}" real_code="{0DCB72FE-C650-4FBF-9DFA-45F951F1A0EA}"
expect Property "UpgradeCode${tab}${example_code}"
expect Upgrade "${example_code}${tab}${tab}1.0.0${tab}${tab}513${tab}${tab}WIX_UPGRADE_DETECTED"
expect Upgrade "${example_code}${tab}1.0.0${tab}${tab}${tab}2${tab}${tab}WIX_DOWNGRADE_DETECTED"
expect Upgrade "${real_code}${tab}0.0.0${tab}${tab}${tab}258${tab}${tab}QVL_OTHER_FLAVOUR_FOUND"
expect LaunchCondition "NOT QVL_OTHER_FLAVOUR_FOUND${tab}Quarvel Gateway is installed. Uninstall it first to install Quarvel Gateway (example daemon)."
product_of() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }'; }
[ "$(product_of "$msi")" != "$(product_of "$real_msi")" ] ||
  { echo "FAIL: the example and the real package have one product code"; status=1; }
# The package code follows from the product code: a rebuild of the same
# files is the same package, not another package of an installed product.
package_of() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
[ -n "$(package_of "$msi")" ] && [ "$(package_of "$msi")" != "$(package_of "$real_msi")" ] ||
  { echo "FAIL: the package codes are missing or the same: $(package_of "$msi") $(package_of "$real_msi")"; status=1; }
(
  msi="$real_msi"
  expect Property "UpgradeCode${tab}${real_code}"
  expect Upgrade "${real_code}${tab}${tab}1.0.0${tab}${tab}513${tab}${tab}WIX_UPGRADE_DETECTED"
  expect Upgrade "${example_code}${tab}0.0.0${tab}${tab}${tab}258${tab}${tab}QVL_OTHER_FLAVOUR_FOUND"
  expect LaunchCondition "NOT QVL_OTHER_FLAVOUR_FOUND${tab}Quarvel Gateway (example daemon) is installed. Uninstall it first to install Quarvel Gateway."
  # Programs and Features: no Change button, the links and the contact.
  expect Property "ARPNOMODIFY${tab}1"
  expect Property "ARPHELPLINK${tab}https://support.quarvel.example/gateway"
  expect Property "ARPURLINFOABOUT${tab}https://quarvel.example/"
  expect Property "ARPCONTACT${tab}Quarvel operations"
  exit "$status"
) || status=1
# Without the options the package has no links to show.
grep -q -E '^ARP(HELPLINK|URLINFOABOUT|CONTACT)'$'\t' <<<"$(rows Property)" &&
  { echo "FAIL: links or a contact in a package built without them"; status=1; }

# Every install property reaches the part of the install that runs as the
# system; INSTALLDIR is refused rather than ignored.
secure="$(rows Property | awk -F '\t' '$1 == "SecureCustomProperties" { print $2 }')"
for property in INSTALLFOLDER SERVICE_START SERVICE_ACCOUNT SERVICE_RECOVERY QVL_OTHER_FLAVOUR_FOUND \
                WIX_UPGRADE_DETECTED WIX_DOWNGRADE_DETECTED; do
  [[ ";$secure;" == *";$property;"* ]] || { echo "FAIL: $property is not in SecureCustomProperties: $secure"; status=1; }
done
expect LaunchCondition "NOT INSTALLDIR${tab}This package takes the install folder as INSTALLFOLDER, not INSTALLDIR."

# The install folder is remembered in the 64-bit registry (18: raw value,
# 64-bit view) and taken back only when none is given; Programs and
# Features shows it.
expect RegLocator "RememberedFolder${tab}2${tab}SOFTWARE\\Quarvel\\Gateway${tab}InstallFolder${tab}18"
expect AppSearch "QvlRememberedFolder${tab}RememberedFolder"
expect Registry "$(rows Registry | grep -F "${tab}InstallFolder${tab}" | cut -f1)${tab}2${tab}SOFTWARE\\Quarvel\\Gateway${tab}InstallFolder${tab}[INSTALLFOLDER]${tab}InstallLocation"
expect InstallExecuteSequence "UseRememberedFolder${tab}QvlRememberedFolder AND NOT INSTALLFOLDER${tab}60"
expect InstallUISequence "UseRememberedFolder${tab}QvlRememberedFolder AND NOT INSTALLFOLDER${tab}60"
expect CustomAction "UseRememberedFolder${tab}2099${tab}INSTALLFOLDER${tab}[QvlRememberedFolder]${tab}"
expect CustomAction "SetInstallLocation${tab}2099${tab}ARPINSTALLLOCATION${tab}[INSTALLFOLDER]${tab}"
# The folder's own permissions, as Program Files gives them, not its
# parent's: protected (P), SYSTEM and administrators full control, users
# read and execute, inherited by the files.
# Owned by SYSTEM, and OWNER RIGHTS no more than read and execute.
expect CreateFolder "INSTALLFOLDER${tab}Host"
# The notices beside the executables.
expect Component "Notices${tab}{5A0E8C3D-61F2-4B7A-9E14-C2D8B07F3A95}${tab}INSTALLFOLDER${tab}256${tab}${tab}NoticesTxt"
expect MsiLockPermissionsEx "InstallFolderPermissions${tab}INSTALLFOLDER${tab}CreateFolder${tab}O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;OW)${tab}"

# What a detection script reads, beside the remembered folder and the
# folders the install made.
for value in CreatedFolders:[QVL_CREATED_FOLDERS] Version:[ProductVersion].0 ProductCode:[ProductCode]; do
  expect Registry "$(rows Registry | grep -F "${tab}${value%%:*}${tab}" | cut -f1)${tab}2${tab}SOFTWARE\\Quarvel\\Gateway${tab}${value%%:*}${tab}${value#*:}${tab}InstallLocation"
done
expect RegLocator "RememberedCreatedFolders${tab}2${tab}SOFTWARE\\Quarvel\\Gateway${tab}CreatedFolders${tab}18"

# File versions from the version resources: the host's and the example
# daemon's, both the package's, compared by version and so without a hash.
host_size="$(stat -c %s "$host_exe")"
expect File "HostExe${tab}Host${tab}qvl-gatewayd-service.exe${tab}${host_size}${tab}1.0.0.0${tab}1033${tab}512${tab}1"
[ -z "$(rows MsiFileHash | awk -F '\t' '$1 == "HostExe"')" ] || { echo "FAIL: the versioned host has a file hash"; status=1; }
daemon_version="$(rows File | awk -F '\t' '$1 == "DaemonExe" { print $5 " " $6 }')"
[ "$daemon_version" = "1.0.0.0 1033" ] || { echo "FAIL: the example daemon's file version is '$daemon_version'"; status=1; }
[ -z "$(rows MsiFileHash | awk -F '\t' '$1 == "DaemonExe"')" ] || { echo "FAIL: the versioned example daemon has a file hash"; status=1; }

# The service's settings: decided (immediate: no 1024) after the folders
# are resolved and before the old version is removed, applied (deferred,
# no impersonation) after the path is quoted and before the start.
[ $(( $(rows CustomAction | awk -F '\t' '$1 == "DecideServiceSettings" { print $2 }') & 1024 )) -eq 0 ] ||
  { echo "FAIL: DecideServiceSettings is not immediate"; status=1; }
expect CustomAction "ConfigureServiceSettings${tab}3073${tab}ServicePathAction${tab}ConfigureServiceSettings${tab}"
expect Property "QvlServiceName${tab}quarvel-gateway"
expect_in_order AppSearch UseRememberedFolder CostFinalize SetInstallLocation DecideServiceSettings \
                RemoveExistingProducts InstallServices QuoteServiceImagePath ConfigureServiceSettings StartServices \
                RegisterProduct

# The zip: one folder with the two executables, the third-party notices and
# the readme, which says the daemon is the example one.
folder="$(basename "$zip" .zip)"
listing="$(unzip -Z1 "$zip" | sort | tr '\n' ' ')"
[ "$listing" = "$folder/ $folder/README.txt $folder/THIRD-PARTY-NOTICES.txt $folder/qvl-gatewayd-service.exe $folder/qvl-gatewayd.exe " ] ||
  { echo "FAIL: the zip holds: $listing"; status=1; }
grep -q -F 'EXAMPLE daemon' <<<"$(unzip -p "$zip" "$folder/README.txt")" ||
  { echo "FAIL: the zip's readme does not say its daemon is the example one"; status=1; }

# The properties FindRelatedProducts sets are checked before it, in both
# sequences and on every run (immediate: no 1024; no condition), and only
# a first install removes another product.
for sequence in InstallExecuteSequence:CheckUpgradeProperties InstallUISequence:CheckUpgradePropertiesUI; do
  table="${sequence%%:*}" action="${sequence#*:}"
  type="$(rows CustomAction | awk -F '\t' -v a="$action" '$1 == a { print $2 }')"
  expect CustomAction "${action}${tab}${type}${tab}ServicePathAction${tab}${action}${tab}"
  [ -n "$type" ] && [ $(( type & 1024 )) -eq 0 ] || { echo "FAIL: $action is not immediate"; status=1; }
  expect "$table" "${action}${tab}${tab}$(rows "$table" | awk -F '\t' -v a="$action" '$1 == a { print $3 }')"
  [ "$(rows "$table" | awk -F '\t' -v a="$action" '$1 == a { print $3 }')" -lt \
    "$(rows "$table" | awk -F '\t' '$1 == "FindRelatedProducts" { print $3 }')" ] ||
    { echo "FAIL: $action is not before FindRelatedProducts in $table"; status=1; }
done
expect InstallExecuteSequence "RemoveExistingProducts${tab}NOT Installed${tab}$(sequence_of RemoveExistingProducts)"
# Service settings given to the installed package without REINSTALL make it
# a reinstall (51: a property set), before costing.
expect CustomAction "SetReinstallForSettings${tab}2099${tab}REINSTALL${tab}ALL${tab}"
expect InstallExecuteSequence "SetReinstallForSettings${tab}Installed AND NOT REINSTALL AND NOT REMOVE AND (SERVICE_START OR SERVICE_ACCOUNT OR SERVICE_RECOVERY)${tab}$(sequence_of SetReinstallForSettings)"
expect_in_order CheckInstall SetReinstallForSettings CostInitialize CostFinalize
# The package the tests build to fail late is not this one.
grep -q -F QvlTestFailLate <<<"$(rows CustomAction) $(rows InstallExecuteSequence)" &&
  { echo "FAIL: the package carries the tests' late failure"; status=1; }

[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
