// The forms a person opens from the main window's View menu (controls, panels, grids, ...).
// Each form lives in its own source file and registers itself there:
//
//   static TShowcaseEntry entry("&Controls", "controls", 10,
//       [](vcl::TComponent* owner, const std::string& tablesDir) -> vcl::TForm* { ... });
//
// `dbvantor --form NAME --png FILE` renders one of them instead of the main window.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl {
class TComponent;
class TDataSource;
class TForm;
class TTable;
}  // namespace vcl

struct TShowcase {
    std::string caption;  // menu caption, with its accelerator
    std::string name;     // the word --form takes
    int order = 0;        // place in the menu, lowest first
    // Builds the form, owned by owner; tablesDir is the folder of the sample tables.
    std::function<vcl::TForm*(vcl::TComponent* owner, const std::string& tablesDir)> make;
};

// Every registered form, in menu order.
const std::vector<TShowcase>& Showcases();
const TShowcase* FindShowcase(const std::string& name);

struct TShowcaseEntry {
    TShowcaseEntry(std::string caption, std::string name, int order,
                   std::function<vcl::TForm*(vcl::TComponent*, const std::string&)> make);
};

// A table of the sample folder (not opened yet) and, after it, a data source over it, both
// owned by owner: the start of most forms. Returns the source; table receives the table.
vcl::TDataSource* SampleTableSource(vcl::TComponent* owner, const std::string& tablesDir,
                                    const std::string& file, vcl::TTable*& table);
// Copies a sample table with its memo and index files (any case of their extensions) into the
// sub-folder sub of the sample folder, unless it is there already; returns the sub-folder.
// Forms that change their table work on such a copy.
std::string CopySampleTable(const std::string& tablesDir, const std::string& sub, const std::string& file);
