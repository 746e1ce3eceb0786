# Bash completion for zemo-validate, zemo-batch, zemo-gen and zemo-ruletexts. Installed once
# under each program's name in bash-completion's completions folder; loading it for one
# registers all four.
# The long options of zemo-validate are read from its own --help, so they stay in step with the
# program.

_zemo_validate() {
  local cur prev words cword
  _init_completion -n = || return
  case $cur in
    --reference=*)
      cur=${cur#*=}
      _filedir -d
      return
      ;;
    --json=* | --summary=* | --html=* | --valid=* | --invalid=* | --store=*)
      cur=${cur#*=}
      _filedir
      return
      ;;
    --*=*) return ;;
  esac
  case $prev in
    --reference)
      _filedir -d
      return
      ;;
    --json | --summary | --html | --valid | --invalid | --store)
      _filedir
      return
      ;;
    --threads | --block-size) return ;;
  esac
  if [[ $cur == --* ]]; then
    local options
    options=$("$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z-]*=\{0,1\}\).*/\1/p')
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-a -b -c -d -e -f -g -h -i -j -l -n -o -p -q -r -s -tc -tf -tt
      -uc -uf -ut -v -w -x -y -z" -- "$cur"))
    return
  fi
  _filedir
}

_zemo_gen() {
  local cur prev words cword
  _init_completion || return
  case $prev in
    --output)
      _filedir
      return
      ;;
    --reference)
      _filedir -d
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W "csv csv-quoted csv-mixed fixed" -- "$cur"))
      return
      ;;
    --records | --seed | --faulty) return ;;
  esac
  COMPREPLY=($(compgen -W "--records --output --seed --format --faulty --reference --help" \
    -- "$cur"))
}

_zemo_ruletexts() {
  local cur prev words cword
  _init_completion || return
  if [[ $cword -eq 1 ]]; then
    COMPREPLY=($(compgen -W "build print --help" -- "$cur"))
    return
  fi
  _filedir
}

_zemo_batch() {
  local cur prev words cword
  _init_completion || return
  case $prev in
    --out | --reference | --run-one | --index-only)
      _filedir -d
      return
      ;;
    --store)
      _filedir
      return
      ;;
    --jobs | --threads) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--out --jobs --reference --store --resume --prepare --run-one
      --index-only --threads --help" -- "$cur"))
    return
  fi
  _filedir
}

complete -F _zemo_validate zemo-validate
complete -F _zemo_batch zemo-batch
complete -F _zemo_gen zemo-gen
complete -F _zemo_ruletexts zemo-ruletexts
