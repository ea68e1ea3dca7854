#!/usr/bin/env bash
# script/test's check of the user's PulseAudio folder, against a folder of the test's own as
# a desktop leaves it: what a server or client of the tests could write there fails the run,
# what the desktop's own server writes passes.
set -euo pipefail
source "$1/script/user-pulse"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Where a name run as a command would leave its canary.
cd "$work"
pulse=$work/pulse
id=0123456789abcdef0123456789abcdef

desktop_folder() {
    rm -rf "$pulse"
    mkdir -m 700 "$pulse"
    head -c 256 /dev/urandom >"$pulse/cookie"
    chmod 600 "$pulse/cookie"
    echo "autospawn = no" >"$pulse/client.conf"
    echo alsa_output.pci-0000_00_1f.3.analog-stereo >"$pulse/$id-default-sink"
    echo alsa_input.pci-0000_00_1f.3.analog-stereo >"$pulse/$id-default-source"
    echo card >"$pulse/$id-card-database.tdb"
}

# Names a shell would split, quote, match or run, in the folder and below, for the cases with
# $odd set.
# shellcheck disable=SC2016 # a name, not an expansion
odd_names=("it's" 'a "quoted" name' 'back\slash' 'x$(touch INJECTED)' '*' '[' $'tab\there' $'new\nline'
    '-default-sink x')
add_odd_names() {
    local name
    mkdir "$pulse/odd dir\\"
    for name in "${odd_names[@]}"; do
        echo "$name" >"$pulse/$name"
        chmod 644 "$pulse/$name"
        echo "$name" >"$pulse/odd dir\\/$name"
    done
}

failures=0
verdict() { # NAME FOUND EXPECTED
    if [ -e INJECTED ]; then
        echo "FAIL $1: a name was run as a command"
        rm INJECTED
        failures=1
    elif [ "$2" = "$3" ]; then
        echo "PASS $1"
    else
        echo "FAIL $1: found \"$2\", not \"$3\""
        failures=1
    fi
}
# check NAME CHANGE [CHANGES]: CHANGE run in the folder must be found as CHANGES, or as
# nothing without them.
odd=""
check() {
    local before
    desktop_folder
    [ -z "$odd" ] || add_odd_names
    before=$(user_pulse_state "$pulse")
    (cd "$pulse" && eval "$2")
    verdict "$1" "$(user_pulse_changes "$pulse" "$before")" "${3:-}"
}

check "nothing changed" ":"
check "the desktop picks another output" "echo alsa_output.usb-headset.analog-stereo >$id-default-sink"
check "the desktop picks another input" "echo bluez_source.00_11_22_33_44_55.handsfree_head_unit >$id-default-source"
check "the desktop rewrites a database" "echo another >>$id-card-database.tdb"
check "a test's sink is the default" "echo zentor3_null >$id-default-sink" "./$id-default-sink: now names zentor3_null"
check "a test's source is the default" "echo zentor3_listen.monitor >$id-default-source" \
    "./$id-default-source: now names zentor3_listen.monitor"
check "a state file that was not there" "echo x >$id-stream-volumes.tdb" "./$id-stream-volumes.tdb: new"
check "an entry gone" "rm client.conf" "./client.conf: gone"
check "another cookie" "head -c 256 /dev/urandom >cookie" "./cookie: contents changed"
check "another client configuration" "echo 'autospawn = yes' >client.conf" "./client.conf: contents changed"
check "a mode changed" "chmod 644 cookie" "./cookie: was f 600, now f 644"

odd=1
check "odd names, nothing changed" ":"
check "odd names, the desktop rewrites a database" "echo another >>$id-card-database.tdb"
check "odd names, a new one" "touch 'odd dir\\/y\$(touch INJECTED)'" "./odd\\ dir\\\\/y\\\$\\(touch\\ INJECTED\\): new"
check "odd names, a new one on two lines" "touch \$'two\\nlines'" "\$'./two\\nlines': new"
check "odd names, one gone" "rm \"it's\"" "./it\\'s: gone"
check "odd names, one changed" "chmod 600 'x\$(touch INJECTED)'" "./x\\\$\\(touch\\ INJECTED\\): was f 644, now f 600"
odd=""

rm -rf "$pulse"
before=$(user_pulse_state "$pulse")
mkdir "$pulse"
head -c 256 /dev/urandom >"$pulse/cookie"
verdict "a folder and cookie that were not there" "$(user_pulse_changes "$pulse" "$before")" "$(printf './cookie: new\n.: new')"
exit "$failures"
