/*
 * Keeps one list of showcase forms, which TShowcaseEntry objects fill as they are constructed and
 * keep sorted by order; Showcases returns it and FindShowcase searches it by name. Two helpers
 * build an unopened table with a data source over it, and copy a sample table's files into a
 * sub-folder.
 */
#include "showcase.h"

#include <algorithm>
#include <filesystem>

#include "data/dbtables.h"
#include "rtl/sysutils.h"

namespace {
// A function-local static, so entries constructed during other files' static initialization find
// the list already built.
std::vector<TShowcase>& Registry() {
    static std::vector<TShowcase> list;
    return list;
}
}  // namespace

const std::vector<TShowcase>& Showcases() { return Registry(); }

const TShowcase* FindShowcase(const std::string& name) {
    for (const TShowcase& s : Registry())
        if (s.name == name) return &s;
    return nullptr;
}

TShowcaseEntry::TShowcaseEntry(std::string caption, std::string name, int order,
                               std::function<vcl::TForm*(vcl::TComponent*, const std::string&)> make) {
    auto& list = Registry();
    TShowcase s{std::move(caption), std::move(name), order, std::move(make)};
    // upper_bound puts the new entry after those of equal order: with orders 10, 20, a new 20
    // lands last.
    auto at = std::upper_bound(list.begin(), list.end(), s.order,
                               [](int o, const TShowcase& e) { return o < e.order; });
    list.insert(at, std::move(s));
}

vcl::TDataSource* SampleTableSource(vcl::TComponent* owner, const std::string& tablesDir,
                                    const std::string& file, vcl::TTable*& table) {
    table = vcl::Create<vcl::TTable>(owner);
    table->SetDatabaseName(tablesDir);
    table->SetTableName(file);
    auto* source = vcl::Create<vcl::TDataSource>(owner);
    source->SetDataSet(table);
    return source;
}

std::string CopySampleTable(const std::string& tablesDir, const std::string& sub, const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(tablesDir) / sub;
    fs::create_directories(dir);
    if (fs::exists(dir / file)) return dir.string();
    // The data file last: a copy cut short is made again on the next run.
    const std::string stem = file.substr(0, file.rfind('.'));
    for (const char* ext : {".DBT", ".MDX", ".DBF"})
        for (const std::string& name : vcl::ListFiles(tablesDir, stem + ext)) {
            const fs::path from = fs::path(tablesDir) / fs::path(name).filename();
            // The data file is stored under the asked name, whatever case of it was found.
            fs::copy_file(from, dir / (std::string(ext) == ".DBF" ? fs::path(file) : from.filename()),
                          fs::copy_options::overwrite_existing);
        }
    return dir.string();
}
