// Calendar dates, the device's time zone and culture, and the parsing of web "Date" headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace services {

// A calendar date-time without a zone (what the scripts see as "a date-time").
struct DateTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;

  static DateTime MinValue() { return {}; }
  bool IsMinValue() const { return *this == DateTime{}; }
  bool operator==(const DateTime&) const = default;

  // Seconds since 1970-01-01 00:00 of the same calendar (negative before it).
  int64_t ToEpochSeconds() const;
  static DateTime FromEpochSeconds(int64_t seconds);
  // 0 = Sunday.
  int DayOfWeek() const;
};

// Offset of the profile's time zone from UTC at that instant, in seconds. An unknown zone name
// counts as UTC.
int64_t UtcOffsetSeconds(const std::string& timeZone, int64_t utcSeconds);
DateTime ToLocal(int64_t utcSeconds);     // in the current profile's zone
DateTime LocalNow();                      // the device's clock in its zone

// The culture's default text of a date-time ("12/25/2026 1:05:09 PM" in en-US,
// "2026/12/25 13:05:09" in zh-CN); unknown cultures use the invariant form.
std::string DefaultText(const DateTime& t, std::string_view culture);

// Parses "ddd, dd MMM yyyy HH:mm:ss" followed by a zone ("GMT", "UTC", "Z", "+hh:mm", "+hhmm")
// into seconds since 1970 UTC. The weekday must match the date; nothing may follow the zone.
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace services
