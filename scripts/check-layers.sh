#!/usr/bin/env bash
# Checks the library line of src/: a plain folder includes no Qt header and no header of a folder
# above it or beside it. The order is core < records < web, local < ui < app.
# Usage: scripts/check-layers.sh [SRC_FOLDER]. Prints each offending file and include; exits 1 on any.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

declare -A rank=([core]=0 [records]=1 [web]=2 [local]=2 [ui]=3 [app]=4)
status=0
for folder in core records web local ui; do
  [ -d "$src/$folder" ] || continue
  while IFS= read -r -d '' file; do
    line_no=0
    while IFS= read -r line; do
      line_no=$((line_no + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\<\"])([^\>\"]+) ]] || continue
      header=${BASH_REMATCH[2]}
      reason=
      if [[ ${BASH_REMATCH[1]} == "<" && $header =~ ^Q ]]; then
        reason="a Qt header"
      elif [[ $header == ../* ]]; then
        reason="a path out of its folder"
      elif [[ $header == */* ]]; then
        top=${header%%/*}
        if [[ -n ${rank[$top]+x} && $top != "$folder" && ${rank[$top]} -ge ${rank[$folder]} ]]; then
          reason="a header of $top, which is not below $folder"
        fi
      fi
      if [ -n "$reason" ]; then
        echo "${file#"$src"/}:$line_no: includes $header ($reason)"
        status=1
      fi
    done <"$file"
  done < <(find "$src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
if [ "$status" -eq 0 ]; then echo "layers: every plain folder keeps to the library line"; fi
exit "$status"
