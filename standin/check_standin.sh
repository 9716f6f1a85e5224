#!/bin/bash
# End-to-end check of toshokan-standin, run by hand:
#   standin/check_standin.sh [path/to/toshokan-standin]
# Starts the service on free loopback ports, asks it every request form with
# curl and compares what comes back. Prints one line per check; exits non-zero
# when any check fails.
set -u

standin=${1:-build/toshokan-standin}
key=0123456789abcdef0123456789abcdef
work=$(mktemp -d)
failures=0
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# start NAME ARGS...: starts the service, sets $base to its address.
start() {
  local name=$1
  shift
  "$standin" --appkey "$key" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  last_pid=$!
  base=
  for _ in $(seq 100); do
    if [ -s "$work/$name.out" ]; then base=$(head -n 1 "$work/$name.out"); break; fi
    sleep 0.05
  done
  [ -n "$base" ] || { echo "FAIL $name: no address on stdout"; cat "$work/$name.err"; exit 1; }
}

status_of() { curl -s -o /dev/null -w '%{http_code}' "$1"; }
tag_of() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" | head -n 1; }

pref='%e5%8d%83%e8%91%89'  # 千葉, as the command encodes it
systems=Chiba_Kisarazu,Chiba_Sodegaura,Chiba_Kimitsu,Tokyo_Setagaya,Kanagawa_Yokohama,Kanagawa_Kawasaki
start main --polls 2 --log "$work/requests.log"

check "address is http://127.0.0.1:port" \
  grep -qxE 'http://127\.0\.0\.1:[0-9]+' <(echo "$base")
check "stdout holds the address line only" test "$(wc -l <"$work/main.out")" -eq 1

curl -s "$base/library?appkey=$key&pref=$pref&format=xml" >"$work/pref.xml"
check "pref answer lists Chiba libraries only" \
  test "$(grep -c '<pref>' "$work/pref.xml")" -gt 5 -a \
  "$(grep '<pref>' "$work/pref.xml" | grep -vc '<pref>千葉県</pref>')" -eq 0
check "pref answer carries no session or continue" \
  test "$(grep -c -e session -e continue "$work/pref.xml")" -eq 0

curl -s "$base/library?appkey=$key&geocode=139.631363,35.509853&format=xml" >"$work/geo.xml"
check "geocode answer has ten libraries" test "$(grep -c '<Library>' "$work/geo.xml")" -eq 10
check "geocode answer is nearest first" \
  bash -c "grep -o '<distance>[0-9.]*' '$work/geo.xml' | cut -c11- | sort -c -g"
check "nearest library to the default point is in Kohoku" \
  test "$(tag_of short <"$work/geo.xml")" = 港北図書館

curl -s "$base/check?appkey=$key&isbn=4880861561,4880862843&systemid=$systems&format=xml" >"$work/check0.xml"
curl -s "$base/check?session=standin-check-1&format=xml" >"$work/check1.xml"
curl -s "$base/check?session=standin-check-1&format=xml" >"$work/check2.xml"
check "polls 2: first answer and first poll continue" \
  test "$(tag_of continue <"$work/check0.xml")$(tag_of continue <"$work/check1.xml")" = 11
check "polls 2: second poll completes" test "$(tag_of continue <"$work/check2.xml")" = 0
check "session identifier is standin-check-1" test "$(tag_of session <"$work/check0.xml")" = standin-check-1
check "complete answer names libraries with lending states" \
  grep -qE '<libkey name="[^" ]+">(貸出可|貸出中|館内のみ|蔵書あり|予約中|準備中)</libkey>' "$work/check2.xml"
check "running answer names no library" test "$(grep -c 'name=' "$work/check1.xml")" -eq 0
check "every book and system answered" \
  test "$(grep -c '<system systemid=' "$work/check2.xml")" -eq 12
curl -s "$base/check?appkey=$key&isbn=4880861561&systemid=Nowhere_Unknown&format=xml" >/dev/null
curl -s "$base/check?session=standin-check-2&format=xml" >/dev/null
check "unknown system completes with Error" \
  bash -c "curl -s '$base/check?session=standin-check-2&format=xml' | grep -q '<status>Error</status>'"

check "wrong appkey gives 403" test "$(status_of "$base/library?appkey=wrong&pref=$pref&format=xml")" = 403
check "missing appkey gives 403" test "$(status_of "$base/check?isbn=1&systemid=X&format=xml")" = 403
check "unknown session gives 404" test "$(status_of "$base/check?session=none&format=xml")" = 404
check "unknown path gives 404" test "$(status_of "$base/other?appkey=$key")" = 404
check "format other than xml gives 400" test "$(status_of "$base/library?appkey=$key&pref=$pref&format=json")" = 400
check "check without systemid gives 400" test "$(status_of "$base/check?appkey=$key&isbn=1&format=xml")" = 400
check "log keeps the raw target" \
  grep -qxF "GET /library?appkey=$key&pref=$pref&format=xml" "$work/requests.log"

# Each encoding must carry the same text as the UTF-8 answer. The references
# come from a fresh UTF-8 service so that the session identifiers agree.
check_form="check?appkey=$key&isbn=4880861561&systemid=$systems&format=xml"
start reference --polls 0
curl -s "$base/$check_form" >"$work/ref-check.xml"
for pair in euc-jp:EUC-JP shift_jis:CP932 iso-2022-jp:ISO-2022-JP; do
  option=${pair%%:*}
  iconv_name=${pair#*:}
  start "$option" --encoding "$option" --polls 0
  for form in "library?appkey=$key&pref=$pref&format=xml" "$check_form"; do
    what=${form%%\?*}
    if [ "$what" = library ]; then reference=$work/pref.xml; else reference=$work/ref-check.xml; fi
    curl -s -D "$work/headers" "$base/$form" | iconv -f "$iconv_name" -t UTF-8 >"$work/back.xml"
    xml_name=$(sed -n 's/.*encoding="\([^"]*\)".*/\1/p' "$work/back.xml" | head -n 1)
    sed "1s/encoding=\"$xml_name\"/encoding=\"UTF-8\"/" "$work/back.xml" >"$work/back-utf8.xml"
    check "$option $what answer round-trips to the UTF-8 answer" cmp -s "$reference" "$work/back-utf8.xml"
    check "$option $what Content-Type names $xml_name" \
      grep -qi "^content-type: application/xml; charset=$xml_name" "$work/headers"
  done
done

start crlf --crlf
check "--crlf ends every line with CR LF" \
  bash -c "curl -s '$base/library?appkey=$key&pref=$pref&format=xml' | grep -vc \$'\r\$' | grep -qx 0"

start ipv6 --bind ::1
check "--bind ::1 answers on [::1]" \
  test "$(status_of "$base/library?appkey=$key&pref=$pref&format=xml")" = 200
check "--bind refuses a non-loopback address" \
  bash -c "! '$standin' --appkey '$key' --bind 0.0.0.0 >/dev/null 2>&1"

start session --session fixed-id --polls 0
check "--session hands out the given identifier" \
  test "$(curl -s "$base/check?appkey=$key&isbn=1&systemid=X&format=xml" | tag_of session)" = fixed-id

kill -TERM "$last_pid"
wait "$last_pid"
check "SIGTERM ends the service with status 0" test $? -eq 0

if [ "$failures" -eq 0 ]; then echo "all checks passed"; else echo "$failures check(s) failed"; fi
exit $((failures > 0))
