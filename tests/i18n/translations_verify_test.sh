#!/bin/sh
# translations.py verify: a finished English passes; an unfinished, empty,
# still Cyrillic or dropped text each fails, and is named.
set -u
script="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

ts() {  # ts FILE TRANSLATION-ELEMENT
  cat > "$1" <<TS
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Sample</name>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Отмена</source>
        $2
    </message>
</context>
</TS>
TS
}

failures=0
expect() {  # expect STATUS WORD FILE
  out=$(python3 "$script" verify "$3" 2>&1)
  status=$?
  if [ "$1" = pass ] && [ $status -ne 0 ]; then
    echo "FAIL: $3 should pass: $out"; failures=$((failures + 1))
  elif [ "$1" = fail ] && { [ $status -eq 0 ] || ! printf '%s' "$out" | grep -q "$2"; }; then
    echo "FAIL: $3 should fail with \"$2\" (status $status): $out"; failures=$((failures + 1))
  fi
}

ts "$dir/good.ts" '<translation>Cancel</translation>'
expect pass "" "$dir/good.ts"
ts "$dir/unfinished.ts" '<translation type="unfinished">Cancel</translation>'
expect fail unfinished "$dir/unfinished.ts"
ts "$dir/empty.ts" '<translation>  </translation>'
expect fail empty "$dir/empty.ts"
ts "$dir/cyrillic.ts" '<translation>Отмена</translation>'
expect fail Cyrillic "$dir/cyrillic.ts"
ts "$dir/mixed.ts" '<translation>Cancel (отмена)</translation>'
expect fail Cyrillic "$dir/mixed.ts"
ts "$dir/vanished.ts" '<translation type="vanished">Cancel</translation>'
expect fail "no longer" "$dir/vanished.ts"
ts "$dir/missing.ts" ''
expect fail "no translation" "$dir/missing.ts"
ts "$dir/plural.ts" '<translation><numerusform>%n file</numerusform><numerusform></numerusform></translation>'
expect fail empty "$dir/plural.ts"

ts "$dir/byte.ts" '<translation>Line one<byte value="xd"/>
строка два</translation>'
expect fail Cyrillic "$dir/byte.ts"
ts "$dir/bytegood.ts" '<translation>Line one<byte value="xd"/>
line two</translation>'
expect pass "" "$dir/bytegood.ts"

cat > "$dir/none.ts" <<TS
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
</TS>
TS
expect fail "no text" "$dir/none.ts"

[ $failures -eq 0 ] && echo "translations verify: all cases as expected"
exit $failures
