"""PBM images through bytes, paths and file objects."""

import io

import numpy as np
import pytest
from conftest import mask_of, random_array

import pelmap


@pytest.mark.parametrize("w,h", [(1, 0), (1, 1), (7, 3), (8, 2), (9, 2), (33, 5), (97, 4)])
def test_round_trips(rng, tmp_path, w, h):
    m = mask_of(random_array(rng, w, h))
    data = m.to_pbm()
    assert data.startswith(b"P4\n%d %d\n" % (w, h))
    assert pelmap.Mask.read_pbm(data) == m
    assert pelmap.Mask.read_pbm(bytearray(data)) == m
    path = tmp_path / "m.pbm"
    m.write_pbm(path)
    assert path.read_bytes() == data
    assert pelmap.Mask.read_pbm(path) == m
    assert pelmap.Mask.read_pbm(str(path)) == m
    f = io.BytesIO()
    m.write_pbm(f)
    f.seek(0)
    assert pelmap.Mask.read_pbm(f) == m


def test_rows_are_packed_most_significant_bit_first():
    m = pelmap.Mask(10, 1)
    m.setbit(0, 0)
    m.setbit(9, 0)
    assert m.to_pbm() == b"P4\n10 1\n\x80\x40"


def test_images_one_after_another_in_a_file(rng):
    masks = [mask_of(random_array(rng, w, 3)) for w in (5, 40, 1)]
    f = io.BytesIO(b"".join(m.to_pbm() for m in masks) + b"tail")
    for m in masks:
        assert pelmap.Mask.read_pbm(f) == m
    assert f.read() == b"tail"


def test_plain_pbm_with_comments():
    m = pelmap.Mask.read_pbm(b"P1\n# a comment\n3 2\n1 0 1\n0 1 0\n")
    assert m.to_array().tolist() == [[True, False, True], [False, True, False]]


@pytest.mark.parametrize(
    "data,reason",
    [
        (b"", "not a PBM"),
        (b"P5\n1 1\n\x00", "not a PBM"),
        (b"P4\n0 1\n", "width must be at least 1"),
        (b"P4\n8 2\n\x00", "truncated"),
        (b"P4\nx 1\n", "bad width"),
        (b"P4\n100000 100000\n\x00", "truncated"),
        (b"P1\n2 1\n1 7\n", "bad pixel"),
    ],
)
def test_bad_images_say_why(data, reason):
    with pytest.raises(ValueError, match=reason):
        pelmap.Mask.read_pbm(data)


def test_sizes_past_int_are_bad_sizes():
    # A width or height past 2**31 - 1 is malformed data, a ValueError; only
    # a mask that cannot be allocated is a MemoryError.
    for data in (b"P4\n99999999999 1\n", b"P4\n3 2147483648\n", b"P1 #c\n2147483648 1\n",
                 b"P4\n#c\n9 99999999999999999999999\n\x00"):
        with pytest.raises(ValueError, match="image too large"):
            pelmap.Mask.read_pbm(data)


def test_files_must_be_binary(tmp_path):
    m = pelmap.Mask(3, 3)
    with pytest.raises(TypeError, match="binary mode"):
        pelmap.Mask.read_pbm(io.StringIO("P1\n1 1\n1\n"))
    with pytest.raises(TypeError):
        m.write_pbm(io.StringIO())
    with pytest.raises(TypeError):
        pelmap.Mask.read_pbm(42)
    with pytest.raises(TypeError):
        m.write_pbm(42)
    with pytest.raises(FileNotFoundError):
        pelmap.Mask.read_pbm(tmp_path / "missing.pbm")


def test_a_file_that_cannot_seek_gives_the_first_image(rng):
    class Pipe(io.RawIOBase):
        def __init__(self, data):
            self.data = data

        def readable(self):
            return True

        def seekable(self):
            return False

        def read(self, n=-1):
            out, self.data = self.data, b""
            return out

    m = mask_of(random_array(rng, 12, 4))
    assert pelmap.Mask.read_pbm(Pipe(m.to_pbm() * 2)) == m
