// A Paradox table (.DB) with its blob file (.MB), primary index (.PX) and secondary indexes
// (.Xnn/.Ynn, .XGn/.YGn): header and field descriptors, records in the data-block chain, typed
// values, blobs, keyed order, the orders of the secondary indexes, pack and empty.
//
// Records are addressed by sequence number: 1 .. RecordCount() in the order of the block chain
// (key order for keyed tables). A Paradox record has no deletion mark: a deleted record is gone
// and the records after it move up one place.
//
// Writes: blob data first, then the record (appended at the end of a block, or its whole block
// rewritten in one write), then the file header, then the changed parts of the primary index,
// then those of the secondary indexes.
// Each post runs under the table's write lock; readers do not lock. A posted record is on disk
// when the call returns; see docs/decisions.md for the details.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bde/codepage.h"
#include "bde/dbftable.h"  // TProgressCallback
#include "bde/fields.h"    // TDbfDate
#include "bde/paradox_index.h"

namespace bde {

// Field type codes as the file stores them.
enum class TPxFieldType : uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,      // binary
    FmtMemo = 0x0E,   // formatted memo
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

// The one-letter name of a type ("A", "D", "S", "I", "$", "N", "L", "M", "B", "F", "O", "G",
// "T", "@", "+", "#", "Y"); '?' for codes this engine does not know.
char PxTypeLetter(TPxFieldType type);
// The type of a letter (case-insensitive); nullopt for an unknown letter.
std::optional<TPxFieldType> PxTypeOfLetter(char letter);
// True for memo, binary, formatted memo, OLE and graphic fields (data in the .MB file).
bool PxIsBlobType(TPxFieldType type);

// What a caller asks for when creating a table.
struct TPxFieldDef {
    std::string Name;  // 1..25 characters
    TPxFieldType Type = TPxFieldType::Alpha;
    // Alpha: 1..255 characters. Blob types: the leader kept in the record, 1..240 for memos,
    // 0..240 for the others. Bytes: 1..255. BCD: decimals, 0..32. Ignored for the other types.
    int Size = 0;
};

// One field as the file describes it.
struct TPxFieldDesc {
    std::string Name;     // UTF-8
    TPxFieldType Type = TPxFieldType::Alpha;
    uint8_t SizeByte = 0;   // the descriptor's size byte as stored
    uint16_t Length = 0;    // stored bytes in the record (blobs: leader + 10, BCD: 17)
    uint8_t Decimals = 0;   // BCD only
    uint32_t Offset = 0;    // from the start of the record
    bool Known = true;      // false for a type code this engine does not read
};

struct TPxCreateOptions {
    int Version = 7;           // 4, 5 or 7: written as the file version byte (9, 11, 12)
    int BlockSizeKb = 4;       // data block size: 1, 2, 3, 4 (8, 16, 32 for version 7)
    int KeyFields = 0;         // the first KeyFields fields form the primary key (keyed table)
    int CodePage = 1252;       // stored as the table's code page
    bool Replace = false;      // replace existing files instead of refusing
};

struct TPxOpenOptions {
    bool ReadOnly = false;
    bool Exclusive = false;
    int FallbackCodePage = 1252;  // for tables whose code page field is 0
    bool Durable = false;         // fdatasync after each step of a post (power-loss safety)
};

class TPxRecord;

class TPxTable : public std::enable_shared_from_this<TPxTable> {
public:
    static std::shared_ptr<TPxTable> Open(const std::string& path, const TPxOpenOptions& options = {});
    static void Create(const std::string& path, const std::vector<TPxFieldDef>& fields,
                       const TPxCreateOptions& options = {});
    // True when the file starts like a Paradox data file (used to tell .DB from .DBF content).
    static bool LooksLikeParadox(const std::string& path);
    ~TPxTable();
    TPxTable(const TPxTable&) = delete;
    TPxTable& operator=(const TPxTable&) = delete;

    // ---- what the header says ----
    const std::string& Path() const;
    std::string BlobPath() const;    // the .MB beside the table ("" when it has no blob fields)
    std::string IndexPath() const;   // the .PX beside the table ("" when unkeyed)
    int FileVersion() const;         // the version byte: 3, 4, 5..9 (4.x), 10, 11 (5.x), 12 (7.x)
    int VersionNumber() const;       // 30, 35, 40, 50 or 70
    uint16_t HeaderSize() const;
    uint32_t BlockSize() const;
    uint16_t RecordLength() const;
    int KeyFieldCount() const;       // 0 for an unkeyed table
    uint16_t KeyLength() const;      // bytes of the key fields at the start of the record
    int CodePage() const;
    const std::string& SortOrder() const;  // "ascii", "intl" ... ("" when not stored)
    int32_t AutoIncValue() const;    // the last auto-increment value handed out
    const std::vector<TPxFieldDesc>& Fields() const;
    int FieldCount() const;
    int FieldIndex(std::string_view name) const;  // ignoring ASCII case; -1 when absent
    const TCodePageConverter& Converter() const;
    bool ReadOnly() const;
    bool Exclusive() const;
    // What the open found and repaired in its view (header count off, stale .PX rebuilt ...).
    const std::vector<std::string>& OpenReport() const;

    // ---- records ----
    uint32_t RecordCount() const;
    // Rereads the header and the block chain when another open has changed the table;
    // returns the new count.
    uint32_t Refresh();
    // Grows with every change this open makes or sees.
    uint64_t Generation() const;
    // Reads record seqNo (1-based) into buffer (RecordLength bytes).
    void ReadRecord(uint32_t seqNo, uint8_t* buffer);
    // Adds a record (in key order for keyed tables); returns its sequence number.
    // A keyed table refuses a key that is already there (DBIERR_KEYVIOL).
    uint32_t InsertRecord(const uint8_t* buffer);
    // Replaces record seqNo; in a keyed table a changed key moves the record. Returns the
    // record's sequence number afterwards.
    uint32_t WriteRecord(uint32_t seqNo, const uint8_t* buffer);
    // Removes record seqNo and frees its blobs.
    void DeleteRecord(uint32_t seqNo);
    // The sequence number of the record with this key (the key fields as stored, KeyLength
    // bytes); 0 when there is none. Keyed tables only.
    uint32_t FindKey(const uint8_t* key);

    // Posts a record buffer: writes its pending blobs, then inserts it (new record) or
    // replaces the record it was read from; frees replaced blobs last. Returns the sequence
    // number and leaves the record bound to it. An update finds its record again by key in a
    // keyed table (others may have moved it) and refuses with DBIERR_RECMOVED when the record
    // on disk is no longer the one that was read (changed or removed by another open).
    uint32_t Post(TPxRecord& record);

    // ---- blobs ----
    // The whole value of blob field `field` of a record buffer (leader-only or from the .MB).
    std::string ReadBlob(const uint8_t* record, int field);

    // ---- secondary indexes ----
    // Those beside the table that this open reads and keeps up to date (every one, maintained
    // or not, is rewritten after each change). One that cannot be read makes the table
    // read-only until it is dropped; one that differs from the table is rebuilt by a writable
    // open and noted in OpenReport(). Orders are always built from the table itself.
    const std::vector<TPxIndexInfo>& Indexes() const;
    // Secondary index files beside the table that could not be read (file names).
    const std::vector<std::string>& DamagedIndexes() const;
    // The index of that name, or whose file has that name (ignoring case); -1 when none.
    int FindIndex(std::string_view name) const;
    // Creates the index files from the table (exclusive opens only); returns its number.
    int AddIndex(const TPxIndexDef& def);
    // Removes an index's files, by name or file name (a damaged one too); exclusive opens only.
    void DropIndex(std::string_view name);
    // The table's files: itself, blob file, primary index and every secondary index file.
    std::vector<std::string> CompanionFiles() const;
    // Writes every secondary index anew from the table (exclusive opens only).
    void RebuildIndexes();
    // Between BeginBatch and EndBatch (nested calls count) the secondary index files are
    // written once, at the end, instead of after every change; the orders stay current. A
    // crash in between leaves indexes the next writable open finds stale and rebuilds.
    void BeginBatch();
    void EndBatch();
    // The records in an order: -1 the primary key (keyed tables), else a secondary index.
    // Valid until the table changes (Generation()).
    const TPxOrder& Order(int index);
    // A record's key bytes in an order.
    std::string KeyOf(int index, const uint8_t* record) const;
    // The fields of an order's key (0-based).
    std::vector<int> KeyFieldsOf(int index) const;

    // ---- whole table (exclusive opens only) ----
    // Rewrites table, blob file and primary index compactly; a crash at any moment leaves the
    // old table or the packed one, complete.
    void Pack(const TProgressCallback& progress = {});
    // Removes every record (and every blob).
    void Empty();

private:
    struct TImpl;
    friend class TPxRecord;
    TPxTable();
    uint32_t PostLocked(TPxRecord& record);
    std::unique_ptr<TImpl> impl_;
};

// A record buffer bound to its table, with typed access to its fields. Text crosses the API as
// UTF-8. A blank (all-zero) field is null.
class TPxRecord {
public:
    explicit TPxRecord(std::shared_ptr<TPxTable> table);  // a blank new record

    TPxTable& Table() const { return *table_; }
    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }
    uint32_t SeqNo() const { return seqNo_; }  // 0 for a record not yet posted

    void Load(uint32_t seqNo);
    // Turns a loaded record into a new one with the same values; posting inserts it (its
    // blobs are written again, so two records never share blob space).
    void MakeNew();
    void Clear();

    bool IsNull(int field) const;
    // The value as text: alpha trimmed of trailing blanks; numbers in shortest round-trip form
    // (currency and BCD with their decimals); date YYYY-MM-DD; time HH:MM:SS[.mmm]; timestamp
    // "YYYY-MM-DD HH:MM:SS[.mmm]"; logical T or F; memo and formatted memo the text; binary
    // blobs and bytes as hex; "" for null.
    std::string GetText(int field) const;
    // Numeric, currency, BCD and integers; dates as their day number, times and timestamps as
    // milliseconds.
    std::optional<double> GetNumber(int field) const;
    std::optional<int64_t> GetInteger(int field) const;   // short, long, autoinc
    std::optional<TDbfDate> GetDate(int field) const;     // date, timestamp
    std::optional<int32_t> GetTimeMs(int field) const;    // time; timestamp's time of day
    std::optional<bool> GetLogical(int field) const;
    std::string GetBlob(int field) const;  // bytes as stored (memos in the table's code page)
    std::string GetMemo(int field) const;  // memo text as UTF-8
    std::string GetRaw(int field) const;   // the field's stored bytes

    // Sets a value from text in the conventions GetText produces ("" = null).
    void SetText(int field, std::string_view utf8);
    void SetNumber(int field, double value);
    void SetInteger(int field, int64_t value);
    void SetDate(int field, const TDbfDate& value);
    void SetTimeMs(int field, int32_t msOfDay);
    void SetTimestamp(int field, const TDbfDate& date, int32_t msOfDay);
    void SetLogical(int field, bool value);
    void SetNull(int field);
    void SetBlob(int field, std::string_view bytes);
    void SetMemo(int field, std::string_view utf8);

private:
    friend class TPxTable;
    const TPxFieldDesc& Field(int field) const;
    [[noreturn]] void BadValue(int field, const std::string& what) const;

    std::shared_ptr<TPxTable> table_;
    std::vector<uint8_t> bytes_;
    uint32_t seqNo_ = 0;
    // The record as it was read: posting an update checks that it is still so on disk.
    std::vector<uint8_t> loaded_;
    // Blob values to write on post, by field.
    std::vector<std::pair<int, std::string>> pendingBlobs_;
};

}  // namespace bde
