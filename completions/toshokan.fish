# fish completion for toshokan: its options, their values, and the four
# keywords. fish adds no space after a word ending in '=', and toshokan reads
# isbn=VALUE as isbnVALUE, so the keywords are offered with one.
# Installed as share/fish/vendor_completions.d/toshokan.fish. Made by
# toshokan-docs from the options table: change the table, not this file.

complete -c toshokan -f
complete -c toshokan -l near -x -d 'check the systems of the N libraries nearest the point: number of libraries (1 to 20)'
complete -c toshokan -l json -d 'print the result as one JSON document'
complete -c toshokan -l brief -d 'per book, where it can be borrowed now'
complete -c toshokan -l systems -d 'list the library systems and their ids'
complete -c toshokan -l color -f -a 'auto always never' -d 'colour the status words'
complete -c toshokan -l isbn-file -r -F -d 'also check the ISBNs of a reading list: reading list (- for stdin)'
complete -c toshokan -l all-systems -d 'check the books in every system of the prefecture'
complete -c toshokan -l watch -d 'check again every MINUTES until a book can be borrowed: minutes (10 to 1440)'
complete -c toshokan -l plan -d 'the fewest libraries that lend the most of the books'
complete -c toshokan -l dir -r -F -d 'put every file of the run in the folder DIR: folder'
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
complete -c toshokan -n 'string match -q "word*" -- (commandline -ct)' -a 'word=hokkaido word=aomori word=iwate word=miyagi word=akita word=yamagata
word=fukushima word=ibaraki word=tochigi word=gunma word=saitama word=chiba
word=tokyo word=kanagawa word=niigata word=toyama word=ishikawa word=fukui
word=yamanashi word=nagano word=gifu word=shizuoka word=aichi word=mie
word=shiga word=kyoto word=osaka word=hyogo word=nara word=wakayama
word=tottori word=shimane word=okayama word=hiroshima word=yamaguchi
word=tokushima word=kagawa word=ehime word=kochi word=fukuoka word=saga
word=nagasaki word=kumamoto word=oita word=miyazaki word=kagoshima
word=okinawa word=北海道 word=青森 word=岩手 word=宮城 word=秋田 word=山形
word=福島 word=茨城 word=栃木 word=群馬 word=埼玉 word=千葉 word=東京
word=神奈川 word=新潟 word=富山 word=石川 word=福井 word=山梨 word=長野
word=岐阜 word=静岡 word=愛知 word=三重 word=滋賀 word=京都 word=大阪
word=兵庫 word=奈良 word=和歌山 word=鳥取 word=島根 word=岡山 word=広島
word=山口 word=徳島 word=香川 word=愛媛 word=高知 word=福岡 word=佐賀
word=長崎 word=熊本 word=大分 word=宮崎 word=鹿児島 word=沖縄'
