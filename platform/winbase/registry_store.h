// Where the registry's roots are kept and how processes share them.
//
// Each root is one text file (registry_format.h) named after it
// ("HKEY_CURRENT_USER.reg"), in $ORVA_REGISTRY_DIR when that is set, else in
// $XDG_CONFIG_HOME/orvantis/registry (~/.config/... by default). Without
// ORVA_REGISTRY_DIR, HKEY_LOCAL_MACHINE lives in /var/lib/orvantis/registry
// when that folder can be created and written, else beside the others.
//
// Readers see the file as last written by any process: before each operation
// the file's identity (device, inode, size, modification and change times) is
// compared with the loaded one, and the file is read again when it differs.
// The loaded file is kept open so its inode number cannot be reused for a
// newer file. Writers hold an exclusive flock on "<file>.lock", bring the
// tree up to date, change it and replace the file atomically (temporary file,
// fsync, rename, fsync of the folder), so no process loses another's change.
//
// A file with lines that cannot be read is damaged: the lines that can be
// read are served, a line on stderr names the file and the first bad line,
// and every change to that root fails with ERROR_BADDB, so the file is never
// rewritten without the lines that could not be read.
//
// Threads: any thread may call in. Each root has a mutex, taken for the whole
// operation, before the file lock; no operation takes two roots.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "winbase/registry_tree.h"
#include "winbase/types.h"

namespace winbase::reg {

enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

// "HKEY_CURRENT_USER" and so on.
std::wstring_view RootName(Root root);

// The file root is kept in.
std::filesystem::path StoreFile(Root root);

// Runs read on the root's current tree and returns its result.
LONG ReadStore(Root root, const std::function<LONG(const Key& tree)>& read);

// Runs change on the root's current tree under the file lock; when change
// sets changed, the tree is saved. Returns change's result, or the error
// that kept the change from being saved. change must not fail after it has
// changed the tree.
LONG WriteStore(Root root, const std::function<LONG(Key& tree, bool& changed)>& change);

}  // namespace winbase::reg
