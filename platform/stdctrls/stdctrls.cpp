#include "stdctrls/stdctrls.h"

#include <cctype>

namespace vcl {

using namespace win;

DBV_PUBLISHED(TCustomLabel) {
    b.Protected();
    b.Enum("Alignment", &TCustomLabel::GetAlignment, &TCustomLabel::SetAlignment, taLeftJustify);
    b.Enum("Layout", &TCustomLabel::GetLayout, &TCustomLabel::SetLayout, tlTop);
    b.Bool("AutoSize", &TCustomLabel::GetAutoSize, &TCustomLabel::SetAutoSize, true);
    b.Bool("WordWrap", &TCustomLabel::GetWordWrap, &TCustomLabel::SetWordWrap, false);
    b.Bool("Transparent", &TCustomLabel::GetTransparent, &TCustomLabel::SetTransparent, false);
    b.Bool("ShowAccelChar", &TCustomLabel::GetShowAccelChar, &TCustomLabel::SetShowAccelChar,
           true);
    b.Component("FocusControl", &TCustomLabel::GetFocusControl,
                &TCustomLabel::SetFocusControl);
}

DBV_PUBLISHED(TLabel) {
    ColorProp(b, "Color", &TLabel::GetColor, &TLabel::SetColor, clBtnFace)
        .StoredIf(&TLabel::IsColorStored);
    b.Publish({"Align", "Alignment", "Anchors", "AutoSize", "Caption", "Constraints",
               "DragCursor", "DragMode", "Enabled", "FocusControl", "Font", "Layout",
               "ParentColor", "ParentFont", "ParentShowHint", "PopupMenu", "ShowAccelChar",
               "ShowHint", "Transparent", "Visible", "WordWrap", "OnClick", "OnDblClick",
               "OnDragDrop", "OnDragOver", "OnEndDrag", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetControlStyle(GetControlStyle() + TControlStyle{csOpaque, csReplicatable});
    UpdateBoundsRect(Rect(0, 0, 65, 17));
}

void TCustomLabel::Dispatch(TMessage& M) {
    if (M.Msg == CM_DIALOGCHAR) {
        CMDialogChar(M);
        return;
    }
    TGraphicControl::Dispatch(M);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == focusControl_) focusControl_ = nullptr;
}

void TCustomLabel::Loaded() {
    TGraphicControl::Loaded();
    AdjustBounds();
}

std::string TCustomLabel::GetLabelText() const { return GetCaption(); }

void TCustomLabel::DoDrawText(TRect& r, uint32_t flags) {
    std::string text = GetLabelText();
    TCanvas* c = GetCanvas();
    // An empty line still has a height, so an empty label does not shrink to nothing.
    if ((flags & DT_CALCRECT) && (text.empty() || (showAccelChar_ && text == "&")))
        text = " ";
    if (!showAccelChar_) flags |= DT_NOPREFIX;
    c->SetFont(GetFont());
    if (!GetEnabled() && !(flags & DT_CALCRECT)) {
        // The disabled look: the text embossed, highlight below right, shadow on top.
        TRect o = r;
        OffsetRect(o, 1, 1);
        c->GetFont()->SetColor(clBtnHighlight);
        c->DrawText(text, o, flags);
        c->GetFont()->SetColor(clBtnShadow);
        c->DrawText(text, r, flags);
        return;
    }
    c->DrawText(text, r, flags);
}

void TCustomLabel::Paint() {
    static const uint32_t align[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    if (!GetTransparent()) {
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(r);
    }
    c->GetBrush()->SetStyle(bsClear);
    uint32_t flags = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0) | align[alignment_];
    if (layout_ != tlTop) {
        // Measure first, then place the text block in the middle or at the bottom.
        TRect calc = r;
        DoDrawText(calc, flags | DT_CALCRECT);
        int h = calc.Height();
        int top = layout_ == tlBottom ? r.Bottom - h : r.Top + (r.Height() - h) / 2;
        r.Top = top;
        r.Bottom = top + h;
    }
    DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds() {
    if (!autoSize_ || IsLoading()) return;
    TRect r = GetClientRect();
    if (!wordWrap_) r.Right = r.Left + 100000;
    DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
    int left = GetLeft();
    int w = wordWrap_ ? GetWidth() : r.Width();
    if (alignment_ == taRightJustify) left = GetLeft() + GetWidth() - w;
    SetBounds(left, GetTop(), w, r.Height());
}

void TCustomLabel::SetAlignment(TAlignment v) {
    if (alignment_ == v) return;
    alignment_ = v;
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout v) {
    if (layout_ == v) return;
    layout_ = v;
    Invalidate();
}

void TCustomLabel::SetAutoSize(bool v) {
    if (autoSize_ == v) return;
    autoSize_ = v;
    AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool v) {
    if (wordWrap_ == v) return;
    wordWrap_ = v;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
    if (GetTransparent() == v) return;
    SetControlStyle(v ? GetControlStyle() - TControlStyle{csOpaque} : GetControlStyle() + TControlStyle{csOpaque});
    Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
    if (showAccelChar_ == v) return;
    showAccelChar_ = v;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::SetFocusControl(TWinControl* v) {
    if (focusControl_ == v) return;
    if (focusControl_) focusControl_->RemoveFreeNotification(this);
    focusControl_ = v;
    if (v) v->FreeNotification(this);
}

void TCustomLabel::CMTextChanged(TMessage& M) {
    TGraphicControl::CMTextChanged(M);
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::CMFontChanged(TMessage& M) {
    TGraphicControl::CMFontChanged(M);
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::CMEnabledChanged(TMessage& M) {
    TGraphicControl::CMEnabledChanged(M);
    Invalidate();
}

void TCustomLabel::CMDialogChar(TMessage& M) {
    // WParam: the character typed with Alt. The label's accelerator focuses FocusControl.
    if (!focusControl_ || !showAccelChar_ || !GetEnabled() || !GetVisible()) return;
    const std::string text = GetLabelText();
    char ch = char(std::tolower(static_cast<unsigned char>(M.WParam & 0xFF)));
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        if (std::tolower(static_cast<unsigned char>(text[i + 1])) == ch) {
            if (focusControl_->CanFocus()) focusControl_->SetFocus();
            M.Result = 1;
        }
        return;
    }
}

}  // namespace vcl
