/*
 * Reads and writes Paradox tables: the .DB file of fixed-length records in a chain of blocks, its
 * blob file (.MB), its primary index (.PX) and its secondary indexes (.Xnn/.Ynn pairs).
 * TPxTable::TImpl holds an open's state: the decoded header and its raw image, the data blocks in
 * chain order with their record counts and first keys, the free list, one cached block, and per
 * secondary index the records it keeps in memory. TPxTable's public calls mostly forward to it,
 * while TPxRecord holds one record's bytes and pending blob values and converts field values to
 * and from them. A change takes the write lock byte (unless the open is exclusive), rereads the
 * chain when another open moved the header, rewrites blocks, then writes the header, the .PX and
 * the secondary index files in that order; inside a batch the index files wait for EndBatch.
 * Opening checks the header, walks the chain and compares each index with one built from the
 * table, rebuilding any that differ when the open may write.
 */
#include "bde/paradox.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "bde/errors.h"
#include "bde/osfile.h"
#include "rtl/sysutils.h"
#include "bde/paradox_blob.h"
#include "bde/paradox_codec.h"
#include "bde/paradox_index.h"

namespace bde {

namespace {

// Lock bytes far beyond any real data: one held by every open (shared or exclusive), one held
// by a writer for the duration of one write.
constexpr uint64_t kOpenLock = 0x7FFFFFF0;
// Locks are taken on single bytes through TOsFile (open-file-description locks), so these offsets
// only need to lie beyond any data byte a table file can reach.
constexpr uint64_t kWriteLock = 0x7FFFFFF1;
// Every data block starts with a 6-byte head: the next block's number, the previous block's number
// and a signed 16-bit field giving the offset of the last record, so a block with n records stores
// (n-1)*RecordSize and an empty one stores -RecordSize (see WriteBlock and LoadChain).
constexpr size_t kBlockHead = 6;
constexpr size_t kFixedHead = 0x58;   // the fixed part every version has
constexpr size_t kHead4 = 0x78;       // with the part version 4 and later data files add

// Every header and block field is stored little-endian; these read and write 16- and 32-bit values
// byte by byte, so host byte order and alignment do not matter.
uint32_t GetLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutLE32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// True for anything stat can reach, directories included; only used to choose between opening and
// creating companion and index files.
bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// The directory part of a path: "/data/orders.db" gives "/data", "orders.db" gives "." and
// "/orders.db" gives "/".
std::string DirOf(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? "." : (s == 0 ? "/" : p.substr(0, s));
}

// The leaf without its last extension: "/data/Orders.db" gives "Orders"; the dot is searched only
// in the leaf, so a dotted directory name is never cut.
std::string BaseName(const std::string& p) {
    size_t s = p.find_last_of('/');
    std::string leaf = s == std::string::npos ? p : p.substr(s + 1);
    size_t dot = leaf.find_last_of('.');
    return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

// ASCII-only case folding: bytes above 0x7F compare exactly, so names that differ only in national
// letters' case count as different.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// A companion file (.MB, .PX) beside the table: an existing one in any case, else the
// extension in the case of the table's own.
std::string Companion(const std::string& path, const char* upperExt) {
    // A dot that sits before the last slash belongs to a directory, so such a path has no
    // extension and the whole path is the stem ("/a.b/orders" gives stem "/a.b/orders").
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path : path.substr(0, dot);
    std::string ext = upperExt;
    // The case follows the first letter of the table's extension: "orders.db" gives ".mb",
    // "ORDERS.DB" gives ".MB"; an existing file in any case still wins at the lookup below.
    bool lower = dot != std::string::npos && dot + 1 < path.size() && std::islower(static_cast<unsigned char>(path[dot + 1]));
    if (lower)
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // FindNoCase returns "" when nothing matches, and the expected name is returned so callers can
    // create the file there.
    std::string found = FindNoCase(stem + ext);
    return found.empty() ? stem + ext : found;
}

// Secondary index files beside a table (base.Xnn, base.Ynn, base.XGn, base.YGn in any case).
std::vector<std::string> SecondaryIndexFiles(const std::string& path) {
    // A name qualifies when it is the table's base name (any case), a dot and three characters: X
    // or Y, then a hex digit or G, then a hex digit; "ORDERS.X02" and "orders.yg1" match,
    // "orders.x2" does not.
    std::vector<std::string> found;
    std::string base = BaseName(path);
    DIR* d = ::opendir(DirOf(path).c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.size() != base.size() + 4 || name[base.size()] != '.' || !SameNoCase(name.substr(0, base.size()), base)) continue;
        char k = char(std::toupper(static_cast<unsigned char>(name[base.size() + 1])));
        if ((k == 'X' || k == 'Y') && std::isxdigit(static_cast<unsigned char>(name[base.size() + 3])) &&
            (std::isxdigit(static_cast<unsigned char>(name[base.size() + 2])) || std::toupper(static_cast<unsigned char>(name[base.size() + 2])) == 'G'))
            found.push_back(name);
    }
    ::closedir(d);
    // Sorted so the files come back in the same order on every open, which fixes the numbering of
    // secondary indexes that LoadSecondaries publishes.
    std::sort(found.begin(), found.end());
    return found;
}



// One row per field type this engine reads and writes: the type code, the letter used to name the
// type, the stored size for fixed-size types and the lowest version Create allows it in.
struct TTypeInfo {
    TPxFieldType Type;
    char Letter;
    int Fixed;       // stored bytes; 0 = from the size byte
    int MinVersion;  // 4 or 5: the first file version that has the type
};

// A field whose code is not in this table is kept as unknown by ParseHeader, which makes the whole
// table read-only; rows with MinVersion 3 pass Create's version check for every version it
// accepts.
constexpr TTypeInfo kTypes[] = {
    {TPxFieldType::Alpha, 'A', 0, 3},      {TPxFieldType::Date, 'D', 4, 3},
    {TPxFieldType::Short, 'S', 2, 3},      {TPxFieldType::Long, 'I', 4, 5},
    {TPxFieldType::Currency, '$', 8, 3},   {TPxFieldType::Number, 'N', 8, 3},
    {TPxFieldType::Logical, 'L', 1, 5},    {TPxFieldType::Memo, 'M', 0, 4},
    {TPxFieldType::Blob, 'B', 0, 4},       {TPxFieldType::FmtMemo, 'F', 0, 4},
    {TPxFieldType::Ole, 'O', 0, 4},        {TPxFieldType::Graphic, 'G', 0, 4},
    {TPxFieldType::Time, 'T', 4, 5},       {TPxFieldType::Timestamp, '@', 8, 5},
    {TPxFieldType::AutoInc, '+', 4, 5},    {TPxFieldType::Bcd, '#', 17, 5},
    {TPxFieldType::Bytes, 'Y', 0, 5},
};

// Linear search over the table; nullptr for a code this engine does not know.
const TTypeInfo* InfoOf(uint8_t code) {
    for (const TTypeInfo& t : kTypes)
        if (uint8_t(t.Type) == code) return &t;
    return nullptr;
}

// The version byte written for a version number, and back.
uint8_t VersionByte(int version) {
    // Only 4, 5 and 7 have a version byte this code writes; every other number raises
    // DBIERR_INVALIDPARAM, and Create calls this before doing anything else.
    switch (version) {
        case 4: return 0x09;
        case 5: return 0x0B;
        case 7: return 0x0C;
        default: RaiseError(DBIERR_INVALIDPARAM, "Paradox table version " + std::to_string(version) + " cannot be created (4, 5 or 7)");
    }
}

int VersionNumberOf(uint8_t b) {
    // Maps ranges of version bytes to version numbers in tens: 0x09 gives 40, 0x0B gives 50, 0x0C
    // gives 70, 4 gives 35, anything up to 3 gives 30.
    if (b <= 3) return 30;
    if (b == 4) return 35;
    if (b <= 9) return 40;
    if (b <= 11) return 50;
    return 70;
}

// The table name in the header: 261 bytes from version 7 on, 79 before.
size_t TableNameLength(uint8_t versionByte) { return versionByte >= 0x0C ? 261 : 79; }

// Decoded header fields shared by the table and its builder.
struct THeader {
    // The defaults describe a non-keyed table (FileType 2) with 4 KB blocks and the version 7
    // byte; ParseHeader overwrites every field it decodes.
    uint16_t RecordSize = 0, HeaderSize = 0;
    uint8_t FileType = 2, MaxTableSize = 4, VersionByte = 0x0C;
    uint32_t NumRecords = 0;
    uint16_t UsedBlocks = 0, FileBlocks = 0, FirstBlock = 0, LastBlock = 0;
    uint16_t NumFields = 0, KeyFields = 0;
    uint8_t SortOrder = 0;
    int32_t AutoInc = 0;
    uint16_t FreeHead = 0;
    uint16_t CodePage = 0;
};

}  // namespace

// ====================================================================== types

char PxTypeLetter(TPxFieldType type) {
    // Unknown codes give '?' rather than raising, so a report can still name the field.
    const TTypeInfo* t = InfoOf(uint8_t(type));
    return t ? t->Letter : '?';
}

std::optional<TPxFieldType> PxTypeOfLetter(char letter) {
    // The letter is upper-cased first, so 'a' and 'A' both give Alpha; no match gives nullopt.
    char up = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const TTypeInfo& t : kTypes)
        if (t.Letter == up) return t.Type;
    return std::nullopt;
}

// The blob types form one contiguous range of codes. Fields of these types end in a 10-byte tail
// (a 4-byte .MB pointer, a 4-byte length and a 2-byte modification number) that ReadBlob, Pack and
// PostLocked read and write.
bool PxIsBlobType(TPxFieldType type) { return uint8_t(type) >= 0x0C && uint8_t(type) <= 0x10; }

// ====================================================================== the open table

struct TPxTable::TImpl {
    // A data block as this open tracks it; only blocks holding at least one record are kept, so
    // Count is never 0 for an entry of blocks_.
    struct TBlock {
        uint16_t No = 0;
        uint32_t Count = 0;
        std::string FirstKey;  // keyed tables: the key of the block's first record
    };

    // Holds the open lock at kOpenLock for as long as the table is open; Pack replaces the
    // descriptor and takes the lock again.
    TOsFile file_;
    std::string path_;
    TPxOpenOptions options_;
    bool readOnly_ = false, exclusive_ = false;
    // The full header bytes; SyncWithDisk compares its fixed part with the file to see whether
    // another open changed the table, and WriteHeader patches it in place before writing.
    std::vector<uint8_t> head_;  // the whole header as read or last written
    THeader h_;
    // MaxTableSize (the block size code) times 1024, so code 4 gives 4096-byte blocks.
    uint32_t blockSize_ = 0;
    // The summed length of the key fields, which are the first KeyFields fields of each record; 0
    // means the table has no key, which makes inserts append, disables FindKey and stops secondary
    // indexes keeping their records in memory.
    uint16_t keyLength_ = 0;
    int codePage_ = 1252;
    std::string sortOrder_;
    std::vector<TPxFieldDesc> fields_;
    std::unique_ptr<TCodePageConverter> converter_;
    // Messages gathered while opening (mismatched counts, rebuilt indexes, missing files);
    // SyncWithDisk drops whatever its reload of the chain adds again.
    std::vector<std::string> report_;
    std::unique_ptr<TPxBlobFile> blobs_;
    bool hasBlobs_ = false;
    bool keyWritable_ = true;  // false for keyed tables whose sort order we cannot reproduce
    // Set by ParseHeader when any field has a type code not in kTypes; such a table stays
    // read-only because record sizes of those fields cannot be checked or written.
    bool unknownTypes_ = false;

    std::vector<TBlock> blocks_;      // the data blocks in chain order
    std::vector<uint32_t> starts_;    // sequence number - 1 of each block's first record
    // Records held by all blocks_, always the sum of their counts (Reindex), never the header's
    // count.
    uint32_t count_ = 0;
    std::vector<uint16_t> freeList_;  // free blocks, head first
    uint16_t fileBlocks_ = 0;         // blocks the file holds
    // Bumped by Reindex and WriteHeader; Order() caches a sort order per index and rebuilds it
    // once this moves.
    uint64_t generation_ = 1;
    // Nesting depth of WriteLock: Post calls InsertRecord or WriteRecord inside its own lock, and
    // only the outermost level takes and releases the file lock.
    int lockDepth_ = 0;
    // The primary index as last written by this open (valid while pxKnown_): a change writes
    // only the parts that differ.
    pxindex::TTreeImage px_;
    bool pxKnown_ = false;
    TOsFile pxFile_;  // kept open between changes while pxKnown_ (a pack renames the file)

    // One block read ahead.
    uint16_t cachedNo_ = 0;
    // Holds block cachedNo_; cachedNo_ 0 means empty, since block numbers start at 1.
    std::vector<uint8_t> cache_;

    // ---- opening ----
    void OpenFiles(const std::string& name, const TPxOpenOptions& options);
    void ParseHeader(const std::vector<uint8_t>& head, uint64_t fileSize);
    void LoadChain();
    void CheckIndex();

    // ---- helpers ----
    uint64_t BlockOffset(uint16_t no) const { return h_.HeaderSize + uint64_t(no - 1) * blockSize_; }
    // Records that fit after the block head: a 4096-byte block of 100-byte records holds
    // (4096-6)/100 = 40.
    uint32_t PerBlock() const { return uint32_t((blockSize_ - kBlockHead) / h_.RecordSize); }
    const uint8_t* Block(uint16_t no);
    void InvalidateCache() { cachedNo_ = 0; }
    void Reindex();  // starts_ and count_ from blocks_
    std::pair<size_t, uint32_t> Locate(uint32_t seqNo) const;  // block index, record within
    void CheckWritable() const;
    void CheckExclusive(const char* what) const;
    void WriteLock();
    void WriteUnlock();
    void SyncWithDisk();
    void WriteHeader();
    void WriteBlock(uint16_t no, uint16_t next, uint16_t prev, const uint8_t* records, uint32_t n);
    void SetNext(uint16_t no, uint16_t next);
    void SetPrev(uint16_t no, uint16_t prev);
    uint16_t AllocBlock();
    void FreeBlock(uint16_t no);
    // Syncs the data file only when the open asked for durability; called between dependent writes
    // so a crash cannot reorder them on disk.
    void Durable() {
        if (options_.Durable) file_.Sync();
    }
    // Plain byte comparison of the key prefix of two records, which is why ParseHeader only lets
    // the key be written under the ASCII sort order when it holds alpha fields.
    int CompareKey(const uint8_t* a, const uint8_t* b) const { return std::memcmp(a, b, keyLength_); }
    // Fills blank auto-increment fields from the header counter and raises the counter past any
    // value given explicitly.
    void AssignAutoInc(uint8_t* rec);
    // The .PX after a change; changed: the one data block (index in blocks_) whose count or
    // first key changed when the block list did not, which patches the kept image in place.
    void WriteIndex(size_t changed = SIZE_MAX);
    pxindex::TTreeImage BuildIndex() const;
    pxindex::TTreeShape TreeShape(uint8_t fileType, const std::vector<int>& keyFields, uint16_t keyLength) const;

    // ---- secondary indexes ----
    struct TSecondary {
        TPxIndexInfo Info;
        // The index file (.Y) as this open last wrote or read it (empty: unknown). Changes
        // that keep the block list patch the entries of the blocks they touched (YEntries,
        // chain indexes) in place; others (YWhole) rebuild it and write what differs.
        pxindex::TTreeImage Y;
        // Chain indexes of the blocks whose first record or count changed since the last write, so
        // only their .Y entries are patched; may repeat.
        std::vector<size_t> YEntries;
        // Set when the block list itself changed (a split, a new or emptied block), which means
        // the .Y image has to be built anew.
        bool YWhole = true;
        // Both files stay open between changes while their images are known.
        TOsFile XFile, YFile;
        // The .X header without the layout's fields (built once), and each block's place in
        // the chain (by block number; rebuilt after the chain changed).
        std::vector<uint8_t> HeadTemplate;
        // Maps a block number to its place in Blocks (UINT32_MAX: not in the chain); XBlockBytes
        // builds it lazily and every change to the chain sets WhereValid false.
        std::vector<uint32_t> Where;
        bool WhereValid = false;
        // Known: the record file (.X) holds exactly the layout below (Blocks and Free), so a
        // change writes only its dirty blocks and the header.
        bool Known = false;
        // The index's records block by block in chain order (each block's records packed,
        // in order). Keyed tables keep them up to date change by change; invalid, they are
        // built from the table and laid out afresh.
        struct TXBlock {
            uint16_t No = 0;
            // The block's records packed back to back, each XRecordLength bytes; never empty while
            // the block is in Blocks.
            std::string Recs;
        };
        std::vector<TXBlock> Blocks;
        std::vector<uint16_t> Free;   // blocks outside the chain, the free list's head first
        uint16_t FileBlocks = 0;      // blocks the file holds
        // Records in all Blocks, written to the .X header's record count.
        uint32_t Count = 0;
        // Block numbers whose bytes differ from the file; WriteSecondary sorts and deduplicates
        // them before writing.
        std::vector<uint16_t> Dirty;  // blocks to write (any order, may repeat)
        // True only for keyed tables after the records were read or built; SecChange and SecRehint
        // then edit them record by record, and any mismatch clears it so the next write rebuilds
        // from the table.
        bool RecordsValid = false;
    };
    std::vector<TSecondary> secs_;
    std::vector<TPxIndexInfo> secInfo_;      // the public view of secs_
    std::vector<std::string> secDamaged_;    // X files that could not be read
    // A sort order of the table's records under one index, valid while Generation equals the
    // table's generation_.
    struct TCachedOrder {
        uint64_t Generation = 0;
        TPxOrder Order;
    };
    // Keyed by index number, -1 standing for the primary key; PublishSecondaries clears it because
    // index numbers shift when indexes are added or dropped.
    std::map<int, TCachedOrder> orders_;
    // Nesting depth of BeginBatch; while above 0, WriteSecondaries only notes that the index files
    // are due.
    int batch_ = 0;
    bool secPending_ = false;  // secondary files to write when the batch ends
    void LoadSecondaries();
    std::optional<TPxIndexInfo> ParseSecondary(const std::string& xPath, std::string& why) const;
    uint16_t IndexLength(const TPxIndexDef& d) const;
    // The X records of an index in its order, and the order itself (either may be null).
    void BuildSecondary(const TPxIndexInfo& info, std::vector<std::string>* xRecords, TPxOrder* order);
    // Index fields, then the table key, then the 2-byte Hint: a 20-byte index field over a 4-byte
    // key gives 26-byte records.
    size_t XRecordLength(const TPxIndexDef& d) const { return size_t(IndexLength(d)) + keyLength_ + 2; }
    // An index record of table record r: the index fields, then the primary key (x holds
    // IndexLength + KeyLength bytes; the block hint after them is the caller's).
    void ComposeXRecord(const TPxIndexDef& d, const uint8_t* r, uint8_t* x) const;
    // Index records compare by their fields in the index's direction, then by the key.
    bool XLess(const TPxIndexDef& d, size_t idxLen, const char* a, const char* b) const {
        // Only the index fields follow the index's direction; ties are broken by the key in
        // ascending order, which is unique in a keyed table.
        int c = std::memcmp(a, b, idxLen);
        if (c != 0) return d.Descending ? c > 0 : c < 0;
        return std::memcmp(a + idxLen, b + idxLen, keyLength_) < 0;
    }
    // The number of blocks of s whose first record is not after x (the block that holds x is
    // the one before; 0 when x comes before them all).
    size_t XBlocksUpTo(const TSecondary& s, size_t idxLen, const char* x) const {
        // upper_bound with each block's first record, so a record equal to a block's first record
        // counts that block; ReadXLayout and LayOut never leave a block without records.
        auto it = std::upper_bound(s.Blocks.begin(), s.Blocks.end(), x, [&](const char* v, const TSecondary::TXBlock& b) {
            return XLess(s.Info.Def, idxLen, v, b.Recs.data());
        });
        return size_t(it - s.Blocks.begin());
    }
    // The .X header (HeaderSize bytes) and one block as the layout in s gives them; the whole
    // file from both.
    std::vector<uint8_t> XHeader(const TSecondary& s) const;
    std::vector<uint8_t> XHeaderTemplate(const TSecondary& s) const;
    void XBlockBytes(TSecondary& s, uint16_t no, uint8_t* out) const;
    std::vector<uint8_t> XImage(const TSecondary& s) const;
    // Records in order, packed into blocks 1, 2, ...
    void LayOut(TSecondary& s, const std::vector<std::string>& records) const;
    pxindex::TTreeImage BuildY(const TSecondary& s) const;
    std::string YKeyOf(const TSecondary& s, size_t chainIndex) const;
    void WriteSecondary(TSecondary& s);
    void WriteSecondaries();
    // A table record left (removed) and/or came (added, into table block addedBlock): the
    // kept index records follow.
    void SecChange(const uint8_t* removed, const uint8_t* added, uint16_t addedBlock = 0);
    // Table records now in table block no (moved there by a split or a merge): their index
    // records' hints follow.
    void SecRehint(uint16_t no, const uint8_t* recs, uint32_t n);
    void ForgetSecRecords() {
        for (TSecondary& s : secs_) s.RecordsValid = false;
    }
    void PublishSecondaries();
    // The .X file's chain read into s's layout (Known when the file is exactly that layout);
    // false when the file is not one this open can follow.
    bool ReadXLayout(TSecondary& s) const;

    // ---- records ----
    void ReadRecord(uint32_t seqNo, uint8_t* buffer);
    uint32_t Insert(const uint8_t* buffer);
    uint32_t InsertLocked(const uint8_t* buffer);
    uint32_t Write(uint32_t seqNo, const uint8_t* buffer);
    void Delete(uint32_t seqNo, std::vector<uint8_t>* removed);
    void DeleteLocked(uint32_t seqNo, std::vector<uint8_t>* removed);
    uint32_t FindKey(const uint8_t* key);
    std::string ReadBlob(const uint8_t* record, int field);
    void Pack(const TProgressCallback& progress);
    void Empty();
};

// ---------------------------------------------------------------------- opening

void TPxTable::TImpl::OpenFiles(const std::string& requestedName, const TPxOpenOptions& options) {
    // Options are stored before anything can raise, because ParseHeader reads the fallback code
    // page from them.
    options_ = options;
    exclusive_ = options.Exclusive;
    // An exclusive lock needs a descriptor opened for writing, so an exclusive open asks for a
    // writable file even when the caller wants read-only access; readOnly_ still reflects the
    // caller's wish.
    const bool writable = !options.ReadOnly || options.Exclusive;
    // Takes the open lock, shared or exclusive, and handles a pack interrupted around its commit
    // before the header is read.
    const std::string path = OpenTableFile(file_, requestedName, ".db", writable, exclusive_, kOpenLock);
    path_ = path;
    readOnly_ = options.ReadOnly;

    uint64_t size = file_.Size();
    uint8_t first[kFixedHead];
    // Only the fixed part is read first, since it holds the header size needed to read the rest.
    if (file_.ReadAt(0, first, kFixedHead) < kFixedHead)
        RaiseError(DBIERR_HEADERCORRUPT, "Table " + path_ + " is too short to have a Paradox header");
    uint16_t hs = GetLE16(first + 2);
    // The header must cover at least the fixed part and cannot be longer than the file; a value
    // outside that range means the file is not a table this code can read.
    if (hs < kFixedHead || hs > size)
        RaiseError(DBIERR_HEADERCORRUPT, "Table " + path_ + " has a header size of " + std::to_string(hs) +
                                             " in a file of " + std::to_string(size) + " bytes");
    std::vector<uint8_t> head(hs);
    file_.ReadAt(0, head.data(), hs);
    ParseHeader(head, size);

    // The .MB is only looked for when some field is a blob type; blobs short enough for their
    // leader are still readable without it.
    hasBlobs_ = false;
    for (const TPxFieldDesc& f : fields_) hasBlobs_ = hasBlobs_ || PxIsBlobType(f.Type);
    if (hasBlobs_) {
        std::string mb = Companion(path_, ".MB");
        if (Exists(mb)) {
            blobs_ = std::make_unique<TPxBlobFile>();
            blobs_->Open(mb, writable && !readOnly_);
        } else {
            report_.push_back("Blob file " + mb + " is missing: blobs kept in the .MB read as errors");
            // Without the .MB, writes could not store long blobs nor free replaced ones, so the
            // table becomes read-only for this open.
            readOnly_ = true;
        }
    }
    if (unknownTypes_) readOnly_ = true;
    // Temporary .packing files left by a pack that never reached its commit marker are stale once
    // OpenTableFile has handled any marker; a read-only open leaves them in place.
    if (!readOnly_) {
        ::unlink((path_ + ".packing").c_str());
        ::unlink((Companion(path_, ".MB") + ".packing").c_str());
        ::unlink((Companion(path_, ".PX") + ".packing").c_str());
    }
    // The order matters: LoadChain fills blocks_ and count_, which CheckIndex builds the .PX from
    // and LoadSecondaries builds the expected index records from.
    LoadChain();
    if (h_.KeyFields > 0) CheckIndex();
    LoadSecondaries();
}

void TPxTable::TImpl::ParseHeader(const std::vector<uint8_t>& head, uint64_t fileSize) {
    const uint8_t* p = head.data();
    const size_t hs = head.size();
    // Every structural inconsistency raises DBIERR_HEADERCORRUPT with the table's path;
    // unsupported but well-formed files raise DBIERR_NOTSUPPORTED instead.
    auto bad = [&](const std::string& what) { RaiseError(DBIERR_HEADERCORRUPT, "Table " + path_ + ": " + what); };
    THeader h;
    h.RecordSize = GetLE16(p);
    h.HeaderSize = GetLE16(p + 2);
    h.FileType = p[4];
    h.MaxTableSize = p[5];
    h.NumRecords = GetLE32(p + 6);
    h.UsedBlocks = GetLE16(p + 0x0A);
    h.FileBlocks = GetLE16(p + 0x0C);
    h.FirstBlock = GetLE16(p + 0x0E);
    h.LastBlock = GetLE16(p + 0x10);
    h.NumFields = GetLE16(p + 0x21);
    h.KeyFields = GetLE16(p + 0x23);
    h.SortOrder = p[0x29];
    h.VersionByte = p[0x39];
    h.AutoInc = int32_t(GetLE32(p + 0x49));
    h.FreeHead = GetLE16(p + 0x4D);
    // Index files share the table header layout: this code writes the .PX as type 1, .X files as
    // types 3, 5, 6 or 8 and .Y files as 4 or 7, so opening one of them as a table is refused with
    // a clear message.
    if (h.FileType == 1 || (h.FileType >= 3 && h.FileType <= 8))
        RaiseError(DBIERR_NOTSUPPORTED, "File " + path_ + " is a Paradox index, not a table");
    if (h.FileType != 0 && h.FileType != 2) bad("unknown file type " + std::to_string(p[4]));
    if (h.VersionByte < 3 || h.VersionByte > 0x0C) bad("unknown file version " + std::to_string(h.VersionByte));
    if (h.MaxTableSize < 1 || h.MaxTableSize > 32) bad("block size code " + std::to_string(h.MaxTableSize) + " is out of range");
    if (h.RecordSize == 0) bad("the record size is 0");
    if (h.NumFields == 0 || h.NumFields > 255) bad(std::to_string(h.NumFields) + " fields");
    if (h.KeyFields > h.NumFields) bad("more key fields than fields");
    // Type 0 is a keyed table and type 2 an unkeyed one; a keyed table without key fields could
    // not be ordered.
    if (h.FileType == 0 && h.KeyFields == 0) bad("a keyed table without key fields");
    // An unkeyed table's key count is forced to 0 whatever the header says, so keyLength_ stays 0
    // and inserts append.
    if (h.FileType == 2) h.KeyFields = 0;
    blockSize_ = uint32_t(h.MaxTableSize) * 1024;
    if (blockSize_ < kBlockHead + h.RecordSize) bad("a record does not fit in a block");
    // Version bytes from 5 up carry the longer head (kHead4) whose extra part holds the code page;
    // the field descriptors start right after whichever head the version has.
    const bool v4 = h.VersionByte >= 5;
    size_t pos = v4 ? kHead4 : kFixedHead;
    if (pos > hs) bad("the header is shorter than the fixed part of its version");
    if (v4) {
        // The encryption word sits at different offsets in the two head layouts; any non-zero
        // value is refused, since the records could not be decoded.
        if (GetLE32(p + 0x5C) != 0) RaiseError(DBIERR_NOTSUPPORTED, "Table " + path_ + " is encrypted");
        h.CodePage = GetLE16(p + 0x6A);
    } else if (GetLE32(p + 0x25) != 0) {
        RaiseError(DBIERR_NOTSUPPORTED, "Table " + path_ + " is encrypted");
    }
    if (pos + 2 * h.NumFields > hs) bad("the field descriptors run past the header");
    fields_.clear();
    uint32_t offset = 0;
    unknownTypes_ = false;
    // Offsets accumulate field by field, so a record's fields are contiguous in declaration order;
    // an unknown type takes its size byte as its length so the sum can still be checked against
    // RecordSize.
    for (int i = 0; i < h.NumFields; ++i) {
        TPxFieldDesc f;
        uint8_t code = p[pos + 2 * i], size = p[pos + 2 * i + 1];
        f.Type = TPxFieldType(code);
        f.SizeByte = size;
        const TTypeInfo* info = InfoOf(code);
        if (!info) {
            f.Known = false;
            unknownTypes_ = true;
            f.Length = size;
        } else if (f.Type == TPxFieldType::Bcd) {
            // A BCD field is always stored in 17 bytes; its size byte holds the number of decimals
            // instead, at most 32.
            f.Length = 17;
            f.Decimals = size;
            if (size > 32) bad("field " + std::to_string(i + 1) + " has " + std::to_string(size) + " BCD decimals");
        } else {
            f.Length = size;
            // Fixed-size types must carry exactly their table size (a Date with size 8 is
            // refused), and blob fields need at least their 10-byte tail.
            if (info->Fixed && size != info->Fixed)
                bad("field " + std::to_string(i + 1) + " has the size " + std::to_string(size) + " for its type");
            if (PxIsBlobType(f.Type) && size < 10) bad("blob field " + std::to_string(i + 1) + " is shorter than 10 bytes");
            if (size == 0) bad("field " + std::to_string(i + 1) + " has the size 0");
        }
        f.Offset = offset;
        offset += f.Length;
        fields_.push_back(f);
    }
    // The descriptors must add up to the record size, otherwise field offsets would read the wrong
    // bytes.
    if (offset != h.RecordSize)
        bad("the fields take " + std::to_string(offset) + " bytes, the header says " + std::to_string(h.RecordSize));
    pos += 2 * h.NumFields;
    // Run-time pointers (table name, one per field), the table name, then the field names.
    pos += 4 + 4 * size_t(h.NumFields) + TableNameLength(h.VersionByte);
    std::vector<std::string> names;
    for (int i = 0; i < h.NumFields; ++i) {
        size_t end = pos;
        while (end < hs && p[end] != 0) ++end;
        if (end >= hs) bad("the field names run past the header");
        names.emplace_back(reinterpret_cast<const char*>(p + pos), end - pos);
        pos = end + 1;
    }
    pos += 2 * size_t(h.NumFields);  // field numbers
    sortOrder_.clear();
    // The sort order name is optional: at most 32 characters, and any byte outside printable ASCII
    // discards it, so garbage after the field numbers is not reported as a name.
    if (pos < hs) {
        size_t end = pos;
        while (end < hs && p[end] != 0 && end - pos < 32) ++end;
        sortOrder_.assign(reinterpret_cast<const char*>(p + pos), end - pos);
        for (char c : sortOrder_)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                sortOrder_.clear();
                break;
            }
    }
    h_ = h;
    head_ = head;
    // A zero code page in the header (always so before the longer head) falls back to the option's
    // code page.
    codePage_ = h.CodePage ? h.CodePage : options_.FallbackCodePage;
    // An unknown code page is reported and text is read with the fallback instead of failing the
    // open.
    try {
        converter_ = std::make_unique<TCodePageConverter>(codePage_);
    } catch (const vcl::EDBEngineError&) {
        report_.push_back("Code page " + std::to_string(codePage_) + " is not known here; text reads as code page " +
                          std::to_string(options_.FallbackCodePage));
        codePage_ = options_.FallbackCodePage;
        converter_ = std::make_unique<TCodePageConverter>(codePage_);
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        try {
            // Names that do not convert are shown as printable bytes rather than refusing the
            // table.
            fields_[i].Name = PrintableText(converter_->ToUtf8(names[i]));
        } catch (const vcl::EDBEngineError&) {
            fields_[i].Name = PrintableBytes(names[i]);
        }
    }
    keyLength_ = 0;
    // Example: key fields Alpha 10 and Long 4 give keyLength_ 14, compared as the first 14 bytes
    // of each record.
    for (int i = 0; i < h.KeyFields; ++i) keyLength_ = uint16_t(keyLength_ + fields_[i].Length);
    // Keys compare as stored bytes, which is the ASCII sort order; another order on a key with
    // alpha fields would put new records in the wrong place.
    keyWritable_ = true;
    if (h.KeyFields > 0 && h.SortOrder != 0)
        for (int i = 0; i < h.KeyFields; ++i)
            if (fields_[i].Type == TPxFieldType::Alpha) keyWritable_ = false;
    if (!keyWritable_) {
        report_.push_back("The key is sorted in a national sort order this engine does not write; the table is read-only");
        readOnly_ = true;
    }
    (void)fileSize;
}

void TPxTable::TImpl::LoadChain() {
    // The chain from the first block, each block checked against the file; the count is the
    // sum of the blocks' counts (the header's is reported when it differs, never trusted).
    blocks_.clear();
    freeList_.clear();
    // Block numbers and contents may change under the cache, so it is dropped before the walk.
    InvalidateCache();
    uint64_t size = file_.Size();
    // Only blocks wholly inside the file count: a header of 2048 and a file of 2048 + 3*4096 + 100
    // bytes give 3 blocks; the count is capped at 65535 because block numbers are 16-bit.
    uint64_t avail = size > h_.HeaderSize ? (size - h_.HeaderSize) / blockSize_ : 0;
    fileBlocks_ = uint16_t(std::min<uint64_t>(avail, 0xFFFF));
    // One flag per block number (index 0 unused) marks blocks already met, so a loop in the chain
    // or a free block that is also chained is caught.
    std::vector<uint8_t> seen(size_t(fileBlocks_) + 1, 0);
    uint16_t no = h_.FirstBlock;
    // Only each block's head and first key are read, not whole blocks, keeping the walk cheap on
    // large tables.
    std::vector<uint8_t> hb(kBlockHead + keyLength_);
    while (no != 0) {
        if (no > fileBlocks_) {
            report_.push_back("The block chain points past the end of the file (block " + std::to_string(no) + "); later blocks are not read");
            break;
        }
        if (seen[no]) {
            report_.push_back("The block chain loops at block " + std::to_string(no) + "; later blocks are not read");
            break;
        }
        seen[no] = 1;
        file_.ReadAt(BlockOffset(no), hb.data(), hb.size());
        int16_t add = int16_t(GetLE16(hb.data() + 4));
        uint32_t addU = GetLE16(hb.data() + 4);
        uint32_t n;
        // With 100-byte records, -100 means an empty block, 300 means 4 records, and 250 or a
        // count beyond PerBlock raises DBIERR_FILECORRUPT.
        if (add < 0 && -int(add) == int(h_.RecordSize)) {
            n = 0;
        } else if (addU % h_.RecordSize == 0 && addU / h_.RecordSize + 1 <= PerBlock()) {
            n = addU / h_.RecordSize + 1;
        } else {
            RaiseError(DBIERR_FILECORRUPT, "Table " + path_ + ": block " + std::to_string(no) + " claims " +
                                               std::to_string(addU) + " bytes of records more than one");
        }
        TBlock b;
        b.No = no;
        b.Count = n;
        if (keyLength_ && n > 0) b.FirstKey.assign(reinterpret_cast<const char*>(hb.data() + kBlockHead), keyLength_);
        // Empty blocks are left out of blocks_ but their links are still followed, so the chain
        // continues past them.
        if (n > 0) blocks_.push_back(std::move(b));
        no = GetLE16(hb.data());
    }
    // The free list, trusted only while it names blocks outside the chain.
    uint16_t f = h_.FreeHead;
    while (f != 0) {
        // The free list is dropped whole at the first bad entry, so its blocks become unused space
        // rather than risk reusing a chained block.
        if (f > fileBlocks_ || seen[f]) {
            if (!readOnly_) report_.push_back("The free block list is damaged; its blocks are left unused");
            freeList_.clear();
            break;
        }
        seen[f] = 1;
        freeList_.push_back(f);
        uint8_t nb[2];
        file_.ReadAt(BlockOffset(f), nb, 2);
        f = GetLE16(nb);
    }
    // count_ and starts_ come from the block counts just read; the header's record count is only
    // compared with them.
    Reindex();
    if (count_ != h_.NumRecords)
        report_.push_back("The header counts " + std::to_string(h_.NumRecords) + " records, the blocks hold " + std::to_string(count_));
}

void TPxTable::TImpl::Reindex() {
    // Example: block counts 3, 5, 2 give starts 0, 3, 8 and count_ 10.
    starts_.resize(blocks_.size());
    uint32_t s = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        starts_[i] = s;
        s += blocks_[i].Count;
    }
    count_ = s;
    ++generation_;
}

void TPxTable::TImpl::CheckIndex() {
    // The index on disk is compared byte for byte with one built from the block list; only an
    // identical file is kept as the known image.
    std::string px = Companion(path_, ".PX");
    pxindex::TTreeImage built = BuildIndex();
    const std::vector<uint8_t>& want = built.Bytes();
    bool same = false;
    if (Exists(px)) {
        TOsFile f;
        f.Open(px, false);
        if (f.Size() == want.size()) {
            std::vector<uint8_t> have(want.size());
            f.ReadAt(0, have.data(), have.size());
            same = have == want;
        }
    } else {
        report_.push_back("Primary index " + px + " is missing");
    }
    if (same) {
        px_ = std::move(built);
        pxKnown_ = true;
    } else if (!readOnly_) {
        pxKnown_ = false;
        WriteIndex();
        report_.push_back("Primary index " + px + " was rebuilt from the table");
    }
}

// ---------------------------------------------------------------------- the primary index

pxindex::TTreeShape TPxTable::TImpl::TreeShape(uint8_t fileType, const std::vector<int>& keyFields, uint16_t keyLength) const {
    // The layout the pxindex builder needs: block size and code, file type, sort order, version,
    // each key field's type and size byte, key length and the table's base name.
    pxindex::TTreeShape s;
    s.BlockSize = blockSize_;
    s.BlockCode = h_.MaxTableSize;
    s.FileType = fileType;
    s.SortOrder = h_.SortOrder;
    s.VersionByte = h_.VersionByte;
    for (int f : keyFields) s.KeyFields.emplace_back(uint8_t(fields_[size_t(f)].Type), fields_[size_t(f)].SizeByte);
    s.KeyLength = keyLength;
    s.TableName = BaseName(path_);
    return s;
}

pxindex::TTreeImage TPxTable::TImpl::BuildIndex() const {
    // One level-1 entry per data block: its first key, block number and record count.
    std::vector<pxindex::TTreeEntry> level;
    level.reserve(blocks_.size());
    for (const TBlock& b : blocks_) level.push_back({b.FirstKey, b.No, b.Count});
    std::vector<int> keys;
    for (int i = 0; i < h_.KeyFields; ++i) keys.push_back(i);
    pxindex::TTreeImage img;
    img.Build(TreeShape(1, keys, keyLength_), std::move(level));
    return img;
}

void TPxTable::TImpl::WriteIndex(size_t changed) {
    // While the image is unknown the descriptor is reopened by path, since a pack may have put a
    // different file under that name.
    if (!pxKnown_ || !pxFile_.IsOpen()) {
        std::string path = Companion(path_, ".PX");
        pxFile_.Close();
        if (Exists(path))
            pxFile_.Open(path, true);
        else
            pxFile_.Create(path, false);
    }
    TOsFile& f = pxFile_;
    // A crash between two writes leaves an index that differs from the table; the next
    // writable open finds that and rebuilds it (no reader of this engine navigates by it).
    try {
        // The in-place patch is valid only when the kept image has one entry per current block,
        // otherwise the index given would point at the wrong entry.
        if (pxKnown_ && changed < blocks_.size() && px_.EntryCount() == blocks_.size()) {
            // One block's count or first key: its entry and those above it, in place.
            px_.Update(changed, blocks_[changed].FirstKey, blocks_[changed].Count);
            px_.WriteTouched(f, options_.Durable);
            return;
        }
        // The block list changed: built again, written where it differs from what this open
        // wrote last.
        pxindex::TTreeImage px = BuildIndex();
        // With no kept image there is nothing to compare with, so the whole file is written.
        pxindex::WriteChanged(f, px.Bytes(), pxKnown_ ? &px_.Bytes() : nullptr, blockSize_, options_.Durable);
        px_ = std::move(px);
        pxKnown_ = true;
    } catch (...) {
        // After a failed write the file's content is unknown; the next write builds and compares
        // again instead of patching.
        pxKnown_ = false;
        throw;
    }
}

// ---------------------------------------------------------------------- secondary indexes
//
// An index's records (.Xnn/.XGn) are a data file of their own: the index fields, then the
// table's key fields (keyed tables), then "Hint", the number of the table block that holds the
// record. Its header is a table header whose field names are "Sec Key" (one field) or the
// fields' names, the key's names and "Hint", then the table field numbers, the sort order
// and the index name. Its own index (.Ynn/.YGn) is laid out like the primary index over the
// index's blocks. In a keyed table a change inserts or removes one record in its block (a full
// block splits, an emptied one joins the free list) and writes only the touched blocks; the
// .Y is rebuilt in memory from the block list and written where it differs.

namespace {

// .X file type bytes: single-field or composite index, each in a plain and a maintained form
// (ParseSecondary maps the latter two to Def.Maintained).
constexpr uint8_t kXSingle = 3, kXSingleInc = 5, kXComposite = 6, kXCompositeInc = 8;

std::string HexByte(int v) {
    // Two upper-case hex digits of the low byte: 10 gives "0A", used to name .Xnn files after a
    // field number.
    const char* d = "0123456789ABCDEF";
    return std::string{d[(v >> 4) & 15], d[v & 15]};
}

}  // namespace

uint16_t TPxTable::TImpl::IndexLength(const TPxIndexDef& d) const {
    // Summed lengths of the index fields, cut to 16 bits; AddIndex checks the resulting record
    // length against the block size.
    uint32_t n = 0;
    for (int f : d.Fields) n += fields_[size_t(f)].Length;
    return uint16_t(n);
}

void TPxTable::TImpl::ComposeXRecord(const TPxIndexDef& d, const uint8_t* r, uint8_t* x) const {
    size_t at = 0;
    for (int f : d.Fields) {
        std::memcpy(x + at, r + fields_[size_t(f)].Offset, fields_[size_t(f)].Length);
        at += fields_[size_t(f)].Length;
    }
    // The key is copied from the record's start because the key fields are always the first
    // fields.
    std::memcpy(x + at, r, keyLength_);
}

// Returns nullopt with a reason for a file whose layout this code cannot follow; errors from
// opening or reading the file propagate, and LoadSecondaries turns them into a reason too.
std::optional<TPxIndexInfo> TPxTable::TImpl::ParseSecondary(const std::string& xPath, std::string& why) const {
    TOsFile f;
    f.Open(xPath, false);
    std::vector<uint8_t> head(kFixedHead);
    if (f.ReadAt(0, head.data(), head.size()) < kFixedHead) {
        why = "it is too short";
        return std::nullopt;
    }
    const uint16_t hs = GetLE16(head.data() + 2);
    if (hs < kFixedHead || hs > f.Size()) {
        why = "its header size is wrong";
        return std::nullopt;
    }
    head.resize(hs);
    f.ReadAt(0, head.data(), hs);
    const uint8_t* p = head.data();
    const uint8_t type = p[4];
    if (type != kXSingle && type != kXSingleInc && type != kXComposite && type != kXCompositeInc) {
        why = "its file type is " + std::to_string(type);
        return std::nullopt;
    }
    const int n = GetLE16(p + 0x21);
    const uint8_t vb = p[0x39];
    // The .X's fields are the index fields, the table's key fields and Hint: a table with 2 key
    // fields and a .X with 5 fields has 2 index fields.
    const int m = n - 1 - h_.KeyFields;  // index fields: the rest are the table key and Hint
    if (m < 1 || m > 16) {
        why = "it has " + std::to_string(n) + " fields";
        return std::nullopt;
    }
    size_t pos = vb >= 5 ? kHead4 : kFixedHead;
    if (pos + 2 * size_t(n) > hs) {
        why = "its field descriptors run past the header";
        return std::nullopt;
    }
    const size_t desc = pos;
    // Skips the descriptors, the run-time pointers and the table name, laid out as in a table
    // header, to reach the field names.
    pos += 2 * size_t(n) + 4 + 4 * size_t(n) + TableNameLength(vb);
    for (int i = 0; i < n; ++i) {  // the field names
        while (pos < hs && p[pos] != 0) ++pos;
        ++pos;
    }
    if (pos + 2 * size_t(n) > hs) {
        why = "its field names run past the header";
        return std::nullopt;
    }
    TPxIndexInfo info;
    // The field numbers are 1-based table field numbers; each index field's descriptor must match
    // the table field's type and size byte, so a file from an altered table is refused.
    for (int i = 0; i < m; ++i) {
        int no = GetLE16(p + pos + 2 * size_t(i));
        if (no < 1 || no > int(fields_.size())) {
            why = "it names field " + std::to_string(no);
            return std::nullopt;
        }
        const TPxFieldDesc& fd = fields_[size_t(no - 1)];
        if (p[desc + 2 * size_t(i)] != uint8_t(fd.Type) || p[desc + 2 * size_t(i) + 1] != fd.SizeByte) {
            why = "its field " + std::to_string(i + 1) + " does not match field " + fd.Name + " of the table";
            return std::nullopt;
        }
        info.Def.Fields.push_back(no - 1);
    }
    pos += 2 * size_t(n);
    auto cstring = [&]() {
        size_t end = pos;
        while (end < hs && p[end] != 0) ++end;
        std::string v(reinterpret_cast<const char*>(p + pos), std::min(end, size_t(hs)) - std::min(pos, size_t(hs)));
        pos = end + 1;
        return v;
    };
    // The sort order string is read only to move past it; the index name after it is used only for
    // composite indexes.
    cstring();  // the sort order
    std::string label = pos < hs ? cstring() : std::string();
    info.Composite = type == kXComposite || type == kXCompositeInc;
    info.Def.Maintained = type == kXSingleInc || type == kXCompositeInc;
    // XHeaderTemplate writes 0x11 here for a descending index and 0x01 otherwise.
    info.Def.Descending = p[0x55] == 0x11;
    if (!info.Composite || label.empty()) {
        info.Def.Name = fields_[size_t(info.Def.Fields[0])].Name;
    } else {
        try {
            info.Def.Name = PrintableText(converter_->ToUtf8(label));
        } catch (const vcl::EDBEngineError&) {
            info.Def.Name = PrintableBytes(label);
        }
    }
    info.XPath = xPath;
    return info;
}

// Also resets every layout field first, so a false return leaves s with an empty layout and Known
// false.
bool TPxTable::TImpl::ReadXLayout(TSecondary& s) const {
    // The records along the block chain, block by block; any oddity ends the walk (false).
    const size_t recLen = XRecordLength(s.Info.Def);
    s.Blocks.clear();
    s.Free.clear();
    s.Dirty.clear();
    s.Count = 0;
    s.FileBlocks = 0;
    s.Known = false;
    s.WhereValid = false;
    TOsFile f;
    f.Open(s.Info.XPath, false);
    // The whole file is read at once; XImage later builds the expected bytes for comparison with
    // it.
    std::vector<uint8_t> file(f.Size());
    if (file.size() < kFixedHead || f.ReadAt(0, file.data(), file.size()) < file.size()) return false;
    const uint8_t* head = file.data();
    const uint16_t hs = GetLE16(head + 2);
    // The record length and block size must be those this table would give the index, or the
    // records cannot be compared with ones built from the table.
    if (GetLE16(head) != recLen || hs < kFixedHead || hs > file.size() || uint32_t(head[5]) * 1024 != blockSize_) return false;
    const uint64_t blocks = (file.size() - hs) / blockSize_;
    if (blocks > 0xFFFF) return false;
    s.FileBlocks = uint16_t(blocks);
    std::vector<uint8_t> inChain(blocks + 1, 0);
    for (uint16_t no = GetLE16(head + 0x0E); no != 0;) {
        if (no > blocks || inChain[no]) return false;
        inChain[no] = 1;
        const uint8_t* b = head + hs + size_t(no - 1) * blockSize_;
        int16_t add = int16_t(GetLE16(b + 4));
        if (add < 0) return false;  // this open never leaves an empty block in the chain
        size_t n = size_t(add) / recLen + 1;
        // The offset field must land on a record boundary and the records must fit in the block;
        // with 26-byte records, 52 means 3 records.
        if (size_t(add) % recLen != 0 || kBlockHead + n * recLen > blockSize_) return false;
        s.Blocks.push_back({no, std::string(reinterpret_cast<const char*>(b + kBlockHead), n * recLen)});
        s.Count += uint32_t(n);
        no = GetLE16(b);
    }
    // Every block outside the chain becomes free in ascending order; if the file lists them
    // otherwise, the comparison below fails and the layout stays unknown.
    for (uint16_t no = 1; no <= blocks; ++no)
        if (!inChain[no]) s.Free.push_back(no);
    // Known only when the file is byte for byte what this layout writes (header, links, free
    // blocks); otherwise the first write rewrites it whole.
    s.Known = XImage(s) == file;
    return true;
}

// Builds from the table, not from any file: each record's index record with the table block number
// as its Hint, then a stable sort by the index fields.
void TPxTable::TImpl::BuildSecondary(const TPxIndexInfo& info, std::vector<std::string>* xRecords, TPxOrder* order) {
    const TPxIndexDef& d = info.Def;
    const uint16_t idxLen = IndexLength(d);
    const size_t recLen = size_t(idxLen) + keyLength_ + 2;
    // Every record's index record in one buffer, in table order; then their order.
    std::string flat(size_t(count_) * recLen, '\0');
    std::vector<uint32_t> seqs(count_);
    size_t k = 0;
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
        const uint8_t* b = Block(blocks_[bi].No);
        // The k < count_ bound keeps writes inside flat should the block counts ever exceed
        // count_.
        for (uint32_t ri = 0; ri < blocks_[bi].Count && k < count_; ++ri, ++k) {
            const uint8_t* r = b + kBlockHead + size_t(ri) * h_.RecordSize;
            uint8_t* x = reinterpret_cast<uint8_t*>(flat.data()) + k * recLen;
            ComposeXRecord(d, r, x);
            EncodePxInt(x + idxLen + keyLength_, 2, blocks_[bi].No);
            seqs[k] = starts_[bi] + ri + 1;
        }
    }
    // The index fields in the index's direction; equal ones in table order (key order).
    std::vector<uint32_t> perm(k);
    for (uint32_t i = 0; i < k; ++i) perm[i] = i;
    const char* base = flat.data();
    // Only the index fields are compared; stable_sort keeps equal ones in table order, which in a
    // keyed table is ascending key order and so agrees with XLess's tie-break.
    std::stable_sort(perm.begin(), perm.end(), [&](uint32_t a, uint32_t b) {
        int c = std::memcmp(base + a * recLen, base + b * recLen, idxLen);
        return d.Descending ? c > 0 : c < 0;
    });
    // Seq maps a position in the order to a sequence number, Rank the reverse: records with index
    // values B, A, C give perm 1, 0, 2, Seq {2, 1, 3} and Rank {2, 1, 3}.
    if (order) {
        order->KeyLength = idxLen;
        order->Descending = d.Descending;
        order->Seq.resize(k);
        order->Rank.assign(k, 0);
        order->Keys.resize(k * idxLen);
        for (size_t i = 0; i < k; ++i) {
            order->Seq[i] = seqs[perm[i]];
            order->Rank[seqs[perm[i]] - 1] = uint32_t(i + 1);
            std::memcpy(order->Keys.data() + i * idxLen, base + perm[i] * recLen, idxLen);
        }
    }
    if (xRecords) {
        xRecords->clear();
        xRecords->reserve(k);
        for (uint32_t i : perm) xRecords->emplace_back(base + i * recLen, recLen);
    }
}

std::vector<uint8_t> TPxTable::TImpl::XHeader(const TSecondary& s) const {
    // Uses the cached template when there is one; only the fields below depend on the current
    // layout.
    std::vector<uint8_t> img = s.HeadTemplate.empty() ? XHeaderTemplate(s) : s.HeadTemplate;
    uint8_t* p = img.data();
    const uint16_t used = uint16_t(s.Blocks.size());
    PutLE32(p + 6, s.Count);
    PutLE16(p + 0x0A, used);
    PutLE16(p + 0x0C, s.FileBlocks);
    PutLE16(p + 0x0E, used ? s.Blocks.front().No : 0);
    PutLE16(p + 0x10, used ? s.Blocks.back().No : 0);
    // The file's block count is written at both 0x0C and 0x3A, as WriteHeader does for the table.
    PutLE16(p + 0x3A, s.FileBlocks);
    PutLE16(p + 0x4D, s.Free.empty() ? 0 : s.Free.front());
    return img;
}

std::vector<uint8_t> TPxTable::TImpl::XHeaderTemplate(const TSecondary& s) const {
    const TPxIndexInfo& info = s.Info;
    const TPxIndexDef& d = info.Def;
    const size_t recLen = XRecordLength(d);
    const uint8_t vb = h_.VersionByte;
    const bool v4 = vb >= 5;
    // Fields: the index fields, the table's key fields, Hint.
    std::vector<int> fieldNos = d.Fields;
    // Field numbers are table field indexes; the Hint is added after these and has no table field.
    for (int i = 0; i < h_.KeyFields; ++i) fieldNos.push_back(i);
    const size_t n = fieldNos.size() + 1;
    std::vector<uint8_t> tail(4 + 4 * n + TableNameLength(vb), 0);
    std::string table = BaseName(path_);
    std::memcpy(tail.data() + 4 + 4 * n, table.data(), std::min(table.size(), TableNameLength(vb) - 1));
    auto name = [&](const std::string& utf8) {
        std::string stored;
        try {
            stored = converter_->FromUtf8(utf8);
        } catch (const vcl::EDBEngineError&) {
            stored = utf8;
        }
        tail.insert(tail.end(), stored.begin(), stored.end());
        tail.push_back(0);
    };
    // A single-field index names its field "Sec Key"; a composite index repeats the table fields'
    // names.
    for (size_t i = 0; i < d.Fields.size(); ++i) name(d.Fields.size() == 1 ? std::string("Sec Key") : fields_[size_t(d.Fields[i])].Name);
    for (int i = 0; i < h_.KeyFields; ++i) name(fields_[size_t(i)].Name);
    name("Hint");
    // Field numbers are stored 1-based in two bytes each; Hint gets 0 since it is no table field.
    for (size_t i = 0; i < n; ++i) {
        uint16_t no = i < fieldNos.size() ? uint16_t(fieldNos[i] + 1) : 0;
        tail.push_back(uint8_t(no));
        tail.push_back(uint8_t(no >> 8));
    }
    const char* order = "ascii";
    // Six bytes: "ascii" with its terminating NUL.
    tail.insert(tail.end(), order, order + 6);
    // A composite index's name follows the sort order, where ParseSecondary reads it back as the
    // label.
    if (info.Composite) name(d.Name);
    const size_t descAt = v4 ? kHead4 : kFixedHead;
    // The header is rounded up to a multiple of 0x800 bytes: 2100 bytes needed give 4096, exactly
    // 2048 stays 2048.
    const size_t headerSize = (descAt + 2 * n + tail.size() + 0x7FF) / 0x800 * 0x800;
    std::vector<uint8_t> img(headerSize, 0);
    uint8_t* p = img.data();
    PutLE16(p, uint16_t(recLen));
    PutLE16(p + 2, uint16_t(headerSize));
    p[4] = info.Composite ? (d.Maintained ? kXCompositeInc : kXComposite) : (d.Maintained ? kXSingleInc : kXSingle);
    p[5] = h_.MaxTableSize;
    // A single-field index records its 1-based field number here; composite indexes leave 0.
    p[0x15] = info.Composite ? 0 : uint8_t(d.Fields[0] + 1);
    PutLE16(p + 0x21, uint16_t(n));
    // The key of the index's records: all fields but Hint, or with Hint when the table has no
    // key of its own (the index fields alone need not be unique).
    PutLE16(p + 0x23, uint16_t(h_.KeyFields ? n - 1 : n));
    if (v4) PutLE32(p + 0x25, 0xFF00FF00u);
    p[0x29] = h_.SortOrder;
    p[0x39] = vb;
    p[0x55] = d.Descending ? 0x11 : 0x01;
    if (v4) {
        PutLE16(p + 0x58, uint16_t(0x0100 | vb));
        PutLE16(p + 0x5A, uint16_t(0x0100 | vb));
        PutLE16(p + 0x64, uint16_t(n + 1));
        PutLE16(p + 0x68, uint16_t(n));
        PutLE16(p + 0x6A, uint16_t(codePage_));
    }
    // Hint's descriptor is a 2-byte Short, matching the 2 bytes EncodePxInt writes for it.
    for (size_t i = 0; i < n; ++i) {
        const bool hint = i == n - 1;
        p[descAt + 2 * i] = hint ? uint8_t(TPxFieldType::Short) : uint8_t(fields_[size_t(fieldNos[i])].Type);
        p[descAt + 2 * i + 1] = hint ? 2 : fields_[size_t(fieldNos[i])].SizeByte;
    }
    std::memcpy(p + descAt + 2 * n, tail.data(), tail.size());
    return img;
}

void TPxTable::TImpl::XBlockBytes(TSecondary& s, uint16_t no, uint8_t* out) const {
    // A chain block: links to its neighbours and its records. A free block: empty (minus the
    // record length, as in a table), linked to the next free block.
    const size_t recLen = XRecordLength(s.Info.Def);
    std::memset(out, 0, blockSize_);
    // Where is rebuilt lazily here after any change to the chain marked it stale, which is why
    // this const method takes s by non-const reference.
    if (!s.WhereValid) {
        s.Where.assign(size_t(s.FileBlocks) + 1, UINT32_MAX);
        for (size_t i = 0; i < s.Blocks.size(); ++i) s.Where[s.Blocks[i].No] = uint32_t(i);
        s.WhereValid = true;
    }
    if (no < s.Where.size() && s.Where[no] != UINT32_MAX) {
        const size_t i = s.Where[no];
        const std::string& r = s.Blocks[i].Recs;
        PutLE16(out, i + 1 < s.Blocks.size() ? s.Blocks[i + 1].No : 0);
        PutLE16(out + 2, i > 0 ? s.Blocks[i - 1].No : 0);
        // The offset of the last record, as in a table block: 3 records of 26 bytes store 52.
        PutLE16(out + 4, uint16_t(r.size() - recLen));
        std::memcpy(out + kBlockHead, r.data(), r.size());
        return;
    }
    // A free block links to the next entry of Free (0 for the last) and is marked empty with
    // -recLen; a block in neither list gets the same empty marker and no link.
    auto f = std::find(s.Free.begin(), s.Free.end(), no);
    PutLE16(out, f != s.Free.end() && f + 1 != s.Free.end() ? *(f + 1) : 0);
    PutLE16(out + 4, uint16_t(-int(recLen)));
}

std::vector<uint8_t> TPxTable::TImpl::XImage(const TSecondary& s) const {
    std::vector<uint8_t> img = XHeader(s);
    const size_t hs = img.size();
    img.resize(hs + size_t(s.FileBlocks) * blockSize_);
    // Chain blocks directly (a lookup per block would be quadratic); free blocks after.
    const size_t recLen = XRecordLength(s.Info.Def);
    // Marks blocks already written, so only blocks in neither the chain nor the free list get the
    // empty marker in the last pass.
    std::vector<uint8_t> done(size_t(s.FileBlocks) + 1, 0);
    for (size_t i = 0; i < s.Blocks.size(); ++i) {
        const auto& b = s.Blocks[i];
        uint8_t* out = img.data() + hs + size_t(b.No - 1) * blockSize_;
        PutLE16(out, i + 1 < s.Blocks.size() ? s.Blocks[i + 1].No : 0);
        PutLE16(out + 2, i > 0 ? s.Blocks[i - 1].No : 0);
        PutLE16(out + 4, uint16_t(b.Recs.size() - recLen));
        std::memcpy(out + kBlockHead, b.Recs.data(), b.Recs.size());
        done[b.No] = 1;
    }
    for (size_t i = 0; i < s.Free.size(); ++i) {
        uint8_t* out = img.data() + hs + size_t(s.Free[i] - 1) * blockSize_;
        PutLE16(out, i + 1 < s.Free.size() ? s.Free[i + 1] : 0);
        PutLE16(out + 4, uint16_t(-int(recLen)));
        done[s.Free[i]] = 1;
    }
    for (uint16_t no = 1; no <= s.FileBlocks; ++no)
        if (!done[no]) PutLE16(img.data() + hs + size_t(no - 1) * blockSize_ + 4, uint16_t(-int(recLen)));
    return img;
}

void TPxTable::TImpl::LayOut(TSecondary& s, const std::vector<std::string>& records) const {
    const size_t recLen = XRecordLength(s.Info.Def);
    // Records per block: 4090 usable bytes with 26-byte records give 157.
    const size_t per = (blockSize_ - kBlockHead) / recLen;
    s.Blocks.clear();
    s.Free.clear();
    s.Dirty.clear();
    s.WhereValid = false;
    // Blocks are numbered 1, 2, ... in chain order with no free blocks, so FileBlocks equals the
    // number of blocks.
    for (size_t first = 0; first < records.size(); first += per) {
        TSecondary::TXBlock b;
        b.No = uint16_t(s.Blocks.size() + 1);
        for (size_t i = first; i < std::min(records.size(), first + per); ++i) b.Recs += records[i];
        s.Blocks.push_back(std::move(b));
    }
    // Block numbers are 16-bit, so an index needing more than 65535 blocks cannot be laid out.
    if (s.Blocks.size() > 0xFFFF) RaiseError(DBIERR_WRITEERR, "Index " + s.Info.XPath + " would need more than 65535 blocks");
    s.FileBlocks = uint16_t(s.Blocks.size());
    s.Count = uint32_t(records.size());
}

std::string TPxTable::TImpl::YKeyOf(const TSecondary& s, size_t chainIndex) const {
    // The block's first record without its hint, which is part of the key only when the table
    // has no key of its own.
    return s.Blocks[chainIndex].Recs.substr(0, IndexLength(s.Info.Def) + keyLength_ + (h_.KeyFields ? 0 : 2));
}

pxindex::TTreeImage TPxTable::TImpl::BuildY(const TSecondary& s) const {
    // One entry per block of the index's records: its first record's key.
    const TPxIndexDef& d = s.Info.Def;
    std::vector<int> keyFields = d.Fields;
    for (int i = 0; i < h_.KeyFields; ++i) keyFields.push_back(i);
    uint16_t keyLen = uint16_t(IndexLength(d) + keyLength_);
    const size_t recLen = XRecordLength(d);
    std::vector<pxindex::TTreeEntry> level;
    level.reserve(s.Blocks.size());
    for (size_t i = 0; i < s.Blocks.size(); ++i)
        level.push_back({YKeyOf(s, i), s.Blocks[i].No, uint32_t(s.Blocks[i].Recs.size() / recLen)});
    // .Y files are written as type 7 for composite indexes and 4 for single-field ones;
    // LoadSecondaries checks these types when it reads them back.
    pxindex::TTreeShape shape = TreeShape(s.Info.Composite ? 7 : 4, keyFields, keyLen);
    if (!h_.KeyFields) {
        // Without a table key, Hint is part of the index's key.
        shape.KeyFields.emplace_back(uint8_t(TPxFieldType::Short), 2);
        shape.KeyLength = uint16_t(keyLen + 2);
    }
    pxindex::TTreeImage y;
    y.Build(shape, std::move(level));
    return y;
}

namespace {

// Where an index record goes in a layout: the block (the last whose first record is not after
// it, or the first) and the place in it (after records not after it).
struct TXPlace {
    // Block is an index into Blocks, Pos the record slot inside that block.
    size_t Block = 0;
    size_t Pos = 0;
};

}  // namespace

void TPxTable::TImpl::SecChange(const uint8_t* removed, const uint8_t* added, uint16_t addedBlock) {
    for (TSecondary& s : secs_) {
        if (!s.RecordsValid) continue;
        // In an unkeyed table equal index fields cannot be told apart by a key, so the kept
        // records are dropped and the next write rebuilds them from the table.
        if (!keyLength_) {
            s.RecordsValid = false;  // without a key, records are found by their place only
            continue;
        }
        const TPxIndexDef& d = s.Info.Def;
        const size_t idxLen = IndexLength(d), cmpLen = idxLen + keyLength_, recLen = cmpLen + 2;
        const size_t per = (blockSize_ - kBlockHead) / recLen;
        // The index record of a table record with a given hint; the hint is outside the cmpLen
        // bytes used to find records.
        auto xrec = [&](const uint8_t* r, uint16_t hint) {
            std::string x(recLen, '\0');
            ComposeXRecord(d, r, reinterpret_cast<uint8_t*>(x.data()));
            EncodePxInt(reinterpret_cast<uint8_t*>(x.data()) + cmpLen, 2, hint);
            return x;
        };
        // The index fields in the index's direction, then the key (unique in a keyed table).
        auto less = [&](const char* a, const char* b) { return XLess(d, idxLen, a, b); };
        auto place = [&](const std::string& x) {
            TXPlace p;
            const size_t upTo = XBlocksUpTo(s, idxLen, x.data());
            // A record that sorts before every block's first record goes to block 0, where the
            // search below puts it at slot 0.
            p.Block = upTo == 0 ? 0 : upTo - 1;
            if (s.Blocks.empty()) return p;
            const std::string& r = s.Blocks[p.Block].Recs;
            size_t l = 0, h = r.size() / recLen;
            // Upper bound inside the block: the first slot whose record is after x.
            while (l < h) {
                size_t mid = (l + h) / 2;
                if (!less(x.data(), r.data() + mid * recLen))
                    l = mid + 1;
                else
                    h = mid;
            }
            p.Pos = l;
            return p;
        };
        // Takes the free list's head first; only when nothing is free does the file grow, up to
        // 65535 blocks.
        auto alloc = [&]() -> uint16_t {
            if (!s.Free.empty()) {
                uint16_t no = s.Free.front();
                s.Free.erase(s.Free.begin());
                return no;
            }
            if (s.FileBlocks == 0xFFFF) RaiseError(DBIERR_WRITEERR, "Index " + s.Info.XPath + " is full (65535 blocks)");
            return ++s.FileBlocks;
        };
        auto touch = [&](size_t bi) {
            if (bi < s.Blocks.size()) s.Dirty.push_back(s.Blocks[bi].No);
        };
        if (removed) {
            // Hint 0 is a placeholder: only the first cmpLen bytes are compared, and a keyed
            // table's key makes them unique.
            std::string x = xrec(removed, 0);
            TXPlace p = place(x);
            // place() gives the slot after an equal record: the record itself is the one before.
            if (s.Blocks.empty() || p.Pos == 0 ||
                std::memcmp(s.Blocks[p.Block].Recs.data() + (p.Pos - 1) * recLen, x.data(), cmpLen) != 0) {
                // A missing record means the kept records no longer match the table; clearing
                // RecordsValid makes the next WriteSecondary rebuild the index from the table.
                s.RecordsValid = false;
                continue;
            }
            std::string& r = s.Blocks[p.Block].Recs;
            r.erase((p.Pos - 1) * recLen, recLen);
            --s.Count;
            touch(p.Block);
            s.YEntries.push_back(p.Block);
            // After the erase, touch(p.Block) names the block that followed the removed one, whose
            // previous link changes; the block before it gets a new next link.
            if (r.empty()) {
                s.YWhole = true;
                s.WhereValid = false;
                // The emptied block leaves the chain (its neighbours relink) and heads the
                // free list.
                uint16_t no = s.Blocks[p.Block].No;
                s.Blocks.erase(s.Blocks.begin() + ptrdiff_t(p.Block));
                if (p.Block > 0) touch(p.Block - 1);
                touch(p.Block);
                s.Free.insert(s.Free.begin(), no);
            }
        }
        if (added) {
            std::string x = xrec(added, addedBlock);
            // The first record of an empty index gets a block of its own and starts the chain.
            if (s.Blocks.empty()) {
                s.Blocks.push_back({alloc(), std::move(x)});
                touch(0);
                s.YWhole = true;
                s.WhereValid = false;
            } else {
                TXPlace p = place(x);
                std::string& r = s.Blocks[p.Block].Recs;
                r.insert(p.Pos * recLen, x);
                touch(p.Block);
                s.YEntries.push_back(p.Block);
                const size_t total = r.size() / recLen;
                // Example with 157 records per block: a 158th record at the very end of the last
                // block keeps 157 and starts a new block with 1; anywhere else 79 stay and 79
                // move.
                if (total > per) {
                    s.YWhole = true;
                    s.WhereValid = false;
                s.WhereValid = false;
                    // A full block splits in two halves (after the last block's last record a
                    // new block simply follows); the new block is linked in after it.
                    const bool atEnd = p.Block + 1 == s.Blocks.size() && p.Pos + 1 == total;
                    const size_t keep = atEnd ? total - 1 : total / 2;
                    TSecondary::TXBlock nb{alloc(), r.substr(keep * recLen)};
                    r.resize(keep * recLen);
                    s.Blocks.insert(s.Blocks.begin() + ptrdiff_t(p.Block) + 1, std::move(nb));
                    // The new block and the block after it are written: the new block's links and
                    // records, and the follower's previous link.
                    touch(p.Block + 1);
                    touch(p.Block + 2);
                }
            }
            ++s.Count;
        }
    }
}

// Only the Hint bytes change; the block holding each record is found the same way as in SecChange,
// and only blocks whose hints really changed are marked dirty.
void TPxTable::TImpl::SecRehint(uint16_t no, const uint8_t* recs, uint32_t n) {
    for (TSecondary& s : secs_) {
        if (!s.RecordsValid || !keyLength_) continue;
        const TPxIndexDef& d = s.Info.Def;
        const size_t idxLen = IndexLength(d), cmpLen = idxLen + keyLength_, recLen = cmpLen + 2;
        std::string x(cmpLen, '\0');
        uint8_t hint[2];
        EncodePxInt(hint, 2, no);
        auto less = [&](const char* a, const char* b) { return XLess(d, idxLen, a, b); };
        // The loop stops at the first record not found, since RecordsValid is then false and the
        // next write rebuilds the index.
        for (uint32_t i = 0; i < n && s.RecordsValid; ++i) {
            const uint8_t* r = recs + size_t(i) * h_.RecordSize;
            ComposeXRecord(d, r, reinterpret_cast<uint8_t*>(x.data()));
            // The block that holds it (the last whose first record is not after it), then the
            // record in the block.
            const size_t lo = XBlocksUpTo(s, idxLen, x.data());
            if (lo == 0) {
                s.RecordsValid = false;
                break;
            }
            std::string& rs = s.Blocks[lo - 1].Recs;
            size_t l = 0, h = rs.size() / recLen;
            while (l < h) {
                size_t mid = (l + h) / 2;
                // Lower bound: the first slot not before x, which holds x when the kept records
                // agree with the table.
                if (less(rs.data() + mid * recLen, x.data()))
                    l = mid + 1;
                else
                    h = mid;
            }
            if (l == rs.size() / recLen || std::memcmp(rs.data() + l * recLen, x.data(), cmpLen) != 0) {
                s.RecordsValid = false;
                break;
            }
            char* hp = rs.data() + l * recLen + cmpLen;
            if (std::memcmp(hp, hint, 2) != 0) {
                std::memcpy(hp, hint, 2);
                s.Dirty.push_back(s.Blocks[lo - 1].No);
            }
        }
    }
}

void TPxTable::TImpl::WriteSecondary(TSecondary& s) {
    // Block-by-block writing needs kept records that match the table, a key to find records by,
    // and a file known to hold exactly the kept layout.
    const bool incremental = s.RecordsValid && keyLength_ && s.Known;
    if (s.HeadTemplate.empty()) s.HeadTemplate = XHeaderTemplate(s);
    try {
        TOsFile& xf = s.XFile;
        // While the file is unknown it is reopened by path, since a pack or another open may have
        // replaced it.
        if (!s.Known || !xf.IsOpen()) {
            xf.Close();
            if (Exists(s.Info.XPath))
                xf.Open(s.Info.XPath, true);
            else
                xf.Create(s.Info.XPath, false);
        }
        if (incremental) {
            // Only the blocks a change touched, then the header's fixed part (counts, chain
            // ends, free list head).
            std::sort(s.Dirty.begin(), s.Dirty.end());
            s.Dirty.erase(std::unique(s.Dirty.begin(), s.Dirty.end()), s.Dirty.end());
            std::vector<uint8_t> b(blockSize_);
            std::vector<uint8_t> head = XHeader(s);
            for (uint16_t no : s.Dirty) {
                XBlockBytes(s, no, b.data());
                xf.WriteAt(head.size() + uint64_t(no - 1) * blockSize_, b.data(), b.size());
            }
            // The blocks reach the disk before the header that counts and links them.
            if (!s.Dirty.empty() && options_.Durable) xf.Sync();
            // Only the header's fixed part changes between writes (counts, chain ends, free head);
            // the rest of the header stays as written.
            xf.WriteAt(0, head.data(), kFixedHead);
            if (options_.Durable) xf.Sync();
        } else {
            // Laid out afresh (or onto a file this open does not know): the whole image,
            // written where it differs from what the file holds as far as this open knows.
            // Changes not yet written (a batch, a failure) make the layout differ from the file.
            const bool known = s.Known && s.Dirty.empty();
            std::vector<uint8_t> before;
            if (known) before = XImage(s);
            // Records are rebuilt and laid out afresh when they are not kept, which is always the
            // case for unkeyed tables.
            if (!s.RecordsValid || !keyLength_) {
                std::vector<std::string> records;
                BuildSecondary(s.Info, &records, nullptr);
                LayOut(s, records);
                s.RecordsValid = keyLength_ > 0;
            }
            std::vector<uint8_t> x = XImage(s);
            pxindex::WriteChanged(xf, x, known ? &before : nullptr, blockSize_, options_.Durable);
        }
        s.Dirty.clear();
        s.Known = true;
        // The index over the record blocks: a crash before it leaves an index the next
        // writable open finds stale and rebuilds.
        TOsFile& yf = s.YFile;
        if (s.Y.Empty() || !yf.IsOpen()) {
            yf.Close();
            if (Exists(s.Info.YPath))
                yf.Open(s.Info.YPath, true);
            else
                yf.Create(s.Info.YPath, false);
        }
        // Patching .Y entries needs an unchanged block list and a kept image with one entry per
        // block; otherwise the .Y is built again and written where it differs.
        if (incremental && !s.YWhole && !s.Y.Empty() && s.Y.EntryCount() == s.Blocks.size()) {
            const size_t recLen = XRecordLength(s.Info.Def);
            for (size_t i : s.YEntries)
                if (i < s.Blocks.size()) s.Y.Update(i, YKeyOf(s, i), uint32_t(s.Blocks[i].Recs.size() / recLen));
            s.Y.WriteTouched(yf, options_.Durable);
        } else {
            pxindex::TTreeImage y = BuildY(s);
            pxindex::WriteChanged(yf, y.Bytes(), s.Y.Empty() ? nullptr : &s.Y.Bytes(), blockSize_, options_.Durable);
            s.Y = std::move(y);
        }
        s.YEntries.clear();
        // Both are cleared only after a successful write, so a failed write leaves the pending
        // entries for the full rebuild the catch forces.
        s.YWhole = false;
    } catch (...) {
        // The files are in an unknown state: the next write lays them out afresh, whole.
        s.Known = false;
        s.RecordsValid = false;
        s.Y.Clear();
        throw;
    }
}

void TPxTable::TImpl::WriteSecondaries() {
    // Inside a batch the index files are written once at EndBatch; secPending_ stays false when
    // there are no secondary indexes.
    if (batch_ > 0) {
        secPending_ = !secs_.empty();
        return;
    }
    for (TSecondary& s : secs_) WriteSecondary(s);
}

// Called after the list of indexes changes; cached orders are keyed by index number, so they are
// all dropped.
void TPxTable::TImpl::PublishSecondaries() {
    secInfo_.clear();
    for (const TSecondary& s : secs_) secInfo_.push_back(s.Info);
    orders_.clear();
}

void TPxTable::TImpl::LoadSecondaries() {
    secs_.clear();
    secDamaged_.clear();
    for (const std::string& name : SecondaryIndexFiles(path_)) {
        // Only .X files start an index; each one's .Y is derived from its name by swapping the
        // letter, keeping its case ("orders.x02" gives "orders.y02").
        if (std::toupper(static_cast<unsigned char>(name[name.size() - 3])) != 'X') continue;
        const std::string xPath = DirOf(path_) + "/" + name;
        std::string yName = name;
        yName[yName.size() - 3] = name[name.size() - 3] == 'x' ? 'y' : 'Y';
        std::string why;
        std::optional<TPxIndexInfo> info;
        // A file that cannot even be opened or read is recorded as damaged like one with a wrong
        // layout, which keeps the table read-only until the index is dropped.
        try {
            info = ParseSecondary(xPath, why);
        } catch (const vcl::EDBEngineError& e) {
            why = e.Message();
        }
        if (!info) {
            secDamaged_.push_back(name);
            report_.push_back("Secondary index " + name + " cannot be read (" + why + "); the table is read-only until it is dropped");
            continue;
        }
        // An existing .Y in any case is used; otherwise the derived name is where a rebuild will
        // create it.
        info->YPath = FindNoCase(DirOf(path_) + "/" + yName);
        if (info->YPath.empty()) info->YPath = DirOf(path_) + "/" + yName;
        TSecondary s;
        s.Info = *info;
        // Compare the records with those the table gives; a differing index (or a missing or
        // odd .Y file) is rebuilt by a writable open. Orders never come from the files.
        std::vector<std::string> want;
        BuildSecondary(s.Info, &want, nullptr);
        const size_t recLen = XRecordLength(s.Info.Def);
        // The file is current only when its chain holds exactly the records the table gives, in
        // the same order, hints included.
        bool fresh = ReadXLayout(s) && s.Count == want.size();
        for (size_t bi = 0, k = 0; fresh && bi < s.Blocks.size(); ++bi)
            for (size_t at = 0; fresh && at < s.Blocks[bi].Recs.size(); at += recLen, ++k)
                fresh = s.Blocks[bi].Recs.compare(at, recLen, want[k]) == 0;
        if (fresh) {
            TOsFile y;
            uint8_t yh[0x22] = {};
            // The .Y's type must be the one BuildY writes and its record length the Y key length
            // plus 6 bytes; a file failing either is stale.
            const size_t yKey = h_.KeyFields ? recLen - 2 : recLen;  // Hint is in the key without a table key
            fresh = Exists(s.Info.YPath) && (y.Open(s.Info.YPath, false), y.ReadAt(0, yh, sizeof yh) == sizeof yh) &&
                    yh[4] == (s.Info.Composite ? 7 : 4) && GetLE16(yh) == yKey + 6;
            if (fresh) {
                // Changes from here on move single records in this layout.
                std::vector<uint8_t> have(y.Size());
                y.ReadAt(0, have.data(), have.size());
                s.Y = BuildY(s);
                // A .Y that differs from a fresh build is left unknown, so the first write writes
                // it whole; the .X records can still be kept and edited.
                if (s.Y.Bytes() != have) s.Y.Clear();  // unknown: the first write writes it whole
                s.RecordsValid = keyLength_ > 0;
            }
        }
        if (!fresh) {
            // A writable open rebuilds a stale index right away; a read-only one reports it, and
            // orders are built from the table anyway.
            if (!readOnly_) {
                WriteSecondary(s);
                report_.push_back("Secondary index " + name + " did not match the table and was rebuilt");
            } else {
                report_.push_back("Secondary index " + name + " does not match the table (orders are built from the table)");
            }
        }
        secs_.push_back(std::move(s));
    }
    PublishSecondaries();
}

// ---------------------------------------------------------------------- blocks and header

const uint8_t* TPxTable::TImpl::Block(uint16_t no) {
    // A pointer returned here stays valid until Block loads another block or WriteBlock replaces
    // the cached copy.
    if (cachedNo_ == no) return cache_.data();
    cache_.assign(blockSize_, 0);
    size_t got = file_.ReadAt(BlockOffset(no), cache_.data(), blockSize_);
    // A block cut short by the end of the file reads as zeros after what was read; only a block
    // without even its head is refused.
    if (got < kBlockHead) RaiseError(DBIERR_FILECORRUPT, "Table " + path_ + ": block " + std::to_string(no) + " is cut short");
    cachedNo_ = no;
    return cache_.data();
}

std::pair<size_t, uint32_t> TPxTable::TImpl::Locate(uint32_t seqNo) const {
    // Sequence numbers are 1-based positions in chain order; 0 and anything past count_ raise
    // DBIERR_INVALIDRECNO.
    if (seqNo == 0 || seqNo > count_)
        RaiseError(DBIERR_INVALIDRECNO, "Record " + std::to_string(seqNo) + " is not in table " + path_ + " (" +
                                            std::to_string(count_) + " records)");
    // Example: starts 0, 3, 8 and seqNo 5: upper_bound of 4 is index 2, so block 1 and record 4 -
    // 3 = 1 within it.
    size_t i = size_t(std::upper_bound(starts_.begin(), starts_.end(), seqNo - 1) - starts_.begin()) - 1;
    return {i, seqNo - 1 - starts_[i]};
}

void TPxTable::TImpl::CheckWritable() const {
    // The checks run in this order, so the most specific reason for read-only access is the one
    // reported.
    if (unknownTypes_)
        RaiseError(DBIERR_TABLEREADONLY, "Table " + path_ + " has fields of types this engine cannot write; it is read-only");
    if (!secDamaged_.empty())
        RaiseError(DBIERR_TABLEREADONLY, "Table " + path_ + " has a secondary index that cannot be read (" + secDamaged_.front() +
                                             "); it is read-only until the index is dropped");
    if (readOnly_) RaiseError(DBIERR_TABLEREADONLY, "Table is open read-only: " + path_);
}

void TPxTable::TImpl::CheckExclusive(const char* what) const {
    if (!exclusive_) RaiseError(DBIERR_NEEDEXCLACCESS, std::string("Table must be open exclusively to ") + what + ": " + path_);
}

void TPxTable::TImpl::WriteLock() {
    // An exclusive open cannot share the table with another open, so it neither locks the write
    // byte nor rereads the chain.
    if (!exclusive_ && lockDepth_ == 0) {
        file_.LockWait(kWriteLock);
        try {
            // After waiting for the lock, the chain is reread if another open changed it; a
            // failure here releases the lock so it is not held forever.
            SyncWithDisk();
        } catch (...) {
            file_.Unlock(kWriteLock);
            throw;
        }
    }
    ++lockDepth_;
}

void TPxTable::TImpl::WriteUnlock() {
    // Releases the file lock only when the outermost WriteLock is undone.
    if (--lockDepth_ == 0 && !exclusive_) file_.Unlock(kWriteLock);
}

void TPxTable::TImpl::SyncWithDisk() {
    // Another open's structural change rewrites the header's fixed part (count, blocks, change
    // counter); when it is as we last saw it, our chain is current. Record contents are reread.
    InvalidateCache();
    uint8_t now[kFixedHead];
    if (file_.ReadAt(0, now, kFixedHead) < kFixedHead) RaiseError(DBIERR_HEADERCORRUPT, "Table " + path_ + " lost its header");
    // An unchanged fixed part means no other open changed the structure since this open last read
    // or wrote it, so the chain in memory is still current.
    if (std::memcmp(now, head_.data(), kFixedHead) == 0) return;
    std::memcpy(head_.data(), now, kFixedHead);
    h_.NumRecords = GetLE32(now + 6);
    h_.FirstBlock = GetLE16(now + 0x0E);
    h_.LastBlock = GetLE16(now + 0x10);
    h_.AutoInc = int32_t(GetLE32(now + 0x49));
    h_.FreeHead = GetLE16(now + 0x4D);
    // LoadChain's messages about a damaged chain belong to the open report only once, so those
    // added by a reload are dropped.
    size_t reported = report_.size();
    LoadChain();
    report_.resize(reported);
    // Another open may have rewritten the .PX, so the next write compares against nothing instead
    // of patching a stale image.
    pxKnown_ = false;
    // Another open may have rewritten the index files too: the next write lays them out whole.
    for (TSecondary& sec : secs_) {
        sec.Known = false;
        sec.Y.Clear();
    }
    ForgetSecRecords();
    // Blob space is shared between writers, so the blob file's view is dropped too.
    if (blobs_) blobs_->Forget();
}

void TPxTable::TImpl::WriteHeader() {
    uint8_t* p = head_.data();
    // Only the fixed part is written; the field descriptors and names after it never change while
    // the table is open.
    PutLE32(p + 6, count_);
    PutLE16(p + 0x0A, uint16_t(blocks_.size()));
    PutLE16(p + 0x0C, fileBlocks_);
    PutLE16(p + 0x0E, blocks_.empty() ? 0 : blocks_.front().No);
    PutLE16(p + 0x10, blocks_.empty() ? 0 : blocks_.back().No);
    PutLE16(p + 0x3A, fileBlocks_);
    p[0x2D] = uint8_t(p[0x2D] + 1);  // change counter: other opens see that the header moved
    PutLE32(p + 0x49, uint32_t(h_.AutoInc));
    PutLE16(p + 0x4D, freeList_.empty() ? 0 : freeList_.front());
    file_.WriteAt(0, p, kFixedHead);
    // Keeps the decoded count in step with what was just written, as SyncWithDisk would read it.
    h_.NumRecords = count_;
    ++generation_;
}

void TPxTable::TImpl::WriteBlock(uint16_t no, uint16_t next, uint16_t prev, const uint8_t* records, uint32_t n) {
    std::vector<uint8_t> b(blockSize_, 0);
    PutLE16(b.data(), next);
    PutLE16(b.data() + 2, prev);
    // Example with 100-byte records: 0 records store -100, 3 records store 200.
    PutLE16(b.data() + 4, uint16_t(n == 0 ? -int(h_.RecordSize) : int((n - 1) * h_.RecordSize)));
    if (n) std::memcpy(b.data() + kBlockHead, records, size_t(n) * h_.RecordSize);
    file_.WriteAt(BlockOffset(no), b.data(), b.size());
    // The cached copy becomes the bytes just written, so a following Block call returns them
    // without reading.
    if (cachedNo_ == no) cache_ = std::move(b);
}

void TPxTable::TImpl::SetNext(uint16_t no, uint16_t next) {
    uint8_t v[2];
    PutLE16(v, next);
    // Only the 2-byte link is written; the records after it are left as they are.
    file_.WriteAt(BlockOffset(no), v, 2);
    if (cachedNo_ == no) std::memcpy(cache_.data(), v, 2);
}

void TPxTable::TImpl::SetPrev(uint16_t no, uint16_t prev) {
    uint8_t v[2];
    PutLE16(v, prev);
    file_.WriteAt(BlockOffset(no) + 2, v, 2);
    if (cachedNo_ == no) std::memcpy(cache_.data() + 2, v, 2);
}

uint16_t TPxTable::TImpl::AllocBlock() {
    // A free block is taken off the list (header first: a crash leaks it, never links it
    // twice); otherwise the file grows by one block.
    if (!freeList_.empty()) {
        uint16_t no = freeList_.front();
        freeList_.erase(freeList_.begin());
        // The header stops naming the block before the block is reused; a crash between the two
        // leaves the block out of both lists.
        WriteHeader();
        return no;
    }
    if (fileBlocks_ == 0xFFFF) RaiseError(DBIERR_WRITEERR, "Table " + path_ + " is full (65535 blocks)");
    // The block number is claimed here; the file grows when the caller writes the block at its
    // offset.
    return ++fileBlocks_;
}

void TPxTable::TImpl::FreeBlock(uint16_t no) {
    // The block is rewritten empty and linked to the old head; the caller's next WriteHeader makes
    // it the list's head on disk.
    WriteBlock(no, freeList_.empty() ? 0 : freeList_.front(), 0, nullptr, 0);
    freeList_.insert(freeList_.begin(), no);
}

void TPxTable::TImpl::AssignAutoInc(uint8_t* rec) {
    for (const TPxFieldDesc& f : fields_) {
        if (f.Type != TPxFieldType::AutoInc) continue;
        uint8_t* p = rec + f.Offset;
        int64_t v;
        // A blank field gets the counter plus one: counter 41 gives 42. An explicit value above
        // the counter raises it: 100 makes the next blank field 101.
        if (IsPxBlank(p, 4)) {
            if (h_.AutoInc == INT32_MAX) RaiseError(DBIERR_INVALIDPARAM, "Auto-increment values of " + path_ + " are used up");
            v = int64_t(h_.AutoInc) + 1;
            EncodePxInt(p, 4, v);
        } else {
            v = DecodePxInt(p, 4);
        }
        if (v > h_.AutoInc) h_.AutoInc = int32_t(v);
    }
}

// ---------------------------------------------------------------------- records

void TPxTable::TImpl::ReadRecord(uint32_t seqNo, uint8_t* buffer) {
    auto [bi, ri] = Locate(seqNo);
    // Read from the cached block when it is the one just read.
    const uint8_t* b = Block(blocks_[bi].No);
    std::memcpy(buffer, b + kBlockHead + size_t(ri) * h_.RecordSize, h_.RecordSize);
}

uint32_t TPxTable::TImpl::Insert(const uint8_t* buffer) {
    // Checked before the lock so a read-only table never waits for another writer.
    CheckWritable();
    WriteLock();
    try {
        uint32_t r = InsertLocked(buffer);
        WriteUnlock();
        return r;
    } catch (...) {
        // The kept index records may have missed a change.
        ForgetSecRecords();  // the kept index records may have missed a change
        WriteUnlock();
        throw;
    }
}

uint32_t TPxTable::TImpl::InsertLocked(const uint8_t* buffer) {
    std::vector<uint8_t> rec(buffer, buffer + h_.RecordSize);
    // Restored when the insert fails, so a rejected record does not use up an auto-increment
    // value.
    const int32_t autoBefore = h_.AutoInc;
    AssignAutoInc(rec.data());
    const size_t rs = h_.RecordSize;
    // A split moves the records after the middle to a new block: their index hints follow.
    uint16_t splitNo = 0;
    std::vector<uint8_t> splitRecs;
    size_t pxChanged = SIZE_MAX;  // the one block whose .PX entry changes, when the list does not
    try {
        // Which block and where in it.
        size_t bi = 0;
        uint32_t pos = 0;
        if (keyLength_ == 0) {
            // An unkeyed table only grows at its end: the new record goes after the last record of
            // the last block.
            bi = blocks_.empty() ? 0 : blocks_.size() - 1;
            pos = blocks_.empty() ? 0 : blocks_.back().Count;
        } else {
            // Duplicates are refused before any byte is written; FindKey searches the same block
            // list as the insert below.
            if (FindKey(rec.data()) != 0) RaiseError(DBIERR_KEYVIOL, "Key violation: the key is already in table " + path_);
            // The last block whose first key is not above ours (or the first block).
            size_t lo = 0, hi = blocks_.size();
            while (lo < hi) {
                size_t mid = (lo + hi) / 2;
                if (CompareKey(reinterpret_cast<const uint8_t*>(blocks_[mid].FirstKey.data()), rec.data()) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            bi = lo == 0 ? 0 : lo - 1;
            if (!blocks_.empty()) {
                const uint8_t* b = Block(blocks_[bi].No);
                uint32_t n = blocks_[bi].Count;
                pos = 0;
                while (pos < n && CompareKey(b + kBlockHead + pos * rs, rec.data()) < 0) ++pos;
            }
        }

        if (blocks_.empty()) {
            // The first record of an empty table starts the chain in a block of its own.
            uint16_t no = AllocBlock();
            WriteBlock(no, 0, 0, rec.data(), 1);
            Durable();
            blocks_.push_back({no, 1, keyLength_ ? std::string(reinterpret_cast<const char*>(rec.data()), keyLength_) : std::string()});
        } else if (blocks_[bi].Count < PerBlock()) {
            TBlock& blk = blocks_[bi];
            if (pos == blk.Count) {
                // At the end of the block: the record, then the block's count.
                file_.WriteAt(BlockOffset(blk.No) + kBlockHead + pos * rs, rec.data(), rs);
                Durable();
                uint8_t add[2];
                PutLE16(add, uint16_t(pos * rs));
                file_.WriteAt(BlockOffset(blk.No) + 4, add, 2);
                // The cached copy of this block is now stale, so it is dropped rather than
                // patched.
                InvalidateCache();
            } else {
                // Inside the block: the whole block is rewritten in one write.
                const uint8_t* b = Block(blk.No);
                std::vector<uint8_t> recs(b + kBlockHead, b + kBlockHead + blk.Count * rs);
                recs.insert(recs.begin() + ptrdiff_t(pos * rs), rec.begin(), rec.end());
                WriteBlock(blk.No, GetLE16(b), GetLE16(b + 2), recs.data(), blk.Count + 1);
            }
            ++blk.Count;
            // Position 0 only occurs in block 0: any other chosen block has a first key below the
            // new one, as the key is not already present.
            if (keyLength_ && pos == 0) blk.FirstKey.assign(reinterpret_cast<const char*>(rec.data()), keyLength_);
            pxChanged = bi;
            Durable();
        } else {
            // The block is full. At the end of the last block a new block follows; otherwise
            // the block splits in two halves and the record goes into the right one.
            TBlock& blk = blocks_[bi];
            const uint8_t* b = Block(blk.No);
            std::vector<uint8_t> recs(b + kBlockHead, b + kBlockHead + blk.Count * rs);
            uint16_t oldNext = GetLE16(b), oldPrev = GetLE16(b + 2);
            recs.insert(recs.begin() + ptrdiff_t(pos * rs), rec.begin(), rec.end());
            uint32_t total = blk.Count + 1;
            // Example with 40 records per block: appending after the last record of the last block
            // keeps 40 and starts a new block with 1; anywhere else 41 records split into 20 and
            // 21.
            uint32_t keep = (bi + 1 == blocks_.size() && pos == blk.Count) ? blk.Count : total / 2;
            uint16_t no = AllocBlock();
            // The new block first (not yet linked), then the old block linking to it.
            WriteBlock(no, oldNext, blk.No, recs.data() + keep * rs, total - keep);
            Durable();
            WriteBlock(blk.No, no, oldPrev, recs.data(), keep);
            Durable();
            // The old next block now has the new block before it; without this its previous link
            // would skip the new block.
            if (oldNext) SetPrev(oldNext, no);
            TBlock nb{no, total - keep, keyLength_ ? std::string(reinterpret_cast<const char*>(recs.data() + keep * rs), keyLength_) : std::string()};
            blk.Count = keep;
            if (keyLength_) blk.FirstKey.assign(reinterpret_cast<const char*>(recs.data()), keyLength_);
            blocks_.insert(blocks_.begin() + ptrdiff_t(bi) + 1, std::move(nb));
            if (!secs_.empty()) {
                // Records moved to the new block keep stale Hint values in the indexes until
                // SecRehint updates them below.
                splitNo = no;
                splitRecs.assign(recs.begin() + ptrdiff_t(keep * rs), recs.end());
            }
            // The returned position follows the record into whichever half holds it.
            if (pos >= keep) {
                ++bi;
                pos -= keep;
            }
        }
        // The block list changed first in memory; the header that makes the change visible to
        // other opens is written after the blocks, then the indexes.
        Reindex();
        WriteHeader();
        Durable();
        // pxChanged is SIZE_MAX after a split or a first block, which makes WriteIndex rebuild
        // instead of patching.
        if (keyLength_) WriteIndex(pxChanged);
        // The index record of the new row gets the table block that now holds it as its Hint.
        SecChange(nullptr, rec.data(), blocks_[bi].No);
        if (splitNo) SecRehint(splitNo, splitRecs.data(), uint32_t(splitRecs.size() / rs));
        WriteSecondaries();
        // starts_ was rebuilt by Reindex, so this is the record's sequence number after the
        // insert.
        return starts_[bi] + pos + 1;
    } catch (...) {
        h_.AutoInc = autoBefore;
        // Blocks may have been written only in part, so the cached copy may not match the file.
        InvalidateCache();
        throw;
    }
}

uint32_t TPxTable::TImpl::Write(uint32_t seqNo, const uint8_t* buffer) {
    CheckWritable();
    WriteLock();
    try {
        auto [bi, ri] = Locate(seqNo);
        // The old record is read from the cached block; it stays valid until the next Block or
        // WriteBlock call.
        const uint8_t* b = Block(blocks_[bi].No);
        const uint8_t* old = b + kBlockHead + size_t(ri) * h_.RecordSize;
        uint32_t result = seqNo;
        if (keyLength_ && CompareKey(old, buffer) != 0) {
            // A new key moves the record: it is refused before anything is written when the
            // key is taken; then the old one is removed and the new one inserted.
            if (FindKey(buffer) != 0) RaiseError(DBIERR_KEYVIOL, "Key violation: the key is already in table " + path_);
            // Both steps run under the lock already held; lockDepth_ keeps the nested calls from
            // locking again.
            DeleteLocked(seqNo, nullptr);
            result = InsertLocked(buffer);
        } else {
            std::vector<uint8_t> rec(buffer, buffer + h_.RecordSize);
            const std::vector<uint8_t> was(old, old + h_.RecordSize);
            const int32_t autoBefore = h_.AutoInc;
            AssignAutoInc(rec.data());
            // Same key: the record is overwritten in place, keeping its sequence number and block.
            file_.WriteAt(BlockOffset(blocks_[bi].No) + kBlockHead + uint64_t(ri) * h_.RecordSize, rec.data(), rec.size());
            InvalidateCache();
            Durable();
            (void)autoBefore;
            // The header too (its change counter): other opens see that records or blobs changed.
            WriteHeader();
            // The old and new values go to SecChange together, so each index moves the record's
            // entry when its index fields changed.
            SecChange(was.data(), rec.data(), blocks_[bi].No);
            WriteSecondaries();
        }
        WriteUnlock();
        return result;
    } catch (...) {
        ForgetSecRecords();
        WriteUnlock();
        throw;
    }
}

void TPxTable::TImpl::Delete(uint32_t seqNo, std::vector<uint8_t>* removed) {
    CheckWritable();
    WriteLock();
    try {
        DeleteLocked(seqNo, removed);
        WriteUnlock();
    } catch (...) {
        ForgetSecRecords();
        WriteUnlock();
        throw;
    }
}

void TPxTable::TImpl::DeleteLocked(uint32_t seqNo, std::vector<uint8_t>* removed) {
    // Both the record's block and its place come from the sequence number, which is why deletes
    // shift the sequence numbers after it.
    auto [bi, ri] = Locate(seqNo);
    const size_t rs = h_.RecordSize;
    TBlock& blk = blocks_[bi];
    const uint8_t* b = Block(blk.No);
    uint16_t next = GetLE16(b), prev = GetLE16(b + 2);
    std::vector<uint8_t> recs(b + kBlockHead, b + kBlockHead + blk.Count * rs);
    // Kept for the caller (DeleteRecord frees its blobs) and for the secondary indexes.
    const std::vector<uint8_t> gone(recs.begin() + ptrdiff_t(ri * rs), recs.begin() + ptrdiff_t((ri + 1) * rs));
    if (removed) *removed = gone;
    recs.erase(recs.begin() + ptrdiff_t(ri * rs), recs.begin() + ptrdiff_t((ri + 1) * rs));
    // Records the first block takes over from the next: their index hints follow.
    uint16_t takenBy = 0;
    std::vector<uint8_t> taken;
    size_t pxChanged = SIZE_MAX;
    // A block with records left is rewritten whole in one write with its links unchanged.
    if (blk.Count > 1) {
        WriteBlock(blk.No, next, prev, recs.data(), blk.Count - 1);
        --blk.Count;
        pxChanged = bi;
        // Removing a block's first record gives it a new first key, which the .PX entry must
        // follow.
        if (keyLength_ && ri == 0) blk.FirstKey.assign(reinterpret_cast<const char*>(recs.data()), keyLength_);
    } else if (bi == 0 && blocks_.size() > 1) {
        // The first block stays first: it takes over the next block's records and link, and
        // the next block is freed.
        TBlock& nb = blocks_[1];
        // Example: block 0 with one record and block 1 with 12: after the delete block 0 holds
        // those 12 records and links to block 1's successor, and block 1 is freed.
        const uint8_t* n = Block(nb.No);
        uint16_t nn = GetLE16(n);
        std::vector<uint8_t> moved(n + kBlockHead, n + kBlockHead + nb.Count * rs);
        uint16_t freed = nb.No;
        if (!secs_.empty()) {
            takenBy = blk.No;
            taken = moved;
        }
        WriteBlock(blk.No, nn, 0, moved.data(), nb.Count);
        Durable();
        if (nn) SetPrev(nn, blk.No);
        blk.Count = nb.Count;
        blk.FirstKey = nb.FirstKey;
        blocks_.erase(blocks_.begin() + 1);
        FreeBlock(freed);
    } else {
        // The emptied block leaves the chain (its neighbours are relinked), then joins the
        // free list.
        uint16_t freed = blk.No;
        // The previous block is relinked and synced before the next one, so a crash leaves at most
        // one stale back link.
        if (prev) SetNext(prev, next);
        Durable();
        if (next) SetPrev(next, prev);
        blocks_.erase(blocks_.begin() + ptrdiff_t(bi));
        FreeBlock(freed);
    }
    // Freed and rewritten blocks reach the disk before the header that lists them.
    Durable();
    Reindex();
    WriteHeader();
    Durable();
    // pxChanged stays SIZE_MAX when a block left the chain, which rebuilds the .PX instead of
    // patching it.
    if (keyLength_) WriteIndex(pxChanged);
    // The removed record's index entry goes first; records taken over from the freed block then
    // get their new Hint.
    SecChange(gone.data(), nullptr);
    if (takenBy) SecRehint(takenBy, taken.data(), uint32_t(taken.size() / rs));
    WriteSecondaries();
}

uint32_t TPxTable::TImpl::FindKey(const uint8_t* key) {
    // Only a keyed table can be searched by key; the result is the record's sequence number, or 0
    // when the key is absent.
    if (keyLength_ == 0) RaiseError(DBIERR_NOSUCHINDEX, "Table " + path_ + " has no primary key");
    size_t lo = 0, hi = blocks_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        // Finds the last block whose first key is not above the key sought; a key below every
        // block's first key cannot be in the table.
        if (CompareKey(reinterpret_cast<const uint8_t*>(blocks_[mid].FirstKey.data()), key) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return 0;
    size_t bi = lo - 1;
    const uint8_t* b = Block(blocks_[bi].No);
    uint32_t l = 0, h = blocks_[bi].Count;
    while (l < h) {
        uint32_t m = (l + h) / 2;
        int c = CompareKey(b + kBlockHead + size_t(m) * h_.RecordSize, key);
        // Binary search inside the block, since records in a keyed table's block are in key order.
        if (c == 0) return starts_[bi] + m + 1;
        if (c < 0)
            l = m + 1;
        else
            h = m;
    }
    return 0;
}

std::string TPxTable::TImpl::ReadBlob(const uint8_t* record, int field) {
    const TPxFieldDesc& f = fields_.at(size_t(field));
    if (!PxIsBlobType(f.Type)) RaiseError(DBIERR_INVALIDPARAM, "Field " + f.Name + " is not a blob field");
    // The blob's first bytes sit in the leader before the 10-byte tail: a 30-byte field has a
    // 20-byte leader.
    const uint32_t leader = f.Length - 10u;
    const uint8_t* p = record + f.Offset;
    uint32_t ptr = GetLE32(p + leader), len = GetLE32(p + leader + 4);
    if (len == 0) return {};
    // A zero pointer means the whole value is in the leader: pointer 0 and length 12 return the
    // leader's first 12 bytes; a length over the leader is refused.
    if (ptr == 0) {
        if (len > leader)
            RaiseError(DBIERR_MEMOCORRUPT, "Blob field " + f.Name + " of " + path_ + " claims " + std::to_string(len) +
                                               " bytes in a leader of " + std::to_string(leader));
        return std::string(reinterpret_cast<const char*>(p), len);
    }
    if (!blobs_) RaiseError(DBIERR_BLOBFILEMISSING, "Blob file of " + path_ + " is missing");
    // Longer values are read from the .MB by pointer and length.
    return blobs_->Read(ptr, len);
}

// ---------------------------------------------------------------------- pack and empty

void TPxTable::TImpl::Pack(const TProgressCallback& progress) {
    CheckWritable();
    CheckExclusive("pack it");
    // The packed copies are built under temporary names beside the originals, and the commit
    // marker lists the renames so an interrupted commit can be finished by the next open.
    const std::string tmpDb = path_ + ".packing";
    const std::string mbPath = Companion(path_, ".MB"), pxPath = Companion(path_, ".PX");
    const std::string tmpMb = mbPath + ".packing", tmpPx = pxPath + ".packing";
    const std::string marker = path_ + ".pack-commit";
    auto cleanup = [&] {
        ::unlink(tmpDb.c_str());
        ::unlink(tmpMb.c_str());
        ::unlink(tmpPx.c_str());
    };
    TOsFile out;
    std::unique_ptr<TPxBlobFile> newBlobs;
    const size_t rs = h_.RecordSize;
    std::vector<TBlock> newBlocks;
    try {
        // Created or replaced, so a leftover .packing file from an earlier attempt does not stop
        // the pack.
        out.Create(tmpDb, true);
        out.TryLock(kOpenLock, true);  // held across the rename, so no one opens the new file early
        if (blobs_) {
            TPxBlobFile::CreateEmpty(tmpMb, true);
            newBlobs = std::make_unique<TPxBlobFile>();
            newBlobs->Open(tmpMb, true);
        }
        const uint32_t per = PerBlock();
        std::vector<uint8_t> blk(blockSize_, 0), rec(rs);
        uint32_t inBlock = 0;
        uint16_t no = 0;
        // Blocks needed for a packed table: 250 records at 40 per block need 7.
        const uint32_t nBlocks = (count_ + per - 1) / per;
        if (nBlocks > 0xFFFF) RaiseError(DBIERR_WRITEERR, "Table " + path_ + " does not fit in 65535 blocks");
        auto flush = [&] {
            if (inBlock == 0) return;
            // Blocks are written at positions 1, 2, ... with links to their neighbours, the last
            // linking to 0 and the first to a previous block 0.
            PutLE16(blk.data(), no < nBlocks ? uint16_t(no + 1) : 0);
            PutLE16(blk.data() + 2, uint16_t(no - 1));
            PutLE16(blk.data() + 4, uint16_t((inBlock - 1) * rs));
            out.WriteAt(h_.HeaderSize + uint64_t(no - 1) * blockSize_, blk.data(), blk.size());
            std::fill(blk.begin(), blk.end(), 0);
            inBlock = 0;
        };
        // Progress is reported about once per percent: 250 records give a step of 2; fewer than
        // 100 records give a step of 1.
        uint32_t step = std::max<uint32_t>(1, count_ / 100);
        for (uint32_t s = 1; s <= count_; ++s) {
            ReadRecord(s, rec.data());
            for (size_t fi = 0; fi < fields_.size(); ++fi) {
                const TPxFieldDesc& f = fields_[fi];
                if (!PxIsBlobType(f.Type)) continue;
                uint8_t* tail = rec.data() + f.Offset + f.Length - 10;
                // A pointer of 0 means the value sits in the leader, which is copied with the
                // record as it is.
                if (GetLE32(tail) == 0) continue;  // held in the leader
                std::string data = ReadBlob(rec.data(), int(fi));
                // Long blobs are copied into the new .MB, so it holds only live values; each
                // record gets the new pointer and the new file's modification number.
                PutLE32(tail, newBlobs->Write(data));
                PutLE16(tail + 8, newBlobs->ModNumber());
            }
            if (inBlock == 0) {
                ++no;
                // A new block starts with the record that opens it, whose key becomes the block's
                // first key in the new list.
                newBlocks.push_back({no, 0, keyLength_ ? std::string(reinterpret_cast<const char*>(rec.data()), keyLength_) : std::string()});
            }
            std::memcpy(blk.data() + kBlockHead + inBlock * rs, rec.data(), rs);
            ++inBlock;
            ++newBlocks.back().Count;
            if (inBlock == per) flush();
            if (progress && (s % step == 0 || s == count_))
                if (!progress(int(uint64_t(s) * 100 / count_), "Packing " + BaseName(path_)))
                    RaiseError(DBIERR_USERABORT, "Pack of " + path_ + " was cancelled");
        }
        flush();
        // The old header with the new layout: all blocks used and in order, the first at 1, the
        // last at the count, no free list.
        std::vector<uint8_t> head = head_;
        PutLE32(head.data() + 6, count_);
        PutLE16(head.data() + 0x0A, no);
        PutLE16(head.data() + 0x0C, no);
        PutLE16(head.data() + 0x0E, no ? 1 : 0);
        PutLE16(head.data() + 0x10, no);
        PutLE16(head.data() + 0x3A, no);
        PutLE16(head.data() + 0x4D, 0);
        out.WriteAt(0, head.data(), head.size());
        // Data and blobs reach the disk before the marker that commits them.
        out.Sync();
        if (newBlobs) newBlobs->File().Sync();
        newBlobs.reset();
        if (keyLength_) {
            // The .PX is built from the new block list by swapping it into blocks_ for the call
            // and restoring the old one after.
            std::vector<TBlock> saved = std::move(blocks_);
            blocks_ = newBlocks;
            pxindex::TTreeImage px = BuildIndex();
            blocks_ = std::move(saved);
            TOsFile pf;
            pf.Create(tmpPx, true);
            pf.WriteAt(0, px.Bytes().data(), px.Bytes().size());
            pf.Sync();
        }
        std::string m;
        if (blobs_) m += tmpMb + "\t" + mbPath + "\n";
        if (keyLength_) m += tmpPx + "\t" + pxPath + "\n";
        // The renames are listed in the order done below, with "end" last, so a marker without
        // "end" was never completed and the old files are still whole.
        m += tmpDb + "\t" + path_ + "\nend\n";
        TOsFile mk;
        mk.Create(marker, true);
        mk.WriteAt(0, m.data(), m.size());
        mk.Sync();
        mk.Close();
        // The marker's creation must be durable before the first rename.
        SyncDirectoryOf(path_);
    } catch (...) {
        out.Close();
        newBlobs.reset();
        cleanup();
        throw;
    }
    // The .MB and .PX are replaced before the .DB; a failure here leaves the marker, so the next
    // open finishes the renames.
    if (blobs_ && ::rename(tmpMb.c_str(), mbPath.c_str()) != 0)
        RaiseError(DBIERR_WRITEERR, "Cannot replace " + mbPath + " (the next open finishes the pack)");
    if (keyLength_ && ::rename(tmpPx.c_str(), pxPath.c_str()) != 0)
        RaiseError(DBIERR_WRITEERR, "Cannot replace " + pxPath + " (the next open finishes the pack)");
    if (::rename(tmpDb.c_str(), path_.c_str()) != 0)
        RaiseError(DBIERR_WRITEERR, "Cannot replace " + path_ + " (the next open finishes the pack)");
    SyncDirectoryOf(path_);
    ::unlink(marker.c_str());
    SyncDirectoryOf(path_);

    file_ = std::move(out);
    file_.Close();
    // The descriptor opened as the temporary file is closed and the table is reopened under its
    // own name.
    file_.Open(path_, true);
    // Another open may have taken the file in the moment between close and lock; this open then
    // cannot keep exclusive use and raises.
    if (!file_.TryLock(kOpenLock, true))
        RaiseError(DBIERR_FILELOCKED, "Table was opened by another user during the pack: " + path_);
    std::vector<uint8_t> head(h_.HeaderSize);
    file_.ReadAt(0, head.data(), head.size());
    // The header, fields and chain are read again from the packed file; the free list is empty
    // now.
    ParseHeader(head, file_.Size());
    if (blobs_) blobs_->Open(mbPath, true);
    LoadChain();
    pxKnown_ = false;
    // The secondary index files no longer match the packed table's block numbers, so they are
    // rebuilt whole.
    for (TSecondary& sec : secs_) {
        sec.Known = false;
        sec.Y.Clear();
    }
    ForgetSecRecords();
    WriteSecondaries();
}

void TPxTable::TImpl::Empty() {
    CheckWritable();
    CheckExclusive("empty it");
    // The header first: a crash after it leaves an empty table with unused blocks.
    blocks_.clear();
    freeList_.clear();
    fileBlocks_ = 0;
    pxKnown_ = false;
    Reindex();
    WriteHeader();
    InvalidateCache();
    // Blocks past the header are dropped after the header stops naming them.
    file_.Truncate(h_.HeaderSize);
    if (blobs_) blobs_->Reset();
    // The .PX of an empty keyed table is written from the empty block list.
    if (keyLength_) WriteIndex();
    ForgetSecRecords();
    WriteSecondaries();
    if (options_.Durable) {
        file_.Sync();
        if (blobs_) blobs_->File().Sync();
    }
}

// ====================================================================== public table calls

TPxTable::TPxTable() : impl_(std::make_unique<TImpl>()) {}

TPxTable::~TPxTable() {
    // A batch left open (an exception in the middle): its index writes, if they can be done.
    if (impl_->secPending_) {
        // batch_ is zeroed so WriteSecondaries writes rather than marking the work pending again;
        // any failure is swallowed, as a destructor cannot raise.
        impl_->batch_ = 0;
        try {
            impl_->WriteLock();
            impl_->WriteSecondaries();
            impl_->WriteUnlock();
        } catch (...) {
        }
    }
}

// Batches nest; only the outermost EndBatch writes.
void TPxTable::BeginBatch() { ++impl_->batch_; }

void TPxTable::EndBatch() {
    TImpl& t = *impl_;
    // An unmatched EndBatch, an inner one, or one with nothing pending does nothing.
    if (t.batch_ == 0 || --t.batch_ > 0 || !t.secPending_) return;
    t.WriteLock();
    try {
        t.WriteSecondaries();
        // Cleared only after a successful write, so a failed write is tried again at the next
        // EndBatch or at destruction.
        t.secPending_ = false;
    } catch (...) {
        t.WriteUnlock();
        throw;
    }
    t.WriteUnlock();
}

std::shared_ptr<TPxTable> TPxTable::Open(const std::string& path, const TPxOpenOptions& options) {
    // Created through new because the constructor is not reachable from make_shared.
    std::shared_ptr<TPxTable> t(new TPxTable());
    t->impl_->OpenFiles(path, options);
    return t;
}

bool TPxTable::LooksLikeParadox(const std::string& path) {
    TOsFile f;
    try {
        f.Open(path, false);
    } catch (const vcl::EDBEngineError&) {
        return false;
    }
    uint8_t h[kFixedHead];
    if (f.ReadAt(0, h, kFixedHead) < kFixedHead) return false;
    uint16_t hs = GetLE16(h + 2);
    // The same checks ParseHeader starts with, answered as true or false without raising: record
    // size, header size, file type 0 or 2, block code 1 to 32, version byte 3 to 0x0C, 1 to 255
    // fields.
    return GetLE16(h) > 0 && hs >= kFixedHead && hs <= f.Size() && (h[4] == 0 || h[4] == 2) && h[5] >= 1 &&
           h[5] <= 32 && h[0x39] >= 3 && h[0x39] <= 0x0C && GetLE16(h + 0x21) > 0 && GetLE16(h + 0x21) <= 255;
}

void TPxTable::Create(const std::string& requestedPath, const std::vector<TPxFieldDef>& defs, const TPxCreateOptions& o) {
    const std::string path = vcl::ToNativePath(requestedPath);
    // Raises at once for a version this code cannot create, before any file is touched.
    const uint8_t vb = VersionByte(o.Version);
    const int version = o.Version;
    if (defs.empty() || defs.size() > 255) RaiseError(DBIERR_TOOMANYFIELDS, "A Paradox table has 1 to 255 fields");
    static const int kSizes[] = {1, 2, 3, 4, 8, 16, 32};
    // Blocks above 4 KB are refused for versions before 7.
    if (std::find(std::begin(kSizes), std::end(kSizes), o.BlockSizeKb) == std::end(kSizes) ||
        (o.BlockSizeKb > 4 && version < 7))
        RaiseError(DBIERR_INVALIDPARAM, "Block size of " + std::to_string(o.BlockSizeKb) + " KB is not possible for version " + std::to_string(version));
    if (o.KeyFields < 0 || size_t(o.KeyFields) > defs.size()) RaiseError(DBIERR_INVALIDPARAM, "More key fields than fields");
    TCodePageConverter conv(o.CodePage);
    std::vector<std::pair<uint8_t, uint8_t>> info;
    std::vector<std::string> names;
    uint32_t recordSize = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        const TPxFieldDef& d = defs[i];
        // Names are checked after conversion to the table's code page, so the 25-character limit
        // counts stored bytes.
        std::string name = conv.FromUtf8(d.Name);
        if (name.empty() || name.size() > 25)
            RaiseError(DBIERR_INVALIDFIELDNAME, "Field name \"" + PrintableText(d.Name) + "\" must have 1 to 25 characters");
        for (unsigned char c : name)
            if (c < 0x20) RaiseError(DBIERR_INVALIDFIELDNAME, "Field name \"" + PrintableText(d.Name) + "\" has a control character");
        for (const std::string& other : names)
            if (SameNoCase(other, name)) RaiseError(DBIERR_NAMENOTUNIQUE, "Field name " + d.Name + " is used twice");
        const TTypeInfo* t = InfoOf(uint8_t(d.Type));
        if (!t) RaiseError(DBIERR_INVALIDFLDTYPE, "Field " + d.Name + " has an unknown type");
        if ((t->MinVersion == 5 && version < 5) || (t->MinVersion == 4 && version < 4))
            RaiseError(DBIERR_INVALIDFLDTYPE, std::string("Field ") + d.Name + ": type " + t->Letter + " needs a version " +
                                                  std::to_string(t->MinVersion) + " table");
        // Fixed-size types take their size from kTypes; the switch gives variable ones theirs.
        int size = t->Fixed, sizeByte = t->Fixed;
        auto range = [&](int lo, int hi) {
            if (d.Size < lo || d.Size > hi)
                RaiseError(DBIERR_INVALIDFLDTYPE, "Field " + d.Name + ": size " + std::to_string(d.Size) + " is out of range " +
                                                      std::to_string(lo) + ".." + std::to_string(hi));
        };
        switch (d.Type) {
            case TPxFieldType::Alpha: case TPxFieldType::Bytes:
                range(1, 255);
                size = sizeByte = d.Size;
                break;
            case TPxFieldType::Memo: case TPxFieldType::FmtMemo:
                range(1, 240);
                // Memo types add their 10-byte tail to the leader size: a leader of 20 gives a
                // 30-byte field; plain blobs may have an empty leader.
                size = sizeByte = d.Size + 10;
                break;
            case TPxFieldType::Blob: case TPxFieldType::Ole: case TPxFieldType::Graphic:
                range(0, 240);
                size = sizeByte = d.Size + 10;
                break;
            case TPxFieldType::Bcd:
                range(0, 32);
                size = 17;
                sizeByte = d.Size;
                break;
            default:
                break;
        }
        // Key fields come first in a record, so only the first KeyFields definitions are checked.
        if (i < size_t(o.KeyFields) && PxIsBlobType(d.Type))
            RaiseError(DBIERR_INVALIDFLDTYPE, "Blob field " + d.Name + " cannot be part of the key");
        info.emplace_back(uint8_t(d.Type), uint8_t(sizeByte));
        names.push_back(name);
        recordSize += uint32_t(size);
    }
    const uint32_t blockSize = uint32_t(o.BlockSizeKb) * 1024;
    // A record must fit in one block with its head, and its size must fit the 16-bit header field.
    if (recordSize + kBlockHead > blockSize || recordSize > 0xFFFF)
        RaiseError(DBIERR_RECTOOBIG, "Records of " + std::to_string(recordSize) + " bytes do not fit in blocks of " +
                                         std::to_string(blockSize) + " bytes");
    bool blobs = false;
    for (const TPxFieldDef& d : defs) blobs = blobs || PxIsBlobType(d.Type);

    // The header: fixed part, version 4 part, descriptors, run-time pointers, table name, field
    // names, field numbers, sort order.
    const size_t n = defs.size();
    std::vector<uint8_t> tail;
    const size_t nameLen = TableNameLength(vb);
    tail.resize(4 + 4 * n + nameLen, 0);
    std::string tableName = BaseName(path);
    std::memcpy(tail.data() + 4 + 4 * n, tableName.data(), std::min(tableName.size(), nameLen - 1));
    for (const std::string& nm : names) {
        tail.insert(tail.end(), nm.begin(), nm.end());
        tail.push_back(0);
    }
    for (size_t i = 0; i < n; ++i) {
        tail.push_back(uint8_t(i + 1));
        tail.push_back(0);
    }
    const char* order = "ascii";
    tail.insert(tail.end(), order, order + 6);
    // The longer head is always used, since every version this code creates has it; the size is
    // rounded up to a multiple of 0x800 bytes.
    size_t needed = kHead4 + 2 * n + tail.size();
    size_t headerSize = (needed + 0x7FF) / 0x800 * 0x800;
    // The header size is stored in 16 bits, and 0xF800 is the largest multiple of 0x800 below
    // 65536.
    if (headerSize > 0xF800) RaiseError(DBIERR_TOOMANYFIELDS, "The field names do not fit in a table header");
    std::vector<uint8_t> head(headerSize, 0);
    uint8_t* p = head.data();
    PutLE16(p, uint16_t(recordSize));
    PutLE16(p + 2, uint16_t(headerSize));
    p[4] = o.KeyFields > 0 ? 0 : 2;
    p[5] = uint8_t(o.BlockSizeKb);
    PutLE16(p + 0x21, uint16_t(n));
    PutLE16(p + 0x23, uint16_t(o.KeyFields));
    PutLE32(p + 0x25, 0xFF00FF00u);  // version 4 and later keep this marker here
    p[0x29] = 0;                      // ASCII sort order
    p[0x39] = vb;
    PutLE16(p + 0x58, uint16_t(0x0100 | vb));
    PutLE16(p + 0x5A, uint16_t(0x0100 | vb));
    PutLE16(p + 0x64, uint16_t(n + 1));
    PutLE16(p + 0x68, uint16_t(n));
    PutLE16(p + 0x6A, uint16_t(o.CodePage));
    for (size_t i = 0; i < n; ++i) {
        p[kHead4 + 2 * i] = info[i].first;
        p[kHead4 + 2 * i + 1] = info[i].second;
    }
    std::memcpy(p + kHead4 + 2 * n, tail.data(), tail.size());

    const std::string mb = Companion(path, ".MB"), px = Companion(path, ".PX");
    // Without Replace, an existing table or companion file is refused before anything is written.
    if (!o.Replace) {
        if (Exists(path)) RaiseError(DBIERR_FILEEXISTS, "Table already exists: " + path);
        if (blobs && Exists(mb)) RaiseError(DBIERR_FILEEXISTS, "Blob file already exists: " + mb);
        if (o.KeyFields > 0 && Exists(px)) RaiseError(DBIERR_FILEEXISTS, "Index file already exists: " + px);
    }
    // Secondary index files of a replaced table (or left without one) would not match.
    for (const std::string& name : SecondaryIndexFiles(path)) ::unlink((DirOf(path) + "/" + name).c_str());
    if (blobs) TPxBlobFile::CreateEmpty(mb, true);
    {
        TOsFile f;
        f.Create(path, o.Replace);
        f.WriteAt(0, head.data(), head.size());
        f.Sync();
    }
    if (o.KeyFields > 0) {
        // A keyed table is opened exclusively so its empty .PX can be written through the same
        // code that maintains it.
        auto t = Open(path, {.Exclusive = true});
        t->impl_->WriteIndex();
    } else if (o.Replace) {
        ::unlink(px.c_str());
    }
    SyncDirectoryOf(path);
}

const std::string& TPxTable::Path() const { return impl_->path_; }
std::string TPxTable::BlobPath() const { return impl_->hasBlobs_ ? Companion(impl_->path_, ".MB") : std::string(); }
std::string TPxTable::IndexPath() const { return impl_->keyLength_ ? Companion(impl_->path_, ".PX") : std::string(); }
// The raw version byte from the header; VersionNumber gives the same version in tens.
int TPxTable::FileVersion() const { return impl_->h_.VersionByte; }
int TPxTable::VersionNumber() const { return VersionNumberOf(impl_->h_.VersionByte); }
uint16_t TPxTable::HeaderSize() const { return impl_->h_.HeaderSize; }
uint32_t TPxTable::BlockSize() const { return impl_->blockSize_; }
uint16_t TPxTable::RecordLength() const { return impl_->h_.RecordSize; }
int TPxTable::KeyFieldCount() const { return impl_->h_.KeyFields; }
uint16_t TPxTable::KeyLength() const { return impl_->keyLength_; }
int TPxTable::CodePage() const { return impl_->codePage_; }
const std::string& TPxTable::SortOrder() const { return impl_->sortOrder_; }
int32_t TPxTable::AutoIncValue() const { return impl_->h_.AutoInc; }
const std::vector<TPxFieldDesc>& TPxTable::Fields() const { return impl_->fields_; }
int TPxTable::FieldCount() const { return int(impl_->fields_.size()); }
int TPxTable::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < impl_->fields_.size(); ++i)
        if (SameNoCase(impl_->fields_[i].Name, name)) return int(i);
    return -1;
}
const TCodePageConverter& TPxTable::Converter() const { return *impl_->converter_; }
// A damaged secondary index also makes the table read-only, though readOnly_ itself stays false
// for it.
bool TPxTable::ReadOnly() const { return impl_->readOnly_ || !impl_->secDamaged_.empty(); }
bool TPxTable::Exclusive() const { return impl_->exclusive_; }
const std::vector<std::string>& TPxTable::OpenReport() const { return impl_->report_; }
uint32_t TPxTable::RecordCount() const { return impl_->count_; }
uint64_t TPxTable::Generation() const { return impl_->generation_; }

const std::vector<TPxIndexInfo>& TPxTable::Indexes() const { return impl_->secInfo_; }
const std::vector<std::string>& TPxTable::DamagedIndexes() const { return impl_->secDamaged_; }

int TPxTable::FindIndex(std::string_view name) const {
    const auto& secs = impl_->secInfo_;
    for (size_t i = 0; i < secs.size(); ++i) {
        // An index is found by its name or by its .X file's leaf name, both ignoring case.
        auto leaf = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
        if (SameNoCase(secs[i].Def.Name, name) || SameNoCase(leaf(secs[i].XPath), name)) return int(i);
    }
    return -1;
}

int TPxTable::AddIndex(const TPxIndexDef& def) {
    TImpl& t = *impl_;
    t.CheckWritable();
    t.CheckExclusive("add an index");
    if (def.CaseInsensitive)
        RaiseError(DBIERR_NOTSUPPORTED, "Case-insensitive secondary indexes are not supported for Paradox tables");
    if (def.Fields.empty() || def.Fields.size() > 16) RaiseError(DBIERR_INVALIDPARAM, "A secondary index has 1 to 16 fields");
    for (size_t i = 0; i < def.Fields.size(); ++i) {
        int f = def.Fields[i];
        if (f < 0 || f >= FieldCount()) RaiseError(DBIERR_INVALIDPARAM, "Field number " + std::to_string(f + 1) + " is out of range");
        if (PxIsBlobType(t.fields_[size_t(f)].Type) || !t.fields_[size_t(f)].Known)
            RaiseError(DBIERR_INVALIDFLDTYPE, "Field " + t.fields_[size_t(f)].Name + " cannot be part of an index");
        if (std::count(def.Fields.begin(), def.Fields.end(), f) > 1)
            RaiseError(DBIERR_INVALIDPARAM, "Field " + t.fields_[size_t(f)].Name + " appears twice in the index");
    }
    // The first field of the primary key already orders the table, so an index starting with it is
    // refused.
    if (t.h_.KeyFields > 0 && def.Fields[0] == 0)
        RaiseError(DBIERR_INVALIDPARAM, "A secondary index cannot start with the first field of the primary key");
    const std::string& first = t.fields_[size_t(def.Fields[0])].Name;
    TPxIndexInfo info;
    info.Def = def;
    // Only an ascending index on one field, named after that field or unnamed, is stored as a
    // single-field index; every other one is composite and needs its own name.
    info.Composite = !(def.Fields.size() == 1 && !def.Descending && (def.Name.empty() || SameNoCase(def.Name, first)));
    if (!info.Composite) {
        info.Def.Name = first;
    } else {
        if (def.Name.empty()) RaiseError(DBIERR_INVALIDPARAM, "A composite or descending index needs a name");
        if (FieldIndex(def.Name) >= 0) RaiseError(DBIERR_NAMENOTUNIQUE, "An index on several fields cannot have a field's name: " + def.Name);
    }
    if (FindIndex(info.Def.Name) >= 0) RaiseError(DBIERR_NAMENOTUNIQUE, "Index " + info.Def.Name + " already exists");
    const size_t recLen = size_t(t.IndexLength(info.Def)) + t.keyLength_ + 2;
    if (recLen + kBlockHead > t.blockSize_ || recLen + 4 > 0xFF * 16)
        RaiseError(DBIERR_RECTOOBIG, "The index's records do not fit in the table's blocks");
    // File names: .Xnn (nn the field number in hex) or the first free .XGn, in the case of the
    // table's extension.
    const std::string stem = t.path_.substr(0, t.path_.find_last_of('.'));
    // The case of the new files' extensions follows the last character of the table's path:
    // "orders.db" gives ".x03".
    const bool lower = std::islower(static_cast<unsigned char>(t.path_.back()));
    auto ext = [&](char k, const std::string& rest) {
        std::string e = std::string(".") + k + rest;
        if (lower)
            for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
        return e;
    };
    std::string suffix;
    if (!info.Composite) {
        // A single-field index is named after its field's 1-based number in hex: field index 2
        // gives ".X03".
        suffix = HexByte(def.Fields[0] + 1);
    } else {
        // Composite indexes take the first of G0 to GF with neither an .X nor a .Y file, so at
        // most 16 exist.
        for (int g = 0; g < 16 && suffix.empty(); ++g) {
            std::string cand = std::string("G") + "0123456789ABCDEF"[g];
            if (FindNoCase(stem + ext('X', cand)).empty() && FindNoCase(stem + ext('Y', cand)).empty()) suffix = cand;
        }
        if (suffix.empty()) RaiseError(DBIERR_INVALIDPARAM, "Table " + t.path_ + " has 16 composite indexes already");
    }
    info.XPath = stem + ext('X', suffix);
    info.YPath = stem + ext('Y', suffix);
    if (!FindNoCase(info.XPath).empty() || !FindNoCase(info.YPath).empty())
        RaiseError(DBIERR_FILEEXISTS, "Index file already exists: " + info.XPath);
    TImpl::TSecondary s;
    s.Info = info;
    try {
        // The new index has no kept records or file yet, so WriteSecondary builds its records from
        // the table and creates both files; a failure removes whatever was created.
        t.WriteSecondary(s);
    } catch (...) {
        ::unlink(info.XPath.c_str());
        ::unlink(info.YPath.c_str());
        throw;
    }
    SyncDirectoryOf(t.path_);
    t.secs_.push_back(std::move(s));
    t.PublishSecondaries();
    return int(t.secs_.size()) - 1;
}

void TPxTable::DropIndex(std::string_view name) {
    TImpl& t = *impl_;
    t.CheckExclusive("drop an index");
    const std::string dir = DirOf(t.path_) + "/";
    // Damaged indexes are matched by their .X file name and can be dropped even on a read-only
    // open, which is the way out of the read-only state they cause.
    for (size_t i = 0; i < t.secDamaged_.size(); ++i) {
        if (!SameNoCase(t.secDamaged_[i], name)) continue;
        std::string y = t.secDamaged_[i];
        y[y.size() - 3] = y[y.size() - 3] == 'x' ? 'y' : 'Y';
        ::unlink((dir + t.secDamaged_[i]).c_str());
        if (std::string yp = FindNoCase(dir + y); !yp.empty()) ::unlink(yp.c_str());
        t.secDamaged_.erase(t.secDamaged_.begin() + ptrdiff_t(i));
        SyncDirectoryOf(t.path_);
        return;
    }
    int i = FindIndex(name);
    if (i < 0) RaiseError(DBIERR_NOSUCHINDEX, "Index does not exist: " + std::string(name));
    // Dropping a readable index changes the table's files, so a read-only open refuses.
    if (t.readOnly_) RaiseError(DBIERR_TABLEREADONLY, "Table is open read-only: " + t.path_);
    ::unlink(t.secs_[size_t(i)].Info.XPath.c_str());
    ::unlink(t.secs_[size_t(i)].Info.YPath.c_str());
    SyncDirectoryOf(t.path_);
    t.secs_.erase(t.secs_.begin() + i);
    t.PublishSecondaries();
}

std::vector<std::string> TPxTable::CompanionFiles() const {
    // The table's files in this order: the table, its .MB and .PX when it has them, then every
    // secondary index file found beside it.
    std::vector<std::string> files{impl_->path_};
    if (!BlobPath().empty()) files.push_back(BlobPath());
    if (!IndexPath().empty()) files.push_back(IndexPath());
    for (const std::string& name : SecondaryIndexFiles(impl_->path_)) files.push_back(DirOf(impl_->path_) + "/" + name);
    return files;
}

void TPxTable::RebuildIndexes() {
    TImpl& t = *impl_;
    t.CheckWritable();
    t.CheckExclusive("rebuild its indexes");
    // Forcing pxKnown_ false makes WriteIndex build and write the .PX whole.
    if (t.keyLength_) {
        t.pxKnown_ = false;
        t.WriteIndex();
    }
    for (TImpl::TSecondary& s : t.secs_) {
        s.Known = false;
        s.Y.Clear();
    }
    t.ForgetSecRecords();
    t.WriteSecondaries();
}

std::vector<int> TPxTable::KeyFieldsOf(int index) const {
    // Index -1 stands for the primary key, whose fields are the first KeyFields fields.
    if (index >= 0) return impl_->secs_.at(size_t(index)).Info.Def.Fields;
    std::vector<int> keys;
    for (int i = 0; i < impl_->h_.KeyFields; ++i) keys.push_back(i);
    return keys;
}

std::string TPxTable::KeyOf(int index, const uint8_t* record) const {
    // The key bytes as stored, field after field, without conversion.
    std::string key;
    for (int f : KeyFieldsOf(index)) {
        const TPxFieldDesc& d = impl_->fields_[size_t(f)];
        key.append(reinterpret_cast<const char*>(record + d.Offset), d.Length);
    }
    return key;
}

const TPxOrder& TPxTable::Order(int index) {
    TImpl& t = *impl_;
    if (index < -1 || index >= int(t.secs_.size())) RaiseError(DBIERR_NOSUCHINDEX, "No such index in " + t.path_);
    if (index == -1 && t.keyLength_ == 0) RaiseError(DBIERR_NOSUCHINDEX, "Table " + t.path_ + " has no primary key");
    // Creates an empty entry on first use; Generation 0 never equals generation_, which starts at
    // 1 and only grows.
    TImpl::TCachedOrder& c = t.orders_[index];
    if (c.Generation == t.generation_) return c.Order;
    if (index >= 0) {
        t.BuildSecondary(t.secs_[size_t(index)].Info, nullptr, &c.Order);
    } else {
        // Key order is the table's own: ranks are sequence numbers.
        TPxOrder& o = c.Order;
        o.KeyLength = t.keyLength_;
        o.Descending = false;
        o.Seq.resize(t.count_);
        o.Rank.resize(t.count_);
        o.Keys.resize(size_t(t.count_) * t.keyLength_);
        for (size_t bi = 0; bi < t.blocks_.size(); ++bi) {
            const uint8_t* b = t.Block(t.blocks_[bi].No);
            for (uint32_t ri = 0; ri < t.blocks_[bi].Count; ++ri) {
                uint32_t s = t.starts_[bi] + ri;
                o.Seq[s] = o.Rank[s] = s + 1;
                std::memcpy(o.Keys.data() + size_t(s) * t.keyLength_, b + kBlockHead + size_t(ri) * t.h_.RecordSize, t.keyLength_);
            }
        }
    }
    c.Generation = t.generation_;
    return c.Order;
}

uint32_t TPxTable::Refresh() {
    // An exclusive open has no other writers, so there is nothing to reread.
    if (!impl_->exclusive_) impl_->SyncWithDisk();
    return impl_->count_;
}

void TPxTable::ReadRecord(uint32_t seqNo, uint8_t* buffer) { impl_->ReadRecord(seqNo, buffer); }
uint32_t TPxTable::InsertRecord(const uint8_t* buffer) { return impl_->Insert(buffer); }
uint32_t TPxTable::WriteRecord(uint32_t seqNo, const uint8_t* buffer) { return impl_->Write(seqNo, buffer); }
std::string TPxTable::ReadBlob(const uint8_t* record, int field) { return impl_->ReadBlob(record, field); }
void TPxTable::Pack(const TProgressCallback& progress) { impl_->Pack(progress); }
void TPxTable::Empty() { impl_->Empty(); }

uint32_t TPxTable::FindKey(const uint8_t* key) {
    // Inside a write lock the chain was already synced; otherwise another open's changes are
    // picked up first.
    if (!impl_->exclusive_ && impl_->lockDepth_ == 0) impl_->SyncWithDisk();
    return impl_->FindKey(key);
}

void TPxTable::DeleteRecord(uint32_t seqNo) {
    TImpl& t = *impl_;
    t.CheckWritable();
    // One write lock over the record and its blobs: blob space is shared by every writer.
    t.WriteLock();
    try {
        std::vector<uint8_t> removed;
        t.DeleteLocked(seqNo, &removed);
        // Its blobs are freed after the record is gone.
        if (t.blobs_)
            for (const TPxFieldDesc& f : t.fields_) {
                if (!PxIsBlobType(f.Type)) continue;
                uint32_t ptr = GetLE32(removed.data() + f.Offset + f.Length - 10);
                // A zero pointer means the value lived in the leader and has nothing to free in
                // the .MB.
                if (ptr) t.blobs_->Free(ptr);
            }
    } catch (...) {
        t.ForgetSecRecords();
        t.WriteUnlock();
        throw;
    }
    t.WriteUnlock();
}

uint32_t TPxTable::Post(TPxRecord& record) {
    TImpl& t = *impl_;
    t.CheckWritable();
    // One write lock over blobs and record: blob space is shared by every writer.
    t.WriteLock();
    try {
        uint32_t seq = PostLocked(record);
        t.WriteUnlock();
        return seq;
    } catch (...) {
        t.WriteUnlock();
        throw;
    }
}

uint32_t TPxTable::PostLocked(TPxRecord& record) {
    TImpl& t = *impl_;
    // Blob values first: each goes into its leader when it fits, else into the .MB.
    std::vector<uint32_t> replaced;
    std::vector<uint8_t> old;
    if (record.seqNo_ != 0) {
        // The record read before: found again (by key, when keyed) and unchanged since.
        const size_t rs = t.h_.RecordSize;
        const bool known = record.loaded_.size() == rs;
        uint32_t at = record.seqNo_;
        // In a keyed table the record is found again by the key it was read with, since other
        // changes may have moved its sequence number.
        if (known && t.keyLength_) at = t.FindKey(record.loaded_.data());
        old.resize(rs);
        if (at != 0 && at <= t.count_) t.ReadRecord(at, old.data());
        // The record must still exist and hold exactly the bytes it was read with; otherwise the
        // post is refused before any blob is written.
        if (at == 0 || at > t.count_ || (known && old != record.loaded_))
            RaiseError(DBIERR_RECMOVED, "The record was changed or deleted by another user since it was read: " + t.path_);
        record.seqNo_ = at;
    }
    for (auto& [field, data] : record.pendingBlobs_) {
        const TPxFieldDesc& f = t.fields_[size_t(field)];
        const uint32_t leader = f.Length - 10u;
        uint8_t* p = record.bytes_.data() + f.Offset;
        // The field is cleared first, so an empty value leaves it blank with no pointer.
        std::memset(p, 0, f.Length);
        if (!data.empty()) {
            // The value's first bytes always go into the leader; a value longer than the leader is
            // also written whole into the .MB.
            std::memcpy(p, data.data(), std::min<size_t>(leader, data.size()));
            uint32_t ptr = 0;
            if (data.size() > leader) {
                if (!t.blobs_) RaiseError(DBIERR_BLOBFILEMISSING, "Blob file of " + t.path_ + " is missing");
                ptr = t.blobs_->Write(data);
            }
            PutLE32(p + leader, ptr);
            PutLE32(p + leader + 4, uint32_t(data.size()));
            PutLE16(p + leader + 8, t.blobs_ ? t.blobs_->ModNumber() : 1);
        }
        if (!old.empty()) {
            // The old record's .MB pointer is collected for freeing after the new record is
            // stored.
            uint32_t optr = GetLE32(old.data() + f.Offset + leader);
            if (optr) replaced.push_back(optr);
        }
    }
    // New blob data reaches the disk before the record that points at it.
    if (t.blobs_ && t.options_.Durable) t.blobs_->File().Sync();
    // These public calls take the write lock again inside this one; lockDepth_ keeps them from
    // locking the file twice.
    uint32_t seq = record.seqNo_ == 0 ? InsertRecord(record.bytes_.data()) : WriteRecord(record.seqNo_, record.bytes_.data());
    record.pendingBlobs_.clear();
    record.seqNo_ = seq;
    // The record as stored (an auto-increment value may have been assigned).
    t.ReadRecord(seq, record.bytes_.data());
    record.loaded_ = record.bytes_;
    // Replaced blobs are freed only after the record no longer points at them.
    for (uint32_t ptr : replaced) t.blobs_->Free(ptr);
    return seq;
}

// ====================================================================== records

TPxRecord::TPxRecord(std::shared_ptr<TPxTable> table) : table_(std::move(table)), bytes_(table_->RecordLength(), 0) {}

const TPxFieldDesc& TPxRecord::Field(int field) const {
    // Field numbers are 0-based; anything outside the table's fields raises DBIERR_INVALIDPARAM.
    const auto& fields = table_->Fields();
    if (field < 0 || size_t(field) >= fields.size())
        RaiseError(DBIERR_INVALIDPARAM, "Field number " + std::to_string(field) + " is out of range");
    return fields[size_t(field)];
}

void TPxRecord::BadValue(int field, const std::string& what) const {
    RaiseError(DBIERR_INVALIDFLDXFORM, "Field " + Field(field).Name + ": " + what);
}

void TPxRecord::Load(uint32_t seqNo) {
    // loaded_ keeps the bytes as read, so PostLocked can tell whether another user changed the
    // record since.
    table_->ReadRecord(seqNo, bytes_.data());
    seqNo_ = seqNo;
    loaded_ = bytes_;
    pendingBlobs_.clear();
}

void TPxRecord::MakeNew() {
    // Blobs held in the .MB are read now, so the new record gets copies of its own.
    const auto& fields = table_->Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!PxIsBlobType(fields[i].Type)) continue;
        bool pending = false;
        for (auto& pb : pendingBlobs_) pending = pending || pb.first == int(i);
        if (pending) continue;
        const uint8_t* tail = bytes_.data() + fields[i].Offset + fields[i].Length - 10;
        if (GetLE32(tail) != 0) pendingBlobs_.emplace_back(int(i), table_->ReadBlob(bytes_.data(), int(i)));
    }
    // A sequence number of 0 makes the next post insert rather than overwrite.
    seqNo_ = 0;
}

void TPxRecord::Clear() {
    std::fill(bytes_.begin(), bytes_.end(), 0);
    // The record's bytes are all zeros, which every field type treats as blank.
    pendingBlobs_.clear();
    seqNo_ = 0;
}

bool TPxRecord::IsNull(int field) const {
    const TPxFieldDesc& f = Field(field);
    // A pending blob value decides, since the stored tail may still describe the old value.
    for (auto& pb : pendingBlobs_)
        if (pb.first == field) return pb.second.empty();
    return IsPxBlank(bytes_.data() + f.Offset, f.Length);
}

std::string TPxRecord::GetRaw(int field) const {
    const TPxFieldDesc& f = Field(field);
    return std::string(reinterpret_cast<const char*>(bytes_.data() + f.Offset), f.Length);
}

std::string TPxRecord::GetBlob(int field) const {
    const TPxFieldDesc& f = Field(field);
    if (!PxIsBlobType(f.Type)) BadValue(field, "not a blob field");
    // A pending value is returned before any stored one.
    for (auto& pb : pendingBlobs_)
        if (pb.first == field) return pb.second;
    return table_->ReadBlob(bytes_.data(), field);
}

std::string TPxRecord::GetMemo(int field) const {
    std::string raw = GetBlob(field);
    try {
        // Memo bytes are stored in the table's code page and returned as UTF-8.
        return table_->Converter().ToUtf8(raw);
    } catch (const vcl::EDBEngineError& e) {
        BadValue(field, e.Message());
    }
}

std::optional<int64_t> TPxRecord::GetInteger(int field) const {
    const TPxFieldDesc& f = Field(field);
    const uint8_t* p = bytes_.data() + f.Offset;
    switch (f.Type) {
        case TPxFieldType::Short: case TPxFieldType::Long: case TPxFieldType::AutoInc:
            if (IsPxBlank(p, f.Length)) return std::nullopt;
            return DecodePxInt(p, f.Length);
        default:
            // Other numeric types go through GetNumber and are rounded to the nearest integer; a
            // non-numeric type raises there.
            if (auto d = GetNumber(field)) return int64_t(std::llround(*d));
            return std::nullopt;
    }
}

std::optional<double> TPxRecord::GetNumber(int field) const {
    const TPxFieldDesc& f = Field(field);
    const uint8_t* p = bytes_.data() + f.Offset;
    if (IsPxBlank(p, f.Length)) return std::nullopt;
    switch (f.Type) {
        // These three types are stored as doubles; a timestamp is a count of milliseconds.
        case TPxFieldType::Number: case TPxFieldType::Currency: case TPxFieldType::Timestamp: return DecodePxDouble(p);
        case TPxFieldType::Short: case TPxFieldType::Long: case TPxFieldType::AutoInc: case TPxFieldType::Date:
        case TPxFieldType::Time:
            return double(DecodePxInt(p, f.Length));
        case TPxFieldType::Bcd: {
            std::string s = DecodePxBcd(p, f.Decimals);
            // BCD values are decoded to decimal text, then parsed.
            return std::strtod(s.c_str(), nullptr);
        }
        default: BadValue(field, "not a number field");
    }
}

std::optional<TDbfDate> TPxRecord::GetDate(int field) const {
    const TPxFieldDesc& f = Field(field);
    const uint8_t* p = bytes_.data() + f.Offset;
    if (IsPxBlank(p, f.Length)) return std::nullopt;
    if (f.Type == TPxFieldType::Date) return PxDateOfDays(DecodePxInt(p, 4));
    // Timestamps are milliseconds: floor division by 86400000 gives the day, so negative values
    // still map to the day before.
    if (f.Type == TPxFieldType::Timestamp) return PxDateOfDays(int64_t(std::floor(DecodePxDouble(p) / 86400000.0)));
    BadValue(field, "not a date field");
}

std::optional<int32_t> TPxRecord::GetTimeMs(int field) const {
    const TPxFieldDesc& f = Field(field);
    const uint8_t* p = bytes_.data() + f.Offset;
    if (IsPxBlank(p, f.Length)) return std::nullopt;
    if (f.Type == TPxFieldType::Time) return int32_t(DecodePxInt(p, 4));
    if (f.Type == TPxFieldType::Timestamp) {
        double ms = DecodePxDouble(p);
        // The milliseconds past midnight of the timestamp's day, rounded to whole milliseconds.
        return int32_t(std::llround(ms - std::floor(ms / 86400000.0) * 86400000.0));
    }
    BadValue(field, "not a time field");
}

std::optional<bool> TPxRecord::GetLogical(int field) const {
    const TPxFieldDesc& f = Field(field);
    if (f.Type != TPxFieldType::Logical) BadValue(field, "not a logical field");
    uint8_t b = bytes_[f.Offset];
    // A zero byte is blank, 0x80 false, any other value true (SetLogical writes 0x81).
    if (b == 0) return std::nullopt;
    return b != 0x80;
}

std::string TPxRecord::GetText(int field) const {
    const TPxFieldDesc& f = Field(field);
    if (IsNull(field)) return {};
    const uint8_t* p = bytes_.data() + f.Offset;
    switch (f.Type) {
        case TPxFieldType::Alpha: {
            // The text ends at the first NUL or the field's end, and trailing spaces are dropped.
            size_t n = 0;
            while (n < f.Length && p[n] != 0) ++n;
            while (n > 0 && p[n - 1] == ' ') --n;
            try {
                return table_->Converter().ToUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
            } catch (const vcl::EDBEngineError& e) {
                BadValue(field, e.Message());
            }
        }
        case TPxFieldType::Short: case TPxFieldType::Long: case TPxFieldType::AutoInc:
            return std::to_string(DecodePxInt(p, f.Length));
        case TPxFieldType::Number: return FormatPxNumber(DecodePxDouble(p));
        case TPxFieldType::Currency: {
            char b[64];
            std::snprintf(b, sizeof b, "%.2f", DecodePxDouble(p));
            return b;
        }
        case TPxFieldType::Bcd: return DecodePxBcd(p, f.Decimals);
        case TPxFieldType::Date: return FormatPxDate(PxDateOfDays(DecodePxInt(p, 4)));
        case TPxFieldType::Time: return FormatPxTime(int32_t(DecodePxInt(p, 4)));
        case TPxFieldType::Timestamp: {
            double ms = DecodePxDouble(p);
            double day = std::floor(ms / 86400000.0);
            return FormatPxDate(PxDateOfDays(int64_t(day))) + " " + FormatPxTime(int32_t(std::llround(ms - day * 86400000.0)));
        }
        // Only 0x80 reads as "F"; a blank field already returned "" above.
        case TPxFieldType::Logical: return p[0] == 0x80 ? "F" : "T";
        case TPxFieldType::Memo: case TPxFieldType::FmtMemo: return GetMemo(field);
        case TPxFieldType::Blob: case TPxFieldType::Ole: case TPxFieldType::Graphic: return HexOf(GetBlob(field));
        case TPxFieldType::Bytes: return HexOf(std::string_view(reinterpret_cast<const char*>(p), f.Length));
    }
    BadValue(field, "has a type this engine does not read");
}

void TPxRecord::SetNull(int field) {
    const TPxFieldDesc& f = Field(field);
    // Blob fields are blanked through a pending empty value, so the post also frees their old .MB
    // data.
    if (PxIsBlobType(f.Type)) {
        SetBlob(field, {});
        return;
    }
    std::memset(bytes_.data() + f.Offset, 0, f.Length);
}

void TPxRecord::SetInteger(int field, int64_t value) {
    const TPxFieldDesc& f = Field(field);
    uint8_t* p = bytes_.data() + f.Offset;
    switch (f.Type) {
        case TPxFieldType::Short:
            // Short fields take -32767 to 32767 and long fields -2147483647 to 2147483647; the
            // lowest value of each type is refused.
            if (value < -32767 || value > 32767) BadValue(field, std::to_string(value) + " is out of range for a short field");
            EncodePxInt(p, 2, value);
            return;
        case TPxFieldType::Long: case TPxFieldType::AutoInc:
            if (value < -2147483647LL || value > 2147483647LL) BadValue(field, std::to_string(value) + " is out of range for a long field");
            EncodePxInt(p, 4, value);
            return;
        default: SetNumber(field, double(value));
    }
}

void TPxRecord::SetNumber(int field, double value) {
    const TPxFieldDesc& f = Field(field);
    uint8_t* p = bytes_.data() + f.Offset;
    if (!std::isfinite(value)) BadValue(field, "a number must be finite");
    switch (f.Type) {
        case TPxFieldType::Number: case TPxFieldType::Currency: EncodePxDouble(p, value); return;
        case TPxFieldType::Short: case TPxFieldType::Long: case TPxFieldType::AutoInc:
            // Only whole numbers go into integer fields; 2.5 is refused instead of truncated.
            if (value != std::trunc(value)) BadValue(field, "an integer field cannot hold " + FormatPxNumber(value));
            SetInteger(field, int64_t(value));
            return;
        case TPxFieldType::Bcd: {
            char b[80];
            // The value is printed with the field's own decimals, then encoded; a value too large
            // for the field raises.
            std::snprintf(b, sizeof b, "%.*f", int(f.Decimals), value);
            if (!EncodePxBcd(p, f.Decimals, b)) BadValue(field, std::string(b) + " does not fit a BCD field");
            return;
        }
        default: BadValue(field, "not a number field");
    }
}

void TPxRecord::SetDate(int field, const TDbfDate& d) {
    const TPxFieldDesc& f = Field(field);
    if (!IsValidCalendarDate(d.Year, d.Month, d.Day)) BadValue(field, "not a valid date");
    if (f.Type == TPxFieldType::Date) {
        EncodePxInt(bytes_.data() + f.Offset, 4, PxDaysOfDate(d));
        return;
    }
    if (f.Type == TPxFieldType::Timestamp) {
        // Setting the date of a timestamp keeps its time of day, or midnight when the field was
        // blank.
        SetTimestamp(field, d, GetTimeMs(field).value_or(0));
        return;
    }
    BadValue(field, "not a date field");
}

void TPxRecord::SetTimeMs(int field, int32_t ms) {
    const TPxFieldDesc& f = Field(field);
    if (ms < 0 || ms >= 86400000) BadValue(field, "a time of day is 0 to 86399999 ms");
    if (f.Type != TPxFieldType::Time) BadValue(field, "not a time field");
    EncodePxInt(bytes_.data() + f.Offset, 4, ms);
}

void TPxRecord::SetTimestamp(int field, const TDbfDate& d, int32_t ms) {
    const TPxFieldDesc& f = Field(field);
    if (f.Type != TPxFieldType::Timestamp) BadValue(field, "not a timestamp field");
    if (!IsValidCalendarDate(d.Year, d.Month, d.Day)) BadValue(field, "not a valid date");
    if (ms < 0 || ms >= 86400000) BadValue(field, "a time of day is 0 to 86399999 ms");
    // A timestamp is the day count times 86400000 plus the milliseconds of that day.
    EncodePxDouble(bytes_.data() + f.Offset, double(PxDaysOfDate(d)) * 86400000.0 + ms);
}

void TPxRecord::SetLogical(int field, bool value) {
    const TPxFieldDesc& f = Field(field);
    if (f.Type != TPxFieldType::Logical) BadValue(field, "not a logical field");
    bytes_[f.Offset] = value ? 0x81 : 0x80;
}

void TPxRecord::SetBlob(int field, std::string_view bytes) {
    const TPxFieldDesc& f = Field(field);
    if (!PxIsBlobType(f.Type)) BadValue(field, "not a blob field");
    // A second value for the same field replaces the first; a new one is added and the list kept
    // sorted by field number.
    for (auto& pb : pendingBlobs_)
        if (pb.first == field) {
            pb.second.assign(bytes);
            return;
        }
    pendingBlobs_.emplace_back(field, std::string(bytes));
    std::sort(pendingBlobs_.begin(), pendingBlobs_.end(), [](auto& a, auto& b) { return a.first < b.first; });
}

void TPxRecord::SetMemo(int field, std::string_view utf8) {
    std::string stored;
    try {
        // The text is converted to the table's code page before it is stored.
        stored = table_->Converter().FromUtf8(utf8);
    } catch (const vcl::EDBEngineError& e) {
        BadValue(field, e.Message());
    }
    SetBlob(field, stored);
}

void TPxRecord::SetText(int field, std::string_view text) {
    const TPxFieldDesc& f = Field(field);
    // An empty string blanks the field, whatever its type.
    if (text.empty()) {
        SetNull(field);
        return;
    }
    uint8_t* p = bytes_.data() + f.Offset;
    const std::string t(text);
    switch (f.Type) {
        case TPxFieldType::Alpha: {
            std::string stored;
            try {
                stored = table_->Converter().FromUtf8(text);
            } catch (const vcl::EDBEngineError& e) {
                BadValue(field, e.Message());
            }
            // The limit counts bytes in the table's code page; a NUL inside would cut the text
            // short on reading.
            if (stored.size() > f.Length)
                BadValue(field, "\"" + PrintableText(t) + "\" is longer than " + std::to_string(f.Length) + " bytes");
            if (stored.find('\0') != std::string::npos) BadValue(field, "text cannot hold a NUL character");
            std::memset(p, 0, f.Length);
            std::memcpy(p, stored.data(), stored.size());
            return;
        }
        case TPxFieldType::Short: case TPxFieldType::Long: case TPxFieldType::AutoInc: {
            char* end = nullptr;
            errno = 0;
            long long v = std::strtoll(t.c_str(), &end, 10);
            // The whole string must be a base-10 integer within range of long long; SetInteger
            // then checks the field's own range.
            if (end == t.c_str() || *end != 0 || errno) BadValue(field, "\"" + PrintableText(t) + "\" is not an integer");
            SetInteger(field, v);
            return;
        }
        case TPxFieldType::Number: case TPxFieldType::Currency: {
            char* end = nullptr;
            double v = std::strtod(t.c_str(), &end);
            if (end == t.c_str() || *end != 0) BadValue(field, "\"" + PrintableText(t) + "\" is not a number");
            SetNumber(field, v);
            return;
        }
        case TPxFieldType::Bcd:
            if (!EncodePxBcd(p, f.Decimals, t)) BadValue(field, "\"" + PrintableText(t) + "\" is not a number that fits the field");
            return;
        case TPxFieldType::Date: {
            auto d = ParsePxDate(t);
            if (!d) BadValue(field, "\"" + PrintableText(t) + "\" is not a date (YYYY-MM-DD)");
            SetDate(field, *d);
            return;
        }
        case TPxFieldType::Time: {
            auto ms = ParsePxTime(t);
            if (!ms) BadValue(field, "\"" + PrintableText(t) + "\" is not a time (HH:MM:SS[.mmm])");
            SetTimeMs(field, *ms);
            return;
        }
        case TPxFieldType::Timestamp: {
            // The date and time may be separated by a space or a 'T'; without either the time is
            // midnight.
            size_t sp = t.find_first_of(" T");
            auto d = ParsePxDate(t.substr(0, sp));
            std::optional<int32_t> ms = sp == std::string::npos ? std::optional<int32_t>(0) : ParsePxTime(t.substr(sp + 1));
            if (!d || !ms) BadValue(field, "\"" + PrintableText(t) + "\" is not a timestamp (YYYY-MM-DD HH:MM:SS[.mmm])");
            SetTimestamp(field, *d, *ms);
            return;
        }
        case TPxFieldType::Logical: {
            // Accepts T, Y, F, N and "true" or "false", all ignoring case.
            char c = char(std::toupper(static_cast<unsigned char>(t[0])));
            if (t.size() == 1 && (c == 'T' || c == 'Y')) return SetLogical(field, true);
            if (t.size() == 1 && (c == 'F' || c == 'N')) return SetLogical(field, false);
            if (SameNoCase(t, "true")) return SetLogical(field, true);
            if (SameNoCase(t, "false")) return SetLogical(field, false);
            BadValue(field, "\"" + PrintableText(t) + "\" is not a logical value (T or F)");
        }
        case TPxFieldType::Memo: case TPxFieldType::FmtMemo: SetMemo(field, text); return;
        case TPxFieldType::Blob: case TPxFieldType::Ole: case TPxFieldType::Graphic: {
            // Blob values are given as hex digits and stored through the pending blob list.
            auto bytes = ParseHex(t);
            if (!bytes) BadValue(field, "binary values are written as hex digits");
            SetBlob(field, *bytes);
            return;
        }
        case TPxFieldType::Bytes: {
            auto bytes = ParseHex(t);
            if (!bytes || bytes->size() > f.Length) BadValue(field, "bytes are written as at most " + std::to_string(f.Length) + " hex byte pairs");
            // Bytes fields are zero-filled after the value, so shorter values leave zeros.
            std::memset(p, 0, f.Length);
            std::memcpy(p, bytes->data(), bytes->size());
            return;
        }
    }
    BadValue(field, "has a type this engine does not write");
}

}  // namespace bde
