#!/usr/bin/env python3
"""kovra_ref.py - an independent reader of Kovra's .kvip archives.

It verifies, lists and extracts .kvip archives of every header version and cipher suite:
password (Argon2id), password with a key file or a FIDO2 security key, keyless, and for
recipients (X25519 with ML-KEM-768, opened with the recipient's identity file). It checks every
CRC, authentication tag, the manifest, the padding, the sender's signature and every file's
SHA-256, refuses damage with a clear message and never writes outside the destination folder.

It was written from SPEC.md, the public description of the format that ships beside it, not from
Kovra's sources. It needs Python 3.11 and Debian 12's python3-cryptography, python3-argon2 and
python3-zstandard; Twofish, Serpent and ML-KEM-768, which those lack, are implemented below from
their published descriptions (checked by `kovra_ref.py selftest` and by the published test
vectors in Kovra's tests). Being pure Python they are slow, about 1 MB/s: an archive protected
with Twofish or Serpent takes about a quarter of an hour per gigabyte.

Exit codes are those of kovra-cli: 0 success, 1 bad command line or input, 2 password, second
factor or identity missing or wrong, 3 tampering, unsafe path or SHA-256 mismatch, 4 damage,
5 input/output failure, 6 not a Kovra archive or not supported, 8 interrupted.
"""

import argparse
import datetime
import getpass
import hashlib
import hmac
import json
import os
import re
import struct
import sys
import tempfile
import unicodedata

try:
    from cryptography.exceptions import InvalidTag
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import ed25519, x25519
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
except ImportError:  # reported when first needed
    AESGCM = None
try:
    from argon2 import low_level as argon2_low_level
except ImportError:
    argon2_low_level = None
try:
    import zstandard
except ImportError:
    zstandard = None

# ---------------------------------------------------------------------------------------------
# CRC-32C (Castagnoli, reflected)
# ---------------------------------------------------------------------------------------------

def _crc32c_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
        table.append(crc)
    return table


_CRC32C_TABLE = _crc32c_table()


def crc32c(data, crc=0):
    """CRC-32C of data; pass the CRC of what came before to continue over several pieces."""
    crc ^= 0xFFFFFFFF
    table = _CRC32C_TABLE
    for byte in data:
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


# ---------------------------------------------------------------------------------------------
# GCM over any 128-bit block cipher (NIST SP 800-38D, 96-bit nonces, 128-bit tags)
# ---------------------------------------------------------------------------------------------

_GCM_R = 0xE1 << 120


def _gcm_tables(h):
    """Sixteen tables of 256 entries: table i, entry b is (b at byte i of a block) times H.

    A block read as a big-endian integer has the coefficient of x^0 in its top bit, so bit j of
    byte i stands for x^(8i + 7 - j)."""
    powers = [h]
    for _ in range(127):
        v = powers[-1]
        powers.append((v >> 1) ^ _GCM_R if v & 1 else v >> 1)
    tables = []
    for i in range(16):
        table = [0] * 256
        for j in range(8):
            table[1 << j] = powers[8 * i + 7 - j]
        for b in range(1, 256):
            low = b & -b
            if b != low:
                table[b] = table[b ^ low] ^ table[low]
        tables.append(table)
    return tables


class Gcm:
    """GCM over `encrypt_blocks`, a function that encrypts a byte string of whole 16-byte blocks
    (each independently, as in ECB)."""

    def __init__(self, encrypt_blocks):
        self._encrypt = encrypt_blocks
        self._tables = _gcm_tables(int.from_bytes(encrypt_blocks(bytes(16)), 'big'))

    def _ghash(self, aad, ciphertext):
        t = self._tables
        t0, t1, t2, t3, t4, t5, t6, t7 = t[0:8]
        t8, t9, t10, t11, t12, t13, t14, t15 = t[8:16]
        y = 0
        lengths = ((len(aad) * 8) << 64 | (len(ciphertext) * 8)).to_bytes(16, 'big')
        for part in (aad, ciphertext, lengths):
            if len(part) % 16:
                part = part + bytes(16 - len(part) % 16)
            for at in range(0, len(part), 16):
                b = (y ^ int.from_bytes(part[at:at + 16], 'big')).to_bytes(16, 'big')
                y = (t0[b[0]] ^ t1[b[1]] ^ t2[b[2]] ^ t3[b[3]] ^ t4[b[4]] ^ t5[b[5]] ^ t6[b[6]] ^
                     t7[b[7]] ^ t8[b[8]] ^ t9[b[9]] ^ t10[b[10]] ^ t11[b[11]] ^ t12[b[12]] ^
                     t13[b[13]] ^ t14[b[14]] ^ t15[b[15]])
        return y

    def _ctr(self, nonce, data):
        """The keystream from counter 2 on, XORed into data; and the encrypted counter 1."""
        blocks = (len(data) + 15) // 16
        counters = b''.join(nonce + (i + 1).to_bytes(4, 'big') for i in range(blocks + 1))
        stream = self._encrypt(counters)
        mixed = int.from_bytes(data, 'big') ^ int.from_bytes(stream[16:16 + len(data)], 'big')
        return mixed.to_bytes(len(data), 'big'), stream[:16]

    def encrypt(self, nonce, plaintext, aad):
        ciphertext, first = self._ctr(nonce, plaintext)
        tag = self._ghash(aad, ciphertext) ^ int.from_bytes(first, 'big')
        return ciphertext + tag.to_bytes(16, 'big')

    def decrypt(self, nonce, sealed, aad):
        """The plaintext, or None when the tag does not verify."""
        if len(sealed) < 16:
            return None
        ciphertext, tag = sealed[:-16], sealed[-16:]
        plaintext, first = self._ctr(nonce, ciphertext)
        expected = (self._ghash(aad, ciphertext) ^ int.from_bytes(first, 'big')).to_bytes(16, 'big')
        if not hmac.compare_digest(expected, tag):
            return None
        return plaintext


# ---------------------------------------------------------------------------------------------
# Serpent (Anderson, Biham, Knudsen), bitsliced over many blocks at once
# ---------------------------------------------------------------------------------------------
#
# Serpent's bitsliced form works on four 32-bit words per block. Python integers of any size
# let one integer carry the same word of many blocks side by side ("lanes" of 32 bits), so one
# operation on integers advances every block: a counter-mode keystream of thousands of blocks
# costs about as many Python operations as one block.

_SERPENT_SBOXES = (
    (3, 8, 15, 1, 10, 6, 5, 11, 14, 13, 4, 2, 7, 0, 9, 12),
    (15, 12, 2, 7, 9, 0, 5, 10, 1, 11, 14, 8, 6, 13, 3, 4),
    (8, 6, 7, 9, 3, 12, 10, 15, 13, 1, 14, 4, 0, 11, 5, 2),
    (0, 15, 11, 8, 12, 9, 6, 3, 13, 1, 2, 4, 10, 7, 5, 14),
    (1, 15, 8, 3, 12, 0, 11, 6, 2, 5, 4, 10, 9, 14, 7, 13),
    (15, 5, 2, 11, 4, 10, 9, 12, 0, 3, 14, 8, 13, 6, 7, 1),
    (7, 2, 12, 5, 8, 4, 6, 11, 14, 9, 1, 15, 13, 3, 10, 0),
    (1, 13, 15, 0, 14, 8, 2, 11, 7, 4, 12, 10, 9, 3, 5, 6),
)
_SERPENT_PHI = 0x9E3779B9


def _anf(sbox, bit):
    """The algebraic normal form of one output bit of a 4-bit S-box: the monomials (as masks of
    input bits) whose XOR gives the bit. Input bit k is taken from word k."""
    coefficients = [(sbox[x] >> bit) & 1 for x in range(16)]
    for step in (1, 2, 4, 8):  # Moebius transform
        for x in range(16):
            if x & step:
                coefficients[x] ^= coefficients[x ^ step]
    return tuple(m for m in range(16) if coefficients[m])


_SERPENT_ANF = tuple(tuple(_anf(sbox, bit) for bit in range(4)) for sbox in _SERPENT_SBOXES)


class _Lanes:
    """Masks for `count` lanes of 32 bits in one integer."""

    def __init__(self, count):
        self.ones = (1 << (32 * count)) - 1
        self.rep = self.ones // 0xFFFFFFFF
        self.high = [self.rep * ((0xFFFFFFFF << r) & 0xFFFFFFFF) for r in range(32)]
        self.low = [self.rep * ((1 << r) - 1) for r in range(32)]

    def rotl(self, x, r):
        return ((x << r) & self.high[r]) | ((x >> (32 - r)) & self.low[r])

    def shl(self, x, s):
        return (x << s) & self.high[s]


def _serpent_sbox(number, x, ones):
    anf = _SERPENT_ANF[number]
    m = [ones, x[0], x[1], 0, x[2], 0, 0, 0, x[3], 0, 0, 0, 0, 0, 0, 0]
    for mask in (3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15):
        low = mask & -mask
        m[mask] = m[mask ^ low] & m[low]
    out = []
    for monomials in anf:
        y = 0
        for mask in monomials:
            y ^= m[mask]
        out.append(y)
    return out


def _serpent_lt(x, lanes):
    x0, x1, x2, x3 = x
    x0 = lanes.rotl(x0, 13)
    x2 = lanes.rotl(x2, 3)
    x1 ^= x0 ^ x2
    x3 ^= x2 ^ lanes.shl(x0, 3)
    x1 = lanes.rotl(x1, 1)
    x3 = lanes.rotl(x3, 7)
    x0 ^= x1 ^ x3
    x2 ^= x3 ^ lanes.shl(x1, 7)
    x0 = lanes.rotl(x0, 5)
    x2 = lanes.rotl(x2, 22)
    return [x0, x1, x2, x3]


def _words_le(data, count):
    """The 32-bit little-endian words of data, in order."""
    return struct.unpack('<%dI' % count, data)


class Serpent:
    """Serpent with a 256-bit key; encryption only (counter mode needs nothing else)."""

    def __init__(self, key):
        if len(key) != 32:
            raise ValueError('Serpent key must be 32 bytes')
        w = list(_words_le(key, 8))
        for i in range(132):
            v = w[i] ^ w[i + 3] ^ w[i + 5] ^ w[i + 7] ^ _SERPENT_PHI ^ i
            w.append(((v << 11) | (v >> 21)) & 0xFFFFFFFF)
        w = w[8:]
        self._subkeys = []
        for i in range(33):
            self._subkeys.append(_serpent_sbox((3 - i) % 8, w[4 * i:4 * i + 4], 0xFFFFFFFF))

    # Blocks taken into one set of lanes: beyond about this many, the integers grow so large
    # that every operation costs more than the lanes save.
    LANE_BLOCKS = 1024

    def encrypt_blocks(self, data):
        step = 16 * self.LANE_BLOCKS
        return b''.join(self._encrypt_lanes(data[at:at + step]) for at in range(0, len(data), step))

    def _encrypt_lanes(self, data):
        count = len(data) // 16
        lanes = _Lanes(count)
        words = _words_le(data, 4 * count)
        x = [int.from_bytes(struct.pack('<%dI' % count, *words[j::4]), 'little') for j in range(4)]
        rep = lanes.rep
        keys = [[k * rep for k in subkey] for subkey in self._subkeys]
        for r in range(32):
            k = keys[r]
            x = _serpent_sbox(r % 8, [x[0] ^ k[0], x[1] ^ k[1], x[2] ^ k[2], x[3] ^ k[3]], lanes.ones)
            if r < 31:
                x = _serpent_lt(x, lanes)
        k = keys[32]
        x = [x[j] ^ k[j] for j in range(4)]
        columns = [_words_le(v.to_bytes(4 * count, 'little'), count) for v in x]
        out = [0] * (4 * count)
        for j in range(4):
            out[j::4] = columns[j]
        return struct.pack('<%dI' % (4 * count), *out)


# ---------------------------------------------------------------------------------------------
# Twofish (Schneier, Kelsey, Whiting, Wagner, Hall, Ferguson), 256-bit keys
# ---------------------------------------------------------------------------------------------

_TWOFISH_Q_TABLES = (
    ((0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4),
     (0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD),
     (0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1),
     (0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA)),
    ((0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5),
     (0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8),
     (0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF),
     (0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA)),
)


def _twofish_q(t, x):
    ror4 = lambda v: ((v >> 1) | (v << 3)) & 0xF
    a0, b0 = x >> 4, x & 0xF
    a1, b1 = a0 ^ b0, (a0 ^ ror4(b0) ^ (8 * a0)) & 0xF
    a2, b2 = t[0][a1], t[1][b1]
    a3, b3 = a2 ^ b2, (a2 ^ ror4(b2) ^ (8 * a2)) & 0xF
    a4, b4 = t[2][a3], t[3][b3]
    return 16 * b4 + a4


_Q0 = tuple(_twofish_q(_TWOFISH_Q_TABLES[0], x) for x in range(256))
_Q1 = tuple(_twofish_q(_TWOFISH_Q_TABLES[1], x) for x in range(256))


def _gf_mul(a, b, poly):
    product = 0
    while b:
        if b & 1:
            product ^= a
        a <<= 1
        if a & 0x100:
            a ^= poly
        b >>= 1
    return product


_MDS = ((0x01, 0xEF, 0x5B, 0x5B), (0x5B, 0xEF, 0xEF, 0x01), (0xEF, 0x5B, 0x01, 0xEF), (0xEF, 0x01, 0xEF, 0x5B))
_RS = ((0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E), (0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5),
       (0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19), (0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03))
_MDS_POLY = 0x169
_RS_POLY = 0x14D
# The column of the MDS matrix that multiplies input byte j, as a little-endian word, per byte.
_MDS_COLUMNS = tuple(
    tuple(sum(_gf_mul(_MDS[row][j], v, _MDS_POLY) << (8 * row) for row in range(4)) for v in range(256))
    for j in range(4))


def _twofish_h_bytes(x, key_words):
    """The four bytes entering the MDS matrix in h(X, L) for a 256-bit key (k = 4)."""
    y = [(x >> (8 * i)) & 0xFF for i in range(4)]
    l = [[(w >> (8 * i)) & 0xFF for i in range(4)] for w in key_words]
    y = [_Q1[y[0]] ^ l[3][0], _Q0[y[1]] ^ l[3][1], _Q0[y[2]] ^ l[3][2], _Q1[y[3]] ^ l[3][3]]
    y = [_Q1[y[0]] ^ l[2][0], _Q1[y[1]] ^ l[2][1], _Q0[y[2]] ^ l[2][2], _Q0[y[3]] ^ l[2][3]]
    return [_Q1[_Q0[_Q0[y[0]] ^ l[1][0]] ^ l[0][0]], _Q0[_Q0[_Q1[y[1]] ^ l[1][1]] ^ l[0][1]],
            _Q1[_Q1[_Q0[y[2]] ^ l[1][2]] ^ l[0][2]], _Q0[_Q1[_Q1[y[3]] ^ l[1][3]] ^ l[0][3]]]


def _twofish_h(x, key_words):
    y = _twofish_h_bytes(x, key_words)
    return _MDS_COLUMNS[0][y[0]] ^ _MDS_COLUMNS[1][y[1]] ^ _MDS_COLUMNS[2][y[2]] ^ _MDS_COLUMNS[3][y[3]]


def _rol32(x, r):
    return ((x << r) | (x >> (32 - r))) & 0xFFFFFFFF


class Twofish:
    """Twofish with a 256-bit key; encryption only."""

    def __init__(self, key):
        if len(key) != 32:
            raise ValueError('Twofish key must be 32 bytes')
        m = _words_le(key, 8)
        even, odd = m[0::2], m[1::2]
        s = []
        for i in range(4):
            chunk = key[8 * i:8 * i + 8]
            s.append(sum(_gf_mul_row(_RS[row], chunk) << (8 * row) for row in range(4)))
        s.reverse()
        self._k = []
        rho = 0x01010101
        for i in range(20):
            a = _twofish_h(2 * i * rho & 0xFFFFFFFF, even)
            b = _rol32(_twofish_h((2 * i + 1) * rho & 0xFFFFFFFF, odd), 8)
            self._k.append((a + b) & 0xFFFFFFFF)
            self._k.append(_rol32((a + 2 * b) & 0xFFFFFFFF, 9))
        # g(X) = h(X, S) with the key-dependent S-boxes folded into four tables.
        self._g = [[0] * 256 for _ in range(4)]
        for v in range(256):
            for j in range(4):
                y = _twofish_h_bytes(v << (8 * j), s)[j]
                self._g[j][v] = _MDS_COLUMNS[j][y]

    def encrypt_blocks(self, data):
        g0, g1, g2, g3 = self._g
        k = self._k
        out = []
        for at in range(0, len(data), 16):
            r0, r1, r2, r3 = struct.unpack_from('<4I', data, at)
            r0 ^= k[0]
            r1 ^= k[1]
            r2 ^= k[2]
            r3 ^= k[3]
            # Two rounds per pass, the halves trading places instead of being swapped.
            for key in range(8, 40, 4):
                t0 = g0[r0 & 0xFF] ^ g1[(r0 >> 8) & 0xFF] ^ g2[(r0 >> 16) & 0xFF] ^ g3[r0 >> 24]
                t1 = g0[r1 >> 24] ^ g1[r1 & 0xFF] ^ g2[(r1 >> 8) & 0xFF] ^ g3[(r1 >> 16) & 0xFF]
                r2 ^= (t0 + t1 + k[key]) & 0xFFFFFFFF
                r2 = ((r2 >> 1) | (r2 << 31)) & 0xFFFFFFFF
                r3 = (((r3 << 1) | (r3 >> 31)) & 0xFFFFFFFF) ^ ((t0 + 2 * t1 + k[key + 1]) & 0xFFFFFFFF)
                t0 = g0[r2 & 0xFF] ^ g1[(r2 >> 8) & 0xFF] ^ g2[(r2 >> 16) & 0xFF] ^ g3[r2 >> 24]
                t1 = g0[r3 >> 24] ^ g1[r3 & 0xFF] ^ g2[(r3 >> 8) & 0xFF] ^ g3[(r3 >> 16) & 0xFF]
                r0 ^= (t0 + t1 + k[key + 2]) & 0xFFFFFFFF
                r0 = ((r0 >> 1) | (r0 << 31)) & 0xFFFFFFFF
                r1 = (((r1 << 1) | (r1 >> 31)) & 0xFFFFFFFF) ^ ((t0 + 2 * t1 + k[key + 3]) & 0xFFFFFFFF)
            out.append(struct.pack('<4I', r2 ^ k[4], r3 ^ k[5], r0 ^ k[6], r1 ^ k[7]))
        return b''.join(out)


def _gf_mul_row(row, chunk):
    value = 0
    for coefficient, byte in zip(row, chunk):
        value ^= _gf_mul(coefficient, byte, _RS_POLY)
    return value


# ---------------------------------------------------------------------------------------------
# ML-KEM-768 (FIPS 203)
# ---------------------------------------------------------------------------------------------

_Q = 3329
_N = 256
_K = 3
_ETA1 = 2
_ETA2 = 2
_DU = 10
_DV = 4
MLKEM_EK_SIZE = 384 * _K + 32          # 1184
MLKEM_DK_SIZE = 768 * _K + 96          # 2400
MLKEM_CT_SIZE = 32 * (_DU * _K + _DV)  # 1088


def _bitrev7(x):
    return int('{:07b}'.format(x)[::-1], 2)


_ZETAS = tuple(pow(17, _bitrev7(i), _Q) for i in range(128))
_GAMMAS = tuple(pow(17, 2 * _bitrev7(i) + 1, _Q) for i in range(128))


def _ntt(f):
    f = list(f)
    k = 1
    length = 128
    while length >= 2:
        for start in range(0, _N, 2 * length):
            zeta = _ZETAS[k]
            k += 1
            for j in range(start, start + length):
                t = zeta * f[j + length] % _Q
                f[j + length] = (f[j] - t) % _Q
                f[j] = (f[j] + t) % _Q
        length //= 2
    return f


def _ntt_inverse(f):
    f = list(f)
    k = 127
    length = 2
    while length <= 128:
        for start in range(0, _N, 2 * length):
            zeta = _ZETAS[k]
            k -= 1
            for j in range(start, start + length):
                t = f[j]
                f[j] = (t + f[j + length]) % _Q
                f[j + length] = zeta * (f[j + length] - t) % _Q
        length *= 2
    return [x * 3303 % _Q for x in f]


def _ntt_multiply(f, g):
    h = [0] * _N
    for i in range(128):
        a0, a1, b0, b1 = f[2 * i], f[2 * i + 1], g[2 * i], g[2 * i + 1]
        h[2 * i] = (a0 * b0 + a1 * b1 * _GAMMAS[i]) % _Q
        h[2 * i + 1] = (a0 * b1 + a1 * b0) % _Q
    return h


def _poly_add(f, g):
    return [(a + b) % _Q for a, b in zip(f, g)]


def _poly_sub(f, g):
    return [(a - b) % _Q for a, b in zip(f, g)]


def _byte_encode(f, d):
    value = 0
    for i, x in enumerate(f):
        value |= (x & ((1 << d) - 1)) << (d * i)
    return value.to_bytes(32 * d, 'little')


def _byte_decode(data, d):
    value = int.from_bytes(data, 'little')
    mask = (1 << d) - 1
    f = [(value >> (d * i)) & mask for i in range(_N)]
    return [x % _Q for x in f] if d == 12 else f


def _compress(f, d):
    return [((x << d) + _Q // 2) // _Q % (1 << d) for x in f]


def _decompress(f, d):
    return [(y * _Q + (1 << (d - 1))) >> d for y in f]


def _sample_ntt(seed):
    length = 168 * 5
    while True:
        stream = hashlib.shake_128(seed).digest(length)
        a = []
        for at in range(0, length - 2, 3):
            d1 = stream[at] + 256 * (stream[at + 1] % 16)
            d2 = stream[at + 1] // 16 + 16 * stream[at + 2]
            if d1 < _Q:
                a.append(d1)
            if d2 < _Q and len(a) < _N:
                a.append(d2)
            if len(a) >= _N:
                return a[:_N]
        length += 168


def _sample_cbd(data, eta):
    bits = int.from_bytes(data, 'little')
    f = []
    for i in range(_N):
        x = sum((bits >> (2 * i * eta + j)) & 1 for j in range(eta))
        y = sum((bits >> (2 * i * eta + eta + j)) & 1 for j in range(eta))
        f.append((x - y) % _Q)
    return f


def _prf(eta, seed, n):
    return hashlib.shake_256(seed + bytes([n])).digest(64 * eta)


def _matrix(rho):
    """Â[i][j] = SampleNTT(rho ‖ j ‖ i)."""
    return [[_sample_ntt(rho + bytes([j, i])) for j in range(_K)] for i in range(_K)]


def _pke_keygen(d):
    g = hashlib.sha3_512(d + bytes([_K])).digest()
    rho, sigma = g[:32], g[32:]
    a = _matrix(rho)
    s = [_ntt(_sample_cbd(_prf(_ETA1, sigma, i), _ETA1)) for i in range(_K)]
    e = [_ntt(_sample_cbd(_prf(_ETA1, sigma, _K + i), _ETA1)) for i in range(_K)]
    t = []
    for i in range(_K):
        acc = e[i]
        for j in range(_K):
            acc = _poly_add(acc, _ntt_multiply(a[i][j], s[j]))
        t.append(acc)
    ek = b''.join(_byte_encode(x, 12) for x in t) + rho
    dk = b''.join(_byte_encode(x, 12) for x in s)
    return ek, dk


def _pke_encrypt(ek, m, r):
    t = [_byte_decode(ek[384 * i:384 * (i + 1)], 12) for i in range(_K)]
    a = _matrix(ek[384 * _K:])
    y = [_ntt(_sample_cbd(_prf(_ETA1, r, i), _ETA1)) for i in range(_K)]
    e1 = [_sample_cbd(_prf(_ETA2, r, _K + i), _ETA2) for i in range(_K)]
    e2 = _sample_cbd(_prf(_ETA2, r, 2 * _K), _ETA2)
    u = []
    for i in range(_K):
        acc = [0] * _N
        for j in range(_K):
            acc = _poly_add(acc, _ntt_multiply(a[j][i], y[j]))
        u.append(_poly_add(_ntt_inverse(acc), e1[i]))
    acc = [0] * _N
    for i in range(_K):
        acc = _poly_add(acc, _ntt_multiply(t[i], y[i]))
    mu = _decompress(_byte_decode(m, 1), 1)
    v = _poly_add(_poly_add(_ntt_inverse(acc), e2), mu)
    c1 = b''.join(_byte_encode(_compress(x, _DU), _DU) for x in u)
    return c1 + _byte_encode(_compress(v, _DV), _DV)


def _pke_decrypt(dk, c):
    u = [_decompress(_byte_decode(c[32 * _DU * i:32 * _DU * (i + 1)], _DU), _DU) for i in range(_K)]
    v = _decompress(_byte_decode(c[32 * _DU * _K:], _DV), _DV)
    s = [_byte_decode(dk[384 * i:384 * (i + 1)], 12) for i in range(_K)]
    acc = [0] * _N
    for i in range(_K):
        acc = _poly_add(acc, _ntt_multiply(s[i], _ntt(u[i])))
    w = _poly_sub(v, _ntt_inverse(acc))
    return _byte_encode(_compress(w, 1), 1)


def mlkem_keygen(d, z):
    """ML-KEM.KeyGen_internal(d, z): (encapsulation key, decapsulation key)."""
    ek, dk_pke = _pke_keygen(d)
    return ek, dk_pke + ek + hashlib.sha3_256(ek).digest() + z


def mlkem_encapsulation_key_ok(ek):
    """The modulus check: every 12-bit coefficient below q."""
    if len(ek) != MLKEM_EK_SIZE:
        return False
    for i in range(_K):
        part = ek[384 * i:384 * (i + 1)]
        if _byte_encode(_byte_decode(part, 12), 12) != part:
            return False
    return True


def mlkem_encaps(ek, m):
    """ML-KEM.Encaps_internal(ek, m): (shared secret, ciphertext)."""
    g = hashlib.sha3_512(m + hashlib.sha3_256(ek).digest()).digest()
    return g[:32], _pke_encrypt(ek, m, g[32:])


def mlkem_decaps(dk, c):
    """ML-KEM.Decaps_internal(dk, c): the shared secret (implicit rejection on a forged c)."""
    dk_pke = dk[:384 * _K]
    ek = dk[384 * _K:768 * _K + 32]
    h = dk[768 * _K + 32:768 * _K + 64]
    z = dk[768 * _K + 64:]
    m = _pke_decrypt(dk_pke, c)
    g = hashlib.sha3_512(m + h).digest()
    rejected = hashlib.shake_256(z + c).digest(32)
    if _pke_encrypt(ek, m, g[32:]) != c:
        return rejected
    return g[:32]


# ---------------------------------------------------------------------------------------------
# Outcomes
# ---------------------------------------------------------------------------------------------

class RefError(Exception):
    """A refusal with the exit code of its outcome (SPEC.md, section 16)."""
    exit_code = 1

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class BadInput(RefError):
    exit_code = 1


class SecretProblem(RefError):
    """A password, second factor or identity is missing or wrong."""
    exit_code = 2


class Tampered(RefError):
    exit_code = 3


class UnsafePath(RefError):
    exit_code = 3


class Damaged(RefError):
    exit_code = 4


class IoFailure(RefError):
    exit_code = 5


class NotSupported(RefError):
    exit_code = 6


def _need(module, package):
    if module is None:
        raise NotSupported('the Debian package %s is needed (apt install %s)' % (package, package))


# ---------------------------------------------------------------------------------------------
# Small helpers
# ---------------------------------------------------------------------------------------------

def _u16(data, at):
    return struct.unpack_from('<H', data, at)[0]


def _u32(data, at):
    return struct.unpack_from('<I', data, at)[0]


def _u64(data, at):
    return struct.unpack_from('<Q', data, at)[0]


def hkdf_extract(salt, ikm):
    return hmac.new(salt, ikm, hashlib.sha512).digest()


def hkdf_expand(prk, info, length):
    out, block, counter = b'', b'', 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([counter]), hashlib.sha512).digest()
        out += block
        counter += 1
    return out[:length]


def argon2id(password, salt, memory_kib, passes, lanes):
    _need(argon2_low_level, 'python3-argon2')
    try:
        return argon2_low_level.hash_secret_raw(
            secret=password, salt=salt, time_cost=passes, memory_cost=memory_kib,
            parallelism=lanes, hash_len=64, type=argon2_low_level.Type.ID, version=19)
    except MemoryError:
        raise BadInput('not enough memory for Argon2id (%d MiB)' % (memory_kib // 1024))


WHITE_SPACE = frozenset([*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                         0x2028, 0x2029, 0x202F, 0x205F, 0x3000])


def _decode_utf8(data):
    """The text, or None for invalid UTF-8 (surrogates included)."""
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return None


# ---------------------------------------------------------------------------------------------
# Ed25519 point check (RFC 8032, 5.1.3)
# ---------------------------------------------------------------------------------------------

_ED_P = 2 ** 255 - 19
_ED_D = -121665 * pow(121666, _ED_P - 2, _ED_P) % _ED_P
_ED_SQRT_M1 = pow(2, (_ED_P - 1) // 4, _ED_P)


def ed25519_point_valid(key):
    value = int.from_bytes(key, 'little')
    y, sign = value & ((1 << 255) - 1), value >> 255
    if y >= _ED_P:
        return False
    u, v = (y * y - 1) % _ED_P, (_ED_D * y * y + 1) % _ED_P
    x2 = u * pow(v, _ED_P - 2, _ED_P) % _ED_P
    x = pow(x2, (_ED_P + 3) // 8, _ED_P)
    if x * x % _ED_P != x2:
        x = x * _ED_SQRT_M1 % _ED_P
    if x * x % _ED_P != x2:
        return False
    return not (x == 0 and sign)


# ---------------------------------------------------------------------------------------------
# Cipher layers (SPEC.md 8.2)
# ---------------------------------------------------------------------------------------------

AES, CHACHA, TWOFISH, SERPENT = 'AES-256-GCM', 'ChaCha20-Poly1305', 'Twofish-256-GCM', 'Serpent-256-GCM'
SUITES = {
    0: ('none', ()),
    1: ('AES-256-GCM', (AES,)),
    2: ('cascade ChaCha20-Poly1305 + AES-256-GCM', (CHACHA, AES)),
    3: ('Twofish-256-GCM', (TWOFISH,)),
    4: ('Serpent-256-GCM', (SERPENT,)),
    5: ('cascade Serpent + Twofish + AES-256-GCM', (SERPENT, TWOFISH, AES)),
}
KEY_LABELS = {AES: b'kovra/key/aes256-gcm', CHACHA: b'kovra/key/chacha20poly1305',
              TWOFISH: b'kovra/key/twofish256-gcm', SERPENT: b'kovra/key/serpent256-gcm'}
TAG = 16


class _Layer:
    """One AEAD layer; decrypt answers None when the tag does not verify."""

    def __init__(self, algorithm, key):
        _need(AESGCM, 'python3-cryptography')
        if algorithm == AES:
            self._aead = AESGCM(key)
        elif algorithm == CHACHA:
            self._aead = ChaCha20Poly1305(key)
        else:
            cipher = Twofish(key) if algorithm == TWOFISH else Serpent(key)
            self._aead = Gcm(cipher.encrypt_blocks)

    def decrypt(self, nonce, sealed, aad):
        if isinstance(self._aead, Gcm):
            return self._aead.decrypt(nonce, sealed, aad)
        try:
            return self._aead.decrypt(nonce, sealed, aad)
        except InvalidTag:
            return None


class ArchiveKeys:
    """The header-MAC key and the layers of one archive's suite (SPEC.md 5.4)."""

    def __init__(self, master, hkdf_salt, suite):
        prk = hkdf_extract(hkdf_salt, master)
        self.header_mac = hkdf_expand(prk, b'kovra/key/headermac', 64)
        self.layer_keys = {a: hkdf_expand(prk, label, 32) for a, label in KEY_LABELS.items()}
        self.layers = [_Layer(a, self.layer_keys[a]) for a in SUITES[suite][1]]

    def open(self, nonce, aad, payload):
        """Removes the layers, outermost first; None when one does not authenticate."""
        for layer in reversed(self.layers):
            if len(payload) < TAG:
                return None
            payload = layer.decrypt(nonce, payload, aad)
            if payload is None:
                return None
        return payload


# ---------------------------------------------------------------------------------------------
# The archive's byte stream: numbered parts and archives behind an executable (SPEC.md 14)
# ---------------------------------------------------------------------------------------------

_PART_NAME = re.compile(r'^(.*)\.([0-9]{3})$', re.DOTALL)


def part_paths(path):
    match = _PART_NAME.match(os.path.basename(path))
    if not match:
        return [path]
    base = os.path.join(os.path.dirname(path), match.group(1))
    parts = []
    while True:
        candidate = '%s.%03d' % (base, len(parts) + 1)
        if not os.path.isfile(candidate):
            break
        parts.append(candidate)
    if not parts:
        raise IoFailure('the first part of the archive is missing (%s.001)' % base)
    return parts


class ArchiveStream:
    """The archive as one byte stream, starting at its magic."""

    def __init__(self, path):
        self._parts = []
        try:
            for part in part_paths(path):
                handle = open(part, 'rb')
                self._parts.append((handle, os.fstat(handle.fileno()).st_size))
        except OSError as error:
            self.close()
            raise IoFailure('cannot open %s: %s' % (error.filename or path, error.strerror))
        total = sum(size for _, size in self._parts)
        self.start = min(self._embedded_start(path), total)
        self.length = total - self.start

    def _embedded_start(self, path):
        """Where an archive behind an executable begins in the named file (0 when none)."""
        try:
            with open(path, 'rb') as handle:
                size = os.fstat(handle.fileno()).st_size
                if handle.read(2) != b'MZ' or size < FOOTER_SIZE:
                    return 0
                handle.seek(size - FOOTER_SIZE)
                footer = parse_footer(handle.read(FOOTER_SIZE))
                if footer is None or not MAGIC_LENGTH <= footer[1] < size:
                    return 0
                handle.seek(size - footer[1])
                return size - footer[1] if handle.read(MAGIC_LENGTH) == MAGIC else 0
        except OSError:
            return 0

    def read(self, offset, size):
        """Up to `size` bytes at `offset` (fewer at the end of the stream)."""
        out = []
        offset += self.start
        for handle, part_size in self._parts:
            if size <= 0:
                break
            if offset >= part_size:
                offset -= part_size
                continue
            take = min(size, part_size - offset)
            try:
                handle.seek(offset)
                piece = handle.read(take)
            except OSError as error:
                raise IoFailure('cannot read the archive: %s' % error.strerror)
            out.append(piece)
            size -= len(piece)
            offset = 0
            if len(piece) < take:
                break
        return b''.join(out)

    def close(self):
        for handle, _ in self._parts:
            handle.close()
        self._parts = []


# ---------------------------------------------------------------------------------------------
# Header (SPEC.md 4)
# ---------------------------------------------------------------------------------------------

MAGIC = b'KOVRA\x1a\r\n'
MAGIC_LENGTH = 8
FIXED_SIZE = 84
HEADER_TAG_SIZE = 64
MAX_EXTENSION = 65536
MAX_BLOCK = 64 * 1024 * 1024
RECIPIENT_ENTRY = 1232
MAX_RECIPIENTS = 32
KIND_KEY_FILE, KIND_FIDO2, KIND_RECIPIENT = 1, 2, 3


def argon2_params_ok(memory, passes, lanes):
    return 1 <= lanes <= 64 and 1 <= passes <= 64 and 8 * lanes <= memory <= 4194304


class Header:
    def __init__(self):
        self.version = self.flags = self.suite = self.compression = self.zstd_level = 0
        self.block_size = 0
        self.kdf = None  # (memory KiB, passes, lanes)
        self.salt = self.hkdf_salt = self.extension = self.tag = b''
        self.key_file = False
        self.fido2 = None  # (rp_id, credential_id, hmac_salt)
        self.recipients = []
        self.canonical = False

    @property
    def keyed(self):
        return bool(self.flags & 1)

    @property
    def has_extension(self):
        return self.version in (2, 4)

    @property
    def size(self):
        return FIXED_SIZE + (4 + len(self.extension) if self.has_extension else 0) + HEADER_TAG_SIZE

    def serialised(self):
        """The canonical form that the tag covers."""
        memory, passes, lanes = self.kdf or (0, 0, 0)
        out = MAGIC + struct.pack('<HHBBBBIB3xIII', self.version, self.flags, self.suite, self.compression,
                                  self.zstd_level, 0, self.block_size, 1 if self.kdf else 0,
                                  memory, passes, lanes)
        out += self.salt + self.hkdf_salt
        if self.has_extension:
            out += struct.pack('<I', len(self.extension)) + self.extension
        return out

    def context_hash(self):
        return hashlib.sha256(self.serialised() + self.tag).digest()

    @property
    def protection(self):
        if self.version == 4:
            return 'recipients (%d)' % len(self.recipients)
        if self.version == 3:
            return 'keyless (authenticated, no password)'
        if not self.keyed:
            return 'unprotected'
        factors = [name for name, on in (('key file', self.key_file), ('FIDO2', self.fido2)) if on]
        return 'password' + (' + ' + ' + '.join(factors) if factors else '')


def _version_rule_holds(version, keyed, suite, kdf):
    encrypted = suite != 0
    if version in (1, 2):
        return keyed == encrypted == kdf
    if version == 3:
        return not keyed and suite == 1 and not kdf
    return keyed and encrypted and not kdf


def _parse_fido2(body):
    bad = Damaged('damaged FIDO2 descriptor in the header')
    if len(body) < 2:
        raise bad
    rp_len = _u16(body, 0)
    if len(body) < 4 + rp_len:
        raise bad
    credential_len = _u16(body, 2 + rp_len)
    if credential_len == 0 or len(body) != 4 + rp_len + credential_len + 32:
        raise bad
    rp_id = _decode_utf8(body[2:2 + rp_len])
    if rp_id is None:
        raise bad
    return rp_id, body[4 + rp_len:4 + rp_len + credential_len], body[-32:]


def _descriptors(extension):
    """(kind, body) of each descriptor in order; a walk that does not end exactly is damage."""
    at = 0
    while at < len(extension):
        if len(extension) - at < 6:
            raise Damaged('damaged header extension')
        kind, length = struct.unpack_from('<HI', extension, at)
        if len(extension) - at - 6 < length:
            raise Damaged('damaged header extension')
        yield kind, extension[at + 6:at + 6 + length]
        at += 6 + length


def _read_descriptors(header):
    for kind, body in _descriptors(header.extension):
        if header.version == 4:
            if kind in (KIND_KEY_FILE, KIND_FIDO2):
                raise Damaged('an archive for recipients cannot require a key file or FIDO2')
            if kind != KIND_RECIPIENT:
                raise Damaged('unknown descriptor kind %d in the header extension' % kind)
            header.recipients.append(body)
        elif kind == KIND_KEY_FILE:
            header.key_file = True
        elif kind == KIND_FIDO2:
            header.fido2 = _parse_fido2(body)
        else:
            raise Damaged('unknown descriptor kind %d in the header extension' % kind)
    if header.version == 4:
        sizes_ok = all(len(entry) == RECIPIENT_ENTRY for entry in header.recipients)
        if not header.recipients or len(header.recipients) > MAX_RECIPIENTS or not sizes_ok:
            raise Damaged('wrong list of recipients in the header')


def _parse_fixed(fixed, header):
    if len(fixed) < FIXED_SIZE or fixed[:MAGIC_LENGTH] != MAGIC:
        raise NotSupported('not a Kovra archive (.kvip)')
    header.version, header.flags = _u16(fixed, 8), _u16(fixed, 10)
    if header.version == 0:
        raise Damaged('header version 0 does not exist')
    if header.version > 4:
        raise NotSupported('unsupported archive version %d' % header.version)
    header.suite, header.compression, header.zstd_level = fixed[12], fixed[13], fixed[14]
    if header.suite not in SUITES:
        raise Damaged('unknown cipher suite %d' % header.suite)
    if header.compression > 1:
        raise Damaged('unknown compression method %d' % header.compression)
    header.block_size = _u32(fixed, 16)
    if not 1 <= header.block_size <= MAX_BLOCK:
        raise Damaged('block size not allowed')
    if fixed[20] == 1:
        header.kdf = struct.unpack_from('<III', fixed, 24)
    if not _version_rule_holds(header.version, header.keyed, header.suite, header.kdf is not None):
        raise Damaged('contradictory protection fields in the header')
    if header.kdf and not argon2_params_ok(*header.kdf):
        raise Damaged('Argon2id parameters in the header are not allowed')
    header.salt, header.hkdf_salt = fixed[36:68], fixed[68:84]


def read_header(stream):
    """The header, checked as far as it can be without keys (SPEC.md 4.5)."""
    header = Header()
    _parse_fixed(stream.read(0, FIXED_SIZE), header)
    cut = Damaged('the header is cut off')
    at = FIXED_SIZE
    if header.has_extension:
        length_bytes = stream.read(at, 4)
        if len(length_bytes) < 4:
            raise cut
        length = _u32(length_bytes, 0)
        if length > MAX_EXTENSION:
            raise Damaged('header extension too large')
        header.extension = stream.read(at + 4, length)
        if len(header.extension) < length:
            raise cut
        at += 4 + length
    header.tag = stream.read(at, HEADER_TAG_SIZE)
    if len(header.tag) < HEADER_TAG_SIZE:
        raise cut
    if header.version != 3 and not header.keyed and header.tag != hashlib.sha512(header.serialised()).digest():
        raise Damaged('the archive header is damaged')
    _read_descriptors(header)
    header.canonical = stream.read(0, header.size) == header.serialised() + header.tag
    return header


def header_tag_holds(header, keys):
    expected = hmac.new(keys.header_mac, header.serialised(), hashlib.sha512).digest()
    return header.canonical and hmac.compare_digest(expected, header.tag)


# ---------------------------------------------------------------------------------------------
# Public-key files and identity files (SPEC.md 7)
# ---------------------------------------------------------------------------------------------

PUBKEY_MAGIC = b'KVPUB\x1a\r\n'
IDENTITY_MAGIC = b'KVID\x1a\r\n\x00'
PRODUCT_HOST = 'kovra.invalid'
MAX_IDENTITY_FILE = 16384
_FORBIDDEN_IN_NAME = [(0x00, 0x1F), (0x7F, 0x9F), (0x200B, 0x200F), (0x202A, 0x202E), (0x2066, 0x2069)]


def identity_name_ok(name_bytes):
    name = _decode_utf8(name_bytes)
    if name is None or not 1 <= len(name_bytes) <= 200:
        return False
    if all(ord(c) in WHITE_SPACE for c in name):
        return False
    return not any(lo <= ord(c) <= hi for c in name for lo, hi in _FORBIDDEN_IN_NAME)


class PublicKey:
    def __init__(self, name, x25519_key, mlkem_key, ed25519_key):
        self.name, self.x25519, self.mlkem, self.ed25519 = name, x25519_key, mlkem_key, ed25519_key

    def body(self):
        name = self.name.encode('utf-8')
        return struct.pack('<H', len(name)) + name + self.x25519 + self.mlkem + self.ed25519

    def fingerprint(self):
        return hashlib.sha256(b'kovra/fingerprint/1\x00' + self.body()).digest()

    def describe(self):
        hexed = self.fingerprint()[:16].hex()
        return '%s (%s)' % (self.name, ' '.join(hexed[i:i + 4] for i in range(0, 32, 4)))

    def __eq__(self, other):
        return self.body() == other.body()


def parse_public_key(data):
    bad = Damaged('not a Kovra public key (.kvpub) or it is damaged')
    if len(data) < 12 or data[:8] != PUBKEY_MAGIC:
        raise bad
    version = _u16(data, 8)
    if version != 1:
        raise NotSupported('unsupported public-key file version %d' % version)
    name_len = _u16(data, 10)
    if len(data) != 1260 + name_len or not identity_name_ok(data[12:12 + name_len]):
        raise bad
    at = 12 + name_len
    x_key, ml_key, ed_key = data[at:at + 32], data[at + 32:at + 1216], data[at + 1216:at + 1248]
    if not mlkem_encapsulation_key_ok(ml_key):
        raise Damaged('invalid ML-KEM key')
    if not ed25519_point_valid(ed_key) or x_key == bytes(32):
        raise bad
    return PublicKey(data[12:at].decode('utf-8'), x_key, ml_key, ed_key)


def _read_small_file(path, what):
    try:
        with open(path, 'rb') as handle:
            data = handle.read(MAX_IDENTITY_FILE + 1)
    except OSError as error:
        raise IoFailure('cannot read %s: %s' % (path, error.strerror))
    if len(data) > MAX_IDENTITY_FILE:
        raise Damaged('not a Kovra %s' % what)
    return data


class _Cursor:
    def __init__(self, data, at):
        self.data, self.at = data, at

    def take(self, size):
        if len(self.data) - self.at < size:
            raise Damaged('not a Kovra identity file (.kvid) or it is damaged')
        piece = self.data[self.at:self.at + size]
        self.at += size
        return piece

    def number(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]


class IdentityFile:
    def __init__(self, data):
        bad = Damaged('not a Kovra identity file (.kvid) or it is damaged')
        if len(data) < 10 or data[:8] != IDENTITY_MAGIC:
            raise bad
        self.data = data
        self.version = _u16(data, 8)
        if self.version not in (1, 2):
            raise NotSupported('unsupported identity file version %d' % self.version)
        cursor = _Cursor(data, 10)
        self.argon2 = struct.unpack('<III', cursor.take(12))
        if not argon2_params_ok(*self.argon2):
            raise Damaged('Argon2id parameters in the identity file are not allowed')
        self.salt, self.nonce = cursor.take(32), cursor.take(12)
        self.slots = []
        if self.version == 2:
            self._read_fido2(cursor, bad)
        image = cursor.take(cursor.number('<I'))
        if len(data) - cursor.at != 144:
            raise bad
        self.sealed_at = cursor.at
        self.public_key = parse_public_key(image)

    def _read_fido2(self, cursor, bad):
        rp_len = cursor.number('<H')
        if rp_len == 0 or cursor.take(rp_len) != PRODUCT_HOST.encode():
            raise bad
        self.hmac_salt = cursor.take(32)
        count = cursor.number('<B')
        if not 1 <= count <= 4:
            raise bad
        for _ in range(count):
            id_len = cursor.number('<H')
            if not 1 <= id_len <= 1023:
                raise bad
            slot = (cursor.take(id_len), cursor.take(12), cursor.take(48))
            if any(slot[0] == other[0] for other in self.slots):
                raise bad
            self.slots.append(slot)

    def factor_key(self, fido2_secret):
        """The FIDO2 factor key of a version-2 identity from the security key's hmac-secret."""
        if fido2_secret is None:
            raise SecretProblem('this identity needs its FIDO2 key: give the hmac-secret output with --fido2-secret '
                                '(relying party %s, salt %s, credentials %s)'
                                % (PRODUCT_HOST, self.hmac_salt.hex(), ', '.join(s[0].hex() for s in self.slots)))
        for credential, nonce, wrapped in self.slots:
            prk = hkdf_extract(self.hmac_salt, fido2_secret)
            slot_key = hkdf_expand(prk, b'kovra/identity/slot/key1' + credential, 32)
            try:
                return AESGCM(slot_key).decrypt(nonce, wrapped, b'kovra/identity/slot/v2' + credential)
            except InvalidTag:
                continue
        raise SecretProblem('the FIDO2 output opens no slot of this identity')

    def unlock(self, password, fido2_secret):
        """The identity's private keys; a wrong password is refused."""
        _need(AESGCM, 'python3-cryptography')
        factor = self.factor_key(fido2_secret) if self.version == 2 else b''
        k = argon2id(password, self.salt, *self.argon2)
        prk = hkdf_extract(b'kovra/identity/v%d' % self.version, k + factor)
        wrap_key = hkdf_expand(prk, b'kovra/identity/cipher-key1', 32)
        try:
            secret = AESGCM(wrap_key).decrypt(self.nonce, self.data[self.sealed_at:], self.data[:self.sealed_at])
        except InvalidTag:
            raise SecretProblem('wrong password for the identity')
        identity = UnlockedIdentity(secret)
        derived = PublicKey(self.public_key.name, identity.x25519_public(), identity.mlkem_ek,
                            identity.ed25519_public())
        if derived != self.public_key:
            raise Tampered('the public key in the identity file does not match its private keys')
        identity.public_key = self.public_key
        return identity


class UnlockedIdentity:
    def __init__(self, secret):
        self.x25519_private, seed, self.ed25519_seed = secret[:32], secret[32:96], secret[96:128]
        self.mlkem_ek, self.mlkem_dk = mlkem_keygen(seed[:32], seed[32:])
        self.public_key = None

    def x25519_public(self):
        key = x25519.X25519PrivateKey.from_private_bytes(self.x25519_private).public_key()
        return key.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)

    def ed25519_public(self):
        key = ed25519.Ed25519PrivateKey.from_private_bytes(self.ed25519_seed).public_key()
        return key.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def load_identity(path, password, fido2_secret):
    data = _read_small_file(path, 'identity file (.kvid)')
    return IdentityFile(data).unlock(password, fido2_secret)


# ---------------------------------------------------------------------------------------------
# Keys of an archive (SPEC.md 5 and 6)
# ---------------------------------------------------------------------------------------------

KEY_FILE_MAX = 64 * 1024 * 1024


class Secrets:
    """What the user gave besides the archive: each is read only when the header asks for it.
    The password may be given as bytes or as a function that reads it."""

    def __init__(self, password=None, key_file=None, identity=None, fido2_secret=None):
        self._password, self.key_file, self.identity, self.fido2_secret = password, key_file, identity, fido2_secret

    def password(self):
        if callable(self._password):
            self._password = self._password()
        return self._password or b''


def key_file_digest(path):
    try:
        size = os.stat(path).st_size
    except OSError as error:
        raise SecretProblem('cannot read the key file %s: %s' % (path, error.strerror))
    if not 1 <= size <= KEY_FILE_MAX:
        raise BadInput('a key file must have 1 byte to 64 MiB')
    digest, total = hashlib.sha512(), 0
    try:
        with open(path, 'rb') as handle:
            while total <= KEY_FILE_MAX:
                piece = handle.read(min(65536, KEY_FILE_MAX + 1 - total))
                if not piece:
                    break
                digest.update(piece)
                total += len(piece)
    except OSError as error:
        raise IoFailure('cannot read the key file %s: %s' % (path, error.strerror))
    if total > KEY_FILE_MAX:
        raise BadInput('a key file must have 1 byte to 64 MiB')
    return digest.digest()


def _factor_bytes(header, secrets):
    out = b''
    if header.key_file:
        if secrets.key_file is None:
            raise SecretProblem('this archive needs its key file (--keyfile)')
        out += b'\x01' + key_file_digest(secrets.key_file)
    if header.fido2:
        if secrets.fido2_secret is None:
            rp_id, credential, salt = header.fido2
            raise SecretProblem('this archive needs its FIDO2 key: give the hmac-secret output with --fido2-secret '
                                '(relying party %s, credential %s, salt %s)' % (rp_id, credential.hex(), salt.hex()))
        out += b'\x02' + secrets.fido2_secret
    return out


def _password_keys(header, secrets):
    password = secrets.password()
    if not password:
        raise SecretProblem('this archive needs its password')
    factors = _factor_bytes(header, secrets)
    master = argon2id(password, header.salt, *header.kdf)
    if factors:
        master = hmac.new(master, b'kovra/factors/v1' + factors, hashlib.sha512).digest()
    keys = ArchiveKeys(master, header.hkdf_salt, header.suite)
    if not header_tag_holds(header, keys):
        if factors:
            raise SecretProblem('wrong password or a different key file / FIDO2 key')
        raise SecretProblem('wrong password')
    return keys


def _recipient_keys(header, secrets):
    if secrets.identity is None:
        raise SecretProblem('this archive is for recipients: give your identity file (--identity)')
    password = secrets.password()
    if not password:
        raise SecretProblem('the identity needs its password')
    identity = load_identity(secrets.identity, password, secrets.fido2_secret)
    own = identity.public_key.fingerprint()
    entry = next((e for e in header.recipients if e[:32] == own), None)
    if entry is None:
        raise SecretProblem('the identity %s is not a recipient of this archive' % identity.public_key.describe())
    ephemeral, ciphertext, sealed = entry[32:64], entry[64:1152], entry[1152:]
    try:
        ss_x = x25519.X25519PrivateKey.from_private_bytes(identity.x25519_private).exchange(
            x25519.X25519PublicKey.from_public_bytes(ephemeral))
    except ValueError:
        raise Tampered('invalid key in the archive header')
    if ss_x == bytes(32):
        raise Tampered('invalid key in the archive header')
    ss_k = mlkem_decaps(identity.mlkem_dk, ciphertext)
    prk = hkdf_extract(header.hkdf_salt, ss_x + ss_k)
    wrap_key = hkdf_expand(prk, b'kovra/recipient/v1' + own + ephemeral + ciphertext, 32)
    try:
        master = AESGCM(wrap_key).decrypt(bytes(12), sealed, b'kovra/master/v1' + own)
    except InvalidTag:
        raise Tampered('the archive key for this identity does not authenticate')
    keys = ArchiveKeys(master, header.hkdf_salt, header.suite)
    if not header_tag_holds(header, keys):
        raise Tampered('the archive header was changed')
    return keys


def unlock(header, secrets):
    """The archive's keys, proven by the header tag (None for an unprotected archive)."""
    if header.version == 4:
        return _recipient_keys(header, secrets)
    if header.version == 3:
        keys = ArchiveKeys(hashlib.sha512(b'kovra/keyless/v1' + header.salt).digest(), header.hkdf_salt, header.suite)
        if not header_tag_holds(header, keys):
            raise Damaged('the archive header is damaged')
        return keys
    if header.keyed:
        return _password_keys(header, secrets)
    if not header.canonical:
        raise Damaged('the archive header is damaged')
    return None


# ---------------------------------------------------------------------------------------------
# Frames (SPEC.md 8)
# ---------------------------------------------------------------------------------------------

FRAME_HEADER = 24
KIND_DATA, KIND_MANIFEST, KIND_PADDING = 1, 2, 3
FLAG_STORED = 1


class Frame:
    def __init__(self, raw):
        self.kind, self.flags = raw[0], raw[1]
        self.index, self.plain_len, self.stored_len, self.crc = struct.unpack_from('<QIII', raw, 4)
        self.authenticated = raw[0:2] + b'\x00\x00' + raw[4:20]
        self.payload = b''

    @property
    def stored(self):
        return bool(self.flags & FLAG_STORED)

    def crc_holds(self):
        return crc32c(self.payload, crc32c(self.authenticated)) == self.crc

    def nonce(self):
        return struct.pack('<QB3x', self.index, self.kind)


class Reader:
    """Frames of one opened archive."""

    def __init__(self, stream, header, keys):
        self.stream, self.header, self.keys = stream, header, keys
        self.context_hash = header.context_hash()
        self.overhead = TAG * len(SUITES[header.suite][1])

    def frame_at(self, at, limit):
        """The frame at `at`; its stored_len is checked against `limit` before it is read."""
        raw = self.stream.read(at, FRAME_HEADER)
        if len(raw) < FRAME_HEADER:
            raise Damaged('the archive is cut off')
        frame = Frame(raw)
        if frame.stored_len > limit:
            raise Damaged('frame %d has a size that is not allowed' % frame.index)
        frame.payload = self.stream.read(at + FRAME_HEADER, frame.stored_len)
        if len(frame.payload) < frame.stored_len:
            raise Damaged('the archive is cut off')
        return frame

    def open_payload(self, frame):
        """The payload without its layers; None when a layer does not authenticate."""
        if self.keys is None:
            return frame.payload
        return self.keys.open(frame.nonce(), self.context_hash + frame.authenticated, frame.payload)

    def decode(self, frame):
        """A data frame's plain block (SPEC.md 8.5)."""
        if not frame.crc_holds():
            raise Damaged('CRC-32C of frame %d does not match (damaged medium?)' % frame.index)
        payload = self.open_payload(frame)
        if payload is None:
            raise Tampered('frame %d does not authenticate (its content was changed)' % frame.index)
        if frame.plain_len > self.header.block_size:
            raise Damaged('frame %d has a size that is not allowed' % frame.index)
        if frame.stored:
            if len(payload) != frame.plain_len:
                raise Damaged('frame %d has a wrong length' % frame.index)
            return payload
        block = zstd_decompress(payload, frame.plain_len)
        if block is None:
            raise Damaged('cannot decompress frame %d' % frame.index)
        if len(block) != frame.plain_len:
            raise Damaged('frame %d has a wrong length' % frame.index)
        return block


def zstd_decompress(data, limit):
    """Exactly one complete zstd frame of at most `limit` bytes of content; None otherwise."""
    _need(zstandard, 'python3-zstandard')
    try:
        declared = zstandard.frame_content_size(data)
        if declared != -1 and declared > limit:
            return None
        reader = zstandard.ZstdDecompressor().stream_reader(data, read_across_frames=False)
        out = bytearray()
        while len(out) <= limit:
            piece = reader.read(min(limit + 1 - len(out), 1 << 20) or 1)
            if not piece:
                break
            out += piece
        if len(out) > limit:
            return None
        whole = zstandard.ZstdDecompressor().decompressobj()
        whole.decompress(data)
        if not whole.eof or whole.unused_data:
            return None
        return bytes(out)
    except zstandard.ZstdError:
        return None


# ---------------------------------------------------------------------------------------------
# Footer (SPEC.md 13)
# ---------------------------------------------------------------------------------------------

FOOTER_MAGIC = b'KOVRAEND'
FOOTER_SIZE = 32


def parse_footer(data):
    """(manifest_offset, total_len), or None for a missing or damaged footer."""
    if len(data) != FOOTER_SIZE or data[:8] != FOOTER_MAGIC or crc32c(data[:24]) != _u32(data, 24):
        return None
    return _u64(data, 8), _u64(data, 16)


# ---------------------------------------------------------------------------------------------
# Manifest (SPEC.md 10)
# ---------------------------------------------------------------------------------------------

MANIFEST_LIMIT = 536870912
MANIFEST_FRAME_LIMIT = MANIFEST_LIMIT + 64
U16, U32, U64, I64 = (0, 0xFFFF), (0, 0xFFFFFFFF), (0, 2 ** 64 - 1), (-2 ** 63, 2 ** 63 - 1)
MANIFEST_FIELDS = (('format', str), ('version', U16), ('created_unix', I64), ('tool', str), ('data_frames', U64),
                   ('total_size', U64), ('entries', 'entries'), ('signature', 'signature'))
ENTRY_FIELDS = (('path', str), ('kind', 'kind'), ('size', U64), ('attributes', U32), ('created', U64),
                ('modified', U64), ('sha256', 'optional str'), ('first_frame', U64), ('frames', U64),
                ('offset', U64))
SIGNATURE_FIELDS = (('signer', str), ('signature', str))
OPTIONAL = {'sha256', 'signature'}


class _JsonInt(int):
    """An integer token as written, so that "-0" is still seen as negative."""

    def __new__(cls, text):
        value = super().__new__(cls, text)
        value.negative = text.startswith('-')
        return value


class _JsonFloat:
    def __init__(self, text):
        self.text = text


class _Pairs(list):
    """A JSON object as the list of its members in order."""


def _no_duplicates(pairs):
    seen = set()
    for key, _ in pairs:
        if key in seen:
            raise ValueError('duplicate field `%s`' % key)
        seen.add(key)
    return _Pairs(pairs)


def _refuse_constant(text):
    raise ValueError('invalid value %s' % text)


def _has_surrogate(text):
    return any(0xD800 <= ord(c) <= 0xDFFF for c in text)


class ManifestError(ValueError):
    pass


def _value(value, kind, name):
    if kind is str or kind == 'optional str':
        if value is None and kind == 'optional str':
            return None
        if not isinstance(value, str) or _has_surrogate(value):
            raise ManifestError('`%s` must be a string' % name)
        return value
    if kind == 'kind':
        if value not in ('file', 'dir'):
            raise ManifestError('`kind` must be `file` or `dir`')
        return value
    if kind == 'entries':
        if not isinstance(value, list) or isinstance(value, _Pairs):
            raise ManifestError('`entries` must be an array')
        return [_record(item, ENTRY_FIELDS, 10) for item in value]
    if kind == 'signature':
        return None if value is None else _record(value, SIGNATURE_FIELDS, 2)
    low, high = kind
    if type(value) is not _JsonInt or (value.negative and low == 0) or not low <= value <= high:
        raise ManifestError('`%s` must be an integer in its range' % name)
    return int(value)


def _record(value, fields, min_elements):
    """A record written as an object (keys in any order) or as an array of its values."""
    out = {}
    if isinstance(value, list) and not isinstance(value, _Pairs):
        if not min_elements <= len(value) <= len(fields):
            raise ManifestError('a record written as an array has %d elements' % len(value))
        for (name, kind), item in zip(fields, value):
            out[name] = _value(item, kind, name)
        for name, _ in fields[len(value):]:
            out[name] = None
        return out
    if not isinstance(value, _Pairs):
        raise ManifestError('a record must be an object or an array')
    members = dict(value)
    for name, kind in fields:
        if name not in members:
            if name not in OPTIONAL:
                raise ManifestError('missing field `%s`' % name)
            out[name] = None
            continue
        out[name] = _value(members[name], kind, name)
    return out


def parse_manifest(text_bytes):
    text = _decode_utf8(text_bytes)
    if text is None:
        raise Damaged('manifest: not valid UTF-8')
    try:
        document = json.loads(text, object_pairs_hook=_no_duplicates, parse_int=_JsonInt,
                              parse_float=_JsonFloat, parse_constant=_refuse_constant)
        if any(_has_surrogate(key) for key in _all_keys(document)):
            raise ManifestError('invalid unicode code point')
        return _record(document, MANIFEST_FIELDS, 7)
    except (ValueError, RecursionError) as error:
        raise Damaged('manifest: %s' % error)


def _all_keys(value):
    if isinstance(value, _Pairs):
        for key, item in value:
            yield key
            yield from _all_keys(item)
    elif isinstance(value, list):
        for item in value:
            yield from _all_keys(item)


def check_manifest(manifest, frame_index, block_size):
    """The consistency checks of SPEC.md 10.4 (tampering when broken)."""
    if manifest['format'] != 'kovra' or manifest['data_frames'] != frame_index:
        raise Tampered('the manifest does not fit the archive')
    running = 0
    for entry in manifest['entries']:
        if entry['kind'] != 'file':
            continue
        consistent = (entry['first_frame'] == running and entry['size'] <= entry['frames'] * block_size and
                      (entry['size'] == 0 or entry['frames'] > 0) and entry['sha256'] is not None)
        if not consistent:
            raise Tampered('inconsistent manifest entry: %s' % entry['path'])
        running += entry['frames']
    if running != manifest['data_frames']:
        raise Tampered('the number of frames does not agree with the manifest')


# ---------------------------------------------------------------------------------------------
# Sender's signature (SPEC.md 11)
# ---------------------------------------------------------------------------------------------

def _text(value):
    data = value.encode('utf-8')
    return struct.pack('<I', len(data)) + data


def signature_digest(signer, context_hash, manifest):
    digest = hashlib.sha512()
    digest.update(b'kovra/signature/v1\x00' + signer.fingerprint() + context_hash)
    digest.update(_text(manifest['format']) + struct.pack('<HQQQQ', manifest['version'],
                                                          manifest['created_unix'] % 2 ** 64,
                                                          manifest['data_frames'], manifest['total_size'],
                                                          len(manifest['entries'])))
    for entry in manifest['entries']:
        part = bytes([1 if entry['kind'] == 'file' else 2]) + _text(entry['path'])
        part += struct.pack('<QIQQ', entry['size'], entry['attributes'], entry['created'], entry['modified'])
        part += b'\x01' + _text(entry['sha256']) if entry['sha256'] is not None else b'\x00'
        part += struct.pack('<QQQ', entry['first_frame'], entry['frames'], entry['offset'])
        digest.update(part)
    return digest.digest()


def verify_signature(manifest, context_hash):
    """The signer's public key, or None for an unsigned archive."""
    signed = manifest['signature']
    if signed is None:
        return None
    mismatch = Tampered("the sender's signature does not match the archive")
    hex_digits = re.compile('(?:[0-9a-fA-F]{2})*')
    if not hex_digits.fullmatch(signed['signer']) or not hex_digits.fullmatch(signed['signature']):
        raise mismatch
    image, signature = bytes.fromhex(signed['signer']), bytes.fromhex(signed['signature'])
    if len(signature) != 64:
        raise mismatch
    try:
        signer = parse_public_key(image)
    except RefError:
        raise mismatch
    digest = signature_digest(signer, context_hash, manifest)
    try:
        ed25519.Ed25519PublicKey.from_public_bytes(signer.ed25519).verify(signature, digest)
    except Exception:
        raise mismatch
    return signer


# ---------------------------------------------------------------------------------------------
# Opening: the full structural check (SPEC.md 15.1)
# ---------------------------------------------------------------------------------------------

class Archive:
    def __init__(self, stream, header, reader, manifest, manifest_offset, signer):
        self.stream, self.header, self.reader = stream, header, reader
        self.manifest, self.manifest_offset, self.signer = manifest, manifest_offset, signer


def _read_manifest(reader, at, length):
    raw = reader.stream.read(at, FRAME_HEADER)
    peeked = Frame(raw)
    if peeked.stored_len <= MANIFEST_FRAME_LIMIT and length - at - FRAME_HEADER < peeked.stored_len:
        raise Damaged('the archive is cut off')
    frame = reader.frame_at(at, MANIFEST_FRAME_LIMIT)
    end = at + FRAME_HEADER + frame.stored_len
    if frame.kind != KIND_MANIFEST or end + FOOTER_SIZE > length:
        raise Damaged('the manifest is damaged')
    if not frame.crc_holds():
        raise Damaged('the checksum of the manifest does not match')
    payload = reader.open_payload(frame)
    if payload is None:
        raise Tampered('frame %d does not authenticate (its content was changed)' % frame.index)
    if not frame.stored:
        payload = zstd_decompress(payload, min(frame.plain_len, MANIFEST_LIMIT))
        if payload is None:
            raise Damaged('cannot decompress the manifest')
    if len(payload) != frame.plain_len:
        raise Damaged('the manifest has a wrong length')
    manifest = parse_manifest(payload)
    check_manifest(manifest, frame.index, reader.header.block_size)
    return manifest, frame.index, end


def _check_padding(reader, start, end, first_index):
    for expected in range(first_index, 2 ** 64):
        if start >= end:
            break
        left = end - start
        frame = reader.frame_at(start, 0 if left < FRAME_HEADER else left - FRAME_HEADER)
        if frame.kind != KIND_PADDING:
            raise Tampered('foreign bytes between the manifest and the footer')
        if not frame.crc_holds():
            raise Damaged('CRC-32C of the padding does not match (damaged medium?)')
        in_sequence = (frame.index == expected and frame.stored and
                       frame.stored_len == frame.plain_len + reader.overhead)
        if not in_sequence or reader.open_payload(frame) is None:
            raise Tampered('padding frame %d does not authenticate' % frame.index)
        start += FRAME_HEADER + frame.stored_len
    if start != end:
        raise Tampered('the padding does not end at the footer')


def open_archive(path, secrets):
    stream = ArchiveStream(path)
    try:
        return _open(stream, secrets)
    except BaseException:
        stream.close()
        raise


def _open(stream, secrets):
    length = stream.length
    header = read_header(stream)
    keys = unlock(header, secrets)
    if length < header.size + FRAME_HEADER + FOOTER_SIZE:
        raise Damaged('the archive is cut off')
    footer = parse_footer(stream.read(length - FOOTER_SIZE, FOOTER_SIZE))
    if footer is None:
        raise Damaged('missing or damaged footer (archive cut off?)')
    manifest_offset, total_len = footer
    if total_len != length:
        raise Damaged('the file has %d bytes but the footer says %d: cut off or appended to' % (length, total_len))
    if not header.size <= manifest_offset <= length - FRAME_HEADER - FOOTER_SIZE:
        raise Damaged('the manifest offset is not allowed')
    reader = Reader(stream, header, keys)
    manifest, index, end = _read_manifest(reader, manifest_offset, length)
    if end < length - FOOTER_SIZE:
        _check_padding(reader, end, length - FOOTER_SIZE, index + 1)
    signer = verify_signature(manifest, reader.context_hash)
    return Archive(stream, header, reader, manifest, manifest_offset, signer)


# ---------------------------------------------------------------------------------------------
# Data frames: verification and extraction (SPEC.md 9, 15.2)
# ---------------------------------------------------------------------------------------------

def walk_files(archive):
    """Yields (entry, blocks) for each file entry in order, blocks being a generator of the
    file's plain blocks; every structural check of the data frames is made on the way."""
    reader, header = archive.reader, archive.header
    max_stored = header.block_size + reader.overhead
    state = {'index': 0, 'position': header.size}

    def blocks(entry):
        given = 0
        for _ in range(entry['frames']):
            block = next_block()
            if len(block) > entry['size'] - given:
                raise Tampered('the manifest does not agree with the data')
            given += len(block)
            yield block
        if given != entry['size']:
            raise Tampered('the manifest does not agree with the data')

    def next_block():
        index, at = state['index'], state['position']
        raw = reader.stream.read(at, FRAME_HEADER)
        if len(raw) < FRAME_HEADER:
            raise Damaged('the archive is cut off')
        frame = Frame(raw)
        if frame.kind != KIND_DATA or frame.index != index:
            raise Tampered('frame %d is out of place' % index)
        if frame.stored_len > max_stored or frame.plain_len > header.block_size:
            raise Damaged('frame %d has a size that is not allowed' % index)
        frame.payload = reader.stream.read(at + FRAME_HEADER, frame.stored_len)
        if len(frame.payload) < frame.stored_len:
            raise Damaged('the archive is cut off')
        state['index'], state['position'] = index + 1, at + FRAME_HEADER + frame.stored_len
        return reader.decode(frame)

    for entry in archive.manifest['entries']:
        if entry['kind'] == 'file':
            yield entry, blocks(entry)
    if state['position'] != archive.manifest_offset:
        raise Tampered('foreign bytes between the data and the manifest')


class Report:
    def __init__(self):
        self.files = self.dirs = self.bytes = 0
        self.mismatched, self.renamed = [], []


def verify(archive, sink=None):
    """Reads every data frame and compares every file's SHA-256; `sink` receives the files."""
    report = Report()
    report.dirs = sum(1 for e in archive.manifest['entries'] if e['kind'] == 'dir')
    for entry, blocks in walk_files(archive):
        digest = hashlib.sha256()
        output = sink.begin(entry) if sink else None
        try:
            for block in blocks:
                digest.update(block)
                report.bytes += len(block)
                if output:
                    output.write(block)
        except BaseException:
            if output:
                output.discard()
            raise
        matches = digest.hexdigest() == entry['sha256']
        if output:
            report_name = output.finish()
            if report_name != entry['path']:
                report.renamed.append((entry['path'], report_name))
        if not matches:
            report.mismatched.append(entry['path'])
        report.files += 1
    return report


# ---------------------------------------------------------------------------------------------
# Names and the destination (SPEC.md 15.3)
# ---------------------------------------------------------------------------------------------

MAX_NAME = 32000
_DEVICES = {'con', 'prn', 'aux', 'nul'}
_DEVICE_NUMBERS = set('123456789\u00b9\u00b2\u00b3')


def _is_device(piece):
    stem = piece.split('.', 1)[0]
    while stem and ord(stem[-1]) in WHITE_SPACE:
        stem = stem[:-1]
    stem = ''.join(c.lower() if c < '\x80' else c for c in stem)
    if stem in _DEVICES:
        return True
    return len(stem) == 4 and stem[:3] in ('com', 'lpt') and stem[3] in _DEVICE_NUMBERS


def safe_pieces(name):
    """The components of an archive path, or UnsafePath."""
    raw = name.encode('utf-8', 'surrogatepass')
    if not name or len(raw) > MAX_NAME or name.startswith('/') or _decode_utf8(raw) is None:
        raise UnsafePath('unsafe path in the archive: %r' % name)
    pieces = name.split('/')
    for piece in pieces:
        if piece in ('', '.', '..') or piece[-1] in ' .' or _is_device(piece) or \
                any(c < ' ' or c in '"*:<>?\\|' for c in piece):
            raise UnsafePath('unsafe path in the archive: %r' % name)
    return pieces


def has_hidden_chars(name):
    return any(unicodedata.category(c) in ('Cc', 'Cf') for c in name)


def numbered_name(name, n):
    dot = name.rfind('.')
    if dot <= 0:
        return '%s (%d)' % (name, n)
    return '%s (%d)%s' % (name[:dot], n, name[dot:])


def _filetime_ns(filetime):
    return (filetime - 116444736000000000) * 100


def _umask():
    """The process's file-creation mask (read by setting it, then put back at once)."""
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


class _Output:
    """One file being written under a temporary name beside its final one."""

    def __init__(self, destination, folder_pieces, name, taken, modified):
        self.folder = os.path.join(destination, *folder_pieces)
        self.folder_pieces, self.name, self.taken, self.modified = folder_pieces, name, taken, modified
        handle, self.temp = tempfile.mkstemp(prefix='.kovra_ref-', suffix='.part', dir=self.folder)
        self.file = os.fdopen(handle, 'wb')
        os.chmod(self.temp, 0o666 & ~_umask())

    def write(self, block):
        self.file.write(block)

    def discard(self):
        self.file.close()
        os.unlink(self.temp)

    def finish(self):
        """Puts the file under its name, or a numbered one when that is taken; never replaces
        anything. Returns the archive-relative name it got."""
        self.file.close()
        if self.modified:
            try:
                os.utime(self.temp, ns=(_filetime_ns(self.modified), _filetime_ns(self.modified)))
            except (OSError, OverflowError, ValueError):
                pass
        for n in range(1, 10000):
            name = self.name if n == 1 else numbered_name(self.name, n)
            key = '/'.join(self.folder_pieces + [name]).lower()
            final = os.path.join(self.folder, name)
            if key in self.taken or os.path.lexists(final):
                continue
            try:
                os.link(self.temp, final)
            except FileExistsError:
                continue
            except OSError:
                os.rename(self.temp, final)
            else:
                os.unlink(self.temp)
            self.taken.add(key)
            return '/'.join(self.folder_pieces + [name])
        self.discard()
        raise IoFailure('no free name for %s' % self.name)


class FolderSink:
    """Writes the files of an archive below the destination and nowhere else."""

    def __init__(self, destination, entries):
        self.destination = destination
        self.taken = set()
        self.pieces = {entry['path']: safe_pieces(entry['path']) for entry in entries}
        os.makedirs(destination, exist_ok=True)
        for entry in entries:
            pieces = self.pieces[entry['path']]
            self._folder(pieces if entry['kind'] == 'dir' else pieces[:-1])

    def _folder(self, pieces):
        """Makes the folder below the destination, refusing to go through a link."""
        path = self.destination
        for piece in pieces:
            path = os.path.join(path, piece)
            if os.path.islink(path):
                raise UnsafePath('the destination holds a link where the archive has a folder: %s' % path)
            if not os.path.isdir(path):
                os.mkdir(path)

    def begin(self, entry):
        pieces = self.pieces[entry['path']]
        self._folder(pieces[:-1])
        return _Output(self.destination, pieces[:-1], pieces[-1], self.taken, entry['modified'])

# ---------------------------------------------------------------------------------------------
# Self-test of the pure-Python primitives (known answers from published vectors)
# ---------------------------------------------------------------------------------------------

_SELFTEST_GCM = (
    (Twofish, '4d011efd39d4ae1763922cf6dd8a4c93b5ce2834b8ba76b58fac613841b0eebb', '7c55ab4a836d9c487bbb308b',
     'a7', '673a135ddac30b9c31ad7bf4a22212', '5807bbd18a4e6ddba132bafb6fd15124456c9ea367100b2f446b5e6a03e256'),
    (Serpent, '192c9326755612d94db2fd3fb4fc279ad5ec213c8f943573ed8a10b54815cfd2', '5024bac7c767788e6d3a543a',
     '07', '01c50c5121a5c23d00b318926675118d5692462b824ba209b49743de469fab',
     'e116f179f3e9172294b43c4266f422ab05f3b8cb6a970505c4ae4bd2cc11845b97a693d50e41097388bd0dd73f1849'),
)
# NIST ACVP ML-KEM-768 key generation, test case 26: SHA-256 of ek ‖ dk.
_SELFTEST_MLKEM_D = 'e582b7d75e6c80b05ae392a1fc9f7153b12390fd99930368cc67a768baebc8a0'
_SELFTEST_MLKEM_Z = '1cdacb8740c0b87c4a379575f187b367cbfa3b300bf591b109f79816e9cbe8f0'
_SELFTEST_MLKEM_KEYS = '3b6db5cf5cd380fe8518d6c2d3bc311356dfd303038b587d12aaa42922f8d5b2'


def selftest():
    """Checks the primitives this file implements itself; True when all answers are right."""
    checks = []
    checks.append(('CRC-32C', crc32c(b'123456789') == 0xE3069283))
    for cipher, key, nonce, aad, plaintext, sealed in _SELFTEST_GCM:
        gcm = Gcm(cipher(bytes.fromhex(key)).encrypt_blocks)
        made = gcm.encrypt(bytes.fromhex(nonce), bytes.fromhex(plaintext), bytes.fromhex(aad))
        checks.append(('%s-GCM' % cipher.__name__, made.hex() == sealed))
    ek, dk = mlkem_keygen(bytes.fromhex(_SELFTEST_MLKEM_D), bytes.fromhex(_SELFTEST_MLKEM_Z))
    checks.append(('ML-KEM-768 key generation', hashlib.sha256(ek + dk).hexdigest() == _SELFTEST_MLKEM_KEYS))
    shared, ciphertext = mlkem_encaps(ek, bytes(32))
    checks.append(('ML-KEM-768 encapsulation and decapsulation', mlkem_decaps(dk, ciphertext) == shared))
    for name, passed in checks:
        print('%-45s %s' % (name, 'ok' if passed else 'FAILED'))
    return all(passed for _, passed in checks)


# ---------------------------------------------------------------------------------------------
# Command line
# ---------------------------------------------------------------------------------------------

EXIT_INTERRUPTED = 8

HELP_EPILOG = '''\
Secrets are read only when the archive needs them: the archive password (or, with --identity,
the identity's password) from standard input (--password-stdin, first line), from an
environment variable (--password-env NAME), or typed at a terminal.

For an archive that needs a FIDO2 security key, kovra_ref.py cannot talk to the key itself:
obtain the key's hmac-secret output for the relying party, credential and salt that `info`
prints (with any CTAP2 tool), and give it as 64 hexadecimal digits in a file (--fido2-secret).

Exit codes: 0 success; 1 bad command line or input; 2 password, second factor or identity missing
or wrong; 3 tampering, unsafe path or SHA-256 mismatch; 4 damage; 5 input/output failure; 6 not a
Kovra archive or not supported; 8 interrupted.

The format is described in SPEC.md, shipped beside this file.
'''


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        sys.stderr.write('kovra_ref.py: error: %s\n' % message)
        sys.exit(BadInput.exit_code)


def build_parser():
    parser = _Parser(prog='kovra_ref.py', description='Independent reader of Kovra .kvip archives: lists, '
                     'verifies and extracts them, checking every byte.', epilog=HELP_EPILOG,
                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest='command', metavar='COMMAND')
    commands.required = True
    described = {
        'info': 'show the header (needs no secret)',
        'list': 'check the archive and list its files',
        'verify': 'check the archive and every file\'s SHA-256; writes nothing',
        'extract': 'check and extract the archive into a folder',
    }
    for name, text in described.items():
        command = commands.add_parser(name, help=text, description=text, epilog=HELP_EPILOG,
                                      formatter_class=argparse.RawDescriptionHelpFormatter)
        command.add_argument('archive', metavar='ARCHIVE', help='.kvip file, a numbered part (NAME.001) '
                             'or a self-extracting .exe')
        if name == 'info':
            continue
        if name == 'extract':
            command.add_argument('-d', dest='folder', metavar='FOLDER',
                                 help='destination folder (default: the archive\'s folder)')
        source = command.add_mutually_exclusive_group()
        source.add_argument('--password-stdin', action='store_true', help='read the password from standard input')
        source.add_argument('--password-env', metavar='NAME', help='read the password from this environment variable')
        command.add_argument('--keyfile', metavar='FILE', help='the key file of the archive')
        command.add_argument('--identity', metavar='FILE', help='your identity file (.kvid), for archives made for '
                             'recipients')
        command.add_argument('--fido2-secret', metavar='FILE', help='a file with the 32-byte FIDO2 hmac-secret '
                             'output as 64 hexadecimal digits')
    commands.add_parser('selftest', help='check the built-in Twofish, Serpent, ML-KEM and CRC code',
                        description='check the built-in Twofish, Serpent, ML-KEM and CRC code')
    return parser


def _password_reader(options):
    """Reads the password from the source the user named, once, when the archive needs it."""
    def read():
        if options.password_stdin:
            return sys.stdin.buffer.readline().rstrip(b'\r\n')
        if options.password_env:
            value = os.environ.get(options.password_env)
            if value is None:
                raise BadInput('the environment variable %s is not set' % options.password_env)
            return os.fsencode(value) if os.name != 'nt' else value.encode('utf-8')
        if sys.stdin.isatty():
            return getpass.getpass('Password: ').encode('utf-8')
        return b''
    return read


def _fido2_secret(path):
    if path is None:
        return None
    try:
        with open(path, 'r', encoding='ascii') as handle:
            text = handle.read().strip()
        value = bytes.fromhex(text)
    except (OSError, ValueError, UnicodeDecodeError):
        value = b''
    if len(value) != 32:
        raise BadInput('--fido2-secret needs a file with 64 hexadecimal digits')
    return value


def _secrets(options):
    return Secrets(password=_password_reader(options), key_file=options.keyfile, identity=options.identity,
                   fido2_secret=_fido2_secret(options.fido2_secret))


def _windows_time(filetime):
    if not filetime:
        return '-'
    try:
        moment = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc) + \
            datetime.timedelta(microseconds=filetime // 10)
        return moment.strftime('%Y-%m-%d %H:%M:%S')
    except OverflowError:
        return '?'


def _print_header(header, out):
    out.write('format        .kvip version %d, %s\n' % (header.version, header.protection))
    out.write('cipher        %s\n' % SUITES[header.suite][0])
    out.write('block size    %d bytes, compression %s\n' % (header.block_size,
                                                          'zstd' if header.compression else 'none'))
    if header.kdf:
        out.write('Argon2id      %d KiB, %d passes, %d lanes\n' % header.kdf)
    if header.fido2:
        rp_id, credential, salt = header.fido2
        out.write('FIDO2         relying party %s\n              credential %s\n              hmac salt  %s\n'
                  % (rp_id, credential.hex(), salt.hex()))
    if header.version == 4:
        for entry in header.recipients:
            out.write('recipient     %s\n' % entry[:32].hex())


def _print_signer(archive, out):
    if archive.signer:
        out.write('signed by     %s (signature valid)\n' % archive.signer.describe())
    else:
        out.write('signed by     - (not signed)\n')


def _print_listing(archive, out):
    _print_header(archive.header, out)
    _print_signer(archive, out)
    out.write('\n%-8s %14s  %-19s  %-64s  %s\n' % ('kind', 'size', 'modified (UTC)', 'sha256', 'path'))
    for entry in archive.manifest['entries']:
        out.write('%-8s %14d  %-19s  %-64s  %s\n' % (entry['kind'], entry['size'], _windows_time(entry['modified']),
                                                     entry['sha256'] or '-', entry['path']))


def _finish_report(archive, report, out):
    _print_signer(archive, out)
    out.write('files %d, folders %d, %d bytes\n' % (report.files, report.dirs, report.bytes))
    for entry in archive.manifest['entries']:
        if has_hidden_chars(entry['path']):
            out.write('WARNING: name with hidden or direction characters: %r\n' % entry['path'])
    for name, given in report.renamed:
        out.write('renamed (the name was taken): %s -> %s\n' % (name, given))
    for name in report.mismatched:
        out.write('SHA-256 MISMATCH: %s\n' % name)
    if report.mismatched:
        raise Tampered('%d file(s) do not match their SHA-256' % len(report.mismatched))
    out.write('SHA-256 of every file matches (%d files)\n' % report.files)


def run(options, out):
    if options.command == 'selftest':
        return 0 if selftest() else 1
    if options.command == 'info':
        stream = ArchiveStream(options.archive)
        try:
            _print_header(read_header(stream), out)
        finally:
            stream.close()
        return 0
    archive = open_archive(options.archive, _secrets(options))
    try:
        if options.command == 'list':
            _print_listing(archive, out)
            return 0
        sink = None
        if options.command == 'extract':
            folder = options.folder or os.path.dirname(os.path.abspath(options.archive))
            sink = FolderSink(folder, archive.manifest['entries'])
            out.write('extracting to %s\n' % folder)
        report = verify(archive, sink)
        _finish_report(archive, report, out)
        return 0
    finally:
        archive.stream.close()


def main(argv=None):
    options = build_parser().parse_args(argv)
    # Names from an archive must reach any terminal, whatever its encoding.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, 'reconfigure'):
            stream.reconfigure(errors='backslashreplace')
    try:
        return run(options, sys.stdout)
    except RefError as error:
        sys.stdout.flush()
        sys.stderr.write('kovra_ref.py: %s\n' % error.message)
        return error.exit_code
    except OSError as error:
        sys.stdout.flush()
        sys.stderr.write('kovra_ref.py: input/output error: %s\n' % error)
        return IoFailure.exit_code
    except KeyboardInterrupt:
        sys.stderr.write('kovra_ref.py: interrupted\n')
        return EXIT_INTERRUPTED


if __name__ == '__main__':
    sys.exit(main())
