/*
 * Provides a panel of kNavButtonCount speed buttons that act on a data source's dataset: moving
 * the cursor, editing, a bookmark, a record edit dialog, opening and closing the dataset, and
 * table maintenance (pack, zap, reindex, undelete, duplicate). TVisibleButtons holds the set of
 * shown buttons and sends KRItemChanged to the navigator, whose WndProc then reapplies visibility
 * and layout through ApplyVisible, Relayout and AdjustSize. TkrNavDataLink passes dataset events
 * to DataChanged, EditingChanged and ActiveChanged, which enable each button from the dataset's
 * state. Clicks arrive at BtnClick, which lets OnClick veto them and then dispatches to the
 * action. Maintenance and undelete close and reopen the table with its controls disabled, and
 * EnableAfterReopen then restates the dataset's state to those controls.
 */
#include "navigation/krnavigator.h"

#include <algorithm>
#include <vector>

#include "bde/dbftable.h"
#include "classes/lists.h"
#include "controls/forms.h"
#include "controls/msgbox.h"
#include "data/dbtables.h"
#include "data/query.h"
#include "dbv_resources.h"
#include "engine/kqmops.h"
#include "engine/krutils.h"

namespace dbv {

using namespace vcl;
using namespace win;

namespace {

// Indexed by button. Each glyph is loaded from the resource "KRDBN_" followed by the word at the
// button's position.
const char* const kResourceWords[kNavButtonCount] = {
    "FIRST", "PRIOR",   "PAGEUP",  "PAGEDN", "NEXT",    "LAST",       "INSERT",
    "DELETE", "EDIT",   "POST",    "CANCEL", "REFRESH", "BOOKMARK",   "EDITDIALOG",
    "PACK",  "ZAP",     "REINDEX", "DUPEREC", "TABLEOPEN"};

// Default hints by button position. Non-empty lines of the Hints property replace them position
// for position.
const char* const kDefaultHints[kNavButtonCount] = {
    "First record",     "Prior record",       "Page Up",          "Page Down",
    "Next record",      "Last record",        "Insert record",    "Delete record",
    "Edit record",      "Post edit",          "Cancel edit",      "Refresh data",
    "Save/Restore Bookmark", "Record Edit Dialog", "Pack Table", "Zap Table",
    "Rebuild Indexes",  "Duplicate Current Record", "Open/Close Table"};

// Group indexes of the two-state buttons.
constexpr int kBookmarkGroup = 69, kEditDialogGroup = 70, kTableOpenGroup = 71;
// Auto-repeat timing in milliseconds: the first repeat comes 400 ms after the press, and later
// repeats come every 100 ms.
constexpr unsigned kFirstRepeat = 400, kNextRepeats = 100;

// A function-local static, so the factory exists on first use. It stays empty until
// krSetEditDialogFactory fills it.
TkrEditDialogFactory& EditDialogFactory() {
    static TkrEditDialogFactory f;
    return f;
}

}  // namespace

// A navigator uses the factory only when it first needs a dialog. A dialog it already made is
// kept.
void krSetEditDialogFactory(TkrEditDialogFactory Factory) { EditDialogFactory() = std::move(Factory); }

// The twelve buttons shown by default. Paging, pack, zap, reindex, duplicate and open/close start
// hidden.
TkrButtons krDefaultVisibleButtons() {
    return {snbFirst, snbPrior, snbNext, snbLast, snbInsert, snbDelete, snbEdit,
            snbPost,  snbCancel, snbRefresh, snbBookMark, snbEditDialog};
}

// ---------------------------------------------------------------------------------------------

TVisibleButtons::TVisibleButtons(TControl* AOwner) : owner_(AOwner) {
    for (int i = 0; i < kNavButtonCount; ++i)
        SetButton(i, krDefaultVisibleButtons().Contains(TkrEventButton(i)));
}

bool TVisibleButtons::GetButton(int Index) const { return buttons_.Contains(TkrEventButton(Index)); }

void TVisibleButtons::SetButton(int Index, bool Value) {
    // Indexes outside the button range are ignored.
    if (Index < 0 || Index >= kNavButtonCount) return;
    if (Value) buttons_.Include(TkrEventButton(Index));
    else buttons_.Exclude(TkrEventButton(Index));
    // Perform delivers the notice synchronously to the owner, whose WndProc reapplies the whole
    // visible set. No notice is sent between BeginUpdate and EndUpdate.
    if (!updating_ && owner_) owner_->Perform(KRItemChanged, WPARAM(Index), LPARAM(Value));
}

void TVisibleButtons::SetButtons(TkrButtons Value) {
    // The set is cleared without notices, and only the included buttons go through SetButton. Each
    // notice makes the owner read the full set, so buttons dropped here are still hidden.
    buttons_ = {};
    for (TkrEventButton b : Value) SetButton(b, true);
}

void TVisibleButtons::Assign(TPersistent* Source) {
    // Only another TVisibleButtons is copied here; any other source is handled by the base Assign.
    if (auto* v = dynamic_cast<TVisibleButtons*>(Source)) {
        SetButtons(v->GetButtons());
        return;
    }
    inherited::Assign(Source);
}

// ---------------------------------------------------------------------------------------------

TkrNavButton::TkrNavButton(TComponent* AOwner) : TSpeedButton(AOwner) {}

TkrNavButton::~TkrNavButton() {
    // The timer is created without an owner, so the button frees it.
    if (repeatTimer_) repeatTimer_->Free();
}

void TkrNavButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // The navigator updates its focused button and takes focus before the base class handles the
    // press.
    if (auto* nav = dynamic_cast<TkrDBNavigator*>(GetParent())) nav->ButtonMouseDown(this);
    inherited::MouseDown(Button, Shift, X, Y);
    // Only enabled buttons with nsAllowTimer repeat, and only while the left button is held.
    if (Button == mbLeft && GetEnabled() && navStyle_.Contains(nsAllowTimer)) {
        if (!repeatTimer_) {
            // Created on the first repeating press and reused for every later one.
            repeatTimer_ = Create<TTimer>(nullptr);
            repeatTimer_->SetEnabled(false);
            repeatTimer_->OnTimer = [this](TObject*) { TimerExpired(); };
        }
        // Every press starts with the long first delay.
        repeatTimer_->SetInterval(kFirstRepeat);
        repeatTimer_->SetEnabled(true);
    }
}

void TkrNavButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    inherited::MouseUp(Button, Shift, X, Y);
    // Releasing the mouse stops the repeats.
    if (repeatTimer_) repeatTimer_->SetEnabled(false);
}

void TkrNavButton::TimerExpired() {
    // After the first repeat, the interval shortens to the fast rate.
    repeatTimer_->SetInterval(kNextRepeats);
    // A repeat clicks only while the button is still shown pressed and the mouse is captured.
    if (state_ == bsDown && GetMouseCapture()) {
        try {
            Click();
        } catch (...) {
            // A click that throws stops the repeats, so the same error is not raised again every
            // 100 ms.
            repeatTimer_->SetEnabled(false);
            throw;
        }
    }
}

void TkrNavButton::Paint() {
    inherited::Paint();
    auto* nav = dynamic_cast<TkrDBNavigator*>(GetParent());
    // Only the focused button of a focused navigator draws the rectangle.
    if (!nav || !nav->HasFocusRect(this)) return;
    TRect r{0, 0, GetWidth(), GetHeight()};
    // Inset by 3 pixels on each side, and shifted 1 pixel when pressed so that it moves with the
    // glyph.
    InflateRect(r, -3, -3);
    if (state_ == bsDown) OffsetRect(r, 1, 1);
    GetCanvas()->DrawFocusRect(r);
}

// ---------------------------------------------------------------------------------------------

void TkrNavDataLink::EditingChanged() {
    // navigator_ is null once the link is detached, so late events are dropped.
    if (navigator_) navigator_->EditingChanged();
}
void TkrNavDataLink::DataSetChanged() {
    if (navigator_) navigator_->DataChanged();
}
void TkrNavDataLink::ActiveChanged() {
    if (navigator_) navigator_->ActiveChanged();
}

// ---------------------------------------------------------------------------------------------

TkrDBNavigator::TkrDBNavigator(TComponent* AOwner) : TkrCustomPanel(AOwner) {
    // The panel takes no child controls in the designer, has no caption, and paints its whole
    // area.
    TControlStyle style = GetControlStyle();
    style.Exclude(csAcceptsControls);
    style.Exclude(csSetCaption);
    style.Include(csOpaque);
    SetControlStyle(style);
    dataLink_ = Create<TkrNavDataLink>(this);
    visibleButtons_ = Create<TVisibleButtons>(this);
    hints_ = Create<TStringList>();
    recordEditModal_ = true;
    InitButtons();
    SetBevelOuter(bvNone);
    SetBevelInner(bvNone);
    orientation_ = snboHorizontal;
    // Requests 24 pixels per visible button, for example 288 × 24 for the twelve default buttons.
    // SetBounds passes this through AdjustSize, because the buttons exist by now.
    SetBounds(GetLeft(), GetTop(), GetVisibleCount() * 24, 24);
    recsPerPage_ = 20;
    confirmDelete_ = true;
    visibleButtons_->EndUpdate();

    // A navigator dropped on a form takes the first data source no other navigator of the form
    // uses yet (the last one when all are taken).
    if (IsDesigning() && dynamic_cast<TCustomForm*>(AOwner)) {
        // Same selection rule as the comment above; the lambda reports the source that each other
        // navigator uses.
        SetDataSource(krUnusedDataSource(AOwner, this, [](TComponent* c) -> TDataSource* {
            auto* other = dynamic_cast<TkrDBNavigator*>(c);
            return other ? other->GetDataSource() : nullptr;
        }));
    }
}

void TkrDBNavigator::BeforeDestruction() {
    // Detached first, so dataset events during destruction no longer reach the navigator.
    dataLink_->Detach();
    inherited::BeforeDestruction();
    // With the pointers cleared, DataChanged, EditingChanged and ActiveChanged return early at
    // their buttons_[0] check.
    for (TkrNavButton*& b : buttons_) b = nullptr;
}

TkrDBNavigator::~TkrDBNavigator() {
    // The dialog goes before the link and the other owned objects.
    editDialog_.reset();
    dataLink_->Free();
    hints_->Free();
    visibleButtons_->Free();
}

void TkrDBNavigator::InitButtons() {
    buttonWidth_ = buttonHeight_ = MinBtnSize;
    // The module the glyph bitmaps are loaded from.
    const HMODULE module = RegisterRuntimeResources();
    for (int i = 0; i < kNavButtonCount; ++i) {
        auto* b = Create<TkrNavButton>(this);
        b->SetFlat(flat_);
        b->SetIndex(TkrEventButton(i));
        b->SetVisible(visibleButtons_->GetButton(i));
        b->SetEnabled(true);
        // A provisional row of minimum-size buttons; AdjustSize sets the final bounds.
        b->SetBounds(MinBtnSize * i, 0, MinBtnSize, MinBtnSize);
        auto glyph = MakeOwned<TBitmap>();
        glyph->LoadFromResourceName(module, std::string("KRDBN_") + kResourceWords[i]);
        b->SetGlyph(glyph.get());
        // The open/close button gets four images, so it has one for its down (open) state.
        b->SetNumGlyphs(i == snbTableOpen ? 4 : 2);
        // i is captured by value, so each button dispatches its own index.
        b->OnClick = [this, i](TObject*) { BtnClick(TkrEventButton(i)); };
        b->SetParent(this);
        buttons_[i] = b;
    }
    // Hints are set once every button exists.
    InitHints();
    // Only the four moving buttons auto-repeat while held.
    for (TkrEventButton i : {snbPrior, snbPageUp, snbPageDn, snbNext})
        buttons_[i]->SetNavStyle(buttons_[i]->GetNavStyle() + TkrNavButtonStyle{nsAllowTimer});
    const std::pair<TkrEventButton, int> groups[] = {
        {snbBookMark, kBookmarkGroup}, {snbEditDialog, kEditDialogGroup}, {snbTableOpen, kTableOpenGroup}};
    // Each two-state button has its own group and may be all up, so it toggles independently of
    // the others.
    for (auto [i, group] : groups) {
        buttons_[i]->SetGroupIndex(group);
        buttons_[i]->SetAllowAllUp(true);
        buttons_[i]->SetDown(false);
    }
}

void TkrDBNavigator::InitHints() {
    // Defaults are set first. Lines past the last button are ignored, and an empty line keeps the
    // default.
    for (int i = 0; i < kNavButtonCount; ++i)
        if (buttons_[i]) buttons_[i]->SetHint(kDefaultHints[i]);
    for (int i = 0; i < hints_->GetCount() && i < kNavButtonCount; ++i) {
        const std::string line = hints_->Get(i);
        if (!line.empty() && buttons_[i]) buttons_[i]->SetHint(line);
    }
}

TStrings* TkrDBNavigator::GetHints() const { return hints_; }

void TkrDBNavigator::SetHints(TStrings* Value) {
    // A null value clears the lines, so every button falls back to its default hint.
    if (Value) hints_->Assign(Value);
    else hints_->Clear();
    InitHints();
}

// Empty, so the generated buttons are never streamed as child components.
void TkrDBNavigator::GetChildren(const TGetChildProc&, TComponent*) {}

void TkrDBNavigator::Loaded() {
    inherited::Loaded();
    // Setters skip layout and state work while loading, so it is all done once here.
    Relayout();
    InitHints();
    ActiveChanged();
}

void TkrDBNavigator::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    if (Operation == opRemove && dataLink_ && AComponent == GetDataSource()) SetDataSource(nullptr);
}

TDataSource* TkrDBNavigator::GetDataSource() const { return dataLink_->GetDataSource(); }

void TkrDBNavigator::SetDataSource(TDataSource* Value) {
    if (Value == dataLink_->GetDataSource()) return;
    if (TDataSource* old = dataLink_->GetDataSource()) old->RemoveFreeNotification(this);
    dataLink_->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
    // While loading, Loaded calls ActiveChanged instead.
    if (!IsLoading()) ActiveChanged();
}

void TkrDBNavigator::SetVisibleButtons(TVisibleButtons* Value) {
    // The set is copied, not adopted. A null value leaves it unchanged.
    if (Value) visibleButtons_->Assign(Value);
}

void TkrDBNavigator::SetFlat(bool Value) {
    if (flat_ == Value) return;
    flat_ = Value;
    for (TkrNavButton* b : buttons_)
        if (b) b->SetFlat(Value);
}

void TkrDBNavigator::SetOrientation(TkrOrientation Value) {
    if (orientation_ == Value) return;
    orientation_ = Value;
    if (IsLoading()) return;
    // Swaps width and height, and AdjustSize then takes the orientation from that shape. For
    // example, 288 × 24 becomes 24 × 288, which is vertical. While loading, the stored bounds
    // already have the right shape.
    SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
    Invalidate();
}

// ---- visible set and layout ----

int TkrDBNavigator::GetVisibleCount() const { return visibleButtons_->GetButtons().Count(); }

TkrButtons TkrDBNavigator::GetVisibleButts() const { return visibleButtons_->GetButtons(); }

void TkrDBNavigator::SetVisibleButts(TkrButtons Value) {
    // The update bracket keeps SetButtons from sending one notice per button; ApplyVisible runs
    // once afterwards.
    visibleButtons_->BeginUpdate();
    visibleButtons_->SetButtons(Value);
    visibleButtons_->EndUpdate();
    ApplyVisible();
}

void TkrDBNavigator::ApplyVisible() {
    visibleButtons_->BeginUpdate();
    for (int i = 0; i < kNavButtonCount; ++i)
        if (buttons_[i]) buttons_[i]->SetVisible(visibleButtons_->GetButton(i));
    Relayout();
    Invalidate();
    visibleButtons_->EndUpdate();
    // A newly shown button takes its state now (the Open/Close button of a closed table).
    if (!IsLoading()) ActiveChanged();
}

// Enables exactly the buttons in the visible set, without looking at the dataset.
void TkrDBNavigator::SetEnabled() {
    for (int i = 0; i < kNavButtonCount; ++i)
        if (buttons_[i]) buttons_[i]->SetEnabled(visibleButtons_->GetButton(i));
    Invalidate();
}

void TkrDBNavigator::WndProc(TMessage& Message) {
    if (Message.Msg == KRItemChanged) {
        // Sent by TVisibleButtons::SetButton whenever a button is added to or removed from the
        // visible set.
        ApplyVisible();
        return;
    }
    if (Message.Msg == CM_GETDATALINK) {
        Message.Result = LRESULT(dataLink_);
        return;
    }
    inherited::WndProc(Message);
}

void TkrDBNavigator::AdjustSize(int& W, int& H) {
    // Sizes pass through unchanged while loading and before InitButtons has made the last button.
    if (IsLoading() || !buttons_[kNavButtonCount - 1]) return;
    // The shape decides the orientation, and a square counts as vertical.
    orientation_ = H >= W ? snboVertical : snboHorizontal;
    // At least 1, so a navigator with no visible buttons does not divide by zero.
    const int count = std::max(1, GetVisibleCount());
    const bool horizontal = orientation_ == snboHorizontal;
    int size;
    if (horizontal) {
        W = std::max(W, count * MinBtnSize);
        H = std::clamp(H, MinBtnSize, MaxBtnSize);
        // For example, 12 buttons across 300 pixels are 25 each with nothing left over. Across 290
        // pixels they are 24 each, with 2 pixels left when the panel is aligned. Without alignment
        // the width shrinks to 288.
        size = W / count;
        if (GetAlign() == alNone) W = count * size;
        buttonWidth_ = size;
        buttonHeight_ = H;
    } else {
        H = std::max(H, count * MinBtnSize);
        W = std::clamp(W, MinBtnSize, MaxBtnSize);
        size = H / count;
        if (GetAlign() == alNone) H = count * size;
        buttonWidth_ = W;
        buttonHeight_ = size;
    }
    // The leftover pixels go one each to evenly spread buttons.
    const int space = (horizontal ? W : H) - count * size;
    // Starting at half the count, space is subtracted for each visible button, and a button gets
    // an extra pixel whenever the running value drops below zero. For 12 buttons and 2 spare
    // pixels, remain goes 6, 4, 2, 0, then -2 becomes 10, so the 4th and 10th buttons are one
    // pixel wider.
    int remain = count / 2;
    int pos = 0;
    for (int i = 0; i < kNavButtonCount; ++i) {
        TkrNavButton* b = buttons_[i];
        if (!visibleButtons_->GetButton(i)) {
            // Hidden buttons are parked just beyond the panel's current edge.
            if (horizontal) b->SetBounds(GetWidth() + 1, 0, size, H);
            else b->SetBounds(0, GetHeight() + 1, W, size);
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
        if (horizontal) b->SetBounds(pos, 0, size + extra, H);
        else b->SetBounds(0, pos, W, size + extra);
        pos += size + extra;
    }
}

void TkrDBNavigator::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    int w = AWidth, h = AHeight;
    // Every bounds change goes through AdjustSize, so the panel snaps to whole button sizes.
    AdjustSize(w, h);
    inherited::SetBounds(ALeft, ATop, w, h);
}

void TkrDBNavigator::Relayout() {
    int w = GetWidth(), h = GetHeight();
    AdjustSize(w, h);
    // SetBounds is called only when the sizes differ. This ends the cycle of WMSize, Relayout and
    // SetBounds once the size is stable.
    if (w != GetWidth() || h != GetHeight()) SetBounds(GetLeft(), GetTop(), w, h);
}

void TkrDBNavigator::WMSize(TMessage& M) {
    inherited::WMSize(M);
    Relayout();
}

// ---- button states ----

void TkrDBNavigator::DataChanged() {
    // There are no buttons before InitButtons or after BeforeDestruction.
    if (!buttons_[0]) return;
    const bool on = GetEnabled();
    const bool active = dataLink_->GetActive();
    TDataSet* ds = dataLink_->GetDataSet();
    const bool bof = ds && ds->GetBOF(), eof = ds && ds->GetEOF();
    const bool canModify = active && ds && ds->GetCanModify();
    // An empty dataset is both at BOF and at EOF, so it counts as having no records.
    const bool hasRecords = ds && !(bof && eof);
    // For example, at the first record bof is true, so First, Prior and PageUp are disabled.
    const bool up = on && active && !bof, down = on && active && !eof;
    for (TkrEventButton i : {snbFirst, snbPrior, snbPageUp}) buttons_[i]->SetEnabled(up);
    for (TkrEventButton i : {snbPageDn, snbNext, snbLast}) buttons_[i]->SetEnabled(down);
    buttons_[snbDelete]->SetEnabled(on && canModify && hasRecords);
    buttons_[snbBookMark]->SetEnabled(on && hasRecords);
    buttons_[snbEditDialog]->SetEnabled(on && hasRecords);
    for (TkrEventButton i : {snbPack, snbZap, snbReindex}) buttons_[i]->SetEnabled(on && canModify);
    buttons_[snbDupeRec]->SetEnabled(on && canModify && hasRecords);
    // Opening and closing need only a dataset, whether it is open or not.
    buttons_[snbTableOpen]->SetEnabled(on && ds);
}

void TkrDBNavigator::EditingChanged() {
    if (!buttons_[0]) return;
    const bool on = GetEnabled();
    TDataSet* ds = dataLink_->GetDataSet();
    const bool canModify = dataLink_->GetActive() && ds && ds->GetCanModify();
    const bool editing = dataLink_->GetEditing();
    buttons_[snbInsert]->SetEnabled(on && canModify);
    buttons_[snbEdit]->SetEnabled(on && canModify && !editing);
    buttons_[snbPost]->SetEnabled(on && canModify && editing);
    buttons_[snbCancel]->SetEnabled(on && canModify && editing);
    buttons_[snbRefresh]->SetEnabled(on && !dynamic_cast<TQuery*>(ds));
    buttons_[snbTableOpen]->SetEnabled(on && ds);
}

void TkrDBNavigator::ActiveChanged() {
    if (!buttons_[0]) return;
    // Everything is disabled when the navigator is disabled or the link is inactive; the
    // open/close button is handled again below.
    if (!GetEnabled() || !dataLink_->GetActive()) {
        for (TkrNavButton* b : buttons_) b->SetEnabled(false);
    } else {
        DataChanged();
        EditingChanged();
    }
    if (visibleButtons_->GetButton(snbTableOpen)) {
        TkrNavButton* b = buttons_[snbTableOpen];
        b->SetEnabled(GetEnabled() && dataLink_->GetDataSet());
        b->SetAllowAllUp(true);
        // The button is down exactly while the dataset is open.
        b->SetDown(dataLink_->GetActive());
    }
}

void TkrDBNavigator::CMEnabledChanged(TMessage& M) {
    inherited::CMEnabledChanged(M);
    // Enabling or disabling the navigator recomputes every button's state.
    if (!IsLoading()) ActiveChanged();
}

// ---- focus and keyboard ----

bool TkrDBNavigator::HasFocusRect(const TkrNavButton* Btn) const {
    return Btn->GetIndex() == focusedButton_ && HandleAllocated() && Focused();
}

void TkrDBNavigator::ButtonMouseDown(TkrNavButton* Btn) {
    const TkrEventButton old = focusedButton_;
    focusedButton_ = Btn->GetIndex();
    // The navigator takes focus from a button press only when it is a tab stop.
    if (GetTabStop() && !Focused() && CanFocus()) SetFocus();
    if (old != focusedButton_) {
        // Both buttons are repainted so that the focus rectangle moves.
        buttons_[old]->Invalidate();
        Btn->Invalidate();
    }
}

void TkrDBNavigator::KeyDown(uint16_t& Key, TShiftState Shift) {
    const TkrEventButton old = focusedButton_;
    switch (Key) {
        case VK_SPACE:
            // Space clicks the focused button only when it is enabled.
            if (buttons_[focusedButton_]->GetEnabled()) buttons_[focusedButton_]->Click();
            break;
        case VK_LEFT:
            // Arrows skip hidden buttons and stop at either end without wrapping. Left and Right
            // are used in the vertical orientation too.
            for (int i = int(focusedButton_) - 1; i >= 0; --i)
                if (buttons_[i]->GetVisible()) {
                    focusedButton_ = TkrEventButton(i);
                    break;
                }
            break;
        case VK_RIGHT:
            for (int i = int(focusedButton_) + 1; i < kNavButtonCount; ++i)
                if (buttons_[i]->GetVisible()) {
                    focusedButton_ = TkrEventButton(i);
                    break;
                }
            break;
        default:
            break;
    }
    if (old != focusedButton_) {
        buttons_[old]->Invalidate();
        buttons_[focusedButton_]->Invalidate();
    }
    inherited::KeyDown(Key, Shift);
}

// Asks the dialog manager to pass arrow keys to KeyDown instead of using them for dialog
// navigation.
void TkrDBNavigator::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

void TkrDBNavigator::WMSetFocus(TMessage& M) {
    inherited::WMSetFocus(M);
    // Repaints the focused button, so its focus rectangle appears or disappears with the focus.
    buttons_[focusedButton_]->Invalidate();
}

void TkrDBNavigator::WMKillFocus(TMessage& M) {
    inherited::WMKillFocus(M);
    buttons_[focusedButton_]->Invalidate();
}

// ---- actions ----

TTable* TkrDBNavigator::Table() const {
    TDataSource* ds = GetDataSource();
    // Null for datasets other than TTable, so the table-only actions do nothing on them.
    return ds ? dynamic_cast<TTable*>(ds->GetDataSet()) : nullptr;
}

void TkrDBNavigator::BtnClick(TkrEventButton Index) {
    TDataSource* src = GetDataSource();
    // Open/close comes before the inactive check, because it must work on a closed dataset. It is
    // not offered to OnClick.
    if (src && src->GetDataSet() && Index == snbTableOpen) {
        NavTableOpen();
        return;
    }
    if (!src || src->GetState() == dsInactive) return;
    // At run time OnClick sees every other button first and cancels the action by setting go to
    // false.
    if (!IsDesigning() && OnClick) {
        bool go = true;
        OnClick(this, Index, go);
        if (!go) return;
    }
    TDataSet* ds = src->GetDataSet();
    switch (Index) {
        case snbFirst: ds->First(); break;
        case snbPrior: ds->Prior(); break;
        case snbNext: ds->Next(); break;
        case snbLast: ds->Last(); break;
        // Moves back recsPerPage_ records, 20 by default.
        case snbPageUp: ds->MoveBy(-recsPerPage_); break;
        case snbPageDn: ds->MoveBy(recsPerPage_); break;
        case snbInsert: ds->Insert(); break;
        case snbEdit: ds->Edit(); break;
        case snbDelete: NavDeleteRecall(); break;
        case snbPost: ds->Post(); break;
        case snbCancel: ds->Cancel(); break;
        case snbRefresh: ds->Refresh(); break;
        case snbBookMark: ToggleBookmark(); break;
        case snbEditDialog: ToggleEditDialog(); break;
        case snbPack: NavPack(); break;
        case snbZap: NavZap(); break;
        case snbReindex: NavReindex(); break;
        case snbDupeRec: NavDupeRec(); break;
        case snbTableOpen: NavTableOpen(); break;
    }
}

void TkrDBNavigator::ToggleBookmark() {
    TkrNavButton* b = buttons_[snbBookMark];
    b->SetAllowAllUp(!b->GetAllowAllUp());
    b->SetDown(!b->GetDown());
    TDataSet* ds = GetDataSource()->GetDataSet();
    // Going down stores the current position, and coming up returns to it.
    if (b->GetDown()) {
        bookmark_ = ds->GetBookmark();
    } else if (!bookmark_.empty()) {
        TBookmark saved;
        // The swap empties bookmark_ before the jump, so the bookmark is released even when
        // GotoBookmark fails.
        saved.swap(bookmark_);  // freed even when the record is gone
        ds->GotoBookmark(saved);
    }
}

void TkrDBNavigator::ToggleEditDialog() {
    TkrNavButton* b = buttons_[snbEditDialog];
    b->SetAllowAllUp(!b->GetAllowAllUp());
    b->SetDown(!b->GetDown());
    if (!b->GetDown()) {
        if (editDialog_) editDialog_->Hide();
        return;
    }
    if (!editDialog_) {
        // The factory is called only until a dialog exists; that dialog is reused on later
        // presses.
        if (EditDialogFactory()) editDialog_ = EditDialogFactory()();
        if (!editDialog_) {
            // The button is put back up before the error, so it does not look like an open dialog.
            b->SetAllowAllUp(true);
            b->SetDown(false);
            throw EInvalidOperation("The record edit dialog is not available");
        }
    }
    TkrEditDialogSettings s;
    s.DataSource = GetDataSource();
    s.ShowNavigator = true;
    s.NavFlat = flat_;
    s.ShowStatusBar = false;
    s.Caption = editDialogCaption_;
    s.ShowModal = recordEditModal_;
    // The dialog's own navigator shows the same buttons minus the edit-dialog button.
    s.VisibleButtons = GetVisibleButts() - TkrButtons{snbEditDialog};
    s.AutoBlobEdit = autoBlobEdit_;
    editDialog_->Execute(s, b);
}

void TkrDBNavigator::NavTableOpen() {
    TDataSet* ds = GetDataSource()->GetDataSet();
    TkrNavButton* b = buttons_[snbTableOpen];
    // Closing an open dataset also puts the button up.
    if (ds->GetActive()) {
        ds->Close();
        b->SetAllowAllUp(true);
        b->SetDown(false);
        return;
    }
    try {
        ds->Open();
    } catch (...) {
        // A failed open leaves the button up and passes the error on.
        b->SetAllowAllUp(true);
        b->SetDown(false);
        throw;
    }
    b->SetDown(true);
}

void TkrDBNavigator::NavDeleteRecall() {
    TDataSet* ds = GetDataSource()->GetDataSet();
    TTable* t = Table();
    // Paradox tables and datasets that are not tables are only ever deleted, never recalled.
    if (!t || krIsParadox(t)) return NavDelete();
    TRecordBuffer buf = ds->ActiveBuffer();
    // A buffer whose first byte is '*' holds a record marked deleted, so the button recalls it
    // instead of deleting.
    if (buf && buf[0] == '*') NavRecall();
    else NavDelete();
}

void TkrDBNavigator::NavDelete() {
    // With ConfirmDelete on, anything other than OK cancels the delete.
    if (confirmDelete_ && MessageDlg("Delete record?", mtConfirmation, mbOKCancel, 0) != mrOk) return;
    GetDataSource()->GetDataSet()->Delete();
}

namespace {

// Enables the dataset's controls again after it was closed and reopened while they were
// disabled: the links heard of the close but not of the reopen (the state is the same as when
// they were disabled), so they are told the state once more.
void EnableAfterReopen(TDataSet* DataSet) {
    DataSet->EnableControls();
    // The state is restated only when this call ended the last disable and the dataset is open.
    if (!DataSet->ControlsDisabled() && DataSet->GetActive()) DataSet->DataEvent(deUpdateState, 0);
}

// Runs Op on the table's file, opened by the engine on its own with the dataset closed for the
// length of it: the platform's dataset keeps its file to itself, and these operations work on
// the whole file. The dataset is opened again afterwards (also after a failure) when it was open.
void WithTableFile(TTable* Table, bool Exclusive, const std::function<void(bde::TDbfTable&)>& Op) {
    const bool wasActive = Table->GetActive();
    // Closed so that the engine can open the file itself.
    if (wasActive) Table->Close();
    try {
        bde::TDbfOpenOptions o;
        o.Exclusive = Exclusive;
        auto file = bde::TDbfTable::Open(Table->TableFileName(), o);
        Op(*file);
    } catch (...) {
        // Reopens after a failure and swallows any error from the reopen, so the original
        // exception is the one that propagates.
        if (wasActive && !Table->GetActive()) {
            try {
                Table->Open();
            } catch (...) {
            }
        }
        throw;
    }
    if (wasActive) Table->Open();
}

}  // namespace

void TkrDBNavigator::NavRecall() {
    TTable* t = Table();
    if (!t) return;
    // Posts any pending edit and syncs the cursor, so that RecNo names the record on screen.
    t->CheckBrowseMode();
    t->UpdateCursorPos();
    // Halcyra tables are undeleted by the engine call and then resynced, without closing.
    if (krIsHalcyra(t)) {
        krTableRecall(t);
        t->Resync({});
        return;
    }
    if (!t->Cursor()) DatabaseError("Cannot undelete a record of a closed table");
    const uint32_t recNo = t->Cursor()->RecNo();
    // A record number of 0 means there is no current record.
    if (recNo == 0) DatabaseError("No current record to undelete");
    // The position is taken before the close, so that the same record is current again after the
    // reopen.
    const TBookmark here = t->GetBookmark();
    // Controls stay disabled through the close and reopen. EnableAfterReopen balances this on both
    // paths.
    t->DisableControls();
    try {
        // The file is opened with the table's own exclusive setting.
        WithTableFile(t, t->GetExclusive(), [&](bde::TDbfTable& f) { f.SetDeleted(recNo, false); });
        t->GotoBookmark(here);
    } catch (...) {
        EnableAfterReopen(t);
        throw;
    }
    EnableAfterReopen(t);
}

void TkrDBNavigator::NavDupeRec() {
    TTable* t = Table();
    if (!t || !t->GetActive()) return;
    // The current record's values, blobs as their bytes (at most 256 blob fields), copied into a
    // new record through its fields so that the table's own editing writes them.
    std::vector<char> buffer(size_t(std::max(1, t->GetRecordSize())));
    if (!t->GetCurrentRecord(buffer.data())) return;
    struct TSaved {
        TField* Field;
        Variant Value;
        std::string Blob;
        bool IsBlob;
    };
    std::vector<TSaved> saved;
    int blobs = 0;
    for (int i = 0; i < t->GetFieldCount(); ++i) {
        TField* f = t->Fields()[i];
        // Calculated, lookup and read-only fields are not copied.
        if (f->GetFieldKind() != fkData || f->GetReadOnly()) continue;
        if (f->IsBlob()) {
            // From the 257th blob field on, blob fields are skipped and left empty in the copy.
            if (++blobs > 256) continue;
            auto s = t->CreateBlobStream(f, bmRead);
            std::string bytes(size_t(s->Size()), '\0');
            if (!bytes.empty()) s->Read(bytes.data(), int(bytes.size()));
            saved.push_back({f, {}, std::move(bytes), true});
        } else {
            saved.push_back({f, f->GetValue(), {}, false});
        }
    }
    // All values are read before Insert moves to the new record. The copy is left in insert state
    // for the user to post or cancel.
    t->Insert();
    for (TSaved& s : saved) {
        if (!s.IsBlob) {
            s.Field->SetValue(s.Value);
            continue;
        }
        auto w = t->CreateBlobStream(s.Field, bmWrite);
        // An empty blob still opens a write stream, which leaves the field empty.
        if (!s.Blob.empty()) w->Write(s.Blob.data(), int(s.Blob.size()));
    }
}

void TkrDBNavigator::NavPack() { Maintain(TMaint::Pack); }
void TkrDBNavigator::NavZap() { Maintain(TMaint::Zap); }
void TkrDBNavigator::NavReindex() { Maintain(TMaint::Reindex); }

void TkrDBNavigator::Maintain(TMaint What) {
    TTable* t = Table();
    if (!t) return;  // only tables have a file to maintain
    const std::string name = t->GetTableName();
    // A table without a name has no file to maintain.
    if (name.empty()) return;
    std::string question, failure;
    switch (What) {
        case TMaint::Reindex:
            question = "Rebuild all indexes for " + name + "?";
            failure = " : Reindex Failed";
            break;
        case TMaint::Zap:
            question = "Delete all records from table " + name + "?";
            failure = " : Zap Failed";
            break;
        case TMaint::Pack:
            question = "Remove deleted records from table " + name + "?";
            failure = " : Pack Failed";
            break;
    }
    // Nothing happens unless the user confirms.
    if (MessageDlg(question, mtConfirmation, mbOKCancel, 0) != mrOk) return;
    // The table is closed and reopened below: a pending edit is posted first so that it is not
    // lost; when it cannot be posted, its error stops everything here.
    if (t->GetActive()) t->CheckBrowseMode();

    // The state before the operation, which restore brings back.
    const bool wasActive = t->GetActive(), wasExclusive = t->GetExclusive();
    t->DisableControls();
    Screen->SetCursor(crHourGlass);
    // Resets the cursor, returns a table that was shared to shared mode, and reopens it if it was
    // open. Controls are re-enabled on both the normal and the failing path.
    auto restore = [&] {
        Screen->SetCursor(crDefault);
        try {
            if (!wasExclusive) {
                t->Close();
                t->SetExclusive(false);
            }
            if (wasActive && !t->GetActive()) t->Open();
        } catch (...) {
            EnableAfterReopen(t);
            throw;
        }
        EnableAfterReopen(t);
    };
    try {
        try {
            // The operation needs the table exclusively, so a shared table is closed and switched
            // to exclusive.
            if (!wasExclusive) {
                if (t->GetActive()) t->Close();
                t->SetExclusive(true);
            }
            // Opened for the operation even when it was closed before.
            if (!t->GetActive()) t->Open();
            switch (What) {
                case TMaint::Reindex:
                    if (krIsHalcyra(t)) krTableReindex(t);
                    else WithTableFile(t, true, [](bde::TDbfTable& f) { f.Reindex(); });
                    break;
                case TMaint::Zap:
                    t->EmptyTable();
                    break;
                case TMaint::Pack:
                    if (krIsHalcyra(t)) krTablePack(t);
                    else WithTableFile(t, true, [](bde::TDbfTable& f) { f.Pack(); });
                    break;
            }
        } catch (const EDatabaseError&) {
            MessageDlg("Table " + name + failure, mtError, TMsgDlgButtons{mbOK}, 0);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // Refreshed so that the controls show the result.
    if (t->GetActive()) t->Refresh();
}

// ---------------------------------------------------------------------------------------------

DBV_PUBLISHED(TVisibleButtons) {
    // Listed in the order of TkrEventButton, so position i names button i.
    static const char* const names[kNavButtonCount] = {
        "snbFirst", "snbPrior", "snbPageUp", "snbPageDn", "snbNext", "snbLast", "snbInsert",
        "snbDelete", "snbEdit", "snbPost", "snbCancel", "snbRefresh", "snbBookMark",
        "snbEditDialog", "snbPack", "snbZap", "snbReindex", "snbDupeRec", "snbTableOpen"};
    // Each button is its own boolean property, defaulting to whether it is in the default visible
    // set.
    for (int i = 0; i < kNavButtonCount; ++i)
        b.BoolAt(names[i], i, &TVisibleButtons::GetButton, &TVisibleButtons::SetButton,
                 krDefaultVisibleButtons().Contains(TkrEventButton(i)));
}

DBV_PUBLISHED(TkrDBNavigator) {
    b.Publish({"About", "AllowDrag", "AllowResize", "AlwaysOnTopDuringDrag", "Dockable",
               "IniAutoLoad", "IniAutoSave", "IniFileName", "OnComponentDocked",
               "OnComponentUnDocked", "OnComponentDragging", "OnComponentPositionChanged",
               "OnSizeChanged", "Align", "Ctl3D", "DragCursor", "DragMode", "Enabled",
               "ParentCtl3D", "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "TabStop",
               "Visible", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnResize", "OnStartDrag"});
    b.Component("DataSource", &TkrDBNavigator::GetDataSource, &TkrDBNavigator::SetDataSource);
    b.Object("VisibleButtons", &TkrDBNavigator::GetVisibleButtons, &TkrDBNavigator::SetVisibleButtons);
    b.Object("Hints", &TkrDBNavigator::GetHints, &TkrDBNavigator::SetHints);
    b.Bool("Flat", &TkrDBNavigator::GetFlat, &TkrDBNavigator::SetFlat, false);
    b.Enum("Orientation", &TkrDBNavigator::GetOrientation, &TkrDBNavigator::SetOrientation,
           snboHorizontal);
    b.Int("RecsPerPage", &TkrDBNavigator::GetRecsPerPage, &TkrDBNavigator::SetRecsPerPage, 20);
    b.Bool("ConfirmDelete", &TkrDBNavigator::GetConfirmDelete, &TkrDBNavigator::SetConfirmDelete, true);
    b.String("EditDialogCaption", &TkrDBNavigator::GetEditDialogCaption,
             &TkrDBNavigator::SetEditDialogCaption);
    b.Bool("RecordEditModal", &TkrDBNavigator::GetRecordEditModal,
           &TkrDBNavigator::SetRecordEditModal, true);
    b.Bool("AutoBlobEdit", &TkrDBNavigator::GetAutoBlobEdit, &TkrDBNavigator::SetAutoBlobEdit, false);
    b.Event("OnClick", "EKrNavClick", &TkrDBNavigator::OnClick);
}

DBV_IMPLEMENT_CLASS(TkrNavButton)
DBV_IMPLEMENT_CLASS(TkrNavDataLink)

void RegisterNavigatorClasses() { RegisterClasses({&TkrDBNavigator::StaticClass()}); }

}  // namespace dbv
