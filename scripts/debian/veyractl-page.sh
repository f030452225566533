#!/usr/bin/env bash
# veyractl(1) as shipped: docs/man/veyractl.1, with every option of `watch` and every command
# that the page does not describe by hand added from the program's own help (an option's
# synopsis and its entry under OPTIONS, a command's subsection under COMMANDS, where the page
# marks the places). A destination of `watch` declares its options in the program, and a read
# of the module is a row of its table, so a new one is in the page without an edit of it; what
# the page describes by hand is left as it is.
#
#   veyractl-page.sh <veyractl> <docs/man/veyractl.1> <output>
set -euo pipefail
veyractl="$1" template="$2" output="$3"
marker='Options of watch that this page does not describe follow here'
command_marker='Commands that this page does not describe follow here'

help="$("$veyractl" --help)"
for place in "$marker" "$command_marker"; do
    grep -qF ".\\\" $place" "$template" || {
        echo "veyractl-page.sh: $template has no place marked: $place" >&2
        exit 1
    }
done

# "--name" as the page writes it.
roff_option() { printf '%s' "${1//-/\\-}"; }
# A sentence of the help as a line of the page: its first letter up, a full stop, hyphens and
# backslashes as roff keeps them.
roff_text() {
    local text="${1^}"
    [[ $text == *. ]] || text+="."
    sed 's/\\/\\e/g; s/-/\\-/g; s/^[.'"'"']/\\\&&/' <<<"$text"
}

watch_line="$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep '^  watch ' || true)"
described="$(grep -vF '.\"' "$template")" # the page without its comments
synopsis="" entries=""
while IFS= read -r item; do
    option="${item%% *}" value=""
    [[ $item == *" "* ]] && value="${item#* }"
    name="$(roff_option "$option")"
    grep -qF -- "$name" <<<"$described" && continue
    description="$(sed -n "s/^  $option\( [^ ]*\)\? \{2,\}//p" <<<"$help")"
    description="${description%%$'\n'*}"
    if [[ -n $value ]]; then
        synopsis+=" [\\fB$name\\fR \\fI$value\\fR]"
        entries+=".TP"$'\n'".BI $name \" $value\""$'\n'
    else
        synopsis+=" [\\fB$name\\fR]"
        entries+=".TP"$'\n'".B $name"$'\n'
    fi
    entries+=".RB ( watch )"$'\n'"$(roff_text "$description")"$'\n'
done < <(grep -o '\[--[^]]*\]' <<<"$watch_line" | tr -d '[]')

# The commands of the help, one a line: the command with its arguments, two blanks or more, and
# what it does (the help wraps it onto lines of its own, indented).
command_entries() {
    sed -n '/^Commands:/,/^$/p' <<<"$help" | sed '1d;/^$/d' |
        awk '/^  [a-z]/ { if (entry != "") print entry; entry = substr($0, 3); next }
             { sub(/^ +/, ""); entry = entry " " $0 }
             END { if (entry != "") print entry }'
}
subsections=""
while IFS= read -r entry; do
    command="${entry%% *}"
    grep -qx "\.SS \"\{0,1\}$command\"\{0,1\}" <<<"$described" && continue
    usage="$(sed 's/  .*//' <<<"$entry")" summary="$(sed 's/^[^ ]*\( [^ ]\+\)*  \+//' <<<"$entry")"
    [[ $summary == "$entry" ]] && summary=""
    subsections+=".SS $command"$'\n'
    if [[ $usage != "$command" ]]; then
        subsections+="\\fB$command\\fR $(sed 's/\\/\\e/g; s/-/\\-/g' <<<"${usage#* }")"$'\n'".PP"$'\n'
    fi
    [[ -n $summary ]] && subsections+="$(roff_text "$summary")"$'\n'
done < <(command_entries)

# Values through the environment: awk would take the backslashes of -v values as escapes.
synopsis="$synopsis" entries="$entries" marker="$marker" \
    subsections="$subsections" command_marker="$command_marker" awk '
    index($0, "\\fBwatch\\fR ") == 1 { print $0 ENVIRON["synopsis"]; next }
    index($0, ".\\\" " ENVIRON["marker"]) == 1 { print; printf "%s", ENVIRON["entries"]; next }
    index($0, ".\\\" " ENVIRON["command_marker"]) == 1 { print; printf "%s", ENVIRON["subsections"]; next }
    { print }' "$template" >"$output"
