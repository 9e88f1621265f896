/*
 * Converts Paradox field values between stored bytes and program values: big-endian integers and
 * doubles arranged so that unsigned byte comparison follows numeric order, day counts and calendar
 * dates, millisecond times and their text, packed BCD decimals and their text, and hex text. The
 * functions share no state. Each one works on a caller's buffer whose length the field type fixes:
 * the given width for integers, 8 bytes for doubles and 17 for BCD. An encode followed by the
 * matching decode gives back the value.
 */
#include "bde/paradox_codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bde {

// True only when all n bytes are zero, the blank pattern; n of 0 counts as blank.
bool IsPxBlank(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Writes the low `bytes` bytes of v, most significant first, then flips the top bit so that
// negatives sort below positives. With bytes 2, the value 1 is stored as 80 01 and -1 as 7F FF.
// Higher bytes that do not fit the width are dropped.
void EncodePxInt(uint8_t* p, int bytes, int64_t v) {
    uint64_t u = uint64_t(v);
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = uint8_t(u);
        u >>= 8;
    }
    p[0] ^= 0x80;
}

// Undoes the flip, rebuilds the big-endian value and sign-extends it: 7F FF gives 0xFFFF, which is
// shifted up 48 bits and arithmetically back down to -1. bytes must be 1 to 8 so that the shift
// stays below 64.
int64_t DecodePxInt(const uint8_t* p, int bytes) {
    uint64_t u = p[0] ^ 0x80u;
    for (int i = 1; i < bytes; ++i) u = u << 8 | p[i];
    // Sign-extend from the field's width.
    const int shift = 64 - 8 * bytes;
    return int64_t(u << shift) >> shift;
}

void EncodePxDouble(uint8_t* p, double v) {
    if (v == 0) v = 0.0;  // no negative zero: it would store as a different key
    uint64_t u;
    std::memcpy(&u, &v, 8);
    // Non-negative doubles get the sign bit set and negatives get every bit inverted. 1.0
    // (3FF0...) is stored as BFF0..., while -1.0 (BFF0...) is stored as 400F FF..., which compares
    // below it byte by byte.
    if (u >> 63)
        u = ~u;
    else
        u |= uint64_t(1) << 63;
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(u);
        u >>= 8;
    }
}

double DecodePxDouble(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = u << 8 | p[i];
    // A set top bit marks a stored non-negative value, so only that flag is cleared; otherwise the
    // bytes were inverted and are inverted back.
    if (u >> 63)
        u &= ~(uint64_t(1) << 63);
    else
        u = ~u;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// Day 1 is 1 January of year 1 in the proleptic Gregorian calendar.
int64_t PxDaysOfDate(const TDbfDate& d) {
    // Counts from 1 March so that a leap day falls at the end of a year, which puts January and
    // February in the previous year y. It then takes 400-year eras of 146097 days and the day
    // within the era, gives days since 1970-01-01, and shifts them so that 0001-01-01 is day 1.
    // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, unix days 0, result 719163.
    int64_t y = d.Year - (d.Month <= 2);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (d.Month + (d.Month > 2 ? -3 : 9)) + 2) / 5 + d.Day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays + 719163;
}

TDbfDate PxDateOfDays(int64_t days) {
    // The reverse walk: shift to a count from 1 March of year 0, split into eras (negative counts
    // round down through the z - 146096 branch), then year of era, day of year and month index mp,
    // where 0 is March and 10 is January. Day 719163 gives z 719468, era 4, doe 135080, yoe 369,
    // doy 306, mp 10, so 1970-01-01.
    int64_t z = days - 719163 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    return {int(y + (m <= 2)), int(m), int(d)};
}

std::string FormatPxDate(const TDbfDate& d) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    return b;
}

std::string FormatPxTime(int32_t ms) {
    char b[32];
    // 3723004 ms splits into 01:02:03.004; hours are not wrapped at 24, and a negative time prints
    // as 00:00:00.
    int h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    if (ms < 0) h = m = s = f = 0;
    if (f)
        std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", h, m, s, f);
    else
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", h, m, s);
    return b;
}

std::string FormatPxNumber(double v) {
    char b[64];
    // Without a format, std::to_chars gives the shortest text that parses back to the same double,
    // such as 0.1.
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
    // Exactly n decimal digits at pos; false when they run past the end or any character is not a
    // digit, so no sign or space is accepted.
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<TDbfDate> ParsePxDate(std::string_view s) {
    int y, m, d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) || !Digits(s, 8, 2, d))
        return std::nullopt;
    if (!IsValidCalendarDate(y, m, d)) return std::nullopt;
    return TDbfDate{y, m, d};
}

std::optional<int32_t> ParsePxTime(std::string_view s) {
    int h, m, sec = 0, ms = 0;
    // Accepts HH:MM, HH:MM:SS, and HH:MM:SS with a point and one to three digits; the fraction is
    // padded on the right, so .5 is 500 ms. 12:30:05.25 gives ((12*60+30)*60+5)*1000+250 =
    // 45005250. A bare point, four fraction digits and 24:00 are refused.
    if (s.size() < 5 || s[2] != ':' || !Digits(s, 0, 2, h) || !Digits(s, 3, 2, m)) return std::nullopt;
    if (s.size() > 5) {
        if (s[5] != ':' || !Digits(s, 6, 2, sec)) return std::nullopt;
        if (s.size() > 8) {
            if (s[8] != '.' || s.size() < 10 || s.size() > 12) return std::nullopt;
            std::string frac(s.substr(9));
            while (frac.size() < 3) frac += '0';
            if (!Digits(frac, 0, 3, ms)) return std::nullopt;
        }
    }
    if (h > 23 || m > 59 || sec > 59) return std::nullopt;
    return int32_t(((h * 60 + m) * 60 + sec) * 1000 + ms);
}

std::string DecodePxBcd(const uint8_t* p, int decimals) {
    // A set top bit in the first byte means positive. A negative value stores each digit as 15
    // minus the digit. The scale comes from the decimals argument, not from the stored byte.
    const bool negative = (p[0] & 0x80) == 0;
    std::string digits;
    for (int i = 0; i < 32; ++i) {
        int nib = (i % 2 == 0) ? p[1 + i / 2] >> 4 : p[1 + i / 2] & 0x0F;
        if (negative) nib = 0x0F - nib;
        if (nib > 9) nib = 9;  // a damaged digit reads as 9 rather than as a letter
        digits += char('0' + nib);
    }
    // With decimals 2, the digits ...0012345 read as 123.45, and an all-zero integer part reads as
    // 0. decimals must be 0 to 32.
    std::string ip = digits.substr(0, size_t(32 - decimals)), fp = digits.substr(size_t(32 - decimals));
    size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    std::string out = ip;
    if (decimals > 0) out += "." + fp;
    // A negative field that holds only zeros prints without a minus sign.
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + out : out;
}

bool EncodePxBcd(uint8_t* p, int decimals, std::string_view text) {
    if (decimals < 0 || decimals > 32) return false;
    size_t i = 0;
    bool negative = false;
    // An optional sign, then digits, then optionally a point and more digits; at least one digit
    // is needed, so 5. and .5 pass, while an empty string, - and . fail.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string ip, fp;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ip += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') fp += text[i++];
    }
    if (i != text.size() || (ip.empty() && fp.empty())) return false;
    // Round half away from zero to the field's decimals.
    bool up = fp.size() > size_t(decimals) && fp[size_t(decimals)] >= '5';
    // For 1.235 with decimals 2, the first dropped digit is 5, so 123 becomes 124, stored as 1.24.
    // 9.995 carries through every digit to 1000, that is 10.00.
    fp.resize(size_t(decimals), '0');
    std::string all = ip + fp;
    if (up) {
        int k = int(all.size()) - 1;
        while (k >= 0 && all[size_t(k)] == '9') all[size_t(k--)] = '0';
        if (k < 0)
            all.insert(all.begin(), '1');
        else
            ++all[size_t(k)];
    }
    size_t nz = all.find_first_not_of('0');
    all = nz == std::string::npos ? std::string() : all.substr(nz);
    if (all.size() > 32) return false;
    // A value that rounds to zero, such as -0.001 with decimals 2, is stored as positive zero.
    if (all.empty()) negative = false;
    all.insert(all.begin(), 32 - all.size(), '0');
    std::memset(p, 0, 17);
    // Sign flag and decimals in byte 0, then two digits per byte, high nibble first, with
    // negatives in the 15-minus-digit form that DecodePxBcd reverses.
    p[0] = uint8_t((negative ? 0x00 : 0x80) | decimals);
    for (int k = 0; k < 32; ++k) {
        int d = all[size_t(k)] - '0';
        if (negative) d = 0x0F - d;
        if (k % 2 == 0)
            p[1 + k / 2] = uint8_t(d << 4);
        else
            p[1 + k / 2] |= uint8_t(d);
    }
    return true;
}

std::string HexOf(std::string_view bytes) {
    static const char* h = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += h[c >> 4];
        out += h[c & 15];
    }
    return out;
}

std::optional<std::string> ParseHex(std::string_view hex) {
    // Odd length or any non-hex character gives no value; upper- and lower-case letters are both
    // accepted.
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[i + size_t(k)];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        out += char(v);
    }
    return out;
}

}  // namespace bde
