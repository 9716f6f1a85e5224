# bash completion for toshokan: its options, their values, the four
# keywords (each followed directly by its value, so no space after it), the
# 47 prefectures for word, and for systemid the ids the command has seen (its
# cache file, read here; the command is never run).
# Installed as share/bash-completion/completions/toshokan. Made by
# toshokan-docs from the options table: change the table, not this file.

_toshokan_prefectures="
  hokkaido aomori iwate miyagi akita yamagata fukushima ibaraki tochigi
  gunma saitama chiba tokyo kanagawa niigata toyama ishikawa fukui yamanashi
  nagano gifu shizuoka aichi mie shiga kyoto osaka hyogo nara wakayama
  tottori shimane okayama hiroshima yamaguchi tokushima kagawa ehime kochi
  fukuoka saga nagasaki kumamoto oita miyazaki kagoshima okinawa 北海道 青森
  岩手 宮城 秋田 山形 福島 茨城 栃木 群馬 埼玉 千葉 東京 神奈川 新潟 富山
  石川 福井 山梨 長野 岐阜 静岡 愛知 三重 滋賀 京都 大阪 兵庫 奈良 和歌山
  鳥取 島根 岡山 広島 山口 徳島 香川 愛媛 高知 福岡 佐賀 長崎 熊本 大分 宮崎
  鹿児島 沖縄"

# Appends PREFIX+ID to COMPREPLY for each cached id that begins with START.
# The ids are only ever read as text, never evaluated.
_toshokan_systems() {
  local prefix=$1 start=$2 cache=${XDG_CACHE_HOME-} id rest
  [[ $cache == /* ]] || cache=${HOME-}/.cache
  [[ -f $cache/toshokan/systems && -r $cache/toshokan/systems ]] || return
  while IFS=$'\t' read -r id rest; do
    [[ $id == "$start"* ]] && COMPREPLY+=("$prefix$id")
  done <"$cache/toshokan/systems"
}

_toshokan() {
  local cur prev words cword split
  if declare -F _init_completion >/dev/null 2>&1; then
    # bash-completion's helpers: --color=al splits into prev --color and
    # cur al, as readline replaces only what follows the '='.
    _init_completion -s || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    split=false
    if [[ $cur == = && $COMP_CWORD -gt 1 ]]; then
      cur=
      split=true
    elif [[ $prev == = && $COMP_CWORD -gt 2 ]]; then
      prev=${COMP_WORDS[COMP_CWORD - 2]}
      split=true
    fi
  fi

  if [[ $split == true ]]; then
    case $prev in
      --color)
        COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
        return
        ;;
      --isbn-file)
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
        ;;
      --dir)
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
        ;;
      --near | --watch)
        return  # typed, nothing to offer
        ;;
      systemid)
        _toshokan_systems "${cur%"${cur##*,}"}" "${cur##*,}"
        compopt -o nospace 2>/dev/null
        return
        ;;
      word)
        COMPREPLY=($(compgen -W "$_toshokan_prefectures" -- "$cur"))
        return
        ;;
    esac
  fi

  case $cur in
    -*)
      COMPREPLY=($(compgen -W '--near= --json --brief --systems --color
        --color= --isbn-file= --all-systems --watch --watch= --plan
        --dir= --help -h --version' -- "$cur"))
      [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
      ;;
    systemid*)
      # After systemid= readline replaces only what follows the '='.
      local value=${cur#systemid} lead=systemid
      if [[ $value == =* ]]; then
        value=${value#=}
        lead=
      fi
      _toshokan_systems "$lead${value%"${value##*,}"}" "${value##*,}"
      compopt -o nospace 2>/dev/null
      ;;
    word?*)
      local name
      for name in $_toshokan_prefectures; do
        [[ word$name == "$cur"* ]] && COMPREPLY+=("word$name")
      done
      ;;
    *)
      COMPREPLY=($(compgen -W 'word isbn geo systemid' -- "$cur"))
      compopt -o nospace 2>/dev/null
      ;;
  esac
}
complete -F _toshokan toshokan
