// What the dialog changes in a settings profile's text before it is written.
#pragma once

#include <string>

namespace tavoran {

// The profile text with the query ("?" up to the end of the address) cut from
// every address it holds ("scheme://..."): a composed destination carries the
// account's publish parameters, which no file keeps.
std::wstring WithoutUrlQueries(std::wstring xml);

}  // namespace tavoran
