# Sourced by the scripts in scripts/: installs the Debian packages a script
# needs, so that each one runs on a fresh machine. A script lists its
# packages in one array and calls install_packages "${packages[@]}"; those
# that build with clang call install_clang_runtime after it.

# The package of compiler-rt (sanitizers, libFuzzer) that belongs to the
# installed clang: its name carries clang's major version.
clang_runtime_package() {
  local version
  version=$(clang -dumpversion)
  echo "libclang-rt-${version%%.*}-dev"
}

# Installs those of the named packages that are missing, as root or through
# sudo.
install_packages() {
  local p
  local -a missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "== installing: ${missing[*]}" >&2
  local -a sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The runtime of the clang that install_packages has put in place.
install_clang_runtime() { install_packages "$(clang_runtime_package)"; }

# The installer builders the examples run (examples/run_examples.py): each is
# installed if it can be; one that cannot is named, and the examples that need
# it are skipped with a message instead of failing the run.
install_example_tools() {
  local p
  for p in nsis wixl; do
    install_packages "$p" || echo "== examples: could not install $p; the examples that need it are skipped" >&2
  done
}
