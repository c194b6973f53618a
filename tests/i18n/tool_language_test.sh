#!/bin/sh
# kelvo in both interface languages, as the system's rule chooses them:
# `kelvo help` in an English session has no Cyrillic letter and in a Russian
# one is the Russian source text (the same as under the C locale); a wrong
# call in English is English; kelvo's manual pages are built in both
# languages, the English one without Cyrillic, and man reads both without a
# warning. Arguments: the kelvo program, the build's man folder.
set -u
kelvo="$1"
man_dir="$2"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cyrillic() {
  LC_ALL=C.UTF-8 grep -qP '[\x{0400}-\x{04FF}]'
}
# session LANG COMMAND...: the command in a session of that language alone.
session() {
  lang="$1"
  shift
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$lang" "$@"
}

english="$(session en_US.UTF-8 "$kelvo" help)" || fail "kelvo help under en_US.UTF-8 failed"
if printf '%s\n' "$english" | cyrillic; then
  fail "kelvo help under en_US.UTF-8 holds Cyrillic: $(printf '%s\n' "$english" | LC_ALL=C.UTF-8 grep -P '[\x{0400}-\x{04FF}]' | head -n 3)"
fi
[ "$(printf '%s\n' "$english" | head -n 1)" = "Usage: kelvo COMMAND [options]" ] ||
  fail "kelvo help under en_US.UTF-8 does not begin with its usage: $(printf '%s\n' "$english" | head -n 1)"
printf '%s\n' "$english" | grep -qx 'Commands:' || fail "kelvo help under en_US.UTF-8 has no Commands:"

russian="$(session ru_RU.UTF-8 "$kelvo" help)" || fail "kelvo help under ru_RU.UTF-8 failed"
source_text="$(env -u LANGUAGE -u LC_MESSAGES LC_ALL=C "$kelvo" help)" || fail "kelvo help under C failed"
[ "$russian" = "$source_text" ] || fail "kelvo help under ru_RU.UTF-8 is not the Russian text"
[ "$(printf '%s\n' "$russian" | head -n 1)" = "Использование: kelvo КОМАНДА [параметры]" ] ||
  fail "kelvo help under ru_RU.UTF-8 does not begin with its Russian usage"
printf '%s\n' "$russian" | grep -qx 'Команды:' || fail "kelvo help under ru_RU.UTF-8 has no Команды:"

# LANGUAGE comes first in the system's rule.
over="$(env -u LC_ALL -u LC_MESSAGES LANG=ru_RU.UTF-8 LANGUAGE=en_GB:ru "$kelvo" help)"
[ "$over" = "$english" ] || fail "LANGUAGE=en_GB over LANG=ru_RU.UTF-8 does not give English"

for call in "encrypt --mode both" "groups enlarge" "no-such-command" "pin"; do
  # shellcheck disable=SC2086
  err="$(session en_US.UTF-8 "$kelvo" $call 2>&1 >/dev/null)"
  status=$?
  [ "$status" -eq 2 ] || fail "kelvo $call exited with $status, not 2"
  [ -n "$err" ] || fail "kelvo $call said nothing"
  if printf '%s\n' "$err" | cyrillic; then
    fail "kelvo $call in English says: $err"
  fi
done

english_page="$man_dir/kelvo.1.gz"
russian_page="$man_dir/ru/kelvo.1.gz"
for page in "$english_page" "$russian_page"; do
  [ -s "$page" ] || fail "$page was not built"
done
if gzip -dc "$english_page" | cyrillic; then
  fail "the English page holds Cyrillic: $(gzip -dc "$english_page" | LC_ALL=C.UTF-8 grep -P '[\x{0400}-\x{04FF}]' | head -n 3)"
fi
gzip -dc "$english_page" | grep -q '^\.SH "DESCRIPTION"$' || fail "the English page has no DESCRIPTION"
gzip -dc "$russian_page" | grep -q '^\.SH "ОПИСАНИЕ"$' || fail "the Russian page has no ОПИСАНИЕ"
gzip -dc "$russian_page" | grep -qF 'Использование: kelvo КОМАНДА [параметры]' ||
  fail "the Russian page does not show the Russian help"
if command -v man >/dev/null 2>&1; then
  for page in "$english_page" "$russian_page"; do
    warnings="$(LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man warns on $page: $warnings"
  done
fi

[ "$failures" -eq 0 ] && echo "kelvo: help and manual pages in English and Russian as expected"
exit "$failures"
