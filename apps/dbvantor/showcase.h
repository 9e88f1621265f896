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
class TForm;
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
