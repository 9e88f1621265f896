#include "tableview.h"

#include <algorithm>

#include "controls/buttons.h"
#include "rtl/sysutils.h"

using namespace vcl;
using namespace win;

// ---- the record list ----

// Repaints the list whenever the dataset moves or changes.
class TListLink : public TDataLink {
    DBV_CLASS(TListLink, TDataLink)
public:
    std::function<void()> Changed;

protected:
    void ActiveChanged() override { Notify(); }
    void DataSetChanged() override { Notify(); }
    void DataSetScrolled(int) override { Notify(); }
    void LayoutChanged() override { Notify(); }
    void RecordChanged(TField*) override { Notify(); }

private:
    void Notify() {
        if (Changed) Changed();
    }
};
DBV_IMPLEMENT_CLASS(TListLink)

// One row per record in the link's window, a title row with the field labels; the current
// record is highlighted. Arrows, pages, Home/End and clicks move the dataset.
class TRecordList : public TCustomControl {
    DBV_CLASS(TRecordList, TCustomControl)
public:
    explicit TRecordList(TComponent* owner) : TCustomControl(owner) {
        link_->Changed = [this] {
            Invalidate();
            if (OnMoved) OnMoved();
        };
        SetTabStop(true);
        SetParentColor(false);
        SetColor(clWindow);
    }
    void SetDataSource(TDataSource* s) {
        link_->SetDataSource(s);
        FitBuffers();
    }
    int RowHeight() const {
        TCanvas* c = GetCanvas();
        c->GetFont()->Assign(GetFont());
        return c->TextHeight("Wg") + 4;
    }
    int VisibleRows() const { return std::max(1, GetClientHeight() / std::max(1, RowHeight()) - 1); }
    std::function<void()> OnMoved;

protected:
    void CreateParams(TCreateParams& P) override {
        TCustomControl::CreateParams(P);
        P.ExStyle |= WS_EX_CLIENTEDGE;
    }
    void WMSize(TMessage& M) override {
        TCustomControl::WMSize(M);
        FitBuffers();
    }
    void WMGetDlgCode(TMessage& M) override { M.Result = DLGC_WANTARROWS; }

    void Paint() override {
        TCanvas* c = GetCanvas();
        const TRect r = GetClientRect();
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(r);
        c->GetFont()->Assign(GetFont());
        TDataSet* ds = link_->GetDataSet();
        if (!ds || !link_->GetActive()) return;
        const int h = RowHeight();
        const int charWidth = c->TextWidth("0");
        std::vector<int> widths;
        for (int f = 0; f < ds->Fields().Count(); ++f)
            widths.push_back(std::clamp(ds->Fields()[f]->GetDisplayWidth(), 4, 24) * charWidth + 10);

        // The title row.
        c->GetBrush()->SetColor(clBtnFace);
        c->FillRect(Rect(0, 0, r.Right, h));
        c->GetFont()->SetStyle({fsBold});
        int x = 0;
        for (int f = 0; f < ds->Fields().Count(); ++f) {
            TRect cell = Rect(x + 4, 0, x + widths[size_t(f)] - 2, h);
            c->GetBrush()->SetStyle(bsClear);
            c->DrawText(ds->Fields()[f]->GetDisplayLabel(), cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            x += widths[size_t(f)];
        }
        c->GetFont()->SetStyle({});

        // The records of the window, each read through the link's active record.
        const int current = link_->GetActiveRecord();
        for (int i = 0; i < link_->GetRecordCount(); ++i) {
            link_->SetActiveRecord(i);
            const int y = h * (i + 1);
            const bool sel = i == current;
            c->GetBrush()->SetStyle(bsSolid);
            c->GetBrush()->SetColor(sel ? clHighlight : GetColor());
            c->FillRect(Rect(0, y, r.Right, y + h));
            c->GetFont()->SetColor(sel ? clHighlightText : GetFont()->GetColor());
            c->GetBrush()->SetStyle(bsClear);
            x = 0;
            for (int f = 0; f < ds->Fields().Count(); ++f) {
                TField* field = ds->Fields()[f];
                TRect cell = Rect(x + 4, y, x + widths[size_t(f)] - 4, y + h);
                unsigned align = field->GetAlignment() == taRightJustify ? DT_RIGHT : DT_LEFT;
                c->DrawText(field->GetDisplayText(), cell, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
                x += widths[size_t(f)];
            }
            if (sel && Focused()) c->DrawFocusRect(Rect(0, y, r.Right, y + h));
        }
        link_->SetActiveRecord(current);
    }

    void KeyDown(uint16_t& Key, TShiftState Shift) override {
        TCustomControl::KeyDown(Key, Shift);
        TDataSet* ds = link_->GetDataSet();
        if (!ds || !link_->GetActive()) return;
        switch (Key) {
            case VK_UP: ds->Prior(); break;
            case VK_DOWN: ds->Next(); break;
            case VK_PRIOR: ds->MoveBy(-VisibleRows()); break;
            case VK_NEXT: ds->MoveBy(VisibleRows()); break;
            case VK_HOME: ds->First(); break;
            case VK_END: ds->Last(); break;
            default: return;
        }
        Key = 0;
    }

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
        if (Button == mbLeft) {
            if (CanFocus() && !Focused()) SetFocus();
            const int row = Y / std::max(1, RowHeight()) - 1;
            TDataSet* ds = link_->GetDataSet();
            if (ds && link_->GetActive() && row >= 0 && row < link_->GetRecordCount())
                ds->MoveBy(row - link_->GetActiveRecord());
        }
        TCustomControl::MouseDown(Button, Shift, X, Y);
    }
    void DoEnter() override {
        TCustomControl::DoEnter();
        Invalidate();
    }
    void DoExit() override {
        TCustomControl::DoExit();
        Invalidate();
    }

private:
    void FitBuffers() { link_->SetBufferCount(VisibleRows()); }
    TOwned<TListLink> link_ = MakeOwned<TListLink>();
};
DBV_IMPLEMENT_CLASS(TRecordList)

// ---- the view ----

TTableView::TTableView(TComponent* owner) : TPanel(owner) {
    SetBevelOuter(bvNone);
    SetCaption("");
    table_ = Create<TTable>(this);
    source_ = Create<TDataSource>(this);
    source_->SetDataSet(table_);

    auto* bar = Create<TPanel>(this);
    bar->SetParent(this);
    bar->SetHeight(34);
    bar->SetAlign(alTop);
    bar->SetBevelOuter(bvNone);
    bar->SetCaption("");
    int x = 0;
    for (auto [caption, step] : {std::pair{"|< &First", 0}, {"< &Prior", 1}, {"&Next >", 2}, {"&Last >|", 3}}) {
        auto* b = Create<TButton>(this);
        b->SetParent(bar);
        b->SetBounds(x, 4, 76, 25);
        b->SetCaption(caption);
        b->OnClick = [this, step = step](TObject*) {
            if (!table_->GetActive()) return;
            switch (step) {
                case 0: table_->First(); break;
                case 1: table_->Prior(); break;
                case 2: table_->Next(); break;
                default: table_->Last(); break;
            }
        };
        x += 80;
    }
    position_ = Create<TPanel>(this);
    position_->SetParent(bar);
    position_->SetBounds(x + 8, 4, 180, 25);
    position_->SetBevelOuter(bvNone);
    position_->SetAlignment(taLeftJustify);
    position_->SetCaption("");

    list_ = Create<TRecordList>(this);
    list_->SetParent(this);
    list_->SetAlign(alClient);
    list_->SetDataSource(source_);
    list_->OnMoved = [this] { Moved(); };
}

void TTableView::OpenTable(const std::string& dir, const std::string& file) {
    table_->Close();
    table_->SetDatabaseName(dir);
    table_->SetTableName(file);
    table_->SetReadOnly(true);
    try {
        table_->Open();
    } catch (...) {
        Moved();
        throw;
    }
    Moved();
}

std::string TTableView::PositionText() const {
    if (!table_->GetActive()) return "";
    if (table_->IsEmpty()) return "No records";
    return Format("Record %d of %d", table_->GetRecNo(), table_->GetRecordCount());
}

void TTableView::Moved() {
    const std::string text = PositionText();
    if (position_->GetCaption() == text) return;
    position_->SetCaption(text);
    if (OnPosition) OnPosition(text);
}
DBV_IMPLEMENT_CLASS(TTableView)
