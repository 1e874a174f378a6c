#!/usr/bin/env bash
# What scripts/package.sh refuses before it builds, and its end when it is
# stopped, run as root in a clone of the committed sources. Each refusal
# has exit status 2, says why, and leaves nothing behind: not in the
# folder it was given, not in the clone. Refused:
# - a TMPDIR (where the build's private folder is made) that another user
#   could replace things in: a folder of user nobody, a link nobody planted
#   to one, a folder anyone may write to that is not sticky, a folder of
#   root's inside one of nobody's;
# - a system that gives no private mount namespace (an unshare that fails);
# - a SOURCE_DATE_EPOCH other than the commit's time on a clean tree.
# A build stopped (TERM) part way ends with all of its processes (those
# of the session it runs in), and its private folder is gone. The clone's build/ (a release built there
# before, if any) is left as it was.
#
#   build_root_test.sh CLONE
set -uo pipefail
clone="$(cd "$1" && pwd)"
status=0
fail() { echo "FAIL: $*"; status=1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-build-root.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 0711 "$work"
as_nobody() { setpriv --reuid nobody --regid nogroup --clear-groups "$@"; }
mkdir -m 1777 "$work/shared"
mkdir "$work/nobodys" "$work/open" "$work/empty" "$work/bin"
chown nobody:nogroup "$work/nobodys"
chmod 0777 "$work/open"
mkdir "$work/nobodys/roots"
as_nobody ln -s "$work/nobodys" "$work/shared/planted"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/bin/unshare"
chmod 0755 "$work/bin/unshare"
commit_time="$(git -C "$clone" log -1 --format=%ct)"
outputs() { (cd "$clone" && find build -type f 2>/dev/null | LC_ALL=C sort | xargs -r sha256sum); }
outputs_before="$(outputs)"

# folder given|what the environment adds|the message expected
cases="$work/nobodys||belongs to user nobody
$work/shared/planted||belongs to user nobody
$work/open||may be written by other users (mode 777) and is not sticky
$work/nobodys/roots||$work/nobodys belongs to user nobody
$work/empty|PATH=$work/bin:$PATH|this system gives no private mount namespace
$work/empty|SOURCE_DATE_EPOCH=$((commit_time - 1))|is not the commit's time ($commit_time)"
while IFS='|' read -r folder environment expected; do
  before="$(find "$folder/" | LC_ALL=C sort)"
  # shellcheck disable=SC2086
  output="$(cd "$clone" && env TMPDIR="$folder" $environment bash scripts/package.sh 2>&1)"
  code=$?
  what="TMPDIR=$folder${environment:+ ${environment:0:40}}"
  [ "$code" -eq 2 ] || fail "$what: exit status $code, not 2"
  grep -q -F -- "$expected" <<<"$output" || fail "$what: no \"$expected\" in: $(tail -n 3 <<<"$output")"
  [ "$(find "$folder/" | LC_ALL=C sort)" = "$before" ] || fail "$what: left files in $folder"
  [ "$(outputs)" = "$outputs_before" ] || fail "$what: changed $clone/build"
done <<<"$cases"

# Stopped part way: once the build has configured, TERM to package.sh.
mkdir "$work/stopped"
(cd "$clone" && TMPDIR="$work/stopped" exec bash scripts/package.sh) >"$work/stopped.log" 2>&1 &
build=$!
for _ in $(seq 600); do
  compgen -G "$work/stopped/qvl-release.*/tmp/quarvel-gateway-release/build/windows-clang/CMakeCache.txt" >/dev/null && break
  kill -0 "$build" 2>/dev/null || break
  sleep 0.1
done
# "STATE PARENT SESSION" of each process but zombies, one a line.
processes() {
  local p fields
  for p in /proc/[0-9]*; do
    fields="$(cat "$p/stat" 2>/dev/null)" || continue
    read -r state parent _ session _ <<<"${fields##*) }"
    [ "$state" = Z ] || echo "${p#/proc/} $parent $session"
  done
}
# The build's own session, which package.sh starts (setsid) beside its own.
own_session="$(awk -v p="$build" '$1 == p { print $3 }' <<<"$(processes)")"
build_session="$(awk -v p="$build" -v s="$own_session" '$2 == p && $3 != s { print $3; exit }' <<<"$(processes)")"
[ -n "$build_session" ] || fail "package.sh started no build in a session of its own"
kill -TERM "$build"
wait "$build"
code=$?
[ "$code" -ne 0 ] || fail "package.sh stopped by TERM exits with status 0"
[ -z "$(ls -A "$work/stopped")" ] || fail "package.sh stopped by TERM left $(ls -A "$work/stopped")"
left="$(awk -v s="${build_session:-none}" '$3 == s { print $1 }' <<<"$(processes)")"
[ -z "$left" ] || fail "processes of the stopped build are left: $(echo $left)"
[ "$(outputs)" = "$outputs_before" ] || fail "package.sh stopped by TERM changed $clone/build"

[ "$status" -eq 0 ] && echo "PASS: $(wc -l <<<"$cases") refusals, and a stopped build leaves nothing"
exit "$status"
