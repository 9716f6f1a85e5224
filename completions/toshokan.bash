# bash completion for toshokan: its options, their values, and the four
# keywords (each followed directly by its value, so no space after it).
# Installed as share/bash-completion/completions/toshokan. Made by
# toshokan-docs from the options table: change the table, not this file.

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
      --near | --watch)
        return  # typed, nothing to offer
        ;;
    esac
  fi

  case $cur in
    -*)
      COMPREPLY=($(compgen -W '--near= --json --brief --systems --color=
        --isbn-file= --watch --watch= --help -h --version' -- "$cur"))
      [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
      ;;
    *)
      COMPREPLY=($(compgen -W 'word isbn geo systemid' -- "$cur"))
      compopt -o nospace 2>/dev/null
      ;;
  esac
}
complete -F _toshokan toshokan
