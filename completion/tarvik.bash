# bash completion for tarvik: its options, the file of --files0-from, and
# paths.

_tarvik()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'

    # The file of --files0-from: a path, in the next word or after the '=',
    # which bash may have made a word of its own.
    if [[ $cur == = && $prev == --files0-from ]]; then
        cur=''
    elif [[ $cur == --files0-from=* ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "${cur#--files0-from=}"))
        COMPREPLY=("${COMPREPLY[@]/#/--files0-from=}")
        return
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-c
-e
-m
-p
-s
-t
-0
-a
--json
--files0-from=
--progress
--help
--version' -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _tarvik tarvik
