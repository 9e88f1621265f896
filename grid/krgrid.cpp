#include "grid/krgrid.h"

#include <algorithm>
#include <cmath>

#include "controls/forms.h"
#include "data/dbtables.h"
#include "dbv_resources.h"
#include "engine/kqmbind.h"
#include "engine/kqmops.h"
#include "engine/krutils.h"
#include "grid/krinplace.h"
#include "rtl/sysutils.h"

using namespace vcl;
using namespace win;

namespace dbv {

namespace {

constexpr TColor kGrayDeleted = TColor(8421504);  // red, green and blue 128

// The text before the first ';' (all of it when there is none).
std::string FirstElement(const std::string& List) { return List.substr(0, List.find(';')); }

// Rounds halves to the even neighbour, as the scroll-bar arithmetic expects.
int RoundEven(double v) { return int(std::nearbyint(v)); }

// Points the link at a row of its buffer window and back, whatever happens.
class TRowGuard {
public:
    TRowGuard(TDataLink* link, int row) : link_(link), old_(link->GetActiveRecord()) { link->SetActiveRecord(row); }
    ~TRowGuard() { link_->SetActiveRecord(old_); }
    TRowGuard(const TRowGuard&) = delete;
    TRowGuard& operator=(const TRowGuard&) = delete;

private:
    TDataLink* link_;
    int old_;
};

// Raises a mouse event of the grid first and keeps it away from the base steps that would
// raise it again; the handler is put back whatever happens.
template <class E>
class TRaisedFirst {
public:
    explicit TRaisedFirst(E& event) : event_(event), saved_(std::move(event)) { event_ = nullptr; }
    ~TRaisedFirst() { event_ = std::move(saved_); }
    TRaisedFirst(const TRaisedFirst&) = delete;
    TRaisedFirst& operator=(const TRaisedFirst&) = delete;
    const E& Handler() const { return saved_; }

private:
    E& event_;
    E saved_;
};

void LoadInto(TImageList*& list, TComponent* owner, std::initializer_list<const char*> names) {
    RegisterRuntimeResources();
    TBitmap first;
    first.LoadFromResourceName(*names.begin());
    list = Create<TImageList>(owner, first.GetWidth(), first.GetHeight());
    for (const char* n : names) {
        TBitmap b;
        b.LoadFromResourceName(n);
        list->AddMasked(&b, b.GetTransparentColor());
    }
}

}  // namespace

// The second link on the grid's data source: a whole-dataset change re-checks the arrows.
class TkrCustomDBGrid::TArrowLink : public TDataLink {
    DBV_LOCAL_CLASS(TArrowLink, TDataLink)
public:
    explicit TArrowLink(TkrCustomDBGrid* Grid) : grid_(Grid) {}

protected:
    void DataSetChanged() override {
        TDataLink::DataSetChanged();
        grid_->SyncArrows();
    }

private:
    TkrCustomDBGrid* grid_;
};

DBV_IMPLEMENT_CLASS(TVantorColumn)
DBV_IMPLEMENT_CLASS(TVantorColumnsList)

DBV_PUBLISHED(TkrCustomDBGrid) {
    b.Protected();
    b.Bool("AutoBlob", &TkrCustomDBGrid::GetAutoBlob, &TkrCustomDBGrid::SetAutoBlob).AlwaysStored();
    b.Bool("GrayDeleted", &TkrCustomDBGrid::GetGrayDeleted, &TkrCustomDBGrid::SetGrayDeleted).AlwaysStored();
    b.Bool("HeaderClick", &TkrCustomDBGrid::GetHeaderClick, &TkrCustomDBGrid::SetHeaderClick).AlwaysStored();
    b.Int("RowHeight", &TkrCustomDBGrid::GetRowHeight, &TkrCustomDBGrid::SetRowHeight, 18);
    b.Int("TitleHeight", &TkrCustomDBGrid::GetTitleHeight, &TkrCustomDBGrid::SetTitleHeight, 18);
    b.String("VantorColumns", &TkrCustomDBGrid::GetVantorColumns, &TkrCustomDBGrid::SetVantorColumns);
    b.Event("OnHeaderClick", "TkrHeaderClickEvent", &TkrCustomDBGrid::OnHeaderClick);
    b.Event("OnColWidthsChanged", "TGenericEvent", &TkrCustomDBGrid::OnColWidthsChanged);
    b.Bool("AllowDrag", &TkrCustomDBGrid::GetAllowDrag, &TkrCustomDBGrid::SetAllowDrag, false);
    b.Bool("AllowResize", &TkrCustomDBGrid::GetAllowResize, &TkrCustomDBGrid::SetAllowResize, false);
    b.Bool("AlwaysOnTopDuringDrag", &TkrCustomDBGrid::GetAlwaysOnTopDuringDrag,
           &TkrCustomDBGrid::SetAlwaysOnTopDuringDrag, true);
    b.String("IniFileName", &TkrCustomDBGrid::GetIniFileName, &TkrCustomDBGrid::SetIniFileName);
    b.Bool("IniAutoLoad", &TkrCustomDBGrid::GetIniAutoLoad, &TkrCustomDBGrid::SetIniAutoLoad, false);
    b.Bool("IniAutoSave", &TkrCustomDBGrid::GetIniAutoSave, &TkrCustomDBGrid::SetIniAutoSave, false);
    b.Event("OnComponentDragging", "TComponentDragEvent", &TkrCustomDBGrid::OnComponentDragging);
    b.Event("OnComponentPositionChanged", "TComponentDragEvent",
            &TkrCustomDBGrid::OnComponentPositionChanged);
}

DBV_PUBLISHED(TkrDBGrid) {
    b.Publish({"Align", "BorderStyle", "Color", "Columns", "Ctl3D", "DataSource", "DefaultDrawing",
               "DragCursor", "DragMode", "Enabled", "Font", "Options", "ParentColor", "ParentCtl3D",
               "ParentFont", "ParentShowHint", "PopupMenu", "ReadOnly", "ShowHint", "TabOrder", "TabStop",
               "TitleFont", "Visible", "OnClick", "OnColEnter", "OnColExit", "OnCellClick",
               "OnColumnMoved", "OnDblClick", "OnDragDrop", "OnDragOver", "OnDrawColumnCell",
               "OnDrawDataCell", "OnEditButtonClick", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown",
               "OnKeyPress", "OnKeyUp", "OnStartDrag", "AutoBlob", "GrayDeleted", "HeaderClick",
               "RowHeight", "TitleHeight", "VantorColumns", "OnHeaderClick", "OnColWidthsChanged",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "AllowDrag", "AllowResize",
               "AlwaysOnTopDuringDrag", "IniFileName", "IniAutoLoad", "IniAutoSave",
               "OnComponentDragging", "OnComponentPositionChanged", "OnResize"});
}

// ---- TVantorColumn ----

TVantorColumn::TVantorColumn(TCollection* Collection)
    : TColumn(Collection), storedPickList_(Create<TStringList>()) {
    SetCheckBoxType(cbiCheckBox);
}

TVantorColumn::~TVantorColumn() { storedPickList_->Free(); }

void TVantorColumn::SetCheckBoxType(TkrCheckBoxImageType Value) {
    checkBoxType_ = Value;
    bool led = Value == cbiLED;
    onImage_ = led ? 0 : 4;
    offImage_ = led ? 1 : 5;
    grayImage_ = led ? 2 : 6;
}

void TVantorColumn::Assign(TPersistent* Source) {
    TColumn::Assign(Source);
    auto* s = dynamic_cast<TVantorColumn*>(Source);
    if (!s) return;
    boundFieldName_ = s->boundFieldName_;
    colType_ = s->colType_;
    checkOn_ = s->checkOn_;
    checkOff_ = s->checkOff_;
    graphicCenter_ = s->graphicCenter_;
    graphicStretch_ = s->graphicStretch_;
    richEdit_ = s->richEdit_;
    dataType_ = s->dataType_;
    wantTabs_ = s->wantTabs_;
    storedPickList_->Assign(s->storedPickList_);
    lookupSource_ = s->lookupSource_;
    lookupField_ = s->lookupField_;
    lookupDisplay_ = s->lookupDisplay_;
    SetCheckBoxType(s->checkBoxType_);
    if (TField* f = s->GetField()) SetField(f);
}

// ---- TVantorColumnsList ----

TVantorColumnsList::TVantorColumnsList(TkrCustomDBGrid* Grid, const TClassInfo& ItemClass)
    : TCollection(ItemClass), grid_(Grid) {}

TPersistent* TVantorColumnsList::GetOwner() const { return grid_; }

int TVantorColumnsList::ColumnOf(const std::string& FieldName) const {
    std::string wanted = UpperCase(FieldName);
    for (int i = 0; i < GetCount(); ++i)
        if (UpperCase(GetVantorColumn(i)->GetBoundFieldName()) == wanted) return i;
    return -1;
}

TVantorColumn* TVantorColumnsList::ReturnColumnOf(const std::string& FieldName) const {
    int i = ColumnOf(FieldName);
    return i < 0 ? nullptr : GetVantorColumn(i);
}

void TVantorColumnsList::AssignList(const TVantorColumnsList* Source) {
    if (Source == this) return;
    Clear();
    if (!Source) return;
    for (int i = 0; i < Source->GetCount(); ++i) Add()->Assign(Source->GetVantorColumn(i));
}

// ---- TkrCustomDBGrid: construction ----

TkrCustomDBGrid::TkrCustomDBGrid(TComponent* AOwner) : TCustomDBGrid(AOwner) {
    LoadInto(checkImages_, this,
             {"KR_LEDGREENON", "KR_LEDREDON", "KR_LEDGREENOFF", "KR_LEDREDOFF", "KR_CHECKON", "KR_CHECKOFF",
              "KR_CHECKGRAY"});
    LoadInto(arrowImages_, this, {"KR_UP", "KR_DOWN"});
    picture_ = Create<TPicture>();
    workBitmap_ = Create<TBitmap>();
    arrowLink_ = Create<TArrowLink>(this);
}

void TkrCustomDBGrid::AfterConstruction() {
    TCustomDBGrid::AfterConstruction();
    SetRowHeights(0, titleHeight_);
    // Made here so a descendant's factory is the one that runs.
    vantorColumns_ = CreateVantorColumnsList();
}

TkrCustomDBGrid::~TkrCustomDBGrid() {
    arrowLink_->SetDataSource(nullptr);
    arrowLink_->Free();
    picture_->Free();
    if (vantorColumns_) vantorColumns_->Free();
    workBitmap_->Free();
}

TVantorColumnsList* TkrCustomDBGrid::CreateVantorColumnsList() {
    return Create<TVantorColumnsList>(this, TVantorColumn::StaticClass());
}

TVantorColumn* TkrCustomDBGrid::EntryOf(TColumn* Column) const {
    if (!Column || !vantorColumns_) return nullptr;
    TField* f = Column->GetField();
    return vantorColumns_->ReturnColumnOf(f ? f->GetFieldName() : Column->GetFieldName());
}

// ---- column model ----

// Every grid column gets an entry the first time the columns are laid out.
// Chained in front of a column title font's own change handler: while the column reacts (it
// keeps its font from then on and relays the grid), the title row takes its natural height,
// which then becomes the stored title height.
struct TkrCustomDBGrid::TTitleFontHook {
    TkrCustomDBGrid* Grid;
    TNotifyEvent Previous;
    void operator()(TObject* Sender) const { Grid->ColumnTitleFontChanged(Previous, Sender); }
};

void TkrCustomDBGrid::ColumnTitleFontChanged(const TNotifyEvent& Previous, TObject* Sender) {
    bool outer = !titleFontChanging_;
    titleFontChanging_ = true;
    try {
        if (Previous) Previous(Sender);
    } catch (...) {
        if (outer) titleFontChanging_ = false;
        throw;
    }
    if (!outer) return;
    titleFontChanging_ = false;
    if (titleOffset_ && GetRowCount() > 0) titleHeight_ = GetRowHeights(0);
}

void TkrCustomDBGrid::SetColumnAttributes() {
    TCustomDBGrid::SetColumnAttributes();
    for (int i = 0; columns_ && i < columns_->GetCount(); ++i) {
        TFont* f = columns_->Items(i)->GetTitle()->GetFont();
        if (!f->OnChange.target<TTitleFontHook>()) f->OnChange = TTitleFontHook{this, f->OnChange};
    }
    if (!vantorColumns_) return;
    for (int i : visibleCols_) {
        const std::string& name = columns_->Items(i)->GetFieldName();
        if (vantorColumns_->ColumnOf(name) < 0) vantorColumns_->Add()->SetBoundFieldName(name);
    }
}

void TkrCustomDBGrid::ColumnMoved(int FromIndex, int ToIndex) {
    int from = RawToDataColumn(FromIndex), to = RawToDataColumn(ToIndex);
    if (vantorColumns_ && from >= 0 && to >= 0 && from < vantorColumns_->GetCount() &&
        to < vantorColumns_->GetCount())
        vantorColumns_->Items(from)->SetIndex(to);
    if (titleOffset_) SetRowHeights(0, titleHeight_);
    TCustomDBGrid::ColumnMoved(FromIndex, ToIndex);
}

void TkrCustomDBGrid::ColWidthsChanged() {
    if (OnColWidthsChanged) OnColWidthsChanged();
    // While the title font changes, the title row takes its new natural height.
    bool keep = titleOffset_ && !titleFontChanging_ && GetRowCount() > 0;
    if (keep && GetRowHeights(0) != titleHeight_) SetRowHeights(0, titleHeight_);
    TCustomDBGrid::ColWidthsChanged();
    if (keep && GetRowHeights(0) != titleHeight_) SetRowHeights(0, titleHeight_);
}

void TkrCustomDBGrid::DefineProperties(TFiler& Filer) {
    TCustomDBGrid::DefineProperties(Filer);
    Filer.DefineProperty(
        "VantorColumnsList", [this](TReader& r) { ReadColumns(r); }, [this](TWriter& w) { WriteColumns(w); },
        vantorColumns_->GetCount() > 0);
}

void TkrCustomDBGrid::ReadColumns(TReader& Reader) {
    Reader.ReadListBegin();
    vantorColumns_->Clear();
    while (!Reader.EndOfList()) {
        TVantorColumn* e = vantorColumns_->Add();
        e->SetBoundFieldName(Reader.ReadString());
        int64_t kind = Reader.ReadInteger();
        if (kind >= 0 && kind <= int64_t(ctMemo)) e->SetColType(TkrGridColType(kind));
        if (kind == int64_t(ctCheckBox)) checkBoxColumnActive_ = true;
        e->SetCheckOnValue(Reader.ReadString());
        e->SetCheckOffValue(Reader.ReadString());
        int64_t images = Reader.ReadInteger();
        if (images >= 0 && images <= int64_t(cbiOther)) e->SetCheckBoxType(TkrCheckBoxImageType(images));
        e->SetGraphicCenter(Reader.ReadBoolean());
        e->SetGraphicStretch(Reader.ReadBoolean());
        e->SetRichEdit(Reader.ReadBoolean());
        e->SetDataType(Reader.ReadString());
        e->SetWantTabs(Reader.ReadBoolean());
        int64_t lines = Reader.ReadInteger();
        for (int64_t i = 0; i < lines; ++i) e->GetStoredPickList()->Add(Reader.ReadString());
        e->SetLookupSource(Reader.ReadString());
        e->SetLookupField(Reader.ReadString());
        e->SetLookupDisplay(Reader.ReadString());
    }
    Reader.ReadListEnd();
}

void TkrCustomDBGrid::WriteColumns(TWriter& Writer) {
    Writer.WriteListBegin();
    for (int i = 0; i < vantorColumns_->GetCount(); ++i) {
        TVantorColumn* e = vantorColumns_->GetVantorColumn(i);
        if (e->GetBoundFieldName().empty()) continue;
        Writer.WriteString(e->GetBoundFieldName());
        Writer.WriteInteger(int(e->GetColType()));
        Writer.WriteString(e->GetCheckOnValue());
        Writer.WriteString(e->GetCheckOffValue());
        Writer.WriteInteger(int(e->GetCheckBoxType()));
        Writer.WriteBoolean(e->GetGraphicCenter());
        Writer.WriteBoolean(e->GetGraphicStretch());
        Writer.WriteBoolean(e->GetRichEdit());
        Writer.WriteString(e->GetDataType());
        Writer.WriteBoolean(e->GetWantTabs());
        TStringList* pick = e->GetStoredPickList();
        Writer.WriteInteger(pick->GetCount());
        for (int j = 0; j < pick->GetCount(); ++j) Writer.WriteString(pick->Get(j));
        Writer.WriteString(e->GetLookupSource());
        Writer.WriteString(e->GetLookupField());
        Writer.WriteString(e->GetLookupDisplay());
    }
    Writer.WriteListEnd();
}

// ---- look ----

void TkrCustomDBGrid::SetAutoBlob(bool Value) {
    if (autoBlob_ == Value) return;
    autoBlob_ = Value;
    Invalidate();
}

void TkrCustomDBGrid::SetGrayDeleted(bool Value) {
    if (grayDeleted_ == Value) return;
    grayDeleted_ = Value;
    Invalidate();
}

void TkrCustomDBGrid::SetHeaderClick(bool Value) {
    if (headerClick_ == Value) return;
    headerClick_ = Value;
    if (!Value) ClearArrows();
    Invalidate();
}

void TkrCustomDBGrid::UpdateRowHeights() {
    int title = titleHeight_;
    TCustomDBGrid::UpdateRowHeights();  // the natural heights of the fonts
    if (!fontChanging_ && GetDefaultRowHeight() != rowHeight_) SetDefaultRowHeight(rowHeight_);
    if (titleOffset_ && GetRowCount() > 0 && !titleFontChanging_ && GetRowHeights(0) != title)
        SetRowHeights(0, title);
}

void TkrCustomDBGrid::CMFontChanged(TMessage& M) {
    fontChanging_ = true;
    try {
        TCustomDBGrid::CMFontChanged(M);
    } catch (...) {
        fontChanging_ = false;
        throw;
    }
    fontChanging_ = false;
    rowHeight_ = GetDefaultRowHeight();
}

void TkrCustomDBGrid::TitleFontChanged() {
    titleFontChanging_ = true;
    try {
        TCustomDBGrid::TitleFontChanged();
    } catch (...) {
        titleFontChanging_ = false;
        throw;
    }
    titleFontChanging_ = false;
    if (titleOffset_ && GetRowCount() > 0) titleHeight_ = GetRowHeights(0);
}

void TkrCustomDBGrid::SetRowHeight(int Value) {
    if (Value < 1) Value = 1;
    rowHeight_ = Value;
    int title = titleHeight_;
    SetDefaultRowHeight(Value);
    if (titleOffset_) SetRowHeights(0, title);
}

int TkrCustomDBGrid::GetTitleHeight() const { return titleOffset_ ? GetRowHeights(0) : titleHeight_; }

void TkrCustomDBGrid::SetTitleHeight(int Value) {
    if (!titleOffset_ || Value < 1) return;
    titleHeight_ = Value;
    SetRowHeights(0, Value);
}

bool TkrCustomDBGrid::RecDeleted() const {
    TDataSet* ds = dataLink_->GetDataSet();
    if (!ds || !ds->GetActive() || ds->BufferedRecordCount() == 0) return false;
    TRecordBuffer b = ds->ActiveBuffer();
    return b && b[0] == '*';
}

// ---- painting ----

void TkrCustomDBGrid::WriteCellText(const TRect& Rect, const std::string& Text, TColumn* Column) {
    if (GetDefaultDrawing()) WriteText(GetCanvas(), Rect, 2, 2, Text, Column->GetAlignment());
}

void TkrCustomDBGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
    if (IsLoading() || !vantorColumns_) return TCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);
    if (CheckColumnHeader(ACol, ARow, ARect, AState)) return;
    int dataRow = ARow - titleOffset_;
    int colIndex = RawToDataColumn(ACol);
    TColumn* column = colIndex >= 0 ? columns_->Items(colIndex) : nullptr;
    if (AState.Contains(gdFixed) || !column || !dataLink_->GetActive() || dataRow < 0 ||
        dataRow >= dataLink_->GetRecordCount())
        return TCustomDBGrid::DrawCell(ACol, ARow, ARect, AState);

    TCanvas* c = GetCanvas();
    c->SetFont(column->GetFont());
    c->GetBrush()->SetColor(column->GetColor());
    {
        TRowGuard guard(dataLink_, dataRow);
        TField* f = column->GetField();
        std::string value = f ? f->GetDisplayText() : std::string();
        if (HighlightCell(ACol - indicatorOffset_, dataRow, value, AState)) {
            c->GetBrush()->SetColor(clHighlight);
            c->GetFont()->SetColor(clHighlightText);
        }
        if (grayDeleted_ && RecDeleted()) c->GetBrush()->SetColor(kGrayDeleted);
        if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
        TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr;
        bool dataCellRaised = false;
        if (!e) {
            WriteCellText(ARect, value, column);
        } else {
            switch (e->GetColType()) {
                case ctCheckBox: DrawCheckCell(ACol, ARect, f, e); break;
                case ctGraphic:
                    if (!DrawPictureCell(ARect, f, e)) WriteCellText(ARect, value, column);
                    break;
                case ctMemo:
                    if (!DrawMemoCell(ARect, f)) WriteCellText(ARect, value, column);
                    break;
                default:
                    if (!autoBlob_ || (!DrawMemoCell(ARect, f) && !DrawPictureCell(ARect, f, e)))
                        WriteCellText(ARect, value, column);
                    DrawDataCell(ARect, f, AState);
                    dataCellRaised = true;
                    break;
            }
        }
        if (columns_->GetState() == csDefault && !dataCellRaised) DrawDataCell(ARect, f, AState);
        DrawColumnCell(ARect, colIndex, column, AState);
    }
    if (GetDefaultDrawing() && AState.Contains(gdSelected) &&
        (dbOptions_.Contains(dgAlwaysShowSelection) || Focused()) && !IsDesigning() &&
        !dbOptions_.Contains(dgRowSelect) && !Updating() && IsActiveControl())
        c->DrawFocusRect(ARect);
}

void TkrCustomDBGrid::DrawCheckCell(int ACol, const TRect& Rect, TField* Field, TVantorColumn* Entry) {
    int index;
    if (Field->GetDataType() == ftBoolean) {
        index = !Field->IsNull() && Field->GetAsBoolean() ? Entry->GetOnImageIndex() : Entry->GetOffImageIndex();
    } else {
        std::string text = Field->GetAsString();
        if (krValueMatch(Entry->GetCheckOnValue(), text)) index = Entry->GetOnImageIndex();
        else if (krValueMatch(Entry->GetCheckOffValue(), text)) index = Entry->GetOffImageIndex();
        else index = Entry->GetGrayImageIndex();
    }
    int w = GetColWidths(ACol);
    int x = Rect.Right - w + int((w - checkImages_->GetWidth()) * 0.5);
    int y = (Rect.Top + Rect.Bottom - checkImages_->GetHeight()) >> 1;
    TCanvas* c = GetCanvas();
    c->FillRect(Rect);
    checkImages_->SetBkColor(TColor(0));
    checkImages_->SetDrawingStyle(vcl::dsTransparent);
    checkImages_->Draw(c, x, y, index);
}

bool TkrCustomDBGrid::DrawMemoCell(const TRect& Rect, TField* Field) {
    if (!Field || (Field->GetDataType() != ftMemo && Field->GetDataType() != ftFmtMemo)) return false;
    TCanvas* c = GetCanvas();
    c->FillRect(Rect);
    TRect inner = vcl::Rect(Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1);
    char buffer[257] = {};
    TBlobStream s(Field, bmRead);
    s.Read(buffer, 255);
    c->DrawText(std::string(buffer), inner, DT_WORDBREAK | DT_NOPREFIX);
    return true;
}

bool TkrCustomDBGrid::DrawPictureCell(const TRect& Rect, TField* Field, TVantorColumn* Entry) {
    if (!Field || !Field->IsBlob()) return false;
    TCanvas* c = GetCanvas();
    // A blob that holds no picture the platform reads paints an empty cell: one bad record
    // must not stop the whole grid from painting.
    std::string bytes = Field->GetAsString();
    try {
        if (bytes.empty()) picture_->Assign(nullptr);
        else picture_->LoadFromBytes(bytes.data(), bytes.size());
    } catch (const Exception&) {
        picture_->Assign(nullptr);
    }
    c->FillRect(Rect);
    TGraphic* g = picture_->GetGraphic();
    if (!g || g->GetEmpty()) return true;
    if (Entry->GetGraphicStretch()) {
        c->StretchDraw(Rect, g);
        return true;
    }
    workBitmap_->SetSize(Rect.Width(), Rect.Height());
    TCanvas* wc = workBitmap_->GetCanvas();
    wc->GetBrush()->SetColor(c->GetBrush()->GetColor());
    wc->FillRect(vcl::Rect(0, 0, Rect.Width(), Rect.Height()));
    if (Entry->GetGraphicCenter())
        wc->Draw((workBitmap_->GetWidth() - picture_->GetWidth()) / 2,
                 (workBitmap_->GetHeight() - picture_->GetHeight()) / 2, g);
    else
        wc->Draw(0, 0, g);
    c->Draw(Rect.Left, Rect.Top, workBitmap_);
    return true;
}

bool TkrCustomDBGrid::CheckColumnHeader(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
    if (!AState.Contains(gdFixed) || !titleOffset_ || ARow != 0) return false;
    TCanvas* c = GetCanvas();
    bool lines = dbOptions_.Contains(dgColLines) && dbOptions_.Contains(dgRowLines);
    TRect r = ARect;
    int margin = 2;
    if (lines) {
        r = Rect(ARect.Left, ARect.Top, ARect.Right - 1, ARect.Bottom - 1);
        margin = 1;
    }
    bool pressed = headerClick_ && headerPressed_ && ACol == pressedCol_;
    if (pressed) ++margin;
    if (ACol < indicatorOffset_) {
        c->GetBrush()->SetColor(GetFixedColor());
        c->FillRect(ARect);
    } else {
        int i = RawToDataColumn(ACol);
        TColumn* column = i >= 0 ? columns_->Items(i) : nullptr;
        if (!column) {
            c->GetBrush()->SetColor(GetFixedColor());
            c->FillRect(ARect);
        } else {
            TColumnTitle* t = column->GetTitle();
            c->SetFont(t->GetFont());
            c->GetBrush()->SetColor(t->GetColor());
            TField* f = column->GetField();
            TVantorColumn* e = f && !f->GetFieldName().empty() ? EntryOf(column) : nullptr;
            if (e && e->SortArrow > -1) {
                c->GetBrush()->SetColor(GetFixedColor());
                WriteText(c, r, margin, margin, t->GetCaption(), t->GetAlignment());
                int aw = arrowImages_->GetWidth(), ah = arrowImages_->GetHeight();
                int top = (ARect.Top + ARect.Bottom - ah) >> 1;
                TRect ar = Rect(ARect.Right - aw, top, ARect.Right, top + ah);
                c->FillRect(ar);
                arrowImages_->SetBkColor(TColor(0));
                arrowImages_->SetDrawingStyle(vcl::dsTransparent);
                arrowImages_->Draw(c, ar.Left, ar.Top, e->SortArrow);
            } else {
                WriteText(c, r, margin, margin, t->GetCaption(), t->GetAlignment());
            }
        }
    }
    if (lines) {
        TRect e1 = Rect(ARect.Left - 1, ARect.Top - 1, ARect.Right + 1, ARect.Bottom + 1);
        TRect e2 = e1;
        c->DrawEdge(e1, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
        c->DrawEdge(e2, BDR_RAISEDINNER, BF_TOPLEFT);
    }
    if (pressed) {
        TRect f = ARect;
        c->Frame3D(f, clBtnShadow, clBtnHighlight, 1);
        // The cell stays sunken through any repaint until the button comes up.
        headerPaintedPressed_ = true;
    } else if (headerClick_ && headerPaintRaised_ && ACol == pressedCol_) {
        TRect f = ARect;
        c->Frame3D(f, clBtnHighlight, clBtnShadow, 1);
        headerPaintRaised_ = false;
    }
    c->SetFont(GetFont());
    return true;
}

// ---- keys and mouse ----

TInplaceEdit* TkrCustomDBGrid::CreateEditor() {
    TInplaceEdit* base = TCustomDBGrid::CreateEditor();
    base->SetParent(this);
    return Create<TkrEditorSelector>(this, base);
}

bool TkrCustomDBGrid::CanEditModify() {
    auto* selector = dynamic_cast<TkrEditorSelector*>(inplaceEdit_);
    TField* f = GetSelectedField();
    if (!selector || !selector->MemoActive() || !f || (f->GetDataType() != ftMemo && f->GetDataType() != ftFmtMemo))
        return TCustomDBGrid::CanEditModify();
    // The base grid refuses blob fields as text; the memo editor writes the memo itself.
    if (readOnly_ || !dataLink_->GetActive() || dataLink_->GetReadOnly()) return false;
    int i = GetSelectedIndex();
    if (i < 0 || columns_->Items(i)->GetReadOnly() || !f->GetCanModify()) return false;
    dataLink_->Edit();
    bool editing = dataLink_->GetEditing();
    if (editing) dataLink_->Modified();
    return editing;
}

void TkrCustomDBGrid::UpdateData() {
    auto* selector = dynamic_cast<TkrEditorSelector*>(inplaceEdit_);
    TField* f = GetSelectedField();
    if (selector && selector->MemoActive() && f && f == selector->GetMemo()->MemoField()) {
        if (GetEditorMode()) UpdateText();
        selector->GetMemo()->MemoUpdate();
        return;
    }
    TCustomDBGrid::UpdateData();
}

// The base grid refreshes its editor when the focus arrives from anywhere but the editor's
// window; the memo is the editor too, so its focus is passed on as the editor's (a refresh in
// the middle of hiding the memo would show it again and lose the focus to the form).
void TkrCustomDBGrid::WMSetFocus(TMessage& M) {
    auto* selector = dynamic_cast<TkrEditorSelector*>(inplaceEdit_);
    TkrGridMemo* memo = selector ? selector->GetMemo() : nullptr;
    if (memo && memo->HandleAllocated() && TWMSetFocus(M).FocusedWnd() == memo->GetHandle()) {
        selector->HandleNeeded();
        M.WParam = WPARAM(selector->GetHandle());
    }
    TCustomDBGrid::WMSetFocus(M);
}

bool TkrCustomDBGrid::CanEditAcceptKey(char Key) {
    if (!TCustomDBGrid::CanEditAcceptKey(Key)) return false;
    TField* f = GetSelectedField();
    if (TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr)
        checkBoxColumnActive_ = e->GetColType() == ctCheckBox;
    return !(f && f->GetDataType() == ftBoolean && checkBoxColumnActive_);
}

void TkrCustomDBGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
    // Space flips a check-box cell, as a click on the current cell does.
    if (Key == VK_SPACE && Shift.Empty() && !GetEditorMode() && dataLink_->GetActive()) {
        TField* f = GetSelectedField();
        TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr;
        if (e && e->GetColType() == ctCheckBox && !GetReadOnly()) {
            Key = 0;
            ToggleCheckCell(e);
            return;
        }
    }
    TCustomDBGrid::KeyDown(Key, Shift);
}

void TkrCustomDBGrid::KeyPress(char& Key) {
    TField* f = dataLink_->GetActive() ? GetSelectedField() : nullptr;
    TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr;
    if (e && e->GetColType() == ctCheckBox && !GetEditorMode()) {
        if (Key == ' ') {
            Key = 0;  // already toggled on the key-down
            return;
        }
        // Typing into a Boolean check cell is refused before any editor opens.
        if (uint8_t(Key) >= 32 && !CanEditAcceptKey(Key)) {
            MessageBeep(0);
            Key = 0;
            return;
        }
    }
    if (!dbOptions_.Contains(dgAlwaysShowEditor) && Key == '\r') dataLink_->UpdateRecord();
    TCustomDBGrid::KeyPress(Key);
}

void TkrCustomDBGrid::ShowEditorChar(char Ch) {
    TField* f = dataLink_->GetActive() ? GetSelectedField() : nullptr;
    TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr;
    if (e && e->GetColType() == ctCheckBox) {
        if (Ch == ' ') return;  // the key-down toggled the cell
        // Typing into a Boolean check cell opens no editor (the key-press step beeps).
        if (!CanEditAcceptKey(Ch)) return;
    }
    TCustomDBGrid::ShowEditorChar(Ch);
}

void TkrCustomDBGrid::ToggleCheckCell(TVantorColumn* Entry) {
    TField* f = GetSelectedField();
    if (!f || !Entry) return;
    if (!dataLink_->Edit()) return;
    if (f->GetDataType() == ftBoolean) {
        f->SetAsBoolean(!(!f->IsNull() && f->GetAsBoolean()));
    } else if (krValueMatch(Entry->GetCheckOnValue(), f->GetAsString())) {
        f->SetAsString(FirstElement(Entry->GetCheckOffValue()));
    } else {
        f->SetAsString(FirstElement(Entry->GetCheckOnValue()));
    }
    InvalidateCell(GetCol(), GetRow());
}

void TkrCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TRaisedFirst<TMouseEvent> event(OnMouseDown);
    if (event.Handler()) event.Handler()(this, Button, Shift, X, Y);
    TField* sel = dataLink_->GetActive() ? GetSelectedField() : nullptr;
    TVantorColumn* selEntry = sel ? vantorColumns_->ReturnColumnOf(sel->GetFieldName()) : nullptr;
    // A fast second click on a check cell toggles again instead of opening the editor.
    if (selEntry && selEntry->GetColType() == ctCheckBox) Shift.Exclude(ssDouble);
    if (Button != mbLeft) {
        TCustomControl::MouseDown(Button, Shift, X, Y);
        return;
    }
    TGridCoord cell = MouseCoord(X, Y);
    if (headerClick_ && titleOffset_ && cell.Y == 0 && cell.X >= 0 && !IsDesigning()) {
        TGridState state = gsNormal;
        int index = 0, pos = 0, ofs = 0;
        TGridDrawInfo info;
        CalcDrawInfo(info);
        CalcSizingState(X, Y, state, index, pos, ofs, info);
        if (state == gsNormal) {
            pressedCol_ = cell.X;
            headerPressed_ = true;
            headerPaintedPressed_ = headerPaintRaised_ = false;
            InvalidateCell(cell.X, 0);
        }
    }
    CustomDBGridMouseDown(Button, Shift, X, Y);
    IniMouseDown(X, Y);
}

void TkrCustomDBGrid::CustomDBGridMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!AcquireFocus()) return;
    if (Shift.Contains(ssDouble) && Button == mbLeft) {
        DblClick();
        return;
    }
    TGridState state = gsNormal;
    int index = 0, pos = 0, ofs = 0;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    CalcSizingState(X, Y, state, index, pos, ofs, info);
    TGridCoord cell = MouseCoord(X, Y);
    if (state != gsNormal || (cell.X < 0 && cell.Y < 0)) {
        if (state != gsNormal) dataLink_->UpdateRecord();
        TCustomGrid::MouseDown(Button, Shift, X, Y);
        return;
    }
    if ((IsDesigning() || dbOptions_.Contains(dgColumnResize)) && cell.Y < titleOffset_) {
        dataLink_->UpdateRecord();
        TCustomGrid::MouseDown(Button, Shift, X, Y);
        return;
    }
    if (!dataLink_->GetActive()) {
        TCustomControl::MouseDown(Button, Shift, X, Y);
        return;
    }
    BeginUpdate();
    try {
        HideEditor();
        int oldCol = GetCol(), oldRow = GetRow();
        if (cell.Y >= titleOffset_ && cell.Y != GetRow()) dataLink_->MoveBy(cell.Y - GetRow());
        if (cell.X >= indicatorOffset_) MoveCol(cell.X);
        if (dbOptions_.Contains(dgMultiSelect)) {
            if (Shift.Contains(ssCtrl)) bookmarks_->SetCurrentRowSelected(!bookmarks_->GetCurrentRowSelected());
            else {
                bookmarks_->Clear();
                bookmarks_->SetCurrentRowSelected(true);
            }
        }
        bool sameCell = cell.X == oldCol && cell.Y == oldRow && cell.Y >= titleOffset_;
        if (sameCell || dbOptions_.Contains(dgAlwaysShowEditor)) {
            TField* f = GetSelectedField();
            TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr;
            if (e && e->GetColType() == ctCheckBox) {
                if (sameCell) ToggleCheckCell(e);
            } else {
                ShowEditor();
            }
        } else {
            InvalidateEditor();
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TkrCustomDBGrid::MouseMove(TShiftState Shift, int X, int Y) {
    TRaisedFirst<TMouseMoveEvent> event(OnMouseMove);
    if (event.Handler()) event.Handler()(this, Shift, X, Y);
    TCustomDBGrid::MouseMove(Shift, X, Y);
    IniMouseMove(X, Y);
}

void TkrCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TRaisedFirst<TMouseEvent> event(OnMouseUp);
    if (event.Handler()) event.Handler()(this, Button, Shift, X, Y);
    TGridState saved = gridState_;
    bool wasPressed = headerPressed_ || headerPaintedPressed_;
    TCustomDBGrid::MouseUp(Button, Shift, X, Y);
    if (!wasPressed) {
        IniMouseUp();
        return;
    }
    headerPressed_ = false;
    bool sizedOrMoved = saved == gsColSizing || saved == gsRowSizing || columnMovedByMouse_;
    TGridCoord cell = MouseCoord(X, Y);
    if (!sizedOrMoved && titleOffset_ && cell.Y == 0 && cell.X >= 0 && GetCursor() == crDefault) {
        if (TTable* t = GridTable()) {
            if (cell.X < indicatorOffset_) {
                ClearArrows();
                t->SetIndexName("");
            } else if (int i = RawToDataColumn(cell.X); i >= 0) {
                DoHeaderClick(columns_->Items(i));
            }
        }
    }
    headerPaintRaised_ = true;
    headerPaintedPressed_ = false;
    if (pressedCol_ >= 0 && pressedCol_ < GetColCount()) InvalidateCell(pressedCol_, 0);
    Invalidate();
    IniMouseUp();
}

// ---- ordering ----

TTable* TkrCustomDBGrid::GridTable() const {
    return dataLink_->GetActive() ? dynamic_cast<TTable*>(dataLink_->GetDataSet()) : nullptr;
}

void TkrCustomDBGrid::DoHeaderClick(TColumn* Column) {
    if (OnHeaderClick) OnHeaderClick(this, Column);
    else if (headerClick_) OrderByColumn(Column);
}

std::string TkrCustomDBGrid::IndexForField(TTable* Table, const std::string& FieldName) {
    TIndexDefs& defs = Table->IndexDefs();
    defs.Update();
    auto key = [](const TIndexDef& d) { return d.Options.Contains(ixExpression) ? d.Expression : d.Fields; };
    for (int i = 0; i < defs.Count(); ++i)
        if (SameText(key(defs.Items(i)), FieldName)) return defs.Items(i).Name;
    for (int i = 0; i < defs.Count(); ++i)
        if (key(defs.Items(i)).find(FieldName) != std::string::npos) return defs.Items(i).Name;
    return {};
}

std::string TkrCustomDBGrid::OrderNameFromColumn(TColumn* Column) {
    TField* f = Column ? Column->GetField() : nullptr;
    auto* t = f ? dynamic_cast<TTable*>(f->GetDataSet()) : nullptr;
    if (!t || !t->GetActive()) return {};
    return IndexForField(t, f->GetFieldName());
}

TColumn* TkrCustomDBGrid::FirstColumnOfOrder(const std::string& IndexName) {
    for (int i = 0; i < columns_->GetCount(); ++i)
        if (SameText(OrderNameFromColumn(columns_->Items(i)), IndexName)) return columns_->Items(i);
    return nullptr;
}

void TkrCustomDBGrid::ClearArrows() {
    if (!vantorColumns_) return;
    for (int i = 0; i < vantorColumns_->GetCount(); ++i) vantorColumns_->GetVantorColumn(i)->SortArrow = -1;
}

bool TkrCustomDBGrid::OrderByColumn(TColumn* Column) {
    TField* f = Column ? Column->GetField() : nullptr;
    auto* t = f ? dynamic_cast<TTable*>(f->GetDataSet()) : nullptr;
    if (!t || !t->GetActive()) return false;
    std::string index = IndexForField(t, f->GetFieldName());
    if (index.empty()) return false;
    TVantorColumn* e = EntryOf(Column);
    int oldArrow = e ? e->SortArrow : -1;
    std::string current = t->GetIndexName();
    // The grid changes the order itself: the arrow link must not clear what is set here. It
    // is switched on again on every path, also when setting the index raises.
    arrowSync_ = false;
    struct TSyncAgain {
        bool& flag;
        ~TSyncAgain() { flag = true; }
    } again{arrowSync_};
    bool flipped = false;
    if (headerClick_ && !OnHeaderClick) {
        ClearArrows();
        if (SameText(index, current) && krIsHalcyra(t) && oldArrow > -1) {
            {
                TKQMWorkArea guard(t);
                guard.IndexFlip();
            }
            t->Refresh();
            if (e) e->SortArrow = oldArrow == 1 ? 0 : 1;
            flipped = true;
        } else if (e) {
            e->SortArrow = 1;
        }
    }
    if (!flipped) t->SetIndexName(index);
    Invalidate();
    return true;
}

void TkrCustomDBGrid::SyncArrows() {
    if (!arrowSync_ || !headerClick_) return;
    TTable* t = GridTable();
    if (!t) return;
    if (t->GetIndexName().empty()) return ClearArrows();
    TColumn* c = FirstColumnOfOrder(t->GetIndexName());
    TVantorColumn* e = c ? EntryOf(c) : nullptr;
    // The up arrow of a reversed order stays as well: clearing it would leave the reversed
    // order unmarked, and the next click would show the down arrow over a descending order.
    if (!e || e->SortArrow < 0) ClearArrows();
}

// ---- scrolling ----

void TkrCustomDBGrid::LinkActive(bool Value) {
    TCustomDBGrid::LinkActive(Value);
    arrowLink_->SetDataSource(GetDataSource());
}

// As the platform's step, except that the always-shown editor does not come back over a Boolean
// check-box cell (typing there is refused; a click toggles it).
void TkrCustomDBGrid::Scroll(int Distance) {
    if (!dataLink_->GetActive()) return;
    TRect oldRect = BoxRect(0, GetRow(), GetColCount() - 1, GetRow());
    if (dataLink_->GetActiveRecord() >= GetRowCount() - titleOffset_) UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
    TRect newRect = BoxRect(0, GetRow(), GetColCount() - 1, GetRow());
    if (HandleAllocated()) {
        ValidateRect(GetHandle(), &oldRect);
        InvalidateRect(GetHandle(), &oldRect, false);
        InvalidateRect(GetHandle(), &newRect, false);
    }
    if (Distance != 0) {
        try {
            HideEditor();
            if (std::abs(Distance) > GetVisibleRowCount()) {
                Invalidate();
            } else if (HandleAllocated()) {
                int rowHeight = GetDefaultRowHeight();
                if (dbOptions_.Contains(dgRowLines)) rowHeight += GetGridLineWidth();
                TRect area = BoxRect(indicatorOffset_, titleOffset_, GetColCount() - 1, 1000);
                ScrollWindow(GetHandle(), 0, -rowHeight * Distance, &area, &area);
                if (indicatorOffset_) {
                    InvalidateRect(GetHandle(), &oldRect, false);
                    InvalidateRect(GetHandle(), &newRect, false);
                }
            }
        } catch (...) {
            ShowEditorAfterScroll();
            throw;
        }
        ShowEditorAfterScroll();
    }
    if (!Updating() && HandleAllocated()) Update();
}

// The flag follows the current column when that column's field has an entry.
void TkrCustomDBGrid::ColEnter() {
    TField* f = dataLink_->GetActive() ? GetSelectedField() : nullptr;
    if (TVantorColumn* e = f ? vantorColumns_->ReturnColumnOf(f->GetFieldName()) : nullptr)
        checkBoxColumnActive_ = e->GetColType() == ctCheckBox;
    TCustomDBGrid::ColEnter();
}

void TkrCustomDBGrid::ShowEditorAfterScroll() {
    if (!dbOptions_.Contains(dgAlwaysShowEditor)) return;
    TField* f = GetSelectedField();
    if (f && f->GetDataType() == ftBoolean && checkBoxColumnActive_) return;
    ShowEditor();
}

void TkrCustomDBGrid::UpdateScrollBar() {
    if (!dataLink_->GetActive() || !HandleAllocated()) return;
    ApplyScrollPosition(false);
}

void TkrCustomDBGrid::ApplyScrollPosition(bool Thumb) {
    if (!HandleAllocated()) return;
    HWND h = GetHandle();
    int lo = 0, hi = 0;
    win::GetScrollRange(h, SB_VERT, lo, hi);
    if (Thumb || lo != 0 || hi != 99) win::SetScrollRange(h, SB_VERT, 0, 99, false);
    TDataSet* ds = dataLink_->GetDataSet();
    if (!ds) return;
    int pos = ds->GetBOF() ? 0 : ds->GetEOF() ? 99 : 49;
    if (pos == 49) {
        auto* t = dynamic_cast<TTable*>(ds);
        if (krIsParadox(t)) pos = ParadoxScroll();
        else if (krIsHalcyra(t)) pos = HalcyraScroll();
        else if (krIsDbase(t) && t->GetIndexName().empty()) pos = ParadoxScroll();
    }
    if (win::GetScrollPos(h, SB_VERT) != pos) win::SetScrollPos(h, SB_VERT, pos, true);
}

int TkrCustomDBGrid::ParadoxScroll() {
    auto* ds = dynamic_cast<TBDEDataSet*>(dataLink_->GetDataSet());
    int count = krRecordCount(ds);
    if (count <= 0) return 0;
    return RoundEven(double(krGetRecNo(ds)) / count * 100);
}

int TkrCustomDBGrid::DefaultScroll() {
    TDataSet* ds = dataLink_->GetDataSet();
    int pos = !ds || ds->GetBOF() ? 0 : ds->GetEOF() ? 4 : 2;
    if (HandleAllocated()) {
        HWND h = GetHandle();
        win::SetScrollRange(h, SB_VERT, 0, 4, false);
        if (win::GetScrollPos(h, SB_VERT) != pos) win::SetScrollPos(h, SB_VERT, pos, true);
    }
    return pos;
}

int TkrCustomDBGrid::HalcyraScroll() {
    TTable* t = GridTable();
    if (!t || !isKQMLoaded()) return DefaultScroll();
    // The engine's record pointer follows the reads that filled the grid's buffers; it is put
    // on the current record first, or the thumb would show where the last read stopped.
    t->UpdateCursorPos();
    int pos;
    {
        TKQMWorkArea guard(t);
        if (krIndexOrd() == 0) {
            int count = krRecCount();
            pos = count > 0 ? RoundEven(double(krRecNo()) / count * 100) : 0;
        } else {
            pos = RoundEven(krOrderPosGet() * 100) + 1;
        }
    }
    t->CursorPosChanged();
    return pos;
}

void TkrCustomDBGrid::WMVScroll(TMessage& M) {
    if (!AcquireFocus() || !dataLink_->GetActive()) return;
    TWMScroll s(M);
    TDataSet* ds = dataLink_->GetDataSet();
    int page = GetVisibleRowCount();
    switch (s.ScrollCode()) {
        case SB_LINEUP:
            if (ds->GetState() == dsInsert && !ds->GetModified() && ds->GetEOF()) ds->Cancel();
            else ds->Prior();
            break;
        case SB_LINEDOWN:
            if (ds->GetState() == dsInsert && !ds->GetModified()) {
                if (!ds->GetEOF()) ds->Cancel();
            } else {
                ds->Next();
            }
            break;
        case SB_PAGEUP: dataLink_->MoveBy(-page); break;
        case SB_PAGEDOWN: dataLink_->MoveBy(page); break;
        case SB_THUMBPOSITION: {
            int p = s.Pos();
            ApplyScrollPosition(true);
            if (auto* t = dynamic_cast<TTable*>(ds)) {
                if (krIsParadox(t)) ParadoxThumb(p);
                else if (krIsHalcyra(t)) HalcyraThumb(p);
                else if (krIsDbase(t) && t->GetIndexName().empty()) dBaseThumb(p);
                else DefaultThumb(p);
            } else {
                DefaultThumb(p);
            }
            ApplyScrollPosition(true);
            break;
        }
        case SB_TOP: ds->First(); break;
        case SB_BOTTOM: ds->Last(); break;
        default: break;
    }
}

void TkrCustomDBGrid::ParadoxThumb(int Pos) {
    TTable* t = GridTable();
    if (Pos <= 1) return t->First();
    if (Pos >= 99) return t->Last();
    t->CheckBrowseMode();
    double f = Pos * 0.01;
    int n = int(std::trunc(krRecordCount(t) * f));
    if (n == 0) n = 1;
    int rc = t->Cursor()->SetToRecNo(uint32_t(n));
    if (rc != 0) throw EDatabaseError("Could not move to record " + std::to_string(n));
    t->CursorPosChanged();
    t->Resync(TResyncModes{});
}

void TkrCustomDBGrid::dBaseThumb(int Pos) {
    TTable* t = GridTable();
    if (Pos <= 1) return t->First();
    if (Pos >= 99) return t->Last();
    t->CheckBrowseMode();
    double f = Pos * 0.01;
    int n = int(std::trunc(krRecordCount(t) * f));
    if (n == 0) n = 1;
    int rc = t->Cursor()->SetToRecNo(uint32_t(n));
    if (rc == 8706) return t->Last();
    if (rc == 8705) return t->First();
    t->CursorPosChanged();
    t->Resync(TResyncModes{});
}

void TkrCustomDBGrid::HalcyraThumb(int Pos) {
    TTable* t = GridTable();
    if (!isKQMLoaded()) return DefaultThumb(Pos);
    if (Pos <= 1) return t->First();
    if (Pos >= 99) return t->Last();
    double f = Pos * 0.01;
    {
        TKQMWorkArea guard(t);
        if (krIndexOrd() == 0) {
            int n = int(std::trunc(krRecCount() * f));
            if (n == 0) n = 1;
            krTableGo(t, n);
        } else {
            krTableOrderPosSet(t, f);
        }
    }
    Invalidate();
}

void TkrCustomDBGrid::DefaultThumb(int Pos) {
    TDataSet* ds = dataLink_->GetDataSet();
    switch (Pos) {
        case 0: ds->First(); break;
        case 1: dataLink_->MoveBy(-GetVisibleRowCount()); break;
        case 3: dataLink_->MoveBy(GetVisibleRowCount()); break;
        case 4: ds->Last(); break;
        default: break;
    }
}

// ---- TkrDBGrid ----

// The data link exists once the base grid is complete, so the pick runs here.
void TkrDBGrid::AfterConstruction() {
    TkrCustomDBGrid::AfterConstruction();
    TComponent* AOwner = Owner();
    if (!IsDesigning() || !dynamic_cast<TCustomForm*>(AOwner)) return;
    TDataSource* ds = krUnusedDataSource(AOwner, this, [](TComponent* c) -> TDataSource* {
        auto* g = dynamic_cast<TkrDBGrid*>(c);
        return g ? g->GetDataSource() : nullptr;
    });
    if (ds) SetDataSource(ds);
}

}  // namespace dbv
