# bash completion for mdtprs: its commands, each command's options, the
# values of --format and --names (after "=" or as the next word), folders
# after -C, files elsewhere and after "--"; names with spaces stay whole.

# The words of mdtprs's values, one a line.
_mdtprs_values() {
    case $1 in
        --format) printf '%s\n' mdt prs ;;
        --names) printf '%s\n' utf-8 raw ;;
    esac
}

# Lines of compgen's output into COMPREPLY, each line one reply whatever
# spaces it holds.
_mdtprs_reply() {
    local line
    COMPREPLY=()
    while IFS= read -r line; do
        COMPREPLY+=("$line")
    done
}

# The word as typed, its quotes and backslashes taken away: my\ g and
# "my g are my g.
_mdtprs_unquoted() {
    local w=$1
    case $w in
        \'*) w=${w#\'}; w=${w%\'} ;;
        \"*) w=${w#\"}; w=${w%\"} ;;
        *) w=${w//\\/} ;;
    esac
    printf '%s' "$w"
}

_mdtprs() {
    local cur prev command i word options_end=
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            case $word in
                identify|list|test|extract|create|rebuild|cat) command=$word ;;
            esac
        elif [[ $word == -- ]]; then
            options_end=1
        fi
    done
    if [[ -z $command ]]; then
        _mdtprs_reply < <(compgen -W "identify list test extract create rebuild cat --help --version" -- "$cur")
        return
    fi
    # A value after "=": bash splits --format=m into --format, = and m
    # where COMP_WORDBREAKS holds "=" (its default), else it is one word.
    if [[ -z $options_end ]]; then
        if [[ $cur == = && -n $(_mdtprs_values "$prev") ]]; then
            _mdtprs_reply < <(compgen -W "$(_mdtprs_values "$prev")" -- "")
            return
        fi
        if [[ $prev == = && -n $(_mdtprs_values "${COMP_WORDS[COMP_CWORD-2]}") ]]; then
            _mdtprs_reply < <(compgen -W "$(_mdtprs_values "${COMP_WORDS[COMP_CWORD-2]}")" -- "$cur")
            return
        fi
        case $cur in
            --format=*|--names=*)
                _mdtprs_reply < <(compgen -P "${cur%%=*}=" -W "$(_mdtprs_values "${cur%%=*}")" -- "${cur#*=}")
                return
                ;;
        esac
        case $prev in
            --format|--names)
                _mdtprs_reply < <(compgen -W "$(_mdtprs_values "$prev")" -- "$cur")
                return
                ;;
            -C)
                _mdtprs_reply < <(compgen -d -- "$(_mdtprs_unquoted "$cur")")
                compopt -o filenames 2>/dev/null
                return
                ;;
        esac
        if [[ $cur == -* ]]; then
            local options="--help"
            case $command in
                identify) options+=" --json" ;;
                list) options+=" --json --raw-names --format= --match-case --each --bytes" ;;
                test) options+=" --json --format= --progress --no-progress" ;;
                extract) options+=" -C --names= -k --keep -q --quiet -v --verbose --each --format= --match-case --progress --no-progress" ;;
                create) options+=" -v --verbose -f --force --format= --names= --json --progress --no-progress" ;;
                rebuild) options+=" -v --verbose -f --force --format= --names= --json --add --progress --no-progress" ;;
                cat) options+=" --format= --match-case -f --force" ;;
            esac
            _mdtprs_reply < <(compgen -W "$options" -- "$cur")
            [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            return
        fi
    fi
    _mdtprs_reply < <(compgen -f -- "$(_mdtprs_unquoted "$cur")")
    compopt -o filenames 2>/dev/null
}
complete -F _mdtprs mdtprs
