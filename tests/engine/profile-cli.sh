#!/bin/sh
# qmtool end to end on virtual testers: a profile saved from one multi-board tester and
# loaded into another reproduces the configuration; a profile of the other model and a
# garbage file are refused with one line and a non-zero exit, and change nothing; a save
# respects the file it updates (a read-only profile is refused, a link stays a link).
#   profile-cli.sh QMTOOL
set -eu
qmtool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
multiB="sim:multi,seed=7,state=$work/b.state"

"$qmtool" --device sim:multi,seed=1 save-profile a.ini 2>/dev/null
"$qmtool" --device "$multiB" save-profile before.ini 2>/dev/null
cmp -s a.ini before.ini && { echo "the two testers already agree: nothing to prove"; exit 1; }
"$qmtool" --device "$multiB" load-profile a.ini 2>/dev/null
"$qmtool" --device "$multiB" save-profile after.ini 2>/dev/null
cmp a.ini after.ini

"$qmtool" --device sim:single save-profile single.ini >/dev/null
head -c 2000 /dev/urandom > garbage.ini
cp b.state b.before
for bad in single.ini garbage.ini missing.ini; do
    if "$qmtool" --device "$multiB" load-profile "$bad" 2>err.txt; then
        echo "load-profile $bad succeeded"; exit 1
    fi
    [ "$(wc -l < err.txt)" -eq 1 ] || { echo "load-profile $bad: not one line"; cat err.txt; exit 1; }
done
cmp b.state b.before

cp a.ini locked.ini && chmod 444 locked.ini
if "$qmtool" --device sim:single save-profile locked.ini 2>err.txt; then
    echo "save-profile over a read-only file succeeded"; exit 1
fi
grep -q "read-only" err.txt || { echo "no read-only message:"; cat err.txt; exit 1; }
cmp a.ini locked.ini
mkdir real && ln -s real/target.ini link.ini
"$qmtool" --device sim:single save-profile link.ini 2>/dev/null
[ -L link.ini ] || { echo "the link was replaced"; exit 1; }
cmp single.ini real/target.ini
echo ok
