#include "bde/index.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "bde/index_impl.h"
#include "rtl/sysutils.h"
#include "bde/osfile.h"

namespace bde {

static_assert(std::endian::native == std::endian::little, "index keys hold little-endian doubles");

namespace {

// ---------------------------------------------------------------- layout constants

// .MDX: 512-byte pages, blocks of two pages; the file header and the tag table fill pages 0..3.
constexpr uint32_t kPage = 512;
constexpr uint32_t kMdxBlock = 1024;
constexpr uint32_t kMdxFirstTreePage = 4;
constexpr uint32_t kMdxTagTable = 544;
constexpr uint32_t kMdxTagEntry = 32;
constexpr int kMdxMaxTags = 47;
constexpr size_t kMdxWriteMark = 47;  // reserved header byte: 1 while a write is under way
constexpr size_t kMdxKeyExpr = 24, kMdxForExpr = 512, kMaxExpr = 220;
// Pages given back by in-place changes: header bytes 36..39 hold the first free block and
// 40..43 how many there are (read with the page count at 32); each free block holds the next
// one's page number at its bytes 4..7.
// A counter (reserved header bytes) that grows with every in-place change of the pages, so that
// other opens see that the file they read has changed.
constexpr size_t kMdxCounter = 48;
// .NDX: 512-byte blocks, the header in block 0.
constexpr uint32_t kNdxBlock = 512;
constexpr size_t kNdxWriteMark = 22;
constexpr size_t kNdxKeyExpr = 24;
constexpr size_t kNdxCounter = 8;
// Attempts at a read that another open's writes keep overtaking; after the first few the read
// holds the shared lock that keeps writers out, so it always ends.
constexpr int kMaxRetries = 200;
constexpr int kLockAfter = 3;
constexpr int kMaxKeyLength = 100;
constexpr int kMaxDepth = 40;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

[[noreturn]] void Corrupt(const std::string& where, const std::string& what) {
    RaiseError(DBIERR_INDEXCORRUPT, "Index " + where + " is damaged: " + what);
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

bool SameNoCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

TDbfDate Today() {
    std::time_t t = std::time(nullptr);
    std::tm tm;
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// ---------------------------------------------------------------- key encodings

// .MDX numbers: 12 bytes. Byte 0 is 0x34 plus the decimal exponent e of the value written as
// 0.d1d2... x 10^e; byte 1 holds the count of significant digits in bits 2..6 and the sign in
// bit 7; bytes 2..11 hold up to 20 digits, two to a byte, the first in the high half.
void EncodeBcd(double v, uint8_t* out) {
    std::memset(out, 0, 12);
    if (v == 0 || !std::isfinite(v)) {
        out[0] = 0x34;
        out[1] = 1 << 2;
        return;
    }
    // The shortest decimal that reads back as v: "d.ddde+XX".
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const char* end = r.ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    char digits[24];
    size_t n = 0;
    for (const char* c = buf; c < e && n < 20; ++c)
        if (*c != '.') digits[n++] = *c;
    while (n > 1 && digits[n - 1] == '0') --n;
    int exp10 = 0;
    std::from_chars(e + 1 + (e + 1 < end && e[1] == '+'), end, exp10);
    int biased = std::clamp(0x34 + exp10 + 1, 1, 255);
    out[0] = uint8_t(biased);
    out[1] = uint8_t(n << 2) | (v < 0 ? 0x80 : 0);
    for (size_t i = 0; i < n; ++i)
        out[2 + i / 2] |= uint8_t((digits[i] - '0') << (i % 2 ? 0 : 4));
}

// The .MDX key of a numeric field's text, read straight from its digits when the text is plain
// (blanks, one sign, digits with at most one point, blanks) and has at most 15 significant
// digits: such a decimal reads back from a double unchanged, so its digits are the ones
// EncodeBcd writes for the field's value. Returns false for anything else (stars, exponents,
// long digit runs, stray bytes), which the caller evaluates in full.
bool FieldTextToBcd(const uint8_t* p, size_t len, uint8_t* out) {
    size_t i = 0;
    while (i < len && p[i] == ' ') ++i;
    bool negative = false;
    if (i < len && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    uint8_t digits[16];
    int n = 0, intDigits = 0, leadingFracZeros = 0;
    bool dot = false, any = false;
    for (; i < len; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (n == 0 && c == '0') {
                if (dot) ++leadingFracZeros;
                continue;
            }
            if (n == 15) {
                if (c != '0') return false;
                // A zero past 15 digits counts only where trailing zeros are dropped anyway.
                bool later = false;
                for (size_t j = i + 1; j < len && p[j] != ' '; ++j) later |= p[j] >= '1' && p[j] <= '9';
                if (later) return false;
                if (!dot) ++intDigits;
                continue;
            }
            digits[n++] = uint8_t(c - '0');
            if (!dot) ++intDigits;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    for (; i < len; ++i)
        if (p[i] != ' ') return false;
    if (!any) {
        // Blanks alone read as zero; a lone sign or point is left to the full reading.
        for (size_t j = 0; j < len; ++j)
            if (p[j] != ' ') return false;
    }
    while (n > 0 && digits[n - 1] == 0) --n;
    const int exp10 = intDigits > 0 ? intDigits : -leadingFracZeros;
    if (exp10 > 200 || exp10 < -200) return false;  // beyond what a double holds exactly enough
    std::memset(out, 0, 12);
    if (n == 0) {
        out[0] = 0x34;
        out[1] = 1 << 2;
        return true;
    }
    out[0] = uint8_t(0x34 + exp10);
    out[1] = uint8_t(n << 2) | (negative ? 0x80 : 0);
    for (int k = 0; k < n; ++k) out[2 + k / 2] |= uint8_t(digits[k] << (k % 2 ? 0 : 4));
    return true;
}

bool BcdIsZero(const uint8_t* p) {
    for (int i = 2; i < 12; ++i)
        if (p[i]) return false;
    return true;
}

int CompareBcd(const uint8_t* a, const uint8_t* b) {
    int sa = BcdIsZero(a) ? 0 : (a[1] & 0x80) ? -1 : 1;
    int sb = BcdIsZero(b) ? 0 : (b[1] & 0x80) ? -1 : 1;
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int c = a[0] != b[0] ? (a[0] < b[0] ? -1 : 1) : std::memcmp(a + 2, b + 2, 10);
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    return sa * c;
}

double DecodeBcd(const uint8_t* p) {
    if (BcdIsZero(p)) return 0;
    int n = std::min(20, (p[1] >> 2) & 0x1F);
    double v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + ((p[2 + i / 2] >> (i % 2 ? 0 : 4)) & 0xF);
    v *= std::pow(10.0, double(int(p[0]) - 0x34 - n));
    return (p[1] & 0x80) ? -v : v;
}

double GetDouble(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

int CompareDouble(const uint8_t* a, const uint8_t* b) {
    double x = GetDouble(a), y = GetDouble(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

// ====================================================================== tags

struct TIndexTag::TImpl {
    TIndexFile* file = nullptr;
    TIndexTagDef def;
    TKeyType type = TKeyType::Character;
    bool mdx = true;
    int keyLen = 0;
    std::unique_ptr<TExpr> key, cond;
    // A key that is one character field of the key's length: its bytes are the key, copied
    // straight from the record (-1: evaluate the expression).
    int plainOffset = -1;
    // A .MDX key that is one numeric field: its text is turned into the key's digits directly
    // where it is plain (-1: evaluate the expression).
    int numOffset = -1;
    int numLength = 0;
    // On disk (from the header).
    uint32_t root = 0;
    uint32_t headerPage = 0;
    bool dropped = false;
    // The last full read of the pages met equal keys in another order than by record number.
    bool tiesUnordered = false;
    // In memory: every entry (key bytes, then the record number), sorted in tag order. A unique
    // tag keeps every candidate here once they are known and shows the first of each key.
    bool loaded = false;
    bool candidatesKnown = false;
    std::vector<uint8_t> entries;
    std::vector<uint8_t> visible;
    bool visibleDirty = false;
    // Changes of a batch, in order (entry, then 1 for an insertion or 0 for a removal), merged
    // into the run in one pass when the batch ends or the tag is read.
    std::vector<uint8_t> pending;
    std::string keyAt;  // the key KeyAt last read from the pages

    size_t Stride() const { return size_t(keyLen) + 4; }
    int Cmp(const uint8_t* a, const uint8_t* b, size_t prefix = 0) const {
        int c;
        if (type == TKeyType::Character) {
            c = std::memcmp(a, b, prefix ? prefix : size_t(keyLen));
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else if (type == TKeyType::Numeric && mdx) {
            c = CompareBcd(a, b);
        } else {
            c = CompareDouble(a, b);
        }
        return def.Descending ? -c : c;
    }
    // Full order: key, then record number.
    int CmpEntry(const uint8_t* a, const uint8_t* b) const {
        int c = Cmp(a, b);
        if (c) return c;
        uint32_t ra, rb;
        std::memcpy(&ra, a + keyLen, 4);
        std::memcpy(&rb, b + keyLen, 4);
        return ra < rb ? -1 : ra > rb ? 1 : 0;
    }
    const std::vector<uint8_t>& Visible() {
        if (!def.Unique || !candidatesKnown) return entries;
        if (visibleDirty) {
            visible.clear();
            size_t s = Stride();
            for (size_t at = 0; at < entries.size(); at += s)
                if (visible.empty() || Cmp(&visible[visible.size() - s], &entries[at]) != 0)
                    visible.insert(visible.end(), entries.begin() + long(at), entries.begin() + long(at + s));
            visibleDirty = false;
        }
        return visible;
    }
    void EncodeValueInto(const TExprValue& v, uint8_t* out) const {
        switch (type) {
            case TKeyType::Character: {
                size_t n = std::min(v.Text.size(), size_t(keyLen));
                std::memcpy(out, v.Text.data(), n);
                std::memset(out + n, ' ', size_t(keyLen) - n);
                break;
            }
            case TKeyType::Numeric:
                if (mdx) EncodeBcd(v.Number, out);
                else std::memcpy(out, &v.Number, 8);
                break;
            case TKeyType::Date: {
                double d = v.Julian;
                std::memcpy(out, &d, 8);
                break;
            }
        }
    }
    // The entry of a record (key bytes and record number) when the record belongs in the tag.
    bool MakeEntry(const uint8_t* rec, uint32_t recNo, uint8_t* out) {
        if (cond && !cond->Matches(rec, recNo)) return false;
        if (plainOffset >= 0) std::memcpy(out, rec + plainOffset, size_t(keyLen));
        else if (!(numOffset >= 0 && FieldTextToBcd(rec + numOffset, size_t(numLength), out))) EncodeValueInto(key->Evaluate(rec, recNo), out);
        std::memcpy(out + keyLen, &recNo, 4);
        return true;
    }
    size_t Lower(const uint8_t* entry) const {
        size_t s = Stride(), lo = 0, hi = entries.size() / s;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (CmpEntry(&entries[mid * s], entry) < 0) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    void Insert(const uint8_t* entry) {
        size_t s = Stride(), at = Lower(entry) * s;
        entries.insert(entries.begin() + long(at), entry, entry + s);
        visibleDirty = true;
    }
    void Erase(const uint8_t* entry, uint32_t recNo) {
        size_t s = Stride(), at = Lower(entry) * s;
        if (at < entries.size() && std::memcmp(&entries[at], entry, s) == 0) {
            entries.erase(entries.begin() + long(at), entries.begin() + long(at + s));
        } else {
            // The stored key differs from what the old record gives now: find it by number.
            for (at = 0; at < entries.size(); at += s) {
                uint32_t r;
                std::memcpy(&r, &entries[at + size_t(keyLen)], 4);
                if (r == recNo) {
                    entries.erase(entries.begin() + long(at), entries.begin() + long(at + s));
                    break;
                }
            }
        }
        visibleDirty = true;
    }
    // An entry whose key changed: only the entries between its old and new places move.
    void Replace(const uint8_t* from, const uint8_t* to, uint32_t recNo) {
        const size_t s = Stride(), at = Lower(from) * s;
        if (at >= entries.size() || std::memcmp(&entries[at], from, s) != 0) {
            Erase(from, recNo);
            Insert(to);
            return;
        }
        size_t dest = Lower(to) * s;  // counted with the old entry still in place
        uint8_t* e = entries.data();
        if (dest > at) {
            dest -= s;
            std::memmove(e + at, e + at + s, dest - at);
        } else {
            std::memmove(e + dest + s, e + dest, at - dest);
        }
        std::memcpy(e + dest, to, s);
        visibleDirty = true;
    }
    void Defer(const uint8_t* entry, bool insert) {
        pending.insert(pending.end(), entry, entry + Stride());
        pending.push_back(insert ? 1 : 0);
    }
    void ApplyPending() {
        if (pending.empty()) return;
        const size_t s = Stride(), ps = s + 1, m = pending.size() / ps;
        // The last change of each entry decides; a stable sort keeps them in order.
        std::vector<uint32_t> order(m);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return CmpEntry(&pending[a * ps], &pending[b * ps]) < 0; });
        std::vector<uint8_t> merged;
        merged.reserve(entries.size() + m * s);
        size_t at = 0;
        for (size_t i = 0; i < m; ++i) {
            const uint8_t* e = &pending[order[i] * ps];
            if (i + 1 < m && std::memcmp(e, &pending[order[i + 1] * ps], s) == 0) continue;
            while (at < entries.size() && CmpEntry(&entries[at], e) < 0) {
                merged.insert(merged.end(), entries.begin() + long(at), entries.begin() + long(at + s));
                at += s;
            }
            bool present = at < entries.size() && std::memcmp(&entries[at], e, s) == 0;
            if (present) at += s;
            if (e[s]) merged.insert(merged.end(), e, e + s);
        }
        merged.insert(merged.end(), entries.begin() + long(at), entries.end());
        entries.swap(merged);
        pending.clear();
        pending.shrink_to_fit();
        visibleDirty = true;
    }
    // An order-preserving 64-bit prefix of a key: the first 8 bytes of text, or the bits of the
    // number, so that most comparisons of a sort are one integer comparison.
    uint64_t Prefix(const uint8_t* key, int from = 0) const {
        uint64_t p = 0;
        if (type == TKeyType::Character) {
            for (int i = from; i < from + 8; ++i) p = p << 8 | (i < keyLen ? key[i] : 0);
        } else if (type == TKeyType::Numeric && mdx) {
            // Sign, exponent and the first 13 digits: zero in the middle, negatives below it
            // with larger magnitudes lower.
            if (BcdIsZero(key)) {
                p = 0x8000000000000000ull;
            } else {
                uint64_t m = uint64_t(key[0]) << 52;
                for (int i = 0; i < 13; ++i) m |= uint64_t((key[2 + i / 2] >> (i % 2 ? 0 : 4)) & 0xF) << (48 - 4 * i);
                p = (key[1] & 0x80) ? 0x7FFFFFFFFFFFFFFFull - m : 0x8000000000000000ull | m;
            }
        } else {
            double d = GetDouble(key);
            if (d == 0) d = 0;  // no negative zero
            uint64_t bits = std::bit_cast<uint64_t>(d);
            p = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
        }
        return def.Descending ? ~p : p;
    }
    // The rest of an .MDX number's order after Prefix: digits 14 to 20, so that the two
    // prefixes together decide every comparison.
    uint64_t NumberTail(const uint8_t* key) const {
        uint64_t m = 0;
        if (!BcdIsZero(key)) {
            for (int i = 13; i < 20; ++i) m = m << 4 | ((key[2 + i / 2] >> (i % 2 ? 0 : 4)) & 0xF);
            if (key[1] & 0x80) m = 0xFFFFFFFull - m;
        }
        return def.Descending ? ~m : m;
    }
    struct TItem {
        uint64_t prefix, prefix2;
        uint32_t at;
    };
    // A stable sort by the two prefixes, a byte at a time from the last: bytes that are the
    // same in every item (most of a number's, or of short keys) cost no pass. Declines (false)
    // for few items, where a comparison sort is as quick.
    static bool RadixSort(std::vector<TItem>& items) {
        const size_t n = items.size();
        if (n < 1024) return false;
        auto byteOf = [](const TItem& it, int pass) {
            return pass < 8 ? uint8_t(it.prefix2 >> (8 * pass)) : uint8_t(it.prefix >> (8 * (pass - 8)));
        };
        // The bytes that differ anywhere: only their passes are counted and made.
        uint64_t differ = 0, differ2 = 0;
        for (const TItem& it : items) {
            differ |= it.prefix ^ items[0].prefix;
            differ2 |= it.prefix2 ^ items[0].prefix2;
        }
        int passes[16], passCount = 0;
        for (int pass = 0; pass < 16; ++pass)
            if ((pass < 8 ? differ2 >> (8 * pass) : differ >> (8 * (pass - 8))) & 0xFF) passes[passCount++] = pass;
        std::vector<uint32_t> counts(size_t(passCount) * 256);
        for (const TItem& it : items)
            for (int k = 0; k < passCount; ++k) ++counts[size_t(k) * 256 + byteOf(it, passes[k])];
        std::vector<TItem> other(n);
        for (int k = 0; k < passCount; ++k) {
            const int pass = passes[k];
            uint32_t* c = &counts[size_t(k) * 256];
            uint32_t sum = 0;
            for (int b = 0; b < 256; ++b) {
                const uint32_t here = c[b];
                c[b] = sum;
                sum += here;
            }
            for (const TItem& it : items) other[c[byteOf(it, pass)]++] = it;
            items.swap(other);
        }
        return true;
    }
    // Sorts entries that were appended in record-number order.
    void SortEntries() {
        const size_t s = Stride(), n = entries.size() / s;
        std::vector<TItem> items(n);
        const bool text = type == TKeyType::Character, bcd = type == TKeyType::Numeric && mdx;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = &entries[i * s];
            items[i] = {Prefix(e), text && keyLen > 8 ? Prefix(e, 8) : bcd ? NumberTail(e) : 0, uint32_t(i)};
        }
        // Entries arrive in record order. A double's prefix is its whole value, and so are 16
        // bytes of text for keys no longer, and the two prefixes of an .MDX number: equal
        // prefixes are equal keys, kept in arrival order. Equal key bytes are equal keys too.
        const bool exact = !text || keyLen <= 16;
        if (!(exact && RadixSort(items))) std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2;
            if (exact) return a.at < b.at;
            const uint8_t* x = &entries[size_t(a.at) * s];
            const uint8_t* y = &entries[size_t(b.at) * s];
            if (std::memcmp(x, y, size_t(keyLen)) == 0) return a.at < b.at;
            return CmpEntry(x, y) < 0;
        });
        // Gather the entries in their order into a new buffer. The reads jump about the old one,
        // so each is asked for a few entries ahead of its copy.
        std::vector<uint8_t> sorted(entries.size());
        constexpr size_t kAhead = 16;
        uint8_t* out = sorted.data();
        const uint8_t* in = entries.data();
        for (size_t i = 0; i < n; ++i, out += s) {
            if (i + kAhead < n) __builtin_prefetch(in + size_t(items[i + kAhead].at) * s);
            std::memcpy(out, in + size_t(items[i].at) * s, s);
        }
        entries.swap(sorted);
        visibleDirty = true;
    }
};

TIndexTag::TIndexTag(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TIndexTag::~TIndexTag() = default;
const std::string& TIndexTag::GetName() const { return impl_->def.Name; }
const TIndexTagDef& TIndexTag::GetDef() const { return impl_->def; }
TKeyType TIndexTag::GetKeyType() const { return impl_->type; }
int TIndexTag::GetKeyLength() const { return impl_->keyLen; }
TIndexFile& TIndexTag::GetFile() const {
    if (impl_->dropped) RaiseError(DBIERR_NOSUCHINDEX, "Tag " + impl_->def.Name + " has been deleted");
    if (!impl_->file) RaiseError(DBIERR_INVALIDPARAM, "The table of index tag " + impl_->def.Name + " is closed");
    return *impl_->file;
}

// ====================================================================== files

struct TIndexFile::TImpl {
    TDbfTable* table = nullptr;  // null for an image checked on its own
    const std::vector<TDbfFieldDesc>* fields = nullptr;
    std::string path;
    TIndexFormat format = TIndexFormat::Mdx;
    TOsFile file;
    std::string_view image;  // an image in memory (or the file mapped while a tag loads)
    bool useImage = false;
    bool writable = false;
    bool durable = false;  // sync before the rename (power loss), not only order the steps
    std::vector<std::shared_ptr<TIndexTag>> tags;
    std::string problem;
    bool rebuilt = false;
    bool stale = false;    // held rebuilt in memory only
    bool marked = false;   // our write mark is on the file
    bool changed = false;  // entries changed since the file was written
    bool deferred = false; // changed, and its writing left to Flush (an exclusive open)
    uint64_t generation = 0;  // grows whenever the file is reread, replaced or changed: page walks restart
    uint32_t counter = 0;     // the header's change counter as this open knows it
    // The table write under way changes the pages in place (a shared open), and what it did.
    bool pagedWrite = false, pagesWritten = false, rebuildNeeded = false;
    uint32_t pagedChanges = 0;  // record changes of the batch made on the pages so far
    // Branch pages page walks have read and checked in this generation of the file (its pages
    // never change in place: writes replace the file), with the bounds they were checked against.
    struct TCheckedBranch {
        std::array<uint8_t, kMdxBlock> bytes;
        uint32_t n = 0;
        int depth = 0;
        std::string lo, hi;
    };
    std::unordered_map<uint32_t, TCheckedBranch> branches;
    uint64_t branchesGeneration = 0;
    // Entries below each page of the tags counted in this generation of the file (the pages
    // carry no counts): key numbers are sums of counts along a path.
    std::unordered_map<uint32_t, uint32_t> counts;
    uint64_t countsGeneration = ~uint64_t(0);
    static constexpr size_t kMaxBranches = 1024;
    uint8_t created[3] = {0, 1, 1};
    uint64_t fileSize = 0;

    bool Mdx() const { return format == TIndexFormat::Mdx; }
    void ReadAt(uint64_t off, uint8_t* buf, size_t n) const {
        if (useImage) {
            if (off > image.size() || image.size() - off < n) Corrupt(path, "a page lies past the end of the file");
            std::memcpy(buf, image.data() + off, n);
            return;
        }
        // Pages come through a 256 KB window: a tree written in key order is read in a few
        // large reads instead of one read per page.
        if (!windowed) {
            if (file.ReadAt(off, buf, n) != n) Corrupt(path, "a page lies past the end of the file");
            return;
        }
        if (off < chunkOff || off + n > chunkOff + chunk.size()) {
            chunkOff = off & ~uint64_t(kChunk - 1);
            chunk.resize(kChunk);
            chunk.resize(file.ReadAt(chunkOff, chunk.data(), kChunk));
            if (off + n > chunkOff + chunk.size()) Corrupt(path, "a page lies past the end of the file");
        }
        std::memcpy(buf, chunk.data() + (off - chunkOff), n);
    }
    static constexpr size_t kChunk = 256 * 1024;
    bool windowed = false;  // only while a tag loads: the file cannot change under it
    mutable std::vector<uint8_t> chunk;
    mutable uint64_t chunkOff = 0;
    std::unique_ptr<TExpr> Compile(const std::string& text) {
        if (table) return TExpr::Compile(text, *table);
        return TExpr::Compile(text, *fields, nullptr);
    }
    std::shared_ptr<TIndexTag> MakeTag(const TIndexTagDef& def, char keyTypeOnDisk);
    void Parse();
    void ParseMdx(const uint8_t* h);
    void ParseNdx(const uint8_t* h);
    void Load(TIndexTag::TImpl& t);
    void OrderTies(TIndexTag::TImpl& t, std::vector<uint8_t>& out);
    uint32_t CountBelow(TIndexTag::TImpl& t, uint32_t page, int depth, int& leafDepth, std::vector<bool>& seen);
    bool PagedCount(TIndexTag::TImpl& t, uint32_t& total);
    std::vector<bool> countedRecs;  // the records a count pass has met
    bool PagedAt(TIndexTag::TImpl& t, uint32_t pos, uint32_t& rec);
    void Walk(TIndexTag::TImpl& t, uint32_t page, int depth, int& leafDepth, std::vector<bool>& seen,
              std::vector<uint8_t>& out);
    void Build(TIndexTag::TImpl& t, const TProgressCallback& progress);
    void Ensure(TIndexTag::TImpl& t) {
        if (!problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, problem);
        if (t.dropped) RaiseError(DBIERR_NOSUCHINDEX, "Tag " + t.def.Name + " has been deleted");
        if (!t.loaded) Load(t);
        t.ApplyPending();
    }
    void KnowCandidates(TIndexTag::TImpl& t) {
        Ensure(t);
        if (t.def.Unique && !t.candidatesKnown) Build(t, {});
    }
    std::string Image();
    void Write();
    void Mark();
    void Unmark(bool bump = false);
    // A shared open answers from the pages of a file it wrote whole: the runs are let go.
    void DropRuns() {
        for (auto& tag : tags) {
            auto& t = tag->Impl();
            t.loaded = false;
            t.candidatesKnown = false;
            t.entries.clear();
            t.entries.shrink_to_fit();
            t.visible.clear();
            t.visibleDirty = true;
        }
    }
    void Reopen();
    // The change counter and write mark as the file holds them now.
    void ReadVersion(uint32_t& count, bool& markOnDisk) const {
        uint8_t b[24] = {};
        if (Mdx()) {
            file.ReadAt(44, b, 8);
            markOnDisk = b[3] != 0;
            count = Get32(b + 4);
        } else {
            file.ReadAt(0, b, 24);
            markOnDisk = b[kNdxWriteMark] != 0;
            count = Get32(b + kNdxCounter);
        }
    }
    // True when another open has written the pages since this open read the header, or is
    // writing them now (its mark is on). Never for this open's own marked writes.
    bool HeaderMoved() const {
        if (useImage || !file.IsOpen() || marked || !table || table->Exclusive()) return false;
        uint32_t c = 0;
        bool m = false;
        ReadVersion(c, m);
        // A file found stale carries the mark: only its removal (or a new counter) is news.
        if (stale) return !m || c != counter;
        return m || c != counter;
    }
    // Rereads what another open changed (the table's refresh syncs its index files).
    void Resync() {
        if (table) table->Refresh();
    }
};

// Keeps other opens' writers out from the first Hold to the end of its scope.
struct TWritersOut {
    TDbfTable* table = nullptr;
    void Hold(TDbfTable* t) {
        if (table || !t) return;
        t->HoldWritersOut();
        table = t;
    }
    ~TWritersOut() {
        if (table) table->ReleaseWritersOut();
    }
};

TIndexFile::TIndexFile(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TIndexFile::~TIndexFile() = default;
const std::string& TIndexFile::GetPath() const { return impl_->path; }
TIndexFormat TIndexFile::GetFormat() const { return impl_->format; }
const std::vector<std::shared_ptr<TIndexTag>>& TIndexFile::Tags() const { return impl_->tags; }
const std::string& TIndexFile::GetProblem() const { return impl_->problem; }
bool TIndexFile::WasRebuilt() const { return impl_->rebuilt; }

std::shared_ptr<TIndexTag> TIndexFile::FindTag(std::string_view name) const {
    for (auto& t : impl_->tags)
        if (SameNoCase(t->GetName(), name)) return t;
    return nullptr;
}

std::shared_ptr<TIndexTag> TIndexFile::TImpl::MakeTag(const TIndexTagDef& def, char keyTypeOnDisk) {
    auto impl = std::make_unique<TIndexTag::TImpl>();
    impl->file = nullptr;
    impl->def = def;
    impl->mdx = Mdx();
    impl->key = Compile(def.Expression);
    if (!def.ForCondition.empty()) {
        impl->cond = Compile(def.ForCondition);
        if (impl->cond->GetResultType().Type != TExprType::Logical)
            throw EExprError(1, "The FOR condition of " + def.Name + " is not a logical expression");
    }
    const TExprTypeInfo& rt = impl->key->GetResultType();
    switch (rt.Type) {
        case TExprType::Character:
            impl->type = TKeyType::Character;
            impl->keyLen = rt.Length;
            if (rt.Length <= 0) throw EExprError(1, "The key " + def.Expression + " has no fixed length");
            if (rt.Length > kMaxKeyLength)
                RaiseError(DBIERR_INDEXLIMIT, "The key " + def.Expression + " is " + std::to_string(rt.Length) +
                                                  " bytes long; keys are at most " + std::to_string(kMaxKeyLength));
            break;
        case TExprType::Numeric:
            impl->type = TKeyType::Numeric;
            impl->keyLen = Mdx() ? 12 : 8;
            break;
        case TExprType::Date:
            impl->type = TKeyType::Date;
            impl->keyLen = 8;
            break;
        case TExprType::Logical: throw EExprError(1, "The key " + def.Expression + " is logical; keys are text, numbers or dates");
    }
    if (impl->type == TKeyType::Character || (impl->type == TKeyType::Numeric && Mdx())) {
        const size_t b = def.Expression.find_first_not_of(' '), e = def.Expression.find_last_not_of(' ');
        const std::string name = b == std::string::npos ? std::string() : def.Expression.substr(b, e - b + 1);
        for (const TDbfFieldDesc& fd : table ? table->Fields() : *fields) {
            if (!SameNoCase(fd.Name, name) || fd.Hidden) continue;
            if (impl->type == TKeyType::Character && fd.Kind == TDbfFieldKind::Character && fd.Length == impl->keyLen)
                impl->plainOffset = int(fd.Offset);
            if (impl->type == TKeyType::Numeric && (fd.Kind == TDbfFieldKind::Numeric || fd.Kind == TDbfFieldKind::Float) && fd.Length > 0) {
                impl->numOffset = int(fd.Offset);
                impl->numLength = int(fd.Length);
            }
        }
    }
    char want = impl->type == TKeyType::Character ? 'C' : impl->type == TKeyType::Numeric ? 'N' : 'D';
    if (keyTypeOnDisk && keyTypeOnDisk != want && !(!Mdx() && keyTypeOnDisk == 'N' && want == 'D'))
        Corrupt(path, "tag " + def.Name + " says its keys are of type '" + PrintableBytes(std::string_view(&keyTypeOnDisk, 1)) +
                          "' but its expression gives '" + want + "'");
    auto tag = std::make_shared<TIndexTag>(std::move(impl));
    return tag;
}

// ---------------------------------------------------------------- reading headers

static std::string CString(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n]) ++n;
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void TIndexFile::TImpl::Parse() {
    ++generation;
    tags.clear();
    problem.clear();
    fileSize = useImage ? image.size() : file.Size();
    try {
        std::vector<uint8_t> h(Mdx() ? 2048 : kNdxBlock);
        if (fileSize < h.size()) Corrupt(path, "the file is too short to hold its header");
        ReadAt(0, h.data(), h.size());
        if (Mdx()) ParseMdx(h.data());
        else ParseNdx(h.data());
    } catch (const EExprError& e) {
        problem = "Index " + path + " is damaged: a key expression does not compile (" + e.what() + ")";
        tags.clear();
    } catch (const vcl::EDBEngineError& e) {
        if (e.ErrorCode() != DBIERR_INDEXCORRUPT && e.ErrorCode() != DBIERR_INDEXLIMIT) throw;
        problem = e.what();
        tags.clear();
    }
}

void TIndexFile::TImpl::ParseMdx(const uint8_t* h) {
    if (h[0] != 2) Corrupt(path, "the version byte is " + std::to_string(h[0]) + ", not 2");
    uint16_t pagesPerBlock = Get16(h + 20), blockBytes = Get16(h + 22);
    if (pagesPerBlock != 2 || blockBytes != kMdxBlock)
        RaiseError(DBIERR_INDEXCORRUPT, "Index " + path + " uses blocks of " + std::to_string(blockBytes) +
                                            " bytes; this engine reads blocks of 1024");
    if (h[26] != kMdxTagEntry) Corrupt(path, "tag entries are " + std::to_string(h[26]) + " bytes, not 32");
    uint16_t inUse = Get16(h + 28);
    if (inUse > kMdxMaxTags) Corrupt(path, std::to_string(inUse) + " tags are in use; the file has room for 47");
    uint32_t pages = Get32(h + 32);
    std::memcpy(created, h + 1, 3);
    counter = Get32(h + kMdxCounter);
    if (h[kMdxWriteMark] != 0) stale = true;
    // A stale file's pages are not used (it is rebuilt from its tag definitions).
    if (!stale && uint64_t(pages) * kPage > fileSize) Corrupt(path, "the header counts more pages than the file holds");
    for (int i = 0; i < inUse; ++i) {
        const uint8_t* e = h + kMdxTagTable + size_t(i) * kMdxTagEntry;
        uint32_t headerPage = Get32(e);
        std::string name = CString(e + 4, 11);
        if (name.empty()) Corrupt(path, "tag " + std::to_string(i + 1) + " has no name");
        if (headerPage < kMdxFirstTreePage || uint64_t(headerPage) * kPage + kMdxBlock > fileSize)
            Corrupt(path, "tag " + PrintableBytes(name) + " has its header at page " + std::to_string(headerPage) +
                              ", outside the file");
        uint8_t th[kMdxBlock];
        ReadAt(uint64_t(headerPage) * kPage, th, sizeof th);
        TIndexTagDef def;
        def.Name = PrintableBytes(name);
        def.Expression = CString(th + kMdxKeyExpr, kMaxExpr);
        def.ForCondition = CString(th + kMdxForExpr, kMaxExpr);
        def.Descending = (th[8] & 0x08) != 0;
        def.Unique = (th[8] & 0x40) != 0;
        if (def.Expression.empty()) Corrupt(path, "tag " + def.Name + " has no key expression");
        auto tag = MakeTag(def, char(th[9]));
        auto& t = tag->Impl();
        if (Get16(th + 12) != t.keyLen)
            Corrupt(path, "tag " + def.Name + " has keys of " + std::to_string(Get16(th + 12)) + " bytes; its expression gives " +
                              std::to_string(t.keyLen));
        uint16_t item = Get16(th + 18);
        if (item != ((t.keyLen + 4 + 3) & ~3)) Corrupt(path, "tag " + def.Name + " has key entries of " + std::to_string(item) + " bytes");
        t.root = Get32(th);  // checked with the pages, so that a damaged tree can still be rebuilt
        t.headerPage = headerPage;
        tags.push_back(tag);
    }
}

void TIndexFile::TImpl::ParseNdx(const uint8_t* h) {
    uint32_t root = Get32(h), blocks = Get32(h + 4);
    counter = Get32(h + kNdxCounter);
    if (h[kNdxWriteMark] != 0) stale = true;
    if (!stale && uint64_t(blocks) * kNdxBlock > fileSize) Corrupt(path, "the header counts more blocks than the file holds");
    TIndexTagDef def;
    std::string base = path.substr(path.find_last_of('/') + 1);
    def.Name = Upper(base.substr(0, base.find_last_of('.')));
    def.Expression = CString(h + kNdxKeyExpr, 488);
    def.Unique = h[23] != 0;
    if (def.Expression.empty()) Corrupt(path, "it has no key expression");
    auto tag = MakeTag(def, Get16(h + 16) == 0 ? 'C' : 'N');
    auto& t = tag->Impl();
    if ((Get16(h + 16) == 0) != (t.type == TKeyType::Character))
        Corrupt(path, "its key type does not match its expression " + def.Expression);
    // Some writers store a character key longer than its expression (rounded up to 4 bytes):
    // the keys are the value blank-padded to that length, which orders them the same way.
    if (t.type == TKeyType::Character && Get16(h + 12) > t.keyLen && Get16(h + 12) <= kMaxKeyLength) {
        t.keyLen = Get16(h + 12);
        t.plainOffset = -1;  // the field's bytes alone no longer fill a key
    }
    if (Get16(h + 12) != t.keyLen)
        Corrupt(path, "its keys are " + std::to_string(Get16(h + 12)) + " bytes; the expression gives " + std::to_string(t.keyLen));
    if (Get32(h + 18) != uint32_t((t.keyLen + 8 + 3) & ~3)) Corrupt(path, "its key groups have the wrong length");
    t.root = root;
    tags.push_back(tag);
}

// ---------------------------------------------------------------- reading trees

// The most keys a page read from a file may hold. An .MDX page keeps the slot after its last
// entry; an .NDX page needs room only for the child pointer after a branch's last group, and
// other writers fill their pages up to that (this engine's writer stops one key short).
static size_t RoomOnPage(bool mdx, size_t item) {
    return mdx ? (kMdxBlock - 8) / item - 1 : (kNdxBlock - 8) / item;
}

void TIndexFile::TImpl::Walk(TIndexTag::TImpl& t, uint32_t page, int depth, int& leafDepth, std::vector<bool>& seen,
                             std::vector<uint8_t>& out) {
    const bool mdx = Mdx();
    const uint32_t bytes = mdx ? kMdxBlock : kNdxBlock;
    const size_t item = mdx ? size_t((t.keyLen + 4 + 3) & ~3) : size_t((t.keyLen + 8 + 3) & ~3);
    const size_t head = mdx ? 8 : 4;
    const size_t maxKeys = RoomOnPage(mdx, item);
    const std::string where = "tag " + t.def.Name + ", page " + std::to_string(page);
    if (depth > kMaxDepth) Corrupt(path, where + " lies deeper than any tree this size");
    if (page < (mdx ? kMdxFirstTreePage : 1) || uint64_t(page) * kPage + bytes > fileSize)
        Corrupt(path, where + " lies outside the file");
    if (seen[page]) Corrupt(path, where + " is reached twice");
    seen[page] = true;
    uint8_t p[kMdxBlock];
    ReadAt(uint64_t(page) * (mdx ? kPage : kNdxBlock), p, bytes);
    uint32_t n = Get32(p);
    if (n > maxKeys) Corrupt(path, where + " counts " + std::to_string(n) + " keys; it has room for " + std::to_string(maxKeys));
    const uint8_t* items = p + head;
    auto child = [&](uint32_t i) { return Get32(items + i * item); };
    bool leaf = mdx ? Get32(items + n * item) == 0 : (n == 0 || child(0) == 0);
    const size_t s = t.Stride();
    if (leaf) {
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) Corrupt(path, where + " is a leaf at another depth than the first leaf");
        if (n == 0 && depth > 0) Corrupt(path, where + " is an empty leaf below the root");
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = items + i * item;
            uint32_t rec = mdx ? Get32(e) : Get32(e + 4);
            if (!mdx && Get32(e) != 0) Corrupt(path, where + " mixes leaf and branch entries");
            if (rec == 0) Corrupt(path, where + " has an entry for record 0");
            size_t at = out.size();
            const uint8_t* key = e + (mdx ? 4 : 8);
            out.insert(out.end(), key, key + t.keyLen);
            const uint8_t* rp = reinterpret_cast<const uint8_t*>(&rec);
            out.insert(out.end(), rp, rp + 4);
            if (at > 0) {
                // Equal keys may come in any record order (other writers keep them as they
                // came); a load puts them in record order.
                int c = t.Cmp(&out[at - s], &out[at]);
                if (c > 0) Corrupt(path, where + " holds its keys out of order");
                if (c == 0) {
                    uint32_t before;
                    std::memcpy(&before, &out[at - s + size_t(t.keyLen)], 4);
                    if (before == rec) Corrupt(path, where + " lists record " + std::to_string(rec) + " twice");
                    if (before > rec) t.tiesUnordered = true;
                }
            }
            if (at > 0 && t.def.Unique && t.Cmp(&out[at - s], &out[at]) == 0)
                Corrupt(path, where + " repeats a key of a unique tag");
        }
        return;
    }
    if (n == 0 && mdx) Corrupt(path, where + " is a branch without keys");
    for (uint32_t i = 0; i <= n; ++i) {
        uint32_t c = child(i);
        if (c == 0) Corrupt(path, where + " has a branch entry without a page");
        size_t before = out.size();
        Walk(t, c, depth + 1, leafDepth, seen, out);
        if (out.size() == before) continue;
        if (i < n) {
            const uint8_t* sep = items + i * item + (mdx ? 4 : 8);
            if (t.Cmp(&out[out.size() - s], sep) > 0) Corrupt(path, where + " has a separator below the keys it covers");
        }
        if (i > 0) {
            const uint8_t* sep = items + (i - 1) * item + (mdx ? 4 : 8);
            if (t.Cmp(&out[before], sep) < 0) Corrupt(path, where + " has a separator above the keys after it");
        }
    }
}

// Puts each run of equal keys in record order, the order every search of a loaded run assumes.
void TIndexFile::TImpl::OrderTies(TIndexTag::TImpl& t, std::vector<uint8_t>& out) {
    const size_t s = t.Stride(), n = out.size() / s;
    std::vector<std::pair<uint32_t, size_t>> run;  // (record number, entry)
    std::vector<uint8_t> sorted;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && t.Cmp(&out[i * s], &out[j * s]) == 0) ++j;
        if (j - i > 1) {
            run.clear();
            for (size_t k = i; k < j; ++k) {
                uint32_t r;
                std::memcpy(&r, &out[k * s + size_t(t.keyLen)], 4);
                run.push_back({r, k});
            }
            std::sort(run.begin(), run.end());
            for (size_t k = 1; k < run.size(); ++k)
                if (run[k].first == run[k - 1].first)
                    Corrupt(path, "tag " + t.def.Name + " lists record " + std::to_string(run[k].first) + " twice");
            sorted.clear();
            for (auto& e : run) sorted.insert(sorted.end(), out.begin() + long(e.second * s), out.begin() + long(e.second * s + s));
            std::copy(sorted.begin(), sorted.end(), out.begin() + long(i * s));
        }
        i = j;
    }
}

void TIndexFile::TImpl::Load(TIndexTag::TImpl& t) {
    std::vector<uint8_t> out;
    if (stale) {
        Build(t, {});
        return;
    }
    // Another open may change the pages in place while they are read: its mark or a new change
    // counter, seen before or after the walk, sends the load back to reread the file.
    const bool guard = table && !table->Exclusive() && !useImage;
    TWritersOut hold;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kMaxRetries) RaiseError(DBIERR_LOCKED, "Index " + path + " keeps changing while it is read");
        if (guard && attempt >= kLockAfter) hold.Hold(table);
        if (guard && HeaderMoved()) {
            Resync();
            if (!problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, problem);
            if (t.dropped) RaiseError(DBIERR_NOSUCHINDEX, "Tag " + t.def.Name + " has been deleted");
            if (t.loaded) return;
            if (stale) {
                Build(t, {});
                return;
            }
            continue;
        }
        std::vector<bool> seen(size_t(fileSize / kPage + 2), false);
        int leafDepth = -1;
        out.clear();
        out.reserve(std::min<uint64_t>(fileSize, uint64_t(table ? table->RecordCount() + 1 : 1) * t.Stride()));
        windowed = true;
        chunk.clear();
        t.tiesUnordered = false;
        try {
            Walk(t, t.root, 0, leafDepth, seen, out);
        } catch (const vcl::EDBEngineError& e) {
            windowed = false;
            if (guard && e.ErrorCode() == DBIERR_INDEXCORRUPT && HeaderMoved()) continue;  // read while written
            problem = e.what();  // the whole file is unusable from now on
            throw;
        }
        windowed = false;
        chunk.clear();
        chunk.shrink_to_fit();
        if (guard && HeaderMoved()) continue;
        break;
    }
    if (t.tiesUnordered) OrderTies(t, out);
    if (table) {
        uint32_t count = table->RecordCount();
        size_t s = t.Stride();
        // A shared open may not have seen the records another open appended with these keys.
        uint32_t highest = 0;
        for (size_t at = 0; at < out.size(); at += s) {
            uint32_t r;
            std::memcpy(&r, &out[at + size_t(t.keyLen)], 4);
            highest = std::max(highest, r);
        }
        if (highest > count && !table->Exclusive()) {
            count = table->RefreshRecords();  // not the index files being read
        }
        for (size_t at = 0; at < out.size(); at += s) {
            uint32_t r;
            std::memcpy(&r, &out[at + size_t(t.keyLen)], 4);
            if (r > count) {
                problem = "Index " + path + " is damaged: tag " + t.def.Name + " points at record " + std::to_string(r) +
                          " of a table of " + std::to_string(count) + " records";
                RaiseError(DBIERR_INDEXCORRUPT, problem);
            }
        }
    }
    t.entries.swap(out);
    t.loaded = true;
    t.candidatesKnown = !t.def.Unique;
    t.visibleDirty = true;
}

void TIndexFile::TImpl::Build(TIndexTag::TImpl& t, const TProgressCallback& progress) {
    if (!table) RaiseError(DBIERR_INVALIDPARAM, "An index image has no table to build from");
    uint32_t count = table->RecordCount();
    std::vector<uint8_t> rec(table->RecordLength());
    size_t s = t.Stride();
    t.entries.clear();
    t.entries.reserve(size_t(count) * s);
    t.entries.resize(size_t(count) * s);
    size_t used = 0;
    uint32_t step = std::max<uint32_t>(1, count / 100);
    for (uint32_t r = 1; r <= count; ++r) {
        table->ReadRecord(r, rec.data());
        if (t.MakeEntry(rec.data(), r, &t.entries[used])) used += s;
        if (progress && (r % step == 0 || r == count))
            if (!progress(int(uint64_t(r) * 90 / count), "Indexing " + t.def.Name))
                RaiseError(DBIERR_USERABORT, "Building the index " + t.def.Name + " was cancelled");
    }
    t.entries.resize(used);
    t.SortEntries();
    t.loaded = true;
    t.candidatesKnown = true;
}


// ---------------------------------------------------------------- key numbers on the pages

// Counts the entries below a page (each page checked for its place in the file, its count and
// its depth), remembering the count of every page.
uint32_t TIndexFile::TImpl::CountBelow(TIndexTag::TImpl& t, uint32_t page, int depth, int& leafDepth, std::vector<bool>& seen) {
    const bool mdx = Mdx();
    const uint32_t bytes = mdx ? kMdxBlock : kNdxBlock;
    const size_t item = mdx ? size_t((t.keyLen + 4 + 3) & ~3) : size_t((t.keyLen + 8 + 3) & ~3);
    const size_t head = mdx ? 8 : 4;
    const size_t maxKeys = RoomOnPage(mdx, item);
    const std::string where = "tag " + t.def.Name + ", page " + std::to_string(page);
    if (depth > kMaxDepth) Corrupt(path, where + " lies deeper than any tree this size");
    if (page < (mdx ? kMdxFirstTreePage : 1) || uint64_t(page) * kPage + bytes > fileSize) Corrupt(path, where + " lies outside the file");
    if (seen[page]) Corrupt(path, where + " is reached twice");
    seen[page] = true;
    uint8_t p[kMdxBlock];
    ReadAt(uint64_t(page) * (mdx ? kPage : kNdxBlock), p, bytes);
    const uint32_t n = Get32(p);
    if (n > maxKeys) Corrupt(path, where + " counts " + std::to_string(n) + " keys; it has room for " + std::to_string(maxKeys));
    const uint8_t* items = p + head;
    const bool leaf = mdx ? Get32(items + n * item) == 0 : (n == 0 || Get32(items) == 0);
    uint32_t total = 0;
    if (leaf) {
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) Corrupt(path, where + " is a leaf at another depth than the first leaf");
        // Every record once: a count must not take a record listed twice (or none) for two.
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = items + i * item;
            const uint32_t rec = mdx ? Get32(e) : Get32(e + 4);
            if (rec == 0) Corrupt(path, where + " has an entry for record 0");
            if (rec >= countedRecs.size()) countedRecs.resize(size_t(rec) + 1024, false);
            if (countedRecs[rec]) Corrupt(path, where + " lists record " + std::to_string(rec) + " twice");
            countedRecs[rec] = true;
        }
        total = n;
    } else {
        if (n == 0 && mdx) Corrupt(path, where + " is a branch without keys");
        for (uint32_t i = 0; i <= n; ++i) total += CountBelow(t, Get32(items + i * item), depth + 1, leafDepth, seen);
    }
    counts[page] = total;
    return total;
}

// The entries of a page-served tag; false when the tag turned out not to be served from its
// pages (another open left the file stale).
bool TIndexFile::TImpl::PagedCount(TIndexTag::TImpl& t, uint32_t& total) {
    const bool guard = table && !table->Exclusive() && !useImage;
    TWritersOut hold;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kMaxRetries) RaiseError(DBIERR_LOCKED, "Index " + path + " keeps changing while it is read");
        if (guard && attempt >= kLockAfter) hold.Hold(table);
        if (!problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, problem);
        if (t.loaded || stale || marked || changed) return false;
        if (countsGeneration != generation) {
            counts.clear();
            countsGeneration = generation;
        }
        auto known = counts.find(t.root);
        if (known != counts.end()) {
            total = known->second;
            return true;
        }
        if (guard && HeaderMoved()) {
            Resync();
            continue;
        }
        std::vector<bool> seen(size_t(fileSize / kPage + 2), false);
        int leafDepth = -1;
        windowed = true;
        chunk.clear();
        countedRecs.assign(table ? size_t(table->RecordCount()) + 1 : 0, false);
        try {
            total = CountBelow(t, t.root, 0, leafDepth, seen);
        } catch (const vcl::EDBEngineError& e) {
            windowed = false;
            counts.clear();
            if (guard && e.ErrorCode() == DBIERR_INDEXCORRUPT && HeaderMoved()) continue;  // read while written
            if (e.ErrorCode() == DBIERR_INDEXCORRUPT) problem = e.what();
            throw;
        }
        windowed = false;
        chunk.clear();
        chunk.shrink_to_fit();
        if (guard && HeaderMoved()) {
            counts.clear();
            continue;
        }
        return true;
    }
}

// The record at a position of a page-served tag (its key left in t.keyAt), found by descending
// through the counted pages.
bool TIndexFile::TImpl::PagedAt(TIndexTag::TImpl& t, uint32_t pos, uint32_t& rec) {
    const bool guard = table && !table->Exclusive() && !useImage;
    const bool mdx = Mdx();
    const uint32_t bytes = mdx ? kMdxBlock : kNdxBlock;
    const size_t item = mdx ? size_t((t.keyLen + 4 + 3) & ~3) : size_t((t.keyLen + 8 + 3) & ~3);
    const size_t head = mdx ? 8 : 4;
    TWritersOut hold;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kMaxRetries) RaiseError(DBIERR_LOCKED, "Index " + path + " keeps changing while it is read");
        if (guard && attempt >= kLockAfter) hold.Hold(table);
        uint32_t total = 0;
        if (!PagedCount(t, total)) return false;
        if (pos >= total) RaiseError(DBIERR_INVALIDPARAM, "Key position " + std::to_string(pos) + " is out of range");
        uint32_t page = t.root, left = pos;
        bool found = false;
        for (int depth = 0; depth <= kMaxDepth && !found; ++depth) {
            if (uint64_t(page) * kPage + bytes > fileSize) break;
            uint8_t p[kMdxBlock];
            ReadAt(uint64_t(page) * (mdx ? kPage : kNdxBlock), p, bytes);
            const uint32_t n = std::min<uint32_t>(Get32(p), uint32_t(RoomOnPage(mdx, item)));
            const uint8_t* items = p + head;
            const bool leaf = mdx ? Get32(items + n * item) == 0 : (n == 0 || Get32(items) == 0);
            if (leaf) {
                if (left >= n) break;
                const uint8_t* e = items + left * item;
                rec = mdx ? Get32(e) : Get32(e + 4);
                t.keyAt.assign(reinterpret_cast<const char*>(e + (mdx ? 4 : 8)), size_t(t.keyLen));
                found = true;
                break;
            }
            uint32_t i = 0;
            for (; i <= n; ++i) {
                auto c = counts.find(Get32(items + i * item));
                if (c == counts.end()) break;
                if (left < c->second) break;
                left -= c->second;
            }
            if (i > n || counts.find(Get32(items + i * item)) == counts.end()) break;
            page = Get32(items + i * item);
        }
        // A page that does not match the counts was written since they were taken.
        if (found && !(guard && HeaderMoved())) return true;
        if (guard) Resync();
        counts.clear();
        countsGeneration = ~uint64_t(0);
        if (!guard && !found) Corrupt(path, "tag " + t.def.Name + " does not hold together along the path to key " + std::to_string(pos + 1));
    }
}

// ---------------------------------------------------------------- walking the pages

// A seek's key made as long as the tag's keys (text blank-padded, other kinds must fit
// exactly) into k; returns how many leading bytes a match compares (a partial text key: its own).
static size_t SeekKey(const TIndexTag::TImpl& t, std::string_view key, bool prefix, std::string& k) {
    k.assign(key);
    size_t n = size_t(t.keyLen);
    if (t.type == TKeyType::Character) {
        if (prefix) n = std::min(k.size(), n);
        k.resize(size_t(t.keyLen), ' ');
    } else if (k.size() != size_t(t.keyLen)) {
        RaiseError(DBIERR_INVALIDPARAM, "A key of " + std::to_string(k.size()) + " bytes for keys of " + std::to_string(t.keyLen));
    }
    return n;
}


struct TIndexPageWalk::TImpl {
    std::shared_ptr<TIndexTag> tag;
    struct TLevel {
        uint32_t page = 0, n = 0, idx = 0;
        bool leaf = false;
        std::string lo, hi;  // the separators that bound this page's keys ("" = unbounded)
        std::array<uint8_t, kMdxBlock> bytes;
    };
    std::vector<TLevel> path;  // the root first, a leaf last
    uint64_t generation = 0;
    int leafDepth = -1;
    bool on = false;
    // A walk of the writer that changes the pages (it holds the lock and the mark): no look
    // at other opens' changes, and the tag need not be page-served.
    bool own = false;
    // This step has looked at the header's counter before its first page (and looks again
    // after its last one).
    bool versionChecked = false;
    struct TFileMoved {};  // another open wrote the pages while this step read them
    // Page geometry of the tag's file.
    bool mdx = true;
    size_t item = 0, head = 0, keyAt = 0, maxKeys = 0;
    uint32_t bytes = 0;

    TIndexTag::TImpl& Tag() { return tag->Impl(); }
    TIndexFile::TImpl& File() { return tag->GetFile().Impl(); }
    const uint8_t* Entry(const TLevel& l, uint32_t i) const { return l.bytes.data() + head + i * item; }
    const uint8_t* KeyOf(const TLevel& l, uint32_t i) const { return Entry(l, i) + keyAt; }
    uint32_t ChildOf(const TLevel& l, uint32_t i) const { return Get32(Entry(l, i)); }
    uint32_t RecOf(const TLevel& l, uint32_t i) const { return mdx ? Get32(Entry(l, i)) : Get32(Entry(l, i) + 4); }
    std::string KeyString(const TLevel& l, uint32_t i) const {
        return std::string(reinterpret_cast<const char*>(KeyOf(l, i)), size_t(tag->Impl().keyLen));
    }

    // Every step starts here: the tag must still be page-served; a replaced file drops the place.
    TIndexFile::TImpl& Begin() {
        TIndexFile::TImpl& f = File();
        if (!f.problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, f.problem);
        if (!own && !tag->ServedFromPages())
            RaiseError(DBIERR_INVALIDPARAM, "Tag " + Tag().def.Name + " is held in memory, not walked on its pages");
        if (generation != f.generation) {
            generation = f.generation;
            path.clear();
            on = false;
            leafDepth = -1;
        }
        mdx = f.Mdx();
        bytes = mdx ? kMdxBlock : kNdxBlock;
        const int keyLen = Tag().keyLen;
        item = mdx ? size_t((keyLen + 4 + 3) & ~3) : size_t((keyLen + 8 + 3) & ~3);
        head = mdx ? 8 : 4;
        keyAt = mdx ? 4 : 8;
        maxKeys = RoomOnPage(mdx, item);
        return f;
    }

    // Any fault met on the pages makes the whole file unusable, as a full load would. Pages
    // another open wrote while this step read them (its mark, or a new counter, seen before
    // the first page or after the last) are no fault: the file is reread and the step done
    // again, a Next or Prior from its entry found again by key and record number.
    template <class F>
    bool Guard(F&& step, bool fromEntry = false, bool forward = true) {
        std::string heldKey;
        uint32_t heldRec = 0;
        bool held = false;
        TWritersOut hold;
        for (int attempt = 0;; ++attempt) {
            if (attempt >= kLockAfter && !own) hold.Hold(File().table);
            TIndexFile::TImpl& f = Begin();
            versionChecked = false;
            try {
                bool r;
                if (attempt == 0) {
                    if (fromEntry && on && !path.empty()) {
                        held = true;
                        heldKey = KeyString(path.back(), path.back().idx);
                        heldRec = RecOf(path.back(), path.back().idx);
                    }
                    r = step(f);
                } else if (fromEntry) {
                    r = held && FromEntry(f, heldKey, heldRec, forward);
                } else {
                    r = step(f);
                }
                if (versionChecked && f.HeaderMoved()) throw TFileMoved{};
                return r;
            } catch (const TFileMoved&) {
                path.clear();
                on = false;
                if (attempt + 1 >= kMaxRetries) RaiseError(DBIERR_LOCKED, "Index " + f.path + " keeps changing while it is read");
                f.Resync();
            } catch (const vcl::EDBEngineError& e) {
                path.clear();
                on = false;
                if (e.ErrorCode() == DBIERR_INDEXCORRUPT && f.problem.empty()) {
                    if (versionChecked && f.HeaderMoved() && attempt + 1 < kMaxRetries) {
                        f.Resync();
                        continue;
                    }
                    f.problem = e.what();
                }
                throw;
            }
        }
    }

    // A step again from an entry after the file was reread: the entry found by key and record
    // number, or the place it would have.
    bool FromEntry(TIndexFile::TImpl& f, const std::string& key, uint32_t rec, bool forward) {
        bool at = SeekIn(f, key, false, rec);
        if (at && RecOf(path.back(), path.back().idx) == rec && KeyString(path.back(), path.back().idx) == key)
            return Step(f, forward);
        if (forward) return at;
        return at ? Step(f, false) : Edge(f, true);
    }

    // Reads a page one level below the path's end (or the root) and checks it.
    void Read(TIndexFile::TImpl& f, uint32_t page, std::string lo, std::string hi) {
        if (!own && !versionChecked) {
            versionChecked = true;
            if (f.HeaderMoved()) throw TFileMoved{};
        }
        TIndexTag::TImpl& t = Tag();
        const int depth = int(path.size());
        auto where = [&] { return "tag " + t.def.Name + ", page " + std::to_string(page); };
        if (depth > kMaxDepth) Corrupt(f.path, where() + " lies deeper than any tree this size");
        if (page < (mdx ? kMdxFirstTreePage : 1) || uint64_t(page) * kPage + bytes > f.fileSize)
            Corrupt(f.path, where() + " lies outside the file");
        for (const TLevel& l : path)
            if (l.page == page) Corrupt(f.path, where() + " is reached twice");
        if (f.branchesGeneration != f.generation) {
            f.branches.clear();
            f.branchesGeneration = f.generation;
        }
        auto known = f.branches.find(page);
        if (known != f.branches.end() && known->second.depth == depth && known->second.lo == lo && known->second.hi == hi) {
            if (leafDepth >= 0 && depth >= leafDepth) Corrupt(f.path, where() + " is a branch at the depth of the leaves");
            path.emplace_back();
            TLevel& l = path.back();
            l.page = page;
            l.n = known->second.n;
            l.leaf = false;
            l.bytes = known->second.bytes;
            l.lo = std::move(lo);
            l.hi = std::move(hi);
            return;
        }
        path.emplace_back();
        TLevel& l = path.back();
        l.page = page;
        l.lo = std::move(lo);
        l.hi = std::move(hi);
        f.ReadAt(uint64_t(page) * (mdx ? kPage : kNdxBlock), l.bytes.data(), bytes);
        const uint32_t n = Get32(l.bytes.data());
        if (n > maxKeys) Corrupt(f.path, where() + " counts " + std::to_string(n) + " keys; it has room for " + std::to_string(maxKeys));
        l.n = n;
        l.leaf = mdx ? Get32(l.bytes.data() + head + n * item) == 0 : (n == 0 || ChildOf(l, 0) == 0);
        const uint8_t* lop = l.lo.empty() ? nullptr : reinterpret_cast<const uint8_t*>(l.lo.data());
        const uint8_t* hip = l.hi.empty() ? nullptr : reinterpret_cast<const uint8_t*>(l.hi.data());
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* k = KeyOf(l, i);
            if (lop && t.Cmp(k, lop) < 0) Corrupt(f.path, where() + " holds a key below the separator before it");
            if (hip && t.Cmp(k, hip) > 0) Corrupt(f.path, where() + " holds a key above the separator after it");
        }
        if (l.leaf) {
            if (leafDepth < 0) leafDepth = depth;
            if (leafDepth != depth) Corrupt(f.path, where() + " is a leaf at another depth than the first leaf");
            if (n == 0 && depth > 0) Corrupt(f.path, where() + " is an empty leaf below the root");
            uint32_t highest = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (!mdx && ChildOf(l, i) != 0) Corrupt(f.path, where() + " mixes leaf and branch entries");
                const uint32_t rec = RecOf(l, i);
                if (rec == 0) Corrupt(f.path, where() + " has an entry for record 0");
                highest = std::max(highest, rec);
                if (i == 0) continue;
                int c = t.Cmp(KeyOf(l, i - 1), KeyOf(l, i));
                // Equal keys may come in any record order (see Load).
                if (c > 0) Corrupt(f.path, where() + " holds its keys out of order");
                if (c == 0 && RecOf(l, i - 1) == rec) Corrupt(f.path, where() + " lists record " + std::to_string(rec) + " twice");
                if (c == 0 && t.def.Unique) Corrupt(f.path, where() + " repeats a key of a unique tag");
            }
            CheckRecords(f, t, highest);
            return;
        }
        if (leafDepth >= 0 && depth >= leafDepth) Corrupt(f.path, where() + " is a branch at the depth of the leaves");
        if (n == 0 && mdx) Corrupt(f.path, where() + " is a branch without keys");
        for (uint32_t i = 0; i <= n; ++i)
            if (ChildOf(l, i) == 0) Corrupt(f.path, where() + " has a branch entry without a page");
        for (uint32_t i = 1; i < n; ++i)
            if (t.Cmp(KeyOf(l, i - 1), KeyOf(l, i)) > 0) Corrupt(f.path, where() + " holds its separators out of order");
        if (f.branches.size() < TIndexFile::TImpl::kMaxBranches) {
            auto& c = f.branches[page];
            c.bytes = l.bytes;
            c.n = n;
            c.depth = depth;
            c.lo = l.lo;
            c.hi = l.hi;
        }
    }

    // Record numbers must lie within the table (a shared open first looks for records other
    // opens appended).
    void CheckRecords(TIndexFile::TImpl& f, TIndexTag::TImpl& t, uint32_t highest) {
        if (!f.table) return;
        uint32_t count = f.table->RecordCount();
        if (highest > count && !f.table->Exclusive()) {
            count = f.table->RefreshRecords();  // not the index files being read
        }
        if (highest > count)
            Corrupt(f.path, "tag " + t.def.Name + " points at record " + std::to_string(highest) + " of a table of " +
                                std::to_string(count) + " records");
    }

    // Descends from child i of the path's last page to a leaf along its first or last entries.
    void DescendFrom(TIndexFile::TImpl& f, size_t level, uint32_t i, bool last) {
        for (;;) {
            TLevel& l = path[level];
            l.idx = i;
            std::string lo = i > 0 ? KeyString(l, i - 1) : l.lo;
            std::string hi = i < l.n ? KeyString(l, i) : l.hi;
            Read(f, ChildOf(l, i), std::move(lo), std::move(hi));
            ++level;
            TLevel& c = path[level];
            if (c.leaf) {
                c.idx = last && c.n ? c.n - 1 : 0;
                return;
            }
            i = last ? c.n : 0;
        }
    }

    // The first entry not before key (in tag order, then by record number as LowerBound
    // counts), read down from the root.
    bool SeekIn(TIndexFile::TImpl& f, std::string_view key, bool prefix, uint32_t recNo) {
        TIndexTag::TImpl& t = Tag();
        std::string k;
        const size_t n = SeekKey(t, key, prefix, k);
        const uint8_t* kp = reinterpret_cast<const uint8_t*>(k.data());
        // An empty partial key is a prefix of every key.
        auto cmp = [&](const uint8_t* e) { return t.type == TKeyType::Character ? (n ? t.Cmp(e, kp, n) : 0) : t.Cmp(e, kp); };
        // Before the sought place: a lower key, or the same key with a lower record number.
        auto before = [&](const uint8_t* e, uint32_t rec) {
            int c = cmp(e);
            return c < 0 || (c == 0 && (recNo == UINT32_MAX || (recNo != 0 && rec < recNo)));
        };
        path.clear();
        on = false;
        Read(f, t.root, {}, {});
        while (!path.back().leaf) {
            const size_t d = path.size() - 1;
            TLevel& l = path[d];
            // The first child whose highest key may be at or after the place (a separator equal
            // to the key may still hide later record numbers of that key).
            uint32_t i = 0;
            for (; i < l.n; ++i) {
                int c = cmp(KeyOf(l, i));
                if (c > 0 || (c == 0 && recNo != UINT32_MAX)) break;
            }
            l.idx = i;
            std::string lo = i > 0 ? KeyString(l, i - 1) : l.lo;
            std::string hi = i < l.n ? KeyString(l, i) : l.hi;
            Read(f, ChildOf(l, i), std::move(lo), std::move(hi));
        }
        TLevel& leaf = path.back();
        if (leaf.n == 0) return false;
        uint32_t i = 0;
        while (i < leaf.n && before(KeyOf(leaf, i), RecOf(leaf, i))) ++i;
        on = true;
        if (i == leaf.n) {
            leaf.idx = leaf.n - 1;
            if (!Step(f, true)) {
                on = false;
                return false;
            }
        } else {
            leaf.idx = i;
        }
        // Only a sought record number can leave entries of the same key to pass over.
        for (;;) {
            const TLevel& l = path.back();
            if (!before(KeyOf(l, l.idx), RecOf(l, l.idx))) return true;
            if (!Step(f, true)) {
                on = false;
                return false;
            }
        }
    }

    bool Edge(TIndexFile::TImpl& f, bool last) {
        path.clear();
        on = false;
        Read(f, Tag().root, {}, {});
        if (!path[0].leaf) DescendFrom(f, 0, last ? path[0].n : 0, last);
        else path[0].idx = last && path[0].n ? path[0].n - 1 : 0;
        on = path.back().n > 0;
        return on;
    }

    bool Step(TIndexFile::TImpl& f, bool forward) {
        if (!on) return false;
        TLevel& leaf = path.back();
        if (forward ? leaf.idx + 1 < leaf.n : leaf.idx > 0) {
            leaf.idx += forward ? 1 : uint32_t(-1);
            return true;
        }
        // Up to the nearest branch with a child beyond this one, then down its edge.
        size_t d = path.size() - 1;
        while (d > 0) {
            --d;
            const TLevel& l = path[d];
            if (forward ? l.idx < l.n : l.idx > 0) break;
            if (d == 0) return false;
        }
        if (path.size() == 1) return false;
        path.resize(d + 1);
        DescendFrom(f, d, forward ? path[d].idx + 1 : path[d].idx - 1, !forward);
        return true;
    }
};

TIndexPageWalk::TIndexPageWalk(std::shared_ptr<TIndexTag> tag) : impl_(std::make_unique<TImpl>()) {
    impl_->tag = std::move(tag);
    impl_->path.reserve(8);
}
TIndexPageWalk::~TIndexPageWalk() = default;
TIndexPageWalk::TIndexPageWalk(const TIndexPageWalk& other) : impl_(std::make_unique<TImpl>(*other.impl_)) {}
TIndexPageWalk& TIndexPageWalk::operator=(const TIndexPageWalk& other) {
    if (this != &other) *impl_ = *other.impl_;
    return *this;
}

bool TIndexPageWalk::First() {
    return impl_->Guard([&](TIndexFile::TImpl& f) { return impl_->Edge(f, false); });
}
bool TIndexPageWalk::Last() {
    return impl_->Guard([&](TIndexFile::TImpl& f) { return impl_->Edge(f, true); });
}
bool TIndexPageWalk::Next() {
    return impl_->Guard([&](TIndexFile::TImpl& f) { return impl_->Step(f, true); }, true, true);
}
bool TIndexPageWalk::Prior() {
    return impl_->Guard([&](TIndexFile::TImpl& f) { return impl_->Step(f, false); }, true, false);
}

bool TIndexPageWalk::Seek(std::string_view key, bool prefix, uint32_t recNo) {
    return impl_->Guard([&](TIndexFile::TImpl& f) { return impl_->SeekIn(f, key, prefix, recNo); });
}

bool TIndexPageWalk::On() const {
    const TImpl& w = *impl_;
    if (!w.on) return false;
    TIndexFile* f = w.tag->Impl().file;
    return f && f->Impl().generation == w.generation && w.tag->ServedFromPages();
}

uint32_t TIndexPageWalk::RecNo() const {
    if (!On()) RaiseError(DBIERR_NOCURRREC, "The page walk stands on no entry");
    const auto& l = impl_->path.back();
    return impl_->RecOf(l, l.idx);
}

std::string_view TIndexPageWalk::Key() const {
    if (!On()) RaiseError(DBIERR_NOCURRREC, "The page walk stands on no entry");
    const auto& l = impl_->path.back();
    return std::string_view(reinterpret_cast<const char*>(impl_->KeyOf(l, l.idx)), size_t(impl_->tag->Impl().keyLen));
}

// ---------------------------------------------------------------- writing

namespace {

// Splits n items into the fewest runs of at most cap, as even as possible.
std::vector<size_t> Runs(size_t n, size_t cap) {
    size_t count = std::max<size_t>(1, (n + cap - 1) / cap);
    std::vector<size_t> r(count, n / count);
    for (size_t i = 0; i < n % count; ++i) ++r[i];
    return r;
}

struct TTreeOut {
    uint32_t root = 0;
    uint32_t pages = 0;  // pages used
};

// Pages a tag's tree takes: leaves and every level of branches, blockPages pages each.
uint32_t TreePages(size_t n, size_t maxKeys, uint32_t blockPages) {
    size_t nodes = Runs(n, maxKeys).size(), total = nodes;
    while (nodes > 1) {
        nodes = Runs(nodes, maxKeys + 1).size();
        total += nodes;
    }
    return uint32_t(total) * blockPages;
}

// Writes a tag's B-tree into out from page first on: the leaves in key order, then each level
// of branches above them, the root last. Every page is a block of blockPages pages.
TTreeOut WriteTree(std::string& out, uint32_t first, TIndexTag::TImpl& t, const std::vector<uint8_t>& entries, bool mdx) {
    const uint32_t bytes = mdx ? kMdxBlock : kNdxBlock, pagesPer = mdx ? 2 : 1, unit = mdx ? kPage : kNdxBlock;
    const size_t item = mdx ? size_t((t.keyLen + 4 + 3) & ~3) : size_t((t.keyLen + 8 + 3) & ~3);
    const size_t head = mdx ? 8 : 4, keyAt = mdx ? 4 : 8;
    const size_t maxKeys = (bytes - head) / item - 1;
    const size_t s = t.Stride(), n = entries.size() / s;
    uint32_t next = first;
    auto page = [&](uint32_t no) -> uint8_t* {
        size_t end = size_t(no + pagesPer) * unit;
        if (out.size() < end) out.resize(end, '\0');
        return reinterpret_cast<uint8_t*>(out.data()) + size_t(no) * unit;
    };
    struct TNode {
        uint32_t page;
        size_t lastEntry;  // the entry whose key is the highest below this node
    };
    std::vector<TNode> level;
    size_t at = 0;
    uint32_t prev = 0;
    for (size_t run : Runs(n, maxKeys)) {
        uint32_t no = next;
        next += pagesPer;
        uint8_t* p = page(no);
        Put32(p, uint32_t(run));
        if (mdx) Put32(p + 4, prev);
        for (size_t i = 0; i < run; ++i, ++at) {
            uint8_t* e = p + head + i * item;
            uint32_t rec;
            std::memcpy(&rec, &entries[at * s + size_t(t.keyLen)], 4);
            Put32(e + (mdx ? 0 : 4), rec);
            std::memcpy(e + keyAt, &entries[at * s], size_t(t.keyLen));
        }
        level.push_back({no, at ? at - 1 : 0});
        prev = no;
    }
    while (level.size() > 1) {
        std::vector<TNode> up;
        size_t c = 0;
        prev = 0;
        for (size_t run : Runs(level.size(), maxKeys + 1)) {
            uint32_t no = next;
            next += pagesPer;
            uint8_t* p = page(no);
            Put32(p, uint32_t(run - 1));
            if (mdx) Put32(p + 4, prev);
            for (size_t i = 0; i < run; ++i, ++c) {
                uint8_t* e = p + head + i * item;
                Put32(e, level[c].page);
                if (i + 1 < run) std::memcpy(e + keyAt, &entries[level[c].lastEntry * s], size_t(t.keyLen));
            }
            up.push_back({no, level[c - 1].lastEntry});
            prev = no;
        }
        level.swap(up);
    }
    return {level[0].page, next - first};
}

// The tag table's search tree over tag names: each entry names the entries with smaller and
// larger names and the one above it.
void ThreadTags(const std::vector<std::string>& names, std::vector<std::array<uint8_t, 3>>& links) {
    links.assign(names.size(), {0, 0, 0});
    for (size_t i = 1; i < names.size(); ++i) {
        size_t at = 0;
        for (;;) {
            int side = names[i] < names[at] ? 0 : 1;
            if (links[at][size_t(side)] == 0) {
                links[at][size_t(side)] = uint8_t(i + 1);
                links[i][2] = uint8_t(at + 1);
                break;
            }
            at = links[at][size_t(side)] - 1u;
        }
    }
}

}  // namespace

std::string TIndexFile::TImpl::Image() {
    std::string out;
    TDbfDate d = Today();
    if (Mdx()) {
        uint32_t pages = kMdxFirstTreePage;
        for (auto& tag : tags) {
            auto& t = tag->Impl();
            size_t item = size_t((t.keyLen + 4 + 3) & ~3);
            pages += 2 + TreePages(t.Visible().size() / t.Stride(), (kMdxBlock - 8) / item - 1, 2);
        }
        out.assign(size_t(pages) * kPage, '\0');
        uint32_t next = kMdxFirstTreePage;
        std::vector<std::string> names;
        for (auto& tag : tags) names.push_back(tag->GetName());
        std::vector<std::array<uint8_t, 3>> links;
        ThreadTags(names, links);
        for (size_t i = 0; i < tags.size(); ++i) {
            auto& t = tags[i]->Impl();
            uint32_t headerPage = next;
            next += 2;
            TTreeOut tree = WriteTree(out, next, t, t.Visible(), true);
            next += tree.pages;
            t.root = tree.root;
            t.headerPage = headerPage;
            uint8_t* th = reinterpret_cast<uint8_t*>(out.data()) + size_t(headerPage) * kPage;
            uint8_t format = uint8_t((t.def.Descending ? 0x08 : 0) | (t.def.Unique ? 0x40 : 0));
            if (t.key->GetText().find_first_of("()+-*/ $") == std::string::npos) format |= 0x10;  // a plain field
            Put32(th, tree.root);
            Put32(th + 4, tree.pages + 2);
            th[8] = format;
            th[9] = uint8_t(t.type == TKeyType::Character ? 'C' : t.type == TKeyType::Numeric ? 'N' : 'D');
            Put16(th + 12, uint16_t(t.keyLen));
            Put16(th + 14, uint16_t((kMdxBlock - 8) / ((t.keyLen + 4 + 3) & ~3) - 1));
            Put16(th + 18, uint16_t((t.keyLen + 4 + 3) & ~3));
            th[23] = t.def.Unique ? 1 : 0;
            std::memcpy(th + kMdxKeyExpr, t.def.Expression.data(), std::min(t.def.Expression.size(), kMaxExpr - 1));
            std::memcpy(th + kMdxForExpr, t.def.ForCondition.data(), std::min(t.def.ForCondition.size(), kMaxExpr - 1));
            uint8_t* e = reinterpret_cast<uint8_t*>(out.data()) + kMdxTagTable + i * kMdxTagEntry;
            Put32(e, headerPage);
            std::memcpy(e + 4, names[i].data(), std::min<size_t>(names[i].size(), 10));
            e[15] = format;
            e[16] = links[i][0];
            e[17] = links[i][1];
            e[18] = links[i][2];
            e[20] = th[9];
        }
        uint8_t* h = reinterpret_cast<uint8_t*>(out.data());
        h[0] = 2;
        std::memcpy(h + 1, created, 3);
        std::string base = table ? table->Path() : path;
        base = base.substr(base.find_last_of('/') + 1);
        base = Upper(base.substr(0, base.find_last_of('.')));
        std::memcpy(h + 4, base.data(), std::min<size_t>(base.size(), 16));
        Put16(h + 20, 2);
        Put16(h + 22, uint16_t(kMdxBlock));
        h[24] = 1;
        h[25] = 0x30;
        h[26] = kMdxTagEntry;
        Put16(h + 28, uint16_t(tags.size()));
        Put32(h + 32, next);
        h[44] = uint8_t(std::clamp(d.Year - 1900, 0, 255));
        h[45] = uint8_t(d.Month);
        h[46] = uint8_t(d.Day);
        return out;
    }
    auto& t = tags.at(0)->Impl();
    out.assign(size_t(1 + TreePages(t.Visible().size() / t.Stride(), (kNdxBlock - 4) / size_t((t.keyLen + 8 + 3) & ~3) - 1, 1)) *
                   kNdxBlock,
               '\0');
    TTreeOut tree = WriteTree(out, 1, t, t.Visible(), false);
    t.root = tree.root;
    uint8_t* h = reinterpret_cast<uint8_t*>(out.data());
    uint32_t group = uint32_t((t.keyLen + 8 + 3) & ~3);
    Put32(h, tree.root);
    Put32(h + 4, tree.pages + 1);
    Put16(h + 12, uint16_t(t.keyLen));
    Put16(h + 14, uint16_t((kNdxBlock - 4) / group - 1));
    Put16(h + 16, t.type == TKeyType::Character ? 0 : 1);
    Put32(h + 18, group);
    h[23] = t.def.Unique ? 1 : 0;
    std::memcpy(h + kNdxKeyExpr, t.def.Expression.data(), std::min<size_t>(t.def.Expression.size(), 487));
    return out;
}

void TIndexFile::TImpl::Mark() {
    if (marked || !file.IsOpen()) return;
    uint8_t one = 1;
    file.WriteAt(Mdx() ? kMdxWriteMark : kNdxWriteMark, &one, 1);
    if (durable) file.Sync();  // on disk before the table changes
    marked = true;
}

void TIndexFile::TImpl::Unmark(bool bump) {
    uint8_t zero = 0;
    if (durable) file.Sync();
    if (bump) {
        // Pages changed in place: the counter tells other opens, in the same write as the mark
        // comes off (an .NDX keeps them apart: the counter first, while the mark still warns).
        ++counter;
        if (Mdx()) {
            uint8_t b[5] = {0};
            Put32(b + 1, counter);
            file.WriteAt(kMdxWriteMark, b, sizeof b);
            marked = false;
            return;
        }
        uint8_t c[4];
        Put32(c, counter);
        file.WriteAt(kNdxCounter, c, 4);
    }
    file.WriteAt(Mdx() ? kMdxWriteMark : kNdxWriteMark, &zero, 1);
    marked = false;
}

void TIndexFile::TImpl::Reopen() {
    file.Close();
    file.Open(path, writable);
    fileSize = file.Size();
    ++generation;
}

void TIndexFile::TImpl::Write() {
    for (auto& tag : tags) KnowCandidates(tag->Impl());
    std::string img = Image();
    std::string tmp = path + ".writing";
    {
        TOsFile out;
        out.Create(tmp, true);
        out.WriteAt(0, img.data(), img.size());
        if (durable) out.Sync();
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        RaiseError(DBIERR_WRITEERR, "Cannot replace " + path);
    }
    if (durable) SyncDirectoryOf(path);
    Reopen();
    counter = 0;
    marked = false;
    changed = false;
    deferred = false;
    stale = false;
}


// ---------------------------------------------------------------- changing pages in place

namespace {

// Changes one tag's pages in place, for a write of a shared open: the caller holds the table's
// write lock and the file carries the write mark. Pages are found by a walk (each page checked
// as it is read) and written back whole. A full page splits: its lower half moves to a new page
// placed before it on its level, so the page keeps its highest key and no separator above it
// changes; the parent takes one entry more (a full root makes a new root). A leaf left empty is
// given back and leaves its parent; a root branch left with one child hands the root to it.
// Freed .MDX blocks go on the header's free list and are used again first; an .NDX has no free
// list (its freed blocks stay unused until a rebuild).
class TPageEditor {
public:
    enum class TResult { Done, Absent };

    TPageEditor(TIndexFile::TImpl& f, std::shared_ptr<TIndexTag> tag) : f_(f), tag_(std::move(tag)), t_(tag_->Impl()) {
        countsKept_ = f.countsGeneration == f.generation;
        mdx_ = f.Mdx();
        bytes_ = mdx_ ? kMdxBlock : kNdxBlock;
        unit_ = mdx_ ? kPage : kNdxBlock;
        item_ = mdx_ ? size_t((t_.keyLen + 4 + 3) & ~3) : size_t((t_.keyLen + 8 + 3) & ~3);
        head_ = mdx_ ? 8 : 4;
        keyAt_ = mdx_ ? 4 : 8;
        maxKeys_ = (bytes_ - head_) / item_ - 1;
    }

    void Insert(const uint8_t* key, uint32_t rec) {
        if (t_.def.Unique) {
            // One entry per key, the lowest record's: a later record adds nothing, an earlier
            // one takes the entry over.
            TWalk w = NewWalk();
            if (w.SeekIn(f_, KeyText(key), false, 0)) {
                auto& l = w.path.back();
                if (t_.Cmp(w.KeyOf(l, l.idx), key) == 0) {
                    if (w.RecOf(l, l.idx) <= rec) return;
                    TNode node = Decode(w, l);
                    node.ptr[l.idx] = rec;
                    Store(node);
                    return;
                }
            }
        }
        TWalk w = NewWalk();
        const std::string k = KeyText(key);
        uint32_t pos;
        if (!w.SeekIn(f_, k, false, rec)) {
            pos = w.path.back().n;  // past every entry: the end of the last leaf
        } else {
            pos = w.path.back().idx;
            const auto& leaf = w.path.back();
            // Before the first entry of a leaf whose lower separator is above the key: the
            // entry goes to the end of the leaf before.
            if (pos == 0 && !leaf.lo.empty() && t_.Cmp(key, reinterpret_cast<const uint8_t*>(leaf.lo.data())) < 0) {
                if (!w.Step(f_, false)) Corrupt(f_.path, "tag " + t_.def.Name + " has a separator below its first key");
                pos = w.path.back().idx + 1;
            }
        }
        InsertAt(w, pos, k, rec);
    }

    TResult Remove(const uint8_t* key, uint32_t rec) {
        TWalk w = NewWalk();
        if (!w.SeekIn(f_, KeyText(key), false, rec)) return TResult::Absent;
        const size_t d = w.path.size() - 1;
        const auto& leaf = w.path[d];
        if (w.RecOf(leaf, leaf.idx) != rec || t_.Cmp(w.KeyOf(leaf, leaf.idx), key) != 0) return TResult::Absent;
        Touch(w);
        TNode node = Decode(w, leaf);
        node.keys.erase(node.keys.begin() + leaf.idx);
        node.ptr.erase(node.ptr.begin() + leaf.idx);
        if (!node.keys.empty() || d == 0) {
            Store(node);
        } else {
            const auto& up = w.path[d - 1];
            TNode parent = Decode(w, up);
            const uint32_t ci = up.idx;
            if (mdx_) {
                // The leaf after it on the level points back past it.
                TWalk next = w;
                if (next.Step(f_, true)) {
                    TNode r = Decode(next, next.path.back());
                    r.prev = node.prev;
                    Store(r);
                }
            }
            Release(node.page);
            parent.keys.erase(parent.keys.begin() + (ci < parent.keys.size() ? ci : ci - 1));
            parent.ptr.erase(parent.ptr.begin() + ci);
            ChildRemoved(w, d - 1, std::move(parent));
        }
        if (t_.def.Unique) {
            // The next record with the key (the lowest number) takes the entry.
            TDbfTable& table = *f_.table;
            std::vector<uint8_t> r(table.RecordLength()), e(t_.Stride());
            for (uint32_t n = 1; n <= table.RecordCount(); ++n) {
                if (n == rec) continue;
                table.ReadRecord(n, r.data());
                if (t_.MakeEntry(r.data(), n, e.data()) && t_.Cmp(e.data(), key) == 0) {
                    Insert(e.data(), n);
                    break;
                }
            }
        }
        return TResult::Done;
    }

    // The counts of the pages after the change: the written pages counted again from their
    // children (deepest first: a branch waits until its children are known), the others kept.
    // Anything left unknown drops the counts.
    void UpdateCounts() {
        if (!countsKept_) return;
        auto& counts = f_.counts;
        for (auto& [page, w] : written_)
            if (w.freed || !w.leaf) counts.erase(page);
        for (auto& [page, w] : written_)
            if (!w.freed && w.leaf) counts[page] = w.n;
        for (bool progress = true; progress;) {
            progress = false;
            for (auto& [page, w] : written_) {
                if (w.freed || w.leaf || counts.count(page)) continue;
                uint32_t sum = 0;
                bool known = true;
                for (uint32_t c : w.children) {
                    auto it = counts.find(c);
                    if (it == counts.end() || (written_.count(c) && written_[c].freed)) {
                        known = false;
                        break;
                    }
                    sum += it->second;
                }
                if (!known) continue;
                counts[page] = sum;
                progress = true;
            }
        }
        for (auto& [page, w] : written_)
            if (!w.freed && !counts.count(page)) {
                counts.clear();
                f_.countsGeneration = ~uint64_t(0);
                return;
            }
        f_.countsGeneration = f_.generation;
    }

private:
    using TWalk = TIndexPageWalk::TImpl;
    struct TNode {
        uint32_t page = 0, prev = 0;
        bool leaf = true;
        std::vector<uint32_t> ptr;  // record numbers (leaf) or child pages (branch: one more than keys)
        std::vector<std::string> keys;
    };

    TIndexFile::TImpl& f_;
    // The pages this change wrote (or gave back) as they now stand, to bring the counts of the
    // pages up to date when they were current before it.
    struct TWritten {
        bool freed = false, leaf = true;
        uint32_t n = 0;
        std::vector<uint32_t> children;
    };
    std::unordered_map<uint32_t, TWritten> written_;
    bool countsKept_ = false;
    std::shared_ptr<TIndexTag> tag_;
    TIndexTag::TImpl& t_;
    bool mdx_ = true;
    uint32_t bytes_ = 0, unit_ = 0;
    size_t item_ = 0, head_ = 0, keyAt_ = 0, maxKeys_ = 0;

    std::string KeyText(const uint8_t* key) const { return std::string(reinterpret_cast<const char*>(key), size_t(t_.keyLen)); }

    TWalk NewWalk() {
        TWalk w;
        w.tag = tag_;
        w.own = true;
        w.Begin();
        return w;
    }

    TNode Decode(const TWalk& w, const TWalk::TLevel& l) const {
        TNode n;
        n.page = l.page;
        n.leaf = l.leaf;
        n.prev = mdx_ ? Get32(l.bytes.data() + 4) : 0;
        for (uint32_t i = 0; i < l.n; ++i) {
            n.keys.push_back(w.KeyString(l, i));
            n.ptr.push_back(l.leaf ? w.RecOf(l, i) : w.ChildOf(l, i));
        }
        if (!l.leaf) n.ptr.push_back(w.ChildOf(l, l.n));
        return n;
    }

    void Store(const TNode& n) {
        std::array<uint8_t, kMdxBlock> b{};
        Put32(b.data(), uint32_t(n.keys.size()));
        if (mdx_) Put32(b.data() + 4, n.prev);
        for (size_t i = 0; i < n.keys.size(); ++i) {
            uint8_t* e = b.data() + head_ + i * item_;
            if (n.leaf) Put32(e + (mdx_ ? 0 : 4), n.ptr[i]);
            else Put32(e, n.ptr[i]);
            std::memcpy(e + keyAt_, n.keys[i].data(), size_t(t_.keyLen));
        }
        if (!n.leaf) Put32(b.data() + head_ + n.keys.size() * item_, n.ptr.back());
        f_.file.WriteAt(uint64_t(n.page) * unit_, b.data(), bytes_);
        f_.fileSize = std::max<uint64_t>(f_.fileSize, uint64_t(n.page) * unit_ + bytes_);
        f_.pagesWritten = true;
        ++f_.generation;  // pages held by walks and checked branches are out of date
        TWritten& w = written_[n.page];
        w.freed = false;
        w.leaf = n.leaf;
        w.n = uint32_t(n.keys.size());
        w.children = n.leaf ? std::vector<uint32_t>{} : n.ptr;
    }

    // The branches above a changed leaf hold one entry more or less below them: counted again.
    void Touch(const TWalk& w) {
        for (size_t d = 0; d + 1 < w.path.size(); ++d) {
            const auto& l = w.path[d];
            TWritten& x = written_[l.page];
            x.freed = false;
            x.leaf = false;
            x.n = l.n;
            x.children.clear();
            for (uint32_t i = 0; i <= l.n; ++i) x.children.push_back(w.ChildOf(l, i));
        }
    }

    void InsertAt(TWalk& w, uint32_t pos, const std::string& key, uint32_t rec) {
        Touch(w);
        size_t d = w.path.size() - 1;
        TNode node = Decode(w, w.path[d]);
        node.keys.insert(node.keys.begin() + pos, key);
        node.ptr.insert(node.ptr.begin() + pos, rec);
        for (;;) {
            if (node.keys.size() <= maxKeys_) {
                Store(node);
                return;
            }
            TNode left;
            left.page = Alloc();
            left.leaf = node.leaf;
            left.prev = node.prev;
            node.prev = left.page;
            std::string up;
            if (node.leaf) {
                const size_t m = node.keys.size() / 2;
                left.keys.assign(node.keys.begin(), node.keys.begin() + long(m));
                left.ptr.assign(node.ptr.begin(), node.ptr.begin() + long(m));
                node.keys.erase(node.keys.begin(), node.keys.begin() + long(m));
                node.ptr.erase(node.ptr.begin(), node.ptr.begin() + long(m));
                up = left.keys.back();
            } else {
                const size_t m = node.ptr.size() / 2;  // children to the left page
                left.ptr.assign(node.ptr.begin(), node.ptr.begin() + long(m));
                left.keys.assign(node.keys.begin(), node.keys.begin() + long(m - 1));
                up = node.keys[m - 1];
                node.ptr.erase(node.ptr.begin(), node.ptr.begin() + long(m));
                node.keys.erase(node.keys.begin(), node.keys.begin() + long(m));
            }
            Store(left);
            Store(node);
            if (d == 0) {
                TNode root;
                root.page = Alloc();
                root.leaf = false;
                root.ptr = {left.page, node.page};
                root.keys = {up};
                Store(root);
                SetRoot(root.page);
                return;
            }
            --d;
            const uint32_t ci = w.path[d].idx;
            TNode parent = Decode(w, w.path[d]);
            parent.ptr.insert(parent.ptr.begin() + ci, left.page);
            parent.keys.insert(parent.keys.begin() + ci, up);
            node = std::move(parent);
        }
    }

    // A branch that lost a child: stored, unless it is left without a key. A root then hands
    // over to its only child; a branch below it merges into a sibling with room (its parent
    // losing a child in turn) or takes one child over from a full sibling.
    void ChildRemoved(TWalk& w, size_t d, TNode p) {
        for (;;) {
            if (!p.keys.empty()) {
                Store(p);
                return;
            }
            if (d == 0) {
                SetRoot(p.ptr[0]);
                Release(p.page);
                return;
            }
            TNode g = Decode(w, w.path[d - 1]);
            const uint32_t ci = w.path[d - 1].idx;
            const bool left = ci > 0;
            TNode sib = ReadChild(w, d - 1, left ? ci - 1 : ci + 1);
            if (sib.keys.size() < maxKeys_) {
                if (left) {
                    // The page after this one on its level points back to the sibling.
                    if (mdx_) {
                        TWalk x = w;
                        if (RightNeighbour(x, d)) {
                            TNode r = Decode(x, x.path[d]);
                            r.prev = sib.page;
                            Store(r);
                        }
                    }
                    sib.keys.push_back(g.keys[ci - 1]);
                    sib.ptr.push_back(p.ptr[0]);
                    g.keys.erase(g.keys.begin() + (ci - 1));
                    g.ptr.erase(g.ptr.begin() + ci);
                } else {
                    sib.keys.insert(sib.keys.begin(), g.keys[ci]);
                    sib.ptr.insert(sib.ptr.begin(), p.ptr[0]);
                    sib.prev = p.prev;
                    g.keys.erase(g.keys.begin() + ci);
                    g.ptr.erase(g.ptr.begin() + ci);
                }
                Store(sib);
                Release(p.page);
                p = std::move(g);
                --d;
                continue;
            }
            if (left) {
                p.ptr.insert(p.ptr.begin(), sib.ptr.back());
                p.keys.insert(p.keys.begin(), g.keys[ci - 1]);
                g.keys[ci - 1] = sib.keys.back();
                sib.keys.pop_back();
                sib.ptr.pop_back();
            } else {
                p.ptr.push_back(sib.ptr.front());
                p.keys.push_back(g.keys[ci]);
                g.keys[ci] = sib.keys.front();
                sib.keys.erase(sib.keys.begin());
                sib.ptr.erase(sib.ptr.begin());
            }
            Store(sib);
            Store(p);
            Store(g);
            return;
        }
    }

    // Child i of the branch at level d of the walk's path, read and checked.
    TNode ReadChild(const TWalk& w, size_t d, uint32_t i) {
        TWalk x = w;
        x.path.resize(d + 1);
        auto& l = x.path[d];
        l.idx = i;
        std::string lo = i > 0 ? x.KeyString(l, i - 1) : l.lo;
        std::string hi = i < l.n ? x.KeyString(l, i) : l.hi;
        x.Read(f_, x.ChildOf(l, i), std::move(lo), std::move(hi));
        return Decode(x, x.path.back());
    }

    // Places x.path[d] on the page after the path's page at level d; false for the last.
    bool RightNeighbour(TWalk& x, size_t d) {
        x.path.resize(d);
        size_t a = d;
        while (a > 0 && x.path[a - 1].idx >= x.path[a - 1].n) --a;
        if (a == 0) return false;
        x.path.resize(a);
        uint32_t i = x.path[a - 1].idx + 1;
        for (size_t lvl = a - 1; lvl < d; ++lvl) {
            auto& l = x.path[lvl];
            l.idx = i;
            std::string lo = i > 0 ? x.KeyString(l, i - 1) : l.lo;
            std::string hi = i < l.n ? x.KeyString(l, i) : l.hi;
            x.Read(f_, x.ChildOf(l, i), std::move(lo), std::move(hi));
            i = 0;
        }
        return true;
    }

    // A block for a new page: the first free one, else one more at the end of the file.
    uint32_t Alloc() {
        // A block taken at the end is written (empty) before the header counts it.
        std::array<uint8_t, kMdxBlock> zero{};
        if (!mdx_) {
            uint8_t h[4];
            f_.file.ReadAt(4, h, 4);
            uint32_t blocks = Get32(h);
            f_.file.WriteAt(uint64_t(blocks) * kNdxBlock, zero.data(), kNdxBlock);
            f_.fileSize = std::max<uint64_t>(f_.fileSize, uint64_t(blocks + 1) * kNdxBlock);
            Put32(h, blocks + 1);
            f_.file.WriteAt(4, h, 4);
            return blocks;
        }
        uint8_t h[12];
        f_.file.ReadAt(32, h, 12);
        uint32_t pages = Get32(h), free = Get32(h + 4), count = Get32(h + 8), page;
        if (free != 0) {
            if (free < kMdxFirstTreePage || uint64_t(free) * kPage + kMdxBlock > f_.fileSize || free >= pages)
                Corrupt(f_.path, "its list of free blocks points at page " + std::to_string(free) + ", outside the file");
            uint8_t b[8];
            f_.file.ReadAt(uint64_t(free) * kPage, b, 8);
            page = free;
            Put32(h + 4, Get32(b + 4));
            Put32(h + 8, count ? count - 1 : 0);
        } else {
            page = pages;
            f_.file.WriteAt(uint64_t(page) * kPage, zero.data(), kMdxBlock);
            f_.fileSize = std::max<uint64_t>(f_.fileSize, uint64_t(page) * kPage + kMdxBlock);
            Put32(h, pages + 2);
        }
        f_.file.WriteAt(32, h, 12);
        TagPages(2);
        return page;
    }

    void Release(uint32_t page) {
        if (!mdx_) return;
        uint8_t h[12];
        f_.file.ReadAt(32, h, 12);
        std::array<uint8_t, kMdxBlock> b{};
        Put32(b.data() + 4, Get32(h + 4));
        f_.file.WriteAt(uint64_t(page) * kPage, b.data(), kMdxBlock);
        Put32(h + 4, page);
        Put32(h + 8, Get32(h + 8) + 1);
        f_.file.WriteAt(32, h, 12);
        TagPages(-2);
        ++f_.generation;
        written_[page] = TWritten{true, true, 0, {}};
    }

    // The tag header's count of pages the tag uses.
    void TagPages(int delta) {
        uint8_t c[4];
        const uint64_t at = uint64_t(t_.headerPage) * kPage + 4;
        f_.file.ReadAt(at, c, 4);
        Put32(c, uint32_t(int64_t(Get32(c)) + delta));
        f_.file.WriteAt(at, c, 4);
    }

    void SetRoot(uint32_t root) {
        uint8_t c[4];
        Put32(c, root);
        f_.file.WriteAt(mdx_ ? uint64_t(t_.headerPage) * kPage : 0, c, 4);
        t_.root = root;
        ++f_.generation;
    }
};

}  // namespace

void TIndexFile::CheckStructure() {
    TImpl& f = *impl_;
    if (!f.problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, f.problem);
    if (f.stale) RaiseError(DBIERR_INDEXCORRUPT, "Index " + f.path + " is stale: a write to it was interrupted");
    if (f.deferred) f.Write();  // the pages are to be checked: write what this open changed
    std::vector<bool> seen(size_t(f.fileSize / kPage + 2), false);
    for (auto& tag : f.tags) {
        auto& t = tag->Impl();
        std::vector<uint8_t> out;
        int leafDepth = -1;
        f.Walk(t, t.root, 0, leafDepth, seen, out);
        if (t.tiesUnordered) f.OrderTies(t, out);  // as a load holds them
        // Inside a batch the file is the one from before it (and marked): only its pages count.
        if (f.table && t.loaded && !f.marked && out != t.Visible())
            Corrupt(f.path, "tag " + t.def.Name + " on disk differs from the maintained one");
    }
    if (!f.Mdx()) return;
    // The free blocks: inside the file, in no tree, each once, as many as the header says.
    uint8_t h[12];
    f.ReadAt(32, h, 12);
    uint32_t count = 0;
    for (uint32_t page = Get32(h + 4); page != 0; ++count) {
        const std::string where = "free block " + std::to_string(page);
        if (page < kMdxFirstTreePage || uint64_t(page) * kPage + kMdxBlock > f.fileSize || page >= Get32(h))
            Corrupt(f.path, where + " lies outside the file");
        if (seen[page]) Corrupt(f.path, where + " is also in use");
        seen[page] = true;
        uint8_t b[8];
        f.ReadAt(uint64_t(page) * kPage, b, 8);
        page = Get32(b + 4);
    }
    if (count != Get32(h + 8))
        Corrupt(f.path, "the header counts " + std::to_string(Get32(h + 8)) + " free blocks; its list holds " + std::to_string(count));
}

void CheckIndexImage(const std::string& image, TIndexFormat format, const std::vector<TDbfFieldDesc>& fields) {
    auto impl = std::make_unique<TIndexFile::TImpl>();
    impl->fields = &fields;
    impl->path = "image";
    impl->format = format;
    impl->image = image;
    impl->useImage = true;
    impl->Parse();
    if (!impl->problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, impl->problem);
    TIndexFile f(std::move(impl));
    f.CheckStructure();
}

// ====================================================================== tag queries

// A page-served tag answers counts and positions from its pages and their counts, never
// loading its entries.
uint32_t TIndexTag::KeyCount() {
    uint32_t n = 0;
    // A tag without a FOR condition that allows repeated keys holds every record once (deleted
    // ones too): its count is the table's, with no pass over the pages.
    if (TDbfTable* table = GetFile().Impl().table; table && !impl_->cond && !impl_->def.Unique && ServedFromPages())
        return table->RecordCount();
    if (ServedFromPages() && GetFile().Impl().PagedCount(*impl_, n)) return n;
    GetFile().Impl().Ensure(*impl_);
    return uint32_t(impl_->Visible().size() / impl_->Stride());
}

uint32_t TIndexTag::RecNoAt(uint32_t pos) {
    uint32_t rec = 0;
    if (ServedFromPages() && GetFile().Impl().PagedAt(*impl_, pos, rec)) return rec;
    GetFile().Impl().Ensure(*impl_);
    const auto& v = impl_->Visible();
    size_t at = size_t(pos) * impl_->Stride();
    if (at >= v.size()) RaiseError(DBIERR_INVALIDPARAM, "Key position " + std::to_string(pos) + " is out of range");
    uint32_t r;
    std::memcpy(&r, &v[at + size_t(impl_->keyLen)], 4);
    return r;
}

std::string_view TIndexTag::KeyAt(uint32_t pos) {
    uint32_t rec = 0;
    if (ServedFromPages() && GetFile().Impl().PagedAt(*impl_, pos, rec)) return impl_->keyAt;
    GetFile().Impl().Ensure(*impl_);
    const auto& v = impl_->Visible();
    size_t at = size_t(pos) * impl_->Stride();
    if (at >= v.size()) RaiseError(DBIERR_INVALIDPARAM, "Key position " + std::to_string(pos) + " is out of range");
    return std::string_view(reinterpret_cast<const char*>(&v[at]), size_t(impl_->keyLen));
}

int TIndexTag::Compare(std::string_view a, std::string_view b, bool prefix) const {
    const TImpl& t = *impl_;
    if (t.type == TKeyType::Character) {
        std::string x(a), y(b);
        size_t n = prefix ? std::min(b.size(), size_t(t.keyLen)) : size_t(t.keyLen);
        if (n == 0) return 0;  // an empty prefix begins every key
        x.resize(std::max(n, x.size()), ' ');
        y.resize(std::max(n, y.size()), ' ');
        return t.Cmp(reinterpret_cast<const uint8_t*>(x.data()), reinterpret_cast<const uint8_t*>(y.data()), n);
    }
    if (a.size() < size_t(t.keyLen) || b.size() < size_t(t.keyLen)) RaiseError(DBIERR_INVALIDPARAM, "Key too short");
    return t.Cmp(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()));
}

uint32_t TIndexTag::LowerBound(std::string_view key, bool prefix, uint32_t recNo) {
    TImpl& t = *impl_;
    // On the pages: the counts of the pages left of the sought entry's path, and its place in
    // its leaf.
    TWritersOut hold;
    for (int attempt = 0; attempt < kMaxRetries && ServedFromPages(); ++attempt) {
        TIndexFile::TImpl& f = GetFile().Impl();
        if (attempt >= kLockAfter && f.table && !f.table->Exclusive()) hold.Hold(f.table);
        TIndexPageWalk::TImpl w;
        w.tag = GetFile().FindTag(t.def.Name);
        const bool on = w.Guard([&](TIndexFile::TImpl& file) { return w.SeekIn(file, key, prefix, recNo); });
        uint32_t total = 0;
        if (!ServedFromPages() || !f.PagedCount(t, total)) break;
        if (w.generation != f.generation) continue;  // the file changed between the two
        if (!on) return total;
        uint32_t pos = 0;
        bool known = true;
        for (size_t d = 0; d + 1 < w.path.size() && known; ++d)
            for (uint32_t i = 0; i < w.path[d].idx; ++i) {
                auto c = f.counts.find(w.ChildOf(w.path[d], i));
                if (c == f.counts.end()) {
                    known = false;
                    break;
                }
                pos += c->second;
            }
        if (known) return pos + w.path.back().idx;
        f.counts.clear();
        f.countsGeneration = ~uint64_t(0);
    }
    GetFile().Impl().Ensure(t);
    const auto& v = t.Visible();
    size_t s = t.Stride(), lo = 0, hi = v.size() / s;
    std::string k;
    const size_t n = SeekKey(t, key, prefix, k);
    const uint8_t* kp = reinterpret_cast<const uint8_t*>(k.data());
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const uint8_t* e = &v[mid * s];
        // An empty partial key is a prefix of every key.
        int c = t.type == TKeyType::Character ? (n ? t.Cmp(e, kp, n) : 0) : t.Cmp(e, kp);
        if (c == 0) {
            uint32_t r;
            std::memcpy(&r, e + t.keyLen, 4);
            c = recNo == UINT32_MAX ? -1 : (r < recNo ? -1 : 1);
            if (recNo == 0) c = 1;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return uint32_t(lo);
}

bool TIndexTag::ServedFromPages() const {
    const TImpl& t = *impl_;
    if (t.loaded || t.dropped || !t.file) return false;
    const TIndexFile::TImpl& f = t.file->Impl();
    return f.problem.empty() && !f.stale && !f.changed && !f.marked && !f.useImage && f.file.IsOpen() && f.table;
}

void TIndexTag::CheckUsable() {
    if (ServedFromPages()) {
        try {
            TIndexPageWalk(GetFile().FindTag(impl_->def.Name)).First();
            return;
        } catch (const vcl::EDBEngineError&) {
            if (ServedFromPages()) throw;  // else the file turned out stale: its entries are built
        }
    }
    KeyCount();
}

void TIndexTag::HoldInMemory() { GetFile().Impl().Ensure(*impl_); }

bool TIndexTag::KeyOfRecord(uint32_t recNo, std::string& key) {
    TImpl& t = *impl_;
    TDbfTable* table = GetFile().Impl().table;
    if (!table || recNo < 1 || recNo > table->RecordCount()) return false;
    std::vector<uint8_t> rec(table->RecordLength());
    table->ReadRecord(recNo, rec.data());
    std::vector<uint8_t> e(t.Stride());
    if (!t.MakeEntry(rec.data(), recNo, e.data())) return false;
    key.assign(reinterpret_cast<const char*>(e.data()), size_t(t.keyLen));
    return true;
}

uint32_t TIndexTag::PositionOfRecord(uint32_t recNo) {
    TImpl& t = *impl_;
    if (!ServedFromPages()) GetFile().Impl().Ensure(t);
    uint32_t count = KeyCount();
    if (recNo < 1 || recNo > t.file->Impl().table->RecordCount()) return count;
    std::vector<uint8_t> rec(t.file->Impl().table->RecordLength());
    t.file->Impl().table->ReadRecord(recNo, rec.data());
    std::vector<uint8_t> e(t.Stride());
    if (!t.MakeEntry(rec.data(), recNo, e.data())) return count;
    uint32_t pos = LowerBound(std::string_view(reinterpret_cast<const char*>(e.data()), size_t(t.keyLen)), false, recNo);
    return pos < count && RecNoAt(pos) == recNo ? pos : count;
}

std::string TIndexTag::EncodeValue(const TExprValue& v) const {
    std::string out(size_t(impl_->keyLen), '\0');
    impl_->EncodeValueInto(v, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

std::string TIndexTag::EncodeText(std::string_view text) const {
    const TImpl& t = *impl_;
    TExprValue v;
    switch (t.type) {
        case TKeyType::Character: {
            const TDbfTable* table = t.file ? t.file->Impl().table : nullptr;
            std::string bytes = table ? table->Converter().FromUtf8(text) : std::string(text);
            if (bytes.size() > size_t(t.keyLen)) bytes.resize(size_t(t.keyLen));
            return bytes;
        }
        case TKeyType::Numeric: {
            std::string s(text);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            size_t i = s.find_first_not_of(' ');
            s = i == std::string::npos ? "" : s.substr(i);
            const char* b = s.data() + (!s.empty() && s[0] == '+');
            auto r = std::from_chars(b, s.data() + s.size(), v.Number);
            if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
                RaiseError(DBIERR_INVALIDPARAM, "'" + PrintableText(text) + "' is not a number");
            v.Type = TExprType::Numeric;
            break;
        }
        case TKeyType::Date: {
            std::string d;
            for (char c : text)
                if (c != '-') d += c;
            int y = 0, m = 0, dd = 0;
            bool ok = d.size() == 8 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (ok) {
                std::from_chars(d.data(), d.data() + 4, y);
                std::from_chars(d.data() + 4, d.data() + 6, m);
                std::from_chars(d.data() + 6, d.data() + 8, dd);
                ok = IsValidCalendarDate(y, m, dd);
            }
            if (!ok) RaiseError(DBIERR_INVALIDPARAM, "'" + PrintableText(text) + "' is not a date (YYYY-MM-DD)");
            v.Type = TExprType::Date;
            v.Julian = JulianOfDate(y, m, dd);
            break;
        }
    }
    return EncodeValue(v);
}

std::string TIndexTag::KeyText(std::string_view key) const {
    const TImpl& t = *impl_;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(key.data());
    switch (t.type) {
        case TKeyType::Character: {
            std::string_view s = key;
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            const TDbfTable* table = t.file ? t.file->Impl().table : nullptr;
            try {
                return table ? table->Converter().ToUtf8(s) : PrintableBytes(s);
            } catch (const vcl::EDBEngineError&) {
                return PrintableBytes(s);
            }
        }
        case TKeyType::Numeric: {
            double v = t.mdx ? DecodeBcd(p) : GetDouble(p);
            char b[64];
            auto r = std::to_chars(b, b + sizeof b, v);
            return std::string(b, r.ptr);
        }
        case TKeyType::Date: {
            TDbfDate d = DateOfJulian(int32_t(GetDouble(p)));
            if (d.Year == 0) return "";
            char b[16];
            std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
            return b;
        }
    }
    return "";
}

// ====================================================================== the table's index set

namespace idx {

namespace {

std::shared_ptr<TIndexFile> NewFile(TDbfTable& table, const std::string& path, TIndexFormat format, bool writable, bool durable) {
    auto impl = std::make_unique<TIndexFile::TImpl>();
    impl->durable = durable;
    impl->table = &table;
    impl->path = path;
    impl->format = format;
    impl->writable = writable;
    return std::make_shared<TIndexFile>(std::move(impl));
}

void Adopt(TIndexFile& f) {
    for (auto& t : f.Impl().tags) t->Impl().file = &f;
}

void CheckTagName(const std::string& name) {
    bool ok = !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) RaiseError(DBIERR_INVALIDPARAM, "Invalid tag name '" + PrintableText(name) + "' (up to 10 letters, digits and _)");
}

}  // namespace

std::string ProductionPath(const std::string& tablePath, bool mustExist) {
    size_t slash = tablePath.find_last_of('/');
    size_t dot = tablePath.find_last_of('.');
    std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? tablePath : tablePath.substr(0, dot);
    std::string want = base + ".mdx";
    if (!mustExist) {
        std::string found = FindNoCase(want);
        return found.empty() ? want : found;
    }
    return FindNoCase(want);
}

TIndexSet::~TIndexSet() {
    for (auto& f : files_)
        for (auto& t : f->Impl().tags) t->Impl().file = nullptr;
}

TIndexFile* TIndexSet::Production() const { return production_.get(); }

std::shared_ptr<TIndexTag> TIndexSet::FindTag(std::string_view name) const {
    for (auto& f : files_)
        if (auto t = f->FindTag(name)) return t;
    return nullptr;
}

void TIndexSet::OpenProduction(bool writable, std::vector<std::string>& report) {
    std::string path = ProductionPath(table_.Path(), true);
    if (path.empty()) {
        report.push_back("The production index " + ProductionPath(table_.Path(), false) + " is missing");
        return;
    }
    auto f = NewFile(table_, path, TIndexFormat::Mdx, writable, durable_);
    auto& fi = f->Impl();
    try {
        fi.file.Open(path, writable);
        // Read with no writer inside: a mark seen then was left by a crash.
        table_.WithWritersOut([&] { fi.Parse(); });
    } catch (const vcl::EDBEngineError& e) {
        // The table stays readable; the index is unusable and the table is not written.
        fi.problem = std::string("The production index cannot be read: ") + e.what();
    }
    Adopt(*f);
    if (!fi.problem.empty()) report.push_back(fi.problem);
    if (fi.problem.empty() && fi.stale) {
        for (auto& t : fi.tags) fi.Build(t->Impl(), {});
        fi.rebuilt = true;
        if (writable) fi.Write();
        report.push_back("The production index " + path + " was stale (a write to it was interrupted) and has been rebuilt" +
                         (writable ? "" : " in memory"));
    }
    production_ = f;
    files_.insert(files_.begin(), f);
}

std::shared_ptr<TIndexFile> TIndexSet::OpenNdx(const std::string& path, bool writable) {
    std::string found = FindNoCase(path);
    if (found.empty()) RaiseError(DBIERR_NOSUCHFILE, "Index does not exist: " + path);
    for (auto& f : files_)
        if (f->GetPath() == found) return f;
    auto f = NewFile(table_, found, TIndexFormat::Ndx, writable, durable_);
    auto& fi = f->Impl();
    fi.file.Open(found, writable);
    table_.WithWritersOut([&] { fi.Parse(); });
    Adopt(*f);
    if (fi.problem.empty() && fi.stale) {
        for (auto& t : fi.tags) fi.Build(t->Impl(), {});
        fi.rebuilt = true;
        if (writable) fi.Write();
    }
    files_.push_back(f);
    return f;
}

std::shared_ptr<TIndexFile> TIndexSet::CreateNdx(const std::string& path, const TIndexTagDef& def, const TProgressCallback& progress) {
    if (def.Descending || !def.ForCondition.empty())
        RaiseError(DBIERR_NOTSUPPORTED, "An .NDX index has neither descending order nor a FOR condition");
    auto f = NewFile(table_, path, TIndexFormat::Ndx, true, durable_);
    auto& fi = f->Impl();
    TIndexTagDef d = def;
    std::string base = path.substr(path.find_last_of('/') + 1);
    d.Name = Upper(base.substr(0, base.find_last_of('.')));
    fi.tags.push_back(fi.MakeTag(d, 0));
    Adopt(*f);
    fi.Build(fi.tags[0]->Impl(), progress);
    fi.Write();
    CloseNdx(f.get());
    files_.push_back(f);
    return f;
}

void TIndexSet::CloseNdx(const TIndexFile* file) {
    for (auto it = files_.begin(); it != files_.end(); ++it)
        if (it->get() == file && file != production_.get()) {
            auto& fi = (*it)->Impl();
            if (fi.deferred && !batch_) fi.Write();
            for (auto& t : (*it)->Impl().tags) t->Impl().file = nullptr;
            files_.erase(it);
            return;
        }
}

void TIndexSet::AddTag(const TIndexTagDef& def, const TProgressCallback& progress) {
    TIndexTagDef d = def;
    d.Name = Upper(d.Name);
    CheckTagName(d.Name);
    if (!production_) {
        std::string path = ProductionPath(table_.Path(), false);
        auto f = NewFile(table_, path, TIndexFormat::Mdx, true, durable_);
        TDbfDate t = Today();
        f->Impl().created[0] = uint8_t(std::clamp(t.Year - 1900, 0, 255));
        f->Impl().created[1] = uint8_t(t.Month);
        f->Impl().created[2] = uint8_t(t.Day);
        production_ = f;
        files_.insert(files_.begin(), f);
    }
    auto& fi = production_->Impl();
    if (!fi.problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, fi.problem + " (reindex rebuilds it)");
    if (production_->FindTag(d.Name)) RaiseError(DBIERR_NAMENOTUNIQUE, "The index already has a tag " + d.Name);
    if (fi.tags.size() >= size_t(kMdxMaxTags)) RaiseError(DBIERR_INDEXLIMIT, "An .MDX index holds at most 47 tags");
    for (auto& t : fi.tags) fi.KnowCandidates(t->Impl());
    auto tag = fi.MakeTag(d, 0);
    tag->Impl().file = production_.get();
    fi.Build(tag->Impl(), progress);
    fi.tags.push_back(tag);
    fi.Write();
}

bool TIndexSet::DropTag(std::string_view name) {
    if (!production_) RaiseError(DBIERR_NOSUCHINDEX, "The table has no production index");
    auto& fi = production_->Impl();
    if (!fi.problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, fi.problem + " (reindex rebuilds it)");
    auto tag = production_->FindTag(name);
    if (!tag) RaiseError(DBIERR_NOSUCHINDEX, "The index has no tag " + PrintableText(name));
    for (auto& t : fi.tags) fi.KnowCandidates(t->Impl());
    fi.tags.erase(std::find(fi.tags.begin(), fi.tags.end(), tag));
    tag->Impl().dropped = true;
    tag->Impl().file = nullptr;
    if (fi.tags.empty()) {
        ::unlink(fi.path.c_str());
        SyncDirectoryOf(fi.path);
        files_.erase(files_.begin());
        production_.reset();
        return true;
    }
    fi.Write();
    return false;
}

void TIndexSet::RebuildAll(const TProgressCallback& progress) {
    for (auto& f : files_) {
        auto& fi = f->Impl();
        if (!fi.problem.empty()) {
            // The header and tag definitions must be readable to rebuild; pages need not be.
            fi.problem.clear();
            fi.stale = true;
            fi.Parse();
            Adopt(*f);
            if (!fi.problem.empty()) RaiseError(DBIERR_INDEXCORRUPT, fi.problem + "; its tag definitions cannot be read");
        }
        for (auto& t : fi.tags) fi.Build(t->Impl(), progress);
        fi.Write();
    }
}

void TIndexSet::SyncWithDisk() {
    for (auto& f : files_) {
        auto& fi = f->Impl();
        // Another open may have written the index since: its renamed file replaces ours. A
        // file holding this exclusive open's unwritten changes is ours alone: whatever stands
        // at its path is overwritten at Flush, never read over those changes.
        if (fi.deferred || !fi.file.IsOpen()) continue;
        // Or changed its pages in place: a new counter, or its mark while it writes them.
        bool replaced = !fi.file.IsFileAt(fi.path) && vcl::FileExists(fi.path);
        if (!replaced && !fi.HeaderMoved()) continue;
        // Read with no writer inside (a mark still on then was left by a crash: stale).
        table_.WithWritersOut([&] {
            if (!fi.file.IsFileAt(fi.path) && vcl::FileExists(fi.path)) fi.Reopen();
            fi.Parse();
        });
        {
            fi.branches.clear();
            auto old = fi.tags;
            for (auto& t : old) {
                auto now = f->FindTag(t->GetName());
                if (!now) {
                    t->Impl().dropped = true;
                    t->Impl().file = nullptr;
                    continue;
                }
                // Keep the objects callers hold: move the reread definition into them.
                std::swap(t->Impl(), now->Impl());
            }
            fi.tags.clear();
            for (auto& t : old)
                if (!t->Impl().dropped) fi.tags.push_back(t);
            Adopt(*f);
            if (fi.problem.empty() && fi.stale && fi.writable) fi.changed = true;
        }
    }
}

void TIndexSet::BeginBatch() { batch_ = true; }

void TIndexSet::EndBatch() {
    if (!batch_) return;
    batch_ = false;
    batchChecked_ = false;
    for (auto& f : files_)
        for (auto& t : f->Impl().tags) t->Impl().ApplyPending();
    AfterWrite();
    Flush();
}

void TIndexSet::BeforeWrite() {
    // Within a batch the table's write lock is held throughout: one look at the files serves.
    if (batch_ && batchChecked_) return;
    batchChecked_ = batch_;
    if (!table_.Exclusive()) table_.Refresh();
    SyncWithDisk();
    for (auto& f : files_) {
        auto& fi = f->Impl();
        if (!fi.writable) continue;
        if (!fi.problem.empty())
            RaiseError(DBIERR_INDEXCORRUPT, fi.problem + "; the table is not written until it is rebuilt (reindex)");
        // A shared open changes the pages in place, under the lock and the mark; other writes
        // keep the entries in memory and write the file whole.
        fi.pagedWrite = !table_.Exclusive() && !fi.stale && !fi.changed && !fi.deferred && fi.file.IsOpen();
        fi.pagesWritten = false;
        fi.pagedChanges = 0;
        fi.rebuildNeeded = false;
        if (!fi.pagedWrite)
            for (auto& t : fi.tags) fi.KnowCandidates(t->Impl());
        fi.Mark();
    }
}

void TIndexSet::RecordChanged(uint32_t recNo, const uint8_t* oldRec, const uint8_t* newRec) {
    // A shared batch changes the pages for its first records; a larger one goes on with the
    // entries in memory (read from the pages as they stand, or rebuilt when they disagreed with
    // the table) and writes the file whole at its end, which costs less than many page changes.
    constexpr uint32_t kPagedBatch = 256;
    for (auto& f : files_) {
        auto& fi = f->Impl();
        if (!fi.writable) continue;
        if (fi.pagedWrite && batch_ && ++fi.pagedChanges > kPagedBatch) {
            fi.pagedWrite = false;
            for (auto& t : fi.tags) {
                if (fi.rebuildNeeded) fi.Build(t->Impl(), {});
                else fi.KnowCandidates(t->Impl());
            }
            fi.rebuildNeeded = false;
            fi.changed = true;
        }
        for (auto& tag : fi.tags) {
            auto& t = tag->Impl();
            size_t s = t.Stride();
            std::vector<uint8_t> a(s), b(s);
            bool oldIn = oldRec && t.MakeEntry(oldRec, recNo, a.data());
            bool newIn = t.MakeEntry(newRec, recNo, b.data());
            if (oldIn && newIn && a == b) continue;
            if (fi.pagedWrite) {
                PagedChange(fi, tag, oldIn ? a.data() : nullptr, newIn ? b.data() : nullptr, recNo);
                continue;
            }
            if (batch_) {
                if (oldIn) t.Defer(a.data(), false);
                if (newIn) t.Defer(b.data(), true);
            } else if (oldIn && newIn) {
                t.Replace(a.data(), b.data(), recNo);
            } else {
                if (oldIn) t.Erase(a.data(), recNo);
                if (newIn) t.Insert(b.data());
            }
            fi.changed = true;
        }
    }
}

void TIndexSet::PagedChange(TIndexFile::TImpl& fi, const std::shared_ptr<TIndexTag>& tag, const uint8_t* from,
                            const uint8_t* to, uint32_t recNo) {
    auto& t = tag->Impl();
    if (!fi.rebuildNeeded) {
        try {
            TPageEditor ed(fi, tag);
            TPageEditor::TResult r = TPageEditor::TResult::Done;
            if (from) r = ed.Remove(from, recNo);
            // A unique tag shows one record per key: a missing entry was not shown.
            if (r == TPageEditor::TResult::Absent && t.def.Unique) r = TPageEditor::TResult::Done;
            if (r == TPageEditor::TResult::Done && to) ed.Insert(to, recNo);
            ed.UpdateCounts();
            // A missing entry (the pages disagree with the table): the file is rebuilt from the
            // table after this write.
            if (r != TPageEditor::TResult::Done) fi.rebuildNeeded = true;
        } catch (const vcl::EDBEngineError& e) {
            // Damaged pages met on the way: the file stays marked (the next open rebuilds it)
            // and is used no more.
            if (e.ErrorCode() == DBIERR_INDEXCORRUPT && fi.problem.empty()) fi.problem = e.what();
            throw;
        }
    }
    // Entries this open holds in memory follow; a unique tag whose other records are not
    // known is read again when next needed.
    if (!t.loaded) return;
    if (t.def.Unique && !t.candidatesKnown) {
        t.loaded = false;
        t.entries.clear();
        t.entries.shrink_to_fit();
        t.visibleDirty = true;
        return;
    }
    if (from && to) {
        t.Replace(from, to, recNo);
    } else {
        if (from) t.Erase(from, recNo);
        if (to) t.Insert(to);
    }
}

void TIndexSet::AfterWrite() {
    if (batch_) return;  // the batch's end writes the files once
    for (auto& f : files_) {
        auto& fi = f->Impl();
        if (!fi.writable) continue;
        if (fi.pagedWrite) {
            fi.pagedWrite = false;
            if (fi.rebuildNeeded) {
                fi.rebuildNeeded = false;
                for (auto& t : fi.tags) fi.Build(t->Impl(), {});
                fi.Write();
                fi.DropRuns();
            } else if (fi.marked) {
                fi.Unmark(fi.pagesWritten);
            }
            fi.pagesWritten = false;
            continue;
        }
        if (fi.changed) {
            // No other process reads an exclusively open table: the file stays marked (a crash
            // leaves it to be rebuilt) and is written once, at Flush.
            if (table_.Exclusive()) {
                fi.deferred = true;
            } else {
                fi.Write();
                fi.DropRuns();
            }
        } else if (fi.marked && !fi.deferred) {
            fi.Unmark();  // no key changed: the file as it is stays current
        }
    }
}

void TIndexSet::Flush() {
    if (batch_) return;
    for (auto& f : files_) {
        auto& fi = f->Impl();
        if (fi.writable && fi.problem.empty() && (fi.deferred || fi.changed)) fi.Write();
    }
}

void TIndexSet::TableReplaced() {
    for (auto& f : files_) {
        auto& fi = f->Impl();
        if (!fi.writable || !fi.problem.empty()) continue;
        for (auto& t : fi.tags) fi.Build(t->Impl(), {});
        fi.Write();
    }
}

}  // namespace idx

}  // namespace bde
