#!/usr/bin/env bash
# Installs what is missing, builds the tool, veyractl, kivsim and the stand-in device library,
# and makes their Debian package build/debian/veyratool_<version>_<arch>.deb with CPack
# (docs/debian.md). Install it with: sudo apt install ./build/debian/veyratool_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
veyra_install_deb_deps
# veyractl's OPC UA server (serve --opcua): open62541 from its archive beside the repository,
# built once into its cache folder; without the archive the package's veyractl lacks it.
bash "$root/scripts/build-open62541.sh" || [ $? -eq 3 ] || exit 1
veyra_build "$root" VeyraTool veyractl kivsim VeyraSDK veyra_debian_files
rm -f "$root"/build/debian/veyratool_*.deb
(cd "$root/build" && cpack --config CPackConfig.cmake)
ls "$root"/build/debian/veyratool_*.deb
