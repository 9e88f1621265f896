// links: dbv_bde
// Fuzzes the index files a table opens and keeps current: a sound table with a production
// .MDX of three tags and an .NDX is made once; each input replaces one of the two index files
// (the first byte picks which). The table is then opened shared (orders walked, keys sought,
// records changed, which edits the index pages in place) and exclusively (records added and
// deleted, the indexes rebuilt, the table packed). A damaged index must be reported, refused
// or rebuilt; a crash, a sanitizer report or a hang is a fault.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "rtl/exceptions.h"

#include "fuzz_files.h"

namespace {

using fuzzutil::PutFile;
using fuzzutil::ReadFile;

struct TFixture {
    std::string dbf, mdx, ndx;
    std::string dbfBytes, mdxBytes, ndxBytes;
};

bde::TIndexTagDef Tag(const char* name, const char* expr, bool descending = false) {
    bde::TIndexTagDef d;
    d.Name = name;
    d.Expression = expr;
    d.Descending = descending;
    return d;
}

const TFixture& Fixture() {
    static const TFixture fx = [] {
        TFixture x;
        const std::string dir = fuzzutil::MakeTempDir("dbfindex");
        x.dbf = dir + "/t.dbf";
        x.mdx = dir + "/t.mdx";
        x.ndx = dir + "/q.ndx";
        bde::TDbfTable::Create(x.dbf, {{"NAME", 'C', 10}, {"QTY", 'N', 8, 2}, {"BORN", 'D'}});
        auto t = bde::TDbfTable::Open(x.dbf, {.Exclusive = true});
        bde::TDbfRecord r(t);
        for (int i = 0; i < 400; ++i) {
            r.Clear();
            r.SetText(0, "n" + std::to_string((i * 11) % 97));
            r.SetNumber(1, (i * 37) % 1000 / 4.0);
            r.SetDate(2, bde::TDbfDate{1950 + i % 50, 1 + i % 12, 1 + i % 28});
            t->Post(r);
        }
        t->AddTag(Tag("NAME", "NAME"));
        t->AddTag(Tag("QTY", "QTY", true));
        t->AddTag(Tag("NB", "NAME+DTOS(BORN)"));
        t->CloseNdx(*t->CreateNdx(x.ndx, Tag("", "QTY")));
        t.reset();
        x.dbfBytes = ReadFile(x.dbf);
        x.mdxBytes = ReadFile(x.mdx);
        x.ndxBytes = ReadFile(x.ndx);
        return x;
    }();
    return fx;
}

void WalkOrders(const std::shared_ptr<bde::TDbfTable>& t) {
    for (const char* name : {"NAME", "QTY", "NB", "Q"}) {
        try {
            auto tag = t->FindTag(name);
            if (!tag) continue;
            bde::TDbfCursor c(t);
            c.SetOrder(tag);
            int n = 0;
            while (c.Next() == bde::DBIERR_NONE && ++n < 60) {
            }
            (void)c.GetKeyCount();
            (void)c.SetToKeyNumber(7);
            (void)c.GetKeyNumber();
            (void)c.SetRelativePosition(0.5);
            (void)c.Seek(tag->GetKeyType() == bde::TKeyType::Character ? tag->EncodeText("n4") : std::string(),
                         bde::TDbfCursor::TSeekMode::Soft);
        } catch (const vcl::Exception&) {
        }
    }
}

void Change(const std::shared_ptr<bde::TDbfTable>& t) {
    bde::TDbfRecord r(t);
    for (uint32_t n = 1; n <= 5 && n <= t->RecordCount(); ++n) {
        try {
            r.Load(n * 7);
            r.SetText(0, "z" + std::to_string(n));
            r.SetNumber(1, -double(n));
            t->Post(r);
            r.Clear();
            r.SetText(0, "a" + std::to_string(n));
            t->Post(r);
            t->SetDeleted(n * 3, true);
        } catch (const vcl::Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TFixture& fx = Fixture();
    const bool ndx = data[0] & 1;
    PutFile(fx.dbf, fx.dbfBytes.data(), fx.dbfBytes.size());
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string& mdx = ndx ? fx.mdxBytes : input;
    const std::string& ndxFile = ndx ? input : fx.ndxBytes;
    PutFile(fx.mdx, mdx.data(), mdx.size());
    PutFile(fx.ndx, ndxFile.data(), ndxFile.size());
    for (bool exclusive : {false, true}) {
        try {
            auto t = bde::TDbfTable::Open(fx.dbf, {.Exclusive = exclusive});
            try {
                t->OpenNdx(fx.ndx);
            } catch (const vcl::Exception&) {
            }
            WalkOrders(t);
            Change(t);
            WalkOrders(t);
            if (exclusive) {
                try {
                    t->Reindex();
                    t->Pack();
                } catch (const vcl::Exception&) {
                }
                WalkOrders(t);
            }
        } catch (const vcl::Exception&) {
        }
    }
    return 0;
}
