# bash completion for p_zrt (Tallyscribe): its options, the output files of
# --json=, --csv= and --html=, the inbound directory of --post=, and the log
# path (a file or a directory).

_p_zrt() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]:-}
  local before=""
  ((COMP_CWORD < 2)) || before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()

  # An output file. With "=" among the word breaks (the default) bash hands
  # "--json=out" over as "--json", "=", "out"; without, as one word.
  local prefix="" file=""
  if [[ $cur == "=" && $prev == --@(json|csv|html) ]]; then
    file=1 cur=""
  elif [[ $prev == "=" && $before == --@(json|csv|html) ]]; then
    file=1
  elif [[ $cur == --@(json|csv|html)=* ]]; then
    file=1 prefix=${cur%%=*}= cur=${cur#*=}
  fi
  # The inbound of --post=: directories only. The other --post- values
  # (tag, addresses, password, origin) have nothing to complete.
  local dirs=""
  if [[ $cur == "=" && $prev == --post ]]; then
    dirs=1 cur=""
  elif [[ $prev == "=" && $before == --post ]]; then
    dirs=1
  elif [[ $cur == --post=* ]]; then
    dirs=1 prefix=--post= cur=${cur#*=}
  elif [[ $cur == "=" && $prev == --post-* ]] || [[ $prev == "=" && $before == --post-* ]] ||
    [[ $cur == --post-*=* ]]; then
    return 0
  fi
  if [[ -z $file && -z $dirs && $cur == -* ]]; then
    local option
    local options=('-?' -H -S -P -T -R -M -X -F -N -Q -E -h -s -p -t -r -m -x -f -n -q -e
      --help --version --json= --csv= --html=
      --post= --post-area= --post-from= --post-to= --post-password= --post-origin=)
    for option in "${options[@]}"; do
      [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
    done
    # No blank after "--json=" and the like: the file name follows.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null || :
    return 0
  fi

  # The log path, or an output file: files and directories; the inbound:
  # directories.
  compopt -o filenames 2>/dev/null || :
  local match matches
  mapfile -t matches < <(compgen "$([[ -n $dirs ]] && echo -d || echo -f)" -- "$cur")
  for match in "${matches[@]}"; do
    COMPREPLY+=("$prefix$match")
  done
  return 0
}
complete -F _p_zrt p_zrt
