// The "Controls" form of the View menu: every standard control on one form, working. The
// track bar drives the progress bar, the radio group turns the notebook's pages, the outline
// lists the form's own groups and controls, the drive box, directory list and file list browse
// the tables folder, the check box "Enabled" shows the disabled look of everything, and the
// status line tells what was done last.
#include <string>

#include "controls/buttons.h"
#include "controls/edit.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "controls/scrollbar.h"
#include "showcase.h"
#include "stdctrls/btns.h"
#include "stdctrls/checks.h"
#include "stdctrls/comctrls.h"
#include "stdctrls/filectrl.h"
#include "stdctrls/imgctrls.h"
#include "stdctrls/lists.h"
#include "stdctrls/mask.h"
#include "stdctrls/memo.h"
#include "stdctrls/outline.h"
#include "stdctrls/pages.h"
#include "stdctrls/richedit.h"
#include "stdctrls/scrollbox.h"
#include "stdctrls/stdctrls.h"

using namespace vcl;

namespace {

class TControlsForm : public TForm {
    DBV_CLASS(TControlsForm, TForm)
public:
    // Construction order matters: the status panel must exist before the first Say call,
    // BuildChoices must store kind_ before BuildPages attaches the notebook handler to it, and
    // BuildFiles must run last so its outline finds every other group already on the form.
    TControlsForm(TComponent* owner, const std::string& tablesDir) : TForm(owner) {
        SetCaption("Standard controls");
        SetBounds(0, 0, 1024, 560);
        SetPosition(poScreenCenter);
        // Aligned to the bottom, the panel keeps its 22-pixel height and spans the form's width,
        // so the width and top given here are not used.
        status_ = Add<TPanel>(this, 0, 0, 10, 22);
        status_->SetAlign(alBottom);
        status_->SetBevelOuter(bvNone);
        status_->SetBevelInner(bvLowered);
        status_->SetAlignment(taLeftJustify);
        Say("Ready");

        BuildText(Add<TGroupBox>(this, 8, 6, 250, 300));
        BuildChoices(Add<TGroupBox>(this, 266, 6, 250, 300));
        BuildButtons(Add<TGroupBox>(this, 524, 6, 252, 300));
        BuildPages(Add<TPageControl>(this, 8, 314, 508, 188));
        BuildRanges(Add<TGroupBox>(this, 524, 314, 252, 188));
        BuildFiles(Add<TGroupBox>(this, 784, 6, 224, 496), tablesDir);
    }

private:
    // Every control is owned by the form but parented to the given container, so the form's
    // Components list reaches all of them for SetAllEnabled, while each control is placed within
    // its group's client area.
    template <class T>
    T* Add(TWinControl* parent, int l, int t, int w, int h) {
        T* c = Create<T>(this);
        c->SetParent(parent);
        c->SetBounds(l, t, w, h);
        return c;
    }
    // The label gets no size of its own, and its accelerator moves focus to the linked control, so
    // pressing Alt+N, for example, lands in the name edit.
    TLabel* Caption(TWinControl* parent, int l, int t, const std::string& text, TWinControl* focus) {
        auto* lb = Add<TLabel>(parent, l, t, 0, 0);
        lb->SetCaption(text);
        lb->SetFocusControl(focus);
        return lb;
    }
    // Two leading spaces keep the text clear of the lowered bevel's left edge.
    void Say(const std::string& s) { status_->SetCaption("  " + s); }

    void BuildText(TGroupBox* g) {
        g->SetCaption("Text");
        auto* name = Add<TEdit>(g, 84, 20, 156, 21);
        name->SetText("Smith & Sons");
        name->OnChange = [this, name](TObject*) { Say("Name: " + name->GetText()); };
        Caption(g, 10, 24, "&Name:", name);
        auto* date = Add<TMaskEdit>(g, 84, 48, 90, 21);
        date->SetEditMask("!99/99/0000;1;_");
        date->SetText("24/12/2026");
        Caption(g, 10, 52, "&Date:", date);
        auto* memo = Add<TMemo>(g, 10, 78, 230, 90);
        memo->GetLines()->SetText(
            "A memo keeps its lines.\r\nIt scrolls, wraps and\r\nselects like any editor.\r\n"
            "Fourth line\r\nFifth line\r\nSixth line\r\n");
        memo->SetScrollBars(ssVertical);
        auto* rich = Add<TRichEdit>(g, 10, 176, 230, 114);
        rich->SetText("Rich text: bold, italic and red words.\r\nSelect text and press Ctrl+B.");
        // Formatting works on the current selection: start and length pick the characters, and an
        // empty style set or clNone leaves that attribute alone.
        auto format = [rich](int start, int len, TFontStyles st, TColor color) {
            rich->SetSelStart(start);
            rich->SetSelLength(len);
            if (!st.Empty()) rich->GetSelAttributes()->SetStyle(st);
            if (color != clNone) rich->GetSelAttributes()->SetColor(color);
        };
        // Offsets count from the start of the text: "Rich text: " is 11 characters, so 11 and 4
        // cover "bold", 17 and 6 cover "italic", and 28 and 3 cover "red".
        format(11, 4, {fsBold}, clNone);
        format(17, 6, {fsItalic}, clNone);
        format(28, 3, {}, clRed);
        // Collapsing the selection to position 0 keeps the last formatted word from showing as
        // selected when the form opens.
        rich->SetSelStart(0);
        rich->SetSelLength(0);
    }

    void BuildChoices(TGroupBox* g) {
        g->SetCaption("Choices");
        auto* check = Add<TCheckBox>(g, 10, 20, 110, 17);
        check->SetCaption("&Case sensitive");
        check->SetChecked(true);
        check->OnClick = [this, check](TObject*) {
            Say(std::string("Case sensitive ") + (check->GetChecked() ? "on" : "off"));
        };
        auto* grayed = Add<TCheckBox>(g, 126, 20, 116, 17);
        grayed->SetCaption("&Partial");
        grayed->SetAllowGrayed(true);
        // SetAllowGrayed must come first, so that the third state is allowed when the box is set
        // to it.
        grayed->SetState(cbGrayed);
        auto* up = Add<TRadioButton>(g, 10, 42, 100, 17);
        up->SetCaption("&Ascending");
        up->SetChecked(true);
        auto* down = Add<TRadioButton>(g, 126, 42, 110, 17);
        down->SetCaption("D&escending");
        auto* kind = Add<TRadioGroup>(g, 10, 64, 230, 62);
        kind->SetCaption("Table type");
        kind->GetItems()->SetCommaText("dBase,Paradox,ASCII,Other");
        kind->SetColumns(2);
        kind->SetItemIndex(0);
        // Kept for BuildPages, which gives this group the click handler that turns the notebook.
        kind_ = kind;
        auto* combo = Add<TComboBox>(g, 84, 134, 156, 21);
        // A drop-down list accepts only its items, so GetText in the handler is always one of the
        // table names.
        combo->SetStyle(csDropDownList);
        combo->GetItems()->SetCommaText("Customer,Orders,Items,Parts,Vendors");
        combo->SetItemIndex(1);
        combo->OnChange = [this, combo](TObject*) { Say("Table: " + combo->GetText()); };
        Caption(g, 10, 138, "&Table:", combo);
        auto* list = Add<TListBox>(g, 10, 164, 230, 126);
        list->GetItems()->SetCommaText(
            "CustNo,Company,Addr1,Addr2,City,State,Zip,Country,Phone,FAX,TaxRate,Contact");
        list->SetItemIndex(1);
        list->OnClick = [this, list](TObject*) {
            Say("Field: " + list->GetItems()->Get(list->GetItemIndex()));
        };
    }

    void BuildButtons(TGroupBox* g) {
        g->SetCaption("Buttons and panels");
        auto* apply = Add<TButton>(g, 10, 20, 75, 25);
        apply->SetCaption("&Apply");
        apply->OnClick = [this](TObject*) { Say("Apply clicked"); };
        auto* ok = Add<TBitBtn>(g, 90, 20, 75, 25);
        ok->SetKind(bkOK);
        // Setting no modal result means a click only runs the OnClick handler below instead of
        // closing the form.
        ok->SetModalResult(mrNone);
        ok->OnClick = [this](TObject*) { Say("OK clicked"); };
        auto* help = Add<TBitBtn>(g, 170, 20, 75, 25);
        help->SetKind(bkHelp);
        const char* tools[] = {"B", "I", "U"};
        for (int i = 0; i < 3; ++i) {
            auto* sb = Add<TSpeedButton>(g, 10 + i * 26, 52, 25, 25);
            sb->SetCaption(tools[i]);
            sb->SetGroupIndex(i + 1);
            sb->SetAllowAllUp(true);
            sb->GetFont()->SetStyle(i == 0 ? TFontStyles{fsBold}
                                    : i == 1 ? TFontStyles{fsItalic} : TFontStyles{fsUnderline});
            sb->OnClick = [this, sb](TObject*) {
                Say(sb->GetCaption() + (sb->GetDown() ? " down" : " up"));
            };
        }
        // At 100, the flat button sits just right of the third toolbar button, which ends at 10 +
        // 2 * 26 + 25 = 87.
        auto* flat = Add<TSpeedButton>(g, 100, 52, 60, 25);
        flat->SetCaption("Flat");
        flat->SetFlat(true);
        auto* panel = Add<TPanel>(g, 10, 86, 230, 40);
        panel->SetCaption("A panel: raised outside, lowered inside");
        panel->SetBevelInner(bvLowered);
        auto* bevels = Add<TPanel>(g, 10, 134, 230, 58);
        bevels->SetBevelOuter(bvNone);
        TBevelShape shapes[] = {bsBox, bsFrame, bsTopLine, bsLeftLine};
        // Bevels are placed 58 pixels apart at 0, 58, 116 and 174, and odd indexes are raised, so
        // the box and top line are lowered while the frame and left line are raised.
        for (int i = 0; i < 4; ++i) {
            auto* b = Add<TBevel>(bevels, i * 58, 4, 50, 50);
            b->SetShape(shapes[i]);
            b->SetStyle(i % 2 ? bsRaised : bsLowered);
        }
        auto* hbar = Add<TScrollBar>(g, 10, 200, 230, 17);
        hbar->SetMax(50);
        hbar->SetPosition(20);
        hbar->OnChange = [this, hbar](TObject*) { Say("Scroll bar at " + std::to_string(hbar->GetPosition())); };
        enabled_ = Add<TCheckBox>(g, 10, 230, 230, 17);
        enabled_->SetCaption("&Enabled (clear it to see the disabled look)");
        enabled_->SetChecked(true);
        // Reading the box's own state means the same handler both disables and re-enables
        // everything.
        enabled_->OnClick = [this](TObject*) { SetAllEnabled(enabled_->GetChecked()); };
        auto* close = Add<TBitBtn>(g, 165, 262, 75, 25);
        close->SetKind(bkClose);
    }

    void BuildPages(TPageControl* pc) {
        const char* captions[] = {"Notebook", "Picture", "Scroll box"};
        TTabSheet* sheets[3];
        // The sheets are owned by the form but attached through SetPageControl, which places them
        // in the page control.
        for (int i = 0; i < 3; ++i) {
            sheets[i] = Create<TTabSheet>(this);
            sheets[i]->SetCaption(captions[i]);
            sheets[i]->SetPageControl(pc);
        }
        pc->OnChange = [this, pc](TObject*) { Say("Tab: " + pc->GetActivePage()->GetCaption()); };

        // A notebook whose pages the radio group of the choices turns.
        auto* nb = Add<TNotebook>(sheets[0], 8, 8, 484, 140);
        // The page names match the radio group's items in the same order, so the group's ItemIndex
        // can be used directly as the notebook's PageIndex.
        nb->GetPages()->SetCommaText("dBase,Paradox,ASCII,Other");
        const char* notes[] = {"dBase tables: .DBF with .DBT memos and .MDX indexes.",
                               "Paradox tables: .DB with .MB memos and .PX indexes.",
                               "ASCII tables: fixed-width text with a .SCH schema.",
                               "Other drivers: reached through their own aliases."};
        for (int i = 0; i < 4; ++i) {
            // Each note panel fills its notebook page, and its lowered outer bevel frames the
            // text.
            auto* box = Create<TPanel>(this);
            box->SetParent(nb->Page(i));
            box->SetAlign(alClient);
            box->SetBevelOuter(bvLowered);
            box->SetCaption(notes[i]);
        }
        // The radio group is built in BuildChoices, but its handler is set here because only here
        // is the notebook in reach.
        kind_->OnClick = [this, nb](TObject*) {
            nb->SetPageIndex(kind_->GetItemIndex());
            Say("Notebook page: " + nb->GetActivePage());
        };

        // A picture, stretched and as it is.
        TOwned<TBitmap> pic = Picture(96, 64);
        // The same bitmap is shown twice: stretched to 200 by 136, and at its own 96 by 64 size
        // centred in the second image.
        auto* stretched = Add<TImage>(sheets[1], 8, 8, 200, 136);
        stretched->SetStretch(true);
        stretched->GetPicture()->SetGraphic(pic.get());
        auto* natural = Add<TImage>(sheets[1], 220, 8, 120, 136);
        natural->SetCenter(true);
        natural->GetPicture()->SetGraphic(pic.get());

        // A scroll box of rows taller than itself.
        auto* box = Add<TScrollBox>(sheets[2], 8, 8, 484, 140);
        // Rows are 26 pixels apart, so the last one ends at 6 + 11 * 26 + 21 = 313, well below the
        // box's 140-pixel height, which makes the box scroll.
        for (int i = 0; i < 12; ++i) {
            auto* e = Add<TEdit>(box, 90, 6 + i * 26, 200, 21);
            e->SetText("Value " + std::to_string(i + 1));
            // Labels sit 4 pixels lower than their edits to line up with the edit text, and "&"
            // plus the row number makes the digit the accelerator.
            Caption(box, 8, 10 + i * 26, "Field &" + std::to_string(i + 1) + ":", e);
        }
    }

    void BuildRanges(TGroupBox* g) {
        g->SetCaption("Ranges");
        auto* track = Add<TTrackBar>(g, 8, 20, 236, 45);
        track->SetMax(20);
        track->SetPosition(12);
        track->SetFrequency(2);
        auto* bar = Add<TProgressBar>(g, 16, 76, 220, 18);
        bar->SetMax(20);
        bar->SetPosition(12);
        auto* smooth = Add<TProgressBar>(g, 16, 102, 220, 18);
        smooth->SetMax(20);
        smooth->SetPosition(12);
        smooth->SetSmooth(true);
        // The handler copies the track bar's position into both progress bars, which share its
        // maximum of 20, so they fill to the same fraction.
        track->OnChange = [this, track, bar, smooth](TObject*) {
            bar->SetPosition(track->GetPosition());
            smooth->SetPosition(track->GetPosition());
            Say("Track bar at " + std::to_string(track->GetPosition()));
        };
        auto* vtrack = Add<TTrackBar>(g, 8, 126, 236, 45);
        vtrack->SetTickMarks(tmBoth);
        // The selected range 3 to 7 is drawn on the track with the thumb in its middle at 5.
        vtrack->SetSelStart(3);
        vtrack->SetSelEnd(7);
        vtrack->SetPosition(5);
    }

    void BuildFiles(TGroupBox* g, const std::string& dir) {
        g->SetCaption("Outline and files");
        auto* ol = Add<TOutline>(g, 10, 20, 204, 150);
        // The form's own groups with the kinds of control in each.
        ol->BeginUpdate();
        // Only the form's direct windowed children are listed; the files group being built is
        // skipped, and so is the status panel. A child with an empty caption is listed as "Tabs",
        // such as the page control, which is given no caption here.
        for (TControl* c : ControlList()) {
            auto* group = dynamic_cast<TWinControl*>(c);
            if (!group || group == g || c == status_) continue;
            std::string caption = group->GetCaption().empty() ? "Tabs" : group->GetCaption();
            int top = ol->Add(0, caption);
            // Each child is listed by class name, so a group with several edits shows several
            // identical entries.
            for (TControl* child : group->ControlList()) ol->AddChild(top, child->ClassName());
        }
        // Adding inside BeginUpdate and EndUpdate stops the outline from redrawing once per item.
        ol->EndUpdate();
        // The first item, the Text group, is opened and selected, and it is counted from 1 here.
        if (ol->GetItemCount() > 0) {
            ol->Items(1)->Expand();
            ol->SetSelectedItem(1);
        }
        ol->OnClick = [this, ol](TObject*) {
            // A selected index of 0 is skipped, so nothing is reported while no item is selected.
            if (int i = ol->GetSelectedItem()) Say("Outline: " + ol->Items(i)->GetText());
        };
        auto* drive = Add<TDriveComboBox>(g, 10, 178, 204, 21);
        auto* dirs = Add<TDirectoryListBox>(g, 10, 204, 204, 130);
        auto* files = Add<TFileListBox>(g, 10, 340, 204, 146);
        files->SetShowGlyphs(true);
        // Linking drive box to directory list to file list makes a change of drive or folder carry
        // down the chain; the folder is set afterwards so the file list follows it.
        drive->SetDirList(dirs);
        dirs->SetFileList(files);
        // An empty folder name leaves the directory list where it starts.
        if (!dir.empty()) dirs->SetDirectory(dir);
        dirs->OnChange = [this, dirs](TObject*) { Say("Folder: " + dirs->GetDirectory()); };
        files->OnClick = [this, files](TObject*) { Say("File: " + files->GetFileName()); };
    }

    // A small landscape: sky, sun, hills.
    static TOwned<TBitmap> Picture(int w, int h) {
        TOwned<TBitmap> b = MakeOwned<TBitmap>();
        b->SetPixelFormat(pf24bit);
        b->SetSize(w, h);
        // Each row gets one sky colour that grows lighter downwards: red goes from 90 towards 210,
        // green from 150 towards 230, and blue stays 235. With h = 64 and y = 32, for example, the
        // row gets red 150 and green 190.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b->ScanLine(y)[x] = uint32_t(90 + 120 * y / h) << 16 | uint32_t(150 + 80 * y / h) << 8 | 235u;
        TCanvas* c = b->GetCanvas();
        c->GetPen()->SetColor(clOlive);
        c->GetBrush()->SetColor(clYellow);
        // For a 96 by 64 bitmap the sun spans 58 to 90 across and 4 to 36 down, a 32-pixel circle
        // near the top-right corner.
        c->Ellipse(w - h / 2 - 6, 4, w - 6, 4 + h / 2);
        c->GetPen()->SetColor(clGreen);
        c->GetBrush()->SetColor(clGreen);
        // Both hills reach down to twice the height, so only their upper arcs fall inside the
        // bitmap and appear as rolling ground.
        c->Ellipse(-w / 3, h * 2 / 3, w * 2 / 3, h * 2);
        c->GetBrush()->SetColor(RGB(0, 100, 0));
        c->GetPen()->SetColor(RGB(0, 100, 0));
        c->Ellipse(w / 3, h * 3 / 4, w * 3 / 2, h * 2);
        b->SetModified(true);
        return b;
    }

    // Everything but the switch itself and the status line.
    void SetAllEnabled(bool on) {
        // The walk goes over owned components, not the parent chain, so it reaches controls nested
        // at any depth. The switch is skipped so it can turn everything back on, the status line
        // so it stays readable, and group boxes and tab sheets so their frames and tabs keep their
        // normal look.
        for (int i = 0; i < ComponentCount(); ++i) {
            auto* c = dynamic_cast<TControl*>(Components(i));
            if (!c || c == enabled_ || c == status_ || dynamic_cast<TGroupBox*>(c) ||
                dynamic_cast<TTabSheet*>(c))
                continue;
            c->SetEnabled(on);
        }
        Say(on ? "Everything enabled" : "Everything disabled");
    }

    TPanel* status_ = nullptr;
    TRadioGroup* kind_ = nullptr;
    TCheckBox* enabled_ = nullptr;
};
DBV_IMPLEMENT_CLASS(TControlsForm)

TShowcaseEntry entry("&Controls", "controls", 10,
                     [](TComponent* owner, const std::string& tablesDir) -> TForm* {
                         return Create<TControlsForm>(owner, tablesDir);
                     });

}  // namespace
