/*
 * Implements the panel base and its data-aware variant declared in krpanel.h, plus their property
 * publishing and class registration. The caption is drawn in one of nine positions with raised,
 * recessed, shadowed or plain text. At run time MouseDown, MouseMove and MouseUp share the drag
 * and resize state fields: the cursor shown in the bottom-right corner decides whether a press
 * resizes, a drag moves the control while PreviewDocking stretches it near an edge, and the
 * release either aligns it to an edge through Dock or restores the remembered size. The data-aware
 * panel mirrors a field's text into the caption through a field data link.
 */
#include "visual/krpanel.h"

#include "controls/forms.h"
#include "data/db.h"
#include "engine/krutils.h"

namespace dbv {

using namespace vcl;

DBV_PUBLISHED(TkrCustomPanel) {
    // Registered at protected level, so nothing here appears in a form file until a descendant's
    // Publish call lists the names; the defaults given match the member initializers in the
    // header.
    b.Protected();
    // Stored even when equal to the ptaCenter default.
    b.Enum("Alignment", &TkrCustomPanel::GetAlignment, &TkrCustomPanel::SetAlignment, ptaCenter)
        .AlwaysStored();
    b.Enum("TextStyle", &TkrCustomPanel::GetTextStyle, &TkrCustomPanel::SetTextStyle, tsRaised);
    b.Int("TextOffset", &TkrCustomPanel::GetTextOffset, &TkrCustomPanel::SetTextOffset, 1);
    ColorProp(b, "HighlightColor", &TkrCustomPanel::GetHighlightColor,
              &TkrCustomPanel::SetHighlightColor, clBtnHighlight);
    ColorProp(b, "ShadowColor", &TkrCustomPanel::GetShadowColor, &TkrCustomPanel::SetShadowColor,
              clBtnShadow);
    b.Bool("AllowDrag", &TkrCustomPanel::GetAllowDrag, &TkrCustomPanel::SetAllowDrag, false);
    b.Bool("AllowResize", &TkrCustomPanel::GetAllowResize, &TkrCustomPanel::SetAllowResize, false);
    b.Bool("AlwaysOnTopDuringDrag", &TkrCustomPanel::GetAlwaysOnTopDuringDrag,
           &TkrCustomPanel::SetAlwaysOnTopDuringDrag, true);
    // Dockable is a set of dTop, dBottom, dLeft and dRight streamed under the TkrDockable type
    // name.
    b.Set("Dockable", "TkrDockable", &TkrCustomPanel::GetDockable, &TkrCustomPanel::SetDockable);
    b.Bool("Avoidance", &TkrCustomPanel::GetAvoidance, &TkrCustomPanel::SetAvoidance, false);
    b.String("IniFileName", &TkrCustomPanel::GetIniFileName, &TkrCustomPanel::SetIniFileName);
    b.Bool("IniAutoLoad", &TkrCustomPanel::GetIniAutoLoad, &TkrCustomPanel::SetIniAutoLoad, false);
    b.Bool("IniAutoSave", &TkrCustomPanel::GetIniAutoSave, &TkrCustomPanel::SetIniAutoSave, false);
    // About always reads back a fixed value and its setter ignores input, so it is never written
    // to a form file.
    b.Enum("About", &TkrCustomPanel::GetAbout, &TkrCustomPanel::SetAbout, aiDBVantorComponents)
        .NeverStored();
    b.Event("OnComponentDragging", "TComponentDragEvent", &TkrCustomPanel::OnComponentDragging);
    b.Event("OnComponentPositionChanged", "TComponentDragEvent",
            &TkrCustomPanel::OnComponentPositionChanged);
    b.Event("OnSizeChanged", "TNotifyEvent", &TkrCustomPanel::OnSizeChanged);
    b.Event("OnComponentDocked", "TNotifyEvent", &TkrCustomPanel::OnComponentDocked);
    b.Event("OnComponentUnDocked", "TNotifyEvent", &TkrCustomPanel::OnComponentUnDocked);
    b.Event("OnMouseEnter", "TNotifyEvent", &TkrCustomPanel::OnMouseEnter);
    b.Event("OnMouseLeave", "TNotifyEvent", &TkrCustomPanel::OnMouseLeave);
}

namespace {
// What both published panels show of the platform's panel, then the panel base's own.
#define KR_PANEL_PLATFORM_PROPS                                                               \
    "Align", "BevelInner", "BevelOuter", "BevelWidth", "BorderStyle", "BorderWidth", "Caption", \
        "Color", "Ctl3D", "DragCursor", "DragMode", "Enabled", "Font", "Locked", "ParentColor", \
        "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder",     \
        "TabStop", "Visible", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", \
        "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown",               \
        "OnMouseMove", "OnMouseUp", "OnResize"
#define KR_PANEL_OWN_PROPS                                                                     \
    "Alignment", "TextStyle", "TextOffset", "HighlightColor", "ShadowColor", "AllowDrag",     \
        "AllowResize", "AlwaysOnTopDuringDrag", "Dockable", "Avoidance", "IniFileName",       \
        "IniAutoLoad", "IniAutoSave", "About", "OnComponentDragging",                         \
        "OnComponentPositionChanged", "OnSizeChanged", "OnComponentDocked",                   \
        "OnComponentUnDocked", "OnMouseEnter", "OnMouseLeave"
}  // namespace

// OnStartDrag is published for this panel only; the data-aware panel below does not list it.
DBV_PUBLISHED(TkrPanel) { b.Publish({KR_PANEL_PLATFORM_PROPS, "OnStartDrag", KR_PANEL_OWN_PROPS}); }

DBV_PUBLISHED(TkrCustomDBPanel) {
    b.Protected();
    b.String("DataField", &TkrCustomDBPanel::GetDataField, &TkrCustomDBPanel::SetDataField);
    b.Component("DataSource", &TkrCustomDBPanel::GetDataSource, &TkrCustomDBPanel::SetDataSource);
}

DBV_PUBLISHED(TkrDBPanel) {
    // Publishes everything TkrPanel does except OnStartDrag, plus the two data-link properties.
    b.Publish({KR_PANEL_PLATFORM_PROPS, KR_PANEL_OWN_PROPS, "DataField", "DataSource"});
}

void RegisterPanelClasses() {
    // Only the two published leaf classes are registered; the custom bases are not.
    RegisterClasses({&TkrPanel::StaticClass(), &TkrDBPanel::StaticClass()});
}

// Alignment must be one of the nine enumerators (0..8), or both tables are indexed out of range.
uint32_t krPanelTextFlags(TkrPanelTextAlignment Alignment) {
    static const uint32_t horizontal[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    static const uint32_t vertical[3] = {DT_TOP, DT_VCENTER, DT_BOTTOM};
    const int a = int(Alignment);
    // The enumerators run row by row, so a % 3 picks the column and a / 3 the row; ptaRightJustify
    // is 5, giving DT_RIGHT (5 % 3 = 2) and DT_VCENTER (5 / 3 = 1).
    return DT_SINGLELINE | horizontal[a % 3] | vertical[a / 3];
}

// ---------------------------------------------------------------------------------------------

TkrCustomPanel::TkrCustomPanel(TComponent* AOwner)
    : TCustomPanel(AOwner), highlightColor_(clBtnHighlight), shadowColor_(clBtnShadow) {
    TControlStyle style = GetControlStyle();
    // Leaves csSetCaption out of the control style and adds csReplicatable.
    style.Include(csReplicatable);
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    // The creation size is the first remembered size, the size an undocked or released control
    // returns to.
    rememberedWidth_ = GetWidth();
    rememberedHeight_ = GetHeight();
}

void TkrCustomPanel::BeforeDestruction() {
    // Runs before the inherited teardown so the control's state is still intact, and the virtual
    // SaveToIni reaches a descendant's override.
    if (iniAutoSave_ && !iniFileName_.empty()) SaveToIni(iniFileName_);
    inherited::BeforeDestruction();
}

void TkrCustomPanel::Loaded() {
    // The window must exist before the saved bounds are applied (a parentless control has
    // none to make).
    if (GetParent() || GetParentWindow()) HandleNeeded();
    inherited::Loaded();
    // Runs after the inherited Loaded, so bounds read from the INI file replace those streamed
    // from the form.
    if (iniAutoLoad_ && !iniFileName_.empty()) LoadFromIni(iniFileName_);
}

bool TkrCustomPanel::LoadFromIni(const std::string& FileName) { return krLoadFromIni(this, FileName); }
bool TkrCustomPanel::SaveToIni(const std::string& FileName) { return krSaveToIni(this, FileName); }

void TkrCustomPanel::SetAlignment(TkrPanelTextAlignment Value) {
    // An unchanged value skips the repaint; the other caption setters below follow the same
    // pattern.
    if (alignment_ == Value) return;
    alignment_ = Value;
    Invalidate();
}

void TkrCustomPanel::SetTextStyle(TTextStyle Value) {
    if (textStyle_ == Value) return;
    textStyle_ = Value;
    Invalidate();
}

void TkrCustomPanel::SetTextOffset(int Value) {
    if (textOffset_ == Value) return;
    textOffset_ = Value;
    Invalidate();
}

void TkrCustomPanel::SetHighlightColor(TColor Value) {
    if (highlightColor_ == Value) return;
    highlightColor_ = Value;
    Invalidate();
}

void TkrCustomPanel::SetShadowColor(TColor Value) {
    if (shadowColor_ == Value) return;
    shadowColor_ = Value;
    Invalidate();
}

void TkrCustomPanel::SetAllowDrag(bool Value) {
    allowDrag_ = Value;
    // Clearing the dockable set also clears allowDrag_ again and re-snapshots the remembered size;
    // turning drag on leaves Dockable as it is.
    if (!Value) SetDockable({});
}

void TkrCustomPanel::SetDockable(TkrDockable Value) {
    dockable_ = Value;
    // Drag follows the set, so docking can never be enabled without dragging.
    allowDrag_ = !Value.Empty();
    rememberedWidth_ = GetWidth();
    rememberedHeight_ = GetHeight();
}

void TkrCustomPanel::SetIniFileName(const std::string& Value) { krSetINIFileName(Value, iniFileName_); }

void TkrCustomPanel::MoveRelative(int DX, int DY) { krMoveInsideParent(this, DX, DY); }

// ---- painting ----

void TkrCustomPanel::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    // Each non-none bevel is framed with the system button colours, swapped for a lowered cut,
    // outer bevel first.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone) return;
        const bool lowered = cut == bvLowered;
        c->Frame3D(r, lowered ? clBtnShadow : clBtnHighlight, lowered ? clBtnHighlight : clBtnShadow,
                   GetBevelWidth());
    };
    bevel(GetBevelOuter());
    bevel(GetBevelInner());
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    const std::string& caption = GetCaption();
    if (caption.empty()) return;
    c->GetBrush()->SetStyle(bsClear);
    c->SetFont(GetFont());
    // The font colour is saved before the offset copies overwrite it, so the real caption is drawn
    // in it last.
    const TColor fontColor = c->GetFont()->GetColor();
    const uint32_t flags = krPanelTextFlags(alignment_);
    // Draws one copy of the caption shifted diagonally; with textOffset_ 1, tsRaised draws a
    // highlight copy at (-1,-1) and a shadow copy at (1,1) beneath the caption at (0,0).
    auto copy = [&](int offset, TColor color) {
        TRect moved = r;
        OffsetRect(moved, offset, offset);
        c->GetFont()->SetColor(color);
        c->DrawText(caption, moved, flags);
    };
    switch (textStyle_) {
        case tsRaised:
            copy(-textOffset_, highlightColor_);
            copy(textOffset_, shadowColor_);
            break;
        case tsRecessed:
            copy(-textOffset_, shadowColor_);
            copy(textOffset_, highlightColor_);
            break;
        case tsShadow:
            copy(textOffset_, shadowColor_);
            break;
        case tsNormal:
            break;
    }
    // A disabled panel draws its caption in clGrayText over the same offset copies.
    c->GetFont()->SetColor(GetEnabled() ? fontColor : clGrayText);
    c->DrawText(caption, r, flags);
}

// ---- run-time dragging, sizing and docking ----

void TkrCustomPanel::RestoreSavedCursor() {
    // Only a cursor the corner zone replaced is put back; a control never shown the sizing
    // cursor keeps its own.
    if (cursorSaved_) SetCursor(savedCursor_);
}

void TkrCustomPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    bool startResize = false;
    // The crSizeNWSE cursor is set only by MouseMove's corner zone, so it marks a press that
    // starts a resize.
    if (allowResize_ && GetCursor() == crSizeNWSE) {
        resizing_ = true;
        // The press's distance from the right and bottom edges is kept; a 100-wide control pressed
        // at X 95 gives resizeDX_ 5.
        resizeDX_ = GetWidth() - X;
        resizeDY_ = GetHeight() - Y;
        startResize = true;
    }
    if (allowDrag_) {
        moved_ = false;
        downX_ = X;
        downY_ = Y;
        dragging_ = true;
        // With drag allowed, a resize press also sets dragging_, but MouseMove returns before
        // moving while resizing_ is set.
        if (alwaysOnTop_) BringToFront();
    }
    // A resize press is kept from the inherited handler.
    if (!startResize) inherited::MouseDown(Button, Shift, X, Y);
}

void TkrCustomPanel::MouseMove(TShiftState Shift, int X, int Y) {
    if (avoidance_) krCheckAvoidance(this, X, Y);
    // Positions are compared with the control's right and bottom edges in its parent.
    if (X < 0 || X > GetLeft() + GetWidth() || Y < 0 || Y > GetTop() + GetHeight()) return;
    inherited::MouseMove(Shift, X, Y);
    if (allowResize_) {
        if (resizing_ && GetCursor() == crSizeNWSE) {
            // The kept edge distance keeps the corner under the mouse: resizeDX_ 5 and X 120 give
            // width 125, then the distance is measured again against the width actually set.
            SetWidth(resizeDX_ + X);
            SetHeight(resizeDY_ + Y);
            resizeDX_ = GetWidth() - X;
            resizeDY_ = GetHeight() - Y;
            sizeChanged_ = true;
        }
        const int w = GetWidth(), h = GetHeight();
        // The corner zone is the 9-by-9 pixel square just inside the bottom-right corner: for
        // width 100, X from 91 to 99.
        if (w - 10 < X && X < w && h - 10 < Y && Y < h) {
            // The cursor is saved only on entering the zone, so the cursor replaced by crSizeNWSE
            // is the one restored later.
            if (GetCursor() != crSizeNWSE) {
                savedCursor_ = GetCursor();
                cursorSaved_ = true;
            }
            SetCursor(crSizeNWSE);
        } else {
            RestoreSavedCursor();
        }
        if (resizing_) return;
    }
    if (dragging_) {
        moved_ = true;
        // The offset is measured from the press point; since the control moves with the mouse,
        // each move applies only the newest displacement.
        MoveRelative(X - downX_, Y - downY_);
        if (!dockable_.Empty()) PreviewDocking();
        if (OnComponentDragging) OnComponentDragging(this);
    }
}

// PW and PH are the room the control can use and PT is the top edge zone; a non-form parent gives
// its outer size and its own Top.
void TkrCustomPanel::ParentMeasures(bool atMouseUp, int& PW, int& PH, int& PT) const {
    TWinControl* parent = GetParent();
    if (auto* form = dynamic_cast<TCustomForm*>(parent)) {
        PW = form->GetClientWidth();
        PH = form->GetClientHeight();
        // At the release the form's caption and frame count as the top edge zone.
        PT = atMouseUp ? form->GetHeight() - form->GetClientHeight() : 0;
    } else {
        PW = parent->GetWidth();
        PH = parent->GetHeight();
        PT = parent->GetTop();
    }
}

void TkrCustomPanel::PreviewDocking() {
    if (!GetParent()) return;
    int pw, ph, pt;
    ParentMeasures(false, pw, ph, pt);
    // The control is unaligned first so its bounds can be set freely during the preview.
    SetAlign(alNone);
    const int top = GetTop();
    // The preview stretches only when the control touches the left edge and sits in the top or
    // bottom zone; otherwise the remembered size returns.
    if (pw > GetWidth() && GetLeft() <= 0 && (top <= pt || top >= ph - GetHeight())) {
        SetLeft(0);
        // A wide control stretches across the parent for a top or bottom dock, a tall or square
        // one to the full height for a side dock.
        if (GetHeight() < GetWidth()) {
            if ((dockable_.Contains(dTop) && top <= pt) ||
                (dockable_.Contains(dBottom) && top >= ph - GetHeight()))
                SetWidth(pw);
        } else if ((dockable_.Contains(dLeft) && GetLeft() <= 0) ||
                   (dockable_.Contains(dRight) && GetLeft() + GetWidth() >= pw)) {
            SetHeight(ph);
        }
        Invalidate();
    } else {
        SetBounds(GetLeft(), GetTop(), rememberedWidth_, rememberedHeight_);
        // The restored size is pulled back inside the parent: pw 300, width 120 and left 200 give
        // left 179.
        if (GetLeft() + GetWidth() > pw) SetLeft(pw - GetWidth() - 1);
        if (GetTop() + GetHeight() > ph) SetTop(ph - GetHeight() - 1);
    }
}

bool TkrCustomPanel::Dock(int X, int Y) {
    // A release outside these bounds returns false before any alignment or docked event.
    if (X < 0 || X > GetLeft() + GetWidth() || Y < 0 || Y > GetTop() + GetHeight()) return false;
    if (GetParent()) {
        int pw, ph, pt;
        ParentMeasures(true, pw, ph, pt);
        SetAlign(alNone);
        const int w = GetWidth(), h = GetHeight(), left = GetLeft(), top = GetTop();
        // A wide control docks top or bottom and a tall one left or right; a square one, or one
        // outside those edge zones, gets the remembered size back.
        if (h < w && (top <= pt || top >= ph - h)) {
            if (dockable_.Contains(dTop) && top <= pt)
                SetAlign(alTop);
            else if (dockable_.Contains(dBottom) && top >= ph - h)
                SetAlign(alBottom);
        } else if (h > w && (left <= 0 || left + w >= pw)) {
            // A tall control docks to a side (the preview stretched it to the full height).
            if (dockable_.Contains(dLeft) && left <= 0) {
                SetAlign(alLeft);
            } else if (dockable_.Contains(dRight) && left + w >= pw) {
                SetAlign(alRight);
                // The left is set to pw - w after aligning right.
                SetLeft(pw - w);
            }
        } else {
            SetBounds(left, top, rememberedWidth_, rememberedHeight_);
        }
    }
    // docked_ follows the alignment just chosen, and exactly one of the two events fires.
    docked_ = GetAlign() != alNone;
    if (docked_) {
        if (OnComponentDocked) OnComponentDocked(this);
    } else if (OnComponentUnDocked) {
        OnComponentUnDocked(this);
    }
    return true;
}

void TkrCustomPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    bool callPlatform = true;
    if (resizing_) {
        callPlatform = false;
        resizing_ = false;
        // The remembered size and OnSizeChanged change only when a resize actually moved the
        // corner.
        if (sizeChanged_) {
            sizeChanged_ = false;
            rememberedWidth_ = GetWidth();
            rememberedHeight_ = GetHeight();
            if (OnSizeChanged) OnSizeChanged(this);
        }
    }
    if (allowResize_) RestoreSavedCursor();
    if (dragging_) {
        dragging_ = false;
        if (moved_) {
            callPlatform = false;
            moved_ = false;
            // When Dock returns false the handler ends here, skipping OnComponentPositionChanged,
            // the inherited handler and the docked_ update.
            if (!dockable_.Empty() && !Dock(X, Y)) return;
            if (OnComponentPositionChanged) OnComponentPositionChanged(this);
        }
    }
    // The inherited handler sees only releases that neither ended a resize nor finished a moving
    // drag, such as a plain click.
    if (callPlatform) inherited::MouseUp(Button, Shift, X, Y);
    // Re-read after every other release so docked_ matches the alignment left by this handler.
    docked_ = GetAlign() != alNone;
}

// ---- mouse enter and leave ----

void TkrCustomPanel::MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}

void TkrCustomPanel::MouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}

void TkrCustomPanel::CMMouseEnter(TMessage& M) {
    // The inherited handling runs first, then the flat-look hook, then the user event; leaving
    // mirrors this order.
    inherited::CMMouseEnter(M);
    FlatEnter();
    MouseEnter();
}

void TkrCustomPanel::CMMouseLeave(TMessage& M) {
    inherited::CMMouseLeave(M);
    FlatLeave();
    MouseLeave();
}

// ---------------------------------------------------------------------------------------------

TkrCustomDBPanel::TkrCustomDBPanel(TComponent* AOwner) : TkrCustomPanel(AOwner) {
    dataLink_ = Create<TFieldDataLink>();
    dataLink_->SetControl(this);
    // Every data change from the link is routed to DataChange, which refreshes the caption.
    dataLink_->OnDataChange = [this](TObject* Sender) { DataChange(Sender); };
    // A panel dropped on a form at design time takes the form's first data source.
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) {
        dataLink_->SetDataSource(nullptr);
        dataLink_->SetDataSource(krFirstDataSource(AOwner));
    }
}

// The link is created in the constructor and freed here.
TkrCustomDBPanel::~TkrCustomDBPanel() { dataLink_->Free(); }

TDataSource* TkrCustomDBPanel::GetDataSource() const { return dataLink_->GetDataSource(); }
std::string TkrCustomDBPanel::GetDataField() const { return dataLink_->GetFieldName(); }

void TkrCustomDBPanel::SetDataSource(TDataSource* Value) {
    if (pending_) {
        // The pending field goes to the link together with the new data source, so the new
        // dataset is never asked for the old field (which it may lack: the reason for the
        // pending one). A field the new dataset lacks as well raises the link's error.
        pending_ = false;
        // When Value is already the link's data source, the link keeps it and only receives the
        // pending field.
        if (Value != dataLink_->GetDataSource()) dataLink_->SetDataSource(nullptr);
        dataLink_->SetFieldName(pendingField_);
    }
    if (Value != dataLink_->GetDataSource()) dataLink_->SetDataSource(Value);
}

void TkrCustomDBPanel::SetDataField(const std::string& Value) {
    if (Value == dataLink_->GetFieldName()) return;
    // With an inactive link, or an empty name, the name goes straight to the link; only an active
    // dataset lacking the field defers it, leaving the link's old field in place.
    if (dataLink_->GetActive() && !Value.empty() && !dataLink_->GetDataSet()->FindField(Value)) {
        pendingField_ = Value;
        pending_ = true;
        return;
    }
    dataLink_->SetFieldName(Value);
}

void TkrCustomDBPanel::DataChange(TObject*) {
    // Without a current field the caption is left unchanged.
    if (TField* f = dataLink_->GetField()) SetCaption(f->GetAsString());
}

}  // namespace dbv
