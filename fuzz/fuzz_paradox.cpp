// links: dbv_bde
// Fuzzes the Paradox table reader and writer: the input is a table file and its blob file
// (the first two bytes give the table's length, the rest after it is the .MB). Every record
// and every value is read from a read-only open; then, on a writable open, records are
// appended, rewritten and deleted and the table is packed, which walks the block chain, the
// free list and the blob blocks as the input left them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bde/paradox.h"
#include "fuzz_files.h"
#include "rtl/exceptions.h"

namespace {

std::string Dir() {
    static const std::string dir = fuzzutil::MakeTempDir("paradox");
    return dir;
}

void Put(const std::string& name, const uint8_t* data, size_t n) { fuzzutil::PutFile(name, data, n); }

void ReadAll(const std::shared_ptr<bde::TPxTable>& t) {
    bde::TPxRecord r(t);
    for (uint32_t s = 1; s <= t->RecordCount(); ++s) {
        r.Load(s);
        for (int f = 0; f < t->FieldCount(); ++f) {
            try {
                (void)r.GetText(f);
                (void)r.IsNull(f);
            } catch (const vcl::Exception&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t dbLen = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8) * 16);
    const std::string db = Dir() + "/t.db", mb = Dir() + "/t.mb", px = Dir() + "/t.px";
    ::unlink(px.c_str());
    ::unlink((db + ".pack-commit").c_str());
    Put(db, data + 2, dbLen);
    Put(mb, data + 2 + dbLen, size - 2 - dbLen);
    try {
        ReadAll(bde::TPxTable::Open(db, {.ReadOnly = true}));
    } catch (const vcl::Exception&) {
    }
    try {
        auto t = bde::TPxTable::Open(db, {.Exclusive = true});
        bde::TPxRecord r(t);
        for (int i = 0; i < 3; ++i) {
            try {
                r.Clear();
                for (int f = 0; f < t->FieldCount(); ++f) {
                    if (bde::PxIsBlobType(t->Fields()[size_t(f)].Type)) r.SetBlob(f, std::string(size_t(i) * 1500 + 3, 'b'));
                    else if (t->Fields()[size_t(f)].Type == bde::TPxFieldType::Short) r.SetInteger(f, i * 7 - 3);
                }
                t->Post(r);
            } catch (const vcl::Exception&) {
            }
        }
        for (uint32_t s = 1; s <= t->RecordCount() && s < 4; ++s) {
            try {
                r.Load(s);
                r.MakeNew();
                r.Load(s);
                t->Post(r);
                t->DeleteRecord(s);
            } catch (const vcl::Exception&) {
            }
        }
        try {
            t->Pack();
        } catch (const vcl::Exception&) {
        }
        ReadAll(t);
    } catch (const vcl::Exception&) {
    }
    return 0;
}
