/*
 * A panel of ten speed buttons that drive the dataset behind a data source: move, insert, delete,
 * edit, post, cancel and refresh. A TNavDataLink passes the dataset's state and movement on to
 * DataChanged, EditingChanged and ActiveChanged, which enable or disable the buttons, and BtnClick
 * runs the dataset call that matches the pressed button. Each glyph is drawn in code as a strip of
 * two images, one normal and one gray. AdjustSize shares the width among the visible buttons, and
 * sizing_ keeps SetBounds and WMSize from resizing each other in a loop. Prior and Next repeat
 * while they are held down.
 */
#include "dbctrls/dbnav.h"

#include <algorithm>
#include <cmath>

#include "controls/msgbox.h"

namespace vcl {

using namespace win;

// The navigator's link: dataset state and movement reach the button states.
class TNavDataLink : public TDataLink {
    DBV_CLASS(TNavDataLink, TDataLink)
public:
    TNavDataLink() = default;
    // Back-pointer to the navigator that gets the callbacks; BeforeDestruction clears it, so calls
    // that arrive late do nothing.
    TDBNavigator* Navigator = nullptr;

protected:
    // A change into or out of edit mode updates the Insert, Edit, Post, Cancel and Refresh
    // buttons.
    void EditingChanged() override {
        if (Navigator) Navigator->EditingChanged();
    }
    // Movement and data changes update the First, Prior, Next, Last and Delete buttons.
    void DataSetChanged() override {
        if (Navigator) Navigator->DataChanged();
    }
    void ActiveChanged() override {
        if (Navigator) Navigator->ActiveChanged();
    }
};
DBV_IMPLEMENT_CLASS(TNavDataLink)

// ---- glyphs ----

void MakeNavGlyph(TBitmap* bmp, TNavigateBtn button, int size) {
    // The strip is size*2 wide: the left image is drawn in black, the right in gray, to match
    // SetNumGlyphs(2) in InitButtons.
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(size * 2, size);
    TCanvas* c = bmp->GetCanvas();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clOlive);
    c->FillRect(Rect(0, 0, size * 2, size));
    // s is the side of one image and m its middle; x moves the drawing into the second image on
    // the second pass.
    int s = size, m = size / 2;
    for (int img = 0; img < 2; ++img) {
        int x = img * size;
        TColor ink = img == 0 ? clBlack : clGray;
        c->GetPen()->SetColor(ink);
        c->GetBrush()->SetColor(ink);
        // A filled triangle with its tip on the middle line at tipX and a vertical base at baseX;
        // for size 16 (m 8) the base runs from y 2 to y 14.
        auto tri = [&](int tipX, int baseX) {
            c->Polygon({TPoint{x + tipX, m}, TPoint{x + baseX, m - (s / 2 - 2)}, TPoint{x + baseX, m + (s / 2 - 2)}});
        };
        auto bar = [&](int bx) { c->FillRect(Rect(x + bx, 2, x + bx + 2, s - 2)); };
        switch (button) {
            case nbFirst:
                bar(2);
                tri(4, s - 3);
                break;
            // Prior points left (tip at 3, base at s-4); Next is the same shape mirrored.
            case nbPrior: tri(3, s - 4); break;
            case nbNext: tri(s - 4, 3); break;
            case nbLast:
                tri(s - 5, 2);
                bar(s - 4);
                break;
            case nbInsert:
                c->FillRect(Rect(x + 2, m - 1, x + s - 2, m + 1));
                c->FillRect(Rect(x + m - 1, 2, x + m + 1, s - 2));
                break;
            // Only the horizontal stroke of the Insert cross, a minus sign.
            case nbDelete: c->FillRect(Rect(x + 2, m - 1, x + s - 2, m + 1)); break;
            case nbEdit:
                c->Polygon({TPoint{x + m, 2}, TPoint{x + 2, s - 4}, TPoint{x + s - 2, s - 4}});
                break;
            case nbPost:
                // The check mark is drawn twice, one pixel lower the second time, so its lines are
                // two pixels thick.
                for (int d = 0; d < 2; ++d) {
                    c->MoveTo(x + 2, m + d);
                    c->LineTo(x + m - 1, s - 3 + d);
                    c->LineTo(x + s - 2, 2 + d);
                }
                break;
            case nbCancel:
                for (int d = 0; d < 2; ++d) {
                    c->MoveTo(x + 2 + d, 2);
                    c->LineTo(x + s - 2 + d, s - 2);
                    c->MoveTo(x + s - 3 + d, 2);
                    c->LineTo(x + 1 + d, s - 2);
                }
                break;
            case nbRefresh:
                // Three quarters of a circle, open at the top right, with an arrow head there.
                for (int d = 0; d < 2; ++d) {
                    std::vector<TPoint> arc;
                    // The second pass shrinks the radius by one pixel, which thickens the arc.
                    double r = s / 2.0 - 2 - d;
                    for (int k = 0; k <= 12; ++k) {
                        // Angles run from 0.5π to 2π in 12 steps of 0.125π, so the top-right
                        // quadrant stays open; y is subtracted because screen y grows downward.
                        double a = 3.14159265 * (0.5 + 1.5 * k / 12.0);
                        arc.push_back({x + int(m + r * std::cos(a) + 0.5), int(m - r * std::sin(a) + 0.5)});
                    }
                    c->Polyline(arc);
                }
                c->Polygon({TPoint{x + s - 2, 1}, TPoint{x + s - 2, m - 1}, TPoint{x + m + 1, m - 1}});
                break;
        }
    }
}

// ---- TNavButton ----

DBV_IMPLEMENT_CLASS(TNavButton)

TNavButton::TNavButton(TComponent* AOwner) : TSpeedButton(AOwner) {}

// Stops the repeat timer, whose OnTimer captures this, before the button goes away.
TNavButton::~TNavButton() { StopTimer(); }

void TNavButton::StopTimer() {
    // timer_ is cleared and OnTimer unhooked before Free, so a call made during the free finds no
    // timer.
    if (!timer_) return;
    TTimer* t = timer_;
    timer_ = nullptr;
    t->OnTimer = nullptr;
    t->Free();
}

void TNavButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TSpeedButton::MouseDown(Button, Shift, X, Y);
    // Only a left press on an enabled button with nsAllowTimer repeats; a new press replaces any
    // running timer.
    if (Button == mbLeft && navStyle_.Contains(nsAllowTimer) && GetEnabled()) {
        StopTimer();
        // The timer has no owner, so StopTimer alone frees it.
        timer_ = Create<TTimer>(nullptr);
        timer_->SetEnabled(false);
        timer_->OnTimer = [this](TObject*) { TimerExpired(); };
        // The first repeat waits InitRepeatPause; TimerExpired then switches to RepeatPause.
        timer_->SetInterval(InitRepeatPause);
        timer_->SetEnabled(true);
    }
}

void TNavButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    StopTimer();
    TSpeedButton::MouseUp(Button, Shift, X, Y);
}

void TNavButton::CMCancelMode(TMessage& M) {
    StopTimer();
    TSpeedButton::CMCancelMode(M);
}

// While held down with the pointer on it, the button clicks again; an action that fails (or
// disables the button at the end of the dataset) stops the repeat.
void TNavButton::TimerExpired() {
    if (!timer_) return;
    timer_->SetInterval(RepeatPause);
    // When the pointer is dragged off, the button is no longer down, so the timer keeps ticking
    // without clicking until the pointer comes back or the button is released.
    if (GetState() == bsDown && GetMouseCapture() && GetEnabled()) {
        try {
            Click();
        } catch (...) {
            StopTimer();
            throw;
        }
    }
    // For example, Next at the end of the dataset is disabled by DataChanged during Click, and the
    // repeat stops here.
    if (!GetEnabled()) StopTimer();
}

// ---- TDBNavigator ----

namespace {
// In TNavigateBtn order: entry i names button i, which becomes the component name "B" + name.
const char* const kButtonNames[] = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};
// AdjustSize never makes the bar narrower than the visible count × 20 or lower than 18.
constexpr int kMinBtnWidth = 20, kMinBtnHeight = 18;

}  // namespace

DBV_PUBLISHED(TDBNavigator) {
    b.Component("DataSource", &TDBNavigator::GetDataSource, &TDBNavigator::SetDataSource);
    b.Set("VisibleButtons", "TButtonSet", &TDBNavigator::GetVisibleButtons, &TDBNavigator::SetVisibleButtons,
          TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
    b.Bool("Flat", &TDBNavigator::GetFlat, &TDBNavigator::SetFlat, false);
    b.Object("Hints", &TDBNavigator::GetHints, &TDBNavigator::SetHints);
    b.Bool("ConfirmDelete", &TDBNavigator::GetConfirmDelete, &TDBNavigator::SetConfirmDelete, true);
    b.Publish({"Align", "Anchors", "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled",
               "ParentCtl3D", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop",
               "Visible", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnResize", "OnStartDrag"});
}

// Indexed by the button's enum value, so the order must match kButtonNames.
const char* TDBNavigator::DefaultHint(TNavigateBtn b) {
    static const char* const hints[] = {"First record", "Prior record", "Next record", "Last record",
                                        "Insert record", "Delete record", "Edit record", "Post edit",
                                        "Cancel edit", "Refresh data"};
    return hints[int(b)];
}

TDBNavigator::TDBNavigator(TComponent* AOwner) : TCustomPanel(AOwner) {
    // Buttons only: no child controls from the designer, no caption from the name.
    SetControlStyle(GetControlStyle() - TControlStyle{csAcceptsControls, csSetCaption} + TControlStyle{csOpaque});
    // Made before the buttons are, so later link callbacks reach this navigator.
    dataLink_ = MakeOwned<TNavDataLink>();
    dataLink_->Navigator = this;
    hints_ = MakeOwned<TStringList>();
    hints_->OnChange = [this](TObject*) { InitHints(); };
    SetBevelOuter(bvNone);
    SetBevelInner(bvNone);
    InitButtons();
    // Starts at 241×25; AdjustSize then gives ten buttons 241/10 = 24 pixels each and, while
    // unaligned, narrows the bar to 240.
    UpdateBoundsRect(Rect(0, 0, 241, 25));
    int w = GetWidth(), h = GetHeight();
    AdjustSize(w, h);
    UpdateBoundsRect(Rect(0, 0, w, h));
    // With no data source set yet, this disables every button.
    ActiveChanged();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::BeforeDestruction() {
    // Detaches the link and the hints handler before the buttons are destroyed, so no callback
    // reaches a half-destroyed navigator.
    dataLink_->Navigator = nullptr;
    dataLink_->SetDataSource(nullptr);
    if (hints_) hints_->OnChange = nullptr;
    TCustomPanel::BeforeDestruction();
}

void TDBNavigator::Dispatch(TMessage& M) {
    // Answers CM_GETDATALINK with the link's pointer in Result and does not pass the message on to
    // the panel.
    if (M.Msg == CM_GETDATALINK) {
        M.Result = reinterpret_cast<LRESULT>(static_cast<TDataLink*>(dataLink_.get()));
        return;
    }
    TCustomPanel::Dispatch(M);
}

void TDBNavigator::InitButtons() {
    // buttons_ is indexed by TNavigateBtn, so buttons_[nbNext] is the Next button.
    for (int i = 0; i < 10; ++i) {
        auto b = TNavigateBtn(i);
        auto* btn = Create<TNavButton>(this);
        btn->SetIndex(b);
        btn->SetFlat(flat_);
        btn->SetName(std::string("B") + kButtonNames[i]);
        btn->SetCaption("");
        btn->SetVisible(visibleButtons_.Contains(b));
        btn->SetEnabled(true);
        btn->SetBounds(i * kMinBtnWidth, 0, kMinBtnWidth, kMinBtnHeight);
        TOwned<TBitmap> glyph = MakeOwned<TBitmap>();
        MakeNavGlyph(glyph.get(), b);
        btn->SetGlyph(glyph.get());
        btn->SetNumGlyphs(2);
        btn->OnClick = [this, b](TObject*) { BtnClick(b); };
        btn->SetParent(this);
        buttons_[i] = btn;
    }
    // Only Prior and Next repeat while held.
    buttons_[nbPrior]->SetNavStyle(TNavButtonStyle{nsAllowTimer});
    buttons_[nbNext]->SetNavStyle(TNavButtonStyle{nsAllowTimer});
    InitHints();
}

void TDBNavigator::InitHints() {
    for (int i = 0; i < 10; ++i) {
        // The hints' OnChange can run before the buttons exist; this stops at the first missing
        // button.
        if (!buttons_[i]) return;
        // A missing or empty line keeps that button's default hint, so a hint list can override
        // only some buttons.
        std::string h = i < hints_->GetCount() ? hints_->Get(i) : std::string();
        buttons_[i]->SetHint(h.empty() ? DefaultHint(TNavigateBtn(i)) : h);
    }
}

void TDBNavigator::SetHints(TStrings* v) { hints_->Assign(v); }

TDataSource* TDBNavigator::GetDataSource() const { return dataLink_->GetDataSource(); }

void TDBNavigator::SetDataSource(TDataSource* v) {
    dataLink_->SetDataSource(v);
    // While loading, Loaded calls ActiveChanged once the stream is read.
    if (!IsLoading()) ActiveChanged();
}

void TDBNavigator::SetVisibleButtons(TNavButtonSet v) {
    visibleButtons_ = v;
    for (int i = 0; i < 10; ++i) buttons_[i]->SetVisible(v.Contains(TNavigateBtn(i)));
    int w = GetWidth(), h = GetHeight();
    AdjustSize(w, h);
    // Calls the panel's SetBounds directly, so this class's SetBounds does not run AdjustSize a
    // second time.
    if (w != GetWidth() || h != GetHeight()) TCustomPanel::SetBounds(GetLeft(), GetTop(), w, h);
    Invalidate();
}

void TDBNavigator::SetFlat(bool v) {
    if (flat_ == v) return;
    flat_ = v;
    for (TNavButton* b : buttons_) b->SetFlat(v);
}

// The visible buttons share the width; the pixels left over go one each to buttons spread
// across the bar, so the bar is filled edge to edge.
void TDBNavigator::AdjustSize(int& w, int& h) {
    // Does nothing before the buttons exist or while loading; Loaded sizes the bar afterwards.
    if (!buttons_[0] || IsLoading()) return;
    int count = 0;
    for (int i = 0; i < 10; ++i)
        if (buttons_[i]->GetVisible()) ++count;
    // With no visible button, count is taken as 1 so the division below is safe.
    if (count == 0) count = 1;
    w = std::max(w, count * kMinBtnWidth);
    h = std::max(h, kMinBtnHeight);
    int btnWidth = w / count;
    int whole = count * btnWidth;
    // Only an unaligned bar snaps to a whole multiple of the button width; an aligned bar keeps
    // its width and spreads the leftover.
    if (GetAlign() == alNone) w = whole;
    // For example, aligned at 245 with 10 buttons: width 24, space 5, remain 5; remain goes 0,
    // -5→5, 0, -5→5 and so on, so every second button gets 25 and the total is 245.
    int x = 0, space = w - whole, remain = count / 2;
    for (int i = 0; i < 10; ++i) {
        TNavButton* b = buttons_[i];
        if (!b->GetVisible()) {
            // Hidden buttons are parked just past the right edge.
            b->SetBounds(w + 1, 0, btnWidth, h);
            continue;
        }
        int extra = 0;
        if (space != 0) {
            remain -= space;
            if (remain < 0) {
                remain += count;
                extra = 1;
            }
        }
        b->SetBounds(x, 0, btnWidth + extra, h);
        x += btnWidth + extra;
    }
}

void TDBNavigator::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    int w = AWidth, h = AHeight;
    // While WMSize is adjusting, the requested bounds pass through unchanged.
    if (!sizing_ && buttons_[0]) AdjustSize(w, h);
    TCustomPanel::SetBounds(ALeft, ATop, w, h);
}

void TDBNavigator::WMSize(TMessage& M) {
    TCustomPanel::WMSize(M);
    if (sizing_) return;
    // An aligned navigator is sized by its parent: the buttons follow.
    sizing_ = true;
    // sizing_ is reset even when an exception leaves the block.
    try {
        int w = GetWidth(), h = GetHeight();
        AdjustSize(w, h);
        if (w != GetWidth() || h != GetHeight()) TCustomPanel::SetBounds(GetLeft(), GetTop(), w, h);
    } catch (...) {
        sizing_ = false;
        throw;
    }
    sizing_ = false;
}

void TDBNavigator::Loaded() {
    TCustomPanel::Loaded();
    // Applies the streamed VisibleButtons and size now that AdjustSize is no longer skipped for
    // loading.
    for (int i = 0; i < 10; ++i) buttons_[i]->SetVisible(visibleButtons_.Contains(TNavigateBtn(i)));
    int w = GetWidth(), h = GetHeight();
    AdjustSize(w, h);
    if (w != GetWidth() || h != GetHeight()) TCustomPanel::SetBounds(GetLeft(), GetTop(), w, h);
    InitHints();
    ActiveChanged();
}

void TDBNavigator::BtnClick(TNavigateBtn Index) {
    TDataSource* ds = GetDataSource();
    // Acts only on an active dataset; OnClick below fires whether or not an action ran.
    if (ds && ds->GetState() != dsInactive && ds->GetDataSet()) {
        if (!IsDesigning() && BeforeAction) BeforeAction(this, Index);
        TDataSet* d = ds->GetDataSet();
        switch (Index) {
            case nbFirst: d->First(); break;
            case nbPrior: d->Prior(); break;
            case nbNext: d->Next(); break;
            case nbLast: d->Last(); break;
            case nbInsert: d->Insert(); break;
            case nbEdit: d->Edit(); break;
            case nbCancel: d->Cancel(); break;
            case nbPost: d->Post(); break;
            case nbRefresh: d->Refresh(); break;
            case nbDelete:
                // Any answer but Cancel deletes the record.
                if (!confirmDelete_ ||
                    MessageDlg("Delete record?", mtConfirmation, TMsgDlgButtons{mbOK, mbCancel}, 0) != mrCancel)
                    d->Delete();
                break;
        }
    }
    if (!IsDesigning() && OnClick) OnClick(this, Index);
}

void TDBNavigator::DataChanged() {
    bool active = GetEnabled() && dataLink_->GetActive();
    TDataSet* ds = active ? dataLink_->GetDataSet() : nullptr;
    // Both BOF and EOF set means the dataset is empty, which disables Delete.
    bool up = ds && !ds->GetBOF();
    bool down = ds && !ds->GetEOF();
    buttons_[nbFirst]->SetEnabled(up);
    buttons_[nbPrior]->SetEnabled(up);
    buttons_[nbNext]->SetEnabled(down);
    buttons_[nbLast]->SetEnabled(down);
    buttons_[nbDelete]->SetEnabled(ds && ds->GetCanModify() && !(ds->GetBOF() && ds->GetEOF()));
}

void TDBNavigator::EditingChanged() {
    TDataSet* ds = GetEnabled() && dataLink_->GetActive() ? dataLink_->GetDataSet() : nullptr;
    bool canModify = ds && ds->GetCanModify();
    bool editing = dataLink_->GetEditing();
    buttons_[nbInsert]->SetEnabled(canModify);
    buttons_[nbEdit]->SetEnabled(canModify && !editing);
    buttons_[nbPost]->SetEnabled(canModify && editing);
    buttons_[nbCancel]->SetEnabled(canModify && editing);
    // Refresh is also tied to CanModify.
    buttons_[nbRefresh]->SetEnabled(canModify);
}

void TDBNavigator::ActiveChanged() {
    if (!buttons_[0]) return;
    // A disabled navigator or an inactive link disables all ten buttons.
    if (!(GetEnabled() && dataLink_->GetActive())) {
        for (TNavButton* b : buttons_) b->SetEnabled(false);
        return;
    }
    DataChanged();
    EditingChanged();
}

void TDBNavigator::SetEnabled(bool v) {
    TCustomPanel::SetEnabled(v);
    ActiveChanged();
}

void TDBNavigator::CMEnabledChanged(TMessage& M) {
    TCustomPanel::CMEnabledChanged(M);
    // Skipped while loading; Loaded refreshes the button states.
    if (!IsLoading()) ActiveChanged();
}

}  // namespace vcl
