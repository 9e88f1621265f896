// dbvantor: the program a person runs. A main window with a header, a toolbar, a table list, a
// work area that browses the chosen table's records, and a status line; one button opens a
// modal form, one shows a message. With a display it runs in real windows (SDL2); without one
// it renders the main window to a PNG.
//
//   dbvantor [--dir DIR] [--png FILE] [--form NAME] [--trace]
//     --dir DIR   the folder of tables to list (default: the sample tables, written on first
//                 run to "samples" in the platform's system directory)
//     --png FILE  render the main window to FILE and exit (also with a display)
//     --form NAME with --png, render one of the View menu's forms instead (see showcase.h);
//                 without --png, open it beside the main window
//     --trace     print a line to stdout for every action (scripted runs check them)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "backend/headless.h"
#include "bde/dbftable.h"
#include "backend/sdlbackend.h"
#include "controls/buttons.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "controls/menus.h"
#include "controls/msgbox.h"
#include "rtl/sysutils.h"
#include "samples.h"
#include "showcase.h"
#include "tableview.h"

using namespace vcl;

namespace {

bool gTrace = false;

void Trace(const std::string& line) {
    if (!gTrace) return;
    std::printf("dbvantor: %s\n", line.c_str());
    std::fflush(stdout);
}

TPanel* NewPanel(TComponent* owner, TWinControl* parent, TAlign align, int size,
                 const std::string& caption) {
    auto* p = Create<TPanel>(owner);
    p->SetParent(parent);
    if (align == alTop || align == alBottom)
        p->SetHeight(size);
    else if (align == alLeft || align == alRight)
        p->SetWidth(size);
    p->SetAlign(align);
    p->SetCaption(caption);
    return p;
}

TButton* NewButton(TComponent* owner, TWinControl* parent, int left, int top, int width,
                   const std::string& caption) {
    auto* b = Create<TButton>(owner);
    b->SetParent(parent);
    b->SetBounds(left, top, width, 25);
    b->SetCaption(caption);
    return b;
}

// The tables of dir with their record counts, as the list shows them.
std::vector<std::string> TableEntries(const std::string& dir) {
    std::vector<std::string> out;
    bde::TDbfOpenOptions readOnly;
    readOnly.ReadOnly = true;
    for (const std::string& name : ListFiles(dir, "*.dbf")) {  // the mask ignores case
        std::string entry = ExtractFileName(name);
        try {
            auto table = bde::TDbfTable::Open(JoinPath(dir, entry), readOnly);
            entry += Format("  (%u)", unsigned(table->RecordCount()));
        } catch (const std::exception&) {
            entry += "  (unreadable)";
        }
        out.push_back(entry);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string gTablesDir;
// What writing the sample tables had to say (an upgrade), for the status line.
std::string gSampleNote;

// The modal form the toolbar opens: the program's settings, OK or Cancel.
class TSettingsForm : public TForm {
    DBV_CLASS(TSettingsForm, TForm)
public:
    explicit TSettingsForm(TComponent* owner) : TForm(owner) {
        SetBorderStyle(bsDialog);
        SetCaption("Settings");
        SetBounds(0, 0, 360, 220);
        SetPosition(poScreenCenter);
        TPanel* bar = NewPanel(this, this, alBottom, 42, "");
        bar->SetBevelOuter(bvNone);
        TPanel* group = NewPanel(this, this, alClient, 0, "");
        group->SetBevelOuter(bvNone);
        group->SetBorderWidth(8);
        TPanel* box = NewPanel(this, group, alClient, 0, "");
        box->SetBevelOuter(bvLowered);
        box->SetBevelInner(bvRaised);
        box->SetBorderWidth(6);
        for (const char* line : {"Tables folder: the sample tables", "Date format: yyyy-mm-dd",
                                 "Confirm deletes: yes"}) {
            TPanel* row = NewPanel(this, box, alTop, 26, line);
            row->SetBevelOuter(bvNone);
            row->SetAlignment(taLeftJustify);
        }
        TButton* ok = NewButton(this, bar, GetClientWidth() - 182, 8, 80, "OK");
        ok->SetModalResult(mrOk);
        ok->SetDefault(true);
        ok->SetAnchors({akRight, akTop});
        TButton* cancel = NewButton(this, bar, GetClientWidth() - 94, 8, 80, "Cancel");
        cancel->SetModalResult(mrCancel);
        cancel->SetCancel(true);
        cancel->SetAnchors({akRight, akTop});
        SetActiveControl(ok);
    }
};
DBV_IMPLEMENT_CLASS(TSettingsForm)

class TMainForm : public TForm {
    DBV_CLASS(TMainForm, TForm)
public:
    explicit TMainForm(TComponent* owner) : TForm(owner) {
        SetCaption("DB Vantor");
        SetBounds(0, 0, 800, 560);
        SetPosition(poScreenCenter);
        SetKeyPreview(true);
        GetConstraints()->SetMinWidth(420);
        GetConstraints()->SetMinHeight(300);

        BuildMenu();

        TPanel* header = NewPanel(this, this, alTop, 46, "  DB Vantor  -  tables, forms and data-aware controls");
        header->SetBevelOuter(bvNone);
        header->SetAlignment(taLeftJustify);
        header->SetParentFont(false);
        header->GetFont()->SetSize(11);
        header->GetFont()->SetStyle({fsBold});
        header->SetParentColor(false);
        header->SetColor(TColor(RGB(0x24, 0x3B, 0x5A)));
        header->GetFont()->SetColor(clWhite);

        TPanel* tools = NewPanel(this, this, alTop, 38, "");
        int x = 6;
        TButton* settings = NewButton(this, tools, x, 6, 96, "&Settings...");
        settings->OnClick = [this](TObject*) { OpenSettings(); };
        x += 102;
        TButton* message = NewButton(this, tools, x, 6, 96, "&Message");
        message->OnClick = [this](TObject*) { ShowAMessage(); };
        TButton* close = NewButton(this, tools, GetClientWidth() - 8 - 80, 6, 80, "&Close");
        close->SetAnchors({akRight, akTop});
        close->OnClick = [this](TObject*) { Close(); };

        status_ = NewPanel(this, this, alBottom, 22, "  Ready");
        status_->SetBevelOuter(bvLowered);
        status_->SetAlignment(taLeftJustify);

        TPanel* body = NewPanel(this, this, alClient, 0, "");
        body->SetBevelOuter(bvNone);
        body->SetBorderWidth(6);
        TPanel* side = NewPanel(this, body, alLeft, 170, "");
        side->SetBevelOuter(bvLowered);
        TPanel* sideTitle = NewPanel(this, side, alTop, 24, "Tables");
        sideTitle->SetParentFont(false);
        sideTitle->GetFont()->SetStyle({fsBold});
        for (const std::string& t : TableEntries(gTablesDir)) {
            TPanel* row = NewPanel(this, side, alTop, 22, "   " + t);
            row->SetBevelOuter(bvNone);
            row->SetAlignment(taLeftJustify);
            row->SetParentColor(false);
            row->SetParentFont(false);
            const std::string file = t.substr(0, t.find("  ("));
            row->OnClick = [this, file](TObject*) { ShowTable(file); };
            tableRows_.push_back({file, row});
        }
        side->SetParentColor(false);
        side->SetColor(clWindow);
        TPanel* gap = NewPanel(this, body, alLeft, 6, "");
        gap->SetBevelOuter(bvNone);
        gap->SetLeft(200);
        view_ = Create<TTableView>(this);
        view_->SetParent(body);
        view_->SetAlign(alClient);
        view_->OnPosition = [this](const std::string& position) { SetStatus(shown_ + "  -  " + position); };
        view_->OnOrder = [](const std::string& index) { Trace("order " + (index.empty() ? "natural" : index)); };
        // The customers first: the table that shows every kind of column.
        if (!tableRows_.empty()) {
            std::string first = tableRows_.front().first;
            for (const auto& row : tableRows_)
                if (row.first == "CUSTOMER.DBF") first = row.first;
            ShowTable(first);
        }
        if (!gSampleNote.empty()) SetStatus(gSampleNote);

        OnKeyPress = [this](TObject*, char& key) { Typed(key); };
        OnResize = [this](TObject*) { Trace(Format("size %dx%d", GetWidth(), GetHeight())); };
    }

    void SetStatus(const std::string& s) {
        status_->SetCaption("  " + s);
        Trace("status " + s);
    }

private:
    TMenuItem* NewItem(TMenuItem* parent, const std::string& caption, TNotifyEvent onClick = {},
                       const char* shortCut = nullptr) {
        auto* item = Create<TMenuItem>(this);
        item->SetCaption(caption);
        item->OnClick = std::move(onClick);
        if (shortCut) item->SetShortCut(TextToShortCut(shortCut));
        parent->Add(item);
        return item;
    }
    void BuildMenu() {
        auto* menu = Create<TMainMenu>(this);
        TMenuItem* file = NewItem(menu->GetItems(), "&File");
        NewItem(file, "&Settings...", [this](TObject*) { OpenSettings(); }, "Ctrl+S");
        NewItem(file, "-");
        NewItem(file, "E&xit", [this](TObject*) { Close(); });
        if (!Showcases().empty()) {
            TMenuItem* view = NewItem(menu->GetItems(), "&View");
            for (const TShowcase& s : Showcases())
                NewItem(view, s.caption, [this, name = s.name](TObject*) { OpenShowcase(name); });
        }
        // Its OnClick runs as its drop-down opens: the trace tells a scripted run it is open.
        TMenuItem* help = NewItem(menu->GetItems(), "&Help", [](TObject*) { Trace("menu Help"); });
        NewItem(help, "&About DB Vantor...", [this](TObject*) { ShowAMessage(); });
        SetMenu(menu);
    }
    // Shows a table of the list in the work area and marks its row.
    void ShowTable(const std::string& file) {
        for (auto& [name, row] : tableRows_) {
            row->SetColor(name == file ? clHighlight : clWindow);
            row->GetFont()->SetColor(name == file ? clHighlightText : clWindowText);
        }
        shown_ = file;
        Trace("table " + file);
        try {
            view_->OpenTable(gTablesDir, file);
        } catch (const std::exception& e) {
            SetStatus(file + ": " + e.what());
        }
    }
public:
    // Opens a form of the View menu beside the main window (modeless; the main form owns it).
    TForm* OpenShowcase(const std::string& name) {
        const TShowcase* s = FindShowcase(name);
        if (!s) return nullptr;
        Trace("form " + name);
        TForm* f = s->make(this, gTablesDir);
        f->Show();
        SetStatus(f->GetCaption() + " open");
        return f;
    }

private:
    void OpenSettings() {
        Trace("settings opening");
        TOwned<TSettingsForm> f = MakeOwned<TSettingsForm>(nullptr);
        SetStatus("Settings open");
        TModalResult r = f->ShowModal();
        SetStatus(r == mrOk ? "Settings saved" : "Settings cancelled");
    }
    void ShowAMessage() {
        Trace("message opening");
        SetStatus("Message shown");
        ShowMessage("Every table is a plain dBase file you can copy: " + gTablesDir);
        SetStatus("Message closed");
    }
    void Typed(char key) {
        if (key == '\r' || key == 27) return;
        if (key == 8) {
            if (!typed_.empty()) typed_.pop_back();
        } else if (uint8_t(key) >= 32) {
            typed_ += key;
        } else {
            return;
        }
        SetStatus("Typed: " + typed_);
    }

    TPanel* status_ = nullptr;
    TTableView* view_ = nullptr;
    std::vector<std::pair<std::string, TPanel*>> tableRows_;
    std::string shown_, typed_;
};
DBV_IMPLEMENT_CLASS(TMainForm)

std::string AbsolutePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return name;
    return std::string(buf) + "/" + name;
}

// Renders the main window (or the View menu's form named formName) headless and writes it to
// png (relative names in the current directory, else in the temporary directory).
int RenderToPng(std::string png, bool noDisplay, const std::string& formName = "") {
    THeadlessBackend backend;
    THeadlessBackend::Scope scope(backend);
    TMainForm* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    TForm* shown = form;
    if (!formName.empty()) shown = form->OpenShowcase(formName);
    Application->ProcessMessages();
    try {
        SaveFormToPng(shown, png);
    } catch (const Exception&) {
        if (png.find('/') != std::string::npos) throw;
        const char* tmp = std::getenv("TMPDIR");
        png = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + png;
        SaveFormToPng(shown, png);
    }
    png = AbsolutePath(png);
    const char* what = formName.empty() ? "the main window" : "the form";
    if (noDisplay)
        std::printf("dbvantor: no display; rendered %s to %s\n", what, png.c_str());
    else
        std::printf("dbvantor: rendered %s to %s\n", what, png.c_str());
    std::fflush(stdout);
    form->Free();
    return 0;
}

}  // namespace

// A sanitized build reports leaks at exit. SDL starts D-Bus and never shuts it down, so D-Bus
// keeps its global data to the end: that third-party leak alone is not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    std::string png, formName;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
            png = argv[++i];
        } else if (!std::strcmp(argv[i], "--form") && i + 1 < argc) {
            formName = argv[++i];
            if (!FindShowcase(formName)) {
                std::string names;
                for (const TShowcase& s : Showcases()) names += " " + s.name;
                std::fprintf(stderr, "dbvantor: no form named %s (forms:%s)\n", formName.c_str(),
                             names.empty() ? " none" : names.c_str());
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
            gTablesDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--trace")) {
            gTrace = true;
        } else {
            std::fprintf(stderr, "usage: dbvantor [--dir DIR] [--png FILE] [--form NAME] [--trace]\n");
            return 2;
        }
    }
    try {
        Application->SetTitle("DB Vantor");
        if (gTablesDir.empty()) {
            gTablesDir = JoinPath(SystemDirectory(), "samples");
            gSampleNote = WriteSampleTables(gTablesDir);
        }
        if (!png.empty()) return RenderToPng(png, false, formName);
        std::string why;
        std::unique_ptr<TSdlBackend> sdl = TSdlBackend::Open(&why);
        if (!sdl) {
            Trace(why);
            return RenderToPng("dbvantor.png", true);
        }
        SetWindowBackend(sdl.get());
        TMainForm* form = nullptr;
        Application->CreateForm(form);
        form->Show();
        if (!formName.empty()) form->OpenShowcase(formName);
        Trace("ready");
        Application->Run();
        Trace("closing");
        form->Free();
        SetWindowBackend(nullptr);
        sdl.reset();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dbvantor: %s\n", e.what());
        return 1;
    }
}
