/*
 * Converts between calendar fields and seconds since 1970 with integer arithmetic, and builds
 * local time, culture text and header parsing on top. A moment in UTC becomes local by adding the
 * zone offset that ICU gives for that instant and splitting the sum into fields. ParseHttpDate
 * goes the other way: a small scanner reads the fields, they are checked against the calendar, and
 * the header's own offset is taken off.
 */
#include "services/LocalTime.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <cctype>
#include <cmath>
#include <memory>

#include "engine/platform/platform.h"

namespace services {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (valid for every year from 1 on).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  // Division truncates toward zero; taking off 399 first makes it round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March = 0; adding -3 to an unsigned value wraps round to m - 3. For
  // 1970-01-01 this is (153 * 10 + 2) / 5 = 306, and the function returns 584388 + 135080 - 719468
  // = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years starting in
// March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing by 365. Day 1460, the leap day ending the
  // era's fourth year, gives (1460 - 1) / 365 = 3, where a plain division would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month must be 1 to 12, as it indexes the table unchecked.
  return m == 2 && leap ? 29 : kDays[m - 1];
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

int64_t DateTime::ToEpochSeconds() const {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

// Rounding the day down keeps the rest within 0 to 86399 before 1970 too: -1 gives day -1 and rest
// 86399, which is 1969-12-31 23:59:59.
DateTime DateTime::FromEpochSeconds(int64_t s) {
  DateTime t;
  const int64_t days = FloorDiv(s, 86400);
  int64_t rest = s - days * 86400;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

int DateTime::DayOfWeek() const {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The remainder by 7 lies between -6 and 6, so adding 11 keeps it positive. Day 0 gives 4,
  // Thursday, and day -1 gives 3, Wednesday.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int64_t UtcOffsetSeconds(const std::string& timeZone, int64_t utcSeconds) {
  if (timeZone.empty() || timeZone == "UTC") return 0;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return 0;
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes and returns milliseconds; false says that the given date is UTC, not local wall
  // time. The standard offset and the daylight saving part come back separately and are added
  // below.
  zone->getOffset(static_cast<UDate>(utcSeconds) * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (static_cast<int64_t>(raw) + dst) / 1000;
}

DateTime ToLocal(int64_t utcSeconds) {
  return DateTime::FromEpochSeconds(utcSeconds + UtcOffsetSeconds(engine::Platform::Current().timeZone, utcSeconds));
}

DateTime LocalNow() { return ToLocal(static_cast<int64_t>(std::floor(engine::Platform::UtcNow()))); }

// Each form puts its first space between date and time; NetMgr::Update cuts there to keep only the
// date.
std::string DefaultText(const DateTime& t, std::string_view culture) {
  std::string y = std::to_string(t.year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');  // "yyyy" pads
  const std::string hh = Two(t.hour), mm = Two(t.minute), ss = Two(t.second);
  if (culture == "en-US") {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return std::to_string(t.month) + "/" + std::to_string(t.day) + "/" + y + " " + std::to_string(h12) + ":" + mm +
           ":" + ss + (t.hour < 12 ? " AM" : " PM");
  }
  if (culture == "zh-CN" || culture == "zh-TW" || culture == "zh-HK")
    return y + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + mm +
           ":" + ss;
  if (culture == "ja-JP") return y + "/" + Two(t.month) + "/" + Two(t.day) + " " + std::to_string(t.hour) + ":" + mm + ":" + ss;
  if (culture == "de-DE") return Two(t.day) + "." + Two(t.month) + "." + y + " " + hh + ":" + mm + ":" + ss;
  if (culture == "en-GB" || culture == "fr-FR") return Two(t.day) + "/" + Two(t.month) + "/" + y + " " + hh + ":" + mm + ":" + ss;
  return Two(t.month) + "/" + Two(t.day) + "/" + y + " " + hh + ":" + mm + ":" + ss;
}

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  // A failed match leaves the position alone, so callers can try one alternative after another.
  bool Literal(std::string_view lit) {
    if (s_.substr(pos_, lit.size()) != lit) return false;
    pos_ += lit.size();
    return true;
  }
  // Takes exactly the given count of digits. A failure may leave the position partway, so the
  // caller must give up rather than retry.
  bool Number(int digits, int& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
      if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return false;
      out = out * 10 + (s_[pos_++] - '0');
    }
    return true;
  }
  int Index(const std::array<const char*, 12>& names, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (Literal(names[i])) return static_cast<int>(i);
    return -1;
  }
  bool AtEnd() const { return pos_ == s_.size(); }
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Call it only after Peek has shown a character: past the end, substr in Literal would throw.
  void Skip() { ++pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  static constexpr std::array<const char*, 12> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Scanner sc(text);
  // Only seven entries are set; the count keeps Index away from the null pointers behind them.
  const int wday = sc.Index(kDays, 7);
  DateTime t;
  if (wday < 0 || !sc.Literal(", ") || !sc.Number(2, t.day) || !sc.Literal(" ")) return std::nullopt;
  const int month = sc.Index(kMonths, 12);
  if (month < 0 || !sc.Literal(" ") || !sc.Number(4, t.year) || !sc.Literal(" ") || !sc.Number(2, t.hour) ||
      !sc.Literal(":") || !sc.Number(2, t.minute) || !sc.Literal(":") || !sc.Number(2, t.second) || !sc.Literal(" "))
    return std::nullopt;
  t.month = month + 1;
  if (t.year < 1 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 ||
      t.second > 59 || t.DayOfWeek() != wday)
    return std::nullopt;
  int64_t offset = 0;
  if (sc.Literal("GMT") || sc.Literal("UTC") || sc.Literal("Z")) {
    offset = 0;
  } else if (sc.Peek() == '+' || sc.Peek() == '-') {
    const int sign = sc.Peek() == '-' ? -1 : 1;
    sc.Skip();
    int hh = 0, mm = 0;
    if (!sc.Number(2, hh)) return std::nullopt;
    // The colon is optional, so the result is ignored on purpose.
    sc.Literal(":");
    if (!sc.Number(2, mm) || hh > 14 || mm > 59) return std::nullopt;
    // Zones ahead of UTC are positive and get subtracted: 08:00:00 +0800 has offset 28800 and
    // becomes 00:00:00 UTC.
    offset = sign * (hh * 3600 + mm * 60);
  } else {
    return std::nullopt;
  }
  if (!sc.AtEnd()) return std::nullopt;
  // Outside the calendar's years 1 to 9999 once the offset is applied: not a date at all.
  const int64_t utc = t.ToEpochSeconds() - offset;
  if (utc < DateTime{1, 1, 1, 0, 0, 0}.ToEpochSeconds() || utc > DateTime{9999, 12, 31, 23, 59, 59}.ToEpochSeconds())
    return std::nullopt;
  return utc;
}

}  // namespace services
