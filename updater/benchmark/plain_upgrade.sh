#!/usr/bin/env bash
# The dfu-util commands of one upgrade and verification, run back to back by a plain shell with
# the same arguments as the program: the floor that the program's end-to-end time is compared
# with. The worker's fixed pauses are not slept here; the benchmark adds them.
#
# Usage: plain_upgrade.sh upgrade|listings
#   upgrade:  the poll listing during which the install click comes, the listing that confirms
#             the unit before the write, the write (leaving DFU mode), listings until the
#             restarted unit is back, the two reads of the unit's information, the listing that
#             confirms it before the read-back, the read-back and its comparison with the image.
#   listings: five listings.
# Environment: DFU_UTIL, IMAGE (the image to write), WORK (a scratch directory), and the emulated
# unit's EMULATED_UNIT_DIR and LD_LIBRARY_PATH.
# Prints one line per command: its name and its duration in microseconds.
set -euo pipefail

now_us() { echo "${EPOCHREALTIME/./}"; }

# Runs a command as the program does, keeping its standard output; sets $output.
timed() {
    local name=$1
    shift
    local start end
    start=$(now_us)
    output=$("$@") || true
    end=$(now_us)
    echo "$name $((end - start))"
}

dfu() { "$DFU_UTIL" -d 0483 "$@"; }

upgrade() {
    local size
    size=$(stat -c %s "$IMAGE")
    timed poll_listing dfu -l
    timed confirm_listing dfu -l
    timed download dfu -a 0 -s 0x08000000:leave -D "$IMAGE"
    while :; do
        timed rescan_listing dfu -l
        grep -q 'Found DFU' <<<"$output" && break
    done
    rm -f "$WORK/uploaded_OTP.bin" "$WORK/uploaded_FW_info.bin" "$WORK/uploaded_FW.bin"
    timed read_otp dfu -a 2 -s 0x1FFF7800:512 -U "$WORK/uploaded_OTP.bin"
    timed read_fw_info dfu -a 0 -s 0x08000000:2048 -U "$WORK/uploaded_FW_info.bin"
    timed confirm_listing dfu -l
    timed read_back dfu -a 0 -s "0x08000000:$size" -U "$WORK/uploaded_FW.bin"
    timed compare cmp "$IMAGE" "$WORK/uploaded_FW.bin"
    cmp -s "$IMAGE" "$WORK/uploaded_FW.bin"
}

listings() {
    for _ in 1 2 3 4 5; do
        timed listing dfu -l
    done
}

case "${1:-}" in
upgrade) upgrade ;;
listings) listings ;;
*)
    echo "usage: $0 upgrade|listings" >&2
    exit 2
    ;;
esac
