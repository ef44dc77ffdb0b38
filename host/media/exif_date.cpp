#include "exif_date.h"

#include <cctype>
#include <climits>
#include <optional>

namespace tv::host {

namespace {

// Like a standard string-to-integer conversion on a fixed slice: leading
// blanks and a sign, then digits up to the first non-digit.
std::optional<int> readField(std::string_view text, size_t from, size_t length)
{
    std::string_view s = text.substr(from, length);
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    size_t digitsStart = i;
    long long value = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        value = value * 10 + (s[i] - '0');
        ++i;
    }
    if (i == digitsStart)
        return std::nullopt;
    return int(negative ? -value : value);
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

} // namespace

int64_t ParseExifDateMillis(std::string_view text)
{
    if (text.size() < 19)
        return 0;
    auto year = readField(text, 0, 4);
    auto month = readField(text, 5, 2);
    auto day = readField(text, 8, 2);
    auto hour = readField(text, 11, 2);
    auto minute = readField(text, 14, 2);
    auto second = readField(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return 0;
    // The range of a Windows calendar time, which the format was made for.
    if (*year < 1601 || *year > 30827 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)
        || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 || *second < 0 || *second > 59)
        return 0;
    int64_t days = daysFromCivil(*year, unsigned(*month), unsigned(*day));
    int64_t seconds = days * 86400 + int64_t(*hour) * 3600 + int64_t(*minute) * 60 + *second;
    return seconds * 1000;
}

} // namespace tv::host
