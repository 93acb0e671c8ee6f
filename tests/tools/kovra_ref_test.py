#!/usr/bin/env python3
"""Tests of tools/kovra_ref.py that need no Kovra program: its own Twofish, Serpent and ML-KEM-768
against the published vectors, the known answers and the worked example of SPEC.md, and the
reader's rules for manifests, names and its command line. The archives Kovra makes are checked
against it by the differential test (tests/interop/kovra_ref_test.cpp).

The vectors ship in tests/data/vectors; a missing file fails its test, so a lost file never hides
a lost check.
"""

import hashlib
import json
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
REFERENCE = ROOT / 'tools' / 'kovra_ref.py'
sys.dont_write_bytecode = True  # no __pycache__ beside the shipped reader
sys.path.insert(0, str(REFERENCE.parent))
import kovra_ref as ref  # noqa: E402

VECTORS = ROOT / 'tests' / 'data' / 'vectors'
WORKED_EXAMPLE = ROOT / 'tests' / 'data' / 'worked_example.kvip'
FORMAT_TEXT = (ROOT / 'SPEC.md').read_text(encoding='utf-8')


def load_vectors(test, relative):
    path = VECTORS / relative
    if not path.is_file():
        test.fail('test vectors not found: %s' % path)
    return json.loads(path.read_text())


def groups(document):
    for group in document['testGroups']:
        for case in group['tests']:
            yield group, case


class BytesStream:
    """An archive held in memory, read the way ArchiveStream reads a file."""

    def __init__(self, data):
        self.data, self.length = data, len(data)

    def read(self, offset, size):
        return self.data[offset:offset + size]


class TwofishSerpentGcmTest(unittest.TestCase):
    def test_published_vectors_seal_and_open(self):
        ciphers = {'twofish-256-gcm': ref.Twofish, 'serpent-256-gcm': ref.Serpent}
        for case in load_vectors(self, 'gcm/twofish_serpent_gcm.json')['tests']:
            with self.subTest(id=case['id']):
                gcm = ref.Gcm(ciphers[case['cipher']](bytes.fromhex(case['key'])).encrypt_blocks)
                nonce, aad, plain = (bytes.fromhex(case[k]) for k in ('nonce', 'aad', 'pt'))
                sealed = gcm.encrypt(nonce, plain, aad)
                self.assertEqual(sealed.hex(), case['ct_tag'])
                self.assertEqual(gcm.decrypt(nonce, sealed, aad), plain)
                changed = bytearray(sealed)
                changed[len(changed) // 2] ^= 0x80
                self.assertIsNone(gcm.decrypt(nonce, bytes(changed), aad))

    def test_many_blocks_at_once_equal_one_at_a_time(self):
        data = bytes(range(256)) * 4
        for cipher in (ref.Serpent(bytes(range(32))), ref.Twofish(bytes(range(32)))):
            one_by_one = b''.join(cipher.encrypt_blocks(data[i:i + 16]) for i in range(0, len(data), 16))
            self.assertEqual(cipher.encrypt_blocks(data), one_by_one)


class MlKemTest(unittest.TestCase):
    def test_acvp_key_generation(self):
        for _, case in groups(load_vectors(self, 'mlkem-acvp/keygen-768.json')):
            ek, dk = ref.mlkem_keygen(bytes.fromhex(case['d']), bytes.fromhex(case['z']))
            self.assertEqual((ek.hex().upper(), dk.hex().upper()), (case['ek'], case['dk']), case['tcId'])

    def test_acvp_encapsulation_decapsulation_and_key_check(self):
        for group, case in groups(load_vectors(self, 'mlkem-acvp/encapdecap-768.json')):
            function = group['function']
            if function == 'encapsulation':
                shared, ciphertext = ref.mlkem_encaps(bytes.fromhex(case['ek']), bytes.fromhex(case['m']))
                self.assertEqual((shared.hex().upper(), ciphertext.hex().upper()), (case['k'], case['c']))
            elif function == 'decapsulation':
                shared = ref.mlkem_decaps(bytes.fromhex(case['dk']), bytes.fromhex(case['c']))
                self.assertEqual(shared.hex().upper(), case['k'], case['tcId'])
            elif function == 'encapsulationKeyCheck':
                self.assertEqual(ref.mlkem_encapsulation_key_ok(bytes.fromhex(case['ek'])), case['testPassed'])

    def test_wycheproof_keys_from_seeds(self):
        for _, case in groups(load_vectors(self, 'wycheproof/mlkem_768_keygen_seed_test.json')):
            seed = bytes.fromhex(case['seed'])
            ek, dk = ref.mlkem_keygen(seed[:32], seed[32:])
            valid = ek.hex() == case['ek'] and dk.hex() == case['dk']
            self.assertEqual(valid, case['result'] == 'valid', case['tcId'])

    def test_wycheproof_encapsulation(self):
        for _, case in groups(load_vectors(self, 'wycheproof/mlkem_768_encaps_test.json')):
            ek = bytes.fromhex(case['ek'])
            valid = ref.mlkem_encapsulation_key_ok(ek)
            if valid:
                shared, ciphertext = ref.mlkem_encaps(ek, bytes.fromhex(case['m']))
                valid = shared.hex() == case['K'] and ciphertext.hex() == case['c']
            self.assertEqual(valid, case['result'] == 'valid', case['tcId'])

    def test_wycheproof_decapsulation(self):
        for _, case in groups(load_vectors(self, 'wycheproof/mlkem_768_test.json')):
            seed, ciphertext = bytes.fromhex(case['seed']), bytes.fromhex(case['c'])
            ek, dk = ref.mlkem_keygen(seed[:32], seed[32:])
            valid = len(ciphertext) == ref.MLKEM_CT_SIZE and ek.hex() == case.get('ek', ek.hex()) and \
                ref.mlkem_decaps(dk, ciphertext).hex() == case['K']
            self.assertEqual(valid, case['result'] == 'valid', case['tcId'])


# The common inputs of SPEC.md section 18.
SALT = bytes(range(32))
HKDF_SALT = bytes(range(0xA0, 0xB0))
PASSWORD = 'hasło-testowe'.encode('utf-8')
SMALL_ARGON2 = (64, 1, 1)


class KnownAnswersTest(unittest.TestCase):
    """The values SPEC.md section 18 pins, reproduced by the reader."""

    def test_password_keyless_and_factor_keys(self):
        stretched = ref.argon2id(PASSWORD, SALT, *SMALL_ARGON2)
        self.assertEqual(stretched.hex(), '933cf690a3fbed824306bb0ec4658695668b6c8a86b4c8d4bdd8d971ac0a4db9'
                                          'f0abf2d33531e629f0b09d1c502c7db1f99e18d4ff2b878e41eb7a732f2b6004')
        keys = ref.ArchiveKeys(stretched, HKDF_SALT, 0)
        self.assertEqual(keys.layer_keys[ref.AES].hex(),
                         '639e7fe9651d3af5cf6b8fe950f1bf1f0dde18c44efaceb6aac99c34ee47c5dd')
        factors = b'\x01' + hashlib.sha512(b'klucz').digest() + b'\x02' + bytes(range(0x40, 0x60))
        bound = hmac_sha512(stretched, b'kovra/factors/v1' + factors)
        keys = ref.ArchiveKeys(bound, HKDF_SALT, 0)
        self.assertEqual(keys.header_mac.hex(), '83034c5f772aa231c8ee80cd927c65503e1c3a71c53dfd01bc1c929b5b29ab8f'
                                                'a0c1e3851a1e609bedbafff1fc19fd7706fd2d473cf27efb6be4ec6244af4e01')
        self.assertEqual(keys.layer_keys[ref.SERPENT].hex(),
                         '57c27cf66f9708ad40cca02b1bd0012d327cbc28192e5a0a975c53f6e27fff4a')
        keyless = ref.ArchiveKeys(hashlib.sha512(b'kovra/keyless/v1' + SALT).digest(), HKDF_SALT, 0)
        self.assertEqual(keyless.layer_keys[ref.CHACHA].hex(),
                         'f5e487f49dc6dd96f1943e8083eadcb9162645d4786f01f279962fa8ffc9def4')

    def test_header_and_frame(self):
        header_bytes = spec_hex(r'A version-1 header .*?```(.*?)context_hash')
        self.assertEqual(len(header_bytes), 148)
        header = ref.read_header(BytesStream(header_bytes))
        self.assertEqual((header.version, header.suite, header.zstd_level, header.kdf), (1, 2, 19, SMALL_ARGON2))
        keys = ref.ArchiveKeys(ref.argon2id(PASSWORD, SALT, *SMALL_ARGON2), HKDF_SALT, header.suite)
        self.assertTrue(ref.header_tag_holds(header, keys))
        self.assertEqual(header.context_hash().hex(), '076754cf98f8c878b51bfcba18aec96345263f89a7f0b9cc2eeffafda7cd3815')

        frame_bytes = spec_hex(r'A data frame of that archive .*?```(.*?)```')
        frame = ref.Frame(frame_bytes[:24])
        frame.payload = frame_bytes[24:]
        self.assertTrue(frame.crc_holds())
        plain = keys.open(frame.nonce(), header.context_hash() + frame.authenticated, frame.payload)
        self.assertEqual(plain, b'Kovra frame golden test block\n' * 3)
        self.assertEqual(struct.pack('<QB3x', 0x0102030405060708, 3).hex(), '080706050403020103000000')


def hmac_sha512(key, data):
    import hmac
    return hmac.new(key, data, hashlib.sha512).digest()


def spec_hex(pattern):
    """The hexadecimal digits of the first match of `pattern` in SPEC.md, as bytes."""
    found = re.search(pattern, FORMAT_TEXT, re.DOTALL)
    return bytes.fromhex(re.sub(r'[^0-9a-f]', '', found.group(1).split('=')[0]))


def compact(text):
    return re.sub(r'\s', '', text)


class WorkedExampleTest(unittest.TestCase):
    """SPEC.md section 17 says what tests/data/worked_example.kvip holds; every value it shows is
    computed again from the file here."""

    @classmethod
    def setUpClass(cls):
        cls.data = WORKED_EXAMPLE.read_bytes()
        cls.section = FORMAT_TEXT[FORMAT_TEXT.index('## 17.'):FORMAT_TEXT.index('## 18.')]

    def assert_shown(self, value):
        self.assertIn(compact(value), compact(self.section))

    def test_byte_dump_matches_the_file(self):
        dump = re.search(r'### 17.1 The bytes\s*```(.*?)```', self.section, re.DOTALL).group(1)
        lines = 0
        for line in dump.strip().splitlines():
            offset, _, rest = line.partition(':')
            if offset.strip():
                at = int(offset, 16)
            shown = bytes.fromhex(re.sub(r'[^0-9a-f]', '', rest.split('…')[0].split('(')[0]))
            self.assertEqual(self.data[at:at + len(shown)].hex(), shown.hex(), line)
            at += len(shown)
            lines += 1
        self.assertEqual(at, len(self.data))
        self.assertGreater(lines, 8)

    def test_keys_hashes_and_plaintexts(self):
        stream = BytesStream(self.data)
        header = ref.read_header(stream)
        master = hashlib.sha512(b'kovra/keyless/v1' + header.salt).digest()
        keys = ref.ArchiveKeys(master, header.hkdf_salt, header.suite)
        self.assertTrue(ref.header_tag_holds(header, keys))
        for value in (master, ref.hkdf_extract(header.hkdf_salt, master), keys.header_mac,
                      keys.layer_keys[ref.AES], header.context_hash()):
            self.assert_shown(value.hex())
        reader = ref.Reader(stream, header, keys)
        data_frame = reader.frame_at(header.size, 1 << 20)
        self.assertEqual(reader.decode(data_frame), b'Hello, Kovra!\n')
        manifest_frame = reader.frame_at(header.size + 24 + data_frame.stored_len, 1 << 20)
        self.assert_shown(manifest_frame.payload.hex())
        compressed = reader.open_payload(manifest_frame)
        self.assert_shown(compressed.hex())
        text = ref.zstd_decompress(compressed, manifest_frame.plain_len)
        self.assertIn(text.decode('utf-8'), self.section)
        for frame in (data_frame, manifest_frame):
            self.assert_shown(frame.nonce().hex())
            self.assert_shown(frame.authenticated.hex())

    def test_the_archive_verifies(self):
        archive = ref._open(BytesStream(self.data), ref.Secrets())
        report = ref.verify(archive)
        self.assertEqual((report.files, report.bytes, report.mismatched), (1, 14, []))
        self.assertEqual(archive.manifest['entries'][0]['modified'], 133802606450000000)


def manifest_json(**changes):
    entry = {'path': 'a.txt', 'kind': 'file', 'size': 1, 'attributes': 32, 'created': 0, 'modified': 0,
             'sha256': 'ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb', 'first_frame': 0,
             'frames': 1, 'offset': 148}
    manifest = {'format': 'kovra', 'version': 1, 'created_unix': 1700000000, 'tool': 'test', 'data_frames': 1,
                'total_size': 1, 'entries': [entry]}
    manifest.update(changes)
    return json.dumps(manifest, separators=(',', ':'))


class ManifestRulesTest(unittest.TestCase):
    def test_accepted_forms(self):
        accepted = {
            'canonical': manifest_json(),
            'keys in another order and white space': ' { "tool":"t", "format":"kovra", "version":1, '
            '"created_unix":-5, "data_frames":0, "total_size":0, "entries":[] } ',
            'unknown keys': manifest_json(extra={'x': [1, 2.5, None]}),
            'null signature': manifest_json(signature=None),
            'array forms': '["kovra",1,0,"t",1,1,[["a",null,1,32,0,0,"00",0,1,148]]]'.replace('null', '"file"'),
            'escapes': manifest_json(tool='\u0142\\"'),
        }
        for name, text in accepted.items():
            with self.subTest(name):
                ref.parse_manifest(text.encode('utf-8'))

    def test_refused_forms(self):
        refused = {
            'duplicate key': manifest_json()[:-1] + ',"tool":"again"}',
            'missing key': manifest_json().replace('"tool":"test",', ''),
            'fraction': manifest_json().replace('"version":1', '"version":1.0'),
            'exponent': manifest_json().replace('"version":1', '"version":1e0'),
            'negative zero for an unsigned field': manifest_json().replace('"version":1', '"version":-0'),
            'out of range': manifest_json(version=65536),
            'boolean for an integer': manifest_json(version=True),
            'unknown kind': manifest_json().replace('"kind":"file"', '"kind":"link"'),
            'lone surrogate': manifest_json().replace('"tool":"test"', '"tool":"\\ud800"'),
            'trailing text': manifest_json() + 'x',
            'NaN': manifest_json().replace('"version":1', '"version":NaN'),
            'array too short': '["kovra",1,0,"t",1,1]',
            'invalid UTF-8': None,
        }
        for name, text in refused.items():
            with self.subTest(name):
                data = b'{"format":"\xff"}' if text is None else text.encode('utf-8')
                with self.assertRaises(ref.Damaged):
                    ref.parse_manifest(data)

    def test_consistency_checks(self):
        manifest = ref.parse_manifest(manifest_json().encode())
        ref.check_manifest(manifest, 1, 1024)
        for name, (index, block_size, edit) in {
            'frame index': (2, 1024, {}),
            'size beyond its frames': (1, 1024, {'size': 1025}),
            'no hash': (1, 1024, {'sha256': None}),
            'first frame': (1, 1024, {'first_frame': 1}),
        }.items():
            with self.subTest(name):
                changed = ref.parse_manifest(manifest_json().encode())
                changed['entries'][0].update(edit)
                with self.assertRaises(ref.Tampered):
                    ref.check_manifest(changed, index, block_size)


class NamesTest(unittest.TestCase):
    def test_safe_and_unsafe_names(self):
        for name in ('a.txt', 'folder/b', 'zażółć/ünï.txt', 'console.txt/..a', 'com10', 'lpt0.txt', 'a..b'):
            with self.subTest(name):
                self.assertEqual('/'.join(ref.safe_pieces(name)), name)
        for name in ('', '/abs', 'a//b', './a', 'a/..', 'a/../b', 'trailing ', 'trailing.', 'a\\b', 'c:x', 'a*',
                     'x\x01', 'CON', 'nul.txt', 'Aux .txt', 'com1', 'LPT9.log', 'com\u00b9', 'x' * 32001):
            with self.subTest(name):
                with self.assertRaises(ref.UnsafePath):
                    ref.safe_pieces(name)

    def test_numbered_names(self):
        self.assertEqual(ref.numbered_name('raport.pdf', 2), 'raport (2).pdf')
        self.assertEqual(ref.numbered_name('.profile', 3), '.profile (3)')
        self.assertEqual(ref.numbered_name('plik', 2), 'plik (2)')


class CommandLineTest(unittest.TestCase):
    def run_reference(self, *args, stdin=b''):
        return subprocess.run([sys.executable, str(REFERENCE), *args], input=stdin, capture_output=True)

    def test_help_explains_itself(self):
        for args, words in ((('--help',), ('list', 'verify', 'extract', 'Exit codes', 'SPEC.md')),
                            (('extract', '--help'), ('-d FOLDER', '--password-stdin', '--identity', 'Exit codes'))):
            shown = self.run_reference(*args)
            self.assertEqual(shown.returncode, 0)
            for word in words:
                self.assertIn(word, shown.stdout.decode())

    def test_bad_command_lines_end_with_code_1(self):
        for args in ((), ('unpack', 'x.kvip'), ('verify',), ('verify', 'x', '--password-stdin', '--password-env', 'X')):
            with self.subTest(args):
                self.assertEqual(self.run_reference(*args).returncode, 1)

    def test_selftest_passes(self):
        self.assertEqual(self.run_reference('selftest').returncode, 0)

    def test_outcomes_of_the_worked_example(self):
        folder = Path(tempfile.mkdtemp(prefix='kovra-ref-test-'))
        try:
            archive = folder / 'example.kvip'
            shutil.copy(WORKED_EXAMPLE, archive)
            self.assertEqual(self.run_reference('verify', str(archive)).returncode, 0)
            extracted = self.run_reference('extract', str(archive), '-d', str(folder / 'out'))
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
            self.assertEqual((folder / 'out' / 'hello.txt').read_bytes(), b'Hello, Kovra!\n')
            again = self.run_reference('extract', str(archive), '-d', str(folder / 'out'))
            self.assertEqual(again.returncode, 0)
            self.assertEqual((folder / 'out' / 'hello (2).txt').read_bytes(), b'Hello, Kovra!\n')
            self.assertEqual(sorted(p.name for p in (folder / 'out').iterdir()), ['hello (2).txt', 'hello.txt'])

            # Offset: (bits flipped, exit code); section 17 names the fields.
            outcomes = {0x098: (0x01, 3), 0x0AD: (0x01, 4), 0x210: (0x01, 4), 0x008: (0x04, 6), 0x000: (0x01, 6),
                        0x055: (0x01, 4), 0x096: (0xFF, 0), 0x217: (0xFF, 0)}
            for at, (bits, code) in outcomes.items():
                changed = bytearray(WORKED_EXAMPLE.read_bytes())
                changed[at] ^= bits
                archive.write_bytes(bytes(changed))
                with self.subTest(offset=at):
                    self.assertEqual(self.run_reference('verify', str(archive)).returncode, code)
            archive.write_bytes(WORKED_EXAMPLE.read_bytes()[:-1])
            self.assertEqual(self.run_reference('verify', str(archive)).returncode, 4)
        finally:
            shutil.rmtree(folder)


if __name__ == '__main__':
    unittest.main()
