#!/usr/bin/env bash
# Writes the committed seed corpus of the fuzz targets from the real formats: listings as
# dfu-util prints them, the carried firmware image's first 2048 bytes and small blocks, OTP
# blocks with records, the carried settings file. Run it again when a format changes:
#   updater/fuzz/make_corpus.sh [make_firmware]    (default: build/updater/tools/make_firmware)
set -euo pipefail
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
updater_dir="$(dirname "$fuzz_dir")"
make_firmware="${1:-$(dirname "$updater_dir")/build/updater/tools/make_firmware}"
corpus="$fuzz_dir/corpus"

# --- bytes ---
# The format is the byte's own escape sequence.
# shellcheck disable=SC2059
byte() { printf "\\x$(printf %02x "$1")"; }
erased() { head -c "$1" /dev/zero | tr '\0' '\377'; }
zeros() { head -c "$1" /dev/zero; }
# A 32-byte text field: the text, then NUL padding.
text_field() { printf '%s' "$1"; zeros $((32 - ${#1})); }

# --- listings ---
listing_line() { # serial alt
    printf 'Found DFU: [0483:df11] ver=2200, devnum=7, cfg=1, intf=0, path="1-1.4", alt=%s, ' "$2"
    printf 'name="@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg", serial="%s"\n' "$1"
}
listing_unit() { for alt in 3 2 1 0; do listing_line "$1" "$alt"; done; }

write_listings() {
    local dir="$corpus/listing"
    mkdir -p "$dir"
    cp "$updater_dir/tests/fixtures/dfu_util_list_one_unit.txt" "$dir/one_unit.txt"
    { listing_unit 3276386A3139; listing_unit 0672FF485550; } >"$dir/two_units.txt"
    listing_unit 3276386A3139 | sed 's/$/\r/' >"$dir/one_unit_crlf.txt"
    { listing_line 3276386A3139 2; listing_line 3276386A3139 1; listing_line 3276386A3139 0; } \
        >"$dir/three_lines.txt"
    { listing_line 0A 3; listing_line 0A 2; listing_line UNKNOWN 1; listing_line 0A 0; } \
        >"$dir/word_serial.txt"
    { sed -n '1,7p' "$dir/one_unit.txt"
      printf 'Found Runtime: [0483:5740] ver=0200, devnum=9, cfg=1, intf=0, path="1-1.2", '
      printf 'alt=0, name="UNKNOWN", serial="206A36A35748"\n'; } >"$dir/run_time_unit.txt"
}

# --- firmware information blocks ---
fw_block() { # type name revision [key value]...
    printf '\x12\x47\x23\x01'; byte "$1"; printf '\xff\xff\xff'
    text_field "$2"; text_field "$3"; shift 3
    while [ $# -ge 2 ]; do text_field "$1"; text_field "$2"; shift 2; done
    printf '\x13\x47\x23\x01'
}

write_fw_blocks() {
    local dir="$corpus/fw_info" image
    mkdir -p "$dir"
    image="$(mktemp)"
    "$make_firmware" --type 43 --revision B5 --name "R7 Vantix" --bin "$image"
    head -c 2048 "$image" >"$dir/carried_read_back.bin"
    rm -f "$image"
    { erased 16; fw_block 43 "R7 Vantix" B5; erased 16; } >"$dir/no_pairs.bin"
    { fw_block 3 "Zeno-4 Vantix" A1 "Creation date" 2026-11-27 "" x "Git tag" fw-A1; } \
        >"$dir/empty_key_ends_pairs.bin"
    { printf '\x13\x47\x23\x01'; erased 20; fw_block 7 X Y; } >"$dir/end_before_begin.bin"
}

# --- OTP blocks ---
otp_record() { # type [ext...3 bytes] : marker, type, extension bytes, eight extra bytes
    printf '\x11\x47\x23\x01'; byte "$1"; byte "${2:-255}"; byte "${3:-255}"; byte "${4:-255}"
    printf '\x01\x02\x03\x04\x05\x06\x07\x08'
}
otp_block() { # slot record-arguments: one record at slot (a multiple of 16) in erased OTP
    local slot="$1"; shift
    erased "$slot"; otp_record "$@"; erased $((512 - slot - 16))
}

write_otp_blocks() {
    local dir="$corpus/otp_info"
    mkdir -p "$dir"
    erased 512 >"$dir/erased.bin"
    otp_block 0 43 >"$dir/r7_at_0.bin"
    { otp_record 43; otp_record 4; erased 480; } >"$dir/records_at_0_and_16.bin"
    otp_block 32 35 >"$dir/legacy_code_35.bin"
    otp_block 0 7 >"$dir/unknown_code_7.bin"
    otp_block 496 140 >"$dir/record_at_496.bin"
    otp_block 48 3 1 2 3 >"$dir/other_extension_bytes.bin"
    { otp_record 43 | head -c 12; printf '\x11\x47\x23\x01'; erased 496; } \
        >"$dir/misaligned_last_marker.bin"
}

# --- settings texts ---
write_settings() {
    local dir="$corpus/settings"
    mkdir -p "$dir"
    cp "$updater_dir/software/resources/settings_GUI.json" "$dir/settings_GUI.json"
    cat >"$dir/mistyped_keys.json" <<'JSON'
{"labels": [{"id": 5, "text": "a %1 %2", "position": {"x": 37.5, "y": "3"}, "size": "12",
  "create": 1, "white": "false"}, 7, {"id": "a", "font": "Inter", "position": [1, 2]}],
 "circles": [{"name": "ring", "center": {"x": 2147483648}, "radius": 2.0, "color": "#fff"}, []]}
JSON
    printf 'labels: not JSON' >"$dir/not_json.txt"
}

# --- dfu-util output with progress bars ---
write_progress_lines() {
    local dir="$corpus/progress_line" fixtures="$updater_dir/tests/fixtures"
    mkdir -p "$dir"
    # The recorded bars of the carried dfu-util 0.11, with their \r.
    grep -a -A1 '^.Upload' "$fixtures/dfu_util_read_back_progress.txt" >"$dir/upload.txt"
    grep -a -A1 '^.Erase' "$fixtures/dfu_util_write_progress.txt" | tr '\r' '\n' |
        sed -n '2,4p;$p' | sed 's/^/\r/' | tr -d '\n' >"$dir/erase.txt"
    printf 'Download\t[==========               ]  40%%        16384 bytes\r\nDownload done.\n' \
        >"$dir/download_0_9_crlf.txt"
    printf '\rDownload\t[======                   ]  24%%        184' >"$dir/torn.txt"
}

write_listings
write_progress_lines
write_fw_blocks
write_otp_blocks
write_settings
echo "Seed corpus written to $corpus"
