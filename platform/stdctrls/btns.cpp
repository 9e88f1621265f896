#include "stdctrls/btns.h"

#include <algorithm>

#include "classes/filer.h"
#include "classes/streams.h"
#include "controls/forms.h"

namespace vcl {

using namespace win;

// ---- TGlyphBitmap ----
DBV_IMPLEMENT_CLASS(TGlyphBitmap)

void TGlyphBitmap::DefineProperties(TFiler& Filer) {
    TBitmap::DefineProperties(Filer);
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { LoadFromStream(s); },
        [this](TStream& s) { SaveToStream(s); }, !GetEmpty());
}

// ---- drawing ----
namespace {

bool Dark(TColor rgb) {
    return GetRValue(rgb) * 30 + GetGValue(rgb) * 59 + GetBValue(rgb) * 11 < 128 * 100;
}

// Copies image `index` of the glyph to (x, y), leaving its transparent pixels; embossed draws
// the dark pixels as a highlight one pixel down-right under a shadow (the disabled look).
void DrawGlyphImage(TCanvas* c, TBitmap* g, int index, int w, int h, int x, int y, bool embossed) {
    TColor transparent = ColorToRGB(g->GetPixel(0, g->GetHeight() - 1)) & 0xFFFFFF;
    int sx0 = index * w;
    auto each = [&](auto&& fn) {
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                TColor p = ColorToRGB(g->GetPixel(sx0 + xx, yy)) & 0xFFFFFF;
                if (p != transparent) fn(xx, yy, p);
            }
    };
    if (!embossed) {
        each([&](int xx, int yy, TColor p) { c->SetPixels(x + xx, y + yy, p); });
        return;
    }
    TColor hi = ColorToRGB(clBtnHighlight), sh = ColorToRGB(clBtnShadow);
    each([&](int xx, int yy, TColor p) {
        if (Dark(p)) c->SetPixels(x + xx + 1, y + yy + 1, hi);
    });
    each([&](int xx, int yy, TColor p) {
        if (Dark(p)) c->SetPixels(x + xx, y + yy, sh);
    });
}

}  // namespace

void DrawButtonFace(TCanvas* c, const TRect& client, TBitmap* glyph, int numGlyphs,
                    TButtonState state, const std::string& caption, TButtonLayout layout,
                    int margin, int spacing, TPoint offset, bool showAccel) {
    numGlyphs = std::clamp(numGlyphs, 1, 4);
    bool hasGlyph = glyph && !glyph->GetEmpty() && glyph->GetWidth() >= numGlyphs;
    int gw = hasGlyph ? glyph->GetWidth() / numGlyphs : 0;
    int gh = hasGlyph ? glyph->GetHeight() : 0;
    uint32_t textFlags = DT_SINGLELINE | (showAccel ? 0 : DT_NOPREFIX);
    TRect tr = Rect(0, 0, client.Width(), 0);
    if (!caption.empty()) c->DrawText(caption, tr, textFlags | DT_CALCRECT);
    int tw = caption.empty() ? 0 : tr.Width(), th = caption.empty() ? 0 : tr.Height();
    bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    int W = client.Width(), H = client.Height();
    int avail = horizontal ? W : H;
    int gsz = horizontal ? gw : gh, tsz = horizontal ? tw : th;
    if (!hasGlyph || caption.empty()) spacing = 0;
    int total = gsz + tsz;
    if (margin < 0) {
        if (spacing < 0) {
            spacing = (avail - total) / 3;
            margin = spacing;
        } else {
            margin = (avail - total - spacing) / 2;
        }
    } else if (spacing < 0) {
        spacing = (avail - total - margin) / 2;
    }
    spacing = std::max(0, spacing);
    margin = std::max(0, margin);
    // Positions along the layout direction, from the glyph's side.
    TPoint gp, tp;
    if (horizontal) {
        gp.Y = (H - gh) / 2;
        tp.Y = (H - th) / 2;
        if (layout == blGlyphLeft) {
            gp.X = margin;
            tp.X = margin + gw + spacing;
        } else {
            gp.X = W - margin - gw;
            tp.X = gp.X - spacing - tw;
        }
    } else {
        gp.X = (W - gw) / 2;
        tp.X = (W - tw) / 2;
        if (layout == blGlyphTop) {
            gp.Y = margin;
            tp.Y = margin + gh + spacing;
        } else {
            gp.Y = H - margin - gh;
            tp.Y = gp.Y - spacing - th;
        }
    }
    int ox = client.Left + offset.X, oy = client.Top + offset.Y;
    if (hasGlyph) {
        int index = 0;
        bool embossed = false;
        switch (state) {
            case bsDisabled:
                if (numGlyphs > 1) index = 1;
                else embossed = true;
                break;
            case bsDown: index = numGlyphs > 2 ? 2 : 0; break;
            case bsExclusive: index = numGlyphs > 3 ? 3 : numGlyphs > 2 ? 2 : 0; break;
            default: break;
        }
        DrawGlyphImage(c, glyph, index, gw, gh, ox + gp.X, oy + gp.Y, embossed);
    }
    if (!caption.empty()) {
        c->GetBrush()->SetStyle(bsClear);
        TRect t = Rect(ox + tp.X, oy + tp.Y, ox + tp.X + tw, oy + tp.Y + th);
        if (state == bsDisabled) {
            TColor keep = c->GetFont()->GetColor();
            TRect h = t;
            OffsetRect(h, 1, 1);
            c->GetFont()->SetColor(clBtnHighlight);
            c->DrawText(caption, h, textFlags);
            c->GetFont()->SetColor(clBtnShadow);
            c->DrawText(caption, t, textFlags);
            c->GetFont()->SetColor(keep);
        } else {
            c->DrawText(caption, t, textFlags);
        }
    }
}

// ---- TSpeedButton ----
DBV_PUBLISHED(TSpeedButton) {
    b.Bool("AllowAllUp", &TSpeedButton::GetAllowAllUp, &TSpeedButton::SetAllowAllUp, false);
    b.Int("GroupIndex", &TSpeedButton::GetGroupIndex, &TSpeedButton::SetGroupIndex, 0);
    b.Bool("Down", &TSpeedButton::GetDown, &TSpeedButton::SetDown, false);
    b.Bool("Flat", &TSpeedButton::GetFlat, &TSpeedButton::SetFlat, false);
    b.Object("Glyph", &TSpeedButton::GetGlyph, &TSpeedButton::SetGlyph);
    b.Enum("Layout", &TSpeedButton::GetLayout, &TSpeedButton::SetLayout, blGlyphLeft);
    b.Int("Margin", &TSpeedButton::GetMargin, &TSpeedButton::SetMargin, -1);
    b.Int("NumGlyphs", &TSpeedButton::GetNumGlyphs, &TSpeedButton::SetNumGlyphs, 1);
    b.Int("Spacing", &TSpeedButton::GetSpacing, &TSpeedButton::SetSpacing, 4);
    b.Publish({"Align", "Anchors", "Caption", "Constraints", "Enabled", "Font", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "Visible", "OnClick", "OnDblClick",
               "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetControlStyle({csCaptureMouse, csDoubleClicks, csClickEvents, csSetCaption});
    UpdateBoundsRect(Rect(0, 0, 23, 22));
    glyph_ = Create<TGlyphBitmap>();
    glyph_->OnChange = [this](TObject*) { GlyphChanged(); };
}

TSpeedButton::~TSpeedButton() {
    glyph_->OnChange = nullptr;
    glyph_->Free();
}

void TSpeedButton::GlyphChanged() {
    int w = glyph_->GetWidth(), h = glyph_->GetHeight();
    if (!glyph_->GetEmpty() && h > 0 && w % h == 0) numGlyphs_ = std::clamp(w / h, 1, 4);
    Invalidate();
}

void TSpeedButton::SetGlyph(TBitmap* v) {
    if (v) glyph_->Assign(v);
    else glyph_->SetSize(0, 0);
    GlyphChanged();
}

void TSpeedButton::SetNumGlyphs(int v) {
    v = std::clamp(v, 1, 4);
    if (numGlyphs_ == v) return;
    numGlyphs_ = v;
    Invalidate();
}

void TSpeedButton::SetFlat(bool v) {
    if (flat_ == v) return;
    flat_ = v;
    Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout v) {
    if (layout_ == v) return;
    layout_ = v;
    Invalidate();
}

void TSpeedButton::SetMargin(int v) {
    if (v < -1) v = -1;
    if (margin_ == v) return;
    margin_ = v;
    Invalidate();
}

void TSpeedButton::SetSpacing(int v) {
    if (v < -1) v = -1;
    if (spacing_ == v) return;
    spacing_ = v;
    Invalidate();
}

void TSpeedButton::SetGroupIndex(int v) {
    if (groupIndex_ == v) return;
    groupIndex_ = v;
    if (!IsLoading()) UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool v) {
    if (allowAllUp_ == v) return;
    allowAllUp_ = v;
    if (!IsLoading()) UpdateExclusive();
}

void TSpeedButton::SetDown(bool v) {
    if (groupIndex_ == 0) v = false;
    if (IsLoading()) {
        // The group is settled once every button has been read (Loaded).
        down_ = v;
        state_ = v ? bsExclusive : bsUp;
        return;
    }
    if (v == down_) return;
    if (down_ && !allowAllUp_) return;
    down_ = v;
    state_ = v ? bsExclusive : bsUp;
    Invalidate();
    if (v) UpdateExclusive();
}

void TSpeedButton::UpdateExclusive() {
    if (groupIndex_ == 0 || !GetParent()) return;
    for (TControl* c : GetParent()->ControlList()) {
        auto* o = dynamic_cast<TSpeedButton*>(c);
        if (!o || o == this || o->groupIndex_ != groupIndex_) continue;
        if (down_ && o->down_) {
            o->down_ = false;
            o->state_ = bsUp;
            o->Invalidate();
        }
        o->allowAllUp_ = allowAllUp_;
    }
}

void TSpeedButton::Loaded() {
    TGraphicControl::Loaded();
    if (down_) UpdateExclusive();
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !GetEnabled()) return;
    if (!down_) {
        state_ = bsDown;
        Invalidate();
    }
    dragging_ = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!dragging_) return;
    bool inside = PtInRect(GetClientRect(), {X, Y});
    // Pressed shows only inside; outside the button looks as it would without the press.
    TButtonState s = down_ ? bsExclusive : (inside ? bsDown : bsUp);
    if (s != state_) {
        state_ = s;
        Invalidate();
    }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    bool click = false;
    if (Button == mbLeft && dragging_) {
        dragging_ = false;
        click = PtInRect(GetClientRect(), {X, Y});
        if (groupIndex_ == 0) {
            state_ = bsUp;
        } else if (click) {
            SetDown(!down_);
            state_ = down_ ? bsExclusive : bsUp;
        } else {
            state_ = down_ ? bsExclusive : bsUp;
        }
        Invalidate();
    }
    // The base turns a release inside into Click.
    TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TSpeedButton::CMCancelMode(TMessage& M) {
    TGraphicControl::CMCancelMode(M);
    if (dragging_) {
        dragging_ = false;
        state_ = down_ ? bsExclusive : bsUp;
        Invalidate();
    }
}

void TSpeedButton::CMMouseEnter(TMessage& M) {
    TGraphicControl::CMMouseEnter(M);
    mouseIn_ = true;
    if (flat_ && GetEnabled()) Invalidate();
}

void TSpeedButton::CMMouseLeave(TMessage& M) {
    TGraphicControl::CMMouseLeave(M);
    mouseIn_ = false;
    if (flat_ && GetEnabled()) Invalidate();
}

void TSpeedButton::CMEnabledChanged(TMessage& M) {
    TGraphicControl::CMEnabledChanged(M);
    Invalidate();
}

void TSpeedButton::CMTextChanged(TMessage& M) {
    TGraphicControl::CMTextChanged(M);
    Invalidate();
}

void TSpeedButton::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    TButtonState shown = GetEnabled() ? state_ : bsDisabled;
    if (!GetEnabled() && down_) shown = bsDisabled;
    bool pushed = state_ == bsDown || state_ == bsExclusive;
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clBtnFace);
    if (!flat_) {
        c->DrawFrameControl(r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    } else {
        c->FillRect(r);
        TRect e = r;
        if (pushed) c->DrawEdge(e, BDR_SUNKENOUTER, BF_RECT);
        else if (mouseIn_ && GetEnabled()) c->DrawEdge(e, BDR_RAISEDINNER, BF_RECT);
    }
    TRect face = r;
    InflateRect(face, -2, -2);
    if (state_ == bsExclusive && (!flat_ || !mouseIn_)) {
        // A latched button: the face is dithered with the highlight colour.
        TColor hi = ColorToRGB(clBtnHighlight), fc = ColorToRGB(clBtnFace);
        for (int y = face.Top; y < face.Bottom; ++y)
            for (int x = face.Left; x < face.Right; ++x) c->SetPixels(x, y, ((x + y) & 1) ? hi : fc);
    }
    c->GetFont()->Assign(GetFont());
    TPoint offset = pushed ? TPoint{1, 1} : TPoint{0, 0};
    DrawButtonFace(c, face, glyph_, numGlyphs_, shown, GetCaption(), layout_, margin_, spacing_,
                   offset);
}

// ---- TBitBtn ----
namespace {
struct KindInfo {
    const char* Caption;
    int ModalResult;
};
const KindInfo& Kind(TBitBtnKind k) {
    static const KindInfo kinds[] = {
        {"", mrNone},          {"OK", mrOk},         {"Cancel", mrCancel}, {"&Help", mrNone},
        {"&Yes", mrYes},       {"&No", mrNo},        {"&Close", mrNone},   {"Abort", mrAbort},
        {"&Retry", mrRetry},   {"&Ignore", mrIgnore}, {"&All", mrAll},
    };
    return kinds[int(k)];
}
}  // namespace

std::string TBitBtn::KindCaption(TBitBtnKind k) { return Kind(k).Caption; }
int TBitBtn::KindModalResult(TBitBtnKind k) { return Kind(k).ModalResult; }

void MakeKindGlyph(TBitmap* bmp, TBitBtnKind kind, int size) {
    if (kind == bkCustom) {
        bmp->SetSize(0, 0);
        return;
    }
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(size * 2, size);
    TCanvas* c = bmp->GetCanvas();
    // Olive is the transparent colour (the bottom-left pixel).
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clOlive);
    c->FillRect(Rect(0, 0, size * 2, size));
    for (int img = 0; img < 2; ++img) {
        int x0 = img * size;
        bool dis = img == 1;
        auto col = [&](TColor cl) { return dis ? clGray : cl; };
        auto thick = [&](std::vector<TPoint> pts, TColor cl, int w) {
            c->GetPen()->SetColor(col(cl));
            for (int d = 0; d < w; ++d) {
                c->MoveTo(x0 + pts[0].X, pts[0].Y + d);
                for (size_t i = 1; i < pts.size(); ++i) c->LineTo(x0 + pts[i].X, pts[i].Y + d);
            }
        };
        auto letter = [&](const char* s, TColor cl) {
            c->GetFont()->SetName("Arial");
            c->GetFont()->SetHeight(-(size - 3));
            c->GetFont()->SetStyle({fsBold});
            c->GetFont()->SetColor(col(cl));
            c->GetBrush()->SetStyle(bsClear);
            TRect t = Rect(x0, 0, x0 + size, size);
            c->DrawText(s, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            c->GetBrush()->SetStyle(bsSolid);
        };
        int s = size;
        switch (kind) {
            case bkOK:
            case bkYes: thick({{3, s / 2}, {s / 2 - 2, s - 6}, {s - 3, 3}}, clGreen, 3); break;
            case bkAll:
                thick({{1, s / 2}, {s / 2 - 4, s - 6}, {s - 7, 3}}, clGreen, 2);
                thick({{6, s / 2}, {s / 2 + 1, s - 6}, {s - 2, 3}}, clGreen, 2);
                break;
            case bkCancel:
            case bkAbort:
                thick({{4, 3}, {s - 5, s - 6}}, clRed, 3);
                thick({{s - 5, 3}, {4, s - 6}}, clRed, 3);
                break;
            case bkNo:
                c->GetPen()->SetColor(col(clRed));
                c->GetBrush()->SetStyle(bsClear);
                for (int d = 0; d < 2; ++d) c->Ellipse(x0 + 2 + d, 2 + d, x0 + s - 2 - d, s - 2 - d);
                c->GetBrush()->SetStyle(bsSolid);
                thick({{5, s - 6}, {s - 6, 4}}, clRed, 2);
                break;
            case bkHelp: letter("?", clNavy); break;
            case bkIgnore: letter("!", clTeal); break;
            case bkRetry:
                c->GetPen()->SetColor(col(clGreen));
                c->GetBrush()->SetStyle(bsClear);
                for (int d = 0; d < 2; ++d) c->Ellipse(x0 + 3 + d, 3 + d, x0 + s - 3 - d, s - 3 - d);
                c->GetBrush()->SetColor(clOlive);
                c->FillRect(Rect(x0 + s / 2, 1, x0 + s - 1, s / 2));
                c->GetBrush()->SetColor(col(clGreen));
                c->GetPen()->SetColor(col(clGreen));
                c->Polygon({{x0 + s / 2 - 1, 0}, {x0 + s / 2 + 4, 4}, {x0 + s / 2 - 1, 8}});
                break;
            case bkClose:
                c->GetPen()->SetColor(col(clMaroon));
                c->GetBrush()->SetColor(col(clTeal));
                c->Rectangle(x0 + 4, 1, x0 + s - 4, s - 1);
                c->GetBrush()->SetColor(col(clYellow));
                c->FillRect(Rect(x0 + s - 8, s / 2, x0 + s - 6, s / 2 + 2));
                break;
            default: break;
        }
    }
    bmp->SetModified(true);
}

DBV_PUBLISHED(TBitBtn) {
    b.Enum("Kind", &TBitBtn::GetKind, &TBitBtn::SetKind, bkCustom);
    b.Object("Glyph", &TBitBtn::GetGlyph, &TBitBtn::SetGlyph).StoredIf(&TBitBtn::IsCustomGlyph);
    b.Enum("Layout", &TBitBtn::GetLayout, &TBitBtn::SetLayout, blGlyphLeft);
    b.Int("Margin", &TBitBtn::GetMargin, &TBitBtn::SetMargin, -1);
    b.Int("NumGlyphs", &TBitBtn::GetNumGlyphs, &TBitBtn::SetNumGlyphs, 1);
    b.Int("Spacing", &TBitBtn::GetSpacing, &TBitBtn::SetSpacing, 4);
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {
    glyph_ = Create<TGlyphBitmap>();
    glyph_->OnChange = [this](TObject*) { GlyphChanged(); };
}

TBitBtn::~TBitBtn() {
    glyph_->OnChange = nullptr;
    glyph_->Free();
}

void TBitBtn::GlyphChanged() {
    if (!settingKindGlyph_) customGlyph_ = !glyph_->GetEmpty();
    int w = glyph_->GetWidth(), h = glyph_->GetHeight();
    if (!glyph_->GetEmpty() && h > 0 && w % h == 0) numGlyphs_ = std::clamp(w / h, 1, 4);
    Invalidate();
}

void TBitBtn::SetGlyph(TBitmap* v) {
    if (v) glyph_->Assign(v);
    else glyph_->SetSize(0, 0);
    GlyphChanged();
}

void TBitBtn::SetNumGlyphs(int v) {
    v = std::clamp(v, 1, 4);
    if (numGlyphs_ == v) return;
    numGlyphs_ = v;
    Invalidate();
}

void TBitBtn::SetLayout(TButtonLayout v) {
    if (layout_ == v) return;
    layout_ = v;
    Invalidate();
}

void TBitBtn::SetMargin(int v) {
    if (v < -1) v = -1;
    if (margin_ == v) return;
    margin_ = v;
    Invalidate();
}

void TBitBtn::SetSpacing(int v) {
    if (v < -1) v = -1;
    if (spacing_ == v) return;
    spacing_ = v;
    Invalidate();
}

void TBitBtn::SetKind(TBitBtnKind v) {
    v = ToEnum<TBitBtnKind>(v);
    if (kind_ == v) return;
    kind_ = v;
    if (v == bkCustom) {
        // The glyph shown stays, and is now the button's own (written to form files).
        customGlyph_ = !glyph_->GetEmpty();
        return;
    }
    // A form file holds the caption, modal result and default flags as they were.
    if (!IsLoading()) {
        SetCaption(KindCaption(v));
        SetModalResult(KindModalResult(v));
        SetDefault(v == bkOK || v == bkYes);
        SetCancel(v == bkCancel || v == bkNo);
    }
    // A glyph of the user's own stays.
    if (!customGlyph_) {
        settingKindGlyph_ = true;
        MakeKindGlyph(glyph_, v);
        GlyphChanged();
        settingKindGlyph_ = false;
    }
}

bool TBitBtn::IsCustomCaption() const { return kind_ == bkCustom || GetCaption() != KindCaption(kind_); }

bool TBitBtn::IsCustomModalResult() const {
    return kind_ == bkCustom || GetModalResult() != KindModalResult(kind_);
}

void TBitBtn::Click() {
    TButton::Click();
    if (kind_ == bkClose)
        if (TCustomForm* f = GetParentForm(this)) f->Close();
}

void TBitBtn::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clBtnFace);
    c->FillRect(r);
    if (IsActive() && GetParentForm(this) && GetParentForm(this)->GetActive()) {
        c->GetBrush()->SetColor(clWindowFrame);
        c->FrameRect(r);
        InflateRect(r, -1, -1);
    }
    TRect e = r;
    c->DrawEdge(e, Pressed() ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    c->GetFont()->Assign(GetFont());
    TRect face = r;
    InflateRect(face, -2, -2);
    TPoint offset = Pressed() ? TPoint{1, 1} : TPoint{0, 0};
    DrawButtonFace(c, face, glyph_, numGlyphs_, GetEnabled() ? (Pressed() ? bsDown : bsUp) : bsDisabled,
                   GetCaption(), layout_, margin_, spacing_, offset);
    if (Focused()) {
        TRect f = r;
        InflateRect(f, -3, -3);
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(clBtnFace);
        c->DrawFocusRect(f);
    }
}

}  // namespace vcl
