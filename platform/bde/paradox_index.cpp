#include "bde/paradox_index.h"

#include <algorithm>
#include <cstring>

#include "bde/osfile.h"
#include "bde/paradox_codec.h"

namespace bde {

namespace {

constexpr size_t kBlockHead = 6;
constexpr size_t kFixedHead = 0x58;

void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

int TPxOrder::Compare(uint32_t rank, std::string_view key) const {
    std::string_view k = KeyAt(rank).substr(0, key.size());
    int r = std::memcmp(k.data(), key.data(), std::min(k.size(), key.size()));
    if (r == 0 && k.size() != key.size()) r = k.size() < key.size() ? -1 : 1;
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
    return Descending ? -r : r;
}

uint32_t TPxOrder::LowerBound(std::string_view key) const {
    uint32_t lo = 1, hi = Count() + 1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (Compare(mid, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

uint32_t TPxOrder::UpperBound(std::string_view key) const {
    uint32_t lo = 1, hi = Count() + 1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (Compare(mid, key) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

namespace pxindex {

std::vector<uint8_t> BuildTree(const TTreeShape& s, std::vector<TTreeEntry> level) {
    const uint32_t recLen = s.KeyLength + 6u;
    const uint32_t per = uint32_t((s.BlockSize - kBlockHead) / recLen);
    std::vector<std::vector<uint8_t>> blocks;  // numbered from 1
    uint32_t totalRecords = 0;
    int levels = 0;
    uint16_t root = 0;
    if (!level.empty()) {
        for (;;) {
            ++levels;
            std::vector<TTreeEntry> upper;
            size_t first = blocks.size();
            for (size_t i = 0; i < level.size(); i += per) {
                size_t n = std::min<size_t>(per, level.size() - i);
                std::vector<uint8_t> blk(s.BlockSize, 0);
                uint32_t sum = 0;
                for (size_t j = 0; j < n; ++j) {
                    uint8_t* r = blk.data() + kBlockHead + j * recLen;
                    const TTreeEntry& e = level[i + j];
                    std::memcpy(r, e.Key.data(), std::min<size_t>(e.Key.size(), s.KeyLength));
                    EncodePxInt(r + s.KeyLength, 2, e.Block);
                    EncodePxInt(r + s.KeyLength + 2, 2, std::min<uint32_t>(e.Count, 0x7FFF));
                    EncodePxInt(r + s.KeyLength + 4, 2, 0);
                    sum += e.Count;
                }
                PutLE16(blk.data() + 4, uint16_t((n - 1) * recLen));
                totalRecords += uint32_t(n);
                blocks.push_back(std::move(blk));
                upper.push_back({level[i].Key, uint16_t(blocks.size()), sum});
            }
            // Each level's blocks are chained on their own.
            for (size_t i = first; i < blocks.size(); ++i) {
                PutLE16(blocks[i].data(), i + 1 < blocks.size() ? uint16_t(i + 2) : 0);
                PutLE16(blocks[i].data() + 2, i > first ? uint16_t(i) : 0);
            }
            if (upper.size() == 1) {
                root = upper[0].Block;
                break;
            }
            level = std::move(upper);
        }
    }
    const size_t nameLen = s.VersionByte >= 0x0C ? 261 : 79;
    std::vector<uint8_t> head(0x800, 0);
    PutLE16(head.data(), uint16_t(recLen));
    PutLE16(head.data() + 2, 0x800);
    head[4] = s.FileType;
    head[5] = s.BlockCode;
    PutLE32(head.data() + 6, totalRecords);
    PutLE16(head.data() + 0x0A, uint16_t(blocks.size()));
    PutLE16(head.data() + 0x0C, uint16_t(blocks.size()));
    PutLE16(head.data() + 0x0E, blocks.empty() ? 0 : 1);
    PutLE16(head.data() + 0x10, uint16_t(blocks.size()));
    PutLE16(head.data() + 0x1E, root);
    head[0x20] = uint8_t(levels);
    PutLE16(head.data() + 0x21, uint16_t(s.KeyFields.size()));
    head[0x29] = s.SortOrder;
    head[0x39] = s.VersionByte;
    PutLE16(head.data() + 0x3A, uint16_t(blocks.size()));
    size_t pos = kFixedHead;
    for (auto [type, size] : s.KeyFields) {
        head[pos++] = type;
        head[pos++] = size;
    }
    pos += 4;  // run-time table name pointer
    std::memcpy(head.data() + pos, s.TableName.data(), std::min(s.TableName.size(), nameLen - 1));
    std::vector<uint8_t> out = std::move(head);
    for (auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

void WriteChanged(TOsFile& f, const std::vector<uint8_t>& img, const std::vector<uint8_t>* last, size_t unit, bool durable) {
    size_t from = 0;
    if (last) {
        // Runs of whole units (the header counts as one) that differ, one write each.
        while (from < img.size()) {
            size_t len = std::min(from == 0 ? size_t(0x800) : unit, img.size() - from);
            size_t end = from + len;
            if (end <= last->size() && std::memcmp(img.data() + from, last->data() + from, len) == 0) {
                from = end;
                continue;
            }
            size_t to = end;
            while (to < img.size()) {
                size_t l = std::min(unit, img.size() - to);
                if (to + l <= last->size() && std::memcmp(img.data() + to, last->data() + to, l) == 0) break;
                to += l;
            }
            f.WriteAt(from, img.data() + from, to - from);
            from = to;
        }
    } else {
        f.WriteAt(0, img.data(), img.size());
    }
    if (f.Size() > img.size()) f.Truncate(img.size());
    if (durable) f.Sync();
}

}  // namespace pxindex
}  // namespace bde
