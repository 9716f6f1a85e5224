# fish completion for toshokan: its options, the --color values, and the four
# keywords. fish adds no space after a word ending in '=', and toshokan reads
# isbn=VALUE as isbnVALUE, so the keywords are offered with one.
# Installed as share/fish/vendor_completions.d/toshokan.fish.

complete -c toshokan -f
complete -c toshokan -l near -x -d 'check the systems of the N nearest libraries (1 to 20)'
complete -c toshokan -l json -d 'print the result as one JSON document'
complete -c toshokan -l brief -d 'per book, where it can be borrowed now'
complete -c toshokan -l systems -d 'list the library systems and their ids'
complete -c toshokan -l color -f -a 'auto always never' -d 'colour the status words (bare: always)'
complete -c toshokan -l isbn-file -r -F -d 'also check the ISBNs of a reading list (- for stdin)'
complete -c toshokan -l all-systems -d 'check every system of the prefecture'
complete -c toshokan -l watch -d 'check again every MINUTES until a book can be borrowed'
complete -c toshokan -s h -l help -d 'print the help'
complete -c toshokan -l version -d 'print the version'
complete -c toshokan -a 'word=' -d 'search word for the prefecture list, in Japanese'
complete -c toshokan -a 'isbn=' -d 'ISBNs to check, comma-separated'
complete -c toshokan -a 'geo=' -d 'longitude,latitude of a point'
complete -c toshokan -a 'systemid=' -d 'library systems, comma-separated'

# The values: the prefectures for word, and for systemid the ids the command
# has seen, from its cache file (read here; the command is never run).
function __toshokan_systemids
    set --local cache $XDG_CACHE_HOME
    string match -q '/*' -- "$cache"; or set cache $HOME/.cache
    set --local file $cache/toshokan/systems
    test -r $file; or return
    set --local typed (commandline -ct | string replace -r '^systemid=?' '')
    set --local lead (string match -r '^.*,' -- $typed)
    for id in (string split -f1 \t < $file)
        printf 'systemid=%s%s\n' "$lead" $id
    end
end
complete -c toshokan -n 'string match -q "systemid*" -- (commandline -ct)' -a '(__toshokan_systemids)'
set --local __toshokan_prefectures hokkaido aomori iwate miyagi akita yamagata fukushima \
    ibaraki tochigi gunma saitama chiba tokyo kanagawa niigata toyama ishikawa fukui \
    yamanashi nagano gifu shizuoka aichi mie shiga kyoto osaka hyogo nara wakayama \
    tottori shimane okayama hiroshima yamaguchi tokushima kagawa ehime kochi fukuoka \
    saga nagasaki kumamoto oita miyazaki kagoshima okinawa \
    北海道 青森 岩手 宮城 秋田 山形 福島 茨城 栃木 群馬 埼玉 千葉 東京 神奈川 新潟 富山 \
    石川 福井 山梨 長野 岐阜 静岡 愛知 三重 滋賀 京都 大阪 兵庫 奈良 和歌山 鳥取 島根 \
    岡山 広島 山口 徳島 香川 愛媛 高知 福岡 佐賀 長崎 熊本 大分 宮崎 鹿児島 沖縄
complete -c toshokan -n 'string match -q "word*" -- (commandline -ct)' -a "word="$__toshokan_prefectures
