// links: dbv_bde
// Fuzzes the Paradox index files beside a sound table: a keyed table with a one-field and a
// composite secondary index is made once; each input replaces one of its index files (the
// first byte picks which: .PX, .Xnn, .Ynn, .XGn or .YGn) and the table is opened read-only
// (every order walked, keys searched) and then exclusively (records added, changed and deleted,
// indexes rebuilt, the table packed). A damaged index file must be reported, set aside or
// rebuilt; a crash, a sanitizer report or a hang is a fault.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "bde/paradox.h"
#include "rtl/exceptions.h"

#include "fuzz_files.h"

namespace {

using bde::TPxFieldType;

using fuzzutil::PutFile;
using fuzzutil::ReadFile;

struct TFixture {
    std::string dir, db;
    std::map<std::string, std::string> files;  // every file of the sound table, by path
    std::vector<std::string> indexFiles;        // the ones an input may replace
};

const TFixture& Fixture() {
    static const TFixture fx = [] {
        TFixture x;
        x.dir = fuzzutil::MakeTempDir("pxindex");
        x.db = x.dir + "/t.db";
        bde::TPxTable::Create(x.db, {{"ID", TPxFieldType::Long}, {"NAME", TPxFieldType::Alpha, 10}, {"BORN", TPxFieldType::Date}},
                              {.BlockSizeKb = 1, .KeyFields = 1});
        {
            auto t = bde::TPxTable::Open(x.db, {.Exclusive = true});
            bde::TPxRecord r(t);
            for (int i = 0; i < 300; ++i) {
                r.Clear();
                r.SetInteger(0, (i * 37) % 1000);
                r.SetText(1, "n" + std::to_string((i * 11) % 97));
                r.SetDate(2, bde::TDbfDate{1950 + i % 50, 1 + i % 12, 1 + i % 28});
                t->Post(r);
            }
            t->AddIndex({.Fields = {1}});
            t->AddIndex({.Name = "NB", .Fields = {1, 2}});
            for (const std::string& f : t->CompanionFiles()) {
                if (f != x.db) x.indexFiles.push_back(f);
            }
            std::sort(x.indexFiles.begin(), x.indexFiles.end());  // .px .x02 .xg0 .y02 .yg0
        }
        for (const std::string& f : x.indexFiles) x.files[f] = ReadFile(f);
        x.files[x.db] = ReadFile(x.db);
        return x;
    }();
    return fx;
}

void WalkOrders(bde::TPxTable& t) {
    for (int i = -1; i < int(t.Indexes().size()); ++i) {
        try {
            const bde::TPxOrder& o = t.Order(i);
            std::vector<uint8_t> rec(t.RecordLength());
            for (uint32_t k = 1; k <= o.Count() && k < 50; ++k) {
                t.ReadRecord(o.Seq[k - 1], rec.data());
                (void)o.LowerBound(o.KeyAt(k));
            }
        } catch (const vcl::Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TFixture& fx = Fixture();
    for (const auto& [path, bytes] : fx.files) PutFile(path, bytes.data(), bytes.size());
    ::unlink((fx.db + ".pack-commit").c_str());
    PutFile(fx.indexFiles[data[0] % fx.indexFiles.size()], data + 1, size - 1);
    try {
        auto t = bde::TPxTable::Open(fx.db, {.ReadOnly = true});
        WalkOrders(*t);
        std::vector<uint8_t> key(t->KeyLength(), 0);
        (void)t->FindKey(key.data());
    } catch (const vcl::Exception&) {
    }
    try {
        auto t = bde::TPxTable::Open(fx.db, {.Exclusive = true});
        bde::TPxRecord r(t);
        try {
            r.Clear();
            r.SetInteger(0, 5000);
            r.SetText(1, "added");
            t->Post(r);
            r.Load(1);
            r.SetText(1, "changed");
            t->Post(r);
            t->DeleteRecord(2);
        } catch (const vcl::Exception&) {
        }
        WalkOrders(*t);
        try {
            t->RebuildIndexes();
            t->Pack();
        } catch (const vcl::Exception&) {
        }
        WalkOrders(*t);
    } catch (const vcl::Exception&) {
    }
    return 0;
}
