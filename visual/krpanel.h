// The panel base of the library's visual components: a caption in one of four text styles and
// nine positions, moving, resizing and docking by the end user at run time, automatic INI
// persistence of the bounds, mouse enter/leave hooks and the Avoidance nudge.
// TkrCustomDBPanel adds a field data link whose value is shown as the caption.
#pragma once
#include <memory>
#include <string>

#include "controls/extctrls.h"
#include "engine/krtypes.h"
#include "rtl/tset.h"

namespace vcl {
class TDataSource;
class TFieldDataLink;
}  // namespace vcl

namespace dbv {

DBV_ENUM(TkrPanelTextAlignment, ptaUpperLeft, ptaUpperCenter, ptaUpperRight, ptaLeftJustify,
         ptaCenter, ptaRightJustify, ptaLowerLeft, ptaLowerCenter, ptaLowerRight);
DBV_ENUM(TkrDockPositions, dTop, dBottom, dLeft, dRight);
using TkrDockable = vcl::TSet<TkrDockPositions>;

// The drawing flags of a caption position: single line, horizontal and vertical placement.
uint32_t krPanelTextFlags(TkrPanelTextAlignment Alignment);

class TkrCustomPanel : public vcl::TCustomPanel {
    DBV_CLASS(TkrCustomPanel, vcl::TCustomPanel)
public:
    explicit TkrCustomPanel(vcl::TComponent* AOwner);
    // Saves the bounds when IniAutoSave is on (reaches a descendant's SaveToIni).
    void BeforeDestruction() override;
    void Loaded() override;

    // Moves the control by (DX, DY), kept inside the parent's client rectangle.
    virtual void MoveRelative(int DX, int DY);
    virtual bool LoadFromIni(const std::string& FileName);
    virtual bool SaveToIni(const std::string& FileName);

    TkrPanelTextAlignment GetAlignment() const { return alignment_; }
    virtual void SetAlignment(TkrPanelTextAlignment Value);
    TTextStyle GetTextStyle() const { return textStyle_; }
    virtual void SetTextStyle(TTextStyle Value);
    int GetTextOffset() const { return textOffset_; }
    virtual void SetTextOffset(int Value);
    vcl::TColor GetHighlightColor() const { return highlightColor_; }
    virtual void SetHighlightColor(vcl::TColor Value);
    vcl::TColor GetShadowColor() const { return shadowColor_; }
    virtual void SetShadowColor(vcl::TColor Value);
    bool GetAllowDrag() const { return allowDrag_; }
    // False also empties Dockable.
    virtual void SetAllowDrag(bool Value);
    bool GetAllowResize() const { return allowResize_; }
    void SetAllowResize(bool Value) { allowResize_ = Value; }
    bool GetAlwaysOnTopDuringDrag() const { return alwaysOnTop_; }
    void SetAlwaysOnTopDuringDrag(bool Value) { alwaysOnTop_ = Value; }
    TkrDockable GetDockable() const { return dockable_; }
    // A non-empty set turns AllowDrag on, the empty set turns it off; the current size
    // becomes the remembered size.
    virtual void SetDockable(TkrDockable Value);
    bool GetAvoidance() const { return avoidance_; }
    void SetAvoidance(bool Value) { avoidance_ = Value; }
    virtual std::string GetIniFileName() const { return iniFileName_; }
    virtual void SetIniFileName(const std::string& Value);
    virtual bool GetIniAutoLoad() const { return iniAutoLoad_; }
    virtual void SetIniAutoLoad(bool Value) { iniAutoLoad_ = Value; }
    virtual bool GetIniAutoSave() const { return iniAutoSave_; }
    virtual void SetIniAutoSave(bool Value) { iniAutoSave_ = Value; }
    TkrAboutInfo GetAbout() const { return aiDBVantorComponents; }
    void SetAbout(TkrAboutInfo) {}

    // Run-time state: docked after the last drag or mouse release (Align not alNone), and
    // the size a docked control returns to.
    bool GetDocked() const { return docked_; }
    vcl::TSize GetRememberedSize() const { return {rememberedWidth_, rememberedHeight_}; }

    TComponentDragEvent OnComponentDragging;
    TComponentDragEvent OnComponentPositionChanged;
    vcl::TNotifyEvent OnSizeChanged;
    vcl::TNotifyEvent OnComponentDocked;
    vcl::TNotifyEvent OnComponentUnDocked;
    vcl::TNotifyEvent OnMouseEnter;
    vcl::TNotifyEvent OnMouseLeave;

protected:
    // Hooks of the flat-look descendants, run when the mouse enters or leaves.
    virtual void FlatEnter() {}
    virtual void FlatLeave() {}
    virtual void MouseEnter();
    virtual void MouseLeave();

    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseEnter(vcl::TMessage& M) override;
    void CMMouseLeave(vcl::TMessage& M) override;

private:
    // The parent's measures the docking rules use (see the callers for PT).
    void ParentMeasures(bool atMouseUp, int& PW, int& PH, int& PT) const;
    void PreviewDocking();
    // False when the release is outside the early-stop bounds (the handler ends at once).
    bool Dock(int X, int Y);
    void RestoreSavedCursor();

    TkrPanelTextAlignment alignment_ = ptaCenter;
    TTextStyle textStyle_ = tsRaised;
    int textOffset_ = 1;
    vcl::TColor highlightColor_, shadowColor_;
    bool allowDrag_ = false, allowResize_ = false, alwaysOnTop_ = true, avoidance_ = false;
    TkrDockable dockable_;
    std::string iniFileName_;
    bool iniAutoLoad_ = false, iniAutoSave_ = false;

    int downX_ = 0, downY_ = 0, resizeDX_ = 0, resizeDY_ = 0;
    bool dragging_ = false, moved_ = false, resizing_ = false, sizeChanged_ = false,
         docked_ = false;
    vcl::TCursor savedCursor_ = vcl::crDefault;
    bool cursorSaved_ = false;
    int rememberedWidth_ = 0, rememberedHeight_ = 0;
};

class TkrPanel : public TkrCustomPanel {
    DBV_CLASS(TkrPanel, TkrCustomPanel)
public:
    explicit TkrPanel(vcl::TComponent* AOwner) : TkrCustomPanel(AOwner) {}
};

class TkrCustomDBPanel : public TkrCustomPanel {
    DBV_CLASS(TkrCustomDBPanel, TkrCustomPanel)
public:
    explicit TkrCustomDBPanel(vcl::TComponent* AOwner);
    ~TkrCustomDBPanel() override;

    virtual vcl::TDataSource* GetDataSource() const;
    // Then hands a pending data field to the link (which raises for a field the new
    // dataset lacks as well).
    virtual void SetDataSource(vcl::TDataSource* Value);
    virtual std::string GetDataField() const;
    // A name the active dataset lacks is kept as pending until the next data source.
    virtual void SetDataField(const std::string& Value);
    // The pending data field ("" when none).
    std::string GetPendingDataField() const { return pending_ ? pendingField_ : std::string(); }

protected:
    // Shows the field's text as the caption.
    virtual void DataChange(vcl::TObject* Sender);

private:
    vcl::TFieldDataLink* dataLink_ = nullptr;
    std::string pendingField_;
    bool pending_ = false;
};

class TkrDBPanel : public TkrCustomDBPanel {
    DBV_CLASS(TkrDBPanel, TkrCustomDBPanel)
public:
    explicit TkrDBPanel(vcl::TComponent* AOwner) : TkrCustomDBPanel(AOwner) {}
};

// Registers the panel classes for form files.
void RegisterPanelClasses();

}  // namespace dbv
