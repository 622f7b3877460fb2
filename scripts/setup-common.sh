# Shared by scripts/run.sh and scripts/test.sh (sourced, not run): one line per stage,
# the tools' own output kept in a log that is shown only when a stage fails, and the
# one build folder both scripts use.

# Both scripts build in build/ with the same settings, so whichever runs second reuses
# what the first compiled. Settings given here explicitly put back a build/ that was
# configured differently by hand.
LH_BUILD_DIR=build
LH_CONFIGURE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLH_SANITIZE=OFF -DLH_FUZZ=OFF
    -DLH_BUILD_APP=ON -DLH_BUILD_TESTS=ON -DLH_BUILD_BENCH=ON)

lh_log_dir=""
lh_on_terminal=false
[ -t 1 ] && lh_on_terminal=true

# lh_start_log NAME: the logs of this run go to build/logs/NAME-*.log.
lh_start_log() {
    lh_log_dir="$LH_BUILD_DIR/logs"
    mkdir -p "$lh_log_dir"
    lh_log_name=$1
}

lh_stage() {
    printf '==> %s\n' "$*"
}

# lh_fail STAGE LOG: says which stage failed, shows the end of its log and stops.
lh_fail() {
    local stage=$1 log=$2
    printf '\n*** %s failed. The last lines of its log (%s):\n\n' "$stage" "$log" >&2
    tail -n 60 "$log" >&2
    exit 1
}

# lh_quiet STAGE COMMAND...: runs a command with its output in the stage's log.
lh_quiet() {
    local stage=$1
    shift
    local log="$lh_log_dir/$lh_log_name-${stage// /-}.log"
    # Run outside any "if", so that a failing command inside a shell function stops it.
    local status=0
    set +e
    (
        set -e
        "$@"
    ) >"$log" 2>&1
    status=$?
    set -e
    [ "$status" -eq 0 ] || lh_fail "$stage" "$log"
}

lh_install_packages() {
    lh_stage "Checking the Debian packages Linkharbor needs"
    # sudo asks for a password on the terminal itself, so the prompt is never hidden.
    lh_quiet "package installation" bash scripts/install-deps.sh
}

lh_configure() {
    lh_stage "Configuring the build in $LH_BUILD_DIR/"
    lh_quiet "configuration" cmake -S . -B "$LH_BUILD_DIR" "${LH_CONFIGURE_ARGS[@]}" "$@"
}

# lh_build DIR [TARGET...]: builds with a count of the steps done; on a terminal the
# count updates in place.
lh_build() {
    local dir=$1
    shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    local log="$lh_log_dir/$lh_log_name-build.log"
    local status_file="$lh_log_dir/$lh_log_name-build.status"
    lh_stage "Building (on $(nproc) cores)"
    {
        NINJA_STATUS='[%f/%t] ' cmake --build "$dir" -j "$(nproc)" "${targets[@]}" 2>&1
        echo $? >"$status_file"
    } | tee "$log" | {
        local line done="" last="" tenth=0
        while IFS= read -r line; do
            if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
                local step=${BASH_REMATCH[1]} steps=${BASH_REMATCH[2]}
                # A new count starts when ninja re-runs CMake first.
                if [ -n "$done" ] && { [ "$step" -lt "${done%/*}" ] ||
                    { [ "$step" -le 1 ] && [ "$steps" != "${done#*/}" ]; }; }; then
                    tenth=0
                fi
                done="$step/$steps"
                if $lh_on_terminal; then
                    printf '\r    %s steps' "$done"
                elif [ "$step" -gt 0 ] && [ $((step * 10 / steps)) -gt "$tenth" ]; then
                    # Without a terminal, a line at every tenth of the build.
                    tenth=$((step * 10 / steps))
                    printf '    %s steps\n' "$done"
                fi
                last=$done
            fi
        done
        if $lh_on_terminal && [ -n "$last" ]; then
            printf '\n'
        fi
        [ -n "$last" ] || printf '    nothing to rebuild\n'
    }
    if [ "$(cat "$status_file" 2>/dev/null)" != 0 ]; then
        lh_fail "The build" "$log"
    fi
}
