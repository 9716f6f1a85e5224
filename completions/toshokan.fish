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
complete -c toshokan -l color -x -a 'auto always never' -d 'colour the status words'
complete -c toshokan -l isbn-file -r -F -d 'also check the ISBNs of a reading list: reading list (- for stdin)'
complete -c toshokan -l watch -d 'check again every MINUTES until a book can be borrowed: minutes (10 to 1440)'
complete -c toshokan -s h -l help -d 'print the help'
complete -c toshokan -l version -d 'print the version'
complete -c toshokan -a 'word=' -d 'search word for the prefecture list, in Japanese'
complete -c toshokan -a 'isbn=' -d 'ISBNs to check, comma-separated'
complete -c toshokan -a 'geo=' -d 'longitude,latitude of a point'
complete -c toshokan -a 'systemid=' -d 'library systems, comma-separated'
