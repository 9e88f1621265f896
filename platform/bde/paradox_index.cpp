/*
 * Searches an in-memory key order by binary search and builds and patches the block trees of
 * Paradox index files. BuildTree packs the lowest-level entries into fixed-size blocks, then packs
 * one entry per block into the next level, and repeats until one root block is left, with a 2 KB
 * header in front. TTreeImage builds through BuildTree while keeping each level's block positions
 * and uncapped counts, so that Update can rewrite single entries in the byte image and
 * WriteTouched can write only the blocks it changed. WriteChanged instead writes a whole new
 * image, skipping the header and blocks that match the image written before.
 */
#include "bde/paradox_index.h"

#include <algorithm>
#include <cstring>

#include "bde/osfile.h"
#include "bde/paradox_codec.h"

namespace bde {

namespace {

// Each block starts with the next block number, the previous block number and the offset of its
// last record, two bytes each.
constexpr size_t kBlockHead = 6;
// Offset in the header where the key-field list starts.
constexpr size_t kFixedHead = 0x58;

// Little-endian, unlike the big-endian record fields written with EncodePxInt.
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

int TPxOrder::Compare(uint32_t rank, std::string_view key) const {
    // The stored key is cut to the search key's length, so a shorter search key matches as a
    // prefix: stored ABC against AB gives 0. Descending negates the result, which keeps ranks
    // ascending under the comparison for the binary searches.
    std::string_view k = KeyAt(rank).substr(0, key.size());
    int r = std::memcmp(k.data(), key.data(), std::min(k.size(), key.size()));
    if (r == 0 && k.size() != key.size()) r = k.size() < key.size() ? -1 : 1;
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
    return Descending ? -r : r;
}

uint32_t TPxOrder::LowerBound(std::string_view key) const {
    // Half-open binary search over ranks 1 to Count(). With keys A, B, B, C, LowerBound(B) is 2
    // and UpperBound(B) is 4, so the matches are ranks 2 and 3. An empty order gives 1.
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
    // A record is the key followed by three 2-byte fields: the block number, the count capped at
    // 0x7FFF, and zero. With 4096-byte blocks and a 10-byte key, a record is 16 bytes and a block
    // holds (4096 - 6) / 16 = 255 records.
    const uint32_t recLen = s.KeyLength + 6u;
    const uint32_t per = uint32_t((s.BlockSize - kBlockHead) / recLen);
    std::vector<std::vector<uint8_t>> blocks;  // numbered from 1
    uint32_t totalRecords = 0;
    int levels = 0;
    uint16_t root = 0;
    // For example, 600 entries fill blocks 1 to 3 with 255, 255 and 90 records; their three upper
    // entries fill block 4, the root, and levels is 2. An empty entry list gives the header alone,
    // with root 0.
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
                    // Longer keys are cut to KeyLength; shorter ones keep the block's zero
                    // padding.
                    std::memcpy(r, e.Key.data(), std::min<size_t>(e.Key.size(), s.KeyLength));
                    EncodePxInt(r + s.KeyLength, 2, e.Block);
                    EncodePxInt(r + s.KeyLength + 2, 2, std::min<uint32_t>(e.Count, 0x7FFF));
                    EncodePxInt(r + s.KeyLength + 4, 2, 0);
                    // The entry above gets the uncapped sum, which is capped only when that
                    // level's record is written.
                    sum += e.Count;
                }
                PutLE16(blk.data() + 4, uint16_t((n - 1) * recLen));
                totalRecords += uint32_t(n);
                blocks.push_back(std::move(blk));
                // blocks.size() after the push is this block's 1-based number.
                upper.push_back({level[i].Key, uint16_t(blocks.size()), sum});
            }
            // Each level's blocks are chained on their own.
            for (size_t i = first; i < blocks.size(); ++i) {
                // The block at index i is number i + 1, so its next block is i + 2 and its
                // previous is i. blocks.size() ends at this level here, so the first and last
                // blocks of each level get 0.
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
    // The name field is 261 bytes from version byte 0x0C on, else 79. Copying at most one byte
    // less leaves a terminating zero in the zeroed header.
    const size_t nameLen = s.VersionByte >= 0x0C ? 261 : 79;
    std::vector<uint8_t> head(0x800, 0);
    PutLE16(head.data(), uint16_t(recLen));
    PutLE16(head.data() + 2, 0x800);
    head[4] = s.FileType;
    head[5] = s.BlockCode;
    // Records across every level, root included.
    PutLE32(head.data() + 6, totalRecords);
    PutLE16(head.data() + 0x0A, uint16_t(blocks.size()));
    PutLE16(head.data() + 0x0C, uint16_t(blocks.size()));
    // The first block is 1 when any block exists.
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
    // Blocks follow the header in number order, so block b starts at 0x800 + (b - 1) * BlockSize,
    // the position that Update and WriteTouched use.
    for (auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

void TTreeImage::Build(const TTreeShape& shape, std::vector<TTreeEntry> level) {
    blockSize_ = shape.BlockSize;
    keyLength_ = shape.KeyLength;
    // Must equal BuildTree's records per block, because Update finds entries with it.
    per_ = uint32_t((shape.BlockSize - kBlockHead) / (shape.KeyLength + 6u));
    touched_.clear();
    // The levels as BuildTree lays them out: the lowest from block 1, each next one after it,
    // an entry per block of the level below carrying the sum of its counts.
    levels_.clear();
    if (!level.empty()) {
        TLevel l;
        l.FirstBlock = 1;
        for (const TTreeEntry& e : level) l.Counts.push_back(e.Count);
        levels_.push_back(std::move(l));
        for (;;) {
            const TLevel& low = levels_.back();
            // A level that fits in one block is the root, the same place where BuildTree stops.
            // Otherwise the next level starts right after this level's blocks and holds one summed
            // count per block.
            const size_t blocks = (low.Counts.size() + per_ - 1) / per_;
            if (blocks == 1) break;
            TLevel up;
            up.FirstBlock = low.FirstBlock + uint32_t(blocks);
            for (size_t i = 0; i < low.Counts.size(); i += per_) {
                uint32_t sum = 0;
                for (size_t j = i; j < std::min(low.Counts.size(), i + per_); ++j) sum += low.Counts[j];
                up.Counts.push_back(sum);
            }
            levels_.push_back(std::move(up));
        }
    }
    bytes_ = BuildTree(shape, std::move(level));
}

void TTreeImage::Clear() {
    bytes_.clear();
    levels_.clear();
    touched_.clear();
}

void TTreeImage::Update(size_t entry, std::string_view key, uint32_t count) {
    // Out-of-range entries and an empty image change nothing.
    if (levels_.empty() || entry >= levels_[0].Counts.size()) return;
    const uint32_t recLen = keyLength_ + 6u;
    // The change in count is added to this entry and to every entry above it; levels_ keeps the
    // counts uncapped and writes them capped at 0x7FFF.
    const int64_t delta = int64_t(count) - int64_t(levels_[0].Counts[entry]);
    const size_t keyLen = std::min<size_t>(key.size(), keyLength_);
    size_t idx = entry;
    bool keyMoves = true;
    for (TLevel& l : levels_) {
        const uint32_t block = l.FirstBlock + uint32_t(idx / per_);
        // Entry idx of a level sits in block FirstBlock + idx / per_ at slot idx % per_, past the
        // 2 KB header and the block head.
        uint8_t* r = bytes_.data() + 0x800 + size_t(block - 1) * blockSize_ + kBlockHead + (idx % per_) * recLen;
        bool changed = false;
        if (keyMoves) {
            // Only the first min(key size, KeyLength) bytes are compared and written.
            keyMoves = std::memcmp(r, key.data(), keyLen) != 0;
            if (keyMoves) std::memcpy(r, key.data(), keyLen);
            changed = keyMoves;
        }
        if (delta != 0) {
            l.Counts[idx] = uint32_t(int64_t(l.Counts[idx]) + delta);
            EncodePxInt(r + keyLength_ + 2, 2, std::min<uint32_t>(l.Counts[idx], 0x7FFF));
            changed = true;
        }
        if (changed) touched_.push_back(block);
        // The entry above names this block by its first entry's key.
        keyMoves = keyMoves && idx % per_ == 0;
        if (!keyMoves && delta == 0) break;
        // With 255 per block, a new key for entry 510 (slot 0 of block 3) is copied to entry 2 of
        // the level above. That entry is not first in its block, so the key rises no further,
        // while a count change still climbs to the top.
        idx /= per_;
    }
}

void TTreeImage::WriteTouched(TOsFile& f, bool durable) {
    // Sorting and dropping duplicates writes each block once, in file order, however often Update
    // noted it.
    std::sort(touched_.begin(), touched_.end());
    touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
    for (uint32_t b : touched_) {
        const size_t at = 0x800 + size_t(b - 1) * blockSize_;
        f.WriteAt(at, bytes_.data() + at, blockSize_);
    }
    // The file is synced only when durable is set and something was written; the list is emptied
    // either way.
    if (durable && !touched_.empty()) f.Sync();
    touched_.clear();
}

void WriteChanged(TOsFile& f, const std::vector<uint8_t>& img, const std::vector<uint8_t>* last, size_t unit, bool durable) {
    size_t from = 0;
    if (last) {
        // Runs of whole units (the header counts as one) that differ, one write each.
        while (from < img.size()) {
            // The first unit is the 0x800-byte header and later units are blockSize bytes. A unit
            // equal to the same bytes of last is skipped, and one reaching past the end of last
            // counts as changed.
            size_t len = std::min(from == 0 ? size_t(0x800) : unit, img.size() - from);
            size_t end = from + len;
            if (end <= last->size() && std::memcmp(img.data() + from, last->data() + from, len) == 0) {
                from = end;
                continue;
            }
            // The run grows over following units until one matches last, so blocks 3 and 4 both
            // changed give a single write of two blocks.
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
    // A tree that shrank leaves nothing past its end. The sync below happens even when nothing was
    // written.
    if (f.Size() > img.size()) f.Truncate(img.size());
    if (durable) f.Sync();
}

}  // namespace pxindex
}  // namespace bde
