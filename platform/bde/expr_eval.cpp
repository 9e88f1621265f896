// Evaluation of compiled expressions: one switch over the node kinds, values in the nodes' own
// slots, no allocation once the slots' buffers have grown to their working size.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bde/dbftable.h"
#include "bde/expr_impl.h"
#include "bde/paradox_codec.h"
#include "rtl/datetime.h"

namespace bde {

// Uses the integer day-number formula with years starting in March, so a leap day falls at the end
// of the shifted year and needs no special case. Years outside 1..9999 and invalid calendar dates
// return 0, which is what keeps 0 free to mean the blank date. Trace for 2000-01-01: a=1, y=6799,
// m=10, so 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
int32_t JulianOfDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || !IsValidCalendarDate(year, month, day)) return 0;
    int a = (14 - month) / 12;
    int y = year + 4800 - a;
    int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// Inverse of JulianOfDate. The bounds are JulianOfDate(1,1,1) and JulianOfDate(9999,12,31), so any
// input outside the range JulianOfDate produces gives {0,0,0}. Trace for 2451545: a=2483589, b=67,
// c=36465, d=99, e=306, m=10, so the result is year 6700+99-4800+1 = 2000, month 10+3-12 = 1, day
// 306-306+1 = 1.
TDbfDate DateOfJulian(int32_t julian) {
    if (julian < 1721426 || julian > 5373484) return {};
    int a = julian + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int d = (4 * c + 3) / 1461;
    int e = c - 1461 * d / 4;
    int m = (5 * e + 2) / 153;
    return {100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10), e - (153 * m + 2) / 5 + 1};
}

}  // namespace bde

namespace bde::exprimpl {

namespace {

// The same bounds as DateOfJulian: the day numbers of 0001-01-01 and 9999-12-31. Date results
// outside them become the blank date.
constexpr int32_t kJulianMin = 1721426, kJulianMax = 5373484;
// The julian day number of 1899-12-30, day 0 of the rtl's TDateTime.
constexpr int32_t kJulianOfDateTimeZero = 2415019;

// Upper-cases ASCII a..z only. Every other byte, including code page letters at 0x80 and above, is
// left as it is.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string_view Bytes(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// Strips both blanks and NULs from the right, so a field padded with either reads the same.
// TrimLeft below strips blanks only.
std::string_view TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return s.substr(0, n);
}

std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// A double turned into a count or position without undefined conversions.
long Clamp(double v, long lo, long hi) {
    // NaN is the only value not equal to itself. Bounds are checked before the cast, so the cast
    // to long never sees an out-of-range value.
    if (!(v == v)) return 0;
    if (v < double(lo)) return lo;
    if (v > double(hi)) return hi;
    return long(v);
}

// Results with no finite value (division by zero, overflow) read as 0, so every record has a
// value and keys stay comparable.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// A NaN fails both comparisons, so it gives the blank date like any out-of-range day number.
// In-range values are truncated toward zero.
int32_t CheckedJulian(double j) {
    if (!(j >= kJulianMin && j <= kJulianMax)) return 0;
    return int32_t(j);
}

// Half away from zero at `dec` decimals, tolerant of binary representation (2.675 -> 2.68).
double RoundHalfAway(double x, int dec) {
    // A negative dec rounds to tens, hundreds and so on. When scaling overflows, x is returned
    // unrounded.
    dec = std::clamp(dec, -15, 15);
    double p = std::pow(10.0, dec);
    double y = x * p;
    if (!std::isfinite(y)) return x;
    double a = std::fabs(y);
    double f = std::floor(a);
    // The tolerance grows with the magnitude. For 2.675 at 2 decimals, a is about
    // 267.49999999999997 and the threshold is 0.5 - 2.675e-11, so the fraction passes and f
    // becomes 268, giving 2.68.
    if (a - f >= 0.5 - a * 1e-13) f += 1;
    double r = f / p;
    return y < 0 ? -r : r;
}

// Reads a DBF numeric field. Surrounding blanks and NULs are ignored, so a blank field is 0. A
// leading '+' is dropped because from_chars does not accept it. Text after the number is ignored
// ("12abc" gives 12). A bare sign or other unparsable text gives 0, and infinities and NaN become
// 0 through Finite.
double ParseNumber(std::string_view s) {
    s = TrimLeft(TrimRight(s));
    if (s.empty()) return 0;
    if (s[0] == '+') s.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc()) return 0;
    return Finite(v);
}

// VAL: leading blanks, a sign, digits with one decimal point; stops at anything else.
double ValOf(std::string_view s) {
    s = TrimLeft(s);
    // The value is copied into buf as plain ASCII for from_chars. Input beyond the buffer's 400
    // bytes is not read.
    char buf[400];
    size_t k = 0, i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') buf[k++] = '-';
        ++i;
    }
    // The inserted '0' also gives "-.5" as "-0.5". Because of the digits flag, a lone sign or
    // point still gives 0.
    buf[k++] = '0';  // so that ".5" reads
    bool dot = false, digits = false;
    for (; i < s.size() && k < sizeof buf; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            // Stops at the first other character: "1.2.3" gives 1.2, and "12e3" gives 12, since an
            // exponent is not accepted.
            break;
        }
        buf[k++] = c;
    }
    if (!digits) return 0;
    double v = 0;
    std::from_chars(buf, buf + k, v);
    return Finite(v);
}

// DBF stores dates as eight ASCII digits, YYYYMMDD. Blanks, any non-digit or an invalid date give
// 0, the blank date. For example, "20000101" gives 2451545.
int32_t ParseDateField(std::string_view raw) {
    if (raw.size() != 8) return 0;
    int v[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    size_t p = 0;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < widths[k]; ++i, ++p) {
            char c = raw[p];
            if (c < '0' || c > '9') return 0;
            v[k] = v[k] * 10 + (c - '0');
        }
    }
    return JulianOfDate(v[0], v[1], v[2]);
}

// Zero-pads to width and keeps only the last width characters, so the output has exactly width
// characters for any non-negative value that fits snprintf's buffer.
void PutDigits(std::string& out, int value, int width) {
    char tmp[16];
    std::snprintf(tmp, sizeof tmp, "%0*d", width, value);
    out.append(tmp + std::max(0, int(std::strlen(tmp)) - width));
}

// A blank date (0) writes blanks of the same widths, so DTOC output keeps one length for every
// record. A 'Y' part prints four digits and a 'y' part prints the year modulo 100.
void FormatDate(std::string& out, int32_t jul, const Program& prog) {
    TDbfDate d = DateOfJulian(jul);
    for (const DatePart& p : prog.dateFormat) {
        int width = p.kind == 'Y' ? 4 : 2;
        if (p.kind == 'l') {
            out += p.literal;
        } else if (jul == 0) {
            out.append(size_t(width), ' ');
        } else {
            PutDigits(out, p.kind == 'd' ? d.Day : p.kind == 'm' ? d.Month : d.Year % (p.kind == 'y' ? 100 : 10000), width);
        }
    }
}

// Takes the first three runs of digits, whatever separates them, and assigns them to the d, m and
// y parts in the order the date format lists them. A run keeps at most six digits of value but
// counts every digit. Fewer than three runs, or an invalid date, gives 0.
int32_t ParseDateText(std::string_view s, const Program& prog) {
    int nums[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (i < s.size() && count < 3) {
        if (s[i] >= '0' && s[i] <= '9') {
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                if (digits[count] < 6) nums[count] = nums[count] * 10 + (s[i] - '0');
                ++digits[count];
                ++i;
            }
            ++count;
        } else {
            ++i;
        }
    }
    if (count != 3) return 0;
    int day = 0, month = 0, year = 0, yearDigits = 0, k = 0;
    for (const DatePart& p : prog.dateFormat) {
        if (p.kind == 'l' || k >= 3) continue;
        if (p.kind == 'd') day = nums[k];
        else if (p.kind == 'm') month = nums[k];
        else { year = nums[k]; yearDigits = digits[k]; }
        ++k;
    }
    // A year written with one or two digits is placed in the century window. With a centuryBase of
    // 1975, "99" gives 1975-75+99 = 1999, and "05" gives 1905, which is below the base, so it
    // becomes 2005. A year written with three or more digits is taken as written.
    if (yearDigits <= 2) {
        // Two-digit years fall within the 50 years before the current year and the 49 after.
        int base = prog.centuryBase;
        year = base - base % 100 + year;
        if (year < base) year += 100;
    }
    return JulianOfDate(year, month, day);
}

void FormatFixed(std::string& out, double v, int width, int dec, bool zeros) {
    width = std::clamp(width, 0, kMaxGenerated);
    dec = std::clamp(dec, 0, std::max(0, std::min(width - 1, 30)));
    if (dec > 0 && width <= dec + 1) dec = 0;
    v = RoundHalfAway(v, dec);
    char tmp[400];
    int n = std::snprintf(tmp, sizeof tmp, "%.*f", dec, v);
    if (n < 0 || n >= int(sizeof tmp) || n > width) {
        out.append(size_t(width), '*');
        return;
    }
    // "-0" and "-0.00" lose their sign. The strspn test checks that only zeros and points follow
    // the '-'.
    if (std::strcmp(tmp, "-0") == 0 || (tmp[0] == '-' && std::strspn(tmp + 1, "0.") == size_t(n - 1))) {
        std::memmove(tmp, tmp + 1, size_t(n));  // no negative zero
        --n;
    }
    // With zeros (STRZERO), the zero fill goes between the sign and the digits. For example, -5 at
    // width 5 gives "-0005", not "000-5".
    if (zeros && tmp[0] == '-') {
        out += '-';
        out.append(size_t(width - n), '0');
        out.append(tmp + 1);
    } else {
        out.append(size_t(width - n), zeros ? '0' : ' ');
        out.append(tmp, size_t(n));
    }
}

// out must be empty on entry: the loop and the final padding count its size as the code length. A
// first byte that is not an ASCII letter gives "0000". This also keeps the codes index within
// A..Z.
void Soundex(std::string& out, std::string_view s) {
    static const char* codes = "01230120022455012623010202";  // A..Z
    s = TrimLeft(s);
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])) || (s[0] & 0x80)) {
        out += "0000";
        return;
    }
    out += Fold(s[0]);
    char last = codes[Fold(s[0]) - 'A'];
    // Letters whose code is '0' are dropped but reset last, so equal codes separated by them both
    // count. H and W are skipped without resetting last. Coding stops at the first non-letter or
    // after four characters.
    for (size_t i = 1; i < s.size() && out.size() < 4; ++i) {
        char c = Fold(s[i]);
        if (c < 'A' || c > 'Z') break;
        char code = codes[c - 'A'];
        if (c == 'H' || c == 'W') continue;  // they do not separate equal codes
        if (code != '0' && code != last) out += code;
        last = code;
    }
    out.append(4 - out.size(), '0');
}

// TRANSFORM of Character values: @! upper-cases; template characters 9 # A N X L Y ! take one
// character each (! upper-cases it), others are inserted.
void TransformText(std::string& out, std::string_view v, std::string_view pic) {
    // The function part runs from '@' to the first blank. A '!' anywhere in it upper-cases the
    // whole result. The template starts after that blank.
    bool upper = false;
    if (!pic.empty() && pic[0] == '@') {
        size_t sp = pic.find(' ');
        std::string_view fns = pic.substr(1, sp == std::string_view::npos ? pic.npos : sp - 1);
        for (char f : fns) upper = upper || f == '!';
        pic = sp == std::string_view::npos ? std::string_view() : pic.substr(sp + 1);
    }
    if (pic.empty()) {
        for (char c : v) out += upper ? Fold(c) : c;
        return;
    }
    size_t k = 0;
    // Each template character takes the next value byte, and positions past the value's end take a
    // blank. Output stops at kMaxGenerated. For example, "abc" with "!X-9" gives "Ab-c".
    for (char t : pic) {
        if (std::strchr("9#ANXLY!", t)) {
            char c = k < v.size() ? v[k] : ' ';
            ++k;
            out += (upper || t == '!') ? Fold(c) : c;
        } else {
            out += t;
        }
        if (out.size() >= size_t(kMaxGenerated)) break;
    }
}

// TRANSFORM of numbers: @Z blank when zero, @B left-justified, @( and @C/@X for negatives and
// credits; a template of 9 # , . (others inserted) sets width and decimals; without one the
// number shows as STR would with its known width and decimals.
void TransformNumber(std::string& out, double v, std::string_view pic, int width, int dec) {
    bool blankZero = false, left = false, paren = false, cr = false, db = false;
    if (!pic.empty() && pic[0] == '@') {
        size_t sp = pic.find(' ');
        std::string_view fns = pic.substr(1, sp == std::string_view::npos ? pic.npos : sp - 1);
        for (char f : fns) {
            switch (Fold(f)) {
                case 'Z': blankZero = true; break;
                case 'B': left = true; break;
                case '(': paren = true; break;
                case 'C': cr = true; break;
                case 'X': db = true; break;
            }
        }
        pic = sp == std::string_view::npos ? std::string_view() : pic.substr(sp + 1);
    }
    std::string body;
    // The value counts as negative only if it is still below zero after rounding to 15 decimals,
    // so a tiny negative such as -1e-20 gets neither parentheses nor CR.
    bool negative = v < 0 && RoundHalfAway(v, 15) != 0;
    double shown = (paren || cr || db) ? std::fabs(v) : v;
    if (pic.empty()) {
        int w = width > 0 ? width : 10;
        FormatFixed(body, shown, w, width > 0 ? dec : 0, false);
    } else {
        size_t point = pic.find('.');
        int decs = 0;
        if (point != std::string_view::npos)
            for (size_t i = point + 1; i < pic.size() && (pic[i] == '9' || pic[i] == '#'); ++i) ++decs;
        int slots = 0;
        for (char c : pic) slots += (c == '9' || c == '#') ? 1 : 0;
        std::string digits;
        // The width allows one position per digit slot, one for the point when there are decimals,
        // and one for a sign. On overflow the whole template becomes asterisks, keeping its
        // length.
        FormatFixed(digits, shown, slots + (decs ? 1 : 0) + (shown < 0 ? 1 : 0), decs, false);
        if (digits.find('*') != std::string::npos) {
            body.assign(pic.size(), '*');
        } else {
            // Fill the template from the right with the digits (and sign) of the number.
            std::string_view d = TrimLeft(digits);
            std::string_view intPart = d.substr(0, d.find('.'));
            std::string_view fracPart = d.find('.') == std::string_view::npos ? std::string_view() : d.substr(d.find('.') + 1);
            body.assign(pic.size(), ' ');
            size_t end = point == std::string_view::npos ? pic.size() : point;
            long ip = long(intPart.size()) - 1;
            // Digits fill from the point leftward. Slots left over stay blank, and a comma with no
            // digit left of it, or next to the sign, becomes a blank. Trace for 1234.5 with
            // "9,999.99": digits "1234.50" produce "1,234.50".
            for (long i = long(end) - 1; i >= 0; --i) {
                char t = pic[size_t(i)];
                if (t == '9' || t == '#') {
                    if (ip >= 0) body[size_t(i)] = intPart[size_t(ip--)];
                } else if (t == ',') {
                    body[size_t(i)] = (ip >= 0 && intPart[size_t(ip)] != '-') ? ',' : ' ';
                } else {
                    body[size_t(i)] = t;
                }
            }
            if (point != std::string_view::npos) {
                body[point] = '.';
                size_t fp = 0;
                for (size_t i = point + 1; i < pic.size(); ++i) {
                    char t = pic[i];
                    if (t == '9' || t == '#') body[i] = fp < fracPart.size() ? fracPart[fp++] : '0';
                    else body[i] = t;
                }
            }
        }
    }
    // Blanking and left-justifying keep the template's length. Parentheses wrap the trimmed text,
    // so that result can differ in length.
    if (blankZero && RoundHalfAway(v, 15) == 0) body.assign(body.size(), ' ');
    if (left) {
        std::string_view t = TrimLeft(body);
        std::string moved(t);
        moved.append(body.size() - t.size(), ' ');
        body = moved;
    }
    if (paren && negative) {
        std::string_view t = TrimLeft(body);
        std::string wrapped(1, '(');
        wrapped.append(t.data(), t.size());
        wrapped += ')';
        body.swap(wrapped);
    }
    out += body;
    if (cr && negative) out += " CR";
    // DB marks every nonzero value that is not negative. CR marks only negatives.
    if (db && !negative && v != 0) out += " DB";
}

// Characters of a value that PAD* and TRANSFORM accept as any type.
void TextOf(std::string& out, const Node& a, const Program& prog) {
    switch (a.type) {
        case TExprType::Character: out.append(a.s); break;
        case TExprType::Numeric: FormatFixed(out, a.num, a.len > 0 ? a.len : 10, a.len > 0 ? a.dec : 0, false); break;
        case TExprType::Date: FormatDate(out, a.jul, prog); break;
        case TExprType::Logical: out += a.log ? 'T' : 'F'; break;
    }
}

// n.s must be re-pointed after every change to buf, because the change may move its bytes. This
// helper and Cut do that.
void SetText(Node& n, std::string_view v) {
    n.buf.assign(v.data(), v.size());
    n.s = n.buf;
}

void Cut(Node& n) {
    if (n.buf.size() > size_t(kMaxGenerated)) n.buf.resize(size_t(kMaxGenerated));
    n.s = n.buf;
}

// Character values of only blanks, tabs, CR, LF or NUL count as empty, as does the empty string.
bool IsEmpty(const Node& a) {
    switch (a.type) {
        case TExprType::Character:
            for (char c : a.s)
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') return false;
            return true;
        case TExprType::Numeric: return a.num == 0;
        case TExprType::Date: return a.jul == 0;
        case TExprType::Logical: return !a.log;
    }
    return true;
}

// Three-way comparison of two evaluated values of one type.
int CompareValues(const Node& a, const Node& b, bool prefix, bool fold) {
    switch (a.type) {
        case TExprType::Character: return CompareText(a.s, b.s, prefix, fold);
        case TExprType::Numeric: return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
        case TExprType::Date: return a.jul < b.jul ? -1 : a.jul > b.jul ? 1 : 0;
        case TExprType::Logical: return int(a.log) - int(b.log);
    }
    return 0;
}

// An empty needle never matches, so AT("", x) is 0 and "" $ x is false. The search is a plain byte
// scan from from, folding ASCII when asked.
size_t Find(std::string_view hay, std::string_view needle, bool fold, size_t from) {
    if (needle.empty() || needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && (fold ? Fold(hay[i + k]) == Fold(needle[k]) : hay[i + k] == needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// In a binary memo field the block number is four little-endian bytes. Otherwise it is ASCII
// digits surrounded by blanks. Anything else, including a number too large for 32 bits, gives 0,
// which means no memo.
uint32_t MemoPointer(const Node& n, const uint8_t* rec) {
    const uint8_t* p = rec + n.off;
    if (n.binaryMemo) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    std::string_view s = TrimLeft(TrimRight(Bytes(p, n.flen)));
    uint32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
    return v;
}

void EvalFunc(Node& n, const Context& cx, const Program& prog) {
    Node* a = n.args[0];
    Node* b = n.args[1];
    Node* c = n.args[2];
    // IIF is left out here so that only its chosen branch is evaluated below. Several results
    // below (the trims, LEFT, RIGHT, SUBSTR, IIF, MAX and MIN) are views into an argument node's
    // value, which stays in place until the next evaluation.
    for (int i = 0; i < n.nargs && n.fn != Fn::Iif; ++i) Eval(*n.args[size_t(i)], cx, prog);
    switch (n.fn) {
        case Fn::Abs: n.num = std::fabs(a->num); break;
        case Fn::AllTrim: n.s = TrimLeft(TrimRight(a->s)); break;
        case Fn::LTrim: n.s = TrimLeft(a->s); break;
        case Fn::RTrim:
        case Fn::Trim: n.s = TrimRight(a->s); break;
        case Fn::Asc: n.num = a->s.empty() ? 0 : double(uint8_t(a->s[0])); break;
        case Fn::At: {
            // Finds the nth occurrence, case-sensitively. Searching resumes one byte after each
            // match, so overlapping matches count. For example, AT("a","banana",2) finds 1, then
            // 3, and returns 4. An nth below 1 gives 0.
            long nth = c ? Clamp(c->num, 0, 1L << 30) : 1;
            size_t at = std::string_view::npos, from = 0;
            for (long k = 0; k < nth; ++k) {
                at = Find(b->s, a->s, false, from);
                if (at == std::string_view::npos) break;
                from = at + 1;
            }
            n.num = at == std::string_view::npos || nth < 1 ? 0 : double(at + 1);
            break;
        }
        case Fn::RAt: {
            size_t at = std::string_view::npos;
            if (!a->s.empty() && a->s.size() <= b->s.size()) at = b->s.rfind(a->s);
            n.num = at == std::string_view::npos ? 0 : double(at + 1);
            break;
        }
        // Only the low byte of the clamped value is used, so CHR(321) gives the byte 65.
        case Fn::Chr: n.buf.assign(1, char(uint8_t(Clamp(a->num, 0, 1L << 30) & 0xFF))); n.s = n.buf; break;
        case Fn::CtoD: n.jul = ParseDateText(a->s, prog); break;
        case Fn::Date: {
            // vcl::Date() counts days from 1899-12-30. For example, 36526 + 2415019 = 2451545,
            // which is 2000-01-01.
            double days = std::floor(vcl::Date());
            n.jul = CheckedJulian(days + kJulianOfDateTimeZero);
            break;
        }
        case Fn::Time: {
            double now = vcl::Now();
            double frac = now - std::floor(now);
            // The 1e-6 allows for a fraction that falls a hair short of a whole second. The clamp
            // keeps the result within one day.
            long secs = Clamp(std::floor(frac * 86400.0 + 1e-6), 0, 86399);
            char tmp[40];
            std::snprintf(tmp, sizeof tmp, "%02d:%02d:%02d", int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
            SetText(n, tmp);
            break;
        }
        case Fn::Day: n.num = DateOfJulian(a->jul).Day; break;
        case Fn::Month: n.num = DateOfJulian(a->jul).Month; break;
        case Fn::Year: n.num = DateOfJulian(a->jul).Year; break;
        // Paradox records have no deletion byte. A DBF record is deleted when its first byte is
        // '*'.
        case Fn::Deleted: n.log = !prog.pxTable && cx.rec && cx.rec[0] == '*'; break;
        case Fn::RecNo: n.num = cx.recNo; break;
        case Fn::Descend:
            switch (a->type) {
                case TExprType::Character:
                    // Padded first, so a shorter value still sorts after its longer extensions.
                    n.buf.assign(a->s.data(), a->s.size());
                    if (n.len > 0 && n.buf.size() < size_t(n.len)) n.buf.resize(size_t(n.len), ' ');
                    // Complementing each byte reverses the unsigned byte order that CompareText
                    // uses. A blank pad byte becomes 223, so a shorter value padded this way sorts
                    // after the longer values that extend it.
                    for (char& ch : n.buf) ch = char(255 - uint8_t(ch));
                    n.s = n.buf;
                    break;
                case TExprType::Numeric: n.num = -a->num; break;
                // The blank date, first in ascending order, comes last.
                case TExprType::Date: n.num = double(kJulianMax + 1 - a->jul); break;
                case TExprType::Logical: n.log = !a->log; break;
            }
            break;
        case Fn::DtoC: n.buf.clear(); FormatDate(n.buf, a->jul, prog); n.s = n.buf; break;
        case Fn::DtoS: {
            n.buf.clear();
            if (a->jul == 0) {
                // A blank date gives eight blanks, the same bytes a blank DBF date field holds.
                n.buf.assign(8, ' ');
            } else {
                TDbfDate d = DateOfJulian(a->jul);
                PutDigits(n.buf, d.Year, 4);
                PutDigits(n.buf, d.Month, 2);
                PutDigits(n.buf, d.Day, 2);
            }
            n.s = n.buf;
            break;
        }
        case Fn::Empty: n.log = IsEmpty(*a); break;
        case Fn::Iif: {
            Eval(*a, cx, prog);
            // The result takes every value slot of the chosen branch. Its text is a view of that
            // branch's text.
            Node* r = a->log ? b : c;
            Eval(*r, cx, prog);
            n.num = r->num;
            n.jul = r->jul;
            n.log = r->log;
            n.s = r->s;
            break;
        }
        // Truncates toward zero: -2.7 gives -2.
        case Fn::Int: n.num = std::trunc(a->num); break;
        case Fn::Round: n.num = Finite(RoundHalfAway(a->num, int(Clamp(b->num, -15, 15)))); break;
        case Fn::Left: n.s = a->s.substr(0, size_t(Clamp(b->num, 0, long(a->s.size())))); break;
        case Fn::Right: {
            size_t k = size_t(Clamp(b->num, 0, long(a->s.size())));
            n.s = a->s.substr(a->s.size() - k);
            break;
        }
        case Fn::SubStr: {
            long size = long(a->s.size());
            long start = Clamp(b->num, -(1L << 30), 1L << 30);
            // A negative start counts from the end: for "HELLO", -2 gives start 4 and the text
            // "LO". A start far before the beginning becomes 1, and a start of 0 also reads as 1.
            // The count is cut to what remains, so SUBSTR("HELLO",2,3) gives "ELL".
            if (start < 0) start = std::max(1L, size + start + 1);
            if (start == 0) start = 1;
            if (start > size) {
                n.s = std::string_view();
                break;
            }
            long count = c ? Clamp(c->num, 0, size) : size;
            n.s = a->s.substr(size_t(start - 1), size_t(std::min(count, size - start + 1)));
            break;
        }
        case Fn::Len: n.num = double(a->s.size()); break;
        case Fn::Lower:
        case Fn::Upper:
            n.buf.assign(a->s.data(), a->s.size());
            for (char& ch : n.buf) {
                if (n.fn == Fn::Upper) ch = Fold(ch);
                else if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
            }
            n.s = n.buf;
            break;
        case Fn::Max:
        case Fn::Min: {
            int r = CompareValues(*a, *b, false, false);
            // On a tie MAX returns the first argument and MIN the second. The two can still differ
            // in bytes, such as trailing blanks.
            Node* w = (n.fn == Fn::Max) == (r >= 0) ? a : b;
            n.num = w->num;
            n.jul = w->jul;
            n.s = w->s;
            break;
        }
        case Fn::PadC:
        case Fn::PadL:
        case Fn::PadR: {
            n.buf.clear();
            TextOf(n.buf, *a, prog);
            size_t want = size_t(Clamp(b->num, 0, kMaxGenerated));
            // The fill is the first byte of the third argument, or a blank. A result too long is
            // cut on the right for all three functions. PADC puts the smaller half of the fill in
            // front: "ab" padded to 5 gives " ab  ".
            char fill = c && !c->s.empty() ? c->s[0] : ' ';
            if (n.buf.size() >= want) {
                n.buf.resize(want);
            } else {
                size_t extra = want - n.buf.size();
                size_t before = n.fn == Fn::PadL ? extra : n.fn == Fn::PadC ? extra / 2 : 0;
                n.buf.insert(0, before, fill);
                n.buf.append(extra - before, fill);
            }
            n.s = n.buf;
            break;
        }
        case Fn::Replicate: {
            long times = Clamp(b->num, 0, kMaxGenerated);
            n.buf.clear();
            // Appending stops once the limit is reached or passed. Cut then trims the overshoot,
            // and an empty value gives empty text.
            for (long k = 0; k < times && !a->s.empty() && n.buf.size() < size_t(kMaxGenerated); ++k) n.buf.append(a->s);
            Cut(n);
            break;
        }
        case Fn::Space: n.buf.assign(size_t(Clamp(a->num, 0, kMaxGenerated)), ' '); n.s = n.buf; break;
        case Fn::Soundex: n.buf.clear(); Soundex(n.buf, a->s); n.s = n.buf; break;
        case Fn::Str:
        case Fn::StrZero: {
            // STR and STRZERO default to width 10 and no decimals. Decimals are capped at 30, and
            // FormatFixed narrows them further to fit the width.
            int width = b ? int(Clamp(b->num, 0, kMaxGenerated)) : 10;
            int dec = c ? int(Clamp(c->num, 0, 30)) : 0;
            n.buf.clear();
            FormatFixed(n.buf, a->num, width, dec, n.fn == Fn::StrZero);
            n.s = n.buf;
            break;
        }
        case Fn::Transform:
            n.buf.clear();
            switch (a->type) {
                case TExprType::Character: TransformText(n.buf, a->s, b->s); break;
                case TExprType::Numeric: TransformNumber(n.buf, a->num, b->s, a->len, a->dec); break;
                case TExprType::Date: FormatDate(n.buf, a->jul, prog); break;
                case TExprType::Logical: {
                    // A 'Y' or 'y' anywhere in the picture selects Y/N over T/F.
                    bool yn = b->s.find('Y') != std::string_view::npos || b->s.find('y') != std::string_view::npos;
                    n.buf += a->log ? (yn ? 'Y' : 'T') : (yn ? 'N' : 'F');
                    break;
                }
            }
            Cut(n);
            break;
        case Fn::Val: n.num = ValOf(a->s); break;
    }
}

// A Paradox number field's value (0 for a blank field), without allocating.
double PxNumber(const Node& n, const uint8_t* p) {
    if (IsPxBlank(p, n.flen)) return 0;
    switch (TPxFieldType(n.pxType)) {
        case TPxFieldType::Number: case TPxFieldType::Currency: return DecodePxDouble(p);
        case TPxFieldType::Bcd: {
            // Sign in bit 7 of the first byte (set: positive), then 32 digits as nibbles,
            // complemented for negative values.
            const bool negative = (p[0] & 0x80) == 0;
            char text[40];
            size_t k = 0;
            if (negative) text[k++] = '-';
            for (int i = 0; i < 32; ++i) {
                // The point goes before the last pxDec digits. With pxDec 0 the index is never
                // hit, so no point is written. A nibble above 9 reads as 9.
                if (i == 32 - n.pxDec) text[k++] = '.';
                int nib = (i % 2 == 0) ? p[1 + i / 2] >> 4 : p[1 + i / 2] & 0x0F;
                if (negative) nib = 0x0F - nib;
                text[k++] = char('0' + std::min(nib, 9));
            }
            text[k] = 0;
            return std::strtod(text, nullptr);
        }
        default: return double(DecodePxInt(p, n.flen));
    }
}

// The julian day number of a Paradox day count (day 1 = 1 January of year 1).
int32_t PxJulian(int64_t days) {
    // base is one day before 0001-01-01, so day 1 maps to 1721426. The upper bound 3652059 maps to
    // 5373484, which is 9999-12-31.
    static const int32_t base = JulianOfDate(1, 1, 1) - 1;
    return days <= 0 || days > 3652059 ? 0 : int32_t(base + days);
}

// Milliseconds since midnight are clamped to one day. For example, 45296789 gives "12:34:56.789".
void PxTimeText(std::string& out, int32_t ms) {
    char b[32];
    ms = std::clamp(ms, 0, 86399999);
    std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    out.append(b);
}

}  // namespace

int CompareText(std::string_view a, std::string_view b, bool prefix, bool fold) {
    // For a prefix match, a is cut to b's length, so "SMITHSON" matches "SMITH". Otherwise the
    // shorter value is padded with blanks, so "AB" equals "AB  ". Bytes compare as unsigned.
    if (prefix && b.size() <= a.size()) a = a.substr(0, b.size());
    size_t n = std::max(a.size(), b.size());
    // Without folding, equal lengths let memcmp decide in one call. Its result is normalized to
    // -1, 0 or 1.
    if (!fold && a.size() == b.size()) {
        int r = std::memcmp(a.data(), b.data(), n);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    for (size_t i = 0; i < n; ++i) {
        char ca = i < a.size() ? a[i] : ' ';
        char cb = i < b.size() ? b[i] : ' ';
        if (fold) {
            ca = Fold(ca);
            cb = Fold(cb);
        }
        if (ca != cb) return uint8_t(ca) < uint8_t(cb) ? -1 : 1;
    }
    return 0;
}

void Eval(Node& n, const Context& cx, const Program& prog) {
    Node* a = n.args[0];
    Node* b = n.args[1];
    switch (n.op) {
        case Op::Const: return;
        // The text is a view into the caller's record buffer, with no copy, so the record must
        // outlive the use of the value.
        case Op::FieldC: n.s = Bytes(cx.rec + n.off, n.flen); return;
        case Op::FieldN: n.num = ParseNumber(Bytes(cx.rec + n.off, n.flen)); return;
        case Op::FieldD: n.jul = ParseDateField(Bytes(cx.rec + n.off, 8)); return;
        case Op::FieldL: {
            char ch = char(cx.rec[n.off]);
            // Only T, t, Y and y are true. A blank or any other byte reads as false.
            n.log = ch == 'T' || ch == 't' || ch == 'Y' || ch == 'y';
            return;
        }
        case Op::FieldM: {
            n.buf.clear();
            // Without a table (a bare field list), memo fields read as empty text. A block of 0
            // means the record has no memo.
            if (prog.table) {
                uint32_t block = MemoPointer(n, cx.rec);
                // In a shared open another process may have rewritten the record since it was
                // read: follow the pointer the file holds now.
                if (block && cx.recNo && !prog.table->Exclusive()) block = prog.table->MemoPointerOnDisk(cx.recNo, n.field);
                if (block) n.buf = prog.table->ReadMemo(block);
            }
            n.s = n.buf;
            return;
        }
        case Op::PxAlpha: {
            const uint8_t* p = cx.rec + n.off;
            size_t len = n.flen;
            // Only alpha fields stop at the first NUL. Other fields evaluated here keep their full
            // stored length.
            if (TPxFieldType(n.pxType) == TPxFieldType::Alpha) len = size_t(std::find(p, p + len, uint8_t(0)) - p);
            n.s = Bytes(p, len);
            return;
        }
        case Op::PxNum: n.num = PxNumber(n, cx.rec + n.off); return;
        case Op::PxDate: {
            const uint8_t* p = cx.rec + n.off;
            n.jul = IsPxBlank(p, 4) ? 0 : PxJulian(DecodePxInt(p, 4));
            return;
        }
        // Only the byte 0x81 reads as true. Every other byte is false.
        case Op::PxLogical: n.log = cx.rec[n.off] == 0x81; return;
        case Op::PxTime: {
            const uint8_t* p = cx.rec + n.off;
            n.buf.clear();
            if (!IsPxBlank(p, 4)) PxTimeText(n.buf, int32_t(DecodePxInt(p, 4)));
            n.s = n.buf;
            return;
        }
        case Op::PxStamp: {
            const uint8_t* p = cx.rec + n.off;
            n.buf.clear();
            if (!IsPxBlank(p, 8)) {
                double ms = DecodePxDouble(p);
                // The stored milliseconds split into a day count and the milliseconds within that
                // day. A day outside the supported range prints as "0000-00-00". The modulo
                // operations keep each field within its printed width.
                double day = std::floor(ms / 86400000.0);
                TDbfDate d = DateOfJulian(PxJulian(int64_t(day)));
                char b[32];
                std::snprintf(b, sizeof b, "%04d-%02d-%02d ", d.Year % 10000, d.Month % 100, d.Day % 100);
                n.buf.append(b);
                PxTimeText(n.buf, int32_t(std::llround(ms - day * 86400000.0)));
            }
            n.s = n.buf;
            return;
        }
        case Op::PxMemo:
            n.buf.clear();
            // A bare Paradox table pointer is required for blob text. Without one the value is
            // empty.
            if (prog.pxTable) n.buf = prog.pxTable->ReadBlob(cx.rec, n.field);
            n.s = n.buf;
            return;
        case Op::Neg: Eval(*a, cx, prog); n.num = -a->num; return;
        case Op::Not: Eval(*a, cx, prog); n.log = !a->log; return;
        // AND and OR stop at the left operand when it decides the result. The right operand's slot
        // then keeps its value from an earlier record.
        case Op::And:
            Eval(*a, cx, prog);
            if (!a->log) {
                n.log = false;
                return;
            }
            Eval(*b, cx, prog);
            n.log = b->log;
            return;
        case Op::Or:
            Eval(*a, cx, prog);
            if (a->log) {
                n.log = true;
                return;
            }
            Eval(*b, cx, prog);
            n.log = b->log;
            return;
        default: break;
    }
    if (n.op == Op::Func) {
        EvalFunc(n, cx, prog);
        return;
    }
    Eval(*a, cx, prog);
    Eval(*b, cx, prog);
    switch (n.op) {
        case Op::Add: n.num = Finite(a->num + b->num); return;
        case Op::Sub: n.num = Finite(a->num - b->num); return;
        case Op::Mul: n.num = Finite(a->num * b->num); return;
        // Division or modulo by zero gives 0 instead of an infinity or NaN, so every record still
        // yields a comparable value.
        case Op::Div: n.num = b->num == 0 ? 0 : Finite(a->num / b->num); return;
        case Op::Mod: n.num = b->num == 0 ? 0 : Finite(std::fmod(a->num, b->num)); return;
        case Op::Pow: n.num = Finite(std::pow(a->num, b->num)); return;
        case Op::Concat:
            n.buf.assign(a->s.data(), a->s.size());
            // Appends only as many bytes of the right operand as still fit under kMaxGenerated.
            // Cut then caps a left operand that was already too long.
            n.buf.append(b->s.data(), std::min(b->s.size(), size_t(kMaxGenerated) - std::min(size_t(kMaxGenerated), n.buf.size())));
            Cut(n);
            return;
        // The string '-' moves the left operand's trailing blanks and NULs to the end as blanks.
        // For example, "AB  " - "CD" gives "ABCD  ", keeping the combined length.
        case Op::ConcatTrim: {
            std::string_view t = TrimRight(a->s);
            n.buf.assign(t.data(), t.size());
            n.buf.append(b->s.data(), b->s.size());
            n.buf.append(a->s.size() - t.size(), ' ');
            Cut(n);
            return;
        }
        // A blank date stays blank, the day count is truncated toward zero, and a result outside
        // 0001..9999 becomes blank.
        case Op::DatePlusNum: n.jul = a->jul == 0 ? 0 : CheckedJulian(a->jul + std::trunc(b->num)); return;
        case Op::NumPlusDate: n.jul = b->jul == 0 ? 0 : CheckedJulian(b->jul + std::trunc(a->num)); return;
        case Op::DateMinusNum: n.jul = a->jul == 0 ? 0 : CheckedJulian(a->jul - std::trunc(b->num)); return;
        // If either date is blank the difference is 0.
        case Op::DateMinusDate: n.num = (a->jul == 0 || b->jul == 0) ? 0 : double(a->jul - b->jul); return;
        // a $ b is true when a occurs in b, folding ASCII case when the node asks for it. An empty
        // a is never found.
        case Op::Contains: n.log = Find(b->s, a->s, n.caseFold, 0) != std::string_view::npos; return;
        case Op::Cmp: {
            // Prefix matching and case folding were fixed on the node when the expression was
            // compiled. That is why Eq and ExactEq share the same test here.
            int r = CompareValues(*a, *b, n.prefix, n.caseFold);
            switch (n.cmp) {
                case CmpOp::Eq:
                case CmpOp::ExactEq: n.log = r == 0; break;
                case CmpOp::Ne: n.log = r != 0; break;
                case CmpOp::Lt: n.log = r < 0; break;
                case CmpOp::Le: n.log = r <= 0; break;
                case CmpOp::Gt: n.log = r > 0; break;
                case CmpOp::Ge: n.log = r >= 0; break;
            }
            return;
        }
        default: return;
    }
}

}  // namespace bde::exprimpl
