// The blob file of a Paradox table (.MB): a 4 KB header, then blocks of whole 4 KB chunks.
// A blob over the suballocation threshold gets a block of its own (type 2); smaller ones share
// 4 KB blocks (type 3) holding up to 64 of them in 16-byte chunks; freed space is a type 4
// block. Every read is checked against the file: a damaged pointer or length raises
// DBIERR_MEMOCORRUPT and nothing outside the file is read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bde/osfile.h"

namespace bde {

class TPxBlobFile {
public:
    static constexpr uint32_t kChunk = 4096;
    static constexpr uint32_t kSubThreshold = 2048;  // blobs up to this size are suballocated

    // Creates an empty blob file (only its header).
    static void CreateEmpty(const std::string& path, bool replace);
    void Open(const std::string& path, bool writable);
    TOsFile& File() { return file_; }

    // The bytes of the blob at ptr (block offset | index, 0xFF for a block of its own), which
    // the record says are `length` bytes long.
    std::string Read(uint32_t ptr, uint32_t length);
    // Stores a blob and returns its pointer. The data is on disk before any record points to
    // it, so a crash leaves at worst unused space.
    uint32_t Write(std::string_view data);
    // Gives a blob's space back. A pointer that does not name a live blob is ignored.
    void Free(uint32_t ptr);
    // Truncates to the header (empty table).
    void Reset();
    // Drops what this open knows of free space (another open has written the file).
    void Forget() {
        scanned_ = false;
        free_.clear();
        subBlock_ = 0;
    }
    uint16_t ModNumber() const { return modNumber_; }

private:
    struct TFreeRun {
        uint64_t Offset;
        uint32_t Chunks;
    };
    [[noreturn]] void Corrupt(uint32_t ptr, const std::string& what) const;
    void ScanFree();
    uint64_t Allocate(uint32_t chunks);  // returns the offset of a run of chunks, marked used by the caller
    uint64_t FileChunksEnd() const;

    TOsFile file_;
    uint16_t modNumber_ = 1;
    bool scanned_ = false;
    std::vector<TFreeRun> free_;
    uint64_t subBlock_ = 0;  // a suballocated block that may have room; 0 when none known
};

}  // namespace bde
