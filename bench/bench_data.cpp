// The dataset layer beside the raw engine cursor on the same table: a walk with Next through
// every record, and random page jumps (MoveBy of plus or minus one page) with a link of one
// page of buffers; each reads the record bytes the same way. Also the time to open the table
// and show the first page through a link, for a small and the large table (flat in size).
// Usage: bench_data [records] [directory]   (default 1000000 records in a temporary directory)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "bde/cursor.h"
#include "bde/dbftable.h"
#include "data/dbtables.h"

using Clock = std::chrono::steady_clock;
using namespace vcl;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kPage = 30;

void MakeTable(const std::string& path, long count) {
    bde::TDbfCreateOptions o;
    o.Replace = true;
    bde::TDbfTable::Create(path, {{"NAME", 'C', 20}, {"NUM", 'N', 9}, {"AMT", 'N', 12, 2}, {"BORN", 'D'}, {"OK", 'L'}}, o);
    auto t = bde::TDbfTable::Open(path, {.Exclusive = true});
    bde::TDbfRecord r(t);
    for (long i = 1; i <= count; ++i) {
        r.MakeNew();
        r.SetText(0, "Customer " + std::to_string(i * 7919 % 1000003));
        r.SetNumber(1, double(i));
        r.SetNumber(2, double(i % 100000) * 1.25);
        r.SetDate(3, bde::TDbfDate{1950 + int(i % 60), 1 + int(i % 12), 1 + int(i % 28)});
        r.SetLogical(4, i % 3 != 0);
        t->AppendRecord(r.Data());
    }
}

class TPageLink : public TDataLink {
    DBV_LOCAL_CLASS(TPageLink, TDataLink)
public:
    long Events = 0;

protected:
    void DataSetChanged() override { ++Events; }
    void DataSetScrolled(int) override { ++Events; }
};

struct TOpened {
    TOwned<TComponent> owner = MakeOwned<TComponent>(nullptr);
    TTable* table = nullptr;
    TOwned<TPageLink> link = MakeOwned<TPageLink>();
    TOpened(const std::string& dir, const std::string& name) {
        table = Create<TTable>(owner.get());
        table->SetDatabaseName(dir);
        table->SetTableName(name);
        auto* src = Create<TDataSource>(owner.get());
        src->SetDataSet(table);
        link->SetBufferCount(kPage);
        link->SetDataSource(src);
    }
    ~TOpened() { link->SetDataSource(nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    long count = benchutil::RecordCount(argc, argv);
    const std::string dir = benchutil::WorkDir(argc, argv, "data");
    std::string big = dir + "/big.dbf", small = dir + "/small.dbf";
    auto t0 = Clock::now();
    // A kept directory (second argument) reuses its tables when they have the asked size.
    auto sized = [](const std::string& path, long n) {
        try {
            return access(path.c_str(), F_OK) == 0 && long(bde::TDbfTable::Open(path)->RecordCount()) == n;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (argc <= 2 || !sized(big, count)) MakeTable(big, count);
    if (argc <= 2 || !sized(small, 1000)) MakeTable(small, 1000);
    std::printf("built %ld records in %.2f s\n", count, Since(t0));

    // Next through every record. Each side runs several rounds, the two alternating, and the
    // best round of each counts (the machine is shared, single rounds are noisy).
    const int rounds = 5;
    double raw = 1e9, rawOnce = 1e9, layer = 1e9;
    long checksum = 0;
    auto best = [](double& b, double t) { b = std::min(b, t); };
    for (int round = 0; round < rounds; ++round) {
        {
            auto table = bde::TDbfTable::Open(big);
            bde::TDbfCursor c(table);
            std::vector<uint8_t> buf(table->RecordLength());
            auto t = Clock::now();
            c.SetToBegin();
            while (c.Next() == bde::DBIERR_NONE) {
                table->ReadRecord(c.RecNo(), buf.data());
                checksum += buf[1];
            }
            best(raw, Since(t));
        }
        {
            // The cursor's own quickest walk: the step copies the record it tests.
            auto table = bde::TDbfTable::Open(big);
            bde::TDbfCursor c(table);
            std::vector<uint8_t> buf(table->RecordLength());
            auto t = Clock::now();
            c.SetToBegin();
            while (c.Next(buf.data()) == bde::DBIERR_NONE) checksum += buf[1];
            best(rawOnce, Since(t));
        }
        {
            TOpened o(dir, "big.dbf");
            o.table->Open();
            auto t = Clock::now();
            while (!o.table->GetEOF()) {
                checksum += o.table->ActiveBuffer()[1];
                o.table->Next();
            }
            best(layer, Since(t));
        }
    }
    std::printf("Next through %ld records (best of %d): cursor %.4f s, dataset %.4f s, ratio %.2fx\n", count, rounds,
                raw, layer, layer / raw);
    std::printf("  against the cursor's step that copies its record (%.4f s): ratio %.2fx\n", rawOnce, layer / rawOnce);

    // Random page jumps: the dataset fetches a page of records into its window; the cursor
    // reads the same records one by one.
    const int jumps = 20000;
    std::mt19937 rng(42);
    std::vector<int> dirs(jumps);
    for (int& d : dirs) d = rng() % 2 ? kPage : -kPage;
    raw = layer = 1e9;
    for (int round = 0; round < rounds; ++round) {
        {
            auto table = bde::TDbfTable::Open(big);
            bde::TDbfCursor c(table);
            std::vector<uint8_t> buf(table->RecordLength());
            auto t = Clock::now();
            c.SetToRecordNo(uint32_t(count / 2));
            for (int d : dirs)
                for (int k = 0; k < kPage; ++k) {
                    if ((d > 0 ? c.Next() : c.Prior()) != bde::DBIERR_NONE) break;
                    table->ReadRecord(c.RecNo(), buf.data());
                    checksum += buf[1];
                }
            best(raw, Since(t));
        }
        {
            TOpened o(dir, "big.dbf");
            o.table->Open();
            o.table->SetRecNo(int(count / 2));
            auto t = Clock::now();
            for (int d : dirs) {
                o.table->MoveBy(d);
                checksum += o.table->ActiveBuffer()[1];
            }
            best(layer, Since(t));
        }
    }
    std::printf("%d random page jumps (MoveBy +-%d, best of %d): cursor %.4f s, dataset %.4f s, ratio %.2fx\n", jumps,
                kPage, rounds, raw, layer, layer / raw);

    // RecordCount with deleted records hidden counts the visible records: the first call walks
    // the table like the cursor's exact count, later calls reuse the count while nothing changed
    // (a grid asks for it on every scroll).
    {
        auto table = bde::TDbfTable::Open(big);
        bde::TDbfCursor c(table);
        auto t = Clock::now();
        checksum += c.ExactRecordCount();
        raw = Since(t);
        TOpened o(dir, "big.dbf");
        o.table->Open();
        t = Clock::now();
        checksum += o.table->GetRecordCount();
        layer = Since(t);
        const int calls = 10000;
        t = Clock::now();
        for (int i = 0; i < calls; ++i) checksum += o.table->GetRecordCount();
        double again = Since(t) / calls;
        std::printf("RecordCount, deleted hidden: cursor exact count %.3f s, dataset first %.3f s (ratio %.2fx), "
                    "repeated %.2f us\n", raw, layer, layer / raw, again * 1e6);
    }

    // Open and show the first page through a link: small table, then the large one.
    for (const char* name : {"small.dbf", "big.dbf"}) {
        const int opens = 50;
        auto t = Clock::now();
        for (int i = 0; i < opens; ++i) {
            TOpened o(dir, name);
            o.table->Open();
            for (int r = 0; r < o.link->GetRecordCount(); ++r) {
                o.link->SetActiveRecord(r);
                checksum += long(o.table->FieldByName("NAME")->GetAsString().size());
            }
        }
        std::printf("open + first page of %s: %.3f ms\n", name, Since(t) * 1000 / opens);
    }
    std::printf("(checksum %ld)\n", checksum);
    if (argc <= 2) {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!std::system(cmd.c_str());
    }
    return 0;
}
