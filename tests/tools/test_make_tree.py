#!/usr/bin/env python3
"""bench/make-tree keeps its promises: the same N and seed give the same tree
on every machine, exactly N entries, a home-like shape, and with --weird every
hostile name the tests rely on."""
import hashlib
import os
import stat
import subprocess
import sys
import tempfile
import unittest

MAKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench', 'make-tree')


def make(out, entries, seed, *extra):
    subprocess.run([sys.executable, MAKER, '--entries', str(entries), '--seed', str(seed),
                    *extra, out], check=True, stdout=subprocess.DEVNULL)


def listing(root):
    """(relative path bytes, kind, size or link target, mode) of every entry,
    in a fixed order."""
    out = []
    root = os.fsencode(root)
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(top, name)
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                what = os.readlink(p)
            elif stat.S_ISDIR(st.st_mode):
                what = b''
            else:
                what = st.st_size
            out.append((os.path.relpath(p, root), stat.S_IFMT(st.st_mode), what,
                        stat.S_IMODE(st.st_mode)))
    return sorted(out)


def digest(entries):
    h = hashlib.sha256()
    for e in entries:
        h.update(repr(e[:3]).encode())  # not the mode: the umask has its say
    return h.hexdigest()


class MakeTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.a = os.path.join(cls.tmp.name, 'a')
        make(cls.a, 10000, 7, '--weird')
        cls.tree = listing(cls.a)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(['chmod', '-R', 'u+rwx', cls.tmp.name])
        cls.tmp.cleanup()

    def test_same_seed_same_tree_other_seed_other_tree(self):
        b = os.path.join(self.tmp.name, 'b')
        c = os.path.join(self.tmp.name, 'c')
        make(b, 10000, 7, '--weird')
        make(c, 10000, 8)
        self.assertEqual(listing(b), self.tree)
        self.assertNotEqual([e[0] for e in listing(c)][:200], [e[0] for e in self.tree][:200])

    def test_known_tree(self):
        # The benchmarks' figures compare across versions only while a seed
        # makes the same tree: a change here makes every earlier figure moot.
        d = os.path.join(self.tmp.name, 'd')
        make(d, 2000, 1)
        self.assertEqual(digest(listing(d)),
                         'a1fec644ce2eb31c74d35b382f13392c0ead56f1e11990eb9b6693bac7ca8516')

    def test_counts_and_shape(self):
        entries = [e for e in self.tree if not e[0].startswith(b'weird')]
        self.assertEqual(len(entries), 10000)
        for n in (0, 1, 2, 37):
            e = os.path.join(self.tmp.name, 'n%d' % n)
            make(e, n, 3)
            self.assertEqual(len(listing(e)), n)
        depth = [e[0].count(b'/') + 1 for e in entries]
        self.assertGreater(sum(1 for x in depth if 2 <= x <= 8) / len(depth), 0.85)
        dotted = sum(1 for e in entries
                     if any(part.startswith(b'.') for part in e[0].split(b'/')[:-1]))
        self.assertTrue(0.15 < dotted / len(entries) < 0.4, dotted)
        files = [e for e in entries if e[1] == stat.S_IFREG]
        names = [os.path.basename(e[0]) for e in files]
        self.assertTrue(any(n.startswith(b'.') for n in names))              # dotfiles
        self.assertGreater(sum(1 for n in names if b'.' not in n[1:]), 200)  # no extension
        self.assertTrue(any(b' ' in n for n in names))
        self.assertTrue(any(n != n.lower() and n != n.upper() for n in names))
        sizes = sorted(e[2] for e in files)
        self.assertTrue(sizes[0] == 0 and sizes[-1] >= 1 << 30, (sizes[0], sizes[-1]))
        self.assertLess(sizes[len(sizes) // 2], 1 << 20)  # heavy-tailed: small median
        used = sum(os.lstat(os.path.join(self.a.encode(), e[0])).st_blocks for e in files) * 512
        self.assertLess(used, 1 << 20)                    # sparse

    def test_hostile_names(self):
        weird = [e for e in self.tree if e[0].startswith(b'weird/')]
        names = [os.path.basename(e[0]) for e in weird]
        for part in (b' ', b',', b'|', b'"', b"'", b'*', b'?', b'\\', b'\n', b'\t',
                     'é'.encode(), '東京'.encode()):
            self.assertTrue(any(part in n for n in names), part)
        self.assertTrue(any(len(n) == 255 for n in names))
        bad = [n for n in names if not self.utf8(n)]
        self.assertEqual(len(bad), 1)
        lower = [n.lower() for n in names]
        self.assertTrue(any(lower.count(n) == 2 for n in lower))  # differ only in case
        links = {e[0]: e[2] for e in weird if e[1] == stat.S_IFLNK}
        base = os.path.join(self.a.encode(), b'weird')
        looping = [p for p, t in links.items()
                   if os.path.realpath(os.path.join(base, os.path.dirname(p[6:]), t)) ==
                   os.path.realpath(base)]
        self.assertEqual(len(looping), 1)
        dangling = [p for p in links if not os.path.exists(os.path.join(self.a.encode(), p))]
        self.assertEqual(len(dangling), 1)
        self.assertTrue(any(e[1] == stat.S_IFDIR and e[3] == 0 for e in weird))

    @staticmethod
    def utf8(b):
        try:
            b.decode('utf-8')
            return True
        except UnicodeDecodeError:
            return False

    def test_refuses_a_folder_in_use(self):
        r = subprocess.run([sys.executable, MAKER, '--entries', '5', self.a],
                           capture_output=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b'not an empty folder', r.stderr)


if __name__ == '__main__':
    unittest.main()
