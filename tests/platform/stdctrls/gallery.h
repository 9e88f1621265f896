// Every standard control, made the way a form would hold it: one factory per kind, used by
// the gallery picture and the form-file round trip.
#pragma once
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "controls/edit.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "controls/scrollbar.h"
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

namespace gallery {

struct TKind {
    const char* name;
    int height;  // of the control in a gallery cell
    // Makes the control, owned by owner (the form), on parent, with bounds r; names the
    // controls it makes from prefix.
    std::function<vcl::TControl*(vcl::TComponent* owner, vcl::TWinControl* parent,
                                 const vcl::TRect& r, const std::string& prefix)>
        make;
    // False where the platform's control looks the same disabled (a panel, a container
    // whose children keep their own look, pictures).
    bool disabledLooksDifferent = true;
};

template <class T>
T* Make(vcl::TComponent* owner, vcl::TWinControl* parent, const vcl::TRect& r,
        const std::string& name) {
    T* c = vcl::Create<T>(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBoundsRect(r);
    return c;
}

// A small picture: a sky gradient with a sun and a hill.
inline vcl::TOwned<vcl::TBitmap> SamplePicture(int w, int h) {
    using namespace vcl;
    TOwned<TBitmap> b = MakeOwned<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        TColor c = RGB(90 + 120 * y / h, 150 + 80 * y / h, 235);
        for (int x = 0; x < w; ++x) b->ScanLine(y)[x] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }
    TCanvas* c = b->GetCanvas();
    c->GetPen()->SetColor(clOlive);
    c->GetBrush()->SetColor(clYellow);
    c->Ellipse(w - h / 2 - 4, 3, w - 4, 3 + h / 2);
    c->GetPen()->SetColor(clGreen);
    c->GetBrush()->SetColor(clGreen);
    c->Ellipse(-w / 3, h * 2 / 3, w * 2 / 3, h * 2);
    b->SetModified(true);
    return b;
}

// A folder of a few table files at a fixed place, so that the file controls show the same
// whatever machine draws them (made again when missing), and a mount table naming only the
// root for the drive box.
inline std::string SampleFolder() {
    const std::string dir = "/tmp/dbv-controls-gallery";
    std::filesystem::create_directories(dir + "/Forms");
    std::filesystem::create_directories(dir + "/Tables");
    for (const char* f : {"CUSTOMER.DBF", "CUSTOMER.MDX", "ORDERS.DBF", "ORDERS.DBT", "README.TXT"})
        if (!std::filesystem::exists(dir + "/" + f)) std::ofstream(dir + "/" + f) << "x";
    if (!std::filesystem::exists(dir + "/mounts")) std::ofstream(dir + "/mounts") << "rootfs / ext4 rw 0 0\n";
    return dir;
}

inline std::vector<TKind> Kinds() {
    using namespace vcl;
    using P = const std::string&;
    std::vector<TKind> k;
    k.push_back({"TLabel", 17, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TLabel>(o, p, r, n);
                     c->SetCaption("&Customer name:");
                     return c;
                 }});
    k.push_back({"TEdit", 21, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TEdit>(o, p, r, n);
                     c->SetText("Hello, world");
                     return c;
                 }});
    k.push_back({"TMaskEdit", 21, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TMaskEdit>(o, p, r, n);
                     c->SetEditMask("!99/99/0000;1;_");
                     c->SetText("24/12/2026");
                     return c;
                 }});
    k.push_back({"TMemo", 48, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TMemo>(o, p, r, n);
                     c->GetLines()->SetText("First line\r\nSecond line\r\nThird line\r\n");
                     c->SetScrollBars(ssVertical);
                     return c;
                 }});
    k.push_back({"TRichEdit", 48, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TRichEdit>(o, p, r, n);
                     c->SetText("Bold and plain\r\nRed text");
                     c->SetSelStart(0);
                     c->SetSelLength(4);
                     c->GetSelAttributes()->SetStyle({fsBold});
                     c->SetSelStart(16);
                     c->SetSelLength(3);
                     c->GetSelAttributes()->SetColor(clRed);
                     c->SetSelStart(0);
                     c->SetSelLength(0);
                     return c;
                 }});
    k.push_back({"TListBox", 54, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TListBox>(o, p, r, n);
                     c->GetItems()->SetCommaText("Apple,Banana,Cherry,Date,Elderberry");
                     c->SetItemIndex(1);
                     return c;
                 }});
    k.push_back({"TComboBox", 21, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TComboBox>(o, p, r, n);
                     c->GetItems()->SetCommaText("dBase,Paradox,ASCII");
                     c->SetStyle(csDropDownList);
                     c->SetItemIndex(1);
                     return c;
                 }});
    k.push_back({"TCheckBox", 17, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TCheckBox>(o, p, r, n);
                     c->SetCaption("Case &sensitive");
                     c->SetChecked(true);
                     return c;
                 }});
    k.push_back({"TRadioButton", 17, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TRadioButton>(o, p, r, n);
                     c->SetCaption("&Ascending");
                     c->SetChecked(true);
                     return c;
                 }});
    k.push_back({"TGroupBox", 50, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TGroupBox>(o, p, r, n);
                     c->SetCaption("Options");
                     auto* cb = Make<TCheckBox>(o, c, Rect(8, 18, 150, 35), n + "Check");
                     cb->SetCaption("Inside the group");
                     return c;
                 }});
    k.push_back({"TRadioGroup", 60, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TRadioGroup>(o, p, r, n);
                     c->SetCaption("Order");
                     c->GetItems()->SetCommaText("Name,Number,City,Date");
                     c->SetColumns(2);
                     c->SetItemIndex(0);
                     return c;
                 }});
    k.push_back({"TButton", 25, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TButton>(o, p, Bounds(r.Left, r.Top, 75, r.Height()), n);
                     c->SetCaption("&Apply");
                     return c;
                 }});
    k.push_back({"TBitBtn", 25, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TBitBtn>(o, p, Bounds(r.Left, r.Top, 75, r.Height()), n);
                     c->SetKind(bkOK);
                     return c;
                 }});
    k.push_back({"TSpeedButton", 25, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TSpeedButton>(o, p, Bounds(r.Left, r.Top, 60, r.Height()), n);
                     c->SetCaption("Find");
                     auto* d = Make<TSpeedButton>(o, p, Bounds(r.Left + 64, r.Top, 60, r.Height()),
                                                  n + "Down");
                     d->SetCaption("Latched");
                     d->SetGroupIndex(1);
                     d->SetDown(true);
                     return c;
                 }});
    k.push_back({"TPanel", 30, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TPanel>(o, p, r, n);
                     c->SetCaption("Status");
                     c->SetBevelInner(bvLowered);
                     return c;
                 }, false});
    k.push_back({"TScrollBar", 17, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TScrollBar>(o, p, r, n);
                     c->SetPosition(30);
                     return c;
                 }});
    k.push_back({"TBevel", 30, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TBevel>(o, p, Bounds(r.Left, r.Top, 60, r.Height()), n);
                     auto* f = Make<TBevel>(o, p, Bounds(r.Left + 70, r.Top, 60, r.Height()), n + "Frame");
                     f->SetShape(bsFrame);
                     auto* l = Make<TBevel>(o, p, Bounds(r.Left + 140, r.Top + 10, 40, 2), n + "Line");
                     l->SetShape(bsTopLine);
                     return c;
                 }, false});
    k.push_back({"TImage", 40, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TImage>(o, p, Bounds(r.Left, r.Top, 64, r.Height()), n);
                     auto pic = SamplePicture(64, 40);
                     c->GetPicture()->SetGraphic(pic.get());
                     return c;
                 }, false});
    k.push_back({"TScrollBox", 60, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TScrollBox>(o, p, r, n);
                     for (int i = 0; i < 4; ++i) {
                         auto* e = Make<TEdit>(o, c, Bounds(4, 4 + i * 24, 140, 21),
                                               n + "Row" + std::to_string(i));
                         e->SetText("Row " + std::to_string(i + 1));
                     }
                     return c;
                 }, false});
    k.push_back({"TNotebook", 40, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TNotebook>(o, p, r, n);
                     c->GetPages()->SetCommaText("Session,Database");
                     c->SetPageIndex(1);
                     auto* e = Make<TEdit>(o, c->Page(1), Rect(4, 4, 150, 25), n + "Alias");
                     e->SetText("Page Database");
                     return c;
                 }, false});
    k.push_back({"TPageControl", 80, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TPageControl>(o, p, r, n);
                     for (const char* cap : {"General", "Fields", "Indexes"}) {
                         auto* s = vcl::Create<TTabSheet>(o);
                         s->SetName(n + cap);
                         s->SetCaption(cap);
                         s->SetPageControl(c);
                     }
                     auto* cb = Make<TCheckBox>(o, c->Pages(0), Rect(6, 6, 150, 23), n + "Check");
                     cb->SetCaption("Read only");
                     return c;
                 }});
    k.push_back({"TTrackBar", 40, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TTrackBar>(o, p, r, n);
                     c->SetPosition(3);
                     c->SetSelStart(2);
                     c->SetSelEnd(6);
                     return c;
                 }});
    k.push_back({"TProgressBar", 16, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TProgressBar>(o, p, r, n);
                     c->SetPosition(60);
                     return c;
                 }, false});
    k.push_back({"TOutline", 70, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TOutline>(o, p, r, n);
                     c->GetLines()->SetText("Sessions\n\tDefault\n\t\tDBDEMOS\n\t\t\tCustomer\n"
                                            "\t\t\tOrders\n\tReports\n");
                     c->FullExpand();
                     c->SetSelectedItem(4);
                     return c;
                 }});
    k.push_back({"TDirectoryListBox", 70, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TDirectoryListBox>(o, p, r, n);
                     c->SetDirectory(SampleFolder());
                     return c;
                 }});
    k.push_back({"TFileListBox", 56, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     auto* c = Make<TFileListBox>(o, p, r, n);
                     c->SetMask("*.DBF;*.MDX;*.DBT");
                     c->SetDirectory(SampleFolder());
                     c->SetShowGlyphs(true);
                     c->SetItemIndex(0);
                     return c;
                 }});
    k.push_back({"TDriveComboBox", 21, [](TComponent* o, TWinControl* p, const TRect& r, P n) -> TControl* {
                     return Make<TDriveComboBox>(o, p, r, n);
                 }});
    return k;
}

// Every class the kinds make, for reading them back from form files.
inline void RegisterKinds() {
    using namespace vcl;
    RegisterClasses({&TLabel::StaticClass(), &TEdit::StaticClass(), &TMaskEdit::StaticClass(),
                     &TMemo::StaticClass(), &TRichEdit::StaticClass(), &TListBox::StaticClass(),
                     &TComboBox::StaticClass(), &TCheckBox::StaticClass(),
                     &TRadioButton::StaticClass(), &TGroupBox::StaticClass(),
                     &TRadioGroup::StaticClass(), &TButton::StaticClass(), &TBitBtn::StaticClass(),
                     &TSpeedButton::StaticClass(), &TPanel::StaticClass(),
                     &TScrollBar::StaticClass(), &TBevel::StaticClass(), &TImage::StaticClass(),
                     &TScrollBox::StaticClass(), &TNotebook::StaticClass(), &TPage::StaticClass(),
                     &TPageControl::StaticClass(), &TTabSheet::StaticClass(),
                     &TTrackBar::StaticClass(), &TProgressBar::StaticClass(),
                     &TOutline::StaticClass(), &TDirectoryListBox::StaticClass(),
                     &TFileListBox::StaticClass(), &TDriveComboBox::StaticClass()});
}

}  // namespace gallery
