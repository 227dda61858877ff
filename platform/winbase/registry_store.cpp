// Threads: any thread may call in; each root's mutex is held for a whole
// operation and taken before the root's file lock (see registry_store.h).
#include "winbase/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/registry_format.h"

namespace fs = std::filesystem;

namespace winbase::reg {

namespace {

constexpr const char* kMachineFolder = "/var/lib/orvantis/registry";
constexpr mode_t kFileMode = 0600;  // settings may hold credentials

fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_dir;
  return "/";
}

fs::path UserFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base = (config && config[0] == '/') ? fs::path(config) : HomeFolder() / ".config";
  return base / "orvantis" / "registry";
}

bool MachineFolderWritable() {
  static const bool writable = [] {
    std::error_code ignored;
    fs::create_directories(kMachineFolder, ignored);
    return access(kMachineFolder, W_OK) == 0;
  }();
  return writable;
}

fs::path Folder(Root root) {
  if (const char* dir = std::getenv("ORVA_REGISTRY_DIR"); dir && *dir) return dir;
  if (root == Root::LocalMachine && MachineFolderWritable()) return kMachineFolder;
  return UserFolder();
}

// The Win32 error for a failed file operation; fallback where errno has no closer one.
LONG FileError(int err, DWORD fallback) {
  DWORD error = Win32ErrorFromErrno(err);
  return static_cast<LONG>(error == ERROR_INVALID_FUNCTION ? fallback : error);
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileIdentity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool ReadAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool LockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Makes a rename in the folder durable. A failure loses nothing already
// written, so it is not reported.
void SyncFolder(const fs::path& folder) {
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) fsync(dir.get());
}

// Names the file and its first bad line; the lines' text is not shown, as
// values may hold credentials.
void ReportDamage(const fs::path& file, const std::vector<ParseProblem>& problems) {
  std::string message =
      "registry: " + file.string() + ":" + std::to_string(problems.front().line) + ": " + problems.front().reason;
  if (problems.size() > 1) message += " (and " + std::to_string(problems.size() - 1) + " more bad lines)";
  message += "; changes to this root are refused until the file is repaired\n";
  std::fputs(message.c_str(), stderr);
}

// One root: its tree as last loaded from or saved to its file.
class RootStore {
 public:
  explicit RootStore(Root root) : root_(root) {}

  LONG Read(const std::function<LONG(const Key&)>& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (LONG error = Refresh(StoreFile(root_)); error != ERROR_SUCCESS) return error;
    return read(tree_);
  }

  LONG Write(const std::function<LONG(Key&, bool&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    fs::path file = StoreFile(root_);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return FileError(ec.value(), ERROR_CANTWRITE);
    fs::path lockPath = file;
    lockPath += ".lock";
    Fd fileLock(open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, kFileMode));
    if (!fileLock.valid() || !LockExclusive(fileLock.get())) return FileError(errno, ERROR_CANTWRITE);
    if (LONG error = Refresh(file); error != ERROR_SUCCESS) return error;

    bool changed = false;
    LONG result = change(tree_, changed);
    if (!changed) return result;
    LONG error = damaged_ ? static_cast<LONG>(ERROR_BADDB) : Save(file);
    if (error != ERROR_SUCCESS) {
      Forget();  // the tree holds a change that is not in the file
      return error;
    }
    return result;
  }

 private:
  // Brings tree_ up to date with the file.
  LONG Refresh(const fs::path& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
      if (errno != ENOENT) return FileError(errno, ERROR_CANTREAD);
      if (file_ != file || loaded_.valid()) SetMissing(file);
      return ERROR_SUCCESS;
    }
    if (file_ == file && loaded_.valid() && identity_ == FileIdentity::Of(st)) return ERROR_SUCCESS;
    return Load(file);
  }

  LONG Load(const fs::path& file) {
    Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    std::string text;
    if (!fd.valid() && errno == ENOENT) {
      SetMissing(file);
      return ERROR_SUCCESS;
    }
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !ReadAll(fd.get(), text)) {
      LONG error = FileError(errno, ERROR_CANTREAD);
      Forget();
      return error;
    }
    ParsedStore parsed = ParseStore(text, RootName(root_));
    damaged_ = !parsed.problems.empty();
    identity_ = FileIdentity::Of(st);
    // Once per damaged file, not again for each refused change.
    if (damaged_ && !(reportedFile_ == file && reported_ == identity_)) {
      ReportDamage(file, parsed.problems);
      reportedFile_ = file;
      reported_ = identity_;
    }
    tree_ = std::move(parsed.root);
    file_ = file;
    loaded_ = std::move(fd);
    return ERROR_SUCCESS;
  }

  LONG Save(const fs::path& file) {
    std::string text = FormatStore(tree_, RootName(root_));
    fs::path temp = file;
    temp += ".tmp";
    Fd out(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
    if (!out.valid()) return FileError(errno, ERROR_CANTWRITE);
    struct stat st;
    if (!WriteAll(out.get(), text) || fsync(out.get()) != 0 || rename(temp.c_str(), file.c_str()) != 0 ||
        fstat(out.get(), &st) != 0) {
      LONG error = FileError(errno, ERROR_CANTWRITE);
      unlink(temp.c_str());
      return error;
    }
    SyncFolder(file.parent_path());
    file_ = file;
    loaded_ = std::move(out);
    identity_ = FileIdentity::Of(st);
    return ERROR_SUCCESS;
  }

  void SetMissing(const fs::path& file) {
    file_ = file;
    loaded_.Reset();
    tree_ = Key{};
    damaged_ = false;
  }

  // The next operation reads the file again.
  void Forget() {
    file_.clear();
    loaded_.Reset();
  }

  const Root root_;
  std::mutex mutex_;
  fs::path file_;  // the file tree_ belongs to; empty when tree_ is not to be trusted
  Fd loaded_;      // that file, kept open; invalid while the file does not exist
  FileIdentity identity_;
  fs::path reportedFile_;  // the damaged file last reported, and its identity then
  FileIdentity reported_;
  Key tree_;
  bool damaged_ = false;
};

RootStore& StoreOf(Root root) {
  // Never destroyed, so code that runs at exit can still use the registry.
  static RootStore* const stores[] = {new RootStore(Root::ClassesRoot), new RootStore(Root::CurrentUser),
                                      new RootStore(Root::LocalMachine), new RootStore(Root::Users)};
  return *stores[static_cast<int>(root)];
}

}  // namespace

std::wstring_view RootName(Root root) {
  static constexpr std::wstring_view kNames[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                                 L"HKEY_USERS"};
  return kNames[static_cast<int>(root)];
}

fs::path StoreFile(Root root) {
  std::wstring_view name = RootName(root);
  return Folder(root) / (std::string(name.begin(), name.end()) + ".reg");
}

LONG ReadStore(Root root, const std::function<LONG(const Key&)>& read) { return StoreOf(root).Read(read); }

LONG WriteStore(Root root, const std::function<LONG(Key&, bool&)>& change) { return StoreOf(root).Write(change); }

}  // namespace winbase::reg
