// "File lists": an outline of the sample tables folder grouped by kind of file, and the
// linked drive box, directory list and file list for browsing the disk.
#include <algorithm>
#include <filesystem>
#include <map>

#include "controls/edit.h"
#include "controls/forms.h"
#include "rtl/sysutils.h"
#include "showcase.h"
#include "stdctrls/filectrl.h"
#include "stdctrls/outline.h"
#include "stdctrls/stdctrls.h"

using namespace vcl;

namespace {

// Creates a T owned by the parent's owner, or by the parent itself when it has no owner. It shows
// the control on the parent and places it at l,t with size w by h.
template <class T>
T* Place(TWinControl* parent, int l, int t, int w, int h) {
    T* c = Create<T>(parent->Owner() ? parent->Owner() : parent);
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
}

// Makes a 200 by 16 label whose accelerator moves focus to focus. For example, Alt+S on "&Sample
// folder:" focuses the outline.
TLabel* Caption(TWinControl* parent, int l, int t, const std::string& text, TWinControl* focus) {
    auto* lb = Place<TLabel>(parent, l, t, 200, 16);
    lb->SetCaption(text);
    lb->SetFocusControl(focus);
    return lb;
}

// The folder's files under one node per kind (tables, memos, indexes, other), each kind
// opened when it has files.
void FillOutline(TOutline* ol, const std::string& dir) {
    std::map<std::string, std::vector<std::string>> kinds;
    std::error_code ec;
    // An error such as a missing folder ends the loop quietly through ec. The map then stays
    // empty, and each kind node shows a count of 0.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // Entries whose type cannot be read are skipped like directories; e2 keeps the check from
        // throwing.
        if (!it->is_regular_file(e2)) continue;
        std::string name = it->path().filename().string();
        // The extension is upper-cased, so "orders.dbf" and "ORDERS.DBF" both count as tables.
        std::string ext = UpperCase(ExtractFileExt(name));
        std::string kind = ext == ".DBF" || ext == ".DB" ? "Tables"
                           : ext == ".DBT" || ext == ".MB" ? "Memos"
                           : ext == ".MDX" || ext == ".NDX" || ext == ".PX" ? "Indexes"
                                                                             : "Other files";
        kinds[kind].push_back(name);
    }
    ol->BeginUpdate();
    int top = ol->Add(0, dir.empty() ? "(no folder)" : dir);
    // This fixed list sets the node order, not the map's alphabetical order. Because kinds[kind]
    // makes an empty entry for a missing kind, all four nodes always appear.
    for (const char* kind : {"Tables", "Memos", "Indexes", "Other files"}) {
        auto& files = kinds[kind];
        std::sort(files.begin(), files.end(),
                  [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
        // Three .DBF files, for example, give the node "Tables (3)".
        int k = ol->AddChild(top, std::string(kind) + " (" + std::to_string(files.size()) + ")");
        for (const auto& f : files) ol->AddChild(k, f);
        // "Other files" stays collapsed even when it has files.
        if (!files.empty() && std::string(kind) != "Other files") ol->Items(k)->Expand();
    }
    ol->Items(top)->Expand();
    ol->EndUpdate();
}

TForm* MakeFilesForm(TComponent* owner, const std::string& tablesDir) {
    auto* f = Create<TForm>(owner);
    f->SetCaption("File lists");
    f->SetBounds(80, 60, 660, 430);

    std::error_code ec;
    // An empty tablesDir, or one that is not a directory, falls back to NormalizeDirectory("").
    // The ec argument keeps is_directory from throwing.
    std::string start = !tablesDir.empty() && std::filesystem::is_directory(tablesDir, ec)
                            ? NormalizeDirectory(tablesDir)
                            : NormalizeDirectory("");

    auto* ol = Place<TOutline>(f, 8, 26, 250, 364);
    ol->SetName("Outline");
    Caption(f, 8, 8, "&Sample folder:", ol);
    FillOutline(ol, start);
    ol->SetSelectedItem(1);

    auto* drives = Place<TDriveComboBox>(f, 270, 26, 180, 21);
    drives->SetName("Drives");
    Caption(f, 270, 8, "Dri&ve:", drives);
    auto* dirs = Place<TDirectoryListBox>(f, 270, 76, 180, 262);
    dirs->SetName("Dirs");
    Caption(f, 270, 58, "&Folders:", dirs);
    // AutoSize is turned off and the bounds are set again, so the label keeps its fixed 370 by 16
    // box instead of fitting its caption.
    auto* where = Place<TLabel>(f, 270, 346, 370, 16);
    where->SetName("Where");
    where->SetAutoSize(false);
    where->SetBounds(270, 346, 370, 16);

    auto* files = Place<TFileListBox>(f, 460, 76, 180, 262);
    files->SetName("Files");
    files->SetShowGlyphs(true);
    files->SetMask("*.dbf;*.dbt;*.mdx;*.ndx;*.db;*.px;*.mb;*.txt");
    Caption(f, 460, 58, "F&iles:", files);
    auto* name = Place<TEdit>(f, 460, 26, 180, 21);
    name->SetName("FileName");
    Caption(f, 460, 8, "File &name:", name);
    auto* status = Place<TLabel>(f, 270, 370, 370, 16);
    status->SetName("Status");
    status->SetAutoSize(false);
    status->SetBounds(270, 370, 370, 16);
    // An '&' in the caption is shown as typed rather than underlining the next letter.
    status->SetShowAccelChar(false);

    // The links are made before the directory is set, so setting start fills the folder label and
    // the file list at once.
    dirs->SetDirLabel(where);
    dirs->SetFileList(files);
    files->SetFileEdit(name);
    drives->SetDirList(dirs);
    dirs->SetDirectory(start);
    // Counts the file list's items after each folder change. Five matching files give "5 file(s)
    // shown". It is also called once by hand, because the first fill happened before OnChange was
    // set.
    auto count = [files, status](TObject*) {
        status->SetCaption(std::to_string(files->GetItems()->GetCount()) + " file(s) shown");
    };
    dirs->OnChange = count;
    count(nullptr);
    // When the list has files, the first one is put into the name edit.
    if (files->GetItems()->GetCount() > 0) files->SetFileName(files->GetItems()->Get(0));
    return f;
}

// Registers the form for the View menu; "files" is the name that --form accepts.
TShowcaseEntry entry("&File lists", "files", 60, MakeFilesForm);

}  // namespace
