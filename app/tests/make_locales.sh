#!/usr/bin/env bash
# Makes the locales that the locale tests run under, where they are missing:
# zh_CN.GBK and zh_CN.UTF-8 (C.UTF-8 comes with the C library). Needs root
# and Debian's locales package; without them the locale tests skip.
set -u
have() { locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/' | grep -qx "$1"; }
for wanted in "zh_CN GBK zh_CN.GBK zh_cn.gbk" "zh_CN UTF-8 zh_CN.UTF-8 zh_cn.utf8"; do
  set -- $wanted
  if ! have "$4"; then
    if ! localedef -i "$1" -f "$2" "$3" 2>/dev/null; then
      echo "cannot make locale $3 (run as root with the locales package)" >&2
    fi
  fi
done
exit 0
