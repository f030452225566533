#!/usr/bin/env bash
# The manual pages and the completion follow the programs, so that a new command, option or
# exit status cannot go unnoticed:
#   - every command of veyractl --help has its subsection in veyractl(1), and every subsection
#     of the page's COMMANDS is a command;
#   - every option of veyractl --help is in the page as shipped (the options of watch it does
#     not describe come from the help: scripts/debian/veyractl-page.sh), and every option the
#     page names outside its examples is one of veyractl's;
#   - the page's EXIT STATUS lists exactly the exit statuses veyractl declares;
#   - kivsim(1) describes exactly the options of kivsim --help;
#   - the completion offers every command, each command's own options, files where a command
#     or option takes a file, and nothing where it takes none.
#
#   manual_pages.sh <veyractl> <kivsim> <source folder>
set -uo pipefail
veyractl="$(realpath "$1")" kivsim="$(realpath "$2")" source="$(realpath "$3")"
sim_page="$source/docs/man/kivsim.1"
completion="$source/scripts/debian/veyractl.bash-completion"
failures=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
page="$scratch/veyractl.1"
bash "$source/scripts/debian/veyractl-page.sh" "$veyractl" "$source/docs/man/veyractl.1" "$page" || {
    echo "FAILED: the page as shipped could not be made"
    exit 1
}

problem() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# The lines of $2 (a file) from the section ".SH $1" to the next section.
section_of() {
    awk -v name="$1" '/^\.SH / { inside = ($0 == ".SH " name || $0 == ".SH \"" name "\"") ; next } inside' "$2"
}
# The lines of $1 (a file) outside its examples (.EX to .EE).
outside_examples() {
    awk '/^\.EX/ { skip = 1 } !skip { print } /^\.EE/ { skip = 0 }' "$1"
}
# What is in the first list and not in the second (each one a line).
missing_from() {
    comm -23 <(sort -u <<<"$1") <(sort -u <<<"$2") | grep .
}

help="$("$veyractl" --help)" || {
    echo "FAILED: veyractl --help ended with an error"
    exit 1
}
commands="$(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p')"
options="$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)"
[ "$(wc -l <<<"$commands")" -ge 20 ] || problem "only $(wc -l <<<"$commands") commands read from the help"

# Commands: one subsection each, named by the command.
page_commands="$(section_of COMMANDS "$page" | sed -n 's/^\.SS "\{0,1\}\([a-z][a-z0-9-]*\).*/\1/p')"
if gone="$(missing_from "$commands" "$page_commands")"; then
    problem "commands of veyractl --help without a subsection in COMMANDS of veyractl.1:" $gone
fi
if extra="$(missing_from "$page_commands" "$commands")"; then
    problem "subsections of veyractl.1 that are no command of veyractl --help:" $extra
fi

# Options, written \-\- in the page.
page_options="$(outside_examples "$page" | grep -oE -- '\\-\\-[a-z][a-z0-9]*(\\-[a-z0-9]+)*' | sed 's/\\-/-/g' | sort -u)"
if gone="$(missing_from "$options" "$page_options")"; then
    problem "options of veyractl --help not in veyractl.1:" $gone
fi
if extra="$(missing_from "$page_options" "$options")"; then
    problem "options named in veyractl.1 that veyractl --help does not have:" $extra
fi

# Exit statuses: those declared in the program against the page's table.
declared="$(sed -n '/^enum class CliExit/,/^};/p' "$source/cli/CliCommand.h" |
    sed -n 's/^ *[A-Za-z]* = \([0-9]*\),.*/\1/p')"
[ -n "$declared" ] || problem "no exit statuses found in cli/CliCommand.h"
tabled="$(section_of "EXIT STATUS" "$page" | sed -n 's/^\.B \([0-9]*\)$/\1/p')"
if gone="$(missing_from "$declared" "$tabled")"; then
    problem "exit statuses of veyractl missing from EXIT STATUS of veyractl.1:" $gone
fi
if extra="$(missing_from "$tabled" "$declared")"; then
    problem "exit statuses in veyractl.1 that veyractl does not declare:" $extra
fi

# kivsim: the options of its help against those its page describes.
sim_options="$("$kivsim" --help 2>&1 | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)"
[ -n "$sim_options" ] || problem "no options read from kivsim --help"
sim_page_options="$(section_of OPTIONS "$sim_page" | grep -E '^\.(B|BI|BR) ' |
    grep -oE -- '^\.[BIR]* \\-\\-[a-z][a-z0-9]*(\\-[a-z0-9]+)*' | sed 's/^\.[BIR]* //; s/\\-/-/g' | sort -u)"
if gone="$(missing_from "$sim_options" "$sim_page_options")"; then
    problem "options of kivsim --help not described in OPTIONS of kivsim.1:" $gone
fi
if extra="$(missing_from "$sim_page_options" "$sim_options")"; then
    problem "options described in kivsim.1 that kivsim --help does not have:" $extra
fi

# The completion, as bash runs it on Tab, in one shell for all cases: each line of standard
# input is the words after "veyractl", the word being completed after the last ":" (it may
# be empty); each line of output is the candidates, sorted, separated by spaces.
complete_lines() {
    bash -c '. "$1"
        while IFS= read -r line; do
            read -ra words <<<"${line%:*}"
            COMP_WORDS=("$2" "${words[@]}" "${line##*:}")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _veyractl
            printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
        done' completion "$completion" "$veyractl"
}
general="$(sed -n '/^Options:/,/^Commands:/p' <<<"$help" | grep -o -- '--[a-z][a-z0-9-]*')"
touch "$scratch/module.json"
cd "$scratch" || exit 1
cases=":"$'\n'
expected="$(sort <<<"$commands" | paste -sd ' ')"$'\n'
# Each command's line of the help: its name, then its own options in brackets.
while IFS= read -r line; do
    own="$(grep -o -- '\[--[a-z0-9-]*' <<<"$line" | tr -d '[')"
    cases+="$(awk '{ print $1 }' <<<"$line"):--"$'\n'
    expected+="$(printf '%s\n' $general $own | sort -u | paste -sd ' ')"$'\n'
done < <(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep '^  [a-z]')
# Files where a command or option takes one, nothing where it takes a number or a name.
for words in "backup" "restore" "download" "watch --out" "--json backup"; do
    cases+="$words:mo"$'\n'
    expected+="module.json"$'\n'
done
for words in "region" "weight --timeout" "watch"; do
    cases+="$words:mo"$'\n'
    expected+=$'\n'
done
got="$(complete_lines <<<"${cases%$'\n'}")"$'\n'
if [ "$got" != "$expected" ]; then
    while IFS=$'\t' read -r case want have; do
        [ "$want" = "$have" ] || problem "veyractl ${case/:/ }<Tab> offers \"$have\" instead of \"$want\""
    done < <(paste <(printf '%s' "$cases") <(printf '%s' "$expected") <(printf '%s' "$got"))
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures problems: update docs/man/ or scripts/debian/veyractl.bash-completion with the program"
    exit 1
fi
echo "veyractl.1: $(wc -l <<<"$commands") commands, $(wc -l <<<"$options") options," \
    "$(wc -l <<<"$declared") exit statuses; kivsim.1: $(wc -l <<<"$sim_options") options; the completion" \
    "offers every command and each command's options"
