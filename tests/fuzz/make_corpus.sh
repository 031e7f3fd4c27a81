#!/usr/bin/env bash
# Writes the seed corpora in corpus/ (committed; run again only to change them). The text
# seeds come from srec_cat; each seed starts with its target's header (see each *_fuzzer.cpp).
set -euo pipefail
cd "$(dirname "$0")/corpus"

# header FLAGS OFFSET: the flag byte and the 32-bit offset word, little-endian.
header() {
  printf "\\x$(printf %02x "$1")"
  local o=$2
  for _ in 1 2 3 4; do printf "\\x$(printf %02x $((o & 255)))"; o=$((o >> 8)); done
}
crlf() { sed 's/$/\r/'; }

# Intel HEX decoder: flags bit 0 repair checksums, bits 1-2 offset kind.
header 0 0 > intel_hex/small.hex
srec_cat -generate 0 0x40 -repeat-data 0x55 0xAA 0x00 0xFF -o - -intel >> intel_hex/small.hex
header 2 0x1C000 > intel_hex/linear_base_offset.hex
srec_cat -generate 0x1FFF0 0x20010 -repeat-data 1 2 3 4 5 -o - -intel >> intel_hex/linear_base_offset.hex
hand_hex=':020000021000EC
:0400000300001234B3
:04000005000012349F
:10fff800000102030405060708090a0b0c0d0e0f7c
:0300000001020304
:00000001FF
:02000006AABB93
:1000000001'
{ header 0 0; printf '%s\n' "$hand_hex"; } > intel_hex/types_and_faults.hex
{ header 1 0; printf '%s\n' "$hand_hex"; } > intel_hex/types_repaired.hex
# An end record whose count runs past FFFF in a 02 segment: it carries no data to wrap.
{ header 0 0; printf ':020000021000EC\n:02FFFF010000FF\n'; } > intel_hex/end_record_past_segment.hex

# S-record decoder: the same header.
header 0 0 > srecord/s19.srec
srec_cat -generate 0 0x30 -repeat-data 0x12 0x34 0x56 -o - -motorola >> srecord/s19.srec
header 2 0x11000 > srecord/s28_offset.srec
srec_cat -generate 0x1F000 0x1F020 -constant 0xC3 -o - -motorola -address-length=3 >> srecord/s28_offset.srec
header 6 0xFFFF0000 > srecord/s37_wide_offset.srec
srec_cat -generate 0x10000 0x10020 -repeat-data 9 8 7 -o - -motorola -address-length=4 >> srecord/s37_wide_offset.srec
hand_srec='S5030001FB
s1130000000102030405060708090A0B0C0D0E0F74
S1130010000102030405060708090a0b0c0d0e0f00
S104001000EB
S4030000FC
S2'
{ header 0 0; printf '%s\n' "$hand_srec"; } > srecord/types_and_faults.srec
{ header 1 0; printf '%s\n' "$hand_srec"; } > srecord/types_repaired.srec

# Whole text load: flags bit 0 S-records, bit 1 Verify, bit 2 repair, bits 3-4 offset kind.
{ header 0 0; srec_cat -generate 0 0x80 -repeat-data 1 2 3 -o - -intel | crlf; printf '\r\n\r\n'; } \
  > text_load/intel_crlf.hex
{ header $((1 | 2 | 8)) 0x11000
  srec_cat -generate 0xF000 0xF040 -constant 0x5A -o - -motorola; } > text_load/srec_verify_offset.srec
{ header 0 0
  srec_cat -generate 0x1FFF0 0x20010 -repeat-data 1 2 3 4 5 -o - -intel
  srec_cat -generate 0x100 0x110 -constant 0x77 -o - -intel
  printf ':00000001FF\n\x1a:10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n'; } > text_load/beyond_overwrite_ctrlz.hex
{ header $((1 | 4)) 0
  srec_cat -generate 0x40 0x60 -constant 0x99 -o - -motorola | tr '\n' '\r'
  printf 'S1130070000102030405060708090A0B0C0D0E0F00\n\rS1130080000102030405060708090A0B0C0D0E0F00\r\r\n'
  printf 'S9030000FC\n:not a record\n'; } > text_load/srec_cr_lfcr_repair.srec
{ header 0 0; printf ':00000001FF\n'; printf ':10000000%0700d\n' 0; } > text_load/long_line.hex
{ header 0 0; printf ':00000001FF\n\n'; } > text_load/end_only.hex

# Key decoder: tokens (header: bits 0-1 kind, bits 2-7 gap in ms).
printf '\x00\x00\x00\x04\x04\x08\x08\x0c\x00\x14\x00\x20\x00\x21\x00\x2f\x00\x3e\x00\x45' \
  > key_decoder/known_keys.bin
printf '\x01\x07Hello, \x01\x04VELDA\x00\x3e\x01\x02ok' > key_decoder/typed_text.bin
printf '\x02\x08\x1b[1;5\x1b[A\x02\x06\x1bO\xc3\xa9x\x00\x00\xfe\x05\x1b[999' \
  > key_decoder/raw_bytes.bin
printf '\x80\x00\xfc\x41\xfe\x04\x1b\x1b\x1b\x1b\x81\x03abc\x02\x04\r\n\r\n' > key_decoder/gaps.bin
printf '\x00\x52\x00\x53\x00\x54\x00\x55\x02\x05\xe1\x31\xe1\xc3\xa1\x06\x02\xe1\x88' \
  > key_decoder/eighth_bit_alt.bin

# Device: an 8-byte seed, then operations (operation byte, 32-bit address, for writes a value,
# a 16-bit position, then what the operation takes).
op() {  # op CODE ADDRESS [VALUE] POSITION [MORE BYTES...]
  local code=$1 address=$2; shift 2
  printf "\\x$(printf %02x "$code")"
  for _ in 1 2 3 4; do printf "\\x$(printf %02x $((address & 255)))"; address=$((address >> 8)); done
  if (((code & 8) == 0)); then printf "\\x$(printf %02x "$1")"; shift; fi
  local pos=$1; shift
  printf "\\x$(printf %02x $((pos & 255)))\\x$(printf %02x $((pos >> 8)))"
  for b in "$@"; do printf "\\x$(printf %02x "$b")"; done
}
{ printf 'seedseed'; op 0 0x00000 0x42 0; op 0 0x1FFFF 0x24 0; op 0 0x20005 0x99 0
  op 8 0x00000 0; op 8 0x1FFFF 0; op 8 0x20005 0; } > device/whole_frames.bin
{ printf 'noise123'; op 2 0x12345 0xA5 100; op 10 0x12345 150; op 3 0x00100 0x11 30 2
  op 11 0x00100 200 0x80; op 0 0x00100 0x11 0; } > device/split_and_changed.bin
{ printf 'raw_step'; op 6 0 0 0 5 0x01 0x03 0x01 0x00 0x00 0xff 0x01 0x0c 0x02 0x00
  op 0 0x0abcd 0x5a 0; op 4 0 0x77 120; op 8 0x0abcd 0; op 5 0 0x01 40 1; op 13 0x0abcd 60 0
  op 16 0x00010 0x10 0; } > device/cut_stretched_raw.bin
ls -l ./*
