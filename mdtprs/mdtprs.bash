# bash completion for mdtprs: its commands, each command's options, the
# values of --format and --names, folders after -C, files elsewhere.
_mdtprs() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            identify|list|test|extract|create|rebuild) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "identify list test extract create rebuild --help --version" -- "$cur"))
        return
    fi
    case $prev in
        -C) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    case $cur in
        --format=*) COMPREPLY=($(compgen -W "mdt prs" -- "${cur#--format=}")); return ;;
        --names=*) COMPREPLY=($(compgen -W "utf-8 raw" -- "${cur#--names=}")); return ;;
        -*)
            local options="--help"
            case $command in
                identify) options+=" --json" ;;
                list) options+=" --json --raw-names --format=" ;;
                test) options+=" --json --format= --progress --no-progress" ;;
                extract) options+=" -C --names= -k --keep -q --quiet --each --format= --progress --no-progress" ;;
                create|rebuild) options+=" -v --verbose -f --force --format= --names= --progress --no-progress" ;;
            esac
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
            return
            ;;
    esac
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames
}
complete -F _mdtprs mdtprs
