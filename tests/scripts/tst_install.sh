#!/usr/bin/env bash
# zentor3_install_packages against stand-ins for apt-get, dpkg-query, systemctl, id and sudo, in
# a folder of the test's own that stands for / (ZENTOR3_SETUP_ROOT): however the install ends,
# the user services it enabled are taken back and those enabled before stay, a link that cannot
# be taken back is named and fails the command, and a conflict is named. Nothing here runs the
# machine's apt-get or sudo or touches its /etc/systemd/user.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
bin=$work/bin
units=$root/etc/systemd/user
mkdir -p "$bin" "$work/tmp" "$work/cwd" "$units/sockets.target.wants"
# Services that were enabled before the install and must stay so: PulseAudio's socket, whose
# service the install enables as well, and two more, one with a name a shell would split.
ln -s /usr/lib/systemd/user/pulseaudio.socket "$units/sockets.target.wants/pulseaudio.socket"
ln -s /usr/lib/systemd/user/dirmngr.socket "$units/sockets.target.wants/dirmngr.socket"
odd_before="it's a \"user's\" \\ own.socket"
ln -s "/usr/lib/systemd/user/$odd_before" "$units/sockets.target.wants/$odd_before"

# Every package is installed but those the case lists in $work/missing.
cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
for pkg; do :; done
grep -qxF "$pkg" "$STANDIN/missing" && exit 1
echo "install ok installed"
EOF
# "apt-get install -s" plans a removal for each line "PACKAGES<TAB>REMOVED" of $STANDIN/removals
# whose packages were all asked for. The real install refuses such a plan (--no-remove), or
# enables the services of pulseaudio and pipewire-pulse as their packages do (a link already
# there is kept) and ends as the first word of $STANDIN_THEN says.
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
read -r then _ <<<"$STANDIN_THEN"
enable() { # TARGET UNIT
    local link=$ZENTOR3_SETUP_ROOT/etc/systemd/user/$1.wants/$2
    mkdir -p "${link%/*}"
    [ -L "$link" ] || ln -s "/usr/lib/systemd/user/$2" "$link"
}
enable sockets.target pulseaudio.socket
enable default.target pulseaudio.service
enable sockets.target pipewire-pulse.socket
enable default.target pipewire-pulse.service
enable default.target dirmngr.socket
if [ "$then" = odd ]; then
    enable default.target "x\$(touch INJECTED) it's \"odd\" \\.service"
    enable default.target $'new\nline.service'
fi
case $then in
fail) exit 100 ;;
# Ctrl-C, Ctrl-\ or a closed terminal: the signal reaches the whole foreground group.
interrupt) kill -INT 0 ;;
# Bash, as this stand-in, ignores Ctrl-\ and ends as if it had not come; apt-get dies of it.
quit) kill -QUIT 0 ;;
hangup) kill -HUP 0 ;;
# A TERM for the script alone, which waits for the install to end.
terminate) kill -TERM "$PPID" ;;
esac
sleep 0.2
exit 0
EOF
# As systemctl 252 with Debian's unit files: "--global disable UNIT..." removes the links of
# each UNIT and of the units in its Also=. Set-up must need none of it.
cat >"$bin/systemctl" <<'EOF'
#!/usr/bin/env bash
root="" verb="" units=()
for arg; do
    case $arg in
    --root=*) root=${arg#--root=} ;;
    -*) ;;
    *) if [ -z "$verb" ]; then verb=$arg; else units+=("$arg"); fi ;;
    esac
done
[ "$verb" = disable ] || exit 0
for unit in "${units[@]}"; do
    case $unit in
    pulseaudio.service | pipewire.service | pipewire-pulse.service) units+=("${unit%.service}.socket") ;;
    esac
done
find "$root/etc/systemd/user" -type l -print0 | while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    for unit in "${units[@]}"; do
        [ "${link##*/}" != "$unit" ] && [ "${target##*/}" != "$unit" ] || rm -f "$link"
    done
done
EOF
# A user without root, so that every step as root goes through sudo.
cat >"$bin/id" <<'EOF'
#!/usr/bin/env bash
[ "$1" = -u ] && echo 1000
EOF
# At the take-back ("sudo rm ...") sudo does as the second word of $STANDIN_THEN says: fails
# (a refused or timed-out password, no terminal), removes all but pulseaudio.service's link,
# or first sends another signal, as the user or the system would while the take-back runs.
cat >"$bin/sudo" <<'EOF'
#!/usr/bin/env bash
read -r _ then <<<"$STANDIN_THEN"
if [ "$1" = rm ]; then
    case $then in
    refuse)
        echo "sudo: a password is required" >&2
        exit 1 ;;
    keep-one)
        args=()
        for arg; do [ "${arg##*/}" = pulseaudio.service ] || args+=("$arg"); done
        "${args[@]}"
        exit 1 ;;
    interrupt) kill -INT 0 ;;
    terminate) kill -TERM "$PPID" ;;
    esac
fi
exec "$@"
EOF
chmod +x "$bin"/*

links() {
    find "$units" -type l -printf '%P -> %l\n' | sort
}
links_before=$(links)
failures=0
fail() {
    echo "FAIL $case_name: $*"
    failures=1
}

# Whether a line of the input starts with TEXT.
starts() { # TEXT
    local line
    while IFS= read -r line; do
        [[ $line != "$1"* ]] || return 0
    done
    return 1
}

# check NAME THEN STATUS MISSING REMOVALS CALLER [LINE...]: a shell that has sourced set-up and
# run CALLER installs MISSING (REMOVALS and THEN as above); it must end with STATUS, print the
# LINEs in their order (for a LINE "!TEXT": no line after the lines before starts with TEXT),
# leave the links as they were but those in $stays (as links prints them; the case removes
# them then), and leave no file in its temporary folder or in the folder it ran in. The cases
# share the folders, so each also shows that the one before left nothing behind.
check() {
    case_name=$1
    local then=$2 expected=$3 missing=$4 removals=$5 caller=$6
    shift 6
    local out=$work/out status=0
    tr ' ' '\n' <<<"$missing" >"$work/missing"
    printf '%b' "$removals" >"$work/removals"
    # A session of its own: the group a signal is sent to holds the case alone. The signals
    # that a command started in the background ignores are taken back to their defaults. No
    # core file for a Ctrl-\.
    (cd "$work/cwd" && ulimit -c 0 && exec setsid env --default-signal=INT,TERM,HUP,QUIT PATH="$bin:$PATH" \
        STANDIN="$work" STANDIN_THEN="$then" ZENTOR3_SETUP_ROOT="$root" TMPDIR="$work/tmp" LC_ALL=C bash -c '
        source "$1/script/setup"
        [ "$(command -v apt-get)" = "$2/apt-get" ] || { echo "not the stand-in apt-get"; exit 1; }
        eval "$3"
        zentor3_install_packages $4
        for line in "${ZENTOR3_NOT_INSTALLED[@]}"; do echo "left out $line"; done
        echo "traps after: $(trap -p INT TERM HUP QUIT)"' \
        _ "$source_dir" "$bin" "$caller" "$missing" </dev/null >"$out" 2>&1) &
    { wait "$!"; } 2>/dev/null || status=$?
    [ "$status" -eq "$expected" ] || fail "status $status, not $expected"
    local links_expected
    links_expected=$(printf '%s\n' "$links_before" ${stays:+"$stays"} | sort)
    [ "$(links)" = "$links_expected" ] \
        || fail "links under etc/systemd/user differ: $(diff <(echo "$links_expected") <(links) | grep '^[<>]' | paste -sd' ' -)"
    [ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
    [ -z "$(ls -A "$work/cwd")" ] || fail "left in the folder it ran in: $(ls -A "$work/cwd")"
    local line at=0 found
    for line; do
        if [[ $line == !* ]]; then
            ! tail -n +$((at + 1)) "$out" | starts "${line#!}" || fail "a line after the lines before starts \"${line#!}\""
            continue
        fi
        found=$(tail -n +$((at + 1)) "$out" | grep -nxF -m1 -- "$line" | cut -d: -f1 || true)
        [ -n "$found" ] || { fail "no line \"$line\" after the lines before"; break; }
        at=$((at + found))
    done
    if [ "$failures" -ne 0 ]; then
        sed 's/^/    /' "$out"
        exit 1
    fi
    local link
    while IFS= read -r link; do
        [ -z "$link" ] || rm "$units/${link%% -> *}"
    done <<<"${stays:-}"
    echo "PASS $case_name"
}

# dirmngr.socket: a new link of a service enabled before, and pulseaudio.service: a new
# service of a package whose socket was enabled before.
taken_back="Not enabled for every user's login, as the install did: dirmngr.socket pipewire-pulse.service pipewire-pulse.socket pulseaudio.service"
check success exit 0 "pulseaudio pipewire-pulse" "" "" "$taken_back" "!error" "traps after: "
check "apt-get fails after the links exist" fail 100 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "Ctrl-C during the install" interrupt 130 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "Ctrl-\\ during the install" quit 131 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "terminal closed during the install" hangup 129 "pulseaudio pipewire-pulse" "" "" "$taken_back"
check "TERM for the script alone" terminate 143 "pulseaudio pipewire-pulse" "" "" "$taken_back"
# A second signal while the take-back runs neither cuts it short nor begins it again.
check "Ctrl-C again during the take-back" "interrupt interrupt" 130 "pulseaudio pipewire-pulse" "" "" \
    "$taken_back" "!$taken_back"
check "TERM during the take-back after Ctrl-\\" "quit terminate" 131 "pulseaudio pipewire-pulse" "" "" \
    "$taken_back" "!$taken_back"
check "Ctrl-C during the take-back after a closed terminal" "hangup interrupt" 129 "pulseaudio pipewire-pulse" \
    "" "" "$taken_back"
# The caller's trap runs after the take-back; when it returns, the command fails with apt-get's
# status, or with the signal's when apt-get outlived it.
check "Ctrl-C with the caller's own traps" interrupt 130 "pulseaudio pipewire-pulse" "" \
    "trap 'echo caller INT' INT; trap 'echo caller HUP' HUP" "$taken_back" "caller INT"
check "Ctrl-\\ with the caller's own trap" quit 131 "pulseaudio pipewire-pulse" "" \
    "trap 'echo caller QUIT' QUIT" "$taken_back" "caller QUIT"
check "Ctrl-\\ with the caller's trap that ends it" quit 3 "pulseaudio pipewire-pulse" "" \
    "trap 'echo caller QUIT; exit 3' QUIT" "$taken_back" "caller QUIT"
check "the caller's own traps after an install" exit 0 "pulseaudio" "" "trap 'echo caller INT' INT" \
    "traps after: trap -- 'echo caller INT' SIGINT"

# What sudo could not remove stays, named with the command that removes it; the command fails,
# with apt-get's status when the install failed too, and claims no link taken back that is not.
new_links="default.target.wants/dirmngr.socket -> /usr/lib/systemd/user/dirmngr.socket
default.target.wants/pipewire-pulse.service -> /usr/lib/systemd/user/pipewire-pulse.service
default.target.wants/pulseaudio.service -> /usr/lib/systemd/user/pulseaudio.service
sockets.target.wants/pipewire-pulse.socket -> /usr/lib/systemd/user/pipewire-pulse.socket"
still() { # UNIT LINK
    echo "error: still enabled for every user's login by the install: $1; to take it back: sudo rm -- $units/$2"
}
refused=(
    "!Not enabled"
    "$(still dirmngr.socket default.target.wants/dirmngr.socket)"
    "$(still pipewire-pulse.service default.target.wants/pipewire-pulse.service)"
    "$(still pulseaudio.service default.target.wants/pulseaudio.service)"
    "$(still pipewire-pulse.socket sockets.target.wants/pipewire-pulse.socket)"
)
stays=$new_links check "sudo refused at the take-back" "exit refuse" 1 "pulseaudio pipewire-pulse" "" "" \
    "${refused[@]}"
stays=$new_links check "sudo refused after apt-get failed" "fail refuse" 100 "pulseaudio pipewire-pulse" "" "" \
    "${refused[@]}"
stays=$new_links check "no terminal for sudo after it closed" "hangup refuse" 129 "pulseaudio pipewire-pulse" "" "" \
    "${refused[@]}"
stays="default.target.wants/pulseaudio.service -> /usr/lib/systemd/user/pulseaudio.service" \
    check "one link sudo could not remove" "exit keep-one" 1 "pulseaudio pipewire-pulse" "" "" \
    "$(still pulseaudio.service default.target.wants/pulseaudio.service)" "!error" \
    "Not enabled for every user's login, as the install did: dirmngr.socket pipewire-pulse.service pipewire-pulse.socket"

# Names are data: quotes, a backslash, spaces, a newline and a command are neither split nor
# run, and are named as a shell would quote them.
check "links with odd names" odd 0 "pulseaudio pipewire-pulse" "" "" "!error" \
    "Not enabled for every user's login, as the install did: \$'new\\nline.service' dirmngr.socket pipewire-pulse.service pipewire-pulse.socket pulseaudio.service x\\\$\\(touch\\ INJECTED\\)\\ it\\'s\\ \\\"odd\\\"\\ \\\\.service"

check "a package that alone would remove one" exit 0 "pulseaudio pipewire-pulse" "pulseaudio\tpipewire-audio\n" "" \
    "Not installing pulseaudio: it conflicts with pipewire-audio, which apt-get would remove" \
    "Installing: pipewire-pulse" "left out pulseaudio: installing it would remove pipewire-audio"
check "packages that together would remove one" exit 100 "xvfb sox" "xvfb sox\tlibold\n" "" \
    "E: Packages need to be removed but remove is disabled." \
    "Not installing xvfb sox: together they would make apt-get remove libold; nothing was removed"
