// The escapes of the event service's query values: 25 characters that would
// change a query's meaning become "%" and two upper-case hexadecimal digits;
// everything else (letters, digits, "-", ".", "_", non-ASCII) stays as it is
// (the request layer percent-encodes non-ASCII bytes when it sends).
#pragma once

#include <string>

namespace tavoran {

// Escapes each of the 25 characters once, in place: "%" becomes "%25", so
// "%20" becomes "%2520" and decodes back to "%20".
void UrlEncodeQueryValue(std::wstring& text);
// Turns each of the 25 escapes (either case of hexadecimal digits) back into
// its character, once per escape, in place; other "%" sequences stay.
void UrlDecodeText(std::wstring& text);

}  // namespace tavoran
