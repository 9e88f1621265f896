#include "stdctrls/checks.h"

#include <algorithm>

#include "controls/forms.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
constexpr int kBox = 13;  // the check box's square and the radio button's circle
}  // namespace

// ---- TButtonControl ----
DBV_IMPLEMENT_CLASS(TButtonControl)

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csSetCaption, csCaptureMouse, csClickEvents, csDoubleClicks});
    SetTabStop(true);
}

void TButtonControl::SetAlignment(TAlignment v) {
    if (v == taCenter) v = taRightJustify;
    if (alignment_ == v) return;
    alignment_ = v;
    Invalidate();
}

void TButtonControl::PaintButton(bool radio, int state) {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    int y = (r.Height() - kBox) / 2;
    int bx = alignment_ == taRightJustify ? 0 : r.Right - kBox;
    TRect b = Rect(bx, y, bx + kBox, y + kBox);
    bool enabled = GetEnabled();
    uint32_t st = radio ? DFCS_BUTTONRADIO : (state == 2 ? DFCS_BUTTON3STATE : DFCS_BUTTONCHECK);
    if (state != 0) st |= DFCS_CHECKED;
    if (pressed_) st |= DFCS_PUSHED;
    if (!enabled) st |= DFCS_INACTIVE;
    c->DrawFrameControl(b, DFC_BUTTON, st);
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetStyle(bsClear);
    TRect t = alignment_ == taRightJustify ? Rect(kBox + 4, 0, r.Right, r.Bottom)
                                           : Rect(0, 0, r.Right - kBox - 4, r.Bottom);
    TRect calc = t;
    c->DrawText(GetCaption(), calc, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    uint32_t align = alignment_ == taRightJustify ? DT_LEFT : DT_RIGHT;
    if (!enabled) {
        // The platform's disabled text: a highlight copy one pixel down-right under gray text.
        TRect h = t;
        OffsetRect(h, 1, 1);
        c->GetFont()->SetColor(clBtnHighlight);
        c->DrawText(GetCaption(), h, align | DT_VCENTER | DT_SINGLELINE);
        c->GetFont()->SetColor(clBtnShadow);
    }
    c->DrawText(GetCaption(), t, align | DT_VCENTER | DT_SINGLELINE);
    if (Focused()) {
        int th = calc.Height(), tw = calc.Width();
        int left = alignment_ == taRightJustify ? t.Left - 1 : std::max(0, t.Right - tw - 1);
        TRect f = Rect(left, (r.Height() - th) / 2 - 1, std::min(r.Right, left + tw + 2),
                       (r.Height() + th) / 2 + 1);
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(GetColor());
        c->DrawFocusRect(f);
    }
}

void TButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        if (CanFocus() && !Focused()) SetFocus();
        pressed_ = true;
        Invalidate();
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButtonControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (GetMouseCapture()) {
        bool inside = PtInRect(GetClientRect(), {X, Y});
        if (inside != pressed_) {
            pressed_ = inside;
            Invalidate();
        }
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

void TButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft && pressed_) {
        pressed_ = false;
        Invalidate();
    }
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButtonControl::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (Key == VK_SPACE && Shift.Empty()) {
        spaceDown_ = pressed_ = true;
        Invalidate();
    }
    TCustomControl::KeyDown(Key, Shift);
}

void TButtonControl::KeyUp(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyUp(Key, Shift);
    if (Key == VK_SPACE && spaceDown_) {
        spaceDown_ = pressed_ = false;
        Invalidate();
        Click();
    }
}

void TButtonControl::DoEnter() {
    Invalidate();
    TCustomControl::DoEnter();
}

void TButtonControl::DoExit() {
    pressed_ = spaceDown_ = false;
    Invalidate();
    TCustomControl::DoExit();
}

void TButtonControl::WMGetDlgCode(TMessage& M) { M.Result = DLGC_BUTTON | DLGC_WANTCHARS; }

void TButtonControl::CMTextChanged(TMessage& M) {
    TCustomControl::CMTextChanged(M);
    Invalidate();
}

void TButtonControl::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    Invalidate();
}

// ---- TCustomCheckBox ----
DBV_PUBLISHED(TCustomCheckBox) {
    b.Protected();
    b.Enum("Alignment", &TCustomCheckBox::GetAlignment, &TCustomCheckBox::SetAlignment,
           taRightJustify);
    b.Bool("AllowGrayed", &TCustomCheckBox::GetAllowGrayed, &TCustomCheckBox::SetAllowGrayed, false);
    b.Bool("Checked", &TCustomCheckBox::GetChecked, &TCustomCheckBox::SetChecked, false)
        .NeverStored();
    b.Enum("State", &TCustomCheckBox::GetState, &TCustomCheckBox::SetState, cbUnchecked);
}
DBV_PUBLISHED(TCheckBox) {
    b.Bool("TabStop", &TCheckBox::GetTabStop, &TCheckBox::SetTabStop, true);
    b.Publish({"Alignment", "AllowGrayed", "Anchors", "Caption", "Checked", "Color",
               "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled", "Font",
               "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu",
               "ShowHint", "State", "TabOrder", "Visible", "OnClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
    UpdateBoundsRect(Rect(0, 0, 97, 17));
}

void TCustomCheckBox::SetState(TCheckBoxState v) {
    v = ToEnum<TCheckBoxState>(v);
    if (state_ == v) return;
    state_ = v;
    Invalidate();
}

void TCustomCheckBox::Toggle() {
    switch (state_) {
        case cbUnchecked: SetState(cbChecked); break;
        case cbChecked: SetState(allowGrayed_ ? cbGrayed : cbUnchecked); break;
        case cbGrayed: SetState(cbUnchecked); break;
    }
}

void TCustomCheckBox::Click() {
    Toggle();
    TButtonControl::Click();
}

void TCustomCheckBox::Paint() { PaintButton(false, int(state_)); }

// ---- TRadioButton ----
DBV_PUBLISHED(TRadioButton) {
    b.Enum("Alignment", &TRadioButton::GetAlignment, &TRadioButton::SetAlignment, taRightJustify);
    b.Bool("Checked", &TRadioButton::GetChecked, &TRadioButton::SetChecked, false);
    b.Bool("TabStop", &TRadioButton::GetTabStop, &TRadioButton::SetTabStop, false);
    b.Publish({"Anchors", "Caption", "Color", "Constraints", "Ctl3D", "DragCursor", "DragMode",
               "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "TabOrder", "Visible", "OnClick", "OnDblClick",
               "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown",
               "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
    UpdateBoundsRect(Rect(0, 0, 113, 17));
    // Only the checked button of a set is a tab stop.
    SetTabStop(false);
}

void TRadioButton::SetChecked(bool v) {
    if (checked_ == v) return;
    checked_ = v;
    SetTabStop(v);
    if (v && GetParent())
        for (TControl* c : GetParent()->ControlList())
            if (auto* o = dynamic_cast<TRadioButton*>(c); o && o != this && o->checked_) {
                o->checked_ = false;
                o->SetTabStop(false);
                o->Invalidate();
            }
    Invalidate();
}

void TRadioButton::Click() {
    SetChecked(true);
    TButtonControl::Click();
}

void TRadioButton::KeyDown(uint16_t& Key, TShiftState Shift) {
    TButtonControl::KeyDown(Key, Shift);
    if (!GetParent() || !Shift.Empty()) return;
    int step = (Key == VK_DOWN || Key == VK_RIGHT) ? 1 : (Key == VK_UP || Key == VK_LEFT) ? -1 : 0;
    if (!step) return;
    std::vector<TRadioButton*> set;
    for (TControl* c : GetParent()->ControlList())
        if (auto* o = dynamic_cast<TRadioButton*>(c); o && o->CanFocus()) set.push_back(o);
    std::sort(set.begin(), set.end(), [](TRadioButton* a, TRadioButton* b) {
        return a->GetTabOrder() < b->GetTabOrder();
    });
    auto it = std::find(set.begin(), set.end(), this);
    if (set.size() < 2 || it == set.end()) return;
    int n = int(set.size());
    int i = int(it - set.begin());
    TRadioButton* next = set[size_t(((i + step) % n + n) % n)];
    Key = 0;
    next->SetFocus();
    if (!next->GetChecked()) next->Click();
}

void TRadioButton::WMGetDlgCode(TMessage& M) {
    TButtonControl::WMGetDlgCode(M);
    M.Result |= DLGC_WANTARROWS;
}

void TRadioButton::Paint() { PaintButton(true, checked_ ? 1 : 0); }

// ---- TCustomGroupBox ----
DBV_IMPLEMENT_CLASS(TCustomGroupBox)
DBV_PUBLISHED(TGroupBox) {
    b.Publish({"Align", "Anchors", "Caption", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible",
               "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                     csDoubleClicks, csReplicatable});
    UpdateBoundsRect(Rect(0, 0, 185, 105));
}

void TCustomGroupBox::AdjustClientRect(TRect& R) {
    TCustomControl::AdjustClientRect(R);
    TCanvas* c = GetCanvas();
    c->GetFont()->Assign(GetFont());
    R.Top += c->TextHeight("0");
    InflateRect(R, -1, -1);
    if (GetCtl3D()) InflateRect(R, -1, -1);
}

void TCustomGroupBox::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    c->GetFont()->Assign(GetFont());
    int th = c->TextHeight("0");
    TRect frame = Rect(0, th / 2 - 1, r.Right, r.Bottom);
    if (GetCtl3D()) {
        // An etched line: shadow, then highlight one pixel inside.
        TRect f = frame;
        ++f.Left;
        ++f.Top;
        c->GetBrush()->SetColor(clBtnHighlight);
        c->FrameRect(f);
        OffsetRect(f, -1, -1);
        c->GetBrush()->SetColor(clBtnShadow);
        c->FrameRect(f);
    } else {
        c->GetBrush()->SetColor(clWindowFrame);
        c->FrameRect(frame);
    }
    if (GetCaption().empty()) return;
    TRect t = Rect(8, 0, 0, th);
    c->DrawText(GetCaption(), t, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    c->GetBrush()->SetColor(GetColor());
    c->GetBrush()->SetStyle(bsSolid);
    TRect bg = Rect(t.Left - 1, 0, t.Right + 1, th);
    c->FillRect(bg);
    c->GetBrush()->SetStyle(bsClear);
    if (!GetEnabled()) {
        TRect h = t;
        OffsetRect(h, 1, 1);
        c->GetFont()->SetColor(clBtnHighlight);
        c->DrawText(GetCaption(), h, DT_LEFT | DT_SINGLELINE);
        c->GetFont()->SetColor(clBtnShadow);
    }
    c->DrawText(GetCaption(), t, DT_LEFT | DT_SINGLELINE);
}

void TCustomGroupBox::CMTextChanged(TMessage& M) {
    TCustomControl::CMTextChanged(M);
    Invalidate();
}

void TCustomGroupBox::CMFontChanged(TMessage& M) {
    TCustomControl::CMFontChanged(M);
    Realign();
    Invalidate();
}

void TCustomGroupBox::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    Invalidate();
}

// ---- TCustomRadioGroup ----
// A generated button: its click goes through the group, and keys typed on it reach the group.
class TGroupButton : public TRadioButton {
    DBV_CLASS(TGroupButton, TRadioButton)
public:
    TGroupButton(TCustomRadioGroup* group, int index) : TRadioButton(group), group_(group), index_(index) {}
    int Index = 0;

protected:
    void Click() override {
        if (!group_->CanModify()) return;
        group_->ButtonClicked(index_);
    }
    void KeyPress(char& Key) override {
        TRadioButton::KeyPress(Key);
        if (Key) group_->ButtonKeyPress(Key);
    }

private:
    TCustomRadioGroup* group_;
    int index_;
};
DBV_IMPLEMENT_CLASS(TGroupButton)

DBV_PUBLISHED(TCustomRadioGroup) {
    b.Protected();
    b.Int("Columns", &TCustomRadioGroup::GetColumns, &TCustomRadioGroup::SetColumns, 1);
    b.Int("ItemIndex", &TCustomRadioGroup::GetItemIndex, &TCustomRadioGroup::SetItemIndex, -1);
    b.Object("Items", &TCustomRadioGroup::GetItems, &TCustomRadioGroup::SetItems);
}
DBV_PUBLISHED(TRadioGroup) {
    b.Publish({"Align", "Anchors", "Caption", "Color", "Columns", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "Items", "ItemIndex", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint",
               "TabOrder", "TabStop", "Visible", "OnClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnStartDrag"});
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner) {
    SetControlStyle({csSetCaption, csDoubleClicks, csCaptureMouse, csClickEvents});
    items_ = Create<TStringList>();
    items_->OnChange = [this](TObject*) { ItemsChanged(); };
}

TCustomRadioGroup::~TCustomRadioGroup() {
    items_->OnChange = nullptr;
    items_->Free();
}

void TCustomRadioGroup::GetChildren(const TGetChildProc&, TComponent*) {
    // The buttons come from Items; they are never written.
}

void TCustomRadioGroup::ItemsChanged() {
    if (IsLoading()) return;
    if (itemIndex_ >= items_->GetCount()) itemIndex_ = items_->GetCount() - 1;
    UpdateButtons();
}

void TCustomRadioGroup::Loaded() {
    TCustomGroupBox::Loaded();
    if (itemIndex_ < -1 || itemIndex_ >= items_->GetCount()) itemIndex_ = -1;
    UpdateButtons();
}

TRadioButton* TCustomRadioGroup::Buttons(int Index) const {
    if (Index < 0 || Index >= int(buttons_.size()))
        throw EListError(Format("List index out of bounds (%d)", Index));
    return buttons_[size_t(Index)];
}

void TCustomRadioGroup::UpdateButtons() {
    int n = items_->GetCount();
    while (int(buttons_.size()) > n) {
        buttons_.back()->Free();
        buttons_.pop_back();
    }
    while (int(buttons_.size()) < n) {
        auto* b = Create<TGroupButton>(this, int(buttons_.size()));
        b->SetParent(this);
        buttons_.push_back(b);
    }
    for (int i = 0; i < n; ++i) {
        TRadioButton* b = buttons_[size_t(i)];
        b->SetCaption(items_->Get(i));
        b->SetEnabled(GetEnabled());
        b->SetChecked(i == itemIndex_);
        b->SetTabStop(i == itemIndex_ || (itemIndex_ < 0 && i == 0));
    }
    ArrangeButtons();
}

void TCustomRadioGroup::ArrangeButtons() {
    int n = int(buttons_.size());
    if (!n) return;
    TCanvas* c = GetCanvas();
    c->GetFont()->Assign(GetFont());
    int th = c->TextHeight("0");
    TRect area = GetClientRect();
    area.Top += th;
    InflateRect(area, -2, -2);
    int rows = (n + columns_ - 1) / columns_;
    int colW = std::max(1, (area.Width() - 8) / columns_);
    int rowH = std::max(th + 2, area.Height() / std::max(1, rows));
    int h = std::min(rowH, std::max(th + 4, 17));
    for (int i = 0; i < n; ++i) {
        int col = i / rows, row = i % rows;
        int top = area.Top + row * rowH + (rowH - h) / 2;
        buttons_[size_t(i)]->SetBounds(area.Left + 8 + col * colW, top, colW - 4, h);
    }
}

void TCustomRadioGroup::SetItemIndex(int v) {
    if (IsLoading()) {
        itemIndex_ = v;
        return;
    }
    if (v < -1 || v >= items_->GetCount()) v = -1;
    if (v == itemIndex_) return;
    if (itemIndex_ >= 0 && itemIndex_ < int(buttons_.size()))
        buttons_[size_t(itemIndex_)]->SetChecked(false);
    itemIndex_ = v;
    if (v >= 0 && v < int(buttons_.size())) buttons_[size_t(v)]->SetChecked(true);
    for (int i = 0; i < int(buttons_.size()); ++i)
        buttons_[size_t(i)]->SetTabStop(i == v || (v < 0 && i == 0));
}

void TCustomRadioGroup::SetColumns(int v) {
    v = std::clamp(v, 1, 16);
    if (columns_ == v) return;
    columns_ = v;
    ArrangeButtons();
    Invalidate();
}

bool TCustomRadioGroup::CanModify() { return true; }

void TCustomRadioGroup::ButtonClicked(int Index) {
    if (Index == itemIndex_) return;
    SetItemIndex(Index);
    Click();
}

void TCustomRadioGroup::WMSize(TMessage& M) {
    TCustomGroupBox::WMSize(M);
    ArrangeButtons();
}

void TCustomRadioGroup::CMFontChanged(TMessage& M) {
    TCustomGroupBox::CMFontChanged(M);
    ArrangeButtons();
}

void TCustomRadioGroup::CMEnabledChanged(TMessage& M) {
    TCustomGroupBox::CMEnabledChanged(M);
    for (TRadioButton* b : buttons_) b->SetEnabled(GetEnabled());
}

}  // namespace vcl
