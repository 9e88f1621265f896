// Strings, conversions, file names, files and the system directory.
#include "rtl/sysutils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtl/datetime.h"

namespace vcl {

// ---- case and comparison ----

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
// Only ASCII 'A' to 'Z' are changed; every other byte, including bytes of multibyte characters,
// passes through as it is.
static char LoCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Copies the text and maps each byte through UpCase, so only ASCII letters change case.
std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = UpCase(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = LoCase(c);
    return r;
}

// Compares ASCII-uppercased bytes as unsigned values and returns their difference at the first
// mismatch, not just -1 or 1. For example, "abc" against "ABD" gives 'C' - 'D' = -1, and "a"
// against "[" gives 65 - 91 = -26. When one text is a prefix of the other, the shorter one sorts
// first, with -1 or 1.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)UpCase(a[i]), y = (unsigned char)UpCase(b[i]);
        if (x != y) return int(x) - int(y);
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Case-sensitive byte order, reduced to -1, 0 or 1, unlike CompareText, which returns the byte
// difference.
int CompareStr(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The length test fails fast, before any byte is compared.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

// ---- trims ----

static bool IsBlank(char c) { return (unsigned char)c <= ' '; }

// A blank is any byte up to and including ' ', so tabs, newlines and other control characters are
// trimmed too. Bytes from 128 up are kept, because IsBlank compares them as unsigned.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}

// ---- 1-based helpers ----

std::string Copy(std::string_view s, int index, int count) {
    // The index is 1-based, and an index below 1 is treated as 1, so Copy(s, 0, 3) returns the
    // first three characters.
    if (index < 1) index = 1;
    // A count running past the end is cut off by substr: Copy("abcdef", 5, 10) gives "ef".
    if (count <= 0 || size_t(index) > s.size()) return {};
    return std::string(s.substr(size_t(index - 1), size_t(count)));
}

// Returns the 1-based position of the first match, or 0 when there is none; an empty sub also
// gives 0.
int Pos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : int(p) + 1;
}

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(size_t(count), c) : std::string(); }

// Replaces non-overlapping matches from left to right, and the search resumes after each replaced
// match, so inserted text is never searched again. For example, "aaa" with "aa" replaced by "b"
// gives "ba". An empty 'from' returns the text unchanged, because an empty pattern would match at
// every position and never advance.
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string r;
    size_t i = 0;
    for (;;) {
        size_t p = s.find(from, i);
        if (p == std::string_view::npos) break;
        r.append(s.substr(i, p - i));
        r.append(to);
        i = p + from.size();
    }
    r.append(s.substr(i));
    return r;
}

// Each quote character inside the text is doubled, so it's quoted with ' becomes 'it''s'.
std::string QuotedStr(std::string_view s, char quote) {
    std::string r(1, quote);
    for (char c : s) {
        r += c;
        if (c == quote) r += c;
    }
    r += quote;
    return r;
}

// pos is 1-based and is both read and updated. The name runs up to the next ';' or the end of the
// text and is trimmed, and pos moves past the ';'. For example, "A; B" from pos 1 gives "A" with
// pos 3, then "B" with pos 5.
std::string ExtractFieldName(std::string_view fields, int& pos) {
    if (pos < 1) pos = 1;
    int i = pos;
    int len = int(fields.size());
    while (i <= len && fields[size_t(i - 1)] != ';') ++i;
    std::string r = Trim(Copy(fields, pos, i - pos));
    if (i <= len && fields[size_t(i - 1)] == ';') ++i;
    pos = i;
    return r;
}

// Each call to ExtractFieldName advances pos by at least one, so the loop ends. Empty names are
// dropped: "A;;B" gives {"A", "B"}, and a trailing ';' adds nothing.
std::vector<std::string> SplitFieldNames(std::string_view fields) {
    std::vector<std::string> out;
    int pos = 1;
    while (pos <= int(fields.size())) {
        std::string n = ExtractFieldName(fields, pos);
        if (!n.empty()) out.push_back(n);
    }
    return out;
}

// ---- formatting and conversions ----

std::string FormatV(const char* fmt, va_list ap) {
    // The first vsnprintf consumes its va_list, so that pass uses a copy and ap stays usable for
    // the second pass.
    va_list copy;
    va_copy(copy, ap);
    char buf[256];
    // n is the full length the output needs, without the terminating null, even when buf was too
    // small for it.
    int n = vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    // A negative result means the format failed, and the function then returns an empty string.
    if (n < 0) return {};
    if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
    // The extra byte holds the null that vsnprintf writes; the resize then drops it.
    std::string r(size_t(n) + 1, '\0');
    vsnprintf(r.data(), r.size(), fmt, ap);
    r.resize(size_t(n));
    return r;
}

// A variadic front end to FormatV, with printf-style formats and arguments.
std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string r = FormatV(fmt, ap);
    va_end(ap);
    return r;
}

std::string IntToStr(long long v) { return std::to_string(v); }

// The value is printed as an unsigned 64-bit pattern, so IntToHex(-1, 0) gives "FFFFFFFFFFFFFFFF".
// digits is a minimum width padded with zeros, so IntToHex(255, 4) gives "00FF". Letters are upper
// case.
std::string IntToHex(long long v, int digits) {
    char buf[32];
    snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : digits, (unsigned long long)v);
    return buf;
}

// Integers as the platform reads them: leading blanks, an optional sign, then decimal digits or
// a hexadecimal number written "$1F" or "0x1F". Nothing may follow.
bool TryStrToInt64(std::string_view s, long long& out) {
    // Only spaces are skipped here, not tabs, and trailing blanks make the text fail.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, or a sign or prefix with no digits after it ("-", "$", "0x"), fails.
    if (i >= s.size()) return false;
    unsigned long long mag = 0;
    // A negative value may reach 2^63, so INT64_MIN can be parsed.
    const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        if (base == 16) {
            // Hexadecimal text spells a bit pattern: up to 16 digits are accepted.
            if (mag >> 60) return false;
            mag = mag * 16 + unsigned(d);
        } else {
            // mag * 10 + d fits under the limit exactly when mag <= (limit - d) / 10, and this
            // test is made before the multiply. For a positive value with mag =
            // 922337203685477580, d = 7 passes and gives INT64_MAX, while d = 8 fails.
            if (mag > (limit - unsigned(d)) / 10) return false;
            mag = mag * 10 + unsigned(d);
        }
    }
    // A hexadecimal pattern is taken as its bits, and a '-' negates that pattern in two's
    // complement: "$FFFFFFFFFFFFFFFF" gives -1 and "-$1" gives -1.
    if (base == 16) {
        long long v = (long long)mag;
        out = neg ? (long long)(0ULL - mag) : v;
        return true;
    }
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN
    // without signed overflow.
    out = neg ? (long long)(0ULL - mag) : (long long)mag;
    return true;
}

bool TryStrToInt(std::string_view s, int& out) {
    long long v;
    if (!TryStrToInt64(s, v)) return false;
    // Hexadecimal text up to 8 digits is a 32-bit pattern ($FFFFFFFF == -1).
    std::string t = Trim(s);
    // TryStrToInt64 has already accepted the text, so a '$' or "0x" found here can only be the
    // prefix.
    bool hex = t.find('$') != std::string::npos || t.find("0x") != std::string::npos ||
               t.find("0X") != std::string::npos;
    // For example, "$FFFFFFFF" parses as 4294967295 and is stored as -1, while "$100000000" goes
    // on to the range test below and fails.
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
        out = int32_t(uint32_t(v));
        return true;
    }
    // Decimal values, and negative hexadecimal ones, must fit in 32 bits.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int(v);
    return true;
}

// Throws EConvertError, quoting the text as given, when TryStrToInt refuses it.
int StrToInt(std::string_view s) {
    int v;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

long long StrToInt64(std::string_view s) {
    long long v;
    if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

// def is returned for any text that TryStrToInt refuses.
int StrToIntDef(std::string_view s, int def) {
    int v;
    return TryStrToInt(s, v) ? v : def;
}

// Floats: blanks around, optional sign, digits with one decimal separator, optional exponent.
bool TryStrToFloat(std::string_view s, double& out) {
    // Only the configured decimal separator is accepted. It is rewritten as '.' in n, because
    // from_chars reads '.' whatever the separator setting.
    char dec = FormatSettings().DecimalSeparator;
    std::string t = Trim(s);
    std::string n;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) n += t[i++];
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            n += c;
            digits = true;
        } else if (c == dec && !point) {
            n += '.';
            point = true;
        } else {
            break;
        }
    }
    // The part before the exponent needs at least one digit: ".5" and "5." are accepted, while "."
    // and "-e3" are not.
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        n += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) n += t[i++];
        bool expDigits = false;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            n += t[i];
            expDigits = true;
        }
        // An 'e' without exponent digits, as in "1e" or "1e+", fails.
        if (!expDigits) return false;
    }
    // Anything left over fails, such as thousands separators or a second decimal separator.
    if (i != t.size()) return false;
    const char* b = n.data();
    // from_chars does not take a leading '+', so the sign is skipped here.
    if (*b == '+') ++b;
    double v = 0;
    auto res = std::from_chars(b, n.data() + n.size(), v);
    if (res.ec != std::errc() || res.ptr != n.data() + n.size()) return false;
    // Results outside the range of double fail rather than coming back as infinity.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

double StrToFloat(std::string_view s) {
    double v;
    if (!TryStrToFloat(s, v))
        throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(std::string_view s, double def) {
    double v;
    return TryStrToFloat(s, v) ? v : def;
}

// "%.15G" gives at most 15 significant digits with trailing zeros dropped, and switches to
// exponent form for very large or very small values. For example, 0.1 gives "0.1" and 1e20 gives
// "1E+20" before the cleanup below.
std::string FloatToStr(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    snprintf(buf, sizeof buf, "%.15G", v);
    std::string r = buf;
    // "1E+20" -> "1E20", "1E-05" -> "1E-5"
    size_t e = r.find('E');
    if (e != std::string::npos) {
        std::string mant = r.substr(0, e);
        std::string ex = r.substr(e + 1);
        bool neg = !ex.empty() && ex[0] == '-';
        // The exponent loses its sign and leading zeros, but keeps at least one digit; the sign is
        // added back only when it was '-'.
        if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
        while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
        r = mant + "E" + (neg ? "-" : "") + ex;
    }
    char dec = FormatSettings().DecimalSeparator;
    // The '.' from snprintf is swapped for the configured decimal separator, so the text reads
    // back through TryStrToFloat.
    if (dec != '.') std::replace(r.begin(), r.end(), '.', dec);
    return r;
}

// Accepts "True" and "False" in any ASCII case, or any number, where non-zero means true: "0.0"
// gives false and "-1" gives true. Any other text throws EConvertError with the text as given.
bool StrToBool(std::string_view s) {
    std::string t = Trim(s);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    double d;
    if (TryStrToFloat(t, d)) return d != 0;
    throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
}

// Without useBoolStrs, true is written as "-1".
std::string BoolToStr(bool b, bool useBoolStrs) {
    if (useBoolStrs) return b ? "True" : "False";
    return b ? "-1" : "0";
}

// ---- file names ----

bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

// Returns the index of the last '/' or '\\', or npos; both separators count whatever the platform.
static size_t LastDelimiter(std::string_view name) {
    for (size_t i = name.size(); i > 0; --i)
        if (IsPathDelimiter(name[i - 1])) return i - 1;
    return std::string_view::npos;
}

// Keeps the trailing separator ("a/b.txt" gives "a/"), while ExtractFileDir drops it ("a/b.txt"
// gives "a").
std::string ExtractFilePath(std::string_view name) {
    size_t p = LastDelimiter(name);
    return p == std::string_view::npos ? std::string() : std::string(name.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view name) {
    size_t p = LastDelimiter(name);
    if (p == std::string_view::npos) return {};
    // The root keeps its separator ("/x" -> "/", "C:\x" -> "C:\").
    if (p == 0 || (p == 2 && name[1] == ':')) return std::string(name.substr(0, p + 1));
    return std::string(name.substr(0, p));
}

std::string ExtractFileName(std::string_view name) {
    size_t p = LastDelimiter(name);
    return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

// Only the name part is searched, so a dot in a directory name is ignored. The result includes the
// dot and comes from the last dot: "a.tar.gz" gives ".gz", and ".bashrc" gives ".bashrc" in full.
std::string ExtractFileExt(std::string_view name) {
    std::string base = ExtractFileName(name);
    size_t d = base.rfind('.');
    return d == std::string::npos ? std::string() : base.substr(d);
}

// A dot before the last separator does not count as an extension, so "dir.x/file" with ".txt"
// gives "dir.x/file.txt". ext is appended as given, so it should carry its own dot.
std::string ChangeFileExt(std::string_view name, std::string_view ext) {
    size_t sep = LastDelimiter(name);
    size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    size_t d = name.rfind('.');
    std::string r;
    if (d != std::string_view::npos && d >= start) r = std::string(name.substr(0, d));
    else r = std::string(name);
    r += ext;
    return r;
}

// The separator a path already uses: the last one in it, '/' when it has none.
static char SeparatorOf(std::string_view path) {
    size_t p = LastDelimiter(path);
    return p == std::string_view::npos ? '/' : path[p];
}

// Removes every trailing separator but always keeps the first character, so "/" stays "/" and
// "a//" becomes "a".
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    size_t n = path.size();
    while (n > 1 && IsPathDelimiter(path[n - 1])) --n;
    return std::string(path.substr(0, n));
}

// The separator added matches the style the path already uses; an empty path becomes "/".
std::string IncludeTrailingPathDelimiter(std::string_view path) {
    if (!path.empty() && IsPathDelimiter(path.back())) return std::string(path);
    std::string r(path);
    r += SeparatorOf(path);
    return r;
}

// Leading separators of name are dropped, so the name is always placed under dir. For example,
// JoinPath("/", "/etc") finds d equal to "/" and returns "/etc" with no doubled separator, and
// JoinPath("C:\\data\\", "x") gives "C:\\data\\x".
std::string JoinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    char sep = SeparatorOf(dir);
    std::string d = ExcludeTrailingPathDelimiter(dir);
    while (!name.empty() && IsPathDelimiter(name.front())) name.remove_prefix(1);
    if (d.size() == 1 && IsPathDelimiter(d[0])) return d + std::string(name);
    return d + sep + std::string(name);
}

// A drive colon counts as a path part, just as either separator does.
bool HasPathPart(std::string_view name) {
    return name.find_first_of("/\\:") != std::string_view::npos;
}

// Backslashes become '/', so names written in either style work with the POSIX calls below.
std::string ToNativePath(std::string_view name) {
    std::string r(name);
    std::replace(r.begin(), r.end(), '\\', '/');
    return r;
}

// ---- files ----

bool FileExists(std::string_view name) {
    struct stat st;
    // stat follows symbolic links, and directories do not count as files.
    return !name.empty() && ::stat(ToNativePath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view name) {
    struct stat st;
    return !name.empty() && ::stat(ToNativePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the parents first, by recursion, then the directory itself.
bool ForceDirectories(std::string_view dir) {
    std::string d = ExcludeTrailingPathDelimiter(ToNativePath(dir));
    if (d.empty()) return false;
    if (DirectoryExists(d)) return true;
    std::string parent = ExtractFileDir(d);
    // Recursion stops at an empty parent (a relative single name) and at a parent equal to d. The
    // root never gets that far, since DirectoryExists accepts it first.
    if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
    // EEXIST counts as success only when a directory is really there, which covers another process
    // creating it meanwhile; an existing plain file fails.
    return ::mkdir(d.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(d));
}

bool DeleteFile(std::string_view name) { return ::unlink(ToNativePath(name).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
    return ::rename(ToNativePath(from).c_str(), ToNativePath(to).c_str()) == 0;
}

// Returns -1 when the file is missing or the name is a directory.
long long FileSize(std::string_view name) {
    struct stat st;
    if (::stat(ToNativePath(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return (long long)st.st_size;
}

// Bare names, with "." and ".." left out, sorted by byte so that results come in a fixed order. An
// empty dir means the current directory, and a directory that cannot be opened gives no entries.
static std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names.push_back(std::move(n));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// An exact match is tried first. Otherwise only the last component is matched without regard to
// ASCII case; the directory part must match exactly. The first match in sorted order wins, and the
// result is in native form.
std::string FindFileNoCase(std::string_view name) {
    std::string native = ToNativePath(name);
    if (native.empty()) return {};
    struct stat st;
    if (::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return native;
    std::string dir = ExtractFileDir(native);
    std::string base = ExtractFileName(native);
    if (base.empty()) return {};
    for (const std::string& n : DirEntries(dir)) {
        if (!SameText(n, base)) continue;
        std::string full = dir.empty() ? n : JoinPath(dir, n);
        if (::stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return full;
    }
    return {};
}

// '?' matches one character and '*' matches any run, comparing ASCII letters without regard to
// case. "*.*" matches every name, including names without a dot.
bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*" || mask == "*.*") return true;
    // Iterative wildcard match with backtracking to the last '*'.
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || UpCase(mask[m]) == UpCase(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// Returns bare names of regular files only (after following links), sorted by DirEntries;
// subdirectories are skipped.
std::vector<std::string> ListFiles(std::string_view dir, std::string_view mask) {
    std::string d = ToNativePath(dir);
    std::vector<std::string> out;
    for (const std::string& n : DirEntries(d)) {
        struct stat st;
        std::string full = d.empty() ? n : JoinPath(d, n);
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (MatchesMask(n, mask)) out.push_back(n);
    }
    return out;
}

std::string GetCurrentDir() {
    char buf[4096];
    // Returns empty when getcwd fails, including when the path does not fit in 4096 bytes.
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string ExeName() {
    char buf[4096];
    // readlink does not write a terminating null, so the returned length sets the size.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The result keeps its trailing separator, as ExtractFilePath does.
std::string ExeDir() { return ExtractFilePath(ExeName()); }

// Reads to end of file in 64 KiB chunks and retries reads cut short by a signal. Failures throw
// EFOpenError or EReadError with the system's error text, and the descriptor is closed on each
// path.
std::string ReadFileBytes(std::string_view name) {
    std::string native = ToNativePath(name);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError("Cannot open file \"" + std::string(name) + "\". " + std::strerror(errno));
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw EReadError("Cannot read file \"" + std::string(name) + "\". " + std::strerror(err));
        }
        if (n == 0) break;
        data.append(buf, size_t(n));
    }
    ::close(fd);
    return data;
}

// Writes a temporary file in the target's directory, then renames it over the target. Readers see
// either the old content or the new, and rename stays within one file system.
void WriteFileAtomic(std::string_view name, std::string_view bytes) {
    std::string target = ToNativePath(name);
    auto fail = [&](int err) {
        throw EFCreateError("Cannot create file \"" + std::string(name) + "\". " + std::strerror(err));
    };
    struct stat st;
    bool existed = ::stat(target.c_str(), &st) == 0;
    // A directory at the target name fails at once with EISDIR.
    if (existed && S_ISDIR(st.st_mode)) fail(EISDIR);
    std::string dir = ExtractFileDir(target);
    // The temporary file is hidden, next to the target; mkstemp replaces the six X's and creates
    // the file with mode 0600, hence the fchmod below.
    std::string tmpl = (dir.empty() ? std::string() : IncludeTrailingPathDelimiter(dir)) + "." +
                       ExtractFileName(target) + ".tmpXXXXXX";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    int fd = ::mkstemp(path.data());
    if (fd < 0) fail(errno);
    // Keep the permissions of the file being replaced; new files get the usual 0666 & ~umask.
    mode_t mode;
    if (existed) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put back straight away.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(path.data());
            fail(err);
        }
        p += n;
        left -= size_t(n);
    }
    // The data reaches the disk before the rename makes the name point to it.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(path.data());
        fail(err);
    }
    ::close(fd);
    if (::rename(path.data(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(path.data());
        fail(err);
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// ---- the system directory ----

static std::string& SystemDirSetting() {
    // Empty until SystemDirectory fills it in or SetSystemDirectory sets it.
    static std::string dir;
    return dir;
}

// A non-empty environment override wins; otherwise the directory goes under ".config" in HOME, or
// under "." when HOME is unset or empty.
static std::string DefaultSystemDirectory() {
    if (const char* h = std::getenv("DBVANTOR_HOME"); h && *h) return h;
    const char* home = std::getenv("HOME");
    std::string base = (home && *home) ? home : ".";
    return JoinPath(JoinPath(base, ".config"), "dbvantor");
}

// Computed on first use and cached. Setting an empty directory makes the next call compute the
// default again.
std::string SystemDirectory() {
    std::string& d = SystemDirSetting();
    if (d.empty()) d = DefaultSystemDirectory();
    return d;
}

// Trailing separators are removed, leaving "/" for the root.
void SetSystemDirectory(std::string dir) { SystemDirSetting() = ExcludeTrailingPathDelimiter(dir); }

// Only bare names are placed in the system directory. Empty names, and names with '/', '\\' or
// ':', come back unchanged.
std::string ResolveInSystemDirectory(std::string_view name) {
    if (name.empty() || HasPathPart(name)) return std::string(name);
    return JoinPath(SystemDirectory(), name);
}

// ---- numbers ----

static void CheckRange(double v) {
    // The range is [-2^63, 2^63): 2^63 itself does not fit in a long long, while -2^63 does. NaN
    // fails as well.
    if (std::isnan(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        throw EInvalidOperation("Invalid floating point operation");
}

// Half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Out-of-range input throws
// EInvalidOperation.
long long Round(double v) {
    CheckRange(v);
    // nearbyint under the default rounding mode rounds half to even.
    double r = std::nearbyint(v);
    CheckRange(r);
    return (long long)r;
}

// Rounds toward zero: -2.7 gives -2.
long long Trunc(double v) {
    CheckRange(v);
    return (long long)std::trunc(v);
}

// The result keeps the sign of v: -2.75 gives -0.75.
double Frac(double v) { return v - std::trunc(v); }

}  // namespace vcl

namespace vcl {

TFileStamp FileStampOf(std::string_view name) {
    TFileStamp s;
    struct stat st;
    // A missing file or a directory leaves the default stamp, with exists false.
    if (::stat(ToNativePath(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return s;
    s.exists = true;
    s.dev = uint64_t(st.st_dev);
    s.ino = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    // Device and inode set a file replaced under the same name apart from an unchanged one, even
    // when size and time agree.
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// ---- number masks ----

namespace {
// The sections of a mask, split at ';' outside quotes.
std::vector<std::string> MaskSections(const std::string& f) {
    // Starts with one empty section, so an empty mask gives one section. Quote characters stay in
    // the sections for FormatSection to read.
    std::vector<std::string> out(1);
    char quote = 0;
    for (char c : f) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

// The first pass counts placeholders. intZeros counts the '0's before the point, decAll counts
// every placeholder after it, and decZeros is the position of the last '0' after it. A ',' before
// the point turns on grouping.
std::string FormatSection(const std::string& sec, double value) {
    int intZeros = 0, decZeros = 0, decAll = 0;
    bool point = false, thousands = false, anyDigit = false;
    char quote = 0;
    for (char c : sec) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '.') point = true;
        else if (c == ',' && !point) thousands = true;
        else if (c == '0' || c == '#') {
            anyDigit = true;
            if (point) {
                ++decAll;
                if (c == '0') decZeros = decAll;
            } else if (c == '0') {
                ++intZeros;
            }
        }
    }
    std::string number;
    if (anyDigit) {
        char buf[400];
        // printf rounds to decAll decimals. For example, "0.0#" with 2.456 gives "2.46", and with
        // 2.4 gives "2.40", which the next step trims to "2.4".
        std::snprintf(buf, sizeof buf, "%.*f", decAll, value);
        std::string text = buf;
        std::string ip = text, fp;
        if (auto dot = text.find('.'); dot != std::string::npos) ip = text.substr(0, dot), fp = text.substr(dot + 1);
        while (int(fp.size()) > decZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
        // Without a required integer digit, a zero integer part is dropped: "#.##" with 0.5 gives
        // ".5".
        if (ip == "0" && intZeros == 0) ip.clear();
        while (int(ip.size()) < intZeros) ip.insert(ip.begin(), '0');
        if (thousands)
            for (int i = int(ip.size()) - 3; i > 0; i -= 3) ip.insert(size_t(i), 1, FormatSettings().ThousandSeparator);
        number = ip;
        if (!fp.empty()) number += FormatSettings().DecimalSeparator + fp;
        // When nothing is left ("#" with 0.4 rounds to "0" and that is dropped), "0" is shown.
        if (number.empty()) number = "0";
    }
    // Literal text before the first placeholder and after the last one; the number between.
    std::string out;
    bool placed = false;
    quote = 0;
    // The number goes in once, at the first placeholder, and later placeholders add nothing. Other
    // characters are copied in order, and quoted text is copied without its quotes. A section with
    // no placeholder shows only its literal text.
    for (char c : sec) {
        if (quote) {
            if (c == quote) quote = 0;
            else out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#' || c == '.' || c == ',') {
            if (!placed) out += number, placed = true;
        } else {
            out += c;
        }
    }
    return out;
}
}  // namespace

std::string FormatFloat(const std::string& format, double value) {
    // An empty format falls back to FloatToStr.
    if (format.empty()) return FloatToStr(value);
    std::vector<std::string> secs = MaskSections(format);
    // A negative value uses the second section with its absolute value, so that section's own text
    // supplies any sign, such as parentheses. An empty second section falls back to the first.
    if (value < 0 && secs.size() >= 2 && !secs[1].empty()) return FormatSection(secs[1], -value);
    if (value == 0 && secs.size() >= 3 && !secs[2].empty()) return FormatSection(secs[2], 0);
    // For example, -1234.5 with "#,##0.0" gives "1,234.5" here, and the '-' is added below.
    std::string s = FormatSection(secs[0], std::fabs(value));
    // A value that rounds to zero shows no sign.
    if (value < 0 && s.find_first_of("123456789") != std::string::npos) s = "-" + s;  // not insert(): g++ 12 warns wrongly
    return s;
}

}  // namespace vcl
