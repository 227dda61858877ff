// Threads: any thread may load, look up and free modules. One lock guards the
// table of handles and the DLL folder. It is never held while calling into the
// dynamic linker: dlopen runs module constructors, which may call back into
// the loader (a module looks up its own handle when it starts), and the
// linker's own lock is held around those constructors.
#include "winbase/module.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "winbase/error.h"
#include "winbase/file.h"
#include "winbase/hresult.h"
#include "winbase/text.h"

namespace winbase {
namespace {

struct ModuleEntry {
  std::string path;
  long references = 0;  // dlopen references this process holds through the loader
};

struct ModuleTable {
  std::mutex lock;
  std::unordered_map<void*, ModuleEntry> modules;  // by dlopen handle
  std::string dllDirectory;
};

ModuleTable& LoadedModules() {
  static ModuleTable* table = new ModuleTable;  // never destroyed: modules may call in during exit
  return *table;
}

void* MainProgram() {
  static void* main = dlopen(nullptr, RTLD_NOW);
  return main;
}

const std::string& ExecutablePath() {
  static const std::string path = [] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }();
  return path;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string_view BaseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string PathOfHandle(void* dl) {
  link_map* map = nullptr;
  if (dl == MainProgram() || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) {
    return ExecutablePath();
  }
  return Absolute(map->l_name);
}

// Makes `dl` a valid HMODULE; `reference` when the caller keeps a dlopen
// reference that FreeLibrary will drop.
HMODULE Register(void* dl, bool reference) {
  std::string path = PathOfHandle(dl);  // outside the lock: dlinfo takes the linker's lock
  ModuleTable& t = LoadedModules();
  std::lock_guard<std::mutex> guard(t.lock);
  ModuleEntry& entry = t.modules[dl];
  entry.path = std::move(path);
  if (reference) ++entry.references;
  return reinterpret_cast<HMODULE>(dl);
}

// The path of a handle this loader gave out; false for any other value.
bool Lookup(HMODULE module, std::string* path) {
  void* dl = reinterpret_cast<void*>(module);
  if (dl && dl == MainProgram()) {
    *path = ExecutablePath();
    return true;
  }
  ModuleTable& t = LoadedModules();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.modules.find(dl);
  if (it == t.modules.end()) return false;
  *path = it->second.path;
  return true;
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  {
    ModuleTable& t = LoadedModules();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.dllDirectory.empty()) folders.push_back(t.dllDirectory);
  }
  folders.push_back(std::filesystem::path(ExecutablePath()).parent_path().string());
  if (const char* list = std::getenv("ORVA_MODULE_PATH")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      std::string_view folder = rest.substr(0, rest.find(':'));
      if (!folder.empty()) folders.emplace_back(folder);
      rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
    }
  }
  return folders;
}

// The module file to open: the full path of a name with a folder, else the
// first match in the search folders, else the bare name for dlopen to search.
std::string LocateModule(const std::string& file) {
  if (file.find('/') != std::string::npos) return Absolute(file);
  for (const std::string& folder : SearchFolders()) {
    std::string candidate = folder + "/" + file;
    if (IsRegularFile(candidate)) return Absolute(candidate);
  }
  return file;
}

HMODULE LoadModule(const std::string& file) {
  std::string path = LocateModule(file);
  bool found = path.find('/') != std::string::npos;
  if (file.empty() || (found && !IsRegularFile(path))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* reason = dlerror();
    if (!found) {  // dlopen's own search found nothing it could load
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    std::fprintf(stderr, "LoadLibrary: cannot load %s: %s\n", path.c_str(), reason ? reason : "unknown error");
    // A library the module depends on is missing: the module is "not found", as on Windows.
    const bool dependencyMissing = reason && std::strstr(reason, "cannot open shared object file");
    SetLastError(dependencyMissing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return Register(dl, true);
}

// The name under which the dynamic linker knows a loaded module: the module
// whose path names the same file, or for a bare name the first whose file name
// matches without regard to case. Empty for none.
std::string LoadedObjectName(const std::string& file) {
  struct Search {
    const std::string& file;
    bool byPath;
    std::string found;
  } search{file, file.find('/') != std::string::npos, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::string name = info->dlpi_name;
        bool match =
            s->byPath ? SameFile(name, s->file) : strcasecmp(std::string(BaseName(name)).c_str(), s->file.c_str()) == 0;
        if (match) s->found = name;
        return match ? 1 : 0;
      },
      &search);
  return search.found;
}

// A dlopen reference to an already loaded module (none is taken for the
// running program), or null with ERROR_MOD_NOT_FOUND.
void* OpenLoadedModule(LPCWSTR name) {
  if (!name) return MainProgram();
  std::string file = ModuleFileName(ToPosixPath(name));
  if (file.find('/') != std::string::npos && SameFile(Absolute(file), ExecutablePath())) return MainProgram();
  std::string loaded = LoadedObjectName(file);
  void* dl = loaded.empty() ? nullptr : dlopen(loaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!dl) SetLastError(ERROR_MOD_NOT_FOUND);
  return dl;
}

// The same for the module that contains `address`.
void* OpenModuleAt(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  void* dl = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map) {
    dl = (!map->l_name || !*map->l_name) ? MainProgram() : dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
  }
  if (!dl) SetLastError(ERROR_MOD_NOT_FOUND);
  return dl;
}

// Whether the symbol at `address` lies in the module `dl` itself rather than
// in one of the libraries dlsym also searches.
bool DefinedIn(void* address, void* dl) {
  Dl_info info;
  link_map* owner = nullptr;
  link_map* module = nullptr;
  return dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) && owner &&
         dlinfo(dl, RTLD_DI_LINKMAP, &module) == 0 && owner == module;
}

}  // namespace

std::string ModuleFileName(std::string_view name) {
  std::string file(name);
  std::string_view base = BaseName(file);
  auto dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return file + ".so";
  std::string_view suffix = base.substr(dot);
  for (const char* windowsSuffix : {".ax", ".dll", ".ocx"}) {
    if (strcasecmp(std::string(suffix).c_str(), windowsSuffix) == 0) {
      return file.substr(0, file.size() - suffix.size()) + ".so";
    }
  }
  return file;
}

BOOL GetModuleFileVersion(LPCWSTR path, DWORD* ms, DWORD* ls) {
  if (!ms || !ls) return FALSE;
  HMODULE module = GetModuleHandleW(path);
  FARPROC symbol = module ? GetProcAddress(module, "OrvaFileVersion") : nullptr;
  if (!symbol) return FALSE;
  const DWORD* version = reinterpret_cast<const DWORD*>(symbol);
  *ms = version[0];
  *ls = version[1];
  return TRUE;
}

}  // namespace winbase

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return winbase::LoadModule(winbase::ModuleFileName(winbase::ToPosixPath(std::string_view(name))));
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return winbase::LoadModule(winbase::ModuleFileName(winbase::ToPosixPath(name)));
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
  if (flags & ~LOAD_WITH_ALTERED_SEARCH_PATH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(name);
}

BOOL FreeLibrary(HMODULE module) {
  void* dl = reinterpret_cast<void*>(module);
  if (dl && dl == winbase::MainProgram()) return TRUE;
  {
    auto& t = winbase::LoadedModules();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.modules.find(dl);
    if (it == t.modules.end() || it->second.references == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second.references == 0) t.modules.erase(it);
  }
  dlclose(dl);  // outside the lock: runs the module's destructors when this was the last reference
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  std::string path;
  if (!winbase::Lookup(module, &path)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  constexpr std::uintptr_t kOrdinalLimit = 0x10000;  // smaller "names" are ordinals
  void* dl = reinterpret_cast<void*>(module);
  void* symbol = reinterpret_cast<std::uintptr_t>(name) < kOrdinalLimit ? nullptr : dlsym(dl, name);
  if (!symbol || !winbase::DefinedIn(symbol, dl)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  void* dl = winbase::OpenLoadedModule(name);
  if (!dl) return nullptr;
  if (dl != winbase::MainProgram()) dlclose(dl);  // a lookup takes no reference
  return winbase::Register(dl, false);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module) {
  constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!module || (flags & ~kKnownFlags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  void* dl = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? winbase::OpenModuleAt(nameOrAddress)
                                                              : winbase::OpenLoadedModule(nameOrAddress);
  if (!dl) return FALSE;
  bool keepReference = !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && dl != winbase::MainProgram();
  if (!keepReference && dl != winbase::MainProgram()) dlclose(dl);
  *module = winbase::Register(dl, keepReference);
  return TRUE;
}

namespace {

// Copies a path into a caller's buffer the way GetModuleFileNameW answers:
// the length, or `size` with the text cut (ERROR_INSUFFICIENT_BUFFER).
DWORD CopyPathOut(const std::string& path, LPWSTR buffer, DWORD size) {
  std::wstring wide = winbase::ToWide(path);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DWORD length = static_cast<DWORD>(std::min<size_t>(wide.size(), size - 1));
  std::copy_n(wide.begin(), length, buffer);
  buffer[length] = L'\0';
  if (length < wide.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return length;
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string path = winbase::ExecutablePath();
  if (module && !winbase::Lookup(module, &path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyPathOut(path, buffer, size);
}

DWORD GetDllDirectoryW(DWORD size, LPWSTR buffer) {
  std::string path;
  {
    auto& t = winbase::LoadedModules();
    std::lock_guard<std::mutex> guard(t.lock);
    path = t.dllDirectory;
  }
  return CopyPathOut(path, buffer, size);
}

BOOL SetDllDirectoryW(LPCWSTR folder) {
  std::string path = folder && *folder ? winbase::Absolute(winbase::ToPosixPath(folder)) : std::string();
  auto& t = winbase::LoadedModules();
  std::lock_guard<std::mutex> guard(t.lock);
  t.dllDirectory = std::move(path);
  return TRUE;
}
