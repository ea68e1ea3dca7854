#!/usr/bin/env bash
# zentor3_install_packages against stand-ins for apt-get, dpkg-query, systemctl and sudo, in a
# folder of the test's own that stands for / (ZENTOR3_SETUP_ROOT): however the install ends,
# the user services it enabled are taken back, and a conflict is named. Nothing here runs the
# machine's apt-get or touches its /etc/systemd/user.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
bin=$work/bin
mkdir -p "$bin" "$work/tmp" "$root/etc/systemd/user/sockets.target.wants"
# A service that was enabled before the install and must stay so.
ln -s /usr/lib/systemd/user/dirmngr.socket "$root/etc/systemd/user/sockets.target.wants/dirmngr.socket"

# Every package is installed but those the case lists in $work/missing.
cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for pkg; do :; done
grep -qxF "$pkg" "$STANDIN/missing" && exit 1
echo "install ok installed"
EOF
# "apt-get install -s" plans a removal for each line "PACKAGES<TAB>REMOVED" of $STANDIN/removals
# whose packages were all asked for. The real install refuses such a plan (--no-remove), or
# enables the services of pulseaudio and pipewire-pulse and ends as $STANDIN_THEN says.
cat >"$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
[ "$1" = install ] || exit 0
shift
asked=() simulate=0
while [ $# -gt 0 ]; do
    case $1 in
    -s) simulate=1 ;;
    -o) shift ;;
    -*) ;;
    *) asked+=("$1") ;;
    esac
    shift
done
removed=()
while IFS=$'\t' read -r packages removes; do
    all=1
    for pkg in $packages; do
        printf '%s\n' "${asked[@]}" | grep -qxF "$pkg" || all=0
    done
    [ "$all" -eq 0 ] || removed+=("$removes")
done <"$STANDIN/removals"
if [ "$simulate" -eq 1 ]; then
    [ ${#removed[@]} -eq 0 ] || printf 'Remv %s [1.0]\n' "${removed[@]}"
    printf 'Inst %s (1.0 Debian:12/stable [amd64])\n' "${asked[@]}"
    exit 0
fi
if [ ${#removed[@]} -gt 0 ]; then
    echo "E: Packages need to be removed but remove is disabled."
    exit 100
fi
units=$ZENTOR3_SETUP_ROOT/etc/systemd/user
mkdir -p "$units/default.target.wants"
ln -s /usr/lib/systemd/user/pulseaudio.socket "$units/sockets.target.wants/pulseaudio.socket"
ln -s /usr/lib/systemd/user/pipewire-pulse.socket "$units/sockets.target.wants/pipewire-pulse.socket"
ln -s /usr/lib/systemd/user/pipewire-pulse.service "$units/default.target.wants/pipewire-pulse.service"
ln -s /usr/lib/systemd/user/dirmngr.socket "$units/default.target.wants/dirmngr.socket"
case $STANDIN_THEN in
fail) exit 100 ;;
# Ctrl-C or a closed terminal: the signal reaches the whole foreground group.
interrupt) kill -INT 0 ;;
hangup) kill -HUP 0 ;;
# A TERM for the script alone, which waits for the install to end.
terminate) kill -TERM "$PPID" ;;
esac
sleep 0.2
exit 0
EOF
cat >"$bin/systemctl" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$STANDIN/systemctl"
EOF
cat >"$bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
chmod +x "$bin"/*

links() {
    find "$root/etc/systemd/user" -type l -printf '%P -> %l\n' | sort
}
links_before=$(links)
failures=0
fail() {
    echo "FAIL $case_name: $*"
    failures=1
}

# check NAME THEN STATUS MISSING REMOVALS CALLER [LINE...]: a shell that has sourced set-up and
# run CALLER installs MISSING (REMOVALS as above); it must end with STATUS and print the
# LINEs in their order, and leave the links as they were and no file in its temporary folder.
# The cases share the folder, so each also shows that the one before left nothing behind.
check() {
    case_name=$1
    local then=$2 expected=$3 missing=$4 removals=$5 caller=$6
    shift 6
    local out=$work/out status=0
    tr ' ' '\n' <<<"$missing" >"$work/missing"
    printf '%b' "$removals" >"$work/removals"
    rm -f "$work/systemctl"
    # A session of its own: the group a signal is sent to holds the case alone. The signals
    # that a command started in the background ignores are taken back to their defaults.
    setsid env --default-signal=INT,TERM,HUP PATH="$bin:$PATH" STANDIN="$work" STANDIN_THEN="$then" \
        ZENTOR3_SETUP_ROOT="$root" TMPDIR="$work/tmp" bash -c '
        source "$1/script/setup"
        [ "$(command -v apt-get)" = "$2/apt-get" ] || { echo "not the stand-in apt-get"; exit 1; }
        eval "$3"
        zentor3_install_packages $4
        for line in "${ZENTOR3_NOT_INSTALLED[@]}"; do echo "left out $line"; done
        echo "traps after: $(trap -p INT TERM HUP)"' \
        _ "$source_dir" "$bin" "$caller" "$missing" </dev/null >"$out" 2>&1 &
    { wait "$!"; } 2>/dev/null || status=$?
    [ "$status" -eq "$expected" ] || fail "status $status, not $expected"
    [ "$(links)" = "$links_before" ] \
        || fail "links under etc/systemd/user differ: $(diff <(echo "$links_before") <(links) | grep '^[<>]' | paste -sd' ' -)"
    [ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
    local line at=0 found
    for line; do
        found=$(tail -n +$((at + 1)) "$out" | grep -nxF -m1 -- "$line" | cut -d: -f1 || true)
        [ -n "$found" ] || { fail "no line \"$line\" after the lines before"; break; }
        at=$((at + found))
    done
    if [ "$failures" -ne 0 ]; then
        sed 's/^/    /' "$out"
        exit 1
    fi
    echo "PASS $case_name"
}

# dirmngr.socket: a new link of a service enabled before, which systemctl is not asked about.
taken_back="Not enabled for every user's login, as the install did: dirmngr.socket pipewire-pulse.service pipewire-pulse.socket pulseaudio.socket"
disabled="--root=$root --global disable pipewire-pulse.service pipewire-pulse.socket pulseaudio.socket"
check success exit 0 "pulseaudio pipewire-pulse" "" "" "$taken_back" "traps after: "
grep -qxF -- "$disabled" "$work/systemctl" || { echo "FAIL success: systemctl was not asked: $disabled"; exit 1; }
check "apt-get fails after the links exist" fail 100 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "Ctrl-C during the install" interrupt 130 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "terminal closed during the install" hangup 129 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "TERM for the script alone" terminate 143 "pulseaudio pipewire-pulse" "" "" "$taken_back"
# The caller's trap runs after the take-back; when it returns, apt-get's status ends the command.
check "Ctrl-C with the caller's own traps" interrupt 130 "pulseaudio pipewire-pulse" "" \
    "trap 'echo caller INT' INT; trap 'echo caller HUP' HUP" "$taken_back" "caller INT"
check "the caller's own traps after an install" exit 0 "pulseaudio" "" "trap 'echo caller INT' INT" \
    "traps after: trap -- 'echo caller INT' SIGINT"
check "a package that alone would remove one" exit 0 "pulseaudio pipewire-pulse" "pulseaudio\tpipewire-audio\n" "" \
    "Not installing pulseaudio: it conflicts with pipewire-audio, which apt-get would remove" \
    "Installing: pipewire-pulse" "left out pulseaudio: installing it would remove pipewire-audio"
check "packages that together would remove one" exit 100 "xvfb sox" "xvfb sox\tlibold\n" "" \
    "E: Packages need to be removed but remove is disabled." \
    "Not installing xvfb sox: together they would make apt-get remove libold; nothing was removed"
