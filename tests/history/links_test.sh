#!/usr/bin/env bash
# rowprobe-history reads files: it must link neither the client library nor what only the
# client needs (OpenSSL, libdeflate), so that its package dependencies and its start stay
# small. Checked on the binary: its shared libraries, and no client code linked in statically.
#   links_test.sh ROWPROBE_HISTORY ROWPROBE
set -euo pipefail
history=$1
rowprobe=$2
forbidden='libssl|libcrypto|libdeflate|libmariadb|libmysqlclient'
if ldd "$history" | grep -E "$forbidden"; then
  echo "links_test: $history links the libraries above" >&2
  exit 1
fi
# The test must be able to fail: the client's symbols are in rowprobe.
client='mysql::Db::open|rowprobe::ResultData::|libdeflate_crc32'
symbols=$(nm -C "$rowprobe")
grep -qE "$client" <<<"$symbols" || { echo "links_test: no client symbols in $rowprobe" >&2; exit 1; }
symbols=$(nm -C "$history")
if grep -E "$client" <<<"$symbols"; then
  echo "links_test: $history holds the client's code above" >&2
  exit 1
fi
echo "links_test: $history links no client library"
