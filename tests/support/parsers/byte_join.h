// Joins byte strings into one test stream.
#pragma once

#include <initializer_list>

#include "support/parsers/parser_fixtures.h"

namespace parsertest {

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace parsertest
