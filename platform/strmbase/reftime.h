// Reference times: 100 ns units, with the CRefTime wrapper of the base classes.
#pragma once

#include "winbase/types.h"

inline constexpr LONGLONG MILLISECONDS = 1000;
inline constexpr LONGLONG NANOSECONDS = 1000000000;
// 1,000,000,000 / 100 = 10,000,000 units per second.
inline constexpr LONGLONG UNITS = NANOSECONDS / 100;  // reference time units per second
// The largest signed 64-bit value; adding to it overflows.
inline constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFF;

// One millisecond is 10,000 units, so 40 ms become 400,000.
inline constexpr REFERENCE_TIME MILLISECONDS_TO_100NS_UNITS(LONGLONG milliseconds) {
  return milliseconds * (UNITS / MILLISECONDS);
}

class CRefTime {
 public:
  REFERENCE_TIME m_time = 0;

  CRefTime() = default;
  // The argument's type picks the unit: a LONG of 5 means 5 ms and stores 50,000, while a
  // REFERENCE_TIME of 5 stores 5.
  CRefTime(LONG milliseconds) : m_time(MILLISECONDS_TO_100NS_UNITS(milliseconds)) {}
  CRefTime(REFERENCE_TIME time) : m_time(time) {}

  operator REFERENCE_TIME() const { return m_time; }
  CRefTime& operator=(REFERENCE_TIME time) {
    m_time = time;
    return *this;
  }
  CRefTime& operator+=(const CRefTime& time) {
    m_time += time.m_time;
    return *this;
  }
  CRefTime& operator-=(const CRefTime& time) {
    m_time -= time.m_time;
    return *this;
  }
  // Division drops the fraction: 19,999 units give 1 ms.
  LONG Millisecs() const { return static_cast<LONG>(m_time / (UNITS / MILLISECONDS)); }
  LONGLONG GetUnits() const { return m_time; }
};
