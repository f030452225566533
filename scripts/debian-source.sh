# Sourced by the scripts that cross-build others' sources for Windows: Debian source packages,
# fetched with apt-get through a package list of the caller's own (list, state and cache
# folders under its work folder), so that the system's own lists stay as they are.
#
# The archive is the one the machine already uses: the deb-src entries are made from the
# machine's own apt sources, for its release's suites (bookworm, bookworm-updates,
# bookworm-security, ...). VEYRA_DEBIAN_MIRROR=URL names another archive instead.

# The deb-src lines for the machine's Debian suites, one a line.
veyra_debian_source_lines() {
    local codename keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    if [ -z "$codename" ]; then
        echo "No release codename in /etc/os-release: cannot tell which suites hold the sources" >&2
        return 1
    fi
    if [ -n "${VEYRA_DEBIAN_MIRROR:-}" ]; then
        echo "deb-src [signed-by=$keyring] $VEYRA_DEBIAN_MIRROR $codename main"
        return 0
    fi
    # Every entry apt uses, in either format of the sources files; without release
    # information apt lists them also where no list has been downloaded yet.
    # shellcheck disable=SC2016
    apt-get indextargets --no-release-info --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' |
        awk -v codename="$codename" -v keyring="$keyring" \
            '$1 == "deb" && ($3 == codename || index($3, codename "-") == 1) {
                 print "deb-src [signed-by=" keyring "] " $2 " " $3 " " $4
             }' | sort -u
}

# veyra_debian_source WORK PACKAGE [VERSION]
# Unpacks Debian's source package PACKAGE, with Debian's patches applied, into WORK/src and
# prints the folder it unpacked into. Without VERSION the newest version whose files the
# archive serves: an archive may list a version (a security update, say) before it serves
# all of its files.
veyra_debian_source() {
    local work="$1" package="$2" version="${3:-}" apt="$1/apt" candidates candidate
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
    veyra_debian_source_lines >"$apt/sources.list" || return 1
    if [ ! -s "$apt/sources.list" ]; then
        echo "The machine's apt sources name no Debian archive for its release (apt-get indextargets)" >&2
        return 1
    fi
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=$(id -un)")
    apt-get "${opts[@]}" -qq update || return 1
    if [ -n "$version" ]; then
        candidates="$version"
    else
        candidates="$(apt-cache "${opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -u -r -V)"
    fi
    for candidate in $candidates; do
        rm -rf "$work/src" && mkdir -p "$work/src"
        if (cd "$work/src" && apt-get "${opts[@]}" -qq source "$package=$candidate" >"$work/apt-source.log" 2>&1); then
            find "$work/src" -mindepth 1 -maxdepth 1 -type d
            return 0
        fi
        echo "$package $candidate: $(grep -m 1 '^E: ' "$work/apt-source.log" || tail -n 1 "$work/apt-source.log");" \
            "trying an older version" >&2
    done
    echo "No version of Debian's source package $package could be fetched" >&2
    return 1
}
