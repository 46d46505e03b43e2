#!/usr/bin/env python3
"""Writes the starting corpora of the fuzz targets into tests/fuzz/corpus/.

Each entry is built in the target's input layout (see the comment at the top
of each target) from a readable description, so that the corpus starts at the
cases the tool is known to care about: the worked examples of the template
language and of text mode, the 4096-byte buffer and 5120-byte staging
boundaries, and a failure at each kind of platform call. Rerun it after
changing a layout; it replaces the files it writes and leaves others alone.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def units(text):
    """The value as 16-bit units, low byte first."""
    codes = [ord(c) for c in text]
    return struct.pack("<H", len(codes)) + b"".join(struct.pack("<H", c) for c in codes)


# --- format_fuzz: value length, value units, template ------------------------

FORMAT = {
    "plain_text": ("", b"no directive here\n"),
    "worked_example": ("alpha", b"name=%ls\nend\n"),
    "upper_s": ("alpha", b"[%S]"),
    "wide_size": ("alpha", b"[%ws][%lS]"),
    "narrow_s_reads_storage": ("alpha", b"[%s]"),
    "short_size": ("alpha", b"[%hs][%hS]"),
    "width_and_flags": ("ab", b"[%-10S][%010S][% +#5S]"),
    "precision": ("alphabet", b"[%.3ls][%5.2S][%.0S]"),
    "percent_pairs": ("x", b"100%% of %S%%"),
    "size_i64_i32": ("x", b"[%I64S][%I32S][%IS][%Ix]"),
    "lone_i_is_text": ("x", b"[%I6S][%I]"),
    "star_width": ("x", b"[%*S]"),
    "star_precision": ("x", b"[%.*S]"),
    "integer_conversion": ("x", b"[%d]"),
    "two_conversions": ("x", b"[%S][%S]"),
    "unit_above_ff": ("ab\u0101cd", b"[%S]"),
    "latin1_units": ("\u00e9\u00ff\u0080", b"[%S]"),
    "value_past_scratch": ("v" * 300, b"[%S]"),
    "narrow_past_scratch": ("w" * 200, b"[%s]"),
    "count_limit": ("x", b"[%2147483647S]"),
    "count_limit_after_text": ("x", b"abc%2147483646S"),
    "large_precision": ("x", b"[%.2147483647S]"),
    "wide_field": ("x", b"[%70000S]"),
    "trailing_percent": ("x", b"abc%"),
    "unfinished_directives": ("x", b"%l %ll %h %-%0%.% "),
    "line_feeds": ("a\nb", b"\n\n%S\n\n"),
}

# --- text_read_fuzz: flags, size-code count, size codes, file body -----------

SMALL, TO_CR, STEPS, AROUND_BUFFER = 0x00, 0x40, 0x80, 0xC0


def read_entry(body, codes=(), read_text=False, repeats=1):
    flags = (1 if read_text else 0) | ((repeats - 1) << 1)
    return bytes([flags, len(codes)]) + bytes(codes) + body


A4095 = b"a" * 4095
TEXT_READ = {
    "crlf": read_entry(b"a\r\nb"),
    "lone_cr": read_entry(b"a\rb"),
    "cr_cr_lf": read_entry(b"a\r\r\nb"),
    "final_cr": read_entry(b"a\r"),
    "end_mark_inside": read_entry(b"ab\x1acd"),
    "end_mark_only": read_entry(b"\x1a"),
    "final_end_mark": read_entry(b"ab\x1a"),
    "two_final_end_marks": read_entry(b"ab\x1a\x1a"),
    "leading_end_mark": read_entry(b"\x1aab"),
    "zero_byte": read_entry(b"a\x00b"),
    "byte_order_mark": read_entry(b"\xef\xbb\xbfa\r\n"),
    "one_byte_requests": read_entry(b"a\r\nb\r\r\n\r", codes=[SMALL]),
    "one_byte_read_text": read_entry(b"a\r\nb\r\r\n\r", codes=[SMALL], read_text=True),
    "requests_end_on_cr": read_entry(b"ab\r\ncd\r\r\nef\r", codes=[TO_CR, SMALL | 1]),
    "read_text_end_on_cr": read_entry(b"ab\r\ncd\r\r\nef\r", codes=[TO_CR], read_text=True),
    "crlf_across_buffer": read_entry(A4095 + b"\r\nb", codes=[AROUND_BUFFER | 32, SMALL | 1]),
    "cr_at_buffer_end": read_entry(A4095 + b"\rb", codes=[AROUND_BUFFER | 32, SMALL | 1]),
    "crlf_across_buffer_read_text": read_entry(A4095 + b"\r\nb", codes=[AROUND_BUFFER | 32], read_text=True),
    "end_mark_past_buffer": read_entry(b"x" * 4100 + b"\x1ay"),
    "crlf_lines_repeated": read_entry(b"line\r\n" * 700, codes=[STEPS | 40, TO_CR, SMALL | 5], repeats=4),
    "cr_lines_repeated": read_entry(b"ab\r" * 1500, codes=[AROUND_BUFFER | 31, TO_CR | 1], read_text=True, repeats=2),
    "empty": read_entry(b""),
}

# --- text_roundtrip_fuzz: repeats, put-code count, put codes, data -----------

BYTES, BLOCK, BLOCK_STEPS, BLOCK_AROUND_BUFFER = 0x00, 0x40, 0x80, 0xC0


def roundtrip_entry(data, codes=(), repeats=1):
    return bytes([repeats - 1, len(codes)]) + bytes(codes) + data


TEXT_ROUNDTRIP = {
    "line_feed": roundtrip_entry(b"\n"),
    "lines": roundtrip_entry(b"a\nb\n\nc"),
    "byte_puts": roundtrip_entry(b"ab\ncd\n" * 50, codes=[BYTES | 7]),
    "block_puts": roundtrip_entry(b"ab\ncd\n" * 50, codes=[BLOCK | 9, BYTES, BLOCK_STEPS | 3]),
    "one_staging_pass": roundtrip_entry(b"\n" * 2560, codes=[BLOCK_AROUND_BUFFER | 63]),
    "two_staging_passes": roundtrip_entry(b"\n" * 2561, codes=[BLOCK_AROUND_BUFFER | 63]),
    "text_then_line_feeds": roundtrip_entry(b"a" * 3072 + b"\n" * 1024, codes=[BLOCK_AROUND_BUFFER | 32]),
    "line_feeds_then_text": roundtrip_entry(b"\n" * 1024 + b"a" * 3072, codes=[BLOCK_AROUND_BUFFER | 32]),
    "line_feeds_then_text_byte_puts": roundtrip_entry(b"\n" * 1024 + b"a" * 3100, codes=[BYTES | 63]),
    "blocks_repeated": roundtrip_entry(b"xy\n" * 1400, codes=[BLOCK_STEPS | 61, BYTES | 2], repeats=4),
    "zero_bytes": roundtrip_entry(b"\x00\n\x00\x00"),
    "empty": roundtrip_entry(b""),
}

# --- fill_fuzz: mode, call kind, call number, amount, repeats, value, body ---

NONE, FAIL, SHORT, ZERO = 0, 1, 2, 3
CALLS = ["SplitCommandLine", "ReleaseArguments", "Allocate", "Release", "OpenExisting",
         "QueryFileType", "SetPointer", "SetPointer64", "ReadBytes", "WriteBytes", "SetEnd",
         "Reserve", "CloseFile", "LastError", "Any"]


UTF16, MARK_LE, MARK_BE = 8, 16 | 8, 32 | 8  # the file as UTF-16, after its mark


def fill_entry(content, value="", mode=NONE, call="Any", nth=1, amount=255, repeats=1, flags=0):
    header = bytes([mode, CALLS.index(call)]) + struct.pack("<H", nth - 1) + bytes([amount, (repeats - 1) | flags])
    return header + units(value) + content


def le(text):
    return text.encode("utf-16-le")


def be(text):
    return text.encode("utf-16-be")


WORKED = b"name=%ls\r\nend\r\n"
LONG_LINES = (b"key=%ls\r\n" + b"text line\r\n" * 500)  # 5,509 bytes: past buffer and staging
FILL = {
    "worked_example": fill_entry(WORKED, "alpha"),
    "empty_file": fill_entry(b"", "v"),
    "end_mark_only": fill_entry(b"\x1a", "v"),
    "final_end_mark": fill_entry(b"ab%S\x1a", "v"),
    "end_mark_inside": fill_entry(b"a\x1ab", "v"),
    "zero_byte": fill_entry(b"a\x00b", "v"),
    "refused_conversion": fill_entry(b"[%d]\r\n", "v"),
    "unit_above_ff": fill_entry(b"[%S]\r\n", "a\u0101"),
    "output_shorter": fill_entry(b"%%%%%%%%\r\n", "v"),
    "output_longer": fill_entry(b"a\nb\nc\n%S\n", "value"),
    "long_template": fill_entry(LONG_LINES, "v" * 40),
    "line_feeds_past_staging": fill_entry(b"%S" + b"\n" * 3000, "v"),
    "open_fails": fill_entry(WORKED, "alpha", FAIL, "OpenExisting"),
    "type_query_fails": fill_entry(WORKED, "alpha", FAIL, "QueryFileType"),
    "end_mark_move_fails": fill_entry(b"ab%S\x1a", "v", FAIL, "SetPointer", 1),
    "end_mark_cut_fails": fill_entry(b"ab%S\x1a", "v", FAIL, "SetEnd", 1),
    "end_mark_read_zero": fill_entry(b"ab%S\x1a", "v", ZERO, "ReadBytes", 1),
    "measure_fails": fill_entry(WORKED, "alpha", FAIL, "SetPointer", 4),
    "buffer_refused": fill_entry(WORKED, "alpha", FAIL, "Allocate", 1),
    "stream_buffer_refused": fill_entry(WORKED, "alpha", FAIL, "Allocate", 2),
    "read_fails": fill_entry(WORKED, "alpha", FAIL, "ReadBytes", 2),
    "read_short": fill_entry(LONG_LINES, "alpha", SHORT, "ReadBytes", 2),
    "reserve_fails": fill_entry(b"a\nb\n%S", "alpha", FAIL, "Reserve", 1),
    "move_after_reserve_fails": fill_entry(b"\n", "", FAIL, "SetPointer", 6, amount=0),
    "write_fails": fill_entry(LONG_LINES, "alpha", FAIL, "WriteBytes", 1),
    "second_write_fails": fill_entry(LONG_LINES, "alpha", FAIL, "WriteBytes", 2),
    "write_short": fill_entry(LONG_LINES, "alpha", SHORT, "WriteBytes", 1, amount=100),
    "write_nothing": fill_entry(WORKED, "alpha", ZERO, "WriteBytes", 1),
    "cut_fails": fill_entry(b"%%%%%%%%\r\n", "v", FAIL, "SetEnd", 1),
    "cut_move_fails": fill_entry(b"%%%%%%%%\r\n", "v", FAIL, "SetPointer64", 1),
    "close_fails": fill_entry(WORKED, "alpha", FAIL, "CloseFile", 1),
    "read_reports_end_early": fill_entry(b"e", "", ZERO, "ReadBytes", 2),
    # Twice 2,049 bytes: a CR at offset 4095 ends the first 4096-byte request.
    "peek_fails_at_buffer_end": fill_entry(b"a" * 2046 + b"\r\nb", "", FAIL, "ReadBytes", 3, repeats=2),
    "utf16_worked_example": fill_entry(le("name=%ls\r\nend\r\n"), "alpha", flags=MARK_LE),
    "utf16_big_endian": fill_entry(be("v=[%-4ls]\n"), "\ud83d\ude00\u00e9", flags=MARK_BE),
    "utf16_no_mark": fill_entry(le("a=%ls"), "v", flags=UTF16),
    "utf16_odd_length": fill_entry(le("a=%ls") + b"x", "v", flags=MARK_LE),
    "utf16_final_end_mark": fill_entry(le("a=%ls\x1a"), "v", flags=MARK_LE),
    "utf16_zero_unit": fill_entry(le("a\0b"), "v", flags=MARK_BE),
    "utf16_look_alike_units": fill_entry(le("\u0d0a\u0a0d\u041a\u2525\u0100%ls"), "v", flags=MARK_LE),
    "utf16_unit_split_reads": fill_entry(le("ab\r\ncd%ls\r\n"), "v", SHORT, "ReadBytes", 3, amount=5,
                                          flags=MARK_LE),
    "utf16_write_fails": fill_entry(le("key=%ls\r\n" + "text line\r\n" * 500), "v", FAIL, "WriteBytes", 2,
                                     flags=MARK_BE),
    "utf16_mark_read_fails": fill_entry(le("a=%ls"), "v", FAIL, "ReadBytes", 1, flags=MARK_LE),
}

# --- line_end_forms_fuzz: noted byte, distance, room, repeats, body ---------


def forms_entry(body, noted=b"%", distance=0, room=5120, repeats=1):
    return noted + bytes([distance]) + struct.pack("<H", room - 1) + bytes([repeats - 1]) + body


def lines(count, end, crlf_every=0):
    return b"".join(b"key%d = a value of some length" % i
                    + (b"\r\n" if crlf_every and i % crlf_every == 0 else end) for i in range(count))


LINE_END_FORMS = {
    "crlf_lines": forms_entry(b"name=%ls\r\n" + lines(40, b"\r\n"), repeats=4),
    "lf_lines_under_one_crlf": forms_entry(b"# head\r\n" + lines(40, b"\n")),
    "crlf_every_third_line": forms_entry(lines(40, b"\n", 3), distance=17),
    "blank_lines": forms_entry(b"\r\n" * 300, room=333),
    "pair_at_every_place_of_a_block": forms_entry((b"b" * 63 + b"\r\n") * 66, distance=64),
    "lone_crs_and_cr_cr_lf": forms_entry(
        b"top\r\n" + b"a lone CR\rthen\r\r\nmore\n" * 8, distance=1),
    "end_marks_between_lines": forms_entry(
        b"x\r\n" + lines(6, b"\n") + b"\x1a" + lines(6, b"\r\n") + b"\x1a\x1a%", distance=40),
    "zero_bytes": forms_entry(b"top\r\n" + lines(3, b"\n") + b"\0" + lines(3, b"\r\n")),
    "final_cr": forms_entry(lines(5, b"\n", 2) + b"last\r", distance=100),
    "noted_at_every_place_of_a_block": forms_entry(
        b"".join(b"a" * i + b"%" + b"a" * (62 - i) + b"\r\n" for i in range(63)), distance=64),
    "noted_above_7f": forms_entry(b"caf\xe9\r\n" * 40, noted=b"\xe9", distance=33),
    "noted_in_the_zero_place": forms_entry(b"0 1 2 30\r\n" * 40, noted=b"0"),
    "noted_in_the_end_mark_place": forms_entry(b"a*b\r\n" * 60, noted=b"*", distance=16),
    "noted_zero_byte": forms_entry(b"a\0b\r\n" * 60, noted=b"\0"),
    "noted_line_feed_notes_percent": forms_entry(b"100%% sure\n" * 40, noted=b"\n"),
    "dense_line_feeds_small_rooms": forms_entry(b"\n" * 300 + b"ab\nc\n\n\r" * 45, room=65, repeats=2),
    "one_byte_room": forms_entry(b"a\nb\r\n\n", room=1),
    "empty": forms_entry(b""),
}

TARGETS = {
    "format_fuzz": {name: units(value) + template for name, (value, template) in FORMAT.items()},
    "text_read_fuzz": TEXT_READ,
    "text_roundtrip_fuzz": TEXT_ROUNDTRIP,
    "fill_fuzz": FILL,
    "line_end_forms_fuzz": LINE_END_FORMS,
}


def main():
    for target, entries in TARGETS.items():
        directory = os.path.join(HERE, "corpus", target)
        os.makedirs(directory, exist_ok=True)
        for name, data in entries.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
        print(f"{target}: {len(entries)} entries")


if __name__ == "__main__":
    main()
