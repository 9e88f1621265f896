// A ready-made browse panel: the library's data grid with a navigator on one edge and a status
// bar along the bottom, all bound to one data source. The meta grid owns and lays out the three
// children and republishes a chosen set of their settings under its own names, so a form file
// stores everything about them through the meta grid.
#pragma once
#include "grid/krgrid.h"
#include "navigation/krnavigator.h"
#include "navigation/krrecstatus.h"
#include "visual/krpanel.h"

namespace dbv {

// The edge of the meta grid the navigator occupies.
DBV_ENUM(TkrNavAlign, naTop, naBottom, naLeft, naRight);

class TkrDBMetaGrid : public TkrCustomPanel {
    DBV_CLASS(TkrDBMetaGrid, TkrCustomPanel)
public:
    explicit TkrDBMetaGrid(vcl::TComponent* AOwner);
    ~TkrDBMetaGrid() override;
    // Frees the grid, the status panel and the navigator, then saves the bounds when
    // IniAutoSave is on.
    void BeforeDestruction() override;
    // Reading from a form file starts here: the button flags go back to the navigator's
    // defaults, against which the file stores them.
    void SetParentComponent(vcl::TComponent* Value) override;
    // At design time on a form, takes the first data source no other meta grid of the form uses.
    void AfterConstruction() override;

    // The children, owned and parented by the meta grid.
    TkrDBGrid* Grid = nullptr;
    TkrDBStatusPanel* StatusPanel = nullptr;
    TkrDBNavigator* Navigator = nullptr;

    // ---- data and grid ----
    vcl::TDataSource* GetDataSource() const { return Grid->GetDataSource(); }
    // The grid's, then the status panel's, then the navigator's.
    void SetDataSource(vcl::TDataSource* Value);
    vcl::TDBGridColumns* GetColumns() const { return Grid->GetColumns(); }
    void SetColumns(vcl::TDBGridColumns* Value) { Grid->SetColumns(Value); }
    const std::string& GetVantorColumns() const { return Grid->GetVantorColumns(); }
    void SetVantorColumns(const std::string& Value) { Grid->SetVantorColumns(Value); }
    TVantorColumnsList* GetVantorColumnsList() const { return Grid->GetVantorColumnsList(); }
    void SetVantorColumnsList(TVantorColumnsList* Value) { Grid->SetVantorColumnsList(Value); }
    vcl::TColor GetGridColor() const { return Grid->GetColor(); }
    void SetGridColor(vcl::TColor Value) { Grid->SetColor(Value); }
    vcl::TFont* GetGridFont() const { return Grid->GetFont(); }
    void SetGridFont(vcl::TFont* Value) { Grid->SetFont(Value); }
    vcl::TFont* GetGridTitleFont() const { return Grid->GetTitleFont(); }
    void SetGridTitleFont(vcl::TFont* Value) { Grid->SetTitleFont(Value); }
    vcl::TDBGridOptions GetGridOptions() const { return Grid->GetOptions(); }
    void SetGridOptions(vcl::TDBGridOptions Value) { Grid->SetOptions(Value); }
    bool GetHeaderClick() const { return Grid->GetHeaderClick(); }
    void SetHeaderClick(bool Value) { Grid->SetHeaderClick(Value); }
    int GetRowHeight() const { return Grid->GetRowHeight(); }
    // A positive height also sets the navigator's page size; a height of 0 or less is handed
    // to the grid (which keeps at least one pixel) and leaves the page size alone.
    void SetRowHeight(int Value);
    int GetTitleHeight() const { return Grid->GetTitleHeight(); }
    void SetTitleHeight(int Value) { Grid->SetTitleHeight(Value); }

    // ---- status panel ----
    std::string GetStatusPanelCaption() const { return StatusPanel->GetStatusCaption(); }
    void SetStatusPanelCaption(const std::string& Value) { StatusPanel->SetStatusCaption(Value); }
    bool GetShowStatusPanel() const { return StatusPanel->GetVisible(); }
    void SetShowStatusPanel(bool Value) { StatusPanel->SetVisible(Value); }
    std::string GetStateCaption() const { return StatusPanel->GetStateCaption(); }
    void SetStateCaption(const std::string& Value) { StatusPanel->SetStateCaption(Value); }
    vcl::TStrings* GetStateStrings() const { return StatusPanel->GetStateStrings(); }
    void SetStateStrings(vcl::TStrings* Value) { StatusPanel->SetStateStrings(Value); }
    TTextStyle GetStateTextStyle() const { return StatusPanel->GetStateTextStyle(); }
    void SetStateTextStyle(TTextStyle Value) { StatusPanel->SetStateTextStyle(Value); }
    std::string GetRecPosCaption() const { return StatusPanel->GetRecPosCaption(); }
    void SetRecPosCaption(const std::string& Value) { StatusPanel->SetRecPosCaption(Value); }
    TTextStyle GetRecPosTextStyle() const { return StatusPanel->GetRecPosTextStyle(); }
    void SetRecPosTextStyle(TTextStyle Value) { StatusPanel->SetRecPosTextStyle(Value); }
    std::string GetSeparator() const { return StatusPanel->GetSeparator(); }
    void SetSeparator(const std::string& Value) { StatusPanel->SetSeparator(Value); }
    bool GetShowRecCount() const { return StatusPanel->GetShowRecCount(); }
    void SetShowRecCount(bool Value) { StatusPanel->SetShowRecCount(Value); }
    bool GetShowTableName() const { return StatusPanel->GetShowTableName(); }
    void SetShowTableName(bool Value) { StatusPanel->SetShowTableName(Value); }
    bool GetShowTableExt() const { return StatusPanel->GetShowTableExt(); }
    void SetShowTableExt(bool Value) { StatusPanel->SetShowTableExt(Value); }
    bool GetShowTablePath() const { return StatusPanel->GetShowTablePath(); }
    void SetShowTablePath(bool Value) { StatusPanel->SetShowTablePath(Value); }
    // The caption look acts on the status panel, not on the meta grid's own (unused) caption.
    vcl::TColor GetHighlightColor() const { return StatusPanel->GetHighlightColor(); }
    void SetHighlightColor(vcl::TColor Value) override { StatusPanel->SetHighlightColor(Value); }
    vcl::TColor GetShadowColor() const { return StatusPanel->GetShadowColor(); }
    void SetShadowColor(vcl::TColor Value) override { StatusPanel->SetShadowColor(Value); }
    int GetTextOffset() const { return StatusPanel->GetTextOffset(); }
    void SetTextOffset(int Value) override { StatusPanel->SetTextOffset(Value); }
    virtual TTextStyle GetTextStyle() const { return StatusPanel->GetTextStyle(); }
    void SetTextStyle(TTextStyle Value) override { StatusPanel->SetTextStyle(Value); }

    // ---- navigator ----
    // alNone and alClient read as naTop.
    TkrNavAlign GetNavAlign() const;
    void SetNavAlign(TkrNavAlign Value);
    // The navigator's height along the top or bottom, its width along the left or right.
    int GetNavSize() const;
    void SetNavSize(int Value);
    bool GetNavFlat() const { return Navigator->GetFlat(); }
    void SetNavFlat(bool Value) { Navigator->SetFlat(Value); }
    vcl::TStrings* GetNavHints() const { return Navigator->GetHints(); }
    void SetNavHints(vcl::TStrings* Value) { Navigator->SetHints(Value); }
    bool GetShowNavHints() const { return Navigator->GetShowHint(); }
    void SetShowNavHints(bool Value) { Navigator->SetShowHint(Value); }
    bool GetShowNavigator() const { return Navigator->GetVisible(); }
    void SetShowNavigator(bool Value) { Navigator->SetVisible(Value); }
    // The navigator's own object; writing copies the flags into it.
    TVisibleButtons* GetVisibleButtons() const { return Navigator->GetVisibleButtons(); }
    void SetVisibleButtons(TVisibleButtons* Value) { Navigator->SetVisibleButtons(Value); }

    // Sets the navigator's page size to the grid's client height over its row height.
    void UpdateRecsPerPage();

    // Each passes the meta grid as Sender.
    EKrNavClick OnNavClick;
    vcl::TNotifyEvent OnColEnter, OnColExit;
    TkrHeaderClickEvent OnGridHeaderClick;
    // Called by the size-change handler before the page size is recomputed.
    vcl::TNotifyEvent OnGridResize;

protected:
    // Attaches the forwarders to the children again; the layout is left as set or loaded.
    void CreateWindowHandle(const vcl::TCreateParams& Params) override;
    // The grid's column entries, stored as the grid itself stores them (the grid is not
    // stored on its own).
    void DefineProperties(vcl::TFiler& Filer) override;

private:
    void AttachForwarders();
    void GridSizeChanged();

    bool readingStarted_ = false;
};

// Registers the meta grid for form files.
void RegisterMetaGridClasses();

}  // namespace dbv
