#!/usr/bin/env bash
# Every script answers --help with its usage and exit status 0, and does nothing else: run
# from a copy of the scripts in an empty folder, it leaves that folder as it was.
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/root"
cp -a "$source_dir/scripts" "$work/root/"
before=$(cd "$work/root" && find . | sort)
failed=0
for script in "$work"/root/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] || continue
  name=$(basename "$script")
  status=0
  output=$(cd "$work" && timeout 20 "$script" --help 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED: scripts/$name --help exited with $status"; failed=1
  elif ! grep -q "scripts/$name" <<< "$output"; then
    echo "FAILED: scripts/$name --help shows no usage line naming it:"; echo "$output"; failed=1
  fi
done
after=$(cd "$work/root" && find . | sort)
if [ "$before" != "$after" ]; then
  echo "FAILED: --help left files behind:"
  diff <(echo "$before") <(echo "$after") || true
  failed=1
fi
[ "$failed" -eq 0 ] && echo "every script answered --help"
exit "$failed"
