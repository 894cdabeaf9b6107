#!/usr/bin/env bash
# Every attribute, value and operation name of the storage and flash modules
# is declared once, in a name header (*names.h), and used by its constant.
# This lists each "ATTR_... or "OPERATION_... literal found anywhere else in
# those modules' code and fails when there is one.
#
# Usage: check-name-literals.sh [SOURCE_ROOT]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The one literal that is not a whole name: the array-drive description of
# a physical drive is composed from five independent parts on purpose.
allowed=(
  'projects/STORAGEMOD/schema/src/arraycontroller.cpp:"ATTR_VALUE_ARRAY_DRIVE_"'
)

found=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  # a comment that mentions a name is not a use of it
  [[ $text =~ ^[[:space:]]*(//|\*) ]] && continue
  skip=0
  for a in "${allowed[@]}"; do
    [[ $file == "${a%%:*}" && $text == *"${a#*:}"* ]] && skip=1
  done
  [ $skip = 1 ] && continue
  echo "$file:$line: name written as a literal:${text}"
  found=1
done < <(cd "$root" && grep -rnE '"(ATTR_|OPERATION_)' projects/STORAGEMOD projects/FLASHMOD \
           --include='*.cpp' --include='*.h' --include='*.def' |
           grep -vE '^[^:]*/tests/|^[^:]*names\.h:')

if [ $found = 1 ]; then
  echo "Declare each name once in the name header of its scope and use the constant." >&2
  exit 1
fi
echo "no name literals outside the name headers"
