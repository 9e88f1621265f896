// Orders and index files of Paradox tables: the secondary index definitions (.Xnn/.Ynn for one
// field, .XGn/.YGn for composite ones), the in-memory order a cursor walks, and the block tree
// the primary index (.PX) and the secondary indexes' own indexes (.Ynn/.YGn) share.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bde {

class TOsFile;

// A secondary index as a caller asks for it.
struct TPxIndexDef {
    // A single-field ascending index is named after its field (and lives in .Xnn/.Ynn, nn the
    // field number in hex); any other needs a name of its own, which may not be a field's.
    std::string Name = {};
    std::vector<int> Fields = {};  // 0-based field numbers, 1 to 16 of them
    bool Maintained = true;   // stored as incremental (kept current with every change)
    bool Descending = false;
    bool CaseInsensitive = false;  // refused: the notes do not say where the flag is kept
};

// A secondary index found beside a table.
struct TPxIndexInfo {
    TPxIndexDef Def;
    std::string XPath, YPath;
    bool Composite = false;  // .XGn/.YGn
};

// Records in one order: the sequence numbers by rank and the key bytes of each. Keys compare
// as stored bytes (the ASCII sort order), reversed for a descending index; a shorter key given
// to a search compares over its own length (a partial key).
struct TPxOrder {
    std::vector<uint32_t> Seq;   // rank - 1 -> sequence number
    std::vector<uint32_t> Rank;  // sequence number - 1 -> rank (1-based)
    std::string Keys;            // the keys in rank order, KeyLength bytes each
    uint16_t KeyLength = 0;
    bool Descending = false;

    uint32_t Count() const { return uint32_t(Seq.size()); }
    std::string_view KeyAt(uint32_t rank) const { return std::string_view(Keys).substr(size_t(rank - 1) * KeyLength, KeyLength); }
    // The key at rank against key (over key's length): below 0, 0 or above 0 in the order.
    int Compare(uint32_t rank, std::string_view key) const;
    // The first rank whose key is not before key / is after key (Count() + 1 when none).
    uint32_t LowerBound(std::string_view key) const;
    uint32_t UpperBound(std::string_view key) const;
};

namespace pxindex {

// What an index file of the primary-index kind (.PX, .Ynn, .YGn) records about its keys.
struct TTreeShape {
    uint32_t BlockSize = 4096;
    uint8_t BlockCode = 4;
    uint8_t FileType = 1;      // 1 .PX, 4 .Ynn, 7 .YGn
    uint8_t SortOrder = 0;
    uint8_t VersionByte = 12;
    std::vector<std::pair<uint8_t, uint8_t>> KeyFields;  // type code and size byte of each
    uint16_t KeyLength = 0;
    std::string TableName;
};

// One entry of the lowest level: a data block's first key, its number and record count.
struct TTreeEntry {
    std::string Key;
    uint16_t Block = 0;
    uint32_t Count = 0;
};

// The whole file: a 2 KB header, then level after level of blocks (one entry per lower block:
// its first key, its number and the sum of its counts) up to one root block.
std::vector<uint8_t> BuildTree(const TTreeShape& shape, std::vector<TTreeEntry> level);

// An index file's image with every entry's true record count (the file saturates counts), so
// that a change of one lowest-level entry (a data block's first key or record count) patches
// the entries above it in place instead of a rebuild.
class TTreeImage {
public:
    // As BuildTree.
    void Build(const TTreeShape& shape, std::vector<TTreeEntry> level);
    bool Empty() const { return bytes_.empty(); }
    void Clear();
    size_t EntryCount() const { return levels_.empty() ? 0 : levels_[0].Counts.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // Entry i of the lowest level now has this first key and count: it and the entries above
    // it change, and their blocks are noted for WriteTouched.
    void Update(size_t entry, std::string_view key, uint32_t count);
    // Writes the blocks changed since the last write (one write each).
    void WriteTouched(TOsFile& f, bool durable);

private:
    struct TLevel {
        uint32_t FirstBlock = 0;
        std::vector<uint32_t> Counts;
    };
    std::vector<uint8_t> bytes_;
    std::vector<TLevel> levels_;  // lowest first
    uint32_t blockSize_ = 0, per_ = 0;
    uint16_t keyLength_ = 0;
    std::vector<uint32_t> touched_;
};

// Writes image to f, only the header and blocks that differ from last (the image this open
// wrote before; null: everything), and cuts the file to the image's size.
void WriteChanged(TOsFile& f, const std::vector<uint8_t>& image, const std::vector<uint8_t>* last, size_t blockSize,
                  bool durable);

}  // namespace pxindex
}  // namespace bde
