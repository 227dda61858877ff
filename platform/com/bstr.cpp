#include "com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace {

using LengthPrefix = std::uint32_t;

// Room after the bytes of a BSTR: a full terminator, whatever the byte count.
constexpr std::size_t kTail = 2 * sizeof(OLECHAR);

LengthPrefix* PrefixOf(BSTR bstr) { return reinterpret_cast<LengthPrefix*>(bstr) - 1; }

// A block with the length prefix, `byteLength` bytes (copied from `bytes`,
// zero without) and zeros after them.
BSTR AllocateBytes(const void* bytes, std::size_t byteLength) {
  if (byteLength > std::numeric_limits<LengthPrefix>::max() - sizeof(LengthPrefix) - kTail) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(LengthPrefix) + byteLength + kTail));
  if (!block) return nullptr;
  const auto prefix = static_cast<LengthPrefix>(byteLength);
  std::memcpy(block, &prefix, sizeof prefix);
  unsigned char* text = block + sizeof(LengthPrefix);
  if (bytes) {
    std::memcpy(text, bytes, byteLength);
  } else {
    std::memset(text, 0, byteLength);
  }
  std::memset(text + byteLength, 0, kTail);
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocateBytes(text, std::wcslen(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocateBytes(text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return AllocateBytes(bytes, length); }

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return FALSE;
  BSTR copy = SysAllocString(text);
  if (text && !copy) return FALSE;
  SysFreeString(*bstr);  // only now: `text` may lie inside it
  *bstr = copy;
  return TRUE;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(PrefixOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
