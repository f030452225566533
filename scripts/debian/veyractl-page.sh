#!/usr/bin/env bash
# veyractl(1) as shipped: docs/man/veyractl.1, with every option of `watch` that the page does
# not describe by hand added from the program's own help (its synopsis and its entry under
# OPTIONS, where the page marks the place). A destination of `watch` declares its options in
# the program, so a new one is in the page without an edit of it; one the page describes by
# hand is left as it is.
#
#   veyractl-page.sh <veyractl> <docs/man/veyractl.1> <output>
set -euo pipefail
veyractl="$1" template="$2" output="$3"
marker='Options of watch that this page does not describe follow here'

help="$("$veyractl" --help)"
grep -qF ".\\\" $marker" "$template" || {
    echo "veyractl-page.sh: $template has no place marked for the options of watch" >&2
    exit 1
}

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

# Values through the environment: awk would take the backslashes of -v values as escapes.
synopsis="$synopsis" entries="$entries" marker="$marker" awk '
    index($0, "\\fBwatch\\fR ") == 1 { print $0 ENVIRON["synopsis"]; next }
    index($0, ".\\\" " ENVIRON["marker"]) == 1 { print; printf "%s", ENVIRON["entries"]; next }
    { print }' "$template" >"$output"
