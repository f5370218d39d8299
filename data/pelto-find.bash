# bash completion for pelto-find
_pelto_find() {
    local cur prev i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    # After "--" only FOLDER remains.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
        fi
    done

    case $prev in
        --all | --none | --any | --min | --max | --contains)
            return ;;
        --newer | --older)
            # A date, a date and time, or an age.
            COMPREPLY=($(compgen -W "$(date +%F) 1h 1d 1w" -- "$cur"))
            return ;;
        --list)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --sort)
            COMPREPLY=($(compgen -W "name type path size modified name:desc type:desc path:desc
                size:desc modified:desc" -- "$cur"))
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--all --none --any --min --max --newer --older --contains
            --match-case --regex --binary --find-folders --recurse
            --contents --hidden --list --sort --unsorted --paths --json -0 --abbreviate --tree
            -h --help --version --" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
}
complete -F _pelto_find pelto-find
