// TkrDBKeyCombo: a drop-down list of a table's indexes that chooses the table's order. It
// follows the table: filled when the table opens (and when its indexes change), its selection
// follows IndexName set elsewhere, emptied when the table closes. Each item is kept together
// with the index name it stands for, so sorting the items never pairs a text with another
// index.
#pragma once
#include <string>
#include <vector>

#include "data/db.h"
#include "engine/krtypes.h"
#include "navigation/krruntimesize.h"
#include "stdctrls/lists.h"

namespace vcl {
class TTable;
}

namespace dbv {

DBV_ENUM(TDetailOptions, doExpression, doOptions);
using TShowDetails = vcl::TSet<TDetailOptions>;

class TkrDBKeyCombo;

class TkrKeyDataLink : public vcl::TDataLink {
    DBV_CLASS(TkrKeyDataLink, vcl::TDataLink)
public:
    explicit TkrKeyDataLink(TkrDBKeyCombo* Owner) : owner_(Owner) {}
    void Detach() { owner_ = nullptr; }
    // True while the link fills the list or moves the selection.
    bool Populating() const { return populating_; }
    // Fills the list when active (unless the combo is changing the index itself); empties it
    // when not.
    void Populate();

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void DataSetChanged() override;

private:
    TkrDBKeyCombo* owner_;
    bool populating_ = false;
};

class TkrDBKeyCombo : public vcl::TCustomComboBox {
    DBV_CLASS(TkrDBKeyCombo, vcl::TCustomComboBox)
    friend class TkrKeyDataLink;

public:
    explicit TkrDBKeyCombo(vcl::TComponent* AOwner);
    ~TkrDBKeyCombo() override;
    // Saves the bounds when IniAutoSave is on; detaches the link.
    void BeforeDestruction() override;
    void Loaded() override;

    vcl::TDataSource* GetDataSource() const;
    // Takes a source without a dataset or with a table; anything else is refused with a
    // warning and the old source stays.
    void SetDataSource(vcl::TDataSource* Value);
    TShowDetails GetShowDetails() const { return showDetails_; }
    // The texts change at the next PopulateList.
    void SetShowDetails(TShowDetails Value);
    bool GetSorted() const { return TCustomComboBox::GetSorted(); }
    void SetSorted(bool Value);

    // Rebuilds the items from the table's indexes and selects the current one.
    virtual void PopulateList();
    void Clear();
    void Refresh();
    // Position of the item for an index name (case ignored); 0 when there is none.
    int orderNumberAt(const std::string& Name) const;
    // The index name behind an item; "" for no named index or a position outside the list.
    std::string orderNameAt(int Index) const;
    // The index names, position for position with the items.
    const std::vector<std::string>& IndexNames() const { return names_; }
    // True while the combo itself is setting the table's IndexName.
    bool Busy() const { return busy_; }

    virtual void MoveRelative(int DX, int DY) { krMoveInsideParent(this, DX, DY); }
    virtual bool LoadFromIni(const std::string& FileName);
    virtual bool SaveToIni(const std::string& FileName);
    virtual std::string GetIniFileName() const { return iniFileName_; }
    virtual void SetIniFileName(const std::string& Value);
    virtual bool GetIniAutoLoad() const { return iniAutoLoad_; }
    virtual void SetIniAutoLoad(bool Value) { iniAutoLoad_ = Value; }
    virtual bool GetIniAutoSave() const { return iniAutoSave_; }
    virtual void SetIniAutoSave(bool Value) { iniAutoSave_ = Value; }
    bool GetAllowDrag() const { return sizing_.AllowDrag; }
    void SetAllowDrag(bool Value) { sizing_.AllowDrag = Value; }
    bool GetAllowResize() const { return sizing_.AllowResize; }
    void SetAllowResize(bool Value) { sizing_.AllowResize = Value; }
    bool GetAlwaysOnTopDuringDrag() const { return sizing_.AlwaysOnTopDuringDrag; }
    void SetAlwaysOnTopDuringDrag(bool Value) { sizing_.AlwaysOnTopDuringDrag = Value; }
    bool GetAvoidance() const { return sizing_.Avoidance; }
    void SetAvoidance(bool Value) { sizing_.Avoidance = Value; }
    TkrAboutInfo GetAbout() const { return aiDBVantorComponents; }
    void SetAbout(TkrAboutInfo) {}

    TComponentDragEvent OnComponentDragging;
    TComponentDragEvent OnComponentPositionChanged;
    TComponentResizeEvent OnResize;
    TComponentResizeEvent OnSizeChanged;

protected:
    // Answers the data-link query with the link.
    void WndProc(vcl::TMessage& Message) override;
    void Change() override;
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    void CreateWindowHandle(const vcl::TCreateParams& Params) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    // The open table behind the link, or null.
    vcl::TTable* ActiveTable() const;
    // Selects the item of the table's current index.
    void SelectCurrent();

    TkrKeyDataLink* dataLink_ = nullptr;
    std::vector<std::string> names_;
    bool windowPending_ = true, busy_ = false;
    TShowDetails showDetails_;
    TkrRunTimeSizing sizing_;
    std::string iniFileName_;
    bool iniAutoLoad_ = false, iniAutoSave_ = false;
};

void RegisterKeyComboClasses();

}  // namespace dbv
