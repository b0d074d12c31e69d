#!/usr/bin/env bash
# dfu-util_simulator.sh: stands in for dfu-util and for the unit behind it, so that the upgrade
# tool runs its whole flow without hardware ("updater --use-simulator").
#
# Usage:
#   dfu-util_simulator.sh --dfu-util-command COMMAND [--fast-progress] [DFU-UTIL ARGUMENTS]
#
# Commands (the tool adds dfu-util's own arguments; a file path or a name comes last):
#   version                          print the banner of dfu-util 0.9
#   list                             list the units in DFU mode as "dfu-util -l" does
#   upload_OTP ... -U FILE           read the unit's 512-byte OTP area into FILE
#   upload_FW -s 0x08000000:N -U FILE
#                                    read the first N bytes of flash into FILE (0xFF where the
#                                    flash holds nothing)
#   download_FW ... -D FILE          write FILE to flash (a few seconds); the unit then restarts
#                                    and is missing from the next 3 listings
#   setup_prepared_config NAME       select a story, or plug or unplug the simulated cable
#   usage                            print this text
# Progress shows as dfu-util 0.11 prints it: writing draws an "Erase" bar, then a "Download"
# bar; every read draws an "Upload" bar. Each is redrawn after a carriage return once per
# 2048-byte block and ends with its "... done." line.
# --fast-progress makes writing and reading back take a fraction of the time. Like dfu-util,
# uploads never overwrite an existing file, and -S SERIAL (on any command) lists and opens only
# the unit of that serial number. Every message, also of a simulated failure, goes to standard
# output, except dfu-util's refusal of a serial that no attached unit has and the refusal of the
# state directory (both on standard error).
#
# Stories (setup_prepared_config NAME): selecting one resets its unit and plugs the cable in.
#   older_revision    the default: an R7 running firmware B4; the tool offers the upgrade to the
#                     carried B5, writes it, waits for the restart and verifies it
#   up_to_date        an R7 already running the carried firmware: verified at once
#   no_unit           the unit is not in DFU mode: the listing stays empty
#   blank_otp         an R7 whose OTP area was never written: judged, but nothing offered
#   other_product     a Zeno-5 (type 4) running A3: another product, nothing offered
#   two_units         two R7 units in DFU mode at once: the tool waits for a single one
#   otp_unreadable    the OTP area cannot be read: the read fails, the unit is left alone
#   write_fails       every write fails; the unit keeps B4 and the upgrade is offered again
#   readback_differs  the write "succeeds", but one flash byte (0x08000800) keeps its old
#                     value: the unit restarts with B5 and the verification fails
#   unknown_revision  an R7 with erased flash: its firmware information cannot be read, the
#                     tool shows an unknown firmware version and offers the upgrade
#   default           same as older_revision
# Cable:
#   unplug            the unit disappears (every command then finds no unit)
#   plug              the same unit is back, with whatever it last received
#
# State: one directory, $DFU_UTIL_SIMULATOR_STATE or else dfu-util-simulator-UID in
# $XDG_RUNTIME_DIR (when that is a directory) or in ${TMPDIR:-/tmp}. It is created on first use
# with mode 0700 and kept between runs. A state directory that is a symbolic link, belongs to
# another user or is open to group or others is refused (exit status 73): in a shared /tmp,
# another user could have put it there. Its files: "story" (selected story; none: older_revision),
# "cable" (plugged or unplugged), "restart" (listings the restarting unit still misses),
# "flash.bin" (the image last written; none: the story's image). Every file is replaced
# atomically, so plug and unplug may come from a second terminal while the tool runs; listings
# count down "restart" under a lock (the directory ".restart.lock").
# Tools: POSIX ones, as also found on BSD and macOS.
# Images: the stories' firmware images are made at build time by the project's firmware
# generator; the tool names their directory in $DFU_UTIL_SIMULATOR_IMAGES.
#
# Example, from a second terminal while the tool runs:
#   updater/simulator/dfu-util_simulator.sh --dfu-util-command setup_prepared_config unplug

set -u
export LC_ALL=C

readonly banner='dfu-util 0.9

Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.
Copyright 2010-2016 Tormod Volden and Stefan Schmidt
This program is Free Software and has ABSOLUTELY NO WARRANTY
Please report bugs to http://sourceforge.net/p/dfu-util/tickets/
'

# Exit codes as dfu-util uses them (sysexits.h), and the one of a rejected story.
readonly EX_USAGE=64 EX_NOINPUT=66 EX_SOFTWARE=70 EX_CANTCREAT=73 EX_IOERR=74
readonly EX_UNKNOWN_STORY=3

readonly restart_listings=3          # listings that miss a unit after it has been written
readonly bad_cell_offset=2048        # 0x08000800, beyond the firmware information block
readonly transfer_size=2048          # the boot loader's, as open_unit reports it
readonly erase_ms=600 download_ms=2400 read_back_ms=1000
readonly flash_address=0x08000000
readonly serials=(3276386A3139 2084345B4E31)
readonly usb_paths=(1-1 1-2)
readonly devnums=(5 6)
# Alternate settings 0 to 3 of the STM32F4 boot loader, as the listing names them.
readonly alt_names=(
    '@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg'
    '@Option Bytes  /0x1FFFC000/01*016 e'
    '@OTP Memory /0x1FFF7800/01*512 e,01*016 e'
    '@Device Feature/0xFFFF0000/01*004 e'
)
# OTP record bytes 8 to 15: kept by the unit's maker, not read by the tool.
readonly otp_extra='\x01\x00\x18\x0b\x1b\x00\x00\x00'

if [[ -n ${DFU_UTIL_SIMULATOR_STATE:-} ]]; then
    state_dir=$DFU_UTIL_SIMULATOR_STATE
elif [[ -n ${XDG_RUNTIME_DIR:-} && -d $XDG_RUNTIME_DIR ]]; then
    state_dir=$XDG_RUNTIME_DIR/dfu-util-simulator-$UID
else
    state_dir=${TMPDIR:-/tmp}/dfu-util-simulator-$UID
fi
# With a slash at its end, a symbolic link there would be followed by every check.
while [[ $state_dir == */ && $state_dir != / ]]; do state_dir=${state_dir%/}; done

usage() {
    local line
    while IFS= read -r line; do
        case $line in
            '#!'*) ;;
            '#'*) line=${line#'#'}; printf '%s\n' "${line# }" ;;
            *) break ;;
        esac
    done < "${BASH_SOURCE[0]}"
}

fail() { # exit code, message
    printf '%s\n' "$2"
    exit "$1"
}

# Prints the size of file $1 in bytes.
file_size() {
    local size
    size=$(wc -c < "$1") || return 1
    printf '%d\n' "$((size))"
}

# --- Stories -------------------------------------------------------------------------------

# Sets what the unit of the story is: its flash image (a file of the images directory, or
# "erased"), its OTP record's type code (or "blank"), how many units are listed, and its fault.
describe_story() {
    story_image=R7_B4.bin story_otp=43 story_units=1 story_fault=none
    case $1 in
        older_revision) ;;
        up_to_date) story_image=carried.bin ;;
        no_unit) story_units=0 ;;
        blank_otp) story_otp=blank ;;
        other_product) story_image=Zeno-5_A3.bin story_otp=4 ;;
        two_units) story_units=2 ;;
        otp_unreadable) story_fault=otp_read ;;
        write_fails) story_fault=write_error ;;
        readback_differs) story_fault=bad_cell ;;
        unknown_revision) story_image=erased ;;
        *) return 1 ;;
    esac
}

# --- State ---------------------------------------------------------------------------------

state_dir_fails() { # message
    printf '%s\n' "dfu-util simulator: $1" >&2
    exit "$EX_CANTCREAT"
}

refuse_state_dir() { state_dir_fails "refusing state directory $state_dir: $1"; } # reason

# Whether find's predicates $2... hold for path $1 itself, never for what a link there names:
# find follows no link unless told to, and -prune keeps it out of a directory.
path_is() { # path, predicates
    local path=$1
    shift
    [[ $path == /* ]] || path=./$path # a path that starts with "-" is no predicate
    [[ -n $(find "$path" -prune "$@" -print 2> /dev/null) ]]
}

# Nothing here follows a symbolic link at the state directory's place: in a shared directory,
# another user may have put one there, and state written through it would land in whatever it
# names.
ensure_state_dir() {
    if [[ ! -e $state_dir && ! -L $state_dir ]]; then
        # Private from its creation on: there is no moment in which another user could open it.
        mkdir -p -- "$(dirname -- "$state_dir")" 2> /dev/null
        mkdir -m 700 -- "$state_dir" 2> /dev/null ||
            [[ -d $state_dir ]] || state_dir_fails "cannot create state directory $state_dir"
    fi
    local mode owner open
    open=('(' -perm -040 -o -perm -020 -o -perm -010 -o -perm -004 -o -perm -002 -o -perm -001 ')')
    read -r mode _ owner _ < <(ls -lnd -- "$state_dir" 2> /dev/null)
    mode=${mode:0:10} # without the mark of an ACL or a security context
    [[ -L $state_dir ]] && refuse_state_dir "it is a symbolic link"
    [[ -d $state_dir ]] || refuse_state_dir "it is not a directory"
    path_is "$state_dir" -user "$UID" ||
        refuse_state_dir "it belongs to another user (uid ${owner:-unknown}, not $UID)"
    path_is "$state_dir" ! "${open[@]}" || refuse_state_dir \
        "it is open to group or others (${mode:-mode unknown}; chmod 700 closes it)"
    # The checks above name the reason; this one sees type, owner and mode of one and the same
    # entry, also when it was replaced in between.
    path_is "$state_dir" -type d -user "$UID" ! "${open[@]}" ||
        refuse_state_dir "it changed while it was checked"
}

# Sets REPLY to the first line of state file $1, or to $2 when there is none.
read_state() {
    REPLY=$2
    [[ -e $state_dir/$1 ]] && read -r REPLY < "$state_dir/$1"
    return 0
}

# Replaces state file $1 by one holding $2: readers see the old or the new file, never a part.
# Fails when it cannot, also when a directory stands in the file's place (mv would move into it).
write_state() {
    local temporary="$state_dir/.$1.$$"
    [[ ! -d $state_dir/$1 ]] &&
        printf '%s\n' "$2" 2> /dev/null > "$temporary" && mv -f -- "$temporary" "$state_dir/$1"
}

# Listings of several processes count "restart" down at once; each takes the lock, a directory
# that only one mkdir can create. A holder that was killed leaves it behind with its process id,
# so a lock whose holder is gone is taken over.
readonly lock_patience=500 # tries 10 ms apart

lock_restart() {
    local lock=$state_dir/.restart.lock holder tries=0
    [[ -w $state_dir ]] || fail "$EX_SOFTWARE" "dfu-util simulator: cannot lock $lock"
    until mkdir "$lock" 2> /dev/null; do
        ((++tries > lock_patience)) &&
            fail "$EX_SOFTWARE" "dfu-util simulator: cannot lock $lock"
        if read -r holder 2> /dev/null < "$lock/pid" && ! kill -0 "$holder" 2> /dev/null; then
            rm -rf -- "$lock"
        fi
        sleep 0.01
    done
    printf '%s\n' "$$" > "$lock/pid"
}

unlock_restart() { rm -rf -- "$state_dir/.restart.lock"; }

# Takes one of the listings that the restarting unit still misses; fails when none is left.
take_missed_listing() {
    local missed=1
    lock_restart
    read_state restart 0
    restart=$REPLY
    [[ $restart =~ ^[0-9]+$ ]] || restart=0
    if ((restart > 0)); then
        restart=$((restart - 1))
        missed=0
        if ((restart > 0)); then
            write_state restart "$restart"
        else
            rm -f -- "$state_dir/restart"
        fi
    fi
    unlock_restart
    return "$missed"
}

# Ends a restart: the unit shows in the next listing.
end_restart() {
    [[ -e $state_dir/restart ]] || return 0
    lock_restart
    rm -f -- "$state_dir/restart"
    local removed=$?
    unlock_restart
    return "$removed"
}

load_state() {
    read_state story older_revision
    story=$REPLY
    read_state cable plugged
    cable=$REPLY
    read_state restart 0
    restart=$REPLY
    [[ $restart =~ ^[0-9]+$ ]] || restart=0
    describe_story "$story" ||
        fail "$EX_SOFTWARE" "dfu-util simulator: unknown story \"$story\" in $state_dir; select one"
}

# Units that dfu-util sees right now.
visible_units() {
    if [[ $cable != plugged ]] || ((restart > 0)); then
        visible=0
    else
        visible=$story_units
    fi
}

# Sets the indices of the visible units that -S selects (all without -S) in $selected.
select_units() {
    local unit
    visible_units
    selected=()
    for ((unit = 0; unit < visible; unit++)); do
        [[ -z $serial || $serial == "${serials[$unit]}" ]] && selected+=("$unit")
    done
    return 0
}

# --- Output as dfu-util writes it ----------------------------------------------------------

print_banner() { printf '%s\n' "$banner"; }

print_unit() { # unit index
    local alt
    for alt in 3 2 1 0; do
        printf 'Found DFU: [0483:df11] ver=2200, devnum=%s, cfg=1, intf=0, path="%s", ' \
            "${devnums[$1]}" "${usb_paths[$1]}"
        printf 'alt=%s, name="%s", serial="%s"\n' "$alt" "${alt_names[$alt]}" "${serials[$1]}"
    done
}

# Like dfu-util 0.11's progress bar, redrawn after a carriage return:
#   "\r<what>\t[==========               ]  40%         2952 bytes"
# At 100 % it ends its line and adds "<what> done.". Like dfu-util, it skips a redraw that would
# not move the bar (dfu-util redraws such a one only once a second; no transfer here is that
# slow between two blocks).
last_filled=-1
progress() { # what, bytes done, bytes in all
    local done=$2 all=$3 filled bar
    ((all < done)) && all=$((done + 1))
    ((all == 0)) && all=1
    filled=$((25 * done / all))
    ((filled == last_filled)) && return 0
    last_filled=$filled
    printf -v bar '%*s' "$filled" ''
    printf '\r%s\t[%-25s] %3d%% %12d bytes' "$1" "${bar// /=}" $((100 * done / all)) "$done"
    ((filled == 25)) && printf '\n%s done.\n' "$1"
    return 0
}

# Sleeps until the given milliseconds after the start of the current bar.
wait_until() { # milliseconds
    local pause=$(($1 - waited))
    ((pause > 0)) || return 0
    sleep "$(printf '%d.%03d' $((pause / 1000)) $((pause % 1000)))"
    waited=$1
}

# Draws a bar from 0 % with one redraw per block of the transfer size, as dfu-util does, spread
# over the given milliseconds (a fifteenth of them with --fast-progress). Stops short of 100 %,
# at the given byte count (a transfer that breaks off there) or else just before the end, after
# the whole time: the caller draws the last step once the transfer has happened.
run_progress() { # what, bytes in all, milliseconds, [bytes where it stops]
    local all=$2 ms=$3 until=${4:-$2} at waited=0
    ((fast)) && ms=$((ms / 15))
    progress "$1" 0 1
    for ((at = transfer_size; at < until; at += transfer_size)); do
        wait_until $((ms * at / all))
        progress "$1" "$at" "$all"
    done
    ((all > 0)) && wait_until $((ms * until / all))
    return 0
}

# Opens the one unit on the given alternate setting, or fails as dfu-util does.
open_unit() { # alternate setting
    local interface_name=${alt_names[$1]#@}
    printf 'Opening DFU capable USB device...\n'
    select_units
    if [[ -n $serial ]] && ((${#selected[@]} == 0)); then
        printf '%s\n' "dfu-util: No DFU capable USB device available" >&2
        exit "$EX_IOERR"
    fi
    local count=${#selected[@]}
    ((count == 0)) && fail "$EX_IOERR" "dfu-util: No DFU capable USB device available"
    ((count > 1)) && fail "$EX_IOERR" "dfu-util: More than one DFU capable USB device found!\
 Try \`--list' and specify the serial number or disconnect all but one device"
    printf '%s\n' 'ID 0483:df11' 'Run-time device DFU version 011a' \
        'Claiming USB DFU Interface...' "Setting Alternate Setting #$1 ..." \
        'Determining device status: state = dfuIDLE, status = 0' 'dfuIDLE, continuing' \
        'DFU mode device DFU version 011a' 'Device returned transfer size 2048' \
        "DfuSe interface name: \"${interface_name%%/*}\""
}

# --- Commands ------------------------------------------------------------------------------

cmd_version() { print_banner; }

cmd_list() {
    print_banner
    if [[ $cable == plugged ]] && ((restart > 0)) && take_missed_listing; then
        return 0
    fi
    select_units
    local unit
    for unit in ${selected[@]+"${selected[@]}"}; do print_unit "$unit"; done
}

# Like dfu-util: an upload never replaces an existing file.
check_upload_target() {
    [[ -n $upload_file ]] || fail "$EX_USAGE" "dfu-util: missing file name after -U"
    [[ -e $upload_file ]] &&
        fail "$EX_CANTCREAT" "dfu-util: Cannot open file $upload_file for writing: File exists"
    return 0
}

# The 512-byte OTP area: one record at its start, the rest unwritten (0xFF).
write_otp() { # file
    local type_code
    {
        if [[ $story_otp != blank ]]; then
            printf -v type_code '\\x%02x' "$story_otp"
            printf '%b' "\\x11\\x47\\x23\\x01${type_code}\\xff\\xff\\xff${otp_extra}"
            printf '\xff%.0s' {1..496}
        else
            printf '\xff%.0s' {1..512}
        fi
    } > "$1"
}

cmd_upload_OTP() {
    print_banner
    check_upload_target
    open_unit 2
    [[ $story_fault == otp_read ]] &&
        fail "$EX_IOERR" "dfu-util: Error during upload (LIBUSB_ERROR_PIPE)"
    write_otp "$upload_file" ||
        fail "$EX_CANTCREAT" "dfu-util: Cannot open file $upload_file for writing"
    run_progress Upload 512 0
    progress Upload 512 512
}

# Sets flash_file to the file that holds the unit's flash; empty for erased flash.
find_flash() {
    flash_file=$state_dir/flash.bin
    [[ -e $flash_file ]] && return 0
    flash_file=''
    [[ $story_image == erased ]] && return 0
    local images=${DFU_UTIL_SIMULATOR_IMAGES:-}
    flash_file=$images/$story_image
    [[ -n $images && -r $flash_file ]] ||
        fail "$EX_SOFTWARE" "dfu-util simulator: image \"$story_image\" not found in \"$images\"\
 (DFU_UTIL_SIMULATOR_IMAGES names the directory of the built images)"
}

# Writes the first $1 bytes of flash to $2; flash beyond the image reads 0xFF.
write_flash_start() { # byte count, file
    local have=0
    if [[ -n $flash_file ]]; then
        head -c "$1" < "$flash_file" > "$2" || return 1
        have=$(file_size "$2")
    else
        : > "$2" || return 1
    fi
    ((have < $1)) && { head -c $(($1 - have)) /dev/zero | tr '\0' '\377' >> "$2"; }
    return 0
}

cmd_upload_FW() {
    print_banner
    [[ $address =~ ^$flash_address:([0-9]+)$ ]] ||
        fail "$EX_USAGE" "dfu-util: expected -s $flash_address:LENGTH, got \"$address\""
    local count=$((10#${BASH_REMATCH[1]}))
    check_upload_target
    open_unit 0
    find_flash
    write_flash_start "$count" "$upload_file" ||
        fail "$EX_CANTCREAT" "dfu-util: Cannot open file $upload_file for writing"
    # The firmware information block is read in one go; a whole image takes a while.
    local ms=0
    ((count > 2048)) && ms=$read_back_ms
    run_progress Upload "$count" "$ms"
    progress Upload "$count" "$count"
}

# One byte that does not take its new value: the byte at bad_cell_offset (or the last one of a
# shorter image) keeps its bits inverted.
spoil_one_byte() { # file
    local size offset byte inverted
    size=$(file_size "$1") || return 1
    ((size > 0)) || return 0
    offset=$((size > bad_cell_offset ? bad_cell_offset : size - 1))
    byte=$(od -A n -t u1 -j "$offset" -N 1 < "$1")
    printf -v inverted '\\x%02x' $((255 - byte))
    printf '%b' "$inverted" | dd of="$1" bs=1 seek="$offset" conv=notrunc 2> /dev/null
}

store_received_image() {
    local temporary="$state_dir/.flash.bin.$$"
    cp -- "$download_file" "$temporary" || return 1
    if [[ $story_fault == bad_cell ]]; then spoil_one_byte "$temporary" || return 1; fi
    mv -f -- "$temporary" "$state_dir/flash.bin"
}

cmd_download_FW() {
    print_banner
    [[ -n $download_file && -r $download_file && -f $download_file ]] ||
        fail "$EX_NOINPUT" "dfu-util: Cannot open file ${download_file:-(none)} for reading"
    open_unit 0
    local size
    size=$(file_size "$download_file")
    printf 'Downloading to address = %s, size = %d\n' "$flash_address" "$size"
    # dfu-util 0.11 erases the pages that the image covers first, with a bar of its own.
    run_progress 'Erase   ' "$size" "$erase_ms"
    progress 'Erase   ' "$size" "$size"
    if [[ $story_fault == write_error ]]; then
        run_progress Download "$size" "$download_ms" $((size / 8))
        fail "$EX_IOERR" $'\n'"dfu-util: Error during download get_status (LIBUSB_ERROR_PIPE)"
    fi
    run_progress Download "$size" "$download_ms"
    store_received_image ||
        fail "$EX_IOERR" $'\n'"dfu-util simulator: cannot store the image in $state_dir"
    progress Download "$size" "$size"
    printf 'File downloaded successfully\n'
    if [[ $address == *:leave ]]; then
        printf 'Submitting leave request...\nTransitioning to dfuMANIFEST state\n'
        write_state restart "$restart_listings"
    fi
}

cannot_set() { # name
    fail "$EX_CANTCREAT" "dfu-util simulator: cannot set \"$1\": state in $state_dir not writable"
}

cmd_setup_prepared_config() {
    local name=$last_argument
    case $name in
        plug)
            write_state cable plugged && end_restart || cannot_set plug
            printf 'Cable plugged in.\n'
            ;;
        unplug)
            write_state cable unplugged || cannot_set unplug
            printf 'Cable unplugged.\n'
            ;;
        *)
            [[ $name == default ]] && name=older_revision
            if ! describe_story "$name"; then
                printf 'Unknown prepared configuration "%s".\n\n' "$last_argument"
                usage
                exit "$EX_UNKNOWN_STORY"
            fi
            rm -f -- "$state_dir/flash.bin" && end_restart && write_state story "$name" &&
                write_state cable plugged || cannot_set "$name"
            printf 'Story %s selected, cable plugged in.\n' "$name"
            ;;
    esac
}

# --- Arguments -----------------------------------------------------------------------------

parse_arguments() {
    command='' fast=0 address='' upload_file='' download_file='' serial='' last_argument=''
    if [[ ${1-} != --dfu-util-command || $# -lt 2 ]]; then
        usage
        exit "$EX_USAGE"
    fi
    command=$2
    shift 2
    if [[ ${1-} == --fast-progress ]]; then
        fast=1
        shift
    fi
    (($# > 0)) && last_argument=${!#}
    while (($# > 0)); do
        case $1 in
            -s) address=${2-} ;;
            -U) upload_file=${2-} ;;
            -D) download_file=${2-} ;;
            -S) serial=${2-} ;;
        esac
        shift
    done
}

main() {
    parse_arguments "$@"
    case $command in
        version) cmd_version; exit 0 ;;
        usage) usage; exit 0 ;;
        list | upload_OTP | upload_FW | download_FW | setup_prepared_config) ;;
        *) printf 'Unknown command "%s".\n\n' "$command"; usage; exit "$EX_USAGE" ;;
    esac
    ensure_state_dir
    # Selecting a story must work whatever the state holds.
    [[ $command == setup_prepared_config ]] || load_state
    "cmd_$command"
}

main "$@"
