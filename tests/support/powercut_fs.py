#!/usr/bin/python3
"""powercut_fs: a directory seen through a file system whose changes stay in memory until they are
made durable, as a disk's volatile cache and the kernel's page cache keep them: a file's bytes by an
fsync (or fdatasync) of that file, a directory's entries (a file created, renamed or removed) by an
fsync of that directory. A cut is the power going at that moment: the mount freezes (every later
call fails with EIO), and the backing directory is left with what was durable; the rest is lost.
With `keep` a cut is kinder, as a disk that wrote some of its cache out on its own: each write not
yet made durable reaches the disk or not at random (the kept ones in their order), and each
directory keeps the first of its changes not yet made durable (a random number of them, in order).
With `torn` the write that the cut interrupts reaches the disk in part: its first sectors (512
bytes each), a random number of them.

    powercut_fs.py BACKING MOUNTPOINT CONTROL      (in the foreground, until unmounted)

CONTROL is a fifo that takes commands, one a line; the answer to each is one line in CONTROL.done
(written whole: a reader sees it complete or not at all):

    cut SEED [keep] [torn]     the power goes now; answers "KEPT LOST", the numbers of writes not
                               yet durable that reached the disk and that were lost
    arm SEED AFTER [keep] [torn] [pid=PID] [last=NAME]
                               the power goes at the AFTER-th change from now (1: the next one), or
                               at the removal of a file named NAME if that comes first; the change
                               at the cut is not made (a write is torn with `torn`). Answers "armed",
                               then "KEPT LOST" at the cut. PID, when given, is killed (SIGKILL) at
                               the cut, inside its call: the machine is off, nothing more happens.
    count                      answers the number of changes so far

A change is a call that writes, truncates, creates, removes or renames, or an fsync. Backing files
are read once, at the mount, and written only at a cut. Needs python3-fusepy and fuse (libfuse 2,
fusermount)."""
import errno
import os
import random
import signal
import stat
import sys
import threading
import time

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

SECTOR = 512


class Node:
    """A file or a directory: what calls see now, and what the disk holds of it."""

    def __init__(self, is_dir, mode, data=b""):
        self.is_dir = is_dir
        self.mode = mode
        self.time = time.time_ns()
        if is_dir:
            self.entries = {}           # name -> Node, as calls see them
            self.durable_entries = {}   # as the last fsync of the directory left them
            self.changes = []           # since then: ("add", name, node) | ("del", name) | ("mv", old, new, node)
        else:
            self.data = bytearray(data)
            self.durable = bytes(data)  # as the last fsync of the file left it
            self.pending = []           # since then: ("w", offset, bytes) | ("t", length)


def apply(data, op):
    if op[0] == "w":
        _, offset, chunk = op
        if len(data) < offset:
            data.extend(b"\0" * (offset - len(data)))
        data[offset:offset + len(chunk)] = chunk
    else:
        length = op[1]
        del data[length:]
        if len(data) < length:
            data.extend(b"\0" * (length - len(data)))


def change_entries(entries, change):
    if change[0] == "add":
        entries[change[1]] = change[2]
    elif change[0] == "del":
        entries.pop(change[1], None)
    else:
        entries.pop(change[1], None)
        entries[change[2]] = change[3]


class PowerCut(Operations):
    use_ns = True

    def __init__(self, backing):
        self.backing = os.path.realpath(backing)
        self.mutex = threading.Lock()
        self.root = self._load(self.backing)
        self.handles = {}               # file handle -> Node
        self.next_handle = 1
        self.frozen = False
        self.changes = 0
        self.armed = None               # the cut to come: dict(at, seed, keep, torn, pid, last)
        self.answer = None              # writes an answer to CONTROL.done

    def _load(self, path):
        st = os.lstat(path)
        if stat.S_ISDIR(st.st_mode):
            node = Node(True, stat.S_IMODE(st.st_mode))
            for name in sorted(os.listdir(path)):
                node.entries[name] = self._load(os.path.join(path, name))
            node.durable_entries = dict(node.entries)
            return node
        with open(path, "rb") as f:
            return Node(False, stat.S_IMODE(st.st_mode), f.read())

    # ------------------------------------------------------------------ lookups

    def _find(self, path):
        node = self.root
        for part in [p for p in path.split("/") if p]:
            if not node.is_dir or part not in node.entries:
                raise FuseOSError(errno.ENOENT)
            node = node.entries[part]
        return node

    def _parent(self, path):
        head, name = os.path.split(path.rstrip("/"))
        parent = self._find(head or "/")
        if not parent.is_dir:
            raise FuseOSError(errno.ENOTDIR)
        return parent, name

    def _node(self, path, fh):
        if fh and fh in self.handles:
            return self.handles[fh]
        if path is None:
            raise FuseOSError(errno.ENOENT)
        return self._find(path)

    def _alive(self):
        if self.frozen:
            raise FuseOSError(errno.EIO)

    def _change(self, write=None, removes=None):
        """Counts a change about to be made; makes the armed cut instead when it is due."""
        self._alive()
        self.changes += 1
        cut = self.armed
        if cut and (self.changes >= cut["at"] or (removes is not None and removes == cut["last"])):
            self.armed = None
            kept, lost = self._cut(cut["seed"], cut["keep"], cut["torn"], write)
            if cut["pid"]:
                try:
                    os.kill(cut["pid"], signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.answer(f"{kept} {lost}")
            raise FuseOSError(errno.EIO)

    # ---------------------------------------------------------------------- cut

    def _cut(self, seed, keep, torn, write):
        """Freezes the mount and leaves the backing directory as the disk is after the power went."""
        self.frozen = True
        rng = random.Random(seed)
        files, dirs, seen = [], [], set()

        def gather(node):
            if id(node) in seen:
                return
            seen.add(id(node))
            if not node.is_dir:
                files.append(node)
                return
            dirs.append(node)
            for name in sorted(set(node.entries) | set(node.durable_entries)):
                for child in (node.durable_entries.get(name), node.entries.get(name)):
                    if child is not None:
                        gather(child)
            for change in node.changes:
                if isinstance(change[-1], Node):
                    gather(change[-1])

        gather(self.root)
        kept = lost = 0
        disk = {}   # id(node) -> its bytes on the disk
        for node in files:
            data = bytearray(node.durable)
            for op in node.pending:
                if keep and rng.random() < 0.5:
                    apply(data, op)
                    kept += op[0] == "w"
                else:
                    lost += op[0] == "w"
            if torn and write is not None and write[0] is node:
                offset, chunk = write[1], write[2]
                sectors = (len(chunk) + SECTOR - 1) // SECTOR
                part = rng.randrange(1, sectors) if sectors > 1 else rng.randrange(0, 2)
                apply(data, ("w", offset, chunk[:part * SECTOR]))
            disk[id(node)] = bytes(data)
        listing = {}  # id(directory) -> its entries on the disk
        for node in dirs:
            entries = dict(node.durable_entries)
            if keep and node.changes:
                for change in node.changes[:rng.randrange(0, len(node.changes) + 1)]:
                    change_entries(entries, change)
            listing[id(node)] = entries

        def lay(node, path):
            entries = listing[id(node)]
            for name in os.listdir(path):
                child = os.path.join(path, name)
                target = entries.get(name)
                if target is None or target.is_dir != os.path.isdir(child):
                    if os.path.isdir(child) and not os.path.islink(child):
                        remove_tree(child)
                    else:
                        os.unlink(child)
            for name, child in sorted(entries.items()):
                where = os.path.join(path, name)
                if child.is_dir:
                    if not os.path.isdir(where):
                        os.mkdir(where, child.mode)
                    lay(child, where)
                else:
                    with open(where, "wb") as f:
                        f.write(disk[id(child)])
                    os.chmod(where, child.mode)

        lay(self.root, self.backing)
        self.handles.clear()
        return kept, lost

    def cut_now(self, seed, keep, torn):
        with self.mutex:
            if self.frozen:
                return 0, 0
            return self._cut(seed, keep, torn, None)

    def arm(self, settings):
        with self.mutex:
            settings["at"] += self.changes
            self.armed = settings

    def count(self):
        with self.mutex:
            return self.changes

    # ------------------------------------------------------------- attributes

    def getattr(self, path, fh=None):
        with self.mutex:
            self._alive()
            node = self._node(path, fh)
            uid, gid = os.getuid(), os.getgid()
            if node.is_dir:
                subdirs = sum(1 for n in node.entries.values() if n.is_dir)
                return dict(st_mode=stat.S_IFDIR | node.mode, st_nlink=2 + subdirs, st_size=4096,
                            st_uid=uid, st_gid=gid, st_atime=node.time, st_mtime=node.time,
                            st_ctime=node.time)
            return dict(st_mode=stat.S_IFREG | node.mode, st_nlink=1, st_size=len(node.data),
                        st_blocks=(len(node.data) + 511) // 512, st_uid=uid, st_gid=gid,
                        st_atime=node.time, st_mtime=node.time, st_ctime=node.time)

    def chmod(self, path, mode):
        with self.mutex:
            self._alive()
            self._find(path).mode = stat.S_IMODE(mode)

    def chown(self, path, uid, gid):
        with self.mutex:
            self._alive()

    def utimens(self, path, times=None):
        with self.mutex:
            self._alive()
            self._find(path).time = times[1] if times else time.time_ns()

    def access(self, path, mode):
        with self.mutex:
            self._alive()
            self._find(path)

    def statfs(self, path):
        st = os.statvfs(self.backing)
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                             "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    # ----------------------------------------------------------------- entries

    def readdir(self, path, fh):
        with self.mutex:
            self._alive()
            node = self._find(path)
            if not node.is_dir:
                raise FuseOSError(errno.ENOTDIR)
            return [".", ".."] + list(node.entries)

    def _add(self, path, node):
        parent, name = self._parent(path)
        if name in parent.entries:
            raise FuseOSError(errno.EEXIST)
        parent.entries[name] = node
        parent.changes.append(("add", name, node))
        parent.time = time.time_ns()

    def _handle(self, node):
        fh = self.next_handle
        self.next_handle += 1
        self.handles[fh] = node
        return fh

    def create(self, path, mode, fi=None):
        with self.mutex:
            self._change()
            parent, name = self._parent(path)
            node = parent.entries.get(name)
            if node is None:
                node = Node(False, stat.S_IMODE(mode))
                self._add(path, node)
            return self._handle(node)

    def mkdir(self, path, mode):
        with self.mutex:
            self._change()
            self._add(path, Node(True, stat.S_IMODE(mode)))

    def unlink(self, path):
        with self.mutex:
            parent, name = self._parent(path)
            self._change(removes=name)
            if name not in parent.entries or parent.entries[name].is_dir:
                raise FuseOSError(errno.ENOENT if name not in parent.entries else errno.EISDIR)
            del parent.entries[name]
            parent.changes.append(("del", name))
            parent.time = time.time_ns()

    def rmdir(self, path):
        with self.mutex:
            parent, name = self._parent(path)
            self._change(removes=name)
            node = parent.entries.get(name)
            if node is None or not node.is_dir:
                raise FuseOSError(errno.ENOENT if node is None else errno.ENOTDIR)
            if node.entries:
                raise FuseOSError(errno.ENOTEMPTY)
            del parent.entries[name]
            parent.changes.append(("del", name))

    def rename(self, old, new):
        with self.mutex:
            self._change()
            old_parent, old_name = self._parent(old)
            new_parent, new_name = self._parent(new)
            node = old_parent.entries.get(old_name)
            if node is None:
                raise FuseOSError(errno.ENOENT)
            del old_parent.entries[old_name]
            new_parent.entries[new_name] = node
            if old_parent is new_parent:
                old_parent.changes.append(("mv", old_name, new_name, node))
            else:
                old_parent.changes.append(("del", old_name))
                new_parent.changes.append(("add", new_name, node))

    def link(self, target, source):
        raise FuseOSError(errno.EPERM)

    def symlink(self, target, source):
        raise FuseOSError(errno.EPERM)

    def fsyncdir(self, path, datasync, fh):
        with self.mutex:
            self._change()
            node = self._find(path)
            node.durable_entries = dict(node.entries)
            node.changes = []

    # ------------------------------------------------------------------- bytes

    def open(self, path, flags):
        with self.mutex:
            self._alive()
            node = self._find(path)
            if node.is_dir:
                raise FuseOSError(errno.EISDIR)
            return self._handle(node)

    def read(self, path, size, offset, fh):
        with self.mutex:
            self._alive()
            return bytes(self._node(path, fh).data[offset:offset + size])

    def write(self, path, data, offset, fh):
        with self.mutex:
            node = self._node(path, fh)
            self._change(write=(node, offset, bytes(data)))
            op = ("w", offset, bytes(data))
            apply(node.data, op)
            node.pending.append(op)
            node.time = time.time_ns()
            return len(data)

    def truncate(self, path, length, fh=None):
        with self.mutex:
            node = self._node(path, fh)
            self._change()
            apply(node.data, ("t", length))
            node.pending.append(("t", length))
            node.time = time.time_ns()

    def fsync(self, path, datasync, fh):
        with self.mutex:
            node = self._node(path, fh)
            self._change()
            node.durable = bytes(node.data)
            node.pending = []

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        with self.mutex:
            self.handles.pop(fh, None)
        return 0


def remove_tree(path):
    for name in os.listdir(path):
        child = os.path.join(path, name)
        if os.path.isdir(child) and not os.path.islink(child):
            remove_tree(child)
        else:
            os.unlink(child)
    os.rmdir(path)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    backing, mountpoint, control = sys.argv[1:4]
    fs = PowerCut(backing)

    def answer(text):
        with open(control + ".done.tmp", "w") as out:
            out.write(text + "\n")
        os.rename(control + ".done.tmp", control + ".done")

    fs.answer = answer

    def listen():
        while True:
            with open(control) as commands:
                for line in commands:
                    words = line.split()
                    if not words:
                        continue
                    flags = set(words[1:])
                    named = dict(w.split("=", 1) for w in words[1:] if "=" in w)
                    if words[0] == "cut":
                        kept, lost = fs.cut_now(int(words[1]) if len(words) > 1 else 0, "keep" in flags,
                                                "torn" in flags)
                        answer(f"{kept} {lost}")
                    elif words[0] == "arm" and len(words) >= 3:
                        fs.arm(dict(seed=int(words[1]), at=max(1, int(words[2])), keep="keep" in flags,
                                    torn="torn" in flags, pid=int(named.get("pid", 0)),
                                    last=named.get("last")))
                        answer("armed")
                    elif words[0] == "count":
                        answer(str(fs.count()))
                    else:
                        answer("unknown command")

    threading.Thread(target=listen, daemon=True).start()
    FUSE(fs, mountpoint, foreground=True, nothreads=False, hard_remove=True)
    os._exit(0)  # the listener may wait on the fifo still


if __name__ == "__main__":
    main()
