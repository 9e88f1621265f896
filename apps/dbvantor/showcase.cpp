#include "showcase.h"

#include <algorithm>

#include "data/dbtables.h"

namespace {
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
