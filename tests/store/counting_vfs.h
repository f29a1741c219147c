// A pass-through SQLite file layer that counts every call the store makes into the file system.
// Lets a test see from outside that a read or an unchanged write touches no file at all.
#pragma once

namespace rbtest {

struct IoCounts {
    long calls = 0; // every file and file-system call: open, read, lock, sync...
    long writes = 0;
    long syncs = 0;
};

// Installs the counting layer as SQLite's default for the rest of the process (idempotent).
void installCountingVfs();
IoCounts ioCounts();
// While on, every write through the layer fails as on a full disk.
void setDiskFull(bool full);

} // namespace rbtest
