# Shared by ./run, ./test and .ci/run.
say() { printf '==> %s\n' "$*"; }

# Parallel but modest: every core on small machines, at most 8 elsewhere.
trevalon_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 8 ] && n=8
    echo "${TREVALON_JOBS:-$n}"
}

# configure_build DIR [cmake options...]
configure_build() {
    local dir=$1
    shift
    say "configuring $dir $*"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"/tmp/trevalon-configure-$$.log" 2>&1 || {
        cat "/tmp/trevalon-configure-$$.log"
        rm -f "/tmp/trevalon-configure-$$.log"
        return 1
    }
    rm -f "/tmp/trevalon-configure-$$.log"
}
