/*
 * Stores, reads and frees blob data in a Paradox .MB file, addressing each blob by a 32-bit
 * pointer whose high bits give a chunk-aligned block offset and whose low byte gives a slot in a
 * suballocated block, or 0xFF for a block of its own. Write picks a slot in a shared 4 KB block
 * for data up to kSubThreshold bytes, else a run of whole chunks from Allocate. Free turns blocks
 * back into type 4 runs. The free list and the subBlock_ hint are built lazily by ScanFree before
 * the first allocation or free after Open or Forget, and are updated in place afterwards.
 */
#include "bde/paradox_blob.h"

#include <algorithm>
#include <cstring>

#include "bde/errors.h"

namespace bde {

namespace {

uint32_t GetLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutLE32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

constexpr uint32_t kEntries = 64;
constexpr uint32_t kEntryBase = 12;                 // the pointer array follows a 12-byte header
// The 64 five-byte entries end at 12 + 320 = 332 (0x14C), so data starts at 0x150, chunk 21.
constexpr uint32_t kFirstSubChunk = 0x150 / 16;     // first 16-byte chunk after the array
// 4096 / 16 = 256 sixteen-byte chunks per block.
constexpr uint32_t kSubChunks = TPxBlobFile::kChunk / 16;
constexpr uint8_t kTypeHeader = 0, kTypeSingle = 2, kTypeSub = 3, kTypeFree = 4;

}  // namespace

void TPxBlobFile::CreateEmpty(const std::string& path, bool replace) {
    std::vector<uint8_t> h(kChunk, 0);
    h[0] = kTypeHeader;
    PutLE16(h.data() + 1, 1);        // the header is one chunk
    PutLE16(h.data() + 3, 1);        // modification count
    PutLE16(h.data() + 0x0B, 0x1000);  // base block size
    PutLE16(h.data() + 0x0D, 0x1000);  // suballocated block size
    h[0x10] = 0x10;                    // suballocation chunk size
    PutLE16(h.data() + 0x11, kEntries);
    PutLE16(h.data() + 0x13, kSubThreshold);
    TOsFile f;
    f.Create(path, replace);
    f.WriteAt(0, h.data(), h.size());
    f.Sync();
}

void TPxBlobFile::Open(const std::string& path, bool writable) {
    file_.Open(path, writable);
    uint8_t h[5] = {};
    if (file_.ReadAt(0, h, 5) < 5 || h[0] != kTypeHeader)
        RaiseError(DBIERR_MEMOCORRUPT, "Blob file " + path + " has no valid header");
    // Stamped into each blob written by this open; a stored 0 is read as 1.
    modNumber_ = GetLE16(h + 3);
    if (modNumber_ == 0) modNumber_ = 1;
    scanned_ = false;
    free_.clear();
    subBlock_ = 0;
}

void TPxBlobFile::Corrupt(uint32_t ptr, const std::string& what) const {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", ptr);
    RaiseError(DBIERR_MEMOCORRUPT, "Blob at " + std::string(b) + " in " + file_.Path() + " is damaged: " + what);
}

uint64_t TPxBlobFile::FileChunksEnd() const {
    uint64_t size = file_.Size();
    // Rounds up, so a 5000-byte file gives 8192: the file's last block may be unpadded, and new
    // blocks must still start on a chunk boundary.
    return (size + kChunk - 1) / kChunk * kChunk;
}

std::string TPxBlobFile::Read(uint32_t ptr, uint32_t length) {
    // For example, 0x00002003 is slot 3 of the block at 0x2000, and 0x000030FF is the block of its
    // own at 0x3000.
    const uint64_t off = ptr & ~0xFFu;
    const uint32_t index = ptr & 0xFF;
    const uint64_t size = file_.Size();
    // Offset 0 is the file header, never a blob.
    if (off < kChunk || off % kChunk != 0 || off + 3 > size) Corrupt(ptr, "the pointer is outside the file");
    uint8_t h[12];
    size_t got = file_.ReadAt(off, h, sizeof h);
    if (got < 3) Corrupt(ptr, "the block header is cut short");
    if (index == 0xFF) {
        if (h[0] != kTypeSingle) Corrupt(ptr, "the block is not a blob block");
        if (got < 9) Corrupt(ptr, "the block header is cut short");
        uint32_t stored = GetLE32(h + 3);
        // A single block is a 9-byte header (type, chunk count, 32-bit length, modification
        // number) followed by the data, so the data may use at most chunks * 4096 - 9 bytes.
        uint64_t room = uint64_t(GetLE16(h + 1)) * kChunk;
        if (stored != length) Corrupt(ptr, "the record gives the length " + std::to_string(length) + ", the block " + std::to_string(stored));
        if (room < 9 || stored > room - 9 || off + 9 + stored > size) Corrupt(ptr, "the length runs past the block or the file");
        std::string data(stored, '\0');
        if (file_.ReadAt(off + 9, data.data(), stored) < stored) Corrupt(ptr, "the data is cut short");
        return data;
    }
    if (h[0] != kTypeSub) Corrupt(ptr, "the block is not a suballocated block");
    if (index >= kEntries) Corrupt(ptr, "the index is out of range");
    uint8_t e[5];
    if (file_.ReadAt(off + kEntryBase + 5 * index, e, 5) < 5) Corrupt(ptr, "the pointer array is cut short");
    // e[4] is the byte count in the last chunk (1..16); Free zeroes the whole entry, so 0 marks an
    // empty slot.
    if (e[4] == 0 || e[4] > 16 || e[1] == 0) Corrupt(ptr, "the blob was deleted");
    // For example, e[0]=21, e[1]=3, e[4]=5 gives start 336 and length 2*16+5 = 37.
    uint32_t start = uint32_t(e[0]) * 16, n = (uint32_t(e[1]) - 1) * 16 + e[4];
    if (start < kFirstSubChunk * 16 || start + n > kChunk || off + start + n > size)
        Corrupt(ptr, "the data runs past its block");
    if (n != length) Corrupt(ptr, "the record gives the length " + std::to_string(length) + ", the block " + std::to_string(n));
    std::string data(n, '\0');
    if (file_.ReadAt(off + start, data.data(), n) < n) Corrupt(ptr, "the data is cut short");
    return data;
}

void TPxBlobFile::ScanFree() {
    // Walks the blocks by their sizes, collecting free ones; a damaged size ends the walk (the
    // space past it is never reused, nothing is overwritten).
    free_.clear();
    subBlock_ = 0;
    const uint64_t size = file_.Size();
    uint64_t off = kChunk;
    while (off + 3 <= size) {
        uint8_t h[3];
        if (file_.ReadAt(off, h, 3) < 3) break;
        uint32_t chunks = GetLE16(h + 1);
        // A zero size or an unexpected type leaves the next block's offset unknown, so the walk
        // stops there.
        if (chunks == 0 || h[0] == kTypeHeader || h[0] > kTypeFree) break;
        if (h[0] == kTypeFree) free_.push_back({off, chunks});
        // The last suballocated block met becomes the hint for small writes.
        if (h[0] == kTypeSub) subBlock_ = off;
        off += uint64_t(chunks) * kChunk;
    }
    scanned_ = true;
}

uint64_t TPxBlobFile::Allocate(uint32_t chunks) {
    if (!scanned_) ScanFree();
    // First fit: the earliest recorded run with enough chunks is used.
    for (size_t i = 0; i < free_.size(); ++i) {
        TFreeRun& r = free_[i];
        if (r.Chunks < chunks) continue;
        uint64_t off = r.Offset;
        if (r.Chunks > chunks) {
            // The rest stays free: its header is written before the front is taken.
            uint8_t h[3] = {kTypeFree, 0, 0};
            PutLE16(h + 1, uint16_t(r.Chunks - chunks));
            file_.WriteAt(off + uint64_t(chunks) * kChunk, h, 3);
            r.Offset += uint64_t(chunks) * kChunk;
            r.Chunks -= chunks;
        } else {
            free_.erase(free_.begin() + ptrdiff_t(i));
        }
        return off;
    }
    // No run fits: the new block goes at the chunk-rounded end of the file, and the caller's write
    // extends the file.
    return FileChunksEnd();
}

uint32_t TPxBlobFile::Write(std::string_view data) {
    const uint32_t n = uint32_t(data.size());
    if (data.size() > 0x0FFFFFF0u) RaiseError(DBIERR_RECTOOBIG, "A blob of " + std::to_string(data.size()) + " bytes is too large");
    // An empty blob takes no space and is pointed to by 0.
    if (n == 0) return 0;
    if (n <= kSubThreshold) {
        // For example, 37 bytes need 3 sixteen-byte chunks.
        const uint32_t need = (n + 15) / 16;
        std::vector<uint8_t> block(kChunk, 0);
        // Try the suballocated block known to have had room, then a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!scanned_) ScanFree();
            uint64_t off = 0;
            if (attempt == 0) {
                if (subBlock_ == 0) continue;
                off = subBlock_;
                std::fill(block.begin(), block.end(), 0);
                // A short read or a changed block type drops the hint, and the second attempt
                // takes a fresh block.
                if (file_.ReadAt(off, block.data(), kChunk) < kFirstSubChunk * 16 || block[0] != kTypeSub) {
                    subBlock_ = 0;
                    continue;
                }
            } else {
                off = Allocate(1);
                std::fill(block.begin(), block.end(), 0);
                block[0] = kTypeSub;
                PutLE16(block.data() + 1, 1);
            }
            // Entries are taken from the last one down; data goes after the highest used chunk.
            int slot = -1;
            uint32_t high = kFirstSubChunk;
            // high is the maximum over live entries only, so space freed below the highest live
            // blob is not reused until the whole block is freed.
            for (int i = int(kEntries) - 1; i >= 0; --i) {
                const uint8_t* e = block.data() + kEntryBase + 5 * i;
                if (e[4] == 0) {
                    if (slot < 0) slot = i;
                } else {
                    high = std::max<uint32_t>(high, uint32_t(e[0]) + e[1]);
                }
            }
            // For example, with high 250, 7 more chunks would end at 257, past the 256 in the
            // block; a full hinted block is forgotten.
            if (slot < 0 || high + need > kSubChunks) {
                if (attempt == 0) subBlock_ = 0;
                continue;
            }
            std::memcpy(block.data() + high * 16, data.data(), n);
            uint8_t* e = block.data() + kEntryBase + 5 * slot;
            e[0] = uint8_t(high);
            e[1] = uint8_t(need);
            PutLE16(e + 2, modNumber_);
            // For example, 37 bytes in 3 chunks leave 37 - 32 = 5 bytes in the last one.
            e[4] = uint8_t(n - (need - 1) * 16);
            // Only up to the end of its data: a blob file is not padded to whole chunks at its
            // end (readers of the format's other writers expect that).
            file_.WriteAt(off, block.data(), (high + need) * 16);
            subBlock_ = off;
            // Blocks are 4096-aligned, so the low byte of the offset is free for the slot number.
            return uint32_t(off) | uint32_t(slot);
        }
        RaiseError(DBIERR_WRITEERR, "No room for a small blob in " + file_.Path());
    }
    // For example, 5000 bytes plus the 9-byte header need (5009 + 4095) / 4096 = 2 chunks.
    const uint32_t chunks = (n + 9 + kChunk - 1) / kChunk;
    if (chunks > 0xFFFF) RaiseError(DBIERR_RECTOOBIG, "A blob of " + std::to_string(n) + " bytes is too large");
    uint64_t off = Allocate(chunks);
    // The offset must stay below 0xFFFFFF00 so that the pointer's low byte can hold 0xFF.
    if (off + uint64_t(chunks) * kChunk > 0xFFFFFF00u) RaiseError(DBIERR_RECTOOBIG, "Blob file " + file_.Path() + " is full");
    std::vector<uint8_t> buf(size_t(n) + 9, 0);
    buf[0] = kTypeSingle;
    PutLE16(buf.data() + 1, uint16_t(chunks));
    PutLE32(buf.data() + 3, n);
    PutLE16(buf.data() + 7, modNumber_);
    std::memcpy(buf.data() + 9, data.data(), n);
    file_.WriteAt(off, buf.data(), buf.size());
    return uint32_t(off) | 0xFF;
}

void TPxBlobFile::Free(uint32_t ptr) {
    const uint64_t off = ptr & ~0xFFu;
    const uint32_t index = ptr & 0xFF;
    const uint64_t size = file_.Size();
    if (off < kChunk || off % kChunk != 0 || off + 3 > size) return;
    uint8_t h[3];
    if (file_.ReadAt(off, h, 3) < 3) return;
    // Scanning before the type byte changes keeps this block from being both found by the scan and
    // pushed below.
    if (!scanned_) ScanFree();
    if (index == 0xFF) {
        if (h[0] != kTypeSingle) return;
        uint32_t chunks = GetLE16(h + 1);
        if (chunks == 0) return;
        uint8_t t = kTypeFree;
        // Only the type changes; the chunk count stays, so later scans can still step over the
        // run.
        file_.WriteAt(off, &t, 1);
        free_.push_back({off, chunks});
        return;
    }
    if (h[0] != kTypeSub || index >= kEntries) return;
    std::vector<uint8_t> block(kChunk, 0);
    if (file_.ReadAt(off, block.data(), kChunk) < kFirstSubChunk * 16) return;
    uint8_t* e = block.data() + kEntryBase + 5 * index;
    if (e[4] == 0) return;
    std::memset(e, 0, 5);
    bool any = false;
    for (uint32_t i = 0; i < kEntries; ++i) any = any || block[kEntryBase + 5 * i + 4] != 0;
    // With no live entry left, the block becomes a one-chunk free run and stops being the hint.
    if (!any) {
        block[0] = kTypeFree;
        file_.WriteAt(off, block.data(), 3);
        free_.push_back({off, 1});
        if (subBlock_ == off) subBlock_ = 0;
    } else {
        file_.WriteAt(off + kEntryBase + 5 * index, e, 5);
        // A block that just gained a slot becomes the hint for the next small write.
        subBlock_ = off;
    }
}

void TPxBlobFile::Reset() {
    file_.Truncate(kChunk);
    free_.clear();
    subBlock_ = 0;
    // After truncation there are no blocks, so the empty free list is already complete and no scan
    // is needed.
    scanned_ = true;
}

}  // namespace bde
