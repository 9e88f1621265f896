#include "grid/krmetagrid.h"

#include "classes/filer.h"
#include "controls/forms.h"
#include "engine/krutils.h"
#include "graphics/graphics.h"

using namespace vcl;

namespace dbv {

DBV_PUBLISHED(TkrDBMetaGrid) {
    b.Publish({"About", "Align", "AllowDrag", "AllowResize", "AlwaysOnTopDuringDrag", "BevelInner",
               "BevelOuter", "BevelWidth", "BorderStyle", "BorderWidth", "Enabled", "IniAutoLoad",
               "IniAutoSave", "IniFileName", "OnComponentDragging", "OnComponentPositionChanged",
               "OnResize", "OnSizeChanged", "ParentFont", "PopupMenu", "TabOrder", "TabStop",
               "Visible"});
    using M = TkrDBMetaGrid;
    b.Component("DataSource", &M::GetDataSource, &M::SetDataSource);
    b.Object("Columns", &M::GetColumns, &M::SetColumns);
    b.String("VantorColumns", &M::GetVantorColumns, &M::SetVantorColumns);
    ColorProp(b, "GridColor", &M::GetGridColor, &M::SetGridColor, clWindow).NoDefault();
    b.Object("GridFont", &M::GetGridFont, &M::SetGridFont);
    b.Object("GridTitleFont", &M::GetGridTitleFont, &M::SetGridTitleFont);
    b.Set("GridOptions", "TDBGridOptions", &M::GetGridOptions, &M::SetGridOptions).NoDefault();
    b.Bool("HeaderClick", &M::GetHeaderClick, &M::SetHeaderClick).NoDefault();
    b.Int("RowHeight", &M::GetRowHeight, &M::SetRowHeight).NoDefault();
    b.Int("TitleHeight", &M::GetTitleHeight, &M::SetTitleHeight).NoDefault();
    b.String("StatusPanelCaption", &M::GetStatusPanelCaption, &M::SetStatusPanelCaption, "TCaption");
    b.Bool("ShowStatusPanel", &M::GetShowStatusPanel, &M::SetShowStatusPanel).NoDefault();
    b.String("StateCaption", &M::GetStateCaption, &M::SetStateCaption, "TCaption");
    b.Object("StateStrings", &M::GetStateStrings, &M::SetStateStrings);
    b.Enum("StateTextStyle", &M::GetStateTextStyle, &M::SetStateTextStyle, tsRecessed).NoDefault();
    b.String("RecPosCaption", &M::GetRecPosCaption, &M::SetRecPosCaption, "TCaption");
    b.Enum("RecPosTextStyle", &M::GetRecPosTextStyle, &M::SetRecPosTextStyle, tsRecessed).NoDefault();
    b.String("Separator", &M::GetSeparator, &M::SetSeparator);
    b.Bool("ShowRecCount", &M::GetShowRecCount, &M::SetShowRecCount).NoDefault();
    b.Bool("ShowTableName", &M::GetShowTableName, &M::SetShowTableName).NoDefault();
    b.Bool("ShowTableExt", &M::GetShowTableExt, &M::SetShowTableExt).NoDefault();
    b.Bool("ShowTablePath", &M::GetShowTablePath, &M::SetShowTablePath).NoDefault();
    ColorProp(b, "HighlightColor", &M::GetHighlightColor, &M::SetHighlightColor, clBtnHighlight).NoDefault();
    ColorProp(b, "ShadowColor", &M::GetShadowColor, &M::SetShadowColor, clBtnShadow).NoDefault();
    b.Int("TextOffset", &M::GetTextOffset, &M::SetTextOffset).NoDefault();
    b.Enum("TextStyle", &M::GetTextStyle, &M::SetTextStyle, tsRaised).NoDefault();
    b.Enum("NavAlign", &M::GetNavAlign, &M::SetNavAlign, naTop);
    b.Int("NavSize", &M::GetNavSize, &M::SetNavSize, 25);
    b.Bool("NavFlat", &M::GetNavFlat, &M::SetNavFlat).NoDefault();
    b.Object("NavHints", &M::GetNavHints, &M::SetNavHints);
    b.Bool("ShowNavHints", &M::GetShowNavHints, &M::SetShowNavHints, false);
    b.Bool("ShowNavigator", &M::GetShowNavigator, &M::SetShowNavigator).NoDefault();
    b.Object("VisibleButtons", &M::GetVisibleButtons, &M::SetVisibleButtons);
    b.Event("OnNavClick", "EKrNavClick", &M::OnNavClick);
    b.Event("OnColEnter", "TNotifyEvent", &M::OnColEnter);
    b.Event("OnColExit", "TNotifyEvent", &M::OnColExit);
}

TkrDBMetaGrid::TkrDBMetaGrid(TComponent* AOwner) : TkrCustomPanel(AOwner) {
    SetControlStyle(GetControlStyle() - TControlStyle{csAcceptsControls});
    SetBounds(100, 100, 320, 178);
    OnSizeChanged = [this](TObject*) { GridSizeChanged(); };

    Grid = Create<TkrDBGrid>(this);
    Grid->SetParent(this);
    StatusPanel = Create<TkrDBStatusPanel>(this);
    StatusPanel->SetParent(this);
    Navigator = Create<TkrDBNavigator>(this);
    Navigator->SetParent(this);

    // The layout is applied once, before any loading, so that loaded or set values survive
    // every creation of the window.
    SetNavSize(25);
    SetShowNavHints(false);
    Grid->SetAlign(alClient);
    // GridFont is a setting of its own: the meta grid's font must not overwrite a loaded one
    // (and with it the loaded row height) when the meta grid takes its parent's font.
    Grid->SetParentFont(false);
    Grid->SetHeaderClick(false);
    StatusPanel->SetTop(180);
    StatusPanel->SetHeight(29);
    StatusPanel->SetAlign(alBottom);
    StatusPanel->SetBevelInner(bvLowered);
    Navigator->SetEditDialogCaption("Record Edit Dialog");
    Navigator->InitHints();
    SetNavAlign(naTop);
    Navigator->SetVisibleButts({snbFirst, snbPrior, snbPageUp, snbPageDn, snbNext, snbLast,
                                snbInsert, snbDelete, snbEdit, snbPost, snbCancel, snbRefresh,
                                snbBookMark, snbEditDialog});
    AttachForwarders();
}

TkrDBMetaGrid::~TkrDBMetaGrid() = default;

void TkrDBMetaGrid::BeforeDestruction() {
    // The children go in a fixed order, each reference cleared first, before the window
    // control frees whatever children remain.
    auto drop = [](auto*& child) {
        auto* c = child;
        child = nullptr;
        if (c) c->Free();
    };
    drop(Grid);
    drop(StatusPanel);
    drop(Navigator);
    TkrCustomPanel::BeforeDestruction();
}

void TkrDBMetaGrid::AfterConstruction() {
    TkrCustomPanel::AfterConstruction();
    TComponent* AOwner = Owner();
    if (!IsDesigning() || !dynamic_cast<TCustomForm*>(AOwner)) return;
    auto usedByOther = [&](TDataSource* ds) {
        for (int i = 0; i < AOwner->ComponentCount(); ++i) {
            auto* m = dynamic_cast<TkrDBMetaGrid*>(AOwner->Components(i));
            if (m && m != this && m->GetDataSource() == ds) return true;
        }
        return false;
    };
    TDataSource* ds = krFirstDataSource(AOwner);
    for (int i = 1; ds && usedByOther(ds); ++i) {
        TDataSource* next = krNextDataSource(AOwner, i);
        if (next == ds) break;
        ds = next;
    }
    SetDataSource(ds);
}

void TkrDBMetaGrid::SetParentComponent(TComponent* Value) {
    // A form file stores only the button flags that differ from the navigator's defaults, so
    // reading starts from those defaults rather than from the meta grid's own fourteen buttons.
    if (ComponentState().Contains(csReading) && !readingStarted_) {
        readingStarted_ = true;
        Navigator->SetVisibleButts(krDefaultVisibleButtons());
    }
    TkrCustomPanel::SetParentComponent(Value);
}

void TkrDBMetaGrid::CreateWindowHandle(const TCreateParams& Params) {
    TkrCustomPanel::CreateWindowHandle(Params);
    AttachForwarders();
}

void TkrDBMetaGrid::DefineProperties(TFiler& Filer) {
    TkrCustomPanel::DefineProperties(Filer);
    Filer.DefineProperty(
        "VantorColumnsList", [this](TReader& r) { Grid->ReadColumns(r); },
        [this](TWriter& w) { Grid->WriteColumns(w); }, Grid->GetVantorColumnsList()->GetCount() > 0);
}

void TkrDBMetaGrid::AttachForwarders() {
    if (!Grid || !Navigator) return;
    Grid->OnColEnter = [this](TObject*) {
        if (OnColEnter) OnColEnter(this);
    };
    Grid->OnColExit = [this](TObject*) {
        if (OnColExit) OnColExit(this);
    };
    Grid->OnHeaderClick = [this](TObject*, TColumn* Column) {
        if (OnGridHeaderClick) OnGridHeaderClick(this, Column);
    };
    Navigator->OnClick = [this](TObject*, TkrEventButton Button, bool& bContinue) {
        if (OnNavClick) OnNavClick(this, Button, bContinue);
    };
}

void TkrDBMetaGrid::SetDataSource(TDataSource* Value) {
    Grid->SetDataSource(Value);
    StatusPanel->SetDataSource(Value);
    Navigator->SetDataSource(Value);
}

void TkrDBMetaGrid::SetRowHeight(int Value) {
    Grid->SetRowHeight(Value);
    if (Value > 0) UpdateRecsPerPage();
}

void TkrDBMetaGrid::UpdateRecsPerPage() {
    if (!Grid || !Navigator) return;
    int row = Grid->GetRowHeight();
    if (row > 0) Navigator->SetRecsPerPage(Grid->GetClientHeight() / row);
}

void TkrDBMetaGrid::GridSizeChanged() {
    if (OnGridResize) OnGridResize(this);
    UpdateRecsPerPage();
}

TkrNavAlign TkrDBMetaGrid::GetNavAlign() const {
    switch (Navigator->GetAlign()) {
        case alBottom: return naBottom;
        case alLeft: return naLeft;
        case alRight: return naRight;
        default: return naTop;
    }
}

void TkrDBMetaGrid::SetNavAlign(TkrNavAlign Value) {
    static const TAlign aligns[] = {alTop, alBottom, alLeft, alRight};
    Navigator->SetAlign(aligns[Value]);
}

int TkrDBMetaGrid::GetNavSize() const {
    TkrNavAlign a = GetNavAlign();
    return a == naTop || a == naBottom ? Navigator->GetHeight() : Navigator->GetWidth();
}

void TkrDBMetaGrid::SetNavSize(int Value) {
    TkrNavAlign a = GetNavAlign();
    if (a == naTop || a == naBottom) Navigator->SetHeight(Value);
    else Navigator->SetWidth(Value);
}

void RegisterMetaGridClasses() { RegisterClasses({&TkrDBMetaGrid::StaticClass()}); }

}  // namespace dbv
