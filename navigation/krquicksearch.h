// TkrDBQuickSearch: an edit box bound to one field that searches as the user types. Each typed
// character extends the search text and moves the dataset to the first record whose field
// begins with it (case ignored); a pause longer than RefreshInterval starts a new search text.
// With AllowAppend, a text that matches nothing starts a new record holding it. Otherwise the
// box behaves like a data-aware edit: it shows the field, edits it only while its link edits,
// and writes it when the focus leaves.
#pragma once
#include <cstdint>
#include <string>

#include "controls/controls.h"
#include "engine/krtypes.h"
#include "navigation/krruntimesize.h"
#include "stdctrls/mask.h"

namespace vcl {
class TDataSource;
class TField;
class TFieldDataLink;
}  // namespace vcl

namespace dbv {

class TkrDBQuickSearch : public vcl::TCustomMaskEdit {
    DBV_CLASS(TkrDBQuickSearch, vcl::TCustomMaskEdit)
public:
    explicit TkrDBQuickSearch(vcl::TComponent* AOwner);
    ~TkrDBQuickSearch() override;
    // Saves the bounds when IniAutoSave is on; detaches the link.
    void BeforeDestruction() override;
    void Loaded() override;

    vcl::TDataSource* GetDataSource() const;
    void SetDataSource(vcl::TDataSource* Value);
    const std::string& GetDataField() const;
    void SetDataField(const std::string& Value);
    vcl::TField* GetField() const;
    vcl::TFieldDataLink* DataLink() const { return dataLink_; }
    // Read-only for the field (searching still works).
    bool GetReadOnly() const;
    void SetReadOnly(bool Value);
    int GetRefreshInterval() const { return refreshInterval_; }
    void SetRefreshInterval(int Value) { refreshInterval_ = Value; }
    bool GetAllowAppend() const { return allowAppend_; }
    void SetAllowAppend(bool Value) { allowAppend_ = Value; }
    // The explicit mask, or the field's when none is set.
    std::string GetEditMask() const;
    void SetEditMask(const std::string& Value);
    // The typed search text as it stands.
    const std::string& SearchText() const { return searchText_; }
    // Width of the button strip on the right (a vertical scroll bar's width at creation).
    int ButtonWidth() const { return buttonWidth_; }
    bool ButtonPressed() const { return pressed_; }

    // One search step for a typed character; false discards the key.
    virtual bool ProcessSearchKey(char Key);
    virtual void MoveRelative(int DX, int DY) { krMoveInsideParent(this, DX, DY); }
    virtual bool LoadFromIni(const std::string& FileName);
    virtual bool SaveToIni(const std::string& FileName);
    virtual std::string GetIniFileName() const { return iniFileName_; }
    void SetIniFileName(const std::string& Value);
    virtual bool GetIniAutoLoad() const { return iniAutoLoad_; }
    void SetIniAutoLoad(bool Value) { iniAutoLoad_ = Value; }
    virtual bool GetIniAutoSave() const { return iniAutoSave_; }
    void SetIniAutoSave(bool Value) { iniAutoSave_ = Value; }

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
    vcl::TNotifyEvent OnSizeChanged;

protected:
    // Answers the data-link query with the field link.
    void WndProc(vcl::TMessage& Message) override;
    bool EditCanModify() override;
    void Reset() override;
    void Change() override;
    void KeyPress(char& Key) override;
    void CMEnter(vcl::TMessage& M) override;
    void CMExit(vcl::TMessage& M) override;
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    void CreateWindowHandle(const vcl::TCreateParams& Params) override;
    void WMSize(vcl::TMessage& M) override;
    void PaintWindow(vcl::HDC dc) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    void DataChange();
    void EditingChange();
    void UpdateData();
    void ApplyMask();
    // Keeps the text clear of the button strip.
    void PlaceEditRect();
    bool InButton(int X, int Y) const;
    void SetPressed(bool Value);

    vcl::TFieldDataLink* dataLink_ = nullptr;
    std::string searchText_;
    uint32_t lastKeyTime_ = 0;
    int refreshInterval_ = 2000;
    bool allowAppend_ = false;
    // True while the record this box inserted for its text is still being typed.
    bool appending_ = false;
    std::string editMask_;
    int buttonWidth_ = 0;
    bool tracking_ = false, pressed_ = false, focused_ = false, loading_ = false;
    vcl::TAlignment alignment_ = vcl::taLeftJustify;
    TkrRunTimeSizing sizing_;
    std::string iniFileName_;
    bool iniAutoLoad_ = false, iniAutoSave_ = false;
};

void RegisterQuickSearchClasses();

}  // namespace dbv
